/*
 * Turns the bodies knob's text into a star list, one star per line that is neither blank nor a
 * comment. numbers_of splits a line into finite doubles, problem_of checks their count and ranges,
 * and read_bodies_knob stops at the first line either one rejects, with `out` then holding only
 * the stars of the lines before it.
 */
#include "NK/bodies_knob.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

// The line's numbers; false at a word that is not one.
bool numbers_of(const std::string& line, std::vector<double>& out, std::string& bad) {
    std::istringstream words(line);
    std::string w;
    out.clear();
    while (words >> w) {
        char* end = nullptr;
        errno = 0;
        const double v = std::strtod(w.c_str(), &end);
        // The whole word must parse: "1e999" sets ERANGE, and "nan" or "inf" parse but are not
        // finite.
        if (end == w.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(v)) {
            bad = w;
            return false;
        }
        out.push_back(v);
    }
    return true;
}

std::string problem_of(const std::vector<double>& v) {
    if (v.size() != 6)
        return "expected 6 numbers (RA DEC LUMINANCE R G B), found " + std::to_string(v.size());
    if (!(v[0] >= -360 && v[0] <= 360)) return "RA must be within -360..360 degrees";
    if (!(v[1] >= -90 && v[1] <= 90)) return "DEC must be within -90..90 degrees";
    // Above this the look's gains overflow single precision on the way.
    if (!(v[2] >= 0 && v[2] <= 1e30)) return "LUMINANCE must be within 0..1e30";
    for (int c = 3; c < 6; ++c)
        if (!(v[c] >= 0 && v[c] <= 255 && v[c] == std::floor(v[c])))
            return "R, G and B must be whole numbers within 0..255";
    return "";
}

}  // namespace

bool read_bodies_knob(const char* text, StarList& out, std::string& why) {
    // Stars are added only after their line passes, so a failure leaves the earlier lines' stars
    // in `out`.
    out = StarList();
    std::istringstream lines(text ? text : "");
    std::string line;
    std::vector<double> v;
    for (int n = 1; std::getline(lines, line); ++n) {
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        std::string bad, problem;
        if (!numbers_of(line, v, bad))
            problem = "'" + bad + "' is not a finite number";
        else
            problem = problem_of(v);
        if (!problem.empty()) {
            why = "Knob bodies, line " + std::to_string(n) + ": " + problem;
            return false;
        }
        star s;
        // Fields this loop does not set stay zero.
        std::memset(&s, 0, sizeof s);
        s.longitude = v[0];
        s.latitude = v[1];
        s.luminance = float(v[2]);
        // The byte conversion is exact, since problem_of accepted only whole numbers within
        // 0..255.
        for (int c = 0; c < 3; ++c) s.color[c] = u8(v[3 + c]);
        out.add(s);
    }
    return true;
}

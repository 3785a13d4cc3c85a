// Knob values as text.
#include "ndk/knob_text.h"

#include <strings.h>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DDImage/AxisOp.h"
#include "DDImage/Knobs.h"
#include "ndk/knob_numbers.h"
#include "ndk/transform.h"

namespace ndk {

using namespace DD::Image;

namespace {

// Splits on blanks and commas.
std::vector<std::string> words(const char* text) {
    // Any run of blanks and commas separates words without producing empty ones, so "1,, 2" yields
    // {"1", "2"}.
    std::vector<std::string> out;
    std::string cur;
    for (const char* p = text;; ++p) {
        if (*p == 0 || std::isspace(static_cast<unsigned char>(*p)) || *p == ',') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
            // The end of the text first flushes the last word, then stops the loop.
            if (*p == 0) break;
        } else {
            cur += *p;
        }
    }
    return out;
}

bool to_number(const std::string& w, double& v) {
    // Checked first because strtod on an empty string consumes nothing and leaves end at the
    // terminator, which would accept it as 0.
    if (w.empty()) return false;
    char* end = nullptr;
    v = std::strtod(w.c_str(), &end);
    // The whole word must be consumed, so "1.5x" fails; "inf" and "nan" parse but are refused as
    // not finite.
    return *end == 0 && std::isfinite(v);
}

// Appends without clearing out; a failure after some words leaves those numbers already appended.
bool numbers_of(const std::vector<std::string>& ws, size_t from, size_t n,
                std::vector<double>& out) {
    if (from + n > ws.size()) return false;
    for (size_t i = 0; i < n; ++i) {
        double v;
        if (!to_number(ws[from + i], v)) return false;
        out.push_back(v);
    }
    return true;
}

bool parse_axis(const std::vector<std::string>& ws, std::vector<double>& numbers) {
    // Exactly 16 words are read as a matrix row by row; any other count must be named groups.
    if (ws.size() == 16) {
        std::vector<double> rows;
        return numbers_of(ws, 0, 16, rows) && axis_from_rows(rows, numbers);
    }
    // Identity defaults, so a group left out stays neutral: "rotate 0 90 0" alone keeps translate
    // at 0 and scaling at 1. A group named twice keeps the later values.
    double parts[3][3] = {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}};
    static const char* const names[3] = {"translate", "rotate", "scaling"};
    size_t i = 0;
    if (ws.empty()) return false;
    while (i < ws.size()) {
        int which = -1;
        for (int j = 0; j < 3; ++j)
            if (ws[i] == names[j]) which = j;
        std::vector<double> v;
        // Each group is a known name followed by exactly three numbers; an unknown name, a short
        // group or a stray trailing word refuses the whole text.
        if (which < 0 || !numbers_of(ws, i + 1, 3, v)) return false;
        for (int j = 0; j < 3; ++j) parts[which][j] = v[j];
        i += 4;
    }
    // The three parts are composed by axis_transform with the rotation order "ZXY", and the result
    // must stay finite in single precision like a matrix given as rows.
    Matrix4d m = axis_transform(parts[0], parts[1], parts[2], "ZXY");
    numbers.assign(m.array(), m.array() + 16);
    return fits_float_matrix(numbers);
}

// One number.
bool parse_real(const std::vector<std::string>& ws, std::vector<double>& numbers) {
    return ws.size() == 1 && numbers_of(ws, 0, 1, numbers);
}

// One whole number within the range of an int.
bool parse_integer(const std::vector<std::string>& ws, std::vector<double>& numbers) {
    // The same whole-number and int-range rule that fit applies to int knobs given as numbers.
    return parse_real(ws, numbers) && numbers[0] == std::floor(numbers[0]) &&
           std::fabs(numbers[0]) <= 2147483647.0;
}

// Three numbers, or one for all three.
// n numbers, or one for all of them.
bool parse_tuple(const std::vector<std::string>& ws, size_t n, std::vector<double>& numbers) {
    // A single word is widened: "0.5" for a colour becomes {0.5, 0.5, 0.5}. Otherwise the word
    // count must equal n exactly; two words for a colour fail the size check.
    if (parse_real(ws, numbers)) {
        numbers.assign(n, numbers[0]);
        return true;
    }
    return ws.size() == n && numbers_of(ws, 0, n, numbers);
}

// An item's index, or its name in any case.
bool parse_menu_item(const std::vector<std::string>& menu, const char* text,
                     const std::vector<std::string>& ws, std::vector<double>& numbers) {
    // Tried as an index first, so an item whose name is a number is reached only through its
    // index.
    if (parse_integer(ws, numbers)) return true;
    // A failed index may have left a non-whole number behind (for "1.5"), so the vector is emptied
    // before the name is tried.
    numbers.clear();
    // Names are matched against the whole trimmed text rather than the words, so an item whose
    // name has inner blanks can still match; the first item matching without regard to case wins.
    std::string t(text);
    size_t b = t.find_first_not_of(" \t\r\n"), e = t.find_last_not_of(" \t\r\n");
    t = b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
    for (size_t i = 0; i < menu.size(); ++i)
        if (strcasecmp(menu[i].c_str(), t.c_str()) == 0) {
            numbers.push_back(static_cast<double>(i));
            return true;
        }
    return false;
}

std::string quoted_list(const std::vector<std::string>& items) {
    std::string list;
    // For {"a", "b"} this gives "a", "b" with each name in double quotes, separated by a comma and
    // a blank.
    for (size_t i = 0; i < items.size(); ++i) list += (i ? ", \"" : "\"") + items[i] + "\"";
    return list;
}

bool parse_bool(const std::vector<std::string>& ws, std::vector<double>& numbers) {
    static const char* const yes[] = {"true", "1", "yes", "on"};
    static const char* const no[] = {"false", "0", "no", "off"};
    // Exactly one word, compared without regard to case: "Yes" gives 1 and "OFF" gives 0.
    if (ws.size() == 1)
        for (int i = 0; i < 4; ++i) {
            if (strcasecmp(ws[0].c_str(), yes[i]) == 0) {
                numbers.push_back(1);
                return true;
            }
            if (strcasecmp(ws[0].c_str(), no[i]) == 0) {
                numbers.push_back(0);
                return true;
            }
        }
    return false;
}

bool parse_format(const char* text, std::vector<double>& numbers) {
    // The raw text is split again here because the size is one word such as "1920x1080", divided
    // at its first x or X; "1920x1080 2" yields {1920, 1080, 2}.
    std::vector<std::string> ws = words(text);
    if (ws.empty() || ws.size() > 2) return false;
    const std::string& size = ws[0];
    size_t x = size.find_first_of("xX");
    if (x == std::string::npos) return false;
    double w = 0, h = 0, pa = 1.0;
    if (!to_number(size.substr(0, x), w) || !to_number(size.substr(x + 1), h)) return false;
    if (w < 1 || h < 1 || w > 1e9 || h > 1e9 || w != std::floor(w) || h != std::floor(h))
        return false;
    if (ws.size() == 2 && (!to_number(ws[1], pa) || !(pa > 0))) return false;
    numbers = {w, h, pa};
    return true;
}

}  // namespace

bool parse_knob_text(const Knob& k, const char* text, std::vector<double>& numbers,
                     std::string& out_text, std::string* why) {
    // A null text is read as empty, and both outputs are cleared, so results from an earlier call
    // never leak into this one.
    if (!text) text = "";
    numbers.clear();
    out_text.clear();
    std::vector<std::string> ws = words(text);
    bool ok = false;
    switch (k.ClassID()) {
        case STRING_KNOB:
        case FILE_KNOB:
            // Text is kept verbatim, including surrounding blanks; the words are not used.
            out_text = text;
            return true;
        case FLOAT_KNOB:
            ok = parse_real(ws, numbers);
            break;
        case INT_KNOB:
            ok = parse_integer(ws, numbers);
            break;
        case XY_KNOB:
            ok = parse_tuple(ws, 2, numbers);
            break;
        case COLOR_KNOB:
        case XYZ_KNOB:
            ok = parse_tuple(ws, 3, numbers);
            break;
        case ENUMERATION_KNOB:
            ok = parse_menu_item(k.enumeration(), text, ws, numbers);
            break;
        case BOOL_KNOB:
            ok = parse_bool(ws, numbers);
            break;
        case FORMAT_KNOB:
            ok = parse_format(text, numbers);
            break;
        case AXIS_KNOB:
            ok = parse_axis(ws, numbers);
            // Any other knob type leaves ok false and is refused with the "cannot set knobs of
            // type" message.
            break;
    }
    // On refusal, numbers may still hold values appended before the failing word.
    return ok || refuse_knob_value(k, text, why);
}

std::string knob_expects(const Knob& k) {
    switch (k.ClassID()) {
        case STRING_KNOB:
            return "expected text";
        case FILE_KNOB:
            return "expected a file path as text";
        case FLOAT_KNOB:
            return "expected a number";
        case INT_KNOB:
            return "expected an integer";
        case XY_KNOB:
            return "expected two numbers";
        case COLOR_KNOB:
        case XYZ_KNOB:
            return "expected three numbers";
        case ENUMERATION_KNOB:
            return "expected an index or one of " + quoted_list(k.enumeration());
        case BOOL_KNOB:
            return "expected true or false";
        case FORMAT_KNOB:
            return "expected a format \"WxH\" with an optional pixel aspect";
        case AXIS_KNOB:
            return "expected 16 numbers or \"translate x y z rotate x y z scaling x y z\"";
        default:
            return "this host cannot set knobs of type " + std::to_string(k.ClassID());
    }
}

bool refuse_knob_value(const Knob& k, const char* text, std::string* why) {
    if (why)
        *why = std::string("knob \"") + k.name() + "\": " + knob_expects(k) + ", got \"" +
               (text ? text : "") + "\"";
    return false;
}

std::string format_number(double v) {
    char buf[40];
    // Tries 15, 16 and then 17 significant digits, keeping the first that strtod reads back
    // exactly: 0.1 stops at 15 digits, while 0.1 + 0.2 needs 17. If even 17 digits do not match,
    // as for NaN, the 17-digit text is returned; 40 bytes holds any such form.
    for (int precision = 15; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    return buf;
}

}  // namespace ndk

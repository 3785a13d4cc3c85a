/*
 * Turns typed knob settings into text-kind KnobSettings. trim and unquote tidy each value,
 * parse_knob_assignment handles one --set argument, and parse_knob_file walks a file's lines.
 * read_knob_file only adds the reading of the file.
 */
#include "lib/render/knob_file.h"

#include "lib/common/text_file.h"
#include "lib/common/user_error.h"

namespace {

std::string trim(const std::string& s) {
    // Carriage returns are stripped too, so files with CRLF endings read the same.
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

std::string unquote(const std::string& v) {
    // Only a value quoted at both ends loses its quotes; a lone '"' stays as it is.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
    return v;
}

}  // namespace

KnobSetting parse_knob_assignment(const std::string& text) {
    size_t eq = text.find('=');
    std::string name = trim(text.substr(0, eq == std::string::npos ? text.size() : eq));
    if (eq == std::string::npos || name.empty())
        throw UserError("bad --set '" + text + "': expected name=value");
    return KnobSetting::of_text(name, unquote(trim(text.substr(eq + 1))), "--set " + name);
}

std::vector<KnobSetting> parse_knob_file(const std::string& text, const std::string& name) {
    std::vector<KnobSetting> out;
    size_t start = 0;
    // Blank and comment lines still count, so each setting's where names its real line in the
    // file.
    for (int line = 1; start < text.size(); ++line) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string row = trim(text.substr(start, end - start));
        start = end + 1;
        if (row.empty() || row[0] == '#') continue;
        size_t gap = row.find_first_of(" \t");
        std::string where = name + ":" + std::to_string(line);
        if (gap == std::string::npos)
            throw UserError(where + ": expected 'name value', found only '" + row + "'");
        out.push_back(
            KnobSetting::of_text(row.substr(0, gap), unquote(trim(row.substr(gap))), where));
    }
    return out;
}

std::vector<KnobSetting> read_knob_file(const std::string& path) {
    return parse_knob_file(read_text_file(path, "knob file"), path);
}

#pragma once
// Knob settings: "name=value" from the command line, or files of "name value"
// lines (the value is the rest of the line; a value wholly in double quotes
// loses them; blank lines and lines starting with '#' are skipped).
#include <string>
#include <vector>

struct KnobSetting {
    std::string name;
    std::string value;  // the knob's script text
    std::string where;  // "--set" or "file:line", for messages
};

// A setting of numbers (one for a float knob, several for a colour or a
// matrix), written as the knob's script text without losing a bit.
KnobSetting knob_numbers(const std::string& name, const std::vector<double>& values,
                         const std::string& where);

// Splits "name=value"; throws UserError when there is no '=' or no name.
KnobSetting parse_knob_assignment(const std::string& text);

// Reads a knob file (a regular file, see text_file.h); throws UserError naming
// the file and line.
std::vector<KnobSetting> read_knob_file(const std::string& path);
std::vector<KnobSetting> parse_knob_file(const std::string& text, const std::string& name);

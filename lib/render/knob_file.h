#pragma once
// Knob settings as the user types them: "name=value" from the command line, or
// files of "name value" lines (the value is the rest of the line; a value
// wholly in double quotes loses them; blank lines and lines starting with '#'
// are skipped). Their values are the knobs' script text.
#include <string>
#include <vector>

#include "lib/render/knob_setting.h"

// Splits "name=value"; throws UserError when there is no '=' or no name.
KnobSetting parse_knob_assignment(const std::string& text);

// Reads a knob file (a regular file, see text_file.h); throws UserError naming
// the file and line.
std::vector<KnobSetting> read_knob_file(const std::string& path);
std::vector<KnobSetting> parse_knob_file(const std::string& text, const std::string& name);

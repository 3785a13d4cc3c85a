#pragma once
// Knob values as text: parsing what host programs and scripts write, and
// printing members back in the same form.
#include <string>
#include <vector>

#include "DDImage/Knob.h"

namespace ndk {

// Parses text for knob k into numbers (see Node::set_knob for the forms) or
// into text for file knobs. False with a message naming the knob otherwise.
bool parse_knob_text(const DD::Image::Knob& k, const char* text, std::vector<double>& numbers,
                     std::string& out_text, std::string* why);

// Whether keys may be set on the knob (numeric knobs but enumerations and booleans).
bool knob_is_animatable(const DD::Image::Knob& k);

// Checks a key's numbers for an animatable knob k as parse_knob_text checks
// their text (one finite number for a float, a whole one for an int, one or
// three for a colour or xyz knob, one then standing for all three). False
// with a message naming the knob otherwise.
bool check_key_numbers(const DD::Image::Knob& k, std::vector<double>& numbers, std::string* why);

// Shortest text that reads back as the same double.
std::string format_number(double v);

}  // namespace ndk

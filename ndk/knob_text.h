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

// What knob k takes, as messages say it ("expected a number", ...).
std::string knob_expects(const DD::Image::Knob& k);
// Puts the message for a value of knob k that it does not take, given as
// `text`, in *why: "knob \"name\": expected ..., got \"text\"". Returns false.
bool refuse_knob_value(const DD::Image::Knob& k, const char* text, std::string* why);

// Shortest text that reads back as the same double.
std::string format_number(double v);

}  // namespace ndk

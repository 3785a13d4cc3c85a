#pragma once
// The tools' one way to write a number as text for a machine to read back
// (knob values, metadata, file headers): the shortest decimal that reads back
// as the same value, so nothing is lost and nothing is padded.
#include <string>

// The shortest text that reads back as the same double.
std::string number_text(double v);
// The shortest text that reads back as the same float (for values the host
// stores in single precision, such as the transform knob).
std::string number_text(float v);
// A number for a person to read in a message: plain digits where "%g" gives
// them ("180", not "1.8e+02"), still reading back as the same double.
std::string readable_number_text(double v);

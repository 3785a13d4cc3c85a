#pragma once
// Knob values as numbers: what a host program that holds numbers hands over,
// checked as their text would be and put in the order the knob stores them,
// with nothing written as text and read back.
#include <string>
#include <vector>

#include "DDImage/Knob.h"

namespace ndk {

// Checks numbers for knob k and puts them in its storage order: one number
// for a float, int (a whole one), enumeration (an index) or boolean (0 or 1)
// knob; three for a colour or xyz knob, or one standing for all three; the
// width, the height and optionally the pixel aspect for a format knob; 16 for
// an axis knob, row by row as its text is written. File knobs take text only.
// False with a message naming the knob, the numbers quoted as text, otherwise.
bool check_knob_numbers(const DD::Image::Knob& k, std::vector<double>& numbers, std::string* why);

// Whether keys may be set on the knob: float, int, colour, xyz and axis knobs.
bool knob_is_animatable(const DD::Image::Knob& k);

// Checks a key's numbers for an animatable knob k as check_knob_numbers does.
bool check_key_numbers(const DD::Image::Knob& k, std::vector<double>& numbers, std::string* why);

// An axis matrix given row by row, into the order the knob stores it; false
// when an element would not stay finite in the knob's single precision (the
// stored value could then not be saved and loaded back).
bool axis_from_rows(const std::vector<double>& rows, std::vector<double>& stored);
bool fits_float_matrix(const std::vector<double>& numbers);

}  // namespace ndk

// Knob values as numbers.
#include "ndk/knob_numbers.h"

#include <cmath>

#include "DDImage/Knobs.h"
#include "DDImage/Matrix4.h"
#include "ndk/knob_text.h"

namespace ndk {

using namespace DD::Image;

namespace {

// Rejects any NaN or infinity; an empty vector passes, since counts are checked per knob type in
// fit.
bool finite(const std::vector<double>& numbers) {
    for (double v : numbers)
        if (!std::isfinite(v)) return false;
    return true;
}

bool whole(double v, double limit) {
    return v == std::floor(v) && std::fabs(v) <= limit;
}

// Quotes the numbers as the text a user could have typed, each one through format_number and
// joined by single spaces, so {1, 0.5} appears as "1 0.5". Always returns false.
bool refuse(const Knob& k, const std::vector<double>& numbers, std::string* why) {
    std::string text;
    for (double v : numbers) text += (text.empty() ? "" : " ") + format_number(v);
    return refuse_knob_value(k, text.c_str(), why);
}

// The checks every knob type shares with its text form; false for a file
// knob and for types the host cannot set.
bool fit(const Knob& k, std::vector<double>& numbers) {
    if (!finite(numbers)) return false;
    // A single number is widened where a knob takes several, so it must be known before any case
    // changes the vector.
    const bool one = numbers.size() == 1;
    switch (k.ClassID()) {
        case FLOAT_KNOB:
            return one;
        case INT_KNOB:
        case ENUMERATION_KNOB:
            return one && whole(numbers[0], 2147483647.0);
        case BOOL_KNOB:
            return one && (numbers[0] == 0 || numbers[0] == 1);
        case XY_KNOB:
            // One number stands for both: {4} becomes {4, 4}.
            if (one) numbers.assign(2, numbers[0]);
            return numbers.size() == 2;
        case COLOR_KNOB:
        case XYZ_KNOB:
            if (one) numbers.assign(3, numbers[0]);
            return numbers.size() == 3;
        case FORMAT_KNOB:
            // A missing pixel aspect defaults to 1: {1920, 1080} becomes {1920, 1080, 1}; the
            // width and height must then be whole and within 1 to 1e9, and the aspect strictly
            // positive.
            if (numbers.size() == 2) numbers.push_back(1.0);
            return numbers.size() == 3 && numbers[0] >= 1 && numbers[1] >= 1 &&
                   whole(numbers[0], 1e9) && whole(numbers[1], 1e9) && numbers[2] > 0;
        case AXIS_KNOB: {
            if (numbers.size() != 16) return false;
            std::vector<double> stored;
            if (!axis_from_rows(numbers, stored)) return false;
            // numbers is replaced only on success, so a refused matrix leaves the caller's row
            // order in place.
            numbers = stored;
            return true;
        }
        default:
            // String knobs land here too, so they take text only, like file knobs.
            return false;
    }
}

}  // namespace

bool check_knob_numbers(const Knob& k, std::vector<double>& numbers, std::string* why) {
    // fit may widen, extend or reorder numbers, so the caller's values are copied first and the
    // message quotes those; on failure numbers may already have been changed by fit.
    const std::vector<double> given = numbers;
    return fit(k, numbers) || refuse(k, given, why);
}

bool knob_is_animatable(const Knob& k) {
    switch (k.ClassID()) {
        case FLOAT_KNOB:
        case INT_KNOB:
        case XY_KNOB:
        case COLOR_KNOB:
        case XYZ_KNOB:
        case AXIS_KNOB:
            return true;
        default:
            return false;
    }
}

bool check_key_numbers(const Knob& k, std::vector<double>& numbers, std::string* why) {
    // Checked before the values, so a boolean, enumeration or format knob is refused as not
    // animatable whatever numbers are given.
    if (!knob_is_animatable(k)) {
        if (why) *why = std::string("knob \"") + k.name() + "\" cannot be animated";
        return false;
    }
    return check_knob_numbers(k, numbers, why);
}

// Element rows[4 * r + c] is placed at row r, column c of the matrix, and array() then yields the
// order the knob stores. stored is assigned before the range check, so it holds the converted
// values even when false is returned.
bool axis_from_rows(const std::vector<double>& rows, std::vector<double>& stored) {
    if (rows.size() != 16) return false;
    Matrix4d m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.at(r, c) = rows[size_t(4 * r + c)];
    stored.assign(m.array(), m.array() + 16);
    return fits_float_matrix(stored);
}

bool fits_float_matrix(const std::vector<double>& numbers) {
    // The narrowing is the test: 1e39 is finite as a double but becomes infinity as a float, so it
    // is refused.
    for (double v : numbers)
        if (!std::isfinite(static_cast<float>(v))) return false;
    return true;
}

}  // namespace ndk

/*
 * Writes a float or double with the fewest significant digits that parse back to exactly the same
 * value, trying "%g" precisions from 1 upward; readable_number_text tries 15 digits first and uses
 * 17 only when 15 does not read back.
 */
#include "lib/common/number_text.h"

#include <cstdio>
#include <cstdlib>

namespace {

template <typename T, typename Parse>
std::string shortest(T v, int max_digits, Parse parse) {
    char buf[40];
    // Stops one short of max_digits, since 17 digits for a double and 9 for a float always read
    // back exactly; 0.1 already matches at 1 digit.
    for (int digits = 1; digits < max_digits; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, double(v));
        if (parse(buf) == v) return buf;
    }
    std::snprintf(buf, sizeof buf, "%.*g", max_digits, double(v));
    return buf;
}

}  // namespace

std::string number_text(double v) {
    return shortest(v, 17, [](const char* s) { return std::strtod(s, nullptr); });
}

std::string number_text(float v) {
    return shortest(v, 9, [](const char* s) { return std::strtof(s, nullptr); });
}

std::string readable_number_text(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    if (std::strtod(buf, nullptr) != v) std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

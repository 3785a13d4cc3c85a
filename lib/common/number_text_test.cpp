/*
 * Checks number_text against exact expected texts for doubles and floats, then checks that hard
 * values (pi, the subnormal -1e-310, the largest finite value, a long fraction) read back
 * unchanged, whatever their text.
 */
#include "lib/common/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

TEST(NumberText, ShortestTextThatReadsBackTheSame) {
    struct {
        double v;
        const char* text;
    } cases[] = {{0.0, "0"},        {-2.5, "-2.5"},     {0.1, "0.1"},
                 {1e300, "1e+300"}, {24.576, "24.576"}, {1.0 / 3.0, "0.3333333333333333"}};
    for (const auto& c : cases) EXPECT_EQ(number_text(c.v), c.text);
    EXPECT_EQ(number_text(0.1f), "0.1");
    // One third needs 8 digits as a float but 16 as a double.
    EXPECT_EQ(number_text(float(1.0 / 3.0)), "0.33333334");

    for (double v : {M_PI, -1e-310, std::numeric_limits<double>::max(), 123456789.123456789})
        EXPECT_EQ(std::strtod(number_text(v).c_str(), nullptr), v) << v;
    for (float v : {float(M_PI), 1e-40f, std::numeric_limits<float>::max()})
        EXPECT_EQ(std::strtof(number_text(v).c_str(), nullptr), v) << v;
}

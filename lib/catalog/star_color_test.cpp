#include "lib/catalog/star_color.h"

#include <gtest/gtest.h>

#include "lib/catalog/photometry.h"

TEST(StarColor, BallesterosTemperatures) {
    // T = 4600·(1/(0.92·bv + 1.7) + 1/(0.92·bv + 0.62))
    EXPECT_NEAR(temperature_from_bv(0.0), 4600.0 * (1 / 1.7 + 1 / 0.62), 1e-9);
    EXPECT_NEAR(temperature_from_bv(0.65), 5783, 10);  // the Sun, about 5770 K
    EXPECT_NEAR(temperature_from_bv(1.85), 3334, 10);  // Betelgeuse
    // Out-of-range indices are clamped instead of giving infinite or negative temperatures.
    EXPECT_EQ(temperature_from_bv(-3.0), temperature_from_bv(-0.4));
    EXPECT_GT(temperature_from_bv(9.0), 1000);
    // Gaia BP−RP: the Sun (about 0.82) is close to 5700 K.
    EXPECT_NEAR(temperature_from_bp_rp(0.82), 5684, 10);
    EXPECT_GT(temperature_from_bp_rp(-0.2), temperature_from_bp_rp(0.5));
    EXPECT_GT(temperature_from_bp_rp(0.5), temperature_from_bp_rp(3.0));
}

TEST(StarColor, HotStarsAreBlueCoolStarsRed) {
    StarColorTable bv(ColorIndex::B_V);
    StarRgb rigel = bv.color(-0.03), betelgeuse = bv.color(1.85), sun = bv.color(0.65);
    // Scaled so the largest channel is full.
    EXPECT_EQ(rigel.b, 255);
    EXPECT_LT(rigel.r, rigel.g);
    EXPECT_LT(rigel.g, rigel.b);
    EXPECT_EQ(betelgeuse.r, 255);
    EXPECT_LT(betelgeuse.g, betelgeuse.r);
    EXPECT_LT(betelgeuse.b, betelgeuse.g);
    EXPECT_LT(betelgeuse.b, 200);
    // A sun-like star is a faintly warm white; a 6500 K body is nearly neutral in sRGB (D65).
    EXPECT_EQ(sun.r, 255);
    EXPECT_GT(sun.b, 200);
    StarRgb d65 = color_from_temperature(6504);
    EXPECT_GE(std::min({d65.r, d65.g, d65.b}), 245);
}

TEST(StarColor, TableMatchesDirectComputation) {
    StarColorTable bv(ColorIndex::B_V), gaia(ColorIndex::BP_RP);
    for (double v : {-0.4, -0.03, 0.0, 0.482, 0.999, 1.5, 2.75}) {
        EXPECT_EQ(bv.color(v), color_from_temperature(temperature_from_bv(v))) << v;
        EXPECT_EQ(gaia.color(v), color_from_temperature(temperature_from_bp_rp(v))) << v;
    }
    EXPECT_EQ(bv.color(NAN), STAR_WHITE);
    EXPECT_EQ(color_from_temperature(0), STAR_WHITE);
}

TEST(Photometry, LuminanceFromMagnitude) {
    EXPECT_FLOAT_EQ(luminance_from_magnitude(-1.46, 0), 3.8370725f);  // Sirius
    EXPECT_FLOAT_EQ(luminance_from_magnitude(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(luminance_from_magnitude(10, 0), 1e-4f);  // the node's default threshold
    EXPECT_FLOAT_EQ(luminance_from_magnitude(5, 5), 1.0f);
    EXPECT_NEAR(magnitude_from_luminance(luminance_from_magnitude(7.25, 1), 1), 7.25, 1e-6);
}

TEST(Photometry, VisualLuminanceFollowsTheMagnitudeWhateverTheColour) {
    StarColorTable bv(ColorIndex::B_V);
    EXPECT_DOUBLE_EQ(visual_share(STAR_WHITE), 1.0);
    EXPECT_DOUBLE_EQ(record_luminance(0.25, STAR_WHITE), 0.25);  // white stars keep theirs
    double least = 1;
    for (int i = -4; i <= 20; ++i) {
        const double index = 0.1 * i, m = 2.5;
        const StarRgb c = bv.color(index);
        const double lum = record_luminance(luminance_from_magnitude(m, 0), c);
        // The luminance the star renders with, saturation 1 and no tint.
        const double y = lum * visual_share(c);
        EXPECT_NEAR(y / std::pow(10.0, -0.4 * m), 1.0, 1e-6) << "B-V " << index;
        EXPECT_NEAR(magnitude_from_record(float(lum), c, 0), m, 1e-6) << "B-V " << index;
        least = std::min(least, visual_share(c));
    }
    // The colours the importer makes are far from white at both ends.
    EXPECT_LT(least, 0.6);
}

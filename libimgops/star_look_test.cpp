// The look: its defaults turned into settings, the bias exponent, the cull,
// the shaped luminance and a star's colour.
#include "libimgops/star_look.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The exponent is the reciprocal of the bias (2 gives 0.5, 1.25 gives 0.8), except that a bias of
// 0 gives 100 instead of dividing by zero.
TEST(StarLook, BiasOfZeroIsAnExponentOf100) {
    EXPECT_EQ(star_inv_bias(0.0), 100.0);
    EXPECT_EQ(star_inv_bias(1.0), 1.0);
    EXPECT_EQ(star_inv_bias(2.0), 0.5);
    EXPECT_EQ(star_inv_bias(1.25), 0.8);
}

// A default StarLook must pass every star_defaults knob through, with the width stretched by the
// aspect and the bias turned into an exponent of 1.
TEST(StarLook, DefaultLookIsTheDefaultKnobs) {
    StarRendererData d = {};
    set_star_look(StarLook(), d);
    EXPECT_EQ(d.star_size_x, star_defaults::kStarSize * star_defaults::kStarAspect);
    EXPECT_EQ(d.star_size_y, star_defaults::kStarSize);
    EXPECT_EQ(d.lum_threshold, star_defaults::kLumThreshold);
    EXPECT_EQ(d.lum_max, star_defaults::kLumMax);
    EXPECT_EQ(d.brightness, star_defaults::kBrightness);
    EXPECT_EQ(d.saturation, star_defaults::kSaturation);
    EXPECT_EQ(d.inv_bias, 1.0);
    EXPECT_EQ(d.tint_strength, star_defaults::kTintStrength);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d.tint_color[i], (float)star_defaults::kTintColor[i]);
}

// Size 3 at aspect 1.5 traces to a spot 4.5 wide and 3 high: only the width takes the aspect.
TEST(StarLook, SpotWidthIsSizeTimesAspect) {
    StarLook look;
    look.star_size = 3;
    look.star_aspect = 1.5;
    look.tint_color[1] = 0.1;
    StarRendererData d = {};
    set_star_look(look, d);
    EXPECT_EQ(d.star_size_x, 4.5);
    EXPECT_EQ(d.star_size_y, 3.0);
    EXPECT_EQ(d.tint_color[1], 0.1f);
}

// The threshold is the double argument and the star's float luminance the other; below it culls,
// so 0.12f culls at 0.125, an equal 0.125f stays, and NaN stays since no comparison with it holds.
TEST(StarLook, CullIsOnTheCatalogueValueInDoublePrecision) {
    EXPECT_TRUE(star_luminance_culled(0.125, 0.12f));
    EXPECT_FALSE(star_luminance_culled(0.125, 0.125f));
    EXPECT_TRUE(star_luminance_culled(0.01, 0.01f));  // 0.01f lies below 0.01
    EXPECT_FALSE(star_luminance_culled(0.01, NAN));
}

// 0.25 to the power 0.5 is 0.5, which the ceiling 0.3 then cuts; an infinite ceiling leaves even
// 1e30 alone.
TEST(StarLook, LuminanceTakesTheBiasThenTheCeiling) {
    EXPECT_EQ(star_shaped_luminance(0.25f, 0.5, 1e30), 0.5f);
    EXPECT_EQ(star_shaped_luminance(0.25f, 0.5, 0.3), 0.3f);
    EXPECT_EQ(star_shaped_luminance(7.0f, 1.0, 1e30), 7.0f);
    const double none = std::numeric_limits<double>::infinity();
    EXPECT_EQ(star_shaped_luminance(1e30f, 1.0, none), 1e30f);
    EXPECT_TRUE(std::isnan(star_shaped_luminance(NAN, 1.0, 0.5)));
}

TEST(StarLook, ColourIsTintedThenSaturated) {
    // Full tint at full saturation is the tint; no saturation is grey 0.5.
    EXPECT_EQ(star_look_channel(0.3f, 1.0f, 0.75f, 1.0f), 0.75f);
    EXPECT_EQ(star_look_channel(0.3f, 0.4f, 0.75f, 0.0f), 0.5f);
    EXPECT_EQ(star_look_channel(0.3f, 0.0f, 0.75f, 1.0f), 0.3f);
    // Colour 1 mixed half way to tint 0 is 0.5, already the grey, so half saturation leaves it
    // there.
    EXPECT_EQ(star_look_channel(1.0, 0.5, 0.0, 0.5), 0.5);
}

TEST(StarLook, SummedColourIsTheSumOfTheStarsColours) {
    // Two stars of luminance 2 and 3 and decoded colours 0.25 and 0.75.
    const double t = 0.3, tint = 0.6, k = 0.7;
    const double each =
        2 * star_look_channel(0.25, t, tint, k) + 3 * star_look_channel(0.75, t, tint, k);
    // The sum form gets the luminance-weighted colour 2*0.25 + 3*0.75 = 2.75 and the total
    // luminance 5, and must equal the two stars shaded and weighted one by one.
    EXPECT_NEAR(star_look_channel_sum(2 * 0.25 + 3 * 0.75, 5, t, tint, k), each, 1e-12);
}

}  // namespace

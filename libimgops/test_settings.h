#pragma once
// Test helper: the renderer settings tests and benchmarks draw with, built in
// one place. Each starts from the settings a node with default knobs makes;
// a table says what the looks of the engine's tests change.
#include <cstdlib>

#include "libimgops/star_defaults.h"
#include "libimgops/star_settings.h"

// The settings a node with default knobs makes over the screen window left to
// right by bottom to top: the defaults of star_defaults.h, turned into
// settings as ZozovodAV::fill_renderer_settings turns its knobs.
inline StarRendererData node_default_settings(double left, double right, double bottom,
                                              double top) {
    using namespace star_defaults;
    StarRendererData d = {};
    d.left = left, d.right = right, d.bottom = bottom, d.top = top;
    d.star_size_x = kStarSize * kStarAspect;
    d.star_size_y = kStarSize;
    d.lum_threshold = kLumThreshold;
    d.lum_max = kLumMax;
    d.brightness = kBrightness;
    d.saturation = kSaturation;
    d.inv_bias = 1 / kBias;
    d.tint_strength = kTintStrength;
    d.parallax = kParallax;
    for (int i = 0; i < 3; i++) d.tint_color[i] = (float)kTintColor[i];
    d.projection = kProjection;
    d.lines = OP_STARS_LINES_ALL;
    d.threed = kThreeD;
    return d;
}

// The looks of the engine's tests.
enum class TestLook {
    // 100 x 100 pixels in a window of +-1 with spots of radius exactly 1 pixel:
    // a star at longitude 90 lands on pixel (50, 50). Gain 1, no bias, no tint,
    // full saturation, stars infinitely far: its samples hold lum * colour.
    kUnitSpot,
    // The same spots at brightness 1 (gain 4).
    kPlainSpot,
    // A 16:9 frame of large, bright spots, with a bias, a tint and near stars.
    kBusySky,
    // The zone tests' sky: like kBusySky, with another threshold, gain,
    // tint and crush, and no bias.
    kZonedSky,
};

// What a look changes from the node's defaults: every value below.
struct TestLookValues {
    TestLook look;
    double half_width, half_height;  // the screen window, centred
    double star_size;                // both spot radii
    double lum_threshold, lum_max, brightness, saturation, inv_bias, tint_strength;
    float tint_color[3];
    double parallax;
    bool threed;
};

// clang-format off
const TestLookValues kTestLooks[] = {
//   look                  window       size threshold ceiling gain  sat  1/bias tint  tint colour          crush 3D
    {TestLook::kUnitSpot,  1,        1, 20,  0,        1e30,   0.25, 1,   1,     0,    {0, 0, 0},           0,    false},
    {TestLook::kPlainSpot, 1,        1, 20,  0,        1e30,   1,    1,   1,     0,    {0, 0, 0},           0,    false},
    {TestLook::kBusySky,   16.0 / 9, 1, 25,  0.0003,   0.5,    50,   0.9, 0.8,   0.2,  {0.9f, 0.6f, 0.3f},  2,    true},
    {TestLook::kZonedSky,  16.0 / 9, 1, 20,  0.0005,   0.5,    40,   0.9, 1,     0.3,  {0.9f, 0.6f, 0.3f},  1,    true},
};
// clang-format on

// The settings of a look, under the given projection and lines.
inline StarRendererData test_settings(TestLook look, op_stars_projection projection,
                                      op_stars_lines lines = OP_STARS_LINES_ALL) {
    for (const TestLookValues& v : kTestLooks) {
        if (v.look != look) continue;
        StarRendererData d =
            node_default_settings(-v.half_width, v.half_width, -v.half_height, v.half_height);
        d.star_size_x = d.star_size_y = v.star_size;
        d.lum_threshold = v.lum_threshold;
        d.lum_max = v.lum_max;
        d.brightness = v.brightness;
        d.saturation = v.saturation;
        d.inv_bias = v.inv_bias;
        d.tint_strength = v.tint_strength;
        for (int i = 0; i < 3; i++) d.tint_color[i] = v.tint_color[i];
        d.parallax = v.parallax;
        d.threed = v.threed;
        d.projection = projection;
        d.lines = lines;
        return d;
    }
    std::abort();  // a look without a row
}

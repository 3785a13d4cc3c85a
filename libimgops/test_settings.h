#pragma once
// Test helper: the renderer settings tests and benchmarks draw with, built in
// one place. Each starts from the settings a node with default knobs makes;
// a table says what the looks of the engine's tests change.
#include <cstdlib>

#include "libimgops/star_look.h"
#include "libimgops/star_settings.h"

// The settings a node with default knobs makes over the screen window left to
// right by bottom to top: the default look, turned into settings as
// ZozovodAV::fill_renderer_settings turns its knobs (set_star_look).
inline StarRendererData node_default_settings(double left, double right, double bottom,
                                              double top) {
    using namespace star_defaults;
    StarRendererData d = {};
    d.left = left, d.right = right, d.bottom = bottom, d.top = top;
    set_star_look(StarLook(), d);
    d.parallax = kParallax;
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
    double lum_threshold, lum_max, brightness, saturation, bias, tint_strength;
    double tint_color[3];
    double parallax;
    bool threed;
};

// clang-format off
const TestLookValues kTestLooks[] = {
//   look                  window       size threshold ceiling gain  sat  bias  tint  tint colour          crush 3D
    {TestLook::kUnitSpot,  1,        1, 20,  0,        1e30,   0.25, 1,   1,    0,    {0, 0, 0},           0,    false},
    {TestLook::kPlainSpot, 1,        1, 20,  0,        1e30,   1,    1,   1,    0,    {0, 0, 0},           0,    false},
    {TestLook::kBusySky,   16.0 / 9, 1, 25,  0.0003,   0.5,    50,   0.9, 1.25, 0.2,  {0.9f, 0.6f, 0.3f},  2,    true},
    {TestLook::kZonedSky,  16.0 / 9, 1, 20,  0.0005,   0.5,    40,   0.9, 1,    0.3,  {0.9f, 0.6f, 0.3f},  1,    true},
};
// clang-format on

// The settings of a look, under the given projection and lines.
inline StarRendererData test_settings(TestLook look, op_stars_projection projection,
                                      op_stars_lines lines = OP_STARS_LINES_ALL) {
    for (const TestLookValues& v : kTestLooks) {
        if (v.look != look) continue;
        StarRendererData d =
            node_default_settings(-v.half_width, v.half_width, -v.half_height, v.half_height);
        StarLook l;
        l.star_size = v.star_size;
        l.star_aspect = 1;
        l.lum_threshold = v.lum_threshold;
        l.lum_max = v.lum_max;
        l.brightness = v.brightness;
        l.saturation = v.saturation;
        l.bias = v.bias;
        l.tint_strength = v.tint_strength;
        for (int i = 0; i < 3; i++) l.tint_color[i] = v.tint_color[i];
        set_star_look(l, d);
        d.parallax = v.parallax;
        d.threed = v.threed;
        d.projection = projection;
        d.lines = lines;
        return d;
    }
    std::abort();  // a look without a row
}

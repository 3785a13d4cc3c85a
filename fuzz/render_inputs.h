/*
 * Each helper takes its values from one FuzzedDataProvider in turn, so callers draw settings, then
 * cameras, then a Picture, and may use the bytes left after them. The ranges keep the frame's
 * width and height above zero and the focal length positive. Brightness, saturation and tint may
 * still be negative.
 */
#pragma once
// What the renderer fuzzers share: renderer settings and camera samples read
// from the fuzzer's bytes, and a small framebuffer whose samples must all
// come out finite.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "libimgops/stars.h"

namespace fuzz_render {

inline StarRendererData settings(FuzzedDataProvider& in) {
    StarRendererData rd = {};
    rd.left = -in.ConsumeFloatingPointInRange(0.1, 4.0);
    // Right is the negated left scaled by 0.5 to 2, so the frame stays wide but may be off-centre:
    // left -2 and a factor of 1.5 give right 3.
    rd.right = -rd.left * in.ConsumeFloatingPointInRange(0.5, 2.0);
    rd.bottom = -in.ConsumeFloatingPointInRange(0.1, 4.0);
    rd.top = -rd.bottom;
    rd.star_size_y = in.ConsumeFloatingPointInRange(0.0, 50.0);
    rd.star_size_x = rd.star_size_y * in.ConsumeFloatingPointInRange(0.01, 4.0);
    rd.lum_threshold = in.ConsumeFloatingPointInRange(0.0, 0.1);
    rd.lum_max = in.ConsumeFloatingPointInRange(0.0, 10.0);
    rd.brightness = in.ConsumeFloatingPointInRange(-20.0, 20.0);
    rd.saturation = in.ConsumeFloatingPointInRange(-2.0, 2.0);
    const double bias = in.ConsumeFloatingPointInRange(0.01, 5.0);
    // The bias is drawn above zero and kept only as star_inv_bias's result.
    rd.inv_bias = star_inv_bias(bias);
    rd.tint_strength = in.ConsumeFloatingPointInRange(-1.0, 2.0);
    rd.parallax = in.ConsumeFloatingPointInRange(0.0, 100.0);
    for (int i = 0; i < 3; ++i) rd.tint_color[i] = in.ConsumeFloatingPointInRange(0.0f, 2.0f);
    rd.projection = op_stars_projection(in.ConsumeIntegralInRange(0, 2));
    rd.lines = op_stars_lines(in.ConsumeIntegralInRange(0, 2));
    rd.threed = in.ConsumeBool();
    return rd;
}

inline Array<camera> cameras(FuzzedDataProvider& in) {
    Array<camera> cams;
    const int samples = in.ConsumeIntegralInRange(1, 4);
    for (int k = 0; k < samples; ++k) {
        camera& c = cams.append();
        double angles[3];
        for (double& a : angles) a = in.ConsumeFloatingPointInRange(-360.0, 360.0);
        c.view = DblMatrix4::from_euler_angles(angles);
        for (int i = 12; i < 15; ++i) c.view.v[i] = in.ConsumeFloatingPointInRange(-100.0, 100.0);
        c.focal = in.ConsumeFloatingPointInRange(0.05, 20.0);
        c.znear = 0.1;
        // zfar is either -1 or a value from 1 to 1e6, above the fixed znear of 0.1.
        c.zfar = in.ConsumeBool() ? -1.0 : in.ConsumeFloatingPointInRange(1.0, 1e6);
    }
    return cams;
}

// Occlusion, red, green, blue per pixel, as the node lays its image out.
struct Picture {
    int width, height;
    std::vector<float> pixels;
    // Declared after pixels, so the vector is built before fb takes pointers into it.
    StarFramebuffer fb;

    // Width 1 to 48 and height 1 to 32 give at most 48 × 32 × 4 = 6144 floats.
    explicit Picture(FuzzedDataProvider& in)
        : width(in.ConsumeIntegralInRange(1, 48)),
          height(in.ConsumeIntegralInRange(1, 32)),
          pixels(size_t(width) * size_t(height) * 4, 0.0f),
          fb{&pixels[1], &pixels[2], &pixels[3], &pixels[0], width, height, width * 4, 4} {}

    // Checks every channel, occlusion included.
    void require_finite() const {
        for (float v : pixels)
            if (!std::isfinite(v)) std::abort();
    }
};

}  // namespace fuzz_render

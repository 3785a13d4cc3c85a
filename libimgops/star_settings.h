#pragma once
// The renderer's settings: how a frame's stars look, whatever draws them. At
// the bottom of the engine: every step of it reads these, and this header
// needs nothing of them but the two enumerations the settings choose from.
#include "base/newmatrix.h"
#include "libimgops/star_atmosphere.h"
#include "libimgops/star_projection.h"
#include "libimgops/star_streak.h"

// Rendering parameters, filled by the caller and read again for every star.
struct StarRendererData {
    double left, right, bottom, top;  // screen window on the projection plane
    double star_size_x;               // spot radii in 1/2000 of the framebuffer width
    double star_size_y;
    double lum_threshold;  // catalogue luminances below this are skipped
    double lum_max;        // ceiling after the bias exponent
    double brightness;     // overall gain; 0 renders nothing
    double saturation;     // 1 keeps star colours, 0 makes them grey 0.5
    double inv_bias;       // exponent applied to luminance
    double tint_strength;  // blend towards tint_color, 0 to 1
    double parallax;       // parallax crush for stars at finite distance
    Color3 tint_color;
    op_stars_projection projection;
    op_stars_lines lines;
    bool threed;  // place stars at their catalogue distance when the database has one
    // Stars below lum_threshold give their light to a smooth background
    // instead of nothing (render_frame only).
    bool faint_light;
    // The air over a site: refraction, extinction and the horizon; off unless set.
    StarAtmosphere atmosphere;
};

#pragma once
// How stars look, written once for every geometry that draws them (a camera's
// plate, a whole-sky map) and every caller that sets it (the node, the
// command line, the Python module, the tests): the look's typed values, their
// defaults and the bounds a render takes, and the shading of one star's
// luminance and colour. Each step keeps its rounding points, so that every
// caller combines them into the same bits as before.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "libimgops/star_settings.h"

// The default look: the values a node's look knobs start at. The node's
// knobs, the map's options and the tests start from them, so that a changed
// default changes all of them. Saved scripts leave out knobs at their default
// value: changing one here changes how every such script renders.
namespace star_defaults {

constexpr double kBrightness = 5.0;
constexpr double kBias = 1.0;  // the settings hold its exponent, star_inv_bias(kBias)
constexpr double kSaturation = 0.4;
constexpr double kTintStrength = 0.0;
constexpr double kTintColor[3] = {0.0, 0.0, 0.0};  // red, green, blue
constexpr double kLumMax = 0.5;                    // the ceiling after the bias
constexpr double kLumThreshold = 0.0001;
constexpr double kStarSize = 2.5;  // spot radius in 1/2000 of the frame width
constexpr double kStarAspect = 1.0;
constexpr op_stars_projection kProjection = OP_STARS_PERSPECTIVE;
constexpr bool kThreeD = true;
constexpr double kParallax = 100.0;

}  // namespace star_defaults

// The bounds of the values a render takes, far beyond any slider: the
// renderer shapes every star in single precision, so that beyond them the
// brightest sample it can build (gain, ceiling, colour and tint multiply)
// could overflow into infinities or NaN. The node refuses values past them.
namespace star_limits {

constexpr double kMaxGain = 1e6;       // |brightness|, |lum_max|
constexpr double kMaxColour = 1e3;     // |saturation|, |tint_strength|, |tint_color|
constexpr double kMaxSpot = 1e4;       // star_size and star_size × star_aspect: 5 frames wide
constexpr double kMaxParallax = 1e12;  // |parallax|
// The smallest bias above 0: its exponent, 1/bias, is then the 100 that a
// bias of 0 stands for. Past it every luminance but 1 shapes to 0 or to
// infinity in single precision; a plate's ceiling holds the infinities, but
// a map, which has none by default, refuses such a bias.
constexpr double kMinBias = 0.01;

}  // namespace star_limits

// The look's values, as the node's knobs and the map's options hold them.
struct StarLook {
    double brightness = star_defaults::kBrightness;       // overall gain
    double bias = star_defaults::kBias;                   // luminance^(1/bias); 0 gives ^100
    double saturation = star_defaults::kSaturation;       // 1 keeps colours, 0 makes them grey 0.5
    double tint_strength = star_defaults::kTintStrength;  // blend towards tint_color
    double tint_color[3] = {star_defaults::kTintColor[0], star_defaults::kTintColor[1],
                            star_defaults::kTintColor[2]};
    double lum_max = star_defaults::kLumMax;  // ceiling after the bias; infinity for none
    double lum_threshold = star_defaults::kLumThreshold;  // catalogue luminances below are culled
    double star_size = star_defaults::kStarSize;          // spot radius, 1/2000 of the width
    double star_aspect = star_defaults::kStarAspect;      // spot width over height
};

// A look value a render cannot take: the knob's script name, the value, and
// the bound of the values the render takes (from -bound to bound).
struct StarLookOutOfRange {
    const char* knob;
    double value;
    double bound;
};

// The look's gains and colours that are not finite or lie past star_limits,
// in the knobs' order: brightness, lum_max, saturation, tint_strength,
// tint_color. (Spot sizes are a plate's own and are checked where drawn.)
inline std::vector<StarLookOutOfRange> star_look_out_of_range(const StarLook& look) {
    std::vector<StarLookOutOfRange> out;
    const auto within = [&](const char* knob, double value, double bound) {
        if (!(std::isfinite(value) && std::fabs(value) <= bound))
            out.push_back({knob, value, bound});
    };
    within("brightness", look.brightness, star_limits::kMaxGain);
    within("lum_max", look.lum_max, star_limits::kMaxGain);
    within("saturation", look.saturation, star_limits::kMaxColour);
    within("tint_strength", look.tint_strength, star_limits::kMaxColour);
    for (double c : look.tint_color) within("tint_color", c, star_limits::kMaxColour);
    return out;
}

// Why such a value is refused, in the same words wherever it is given:
// "the render takes values from -1e+06 to 1e+06".
inline std::string star_look_range_text(double bound) {
    char text[96];
    std::snprintf(text, sizeof text, "the render takes values from %g to %g", -bound, bound);
    return text;
}

// The exponent the bias puts on luminance: 1/bias, and 100 for a bias of 0.
inline double star_inv_bias(double bias) {
    return bias == 0.0 ? 100.0 : 1 / bias;
}

// The renderer's look fields of settings from the look's values: spot radii,
// threshold, ceiling, brightness, saturation, bias exponent and tint. The
// other fields (window, parallax, projection, ...) are left as they are.
inline void set_star_look(const StarLook& look, StarRendererData& settings) {
    settings.star_size_x = look.star_size * look.star_aspect;
    settings.star_size_y = look.star_size;
    settings.lum_threshold = look.lum_threshold;
    settings.lum_max = look.lum_max;
    settings.brightness = look.brightness;
    settings.saturation = look.saturation;
    settings.inv_bias = star_inv_bias(look.bias);
    settings.tint_strength = look.tint_strength;
    for (int i = 0; i < 3; ++i) settings.tint_color.v[i] = static_cast<float>(look.tint_color[i]);
}

// The luminance cull: a star whose catalogue luminance is below the threshold
// is skipped before anything else is done with it. The comparison is made in
// double precision; a star at the threshold, or of NaN luminance, is kept.
inline bool star_luminance_culled(double lum_threshold, float luminance) {
    return lum_threshold > (double)luminance;
}

// A star's luminance shaped by the look, in single precision: the bias
// exponent (no power call at exactly 1), then the ceiling (none when lum_max
// is infinite or NaN). A spot's peak is this times the geometry's gain.
inline float star_shaped_luminance(float luminance, double inv_bias, double lum_max) {
    float lum = luminance;
    if (inv_bias != 1.0) lum = powf(lum, (float)inv_bias);
    if ((double)lum > lum_max) lum = (float)lum_max;
    return lum;
}

// One channel of a star's colour, c its decoded linear value: tinted, t of the
// way towards the tint's channel, then saturated by k towards grey 0.5. In
// single precision for a star; in double precision for bounds over stars.
template <typename T>
T star_tinted(T c, T t, T tint) {
    return c * (1 - t) + t * tint;
}
template <typename T>
T star_saturated(T c, T k) {
    return c * k + (1 - k) * T(0.5);
}
template <typename T>
T star_look_channel(T c, T t, T tint, T k) {
    return star_saturated(star_tinted(c, t, tint), k);
}

// The same channel summed over stars, in double precision: the look is
// affine in the decoded colour, so the stars' sum of luminance × colour is
// (1 − t) k Σ L·c + (t · tint · k + (1 − k) / 2) Σ L, from the sums of
// luminance times decoded colour (colored) and of luminance alone.
inline double star_look_channel_sum(double colored, double luminance, double t, double tint,
                                    double k) {
    return colored * (1 - t) * k + luminance * (t * tint * k + (1 - k) * 0.5);
}

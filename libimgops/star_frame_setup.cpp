#include "libimgops/star_frame_setup.h"

#include <math.h>

#include "libimgops/star_streak_shape.h"

namespace {

// Spot radii are given in this fraction of the framebuffer width.
const double kSpotSizeUnit = 0.0005;
// A still star's spot peaks at brightness times this.
const double kPeakPerBrightness = 4.0;

// The sRGB decoding with the catalogue's own constants. The threshold is
// 0.03928, and the scale is one ulp above the float nearest 1/1.055 so that
// byte 255 decodes to exactly 1.
const float kByteScale = 0.003921568859368563f;  // 1/255
const float kLinearSegmentEnd = 0.0392800010740757f;
const float kLinearSegmentSlope = 0.07739938050508499f;  // 1/12.92
const float kOffset = 0.054999999701976776f;             // 0.055
const float kScale = 0.9478673338890076f;                // 1/1.055, one ulp up
const float kExponent = 2.4000000953674316f;             // 2.4

}  // namespace

float star_color_byte_to_linear(int byte) {
    float c = byte * kByteScale;
    if (c <= kLinearSegmentEnd)
        c = c * kLinearSegmentSlope;
    else
        c = powf((c + kOffset) * kScale, kExponent);
    return c;
}

StarFrameSetup::StarFrameSetup(const StarRendererData& data, const StarFramebuffer& fb,
                               const Array<camera>& cams)
    : fb(fb),
      screen{fb.width, fb.height, data.left, data.right, data.bottom, data.top},
      gain(0),
      spot() {
    // One world-to-screen matrix per sample; perspective is folded in here so
    // that no matrix work happens per star.
    for (const camera& cam : cams) {
        if (data.projection == OP_STARS_PERSPECTIVE)
            xforms.append(cam.view * DblMatrix4::perspective(cam.focal, cam.znear, cam.zfar));
        else
            xforms.append(cam.view);
    }

    // Each of the n - 1 segments of a streak gets its share of the spot's energy.
    const int n = cams.len();
    gain = (float)(data.brightness * kPeakPerBrightness);
    if (n >= 2) gain /= (float)(n - 1);

    // Radii are in 1/2000 of the framebuffer width; x is corrected for a window
    // whose shape differs from the framebuffer's.
    const double W = fb.width, H = fb.height;
    const double A = fabs((data.right - data.left) / (data.bottom - data.top));
    spot[0] = (float)((double)(float)(data.star_size_x * kSpotSizeUnit * W) * ((W / H) / A));
    spot[1] = (float)((data.star_size_y * kSpotSizeUnit) * W);

    // A spot narrower than a pixel would alias: keep one pixel and dim it instead.
    if (spot[0] < 1) {
        gain *= spot[0];
        spot[0] = 1;
    }
    if (spot[1] < 1) {
        gain *= spot[1];
        spot[1] = 1;
    }

    // What tells, for each camera sample, stars it surely shows nothing of. A
    // still spot under perspective is also unseen when it lies off the picture
    // by more than the brightest spot's reach; the ceiling bounds every star.
    // A twinkle may brighten a star up to the air's most gain (1 without).
    const float r = star_streak_detail::footprint_bound((float)data.lum_max * gain *
                                                        (float)star_air_most_gain(data.atmosphere));
    const bool picture = n == 1 && data.projection == OP_STARS_PERSPECTIVE && r >= 0;
    for (const DblMatrix4& m : xforms)
        unseen.append(
            picture ? unseen_forms(m, &screen, spot[0] * (double)r + 2, spot[1] * (double)r + 2)
                    : unseen_forms(m));

    // Refraction moves a star by at most the lift bound, and a form by at most
    // its direction part's length times that: the forms judge the airless
    // direction with their margins grown by as much.
    if (data.atmosphere.on) {
        const double lift = star_lift_bound(data.atmosphere);
        for (UnseenForms& u : unseen)
            for (int k = 0; k < UnseenForms::kForms; k++)
                u.margin[k] +=
                    lift * sqrt(u.coef[0][k] * u.coef[0][k] + u.coef[1][k] * u.coef[1][k] +
                                u.coef[2][k] * u.coef[2][k]);
    }

    for (int b = 0; b < 256; b++) srgb_to_linear[b] = star_color_byte_to_linear(b);
}

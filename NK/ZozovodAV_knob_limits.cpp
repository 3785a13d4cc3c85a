// What knob values the ZozovodAV node can render. The knobs are doubles, but
// the renderer shapes every star in single precision: values far beyond the
// sliders would overflow there and put infinities or NaN into the picture,
// or give a black frame without a word. Such values are reported instead.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "DDImage/CameraOp.h"
#include "NK/ZozovodAV.h"

// The bounds are the look's (star_limits in star_look.h).
using namespace star_limits;

int ZozovodAV::time_samples() const {
    return std::min(std::max(blur_segs, 0), kMaxBlurSegments) + 1;
}

bool ZozovodAV::check_knob_values() {
    bool ok = true;
    auto within = [&](const char* knob, double value, double bound) {
        if (std::isfinite(value) && std::fabs(value) <= bound) return;
        error("Knob %s = %g is out of range: %s", knob, value, star_look_range_text(bound).c_str());
        ok = false;
    };
    if (blur_segs > kMaxBlurSegments) {
        error("Knob blur_segs = %d is out of range: at most %d motion-blur segments", blur_segs,
              kMaxBlurSegments);
        ok = false;
    }
    // The look's gains and colours, by the bounds every caller of the look
    // is held to.
    for (const StarLookOutOfRange& v : star_look_out_of_range(look())) {
        error("Knob %s = %g is out of range: %s", v.knob, v.value,
              star_look_range_text(v.bound).c_str());
        ok = false;
    }
    within("parallax", parallax, kMaxParallax);
    if (!(star_size >= 0 && star_size <= kMaxSpot)) {
        error("Knob star_size = %g is out of range: the render takes sizes from 0 to %g", star_size,
              kMaxSpot);
        ok = false;
    }
    if (!(star_aspect > 0 && star_size * star_aspect <= kMaxSpot)) {
        error(
            "Knob star_aspect = %g is out of range: it must be above 0, and star_size times "
            "star_aspect at most %g",
            star_aspect, kMaxSpot);
        ok = false;
    }
    return ok;
}

bool ZozovodAV::check_camera_window(const DD::Image::CameraOp* cam) {
    if (!cam) return true;
    // Beyond these the window is no longer a picture of the sky in view.
    const double kMaxWindowShift = 1000, kMinWindowScale = 1e-3, kMaxWindowScale = 1000;
    bool ok = true;
    for (int i = 0; i < 2; ++i) {
        const double t = cam->win_translate()[i], s = cam->win_scale()[i];
        if (!(std::fabs(t) <= kMaxWindowShift)) {
            error("Camera win_translate = %g is out of range: the render takes -%g to %g", t,
                  kMaxWindowShift, kMaxWindowShift);
            ok = false;
        }
        if (!(s >= kMinWindowScale && s <= kMaxWindowScale)) {
            error("Camera win_scale = %g is out of range: the render takes %g to %g", s,
                  kMinWindowScale, kMaxWindowScale);
            ok = false;
        }
    }
    return ok;
}

bool ZozovodAV::refuse_non_finite_frame() {
    // One look at every sample, which also notes what the next frame must clear.
    if (!touched.scan(reinterpret_cast<const float*>(image->pixels), image->height,
                      4 * size_t(image->width), image->stride / 4, rows_written.data()))
        return false;
    error("The picture overflows: lower brightness, lum_max, saturation or the tint");
    image->make_blank();
    return true;
}

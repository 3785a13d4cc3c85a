/*
 * Builds the render's sky rig from the sky flags and answers, for each frame, its instant and its
 * transform knob. from_options checks the flags as a group and parses each one into the start
 * instant, frame rate, north, DUT1 and optional aim rotation. instant counts time from
 * first_frame, and transform_at fits the sky observed at that instant to the camera's field.
 */
#include "tools/render/sky_rig.h"

#include <cmath>

#include "tools/common/user_error.h"
#include "tools/sky/number_list.h"
#include "tools/sky/observed_sky.h"
#include "tools/sky/sky_transform.h"

namespace {

// Accepts exactly one number, so "24,25" or unparsable text throws with the flag and what it
// expected.
double one_number(const std::string& text, const char* flag, const char* expected) {
    std::vector<double> v;
    if (!parse_number_list(text, v) || v.size() != 1)
        throw UserError(std::string("bad ") + flag + " '" + text + "': expected " + expected);
    return v[0];
}

}  // namespace

std::unique_ptr<SkyRig> SkyRig::from_options(const SkyRigOptions& o, int first_frame) {
    const bool any = !o.site.empty() || !o.time.empty() || !o.fps.empty() || !o.north.empty() ||
                     !o.dut1.empty() || !o.aim.empty();
    if (!any) return nullptr;
    if (o.site.empty() || o.time.empty()) {
        // Reached only when --site or --time is missing. It blames the first flag given in this
        // order: --site alone yields "--site", --time alone yields "--time".
        const char* given = !o.aim.empty()     ? "--aim"
                            : !o.fps.empty()   ? "--fps"
                            : !o.north.empty() ? "--north"
                            : !o.dut1.empty()  ? "--dut1"
                            : !o.site.empty()  ? "--site"
                                               : "--time";
        throw UserError(std::string(given) +
                        " places the sky over a site at a time: give both --site LAT,LON and "
                        "--time (e.g. --time 2026-12-13T02:30:00Z)");
    }
    std::unique_ptr<SkyRig> rig(new SkyRig);
    rig->site_ = parse_site(o.site, "--site");
    rig->start_ = parse_utc(o.time, "--time");
    rig->first_frame_ = first_frame;
    if (!o.fps.empty()) {
        rig->fps_ = one_number(o.fps, "--fps", "frames per second, e.g. 24 or 23.976");
        // The negated comparison also rejects a value that compares false with 0, such as NaN.
        if (!(rig->fps_ > 0) || rig->fps_ > 10000)
            throw UserError("bad --fps '" + o.fps + "': must be above 0 (and at most 10000)");
    }
    if (!o.north.empty())
        rig->north_ =
            one_number(o.north, "--north", "the azimuth of the scene's -Z axis in degrees");
    if (!o.dut1.empty()) {
        rig->dut1_ = one_number(o.dut1, "--dut1", "UT1 - UTC in seconds");
        if (std::fabs(rig->dut1_) > 1)
            throw UserError("bad --dut1 '" + o.dut1 + "': UT1 - UTC stays within -1..1 seconds");
    }
    if (!o.aim.empty()) {
        std::vector<double> v;
        if (!parse_number_list(o.aim, v) || v.size() < 2 || v.size() > 3)
            throw UserError("bad --aim '" + o.aim +
                            "': expected AZ,ALT or AZ,ALT,ROLL in degrees (azimuth from north "
                            "through east, altitude above the horizon)");
        if (v[1] < -90 || v[1] > 90)
            throw UserError("bad --aim '" + o.aim + "': altitude must be within -90..90");
        rig->aims_ = true;
        // This uses north_ as set above, so --north must be parsed before --aim. ROLL defaults to
        // 0, and the azimuth is not range-checked.
        aim_at_observed(v[0], v[1], v.size() == 3 ? v[2] : 0.0, rig->north_, rig->aim_);
    }
    return rig;
}

void SkyRig::aim(double rotate[3]) const {
    for (int i = 0; i < 3; ++i) rotate[i] = aim_[i];
}

UtcInstant SkyRig::instant(double frame) const {
    // Seconds since --time: at 24 fps with first_frame 1, frame 25 is one second later, and frames
    // before first_frame give earlier instants.
    return utc_after(start_, (frame - first_frame_) / fps_);
}

std::string SkyRig::transform_at(double frame, const CameraPose& pose, double aspect,
                                 bool spherical) const {
    double m[16];
    camera_world_matrix(pose, m);
    // The camera looks down its −Z axis with +Y up (columns 2 and 1).
    const Vec3 axis{-m[8], -m[9], -m[10]}, up{m[4], m[5], m[6]};
    // The picture's half-width and half-height are divided by the focal length: haperture 36,
    // focal 18 and aspect 1 give 1.0 across.
    const SkyField field =
        spherical ? SkyField::cone(axis, 90.0)
                  : SkyField::picture(axis, up, aspect * pose.haperture / (2 * pose.focal),
                                      pose.vaperture / (2 * pose.focal));
    // A fresh ObservedSky is built on each call from the site, the frame's instant and DUT1, then
    // fitted to the field about north_.
    const ObservedSky sky(site_, instant(frame), dut1_);
    return transform_knob_text(fit_sky_map(sky, north_, field));
}

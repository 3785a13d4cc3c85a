/*
 * SkyRig places the sky over a site at a time. from_settings checks every sky flag and builds a
 * rig, or returns null when no sky flag is set. The rig then turns frame numbers into UTC instants
 * through time_frame_ and fps_. check_frame bounds those instants, and transform_at and bodies_at
 * build a fresh ObservedSky at each frame's instant for the node's transform and bodies knobs. The
 * aim is converted to a camera rotation once, when the rig is built.
 */
#include "lib/render/sky_rig.h"

#include <cmath>

#include "lib/common/number_text.h"
#include "lib/common/user_error.h"
#include "lib/sky/number_list.h"
#include "lib/sky/observed_sky.h"
#include "lib/sky/sky_transform.h"

namespace {

std::string aim_text(const SkyAim& a) {
    // A zero roll is left out, so azimuth 180, altitude 95 and roll 0 read "180,95".
    return readable_number_text(a.azimuth) + "," + readable_number_text(a.altitude) +
           (a.roll != 0 ? "," + readable_number_text(a.roll) : std::string());
}

}  // namespace

SkyAim parse_sky_aim(const std::string& text, const char* flag) {
    std::vector<double> v;
    // Two or three numbers are required; the roll defaults to 0.
    if (!parse_number_list(text, v) || v.size() < 2 || v.size() > 3)
        throw UserError(std::string("bad ") + flag + " '" + text +
                        "': expected AZ,ALT or AZ,ALT,ROLL in degrees (azimuth from north "
                        "through east, altitude above the horizon)");
    return {v[0], v[1], v.size() == 3 ? v[2] : 0.0};
}

std::unique_ptr<SkyRig> SkyRig::from_settings(const SkySettings& s) {
    if (!s.any()) return nullptr;
    // The first flag set in this order is named. With only --fps 24 given, the message begins
    // "--fps". When only --time is set, every test fails and "--time" is named.
    if (!s.site || !s.time) {
        const char* given = s.aim          ? "--aim"
                            : s.fps        ? "--fps"
                            : s.north      ? "--north"
                            : s.dut1       ? "--dut1"
                            : s.time_frame ? "--time-frame"
                            : s.bodies     ? "--bodies"
                            : s.site       ? "--site"
                                           : "--time";
        throw UserError(std::string(given) +
                        " places the sky over a site at a time: give both --site LAT,LON and "
                        "--time (e.g. --time 2026-12-13T02:30:00Z)");
    }
    std::unique_ptr<SkyRig> rig(new SkyRig);
    rig->site_ = checked_site(*s.site, "--site");
    rig->start_ = *s.time;
    // By default, frame 1 falls exactly at --time.
    rig->time_frame_ = s.time_frame.value_or(1);
    if (s.fps) {
        rig->fps_ = *s.fps;
        // The negated range test also rejects NaN.
        if (!(rig->fps_ >= MIN_FPS && rig->fps_ <= MAX_FPS))
            throw UserError("bad --fps '" + readable_number_text(*s.fps) + "': must be within " +
                            readable_number_text(MIN_FPS) + ".." + readable_number_text(MAX_FPS) +
                            " frames per second");
    }
    if (s.north) {
        rig->north_ = *s.north;
        if (!std::isfinite(rig->north_)) throw UserError("bad --north: not a finite number");
    }
    if (s.dut1) {
        rig->dut1_ = *s.dut1;
        // Negated so that a NaN UT1 − UTC is rejected.
        if (!(std::fabs(rig->dut1_) <= 1))
            throw UserError("bad --dut1 '" + readable_number_text(*s.dut1) +
                            "': UT1 - UTC stays within -1..1 seconds");
    }
    // Once a site and time are given, the Moon and the planets are drawn unless --bodies says
    // otherwise.
    rig->bodies_ = s.bodies.value_or(SkyBodies::all);
    if (s.aim) {
        const SkyAim& a = *s.aim;
        if (!std::isfinite(a.azimuth) || !std::isfinite(a.altitude) || !std::isfinite(a.roll))
            throw UserError("bad --aim: not a finite number");
        if (std::fabs(a.altitude) > 90)
            throw UserError("bad --aim '" + aim_text(a) + "': altitude must be within -90..90");
        rig->aims_ = true;
        // north_ is set above, before this line, because the aim's rotation depends on it.
        aim_at_observed(a.azimuth, a.altitude, a.roll, rig->north_, rig->aim_);
    }
    return rig;
}

void SkyRig::aim(double rotate[3]) const {
    for (int i = 0; i < 3; ++i) rotate[i] = aim_[i];
}

UtcInstant SkyRig::instant(double frame) const {
    // With time_frame 1 at 24 fps, frame 25 falls 1 second after --time and frame 0 falls 1/24 s
    // before it.
    return utc_after(start_, (frame - time_frame_) / fps_);
}

void SkyRig::check_frame(int frame) const {
    const std::string range = std::to_string(UTC_FIRST_YEAR) + ".." + std::to_string(UTC_LAST_YEAR);
    const std::string where = "frame " + std::to_string(frame) + " at " +
                              readable_number_text(fps_) + " frames per second from frame " +
                              std::to_string(time_frame_) + " at --time " + utc_text(start_);
    // The checked form returns nothing when the offset leaves all dates, which gets its own
    // message; an instant outside the supported years gets the other message.
    const std::optional<UtcInstant> t =
        utc_after_checked(start_, (double(frame) - time_frame_) / fps_);
    if (!t) throw UserError(where + " falls beyond any date: the sky's years are " + range);
    if (!utc_in_window(*t))
        throw UserError(where + " falls in the year " + std::to_string(utc_year(*t)) +
                        ": the sky's years are " + range);
}

std::vector<double> SkyRig::transform_at(double frame, const CameraPose& pose, double aspect,
                                         bool spherical) const {
    double m[16];
    camera_world_matrix(pose, m);
    // The camera looks down its −Z axis with +Y up (columns 2 and 1).
    const Vec3 axis{-m[8], -m[9], -m[10]}, up{m[4], m[5], m[6]};
    // The film back's extent that the window shows, in half film backs
    // around the axis; a turned window reaches out to its corners.
    // (A window the node refuses, scaled to nothing, is fitted as the film back.)
    double reach_x = (1 + std::fabs(pose.win_translate[0])) / std::fabs(pose.win_scale[0]);
    double reach_y = (1 + std::fabs(pose.win_translate[1])) / std::fabs(pose.win_scale[1]);
    // A rolled window takes the diagonal in both directions so that its corners stay covered.
    if (pose.win_roll != 0) reach_x = reach_y = std::hypot(reach_x, reach_y);
    // A zero scale gives infinity, and the code then falls back to the plain film back.
    if (!std::isfinite(reach_x) || !std::isfinite(reach_y)) reach_x = reach_y = 1;
    // A spherical render uses a 90° cone around the view axis and ignores the lens; otherwise the
    // half extents are aperture over twice the focal length, with aspect on the horizontal, scaled
    // by the reach.
    const SkyField field =
        spherical
            ? SkyField::cone(axis, 90.0)
            : SkyField::picture(axis, up, reach_x * (aspect * pose.haperture / (2 * pose.focal)),
                                reach_y * (pose.vaperture / (2 * pose.focal)));
    const ObservedSky sky(site_, instant(frame), dut1_);
    std::vector<double> rows(16);
    // The fitted map also takes the north offset into account and is written out as the 16 values
    // of the transform knob.
    transform_knob_matrix(fit_sky_map(sky, north_, field), rows.data());
    return rows;
}

std::string SkyRig::bodies_at(double frame) const {
    // When no bodies are drawn, it returns before building a sky.
    if (bodies_ == SkyBodies::none) return "";
    const UtcInstant t = instant(frame);
    return bodies_knob_text(ObservedSky(site_, t, dut1_), t, dut1_, bodies_);
}

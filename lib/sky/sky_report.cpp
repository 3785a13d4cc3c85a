/*
 * Builds a SkyReport from a SkyQuery by checking each flag and throwing UserError at the first bad
 * one. It then makes a single ObservedSky for the checked site, time and dut1, and uses it for the
 * sidereal time, the pointing in both frames, the fitted transform and the bodies' topocentric
 * places.
 */
#include "lib/sky/sky_report.h"

#include <cmath>

#include "lib/common/user_error.h"
#include "lib/sky/observed_sky.h"
#include "lib/sky/sky_transform.h"

namespace {

// Rejects NaN or infinite angles and a second angle outside -90..90; the first angle is not
// range-checked.
void check_pointing(const SkyAngles& a, const char* flag) {
    if (!std::isfinite(a.first) || !std::isfinite(a.second))
        throw UserError(std::string("bad ") + flag + ": not a finite number");
    if (a.second < -90 || a.second > 90)
        throw UserError(std::string("bad ") + flag + ": the second angle must be within -90..90");
}

}  // namespace

SkyReport sky_report(const SkyQuery& q) {
    SkyReport r;
    r.site = checked_site(q.site, "--site");
    r.time = q.time;
    if (!std::isfinite(q.north)) throw UserError("bad --north: not a finite number");
    // The negated test also rejects NaN, since any comparison with NaN is false.
    if (!(std::fabs(q.dut1) <= 1))
        throw UserError("bad --dut1: UT1 - UTC stays within -1..1 seconds");
    // A field of 0 is rejected and 180 is accepted.
    if (!(q.field > 0 && q.field <= 180))
        throw UserError("bad --field: must be within 0..180 degrees");
    if (q.aim && q.look_at) throw UserError("--aim and --look-at both name the pointing: give one");
    r.north = q.north;
    r.dut1 = q.dut1;
    r.field = q.field;
    const ObservedSky sky(r.site, r.time, r.dut1);
    r.local_sidereal_time = sky.local_sidereal_time();

    r.azimuth = 0, r.altitude = 90;  // the zenith unless a pointing is given
    if (q.look_at) {
        check_pointing(*q.look_at, "--look-at");
        r.ra = q.look_at->first, r.dec = q.look_at->second;
        sky.observed_from_icrs(r.ra, r.dec, r.azimuth, r.altitude);
    } else {
        if (q.aim) {
            check_pointing(*q.aim, "--aim");
            r.azimuth = q.aim->first, r.altitude = q.aim->second;
        }
        sky.icrs_from_observed(r.azimuth, r.altitude, r.ra, r.dec);
    }
    // The cone's half-angle is half the field, so a field of 60 gives a cone reaching 30° around
    // the pointing.
    const Matrix3 map = fit_sky_map(
        sky, r.north,
        SkyField::cone(scene_from_observed(r.azimuth, r.altitude, r.north), r.field / 2));
    transform_knob_matrix(map, r.transform);
    r.transform_knob = transform_knob_text(map);
    r.bodies = solar_system_places(r.time, r.dut1, &sky);
    // Each body's look takes the Sun's place from the same array, the Sun's own look included.
    for (int i = 0; i < BODY_COUNT; ++i)
        r.looks[i] = body_look(r.bodies[i], r.bodies[int(Body::sun)], r.time);
    return r;
}

#pragma once
// The sky over a site at an instant, for compositing scripts and pipelines:
// the node's transform knob that places the catalogue's stars in the local
// scene (+Y the zenith, −Z the azimuth `north`, +X east of it), fitted to a
// field around a pointing, and that pointing in azimuth/altitude and in ICRS
// right ascension/declination.
#include <optional>
#include <string>

#include "lib/sky/body_brightness.h"
#include "lib/sky/site.h"
#include "lib/sky/solar_system.h"
#include "lib/sky/utc_instant.h"

// Two angles in degrees: azimuth and altitude, or right ascension and declination.
struct SkyAngles {
    double first = 0, second = 0;
};

struct SkyQuery {
    Site site;
    UtcInstant time;
    double north = 0;   // azimuth of the scene's −Z axis, degrees
    double dut1 = 0;    // UT1 − UTC, seconds
    double field = 60;  // width in degrees of the field the transform fits
    // The pointing; neither: the zenith.
    std::optional<SkyAngles> aim;      // observed azimuth and altitude
    std::optional<SkyAngles> look_at;  // ICRS J2000 right ascension and declination
};

struct SkyReport {
    Site site;
    UtcInstant time;
    double dut1 = 0, north = 0, field = 0;
    double local_sidereal_time = 0;                     // local apparent sidereal time, degrees
    double azimuth = 0, altitude = 0, ra = 0, dec = 0;  // the pointing, degrees
    double transform[16] = {};                          // the knob, row by row
    std::string transform_knob;                         // the knob's script text
    std::array<BodyPlace, BODY_COUNT> bodies;           // the Moon, the planets, the Sun
    std::array<BodyLook, BODY_COUNT> looks;             // their magnitudes, phases and sizes
};

// Throws UserError naming the flag (--site, --north, --dut1, --field, --aim,
// --look-at) of a value out of range, or for both pointings at once.
SkyReport sky_report(const SkyQuery& q);

#pragma once
// How bright, how lit and how big a body looks: its V magnitude, the
// illuminated fraction of its disk, its apparent diameter, its colour and the
// position angle of its bright limb.
//
// Magnitudes: the planets by Mallama & Hilton (2018, "Computing apparent
// planetary magnitudes for The Astronomical Almanac"; Saturn with its rings
// at their tilt, Mars without the rotational and orbital corrections, which
// stay within ±0.1), the Moon by Krisciunas & Schaefer (1991) from its phase
// angle at its distances from the Earth and the Sun, the Sun at −26.74 at 1 au.
#include "lib/sky/solar_system.h"

struct BodyLook {
    double magnitude = 0;        // V
    double phase = 0;            // illuminated fraction of the disk, 0..1
    double diameter_arcsec = 0;  // apparent equatorial diameter
    double b_v = 0;              // colour index B − V (published)
    // Position angle of the bright limb's midpoint, degrees from the north
    // point of the disk through east (true equator of date).
    double bright_limb_angle = 0;
    // Saturn's ring tilt: the saturnicentric latitude of the Earth, degrees.
    double ring_tilt = 0;
};

// `place` and `sun` from one solar_system_places call. The diameter is taken
// at the site's distance when there is one.
BodyLook body_look(const BodyPlace& place, const BodyPlace& sun, const UtcInstant& utc);

// The Moon's V magnitude at phase angle `phase_angle` (degrees) and
// distances `earth_km` and `sun_au`.
double moon_magnitude(double phase_angle, double earth_km, double sun_au);
// A planet's V magnitude at distances `sun_au`, `earth_au` and phase angle
// `phase_angle` (degrees); `sub_latitude` is Saturn's ring tilt or Uranus'
// mean sub-Earth and sub-solar latitude (degrees, sign ignored), `year` the
// calendar year (Neptune brightened from 1980 to 2000).
double planet_magnitude(Body planet, double sun_au, double earth_au, double phase_angle,
                        double sub_latitude, double year);

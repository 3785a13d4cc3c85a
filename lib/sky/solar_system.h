#pragma once
// The Moon, the Sun and the planets Mercury to Neptune at an instant: their
// places as the stars' places are made. libnova gives the geometry (VSOP87
// heliocentric planets and Earth, the ELP 2000-82B geocentric Moon, both on
// the mean ecliptic and equinox of J2000); ERFA does the rest: the rotation of
// that ecliptic into ICRS (IAU 2006), light time, light deflection by the Sun
// (for a source at the body's distance), aberration, precession-nutation and
// the observer's place. Topocentric places come out in the observed frame of
// ObservedSky (azimuth from north through east, altitude, refraction off).
//
// libnova keeps caches that are not thread-safe: its calls are made under a
// lock, once per instant, before any frame's threads start.
#include <array>
#include <optional>

#include "lib/sky/observed_sky.h"
#include "lib/sky/utc_instant.h"

enum class Body { moon, mercury, venus, mars, jupiter, saturn, uranus, neptune, sun };
const int BODY_COUNT = 9;
const std::array<Body, BODY_COUNT> ALL_BODIES = {Body::moon,   Body::mercury, Body::venus,
                                                 Body::mars,   Body::jupiter, Body::saturn,
                                                 Body::uranus, Body::neptune, Body::sun};

// Lower-case English: "moon", "mercury" … "neptune", "sun".
const char* body_name(Body b);

// The years over which the series are used: both hold to an arcsecond or so
// there, and the instants of ObservedSky cover the same span.
const int BODIES_FIRST_YEAR = UTC_FIRST_YEAR, BODIES_LAST_YEAR = UTC_LAST_YEAR;

// A direction with a distance: ICRS axes, unit `u`, distance in au.
struct BodyVector {
    double u[3] = {};
    double distance_au = 0;
};

struct BodyPlace {
    Body body = Body::sun;
    // Geocentric apparent place: true equator and equinox of date, degrees.
    double ra = 0, dec = 0;
    // Geocentric astrometric place (light time applied, ICRS), and its
    // distance: the path the light took, in au.
    BodyVector geocentric;
    // The body's distance from the Sun when the light left it, au, and the
    // phase angle Sun–body–Earth, degrees.
    double sun_distance_au = 0;
    double phase_angle = 0;
    // Heliocentric direction of the Earth seen from the body, and of the
    // body from the Sun, for the ring tilt and the bright limb (ICRS unit
    // vectors).
    double sun_to_body[3] = {};
    // With a site: the astrometric place from the site (ICRS, what the
    // render's transform carries into the scene), and the observed azimuth
    // and altitude of ObservedSky, degrees.
    std::optional<BodyVector> topocentric;
    double az = 0, alt = 0;
};

// Every body at `utc` (UT1 − UTC = `dut1` seconds), geocentric; with `sky`
// (made for the same instant) topocentric too. Throws UserError naming the
// instant when it is outside BODIES_FIRST_YEAR..BODIES_LAST_YEAR.
std::array<BodyPlace, BODY_COUNT> solar_system_places(const UtcInstant& utc, double dut1,
                                                      const ObservedSky* sky = nullptr);

// ICRS unit vector ↔ right ascension (0..360) and declination, degrees.
void icrs_angles(const double u[3], double& ra, double& dec);

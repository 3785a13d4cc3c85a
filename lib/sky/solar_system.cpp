#include "lib/sky/solar_system.h"

#include <libnova/earth.h>
#include <libnova/jupiter.h>
#include <libnova/lunar.h>
#include <libnova/mars.h>
#include <libnova/mercury.h>
#include <libnova/neptune.h>
#include <libnova/saturn.h>
#include <libnova/uranus.h>
#include <libnova/venus.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "lib/common/user_error.h"

namespace {

using HelioSeries = void (*)(double, ln_helio_posn*);

// libnova's series keep static caches of the last date asked for.
std::mutex libnova_lock;

const double KM_PER_AU = ERFA_DAU / 1000;

// ELP 2000-82B's terms smaller than this (radians in longitude and latitude,
// km in distance) are left out: under 0.1" and 0.1 km in all, and the series
// then costs a fiftieth of the whole.
const double ELP_TRUNCATION = 1e-8;

// Julian days of light time per au.
const double LIGHT_DAYS_PER_AU = ERFA_AULT / ERFA_DAYSEC;

HelioSeries helio_series(Body b) {
    switch (b) {
        case Body::mercury:
            return ln_get_mercury_helio_coords;
        case Body::venus:
            return ln_get_venus_helio_coords;
        case Body::mars:
            return ln_get_mars_helio_coords;
        case Body::jupiter:
            return ln_get_jupiter_helio_coords;
        case Body::saturn:
            return ln_get_saturn_helio_coords;
        case Body::uranus:
            return ln_get_uranus_helio_coords;
        case Body::neptune:
            return ln_get_neptune_helio_coords;
        default:
            return nullptr;
    }
}

// Rotates `v` from the ecliptic whose ICRS→ecliptic matrix is `ecliptic`
// into ICRS.
void icrs_from_ecliptic(double ecliptic[3][3], const double v[3], double out[3]) {
    double w[3] = {v[0], v[1], v[2]};
    eraTrxp(ecliptic, w, out);
}

// Heliocentric position (au, ICRS axes) from a VSOP87 series at TT `jd`
// (longitude and latitude on the mean ecliptic and equinox of J2000: against
// JPL's ephemeris they are off by the precession since J2000 taken as of date).
void heliocentric(HelioSeries series, double jd, double ecliptic[3][3], double out[3]) {
    ln_helio_posn p;
    series(jd, &p);
    double v[3];
    eraS2p(p.L * ERFA_DD2R, p.B * ERFA_DD2R, p.R, v);
    icrs_from_ecliptic(ecliptic, v, out);
}

// Geocentric position of the Moon (au, ICRS axes) from ELP 2000-82B at TT
// `jd` (mean ecliptic and equinox of J2000, km).
void geocentric_moon(double jd, double ecliptic_j2000[3][3], double out[3]) {
    ln_rect_posn p;
    ln_get_lunar_geo_posn(jd, &p, ELP_TRUNCATION);
    const double v[3] = {p.X / KM_PER_AU, p.Y / KM_PER_AU, p.Z / KM_PER_AU};
    icrs_from_ecliptic(ecliptic_j2000, v, out);
}

double angle_between(double a[3], double b[3]) {
    return eraSepp(a, b);
}

// The star chain (eraAtciq) bends every direction by the Sun's gravity as for
// a source at infinity; a body at a finite distance is bent less (nothing,
// in front of the Sun). Returns the direction `p` (from the observer whose
// context is `a`) moved so that the star chain's bending becomes that of a
// source whose heliocentric direction is `q`. The bending is under 2", so
// adding the difference is exact to far below a milliarcsecond.
void for_star_chain(double p[3], double q[3], const eraASTROM& a, double out[3]) {
    eraASTROM c = a;
    const double dlim = 1e-6 / std::max(c.em * c.em, 1.0);
    double at_infinity[3], at_body[3], change[3], moved[3], r;
    eraLdsun(p, c.eh, c.em, at_infinity);
    eraLd(1.0, p, q, c.eh, c.em, dlim, at_body);
    eraPmp(at_body, at_infinity, change);
    eraPpp(p, change, moved);
    eraPn(moved, &r, out);
}

}  // namespace

const char* body_name(Body b) {
    switch (b) {
        case Body::moon:
            return "moon";
        case Body::mercury:
            return "mercury";
        case Body::venus:
            return "venus";
        case Body::mars:
            return "mars";
        case Body::jupiter:
            return "jupiter";
        case Body::saturn:
            return "saturn";
        case Body::uranus:
            return "uranus";
        case Body::neptune:
            return "neptune";
        case Body::sun:
            return "sun";
    }
    return "?";
}

void icrs_angles(const double u[3], double& ra, double& dec) {
    double c[3] = {u[0], u[1], u[2]};
    double a, d;
    eraC2s(c, &a, &d);
    ra = eraAnp(a) * ERFA_DR2D;
    dec = d * ERFA_DR2D;
}

std::array<BodyPlace, BODY_COUNT> solar_system_places(const UtcInstant& utc, double dut1,
                                                      const ObservedSky* sky) {
    const int year = utc_year(utc);
    if (year < BODIES_FIRST_YEAR || year > BODIES_LAST_YEAR)
        throw UserError("the time " + utc_text(utc) + " is outside the years " +
                        std::to_string(BODIES_FIRST_YEAR) + ".." +
                        std::to_string(BODIES_LAST_YEAR) +
                        " over which the Moon and the planets are placed");
    double tai1, tai2, tt1, tt2;
    if (eraUtctai(utc.jd1, utc.jd2, &tai1, &tai2) < 0 || eraTaitt(tai1, tai2, &tt1, &tt2) != 0)
        throw UserError("the time " + utc_text(utc) + " cannot be placed in UTC");
    (void)dut1;  // the geocentric places do not turn with the Earth
    // TDB − TT stays under 2 ms: the series and ERFA take TT for it, as
    // ERFA's own observed-place chain does.
    const double jd = tt1 + tt2;

    double ecliptic_j2000[3][3];
    eraEcm06(ERFA_DJ00, 0, ecliptic_j2000);

    double earth_pv_helio[2][3], earth_pv_bary[2][3];
    eraEpv00(tt1, tt2, earth_pv_helio, earth_pv_bary);
    double* earth_velocity = earth_pv_bary[1];  // au/day, barycentric

    eraASTROM geo;
    double eo;
    eraApci13(tt1, tt2, &geo, &eo);

    // The site's geocentric place (au, ICRS axes), as ObservedSky holds it.
    double site_offset[3] = {0, 0, 0};
    if (sky) {
        double site[3] = {sky->context().eb[0], sky->context().eb[1], sky->context().eb[2]};
        eraPmp(site, earth_pv_bary[0], site_offset);
    }

    std::array<BodyPlace, BODY_COUNT> places;
    std::lock_guard<std::mutex> hold(libnova_lock);
    double earth[3];
    heliocentric(ln_get_earth_helio_coords, jd, ecliptic_j2000, earth);

    for (int i = 0; i < BODY_COUNT; ++i) {
        BodyPlace& p = places[i];
        p.body = ALL_BODIES[i];
        // The body's place when the light left it, seen from the Earth's
        // centre now: the second pass takes the light time of the first's
        // distance, whose own change over it moves a planet by microarcseconds.
        double from_earth[3], from_sun[3];
        double light_days = 0;
        for (int pass = 0; pass < 2; ++pass) {
            if (p.body == Body::sun) {
                eraZp(from_sun);
                eraSxp(-1, earth, from_earth);
            } else if (p.body == Body::moon) {
                double moon[3], drift[3];
                geocentric_moon(jd - light_days, ecliptic_j2000, moon);
                // The Earth moved on while the light travelled.
                eraSxp(-light_days, earth_velocity, drift);
                eraPpp(moon, drift, from_earth);
                eraPpp(earth, moon, from_sun);
            } else {
                heliocentric(helio_series(p.body), jd - light_days, ecliptic_j2000, from_sun);
                eraPmp(from_sun, earth, from_earth);
            }
            light_days = eraPm(from_earth) * LIGHT_DAYS_PER_AU;
        }
        eraPn(from_earth, &p.geocentric.distance_au, p.geocentric.u);
        p.sun_distance_au = eraPm(from_sun);
        if (p.sun_distance_au > 0) {
            double r;
            eraPn(from_sun, &r, p.sun_to_body);
            double to_sun[3];
            eraSxp(-1, from_sun, to_sun);
            double to_earth[3];
            eraSxp(-1, from_earth, to_earth);
            p.phase_angle = angle_between(to_sun, to_earth) * ERFA_DR2D;
        }

        // Apparent place: deflection, aberration and the equator of date as
        // ERFA makes them for a star in that direction, then from the
        // celestial intermediate origin to the equinox.
        const bool has_sun_direction = p.sun_distance_au > 0;
        double ra, dec, ri, di, chain[3];
        if (has_sun_direction)
            for_star_chain(p.geocentric.u, p.sun_to_body, geo, chain);
        else
            eraCp(p.geocentric.u, chain);
        eraC2s(chain, &ra, &dec);
        eraAtciq(ra, dec, 0, 0, 0, 0, &geo, &ri, &di);
        p.ra = eraAnp(ri - eo) * ERFA_DR2D;
        p.dec = di * ERFA_DR2D;

        if (sky) {
            double from_site[3];
            eraPmp(from_earth, site_offset, from_site);
            BodyVector t;
            eraPn(from_site, &t.distance_au, t.u);
            p.topocentric = t;
            if (has_sun_direction)
                for_star_chain(t.u, p.sun_to_body, sky->context(), chain);
            else
                eraCp(t.u, chain);
            double tra, tdec;
            icrs_angles(chain, tra, tdec);
            sky->observed_from_icrs(tra, tdec, p.az, p.alt);
        }
    }
    return places;
}

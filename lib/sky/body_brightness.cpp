#include "lib/sky/body_brightness.h"

#include <algorithm>
#include <cmath>

namespace {

const double KM_PER_AU = ERFA_DAU / 1000;

// Equatorial radii, km (IAU Working Group on Cartographic Coordinates and
// Rotational Elements, 2015).
double radius_km(Body b) {
    switch (b) {
        case Body::moon:
            return 1737.4;
        case Body::mercury:
            return 2440.53;
        case Body::venus:
            return 6051.8;
        case Body::mars:
            return 3396.19;
        case Body::jupiter:
            return 71492;
        case Body::saturn:
            return 60268;
        case Body::uranus:
            return 25559;
        case Body::neptune:
            return 24764;
        case Body::sun:
            return 695700;
    }
    return 0;
}

// B − V: the planets from Mallama (2011, "Planetary magnitudes", Sky &
// Telescope), the Moon from Allen's Astrophysical Quantities, the Sun from
// Ramírez et al. (2012).
double colour_index(Body b) {
    switch (b) {
        case Body::moon:
            return 0.92;
        case Body::mercury:
            return 0.97;
        case Body::venus:
            return 0.81;
        case Body::mars:
            return 1.43;
        case Body::jupiter:
            return 0.87;
        case Body::saturn:
            return 1.09;
        case Body::uranus:
            return 0.56;
        case Body::neptune:
            return 0.41;
        case Body::sun:
            return 0.65;
    }
    return 0;
}

// The planet's north pole (ICRS right ascension and declination, degrees, at
// `centuries` Julian centuries from J2000), for Saturn and Uranus.
void pole(Body b, double centuries, double u[3]) {
    double ra = 0, dec = 90;
    if (b == Body::saturn) ra = 40.589 - 0.036 * centuries, dec = 83.537 - 0.004 * centuries;
    if (b == Body::uranus) ra = 257.311, dec = -15.175;
    eraS2c(ra * ERFA_DD2R, dec * ERFA_DD2R, u);
}

// Latitude (degrees) on a planet whose pole is `p` of the point below the
// direction `towards` seen from the planet.
double sub_latitude(double p[3], const double towards[3]) {
    double t[3] = {towards[0], towards[1], towards[2]};
    return std::asin(std::clamp(eraPdp(p, t), -1.0, 1.0)) * ERFA_DR2D;
}

double polynomial(double x, std::initializer_list<double> c) {
    double v = 0, power = 1;
    for (double k : c) v += k * power, power *= x;
    return v;
}

}  // namespace

double moon_magnitude(double phase_angle, double earth_km, double sun_au) {
    // Krisciunas & Schaefer (1991), eq. 9, at the mean distance 384 400 km
    // and 1 au.
    const double a = std::fabs(phase_angle);
    return -12.73 + 0.026 * a + 4e-9 * std::pow(a, 4) + 5 * std::log10(earth_km / 384400 * sun_au);
}

double planet_magnitude(Body planet, double sun_au, double earth_au, double phase_angle,
                        double sub_lat, double year) {
    const double a = phase_angle, distance = 5 * std::log10(sun_au * earth_au);
    const double beta = std::fabs(sub_lat) * ERFA_DD2R;
    double v1 = 0;  // magnitude at 1 au from the Sun and the Earth
    switch (planet) {
        case Body::mercury:
            v1 = polynomial(std::min(a, 173.0), {-0.613, 6.3280e-02, -1.6336e-03, 3.3644e-05,
                                                 -3.4265e-07, 1.6893e-09, -3.0334e-12});
            break;
        case Body::venus:
            v1 = a < 163.7 ? polynomial(a, {-4.384, -1.044e-03, 3.687e-04, -2.814e-06, 8.938e-09})
                           : polynomial(std::min(a, 179.0), {236.05828, -2.81914, 8.39034e-03});
            break;
        case Body::mars:
            v1 = a <= 50 ? polynomial(a, {-1.601, 0.02267, -0.0001302})
                         : polynomial(a, {-0.367, -0.02573, 0.0003445});
            break;
        case Body::jupiter:
            if (a <= 12) {
                v1 = polynomial(a, {-9.395, -3.7e-04, 6.16e-04});
            } else {
                const double x = a / 180;
                v1 = -9.395 -
                     2.5 * std::log10(polynomial(x, {1, -1.507, -0.363, -0.062, 2.809, -1.876}));
            }
            break;
        case Body::saturn:
            // The globe and the rings together; from the Earth the phase
            // angle stays under 6.5° and the tilt under 27°.
            v1 = -8.914 - 1.825 * std::sin(beta) + 0.026 * a -
                 0.378 * std::sin(beta) * std::exp(-2.25 * a);
            break;
        case Body::uranus:
            v1 = -7.110 - 8.4e-04 * std::fabs(sub_lat) + 6.587e-3 * a + 1.045e-4 * a * a;
            break;
        case Body::neptune: {
            // Neptune brightened by 0.11 between 1980 and 2000.
            const double v0 = -6.89 - 0.11 * std::clamp((year - 1980) / 20, 0.0, 1.0);
            v1 = v0 + (a > 1.9 ? 7.944e-3 * a + 9.617e-5 * a * a : 0);
            break;
        }
        default:
            break;
    }
    return v1 + distance;
}

BodyLook body_look(const BodyPlace& place, const BodyPlace& sun, const UtcInstant& utc) {
    BodyLook look;
    const Body b = place.body;
    look.b_v = colour_index(b);
    const double distance_au =
        place.topocentric ? place.topocentric->distance_au : place.geocentric.distance_au;
    look.diameter_arcsec =
        2 * std::asin(std::min(1.0, radius_km(b) / (distance_au * KM_PER_AU))) * ERFA_DR2AS;
    look.phase = (1 + std::cos(place.phase_angle * ERFA_DD2R)) / 2;

    // UTC is within a minute and a half of TT: enough for the poles.
    const double centuries = ((utc.jd1 - ERFA_DJ00) + utc.jd2) / ERFA_DJC;
    const double year = 2000 + centuries * 100;
    if (b == Body::sun) {
        look.magnitude = -26.74 + 5 * std::log10(place.geocentric.distance_au);
    } else if (b == Body::moon) {
        look.magnitude = moon_magnitude(place.phase_angle, place.geocentric.distance_au * KM_PER_AU,
                                        place.sun_distance_au);
    } else {
        double sub = 0;
        if (b == Body::saturn || b == Body::uranus) {
            double p[3];
            pole(b, centuries, p);
            // From the planet, the Earth lies against the geocentric
            // direction and the Sun against the heliocentric one.
            const double to_earth[3] = {-place.geocentric.u[0], -place.geocentric.u[1],
                                        -place.geocentric.u[2]};
            const double to_sun[3] = {-place.sun_to_body[0], -place.sun_to_body[1],
                                      -place.sun_to_body[2]};
            const double earth_lat = sub_latitude(p, to_earth);
            look.ring_tilt = earth_lat;
            sub = b == Body::saturn
                      ? earth_lat
                      : (std::fabs(earth_lat) + std::fabs(sub_latitude(p, to_sun))) / 2;
        }
        look.magnitude = planet_magnitude(b, place.sun_distance_au, place.geocentric.distance_au,
                                          place.phase_angle, sub, year);
    }

    if (b != Body::sun) {
        // The bright limb faces the Sun: the position angle of the Sun's
        // place seen from the body's, on the true equator of date.
        const double a0 = sun.ra * ERFA_DD2R, d0 = sun.dec * ERFA_DD2R;
        const double a = place.ra * ERFA_DD2R, d = place.dec * ERFA_DD2R;
        look.bright_limb_angle = eraAnp(eraPas(a, d, a0, d0)) * ERFA_DR2D;
    }
    return look;
}

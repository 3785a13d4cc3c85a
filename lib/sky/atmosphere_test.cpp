#include "lib/sky/atmosphere.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "lib/common/user_error.h"
#include "lib/sky/observed_sky.h"
#include "libimgops/stars.h"

namespace {

const double kArcsec = 1.0 / 3600;

// The altitude, in degrees, that the engine's refraction gives a direction
// of the local scene at airless altitude `alt`.
double engine_refracted(const AirModel& m, double alt) {
    StarAtmosphere air;
    air.on = true;
    air.refraction_a = m.refraction_a;
    air.refraction_b = m.refraction_b;
    const double h = alt * M_PI / 180;
    double v[3] = {0.3 * std::cos(h), std::sin(h), -0.9539392014169456 * std::cos(h)};
    star_refract(air, v);
    return std::asin(v[1]) * 180 / M_PI;
}

std::string error_of(const AtmosphereSettings& s) {
    try {
        air_model(s, Site{});
    } catch (const UserError& e) {
        return e.problem;
    }
    return "";
}

}  // namespace

// Stars over a site through ERFA's whole observed-place chain, with the air's
// pressure, temperature and humidity (eraAtco13), against the airless places
// lifted by the engine: equal within 0.1" above 15°, and within 1" to 3°.
TEST(Atmosphere, RefractionIsErfasObservedPlaceChain) {
    const UtcInstant t = parse_utc("2026-12-13T02:30:00Z", "--time");
    struct Weather {
        double height, pressure, temperature, humidity;
    } weathers[] = {{0, 1013.25, 15, 0.5}, {2400, 760, -5, 0.2}, {100, 1030, 30, 0.9}};
    for (const Weather& w : weathers) {
        const Site site{-24.6, -70.4, w.height};
        AtmosphereSettings s;
        s.on = true;
        s.pressure = w.pressure, s.temperature = w.temperature, s.humidity = w.humidity;
        const AirModel m = air_model(s, site);
        const ObservedSky airless(site, t, 0);
        int checked = 0;
        for (double ra = 0; ra < 360; ra += 7.5)
            for (double dec = -88; dec <= 88; dec += 4) {
                double az, alt;
                airless.observed_from_icrs(ra, dec, az, alt);
                if (alt < 3) continue;
                double aob, zob, hob, dob, rob, eo;
                ASSERT_EQ(eraAtco13(ra * ERFA_DD2R, dec * ERFA_DD2R, 0, 0, 0, 0, t.jd1, t.jd2, 0,
                                    site.longitude * ERFA_DD2R, site.latitude * ERFA_DD2R,
                                    site.height, 0, 0, m.pressure, m.temperature, m.humidity,
                                    kVWavelength, &aob, &zob, &hob, &dob, &rob, &eo),
                          0);
                const double erfa_alt = 90 - zob * ERFA_DR2D;
                const double error = std::fabs(engine_refracted(m, alt) - erfa_alt) / kArcsec;
                EXPECT_LT(error, alt > 15 ? 0.1 : 1.0) << ra << " " << dec << " at " << alt;
                checked++;
            }
        EXPECT_GT(checked, 500);
    }
}

TEST(Atmosphere, DefaultsAreAStandardAtmosphereAtTheSite) {
    EXPECT_NEAR(standard_pressure(0), 1013.25, 1e-9);
    EXPECT_NEAR(standard_pressure(2000), 795.0, 0.1);  // ISO 2533: 794.95 hPa
    EXPECT_NEAR(standard_temperature(2000), 2.0, 1e-9);
    AtmosphereSettings s;
    s.on = true;
    const AirModel sea = air_model(s, Site{});
    EXPECT_EQ(sea.pressure, 1013.25);
    EXPECT_EQ(sea.temperature, 15);
    EXPECT_EQ(sea.humidity, 0.5);
    // The node's defaults are this air.
    EXPECT_NEAR(sea.refraction_a, star_air_defaults::kRefractionA, 1e-8);
    EXPECT_NEAR(sea.refraction_b, star_air_defaults::kRefractionB, 1e-11);
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(sea.extinction[c], star_air_defaults::kExtinction[c], 1e-4) << c;
    // About 58" at 45° at sea level.
    EXPECT_NEAR((sea.refraction_a + sea.refraction_b) * 206265, 58, 1.5);
    // Thinner air refracts less.
    EXPECT_LT(air_model(s, Site{0, 0, 3000}).refraction_a, sea.refraction_a * 0.75);
}

TEST(Atmosphere, ExtinctionSplitsIntoRayleighAndAerosols) {
    AtmosphereSettings s;
    s.on = true;
    s.extinction = 0.3;
    const AirModel m = air_model(s, Site{});
    // V is the green channel's wavelength: green takes the extinction as given.
    EXPECT_NEAR(m.extinction[1], 0.3, 1e-12);
    EXPECT_NEAR(m.rayleigh_v + m.aerosol_v, 0.3, 1e-12);
    EXPECT_NEAR(m.rayleigh_v, 0.1066, 1e-12);
    // Blue loses most, red least, as λ^-4 and λ^-1.3 say.
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(m.extinction[c],
                    m.rayleigh_v * std::pow(0.55 / kChannelWavelength[c], 4) +
                        m.aerosol_v * std::pow(0.55 / kChannelWavelength[c], 1.3),
                    1e-12);
    EXPECT_GT(m.extinction[2], m.extinction[1]);
    EXPECT_LT(m.extinction[0], m.extinction[1]);
    // Air clearer than its own scattering allows is all Rayleigh.
    s.extinction = 0.05;
    const AirModel clear = air_model(s, Site{});
    EXPECT_EQ(clear.aerosol_v, 0);
    EXPECT_NEAR(clear.extinction[2] / clear.extinction[1], std::pow(0.55 / 0.465, 4), 1e-12);
}

TEST(Atmosphere, BadValuesNameTheirFlag) {
    struct Case {
        void (*set)(AtmosphereSettings&);
        const char* message;
    } cases[] = {
        {[](AtmosphereSettings& s) { s.pressure = 0; }, "--pressure 0 is out of range"},
        {[](AtmosphereSettings& s) { s.pressure = 5000; }, "--pressure 5000 is out of range"},
        {[](AtmosphereSettings& s) { s.temperature = -300; }, "--temperature -300 is out"},
        {[](AtmosphereSettings& s) { s.humidity = 1.5; }, "--humidity 1.5 is out of range"},
        {[](AtmosphereSettings& s) { s.humidity = NAN; }, "--humidity nan is out of range"},
        {[](AtmosphereSettings& s) { s.extinction = -0.1; }, "--extinction -0.1 is out of range"},
        {[](AtmosphereSettings& s) { s.horizon = 95; }, "--horizon 95 is out of range"},
        {[](AtmosphereSettings& s) { s.on = false, s.humidity = 0.3; },
         "--humidity describes the air: it needs --atmosphere"},
    };
    for (const Case& c : cases) {
        AtmosphereSettings s;
        s.on = true;
        c.set(s);
        EXPECT_EQ(error_of(s).rfind(c.message, 0), 0u) << error_of(s);
    }
}

TEST(Atmosphere, TwinkleIsYoungsScintillationForTheLens) {
    // Young (1967): 0.09 D^(-2/3) e^(-h/8000) (2t)^(-1/2); a 10 cm aperture
    // at sea level over 5 ms flickers by 19.4% at the zenith.
    EXPECT_NEAR(young_scintillation(10, 0, 0.005), 0.1939, 1e-4);
    EXPECT_NEAR(young_scintillation(80, 0, 0.005) / young_scintillation(10, 0, 0.005), 0.25, 1e-12);
    EXPECT_NEAR(young_scintillation(10, 0, 0.02) / young_scintillation(10, 0, 0.005), 0.5, 1e-12);
    EXPECT_NEAR(young_scintillation(10, 8000, 0.005) / young_scintillation(10, 0, 0.005),
                std::exp(-1), 1e-12);
    AtmosphereSettings s;
    s.on = true;
    s.twinkle = 2;
    s.fstop = 2;
    const AirModel m = air_model(s, Site{0, 0, 2400});
    // A 50 mm lens at f/2: a 2.5 cm aperture.
    EXPECT_NEAR(twinkle_at_zenith(m, 50, 1.0 / 48), 2 * young_scintillation(2.5, 2400, 1.0 / 48),
                1e-15);
    s.twinkle = 0;
    EXPECT_EQ(twinkle_at_zenith(air_model(s, Site{}), 50, 1.0 / 48), 0);
}

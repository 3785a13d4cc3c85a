// Magnitudes, phases and sizes at named events against published figures.
#include "lib/sky/body_brightness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

BodyLook look_at(const char* when, Body b) {
    const UtcInstant t = parse_utc(when, "--time");
    const auto places = solar_system_places(t, 0);
    return body_look(places[int(b)], places[int(Body::sun)], t);
}

TEST(BodyBrightness, PublishedMagnitudesAtNamedEvents) {
    // Almanac figures, published to 0.01 or to 0.1 (`rounding` is half the
    // last digit): the formulas hold them to 0.05 beyond that.
    struct Case {
        const char* when;
        Body body;
        double magnitude, rounding;
    } cases[] = {
        {"2022-09-26T20:00:00Z", Body::jupiter, -2.94, 0.005},  // opposition
        {"2018-07-27T05:00:00Z", Body::mars, -2.8, 0.05},       // opposition
        {"2003-08-28T10:00:00Z", Body::mars, -2.9, 0.05},       // the closest opposition
        {"2020-04-28T00:00:00Z", Body::venus, -4.7, 0.05},      // greatest brilliancy
        {"2023-09-19T00:00:00Z", Body::venus, -4.7, 0.05},      // greatest brilliancy
        {"2023-11-13T17:00:00Z", Body::uranus, 5.6, 0.05},      // opposition
    };
    for (const Case& c : cases)
        EXPECT_NEAR(look_at(c.when, c.body).magnitude, c.magnitude, 0.05 + c.rounding)
            << c.when << " " << body_name(c.body);
    // The Sun: −26.74 at 1 au.
    const BodyLook sun = look_at("2024-07-05T05:06:00Z", Body::sun);  // aphelion, 1.0167 au
    EXPECT_NEAR(sun.magnitude, -26.74 + 5 * std::log10(1.01672), 0.001);
}

TEST(BodyBrightness, VenusIsBrightestAFewWeeksFromInferiorConjunction) {
    // Greatest brilliancy, 2020 April 28: the brightest day of the fortnight
    // either side (the peak is flat: 0.01 over a week).
    const UtcInstant peak = parse_utc("2020-04-28T00:00:00Z", "--time");
    int brightest_day = 0;
    double brightest = 0;
    for (int day = -14; day <= 14; ++day) {
        const UtcInstant t = utc_after(peak, day * 86400.0);
        const auto places = solar_system_places(t, 0);
        const double m = body_look(places[int(Body::venus)], places[int(Body::sun)], t).magnitude;
        if (m < brightest) brightest = m, brightest_day = day;
    }
    EXPECT_LE(std::abs(brightest_day), 5);
}

TEST(BodyBrightness, SaturnsRingsAddLightAsTheyOpen) {
    // Same distances and phase angle: rings edge-on against open at 26°.
    const double edge_on = planet_magnitude(Body::saturn, 9.5, 8.5, 3, 0, 2025);
    const double open = planet_magnitude(Body::saturn, 9.5, 8.5, 3, 26, 2025);
    EXPECT_NEAR(edge_on - open, (1.825 + 0.378 * std::exp(-2.25 * 3)) * std::sin(26 * ERFA_DD2R),
                1e-9);
    // Their tilt seen from the Earth: 26.4° in mid-2017, 0 at the 2025 crossing.
    EXPECT_NEAR(std::fabs(look_at("2017-10-16T00:00:00Z", Body::saturn).ring_tilt), 27.0, 0.2);
    EXPECT_NEAR(look_at("2025-03-23T00:00:00Z", Body::saturn).ring_tilt, 0, 0.2);
}

TEST(BodyBrightness, PhasesSizesAndTheBrightLimb) {
    // The full Moon is full, the new Moon dark; first quarter lit on the
    // west side, towards the evening Sun.
    EXPECT_GT(look_at("2024-01-25T17:54:00Z", Body::moon).phase, 0.998);
    EXPECT_LT(look_at("2024-01-11T11:57:00Z", Body::moon).phase, 0.002);
    const BodyLook quarter = look_at("2024-01-18T03:53:00Z", Body::moon);
    EXPECT_NEAR(quarter.phase, 0.5, 0.01);
    EXPECT_GT(quarter.bright_limb_angle, 200);  // west of north, through south
    EXPECT_LT(quarter.bright_limb_angle, 340);
    // Published apparent diameters: Jupiter 49.9" at its 2022 opposition,
    // Mars 25.1" at its 2003 one, the Moon 29.4'–33.5'.
    EXPECT_NEAR(look_at("2022-09-26T20:00:00Z", Body::jupiter).diameter_arcsec, 49.9, 0.1);
    EXPECT_NEAR(look_at("2003-08-27T10:00:00Z", Body::mars).diameter_arcsec, 25.1, 0.1);
    const double moon = look_at("2024-01-25T17:54:00Z", Body::moon).diameter_arcsec / 60;
    EXPECT_GT(moon, 29.3);
    EXPECT_LT(moon, 33.6);
}

}  // namespace

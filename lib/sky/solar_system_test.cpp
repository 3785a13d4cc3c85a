// The Moon's and the planets' places: what geometry fixes without an
// ephemeris (parallax, phase angles at named events), the instants refused,
// and the same answers from many threads. Their accuracy against JPL's DE405
// is checked by solar_system_de405_test.py.
#include "lib/sky/solar_system.h"

#include <erfa.h>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "lib/common/user_error.h"

namespace {

const BodyPlace& of(const std::array<BodyPlace, BODY_COUNT>& places, Body b) {
    return places[int(b)];
}

double separation_deg(const double a[3], const double b[3]) {
    double ca[3] = {a[0], a[1], a[2]}, cb[3] = {b[0], b[1], b[2]};
    return eraSepp(ca, cb) * ERFA_DR2D;
}

TEST(SolarSystem, TheMoonsParallaxIsItsHorizontalParallaxTimesTheCosineOfItsAltitude) {
    const UtcInstant t = parse_utc("2024-01-18T19:00:00Z", "--time");
    for (const Site site : {Site{51.48, 0, 46}, Site{-24.63, -70.40, 2635}, Site{0, 100, 0}}) {
        const ObservedSky sky(site, t, 0);
        const auto places = solar_system_places(t, 0, &sky);
        const BodyPlace& moon = of(places, Body::moon);
        ASSERT_TRUE(moon.topocentric);
        // Geocentric distance about 60 Earth radii: the shift between the
        // geocentric and the topocentric direction is the horizontal
        // parallax (under a degree) times the cosine of the altitude.
        const double horizontal = std::asin(6371.0 / (moon.geocentric.distance_au * 149597870.7));
        const double expected = horizontal * std::cos(moon.alt * ERFA_DD2R) * ERFA_DR2D;
        EXPECT_NEAR(separation_deg(moon.geocentric.u, moon.topocentric->u), expected, 0.01)
            << site.latitude;
        // And it lowers the Moon: seen from the site it stands below where a
        // geocentric place would put it.
        double az, geocentric_alt, ra, dec;
        icrs_angles(moon.geocentric.u, ra, dec);
        sky.observed_from_icrs(ra, dec, az, geocentric_alt);
        EXPECT_NEAR(geocentric_alt - moon.alt, expected, 0.02) << site.latitude;
        // The planets barely move: Venus' parallax is at most 32".
        const BodyPlace& saturn = of(places, Body::saturn);
        EXPECT_LT(separation_deg(saturn.geocentric.u, saturn.topocentric->u), 1.5 / 3600);
    }
}

TEST(SolarSystem, PhaseAnglesAtNamedEvents) {
    struct Case {
        const char* when;
        Body body;
        double phase_angle, within;  // degrees
    } cases[] = {
        {"2024-04-08T18:17:00Z", Body::moon, 180, 1.0},   // total solar eclipse
        {"2022-11-08T11:00:00Z", Body::moon, 0, 1.0},     // total lunar eclipse
        {"2012-06-06T01:30:00Z", Body::venus, 180, 0.6},  // transit of Venus
        {"2022-09-26T20:00:00Z", Body::jupiter, 0, 0.4},  // opposition, 1° off the ecliptic
        {"2024-06-20T20:51:00Z", Body::sun, 0, 0},        // the Sun: always 0
    };
    for (const Case& c : cases) {
        const auto places = solar_system_places(parse_utc(c.when, "--time"), 0);
        EXPECT_NEAR(of(places, c.body).phase_angle, c.phase_angle, c.within)
            << c.when << " " << body_name(c.body);
    }
}

TEST(SolarSystem, TheSunAtTheJuneSolsticeStandsOnTheTropicOfCancer) {
    const auto places = solar_system_places(parse_utc("2024-06-20T20:51:00Z", "--time"), 0);
    const BodyPlace& sun = of(places, Body::sun);
    EXPECT_NEAR(sun.ra, 90, 0.001);
    // The mean obliquity of 2024 (23.4361°), within the nutation in obliquity.
    EXPECT_NEAR(sun.dec, 23.4361, 0.003);
    EXPECT_NEAR(sun.geocentric.distance_au, 1.0163, 0.0002);
    EXPECT_FALSE(sun.topocentric);
}

TEST(SolarSystem, InstantsOutsideTheSeriesYearsAreRefusedNamingTheTime) {
    UtcInstant far;
    far.jd1 = 2561118.5;  // 2300-01-02
    try {
        solar_system_places(far, 0);
        FAIL() << "2300 accepted";
    } catch (const UserError& e) {
        const std::string text = e.text().c_str();
        EXPECT_NE(text.find("2300-01-02"), std::string::npos) << text;
        EXPECT_NE(text.find("1800..2200"), std::string::npos) << text;
    }
}

TEST(SolarSystem, ThreadsGetTheSameAnswers) {
    // libnova's caches are shared: every thread asks at its own instant.
    const UtcInstant base = parse_utc("2030-03-01T00:00:00Z", "--time");
    std::vector<std::array<BodyPlace, BODY_COUNT>> alone, together(8);
    for (int i = 0; i < 8; ++i)
        alone.push_back(solar_system_places(utc_after(base, i * 3600.0), 0));
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 5; ++k)
                together[i] = solar_system_places(utc_after(base, i * 3600.0), 0);
        });
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < BODY_COUNT; ++b) {
            EXPECT_EQ(alone[i][b].ra, together[i][b].ra);
            EXPECT_EQ(alone[i][b].dec, together[i][b].dec);
        }
}

}  // namespace

// Known skies: cases that can be worked out by hand or read from an almanac.
#include "lib/sky/observed_sky.h"

#include <gtest/gtest.h>

#include <cmath>

#include "lib/common/user_error.h"
#include "lib/sky/sky_transform.h"

namespace {

// Mean sidereal time at Greenwich, degrees: 280.46061837 + 360.98564736629·(JD − 2451545.0).
double gmst_by_hand(double jd) {
    return std::fmod(280.46061837 + 360.98564736629 * (jd - 2451545.0), 360.0);
}

TEST(ObservedSky, ZenithStandsAtTheLocalSiderealTimeAndTheLatitude) {
    const UtcInstant t = parse_utc("2000-01-01T12:00:00Z", "--time");  // JD 2451545.0
    for (double lon : {0.0, -70.4, 151.2})
        for (double lat : {-33.9, 0.0, 51.5}) {
            const ObservedSky sky({lat, lon, 0}, t, 0);
            double ra, dec;
            sky.icrs_from_observed(0, 90, ra, dec);
            // Within nutation and aberration (under 40") of the mean sidereal time.
            const double lst = std::fmod(gmst_by_hand(2451545.0) + lon + 360, 360);
            EXPECT_NEAR(std::remainder(ra - lst, 360), 0, 0.015) << lon << " " << lat;
            EXPECT_NEAR(dec, lat, 0.015) << lon << " " << lat;
            EXPECT_NEAR(std::remainder(sky.local_sidereal_time() - lst, 360), 0, 0.01);
        }
}

TEST(ObservedSky, PolarisAltitudeIsTheLatitudeWithinItsPolarDistance) {
    const double polaris_ra = 37.9546, polaris_dec = 89.2641;  // ICRS, J2000
    for (const char* when :
         {"2026-12-13T02:30:00Z", "2026-12-13T08:30:00Z", "2000-06-01T20:00:00Z"})
        for (double lat : {10.0, 40.0, 64.1, 89.0}) {
            const ObservedSky sky({lat, 0, 0}, parse_utc(when, "--time"), 0);
            double az, alt;
            sky.observed_from_icrs(polaris_ra, polaris_dec, az, alt);
            EXPECT_NEAR(alt, lat, 90 - polaris_dec + 0.02) << when << " " << lat;
        }
}

TEST(ObservedSky, StarsOnTheMeridianCulminateSouthAndNorthOfTheZenith) {
    const UtcInstant t = parse_utc("2000-01-01T12:00:00Z", "--time");
    const ObservedSky sky({40, 0, 0}, t, 0);
    const double lst = gmst_by_hand(2451545.0);
    double az, alt;
    sky.observed_from_icrs(lst, 10, az, alt);  // south of the zenith: 90 − 40 + 10 high
    EXPECT_NEAR(std::remainder(az - 180, 360), 0, 0.03);
    EXPECT_NEAR(alt, 60, 0.02);
    sky.observed_from_icrs(lst, 70, az, alt);  // north of it
    EXPECT_NEAR(std::remainder(az, 360), 0, 0.03);
    EXPECT_NEAR(alt, 60, 0.02);
}

TEST(ObservedSky, FramesOfOneShotTurnWithTheSkyAtTheSiderealRate) {
    // Ten seconds apart the sky has turned 10 × 15.041" about the celestial
    // pole: a star on the celestial equator moves that far, the pole stays.
    const Site site{-30.24, -70.74, 2700};
    const UtcInstant t0 = parse_utc("2026-12-13T02:30:00Z", "--time"), t1 = utc_after(t0, 10);
    const Vec3 axis = scene_from_observed(0, 0.001, 0);
    const Matrix3 a = fit_sky_map(ObservedSky(site, t0, 0), 0, SkyField::cone(axis, 5));
    const Matrix3 b = fit_sky_map(ObservedSky(site, t1, 0), 0, SkyField::cone(axis, 5));
    // The pole the Earth turns about today (not the J2000 one, which
    // precession has moved 0.14 degrees): straight south, as high as the site
    // is far south.
    double ra, dec;
    ObservedSky(site, t0, 0).icrs_from_observed(180, 30.24, ra, dec);
    const Vec3 equator = world_from_icrs(120, 0), pole = world_from_icrs(ra, dec);
    EXPECT_NEAR(arcsec_between(a.apply(equator), b.apply(equator)), 10 * 15.0411, 0.1);
    EXPECT_LT(arcsec_between(a.apply(pole), b.apply(pole)), 0.1);
    // Across a leap second (2016-12-31T23:59:60) time runs on in SI seconds.
    const UtcInstant before = parse_utc("2016-12-31T23:59:59Z", "--time");
    EXPECT_EQ(utc_text(utc_after(before, 1)), "2016-12-31T23:59:60.000Z");
    EXPECT_EQ(utc_text(utc_after(before, 2)), "2017-01-01T00:00:00.000Z");
}

TEST(ObservedSky, BadSitesAndTimesNameTheFlag) {
    struct Case {
        const char *site, *time, *message;
    } cases[] = {
        {"91,0", "2026-12-13T02:30:00Z", "bad --site '91,0': latitude must be within -90..90"},
        {"-90.5,0", "2026-12-13T02:30:00Z", "latitude must be within -90..90"},
        {"52", "2026-12-13T02:30:00Z", "expected LAT,LON or LAT,LON,HEIGHT"},
        {"52,x", "2026-12-13T02:30:00Z", "bad --site '52,x'"},
        {"52,0", "2026-12-13 02:30", "bad --time '2026-12-13 02:30': expected a UTC time"},
        {"52,0", "2026-02-30T02:30:00Z", "no such date"},
        {"52,0", "2026-12-13T25:30:00Z", "no such date or time of day"},
        {"52,0", "yesterday", "bad --time 'yesterday'"},
        {"52,0", "1799-12-31T23:00:00Z", "the year must be within 1800..2200"},
        // Second 60 only ends a minute with a leap second; second 61 never.
        {"52,0", "2026-12-13T02:30:60Z", "second 60 exists only in a minute that ends with a"},
        {"52,0", "2017-12-31T23:59:60Z", "second 60 exists only"},
        {"52,0", "2016-12-31T23:58:60Z", "second 60 exists only"},
        {"52,0", "2016-12-31T23:59:60+01:00", "second 60 exists only"},
        {"52,0", "2016-12-31T23:59:61Z", "no such date or time of day"},
        {"52,0", "2026-12-13T02:30:75Z", "no such date or time of day"},
    };
    for (const Case& c : cases) {
        std::string error;
        try {
            parse_site(c.site, "--site");
            parse_utc(c.time, "--time");
        } catch (const UserError& e) {
            error = e.text().c_str();
        }
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // The leap seconds of the IERS's published list (Bulletin C), in UTC or
    // in local time: a minute of the civil clock moves with the offset.
    for (const char* leap :
         {"1972-06-30T23:59:60Z", "1998-12-31T23:59:60.5Z", "2012-06-30T23:59:60Z",
          "2016-12-31T23:59:60Z", "2017-01-01T00:59:60+01:00", "2016-12-31T18:29:60-05:30"})
        EXPECT_EQ(utc_text(parse_utc(leap, "--time")).substr(11, 5), "23:59") << leap;
    EXPECT_EQ(utc_text(parse_utc("2016-12-31T23:59:60.5Z", "--time")), "2016-12-31T23:59:60.500Z");
    // The second before and after a leap second, in local time.
    EXPECT_EQ(utc_text(parse_utc("2017-01-01T00:59:59+01:00", "--time")),
              "2016-12-31T23:59:59.000Z");
    EXPECT_EQ(utc_text(parse_utc("2017-01-01T01:00:00+01:00", "--time")),
              "2017-01-01T00:00:00.000Z");
    // An offset from UTC names local time.
    EXPECT_EQ(utc_text(parse_utc("2026-12-13T03:30:00+01:00", "--time")),
              "2026-12-13T02:30:00.000Z");
    EXPECT_EQ(utc_text(parse_utc("2026-12-12T21:00:00.5-0530", "--time")),
              "2026-12-13T02:30:00.500Z");
}

}  // namespace

/*
 * Tests the star lookup behind --star, and the air report that follows a star through the air.
 * Catalogue makes a temporary folder holding a two-star GeoJSON file and the names file beside it,
 * and removes both when it goes out of scope. The lookup test covers a name in either case, the
 * Hipparcos number in several spellings, the shift of right ascension into 0..360, and the
 * messages for an unknown name, an unknown number and an unreadable file. The report test compares
 * the apparent altitude with ERFA's eraAtco13 for the same air, then checks the airmass,
 * extinction, transmission and JSON.
 */
#include "lib/sky/air_report.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>

#include "lib/common/user_error.h"
#include "libimgops/stars.h"

namespace {

// A catalogue folder of two stars, one of them named.
struct Catalogue {
    std::string dir;
    Catalogue() {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/nocteva-stars-XXXXXX";
        dir = mkdtemp(pattern);
        std::ofstream(dir + "/stars.json")
            << R"({"type":"FeatureCollection","features":[)"
               R"({"type":"Feature","id":27989,"properties":{"mag":0.45,"bv":"1.5"},)"
               R"("geometry":{"type":"Point","coordinates":[88.7929,7.4071]}},)"
               R"({"type":"Feature","id":32349,"properties":{"mag":-1.44,"bv":"0.009"},)"
               R"("geometry":{"type":"Point","coordinates":[-78.7544,-16.7161]}}]})";
        std::ofstream(dir + "/starnames.json")
            << R"({"27989":{"name":"Betelgeuse","c":"Ori"},"32349":{"name":"","c":"CMa"}})";
    }
    // The files go first, because rmdir fails on a folder that is not empty.
    ~Catalogue() {
        unlink((dir + "/stars.json").c_str());
        unlink((dir + "/starnames.json").c_str());
        rmdir(dir.c_str());
    }
    std::string stars() const { return dir + "/stars.json"; }
};

// Returns the text of the UserError the lookup throws, or an empty string when it finds the star,
// so a test can search the message with find.
std::string lookup_error(const std::string& catalog, const std::string& query) {
    try {
        find_named_star(catalog, query, "--star");
    } catch (const UserError& e) {
        return e.text().c_str();
    }
    return "";
}

}  // namespace

TEST(NamedStar, ByNameOrHipparcosNumber) {
    const Catalogue c;
    for (const char* query : {"Betelgeuse", "betelgeuse", "27989", "HIP 27989", "hip27989"}) {
        const NamedStar s = find_named_star(c.stars(), query, "--star");
        EXPECT_EQ(s.hip, 27989) << query;
        EXPECT_EQ(s.name, "Betelgeuse") << query;
        EXPECT_EQ(s.ra, 88.7929);
        EXPECT_EQ(s.dec, 7.4071);
        EXPECT_EQ(s.magnitude, 0.45);
    }
    // Right ascension from the file's -180..180 to 0..360.
    EXPECT_NEAR(find_named_star(c.stars(), "32349", "--star").ra, 281.2456, 1e-9);
    EXPECT_NE(lookup_error(c.stars(), "Vega").find("--star 'Vega': no star of that name"),
              std::string::npos);
    EXPECT_NE(lookup_error(c.stars(), "123").find("--star '123': HIP 123 is not in the catalogue"),
              std::string::npos);
    EXPECT_NE(lookup_error(c.dir + "/none.json", "27989").find("cannot read star catalogue"),
              std::string::npos);
}

// The report's refraction is ERFA's observed-place chain for the same air,
// and its extinction what the airmass and the coefficients make.
TEST(StarAirReport, RefractionAirmassAndExtinction) {
    const Site site{-24.6272, -70.4048, 2635};
    const UtcInstant t = parse_utc("2026-12-13T01:30:00Z", "--time");
    AtmosphereSettings s;
    s.on = true;
    // No weather is given, so this is the standard atmosphere at the site's height with the
    // default extinction.
    const AirModel air = air_model(s, site);
    NamedStar star;
    star.ra = 88.7929, star.dec = 7.4071;
    const ObservedSky sky(site, t, 0);
    const StarAirReport r = star_air_report(sky, air, star);
    ASSERT_TRUE(r.atmosphere);
    double aob, zob, hob, dob, rob, eo;
    // eraAtco13 returns 0 for a usable date; zero polar motion, dut1 and proper motion, with the
    // model's pressure, temperature and humidity at V. zob is the observed zenith distance, so 90°
    // minus zob in degrees is ERFA's apparent altitude.
    ASSERT_EQ(eraAtco13(star.ra * ERFA_DD2R, star.dec * ERFA_DD2R, 0, 0, 0, 0, t.jd1, t.jd2, 0,
                        site.longitude * ERFA_DD2R, site.latitude * ERFA_DD2R, site.height, 0, 0,
                        air.pressure, air.temperature, air.humidity, kVWavelength, &aob, &zob, &hob,
                        &dob, &rob, &eo),
              0);
    // The tolerance is 0.1 arcsecond, expressed in degrees.
    EXPECT_NEAR(r.apparent_altitude, 90 - zob * ERFA_DR2D, 0.1 / 3600);
    EXPECT_NEAR(r.refraction, (90 - zob * ERFA_DR2D - r.altitude) * 3600, 0.1);
    EXPECT_GT(r.refraction, 60);
    EXPECT_NEAR(r.airmass, star_airmass(r.apparent_altitude), 1e-12);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(r.extinction[c], air.extinction[c] * r.airmass, 1e-12);
        // The transmission is 10^(−0.4 × extinction): 0.5 magnitudes lets about 63% of the light
        // through.
        EXPECT_NEAR(r.transmission[c], std::pow(10, -0.4 * r.extinction[c]), 1e-12);
    }
    EXPECT_FALSE(r.below_horizon);
    // The airless report keeps the same observed altitude, and its JSON carries no air keys.
    const StarAirReport airless = star_air_report(sky, std::nullopt, star);
    EXPECT_FALSE(airless.atmosphere);
    EXPECT_EQ(airless.altitude, r.altitude);
    EXPECT_FALSE(star_air_json(airless).contains("airmass"));
    EXPECT_EQ(star_air_json(r)["airmass"].get<double>(), r.airmass);
}

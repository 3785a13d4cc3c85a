/*
 * Tests the three parts of the bodies code. The parser accepts its four words and reports bad
 * input with the exact message. body_light's record converts back through the importers'
 * magnitude_from_record to the same magnitude. The knob text for a real site and time has the
 * right number of lines for each choice, and each line's catalogue direction maps back onto the
 * body's observed place.
 */
#include "lib/render/sky_bodies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "lib/catalog/photometry.h"
#include "lib/common/user_error.h"
#include "lib/sky/body_brightness.h"
#include "lib/sky/solar_system.h"

TEST(SkyBodies, ParsesTheChoicesAndNamesTheFlagOfABadOne) {
    EXPECT_EQ(parse_sky_bodies("none", "--bodies"), SkyBodies::none);
    EXPECT_EQ(parse_sky_bodies("moon", "--bodies"), SkyBodies::moon);
    EXPECT_EQ(parse_sky_bodies("planets", "--bodies"), SkyBodies::planets);
    EXPECT_EQ(parse_sky_bodies("all", "--bodies"), SkyBodies::all);
    // These cover empty text, a body that is never drawn, wrong case and a combined list.
    for (const char* bad : {"", "sun", "All", "moon,planets"}) {
        try {
            parse_sky_bodies(bad, "--bodies");
            ADD_FAILURE() << bad;
        } catch (const UserError& e) {
            EXPECT_EQ(std::string(e.text().c_str()), std::string("bad --bodies '") + bad +
                                                         "': expected none, moon, planets or all");
        }
    }
}

TEST(SkyBodies, ABodyOfMagnitudeMHasTheRecordOfAStarOfMagnitudeM) {
    // The record of a star the importers make from V and B − V with the zero
    // point 0: its visual flux over its colour's visual share.
    const struct {
        double magnitude, b_v;
    } cases[] = {{-4.4, 0.82}, {-2.7, 0.87}, {0.0, 1.36}, {5.7, 0.56}, {-12.7, 0.92}};
    for (const auto& c : cases) {
        const BodyLight l = body_light(c.magnitude, c.b_v);
        const StarRgb rgb{l.rgb[0], l.rgb[1], l.rgb[2]};
        EXPECT_EQ(rgb, color_from_temperature(temperature_from_bv(c.b_v)));
        // With zero point 0, the record must convert back to the input magnitude within a
        // millionth of a magnitude.
        EXPECT_NEAR(magnitude_from_record(l.luminance, rgb, 0), c.magnitude, 1e-6);
    }
}

TEST(SkyBodies, EachLineCarriesItsBodyToItsObservedPlace) {
    const Site site{-24.6272, -70.4048, 2635};
    const UtcInstant t = parse_utc("2026-12-13T04:30:00Z", "--time");
    // The same UT1 − UTC of 0.1 s is used for the sky, the places and the text, so all three
    // describe one instant.
    const ObservedSky sky(site, t, 0.1);
    const std::array<BodyPlace, BODY_COUNT> places = solar_system_places(t, 0.1, &sky);
    const BodyPlace& sun = places[size_t(Body::sun)];
    auto lines = [&](SkyBodies which) {
        std::vector<std::vector<double>> out;
        std::istringstream in(bodies_knob_text(sky, t, 0.1, which));
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::vector<double> v;
            for (double x; words >> x;) v.push_back(x);
            EXPECT_EQ(v.size(), 6u) << line;
            out.push_back(v);
        }
        return out;
    };
    EXPECT_TRUE(lines(SkyBodies::none).empty());
    EXPECT_EQ(lines(SkyBodies::moon).size(), 1u);
    // Planets gives seven lines, one each for Mercury to Neptune apart from Earth; all adds the
    // Moon for eight.
    EXPECT_EQ(lines(SkyBodies::planets).size(), 7u);
    const std::vector<std::vector<double>> all = lines(SkyBodies::all);
    ASSERT_EQ(all.size(), 8u);
    for (size_t i = 0; i < all.size(); ++i) {
        // Line i is paired with places[i], so the drawn bodies must come first in places, in the
        // text's order, with the skipped Sun after them.
        const BodyPlace& p = places[i];
        SCOPED_TRACE(body_name(p.body));
        // Through the observed-place chain the stars take, the line's
        // catalogue direction lands on the body's azimuth and altitude.
        double az, alt;
        sky.observed_from_icrs(all[i][0], all[i][1], az, alt);
        // The azimuth difference is wrapped into ±180 and scaled by cos(alt) to give an angle on
        // the sky; 359.9 against 0.1 gives −0.2°. The check then requires less than a
        // milliarcsecond.
        const double da = std::remainder(az - p.az, 360.0) * std::cos(p.alt * M_PI / 180);
        EXPECT_LT(std::hypot(da, alt - p.alt) * 3600, 1e-3);
        const BodyLight l = body_light(body_look(p, sun, t).magnitude, body_look(p, sun, t).b_v);
        // Comparing as a float works because %.9g writes a float that reads back to the same
        // value.
        EXPECT_EQ(float(all[i][2]), l.luminance);
        EXPECT_EQ(all[i][3], l.rgb[0]);
    }
}

#include "lib/catalog/synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lib/catalog/photometry.h"
#include "lib/catalog/synth_testing.h"
#include "lib/common/user_error.h"

namespace {

using synth_testing::synth;

}  // namespace

TEST(Synth, SeededAndDistributedAsPromised) {
    SynthOptions o;
    o.stars = 200000;
    o.brightest = 2, o.faintest = 10;
    o.distances = true;
    o.nearest = 1, o.farthest = 100;
    std::string a = synth(o);
    ASSERT_EQ(a.size(), (o.stars + 1) * 32);
    EXPECT_EQ(a.substr(0, 8), "RORUDUV2");
    EXPECT_EQ(synth(o), a);  // the same seed, the same file
    SynthOptions other = o;
    other.seed = 2;
    EXPECT_NE(synth(other).substr(32, 64), a.substr(32, 64));

    // Uniform on the sphere: sin(latitude) uniform, so half the stars lie within
    // 30° of the equator. Magnitudes: each magnitude holds 10^0.4 times as many
    // stars as the one before. Distances uniform in volume: 1/8 within half the
    // farthest distance (the nearest limit is negligible).
    u64 low_lat = 0, near = 0, colored = 0, per_mag[8] = {};
    for (u64 i = 1; i <= o.stars; ++i) {
        CatalogStar s = from_star_record(
            decode_star_record(reinterpret_cast<const u8*>(a.data()) + i * 32, true), true);
        ASSERT_GE(s.longitude, 0);
        ASSERT_LT(s.longitude, 360);
        ASSERT_LE(std::fabs(s.latitude), 90);
        double m = magnitude_from_record(s.luminance, s.color, 0);
        ASSERT_GE(m, 2 - 1e-4);
        ASSERT_LE(m, 10 + 1e-4);
        ASSERT_GE(s.distance, 1);
        ASSERT_LE(s.distance, 100);
        low_lat += std::fabs(s.latitude) < 30;
        near += s.distance < 50;
        colored += !(s.color == STAR_WHITE);
        per_mag[std::min(int(m - 2), 7)]++;
    }
    EXPECT_NEAR(double(low_lat) / o.stars, 0.5, 0.01);
    EXPECT_NEAR(double(near) / o.stars, 0.125, 0.01);
    EXPECT_EQ(colored, o.stars);  // real star colours are never pure white
    for (int k = 3; k < 7; ++k)
        EXPECT_NEAR(double(per_mag[k + 1]) / per_mag[k], std::pow(10, 0.4), 0.1);
}

TEST(Synth, RefusesImpossibleRequests) {
    SynthOptions o;
    o.brightest = 5, o.faintest = 4;
    EXPECT_THROW(synth(o), UserError);
    o = SynthOptions();
    o.stars = STAR_MAX_STARS + 1;
    EXPECT_THROW(synth(o), UserError);
    o = SynthOptions();
    o.distances = true;
    o.nearest = 0;
    EXPECT_THROW(synth(o), UserError);
    // Zero points that would write NaN or infinite luminances, and distances
    // that overflow in scene units.
    for (double zp : {double(NAN), HUGE_VAL, 1000.0}) {
        o = SynthOptions();
        o.zero_point = zp;
        EXPECT_THROW(synth(o), UserError) << zp;
    }
    o = SynthOptions();
    o.distances = true;
    o.farthest = 1e200;
    EXPECT_THROW(synth(o), UserError);
}

TEST(Synth, TooManyStarsNamesTheLimit) {
    SynthOptions o;
    o.stars = STAR_MAX_STARS + 1;
    try {
        synth(o);
        FAIL() << "no error";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.text().c_str(), "too many stars for one database (at most 4294967294)");
    }
}

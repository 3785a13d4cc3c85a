#include "libimgops/star_atmosphere.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "libimgops/star_renderer.h"
#include "libimgops/star_shading.h"
#include "libimgops/test_settings.h"
#include "libimgops/test_stars.h"

namespace {

const double kDeg = M_PI / 180;

// Kasten & Young (1989), from the zenith distance in degrees: an independent
// published airmass to hold Pickering's against.
double kasten_young_airmass(double zenith_distance) {
    return 1.0 / (std::cos(zenith_distance * kDeg) +
                  0.50572 * std::pow(96.07995 - zenith_distance, -1.6364));
}

Array<camera> still_camera() {
    Array<camera> cams;
    camera& c = cams.append();
    c.view = DblMatrix4::the_identity();
    c.focal = 3.2000000476837158;
    c.znear = 0.10000000149011612;
    c.zfar = -1;
    return cams;
}

// Air whose local scene puts the world's +Z (the camera's axis, where a star
// at longitude 90 and latitude 0 lies) at `altitude` degrees.
StarAtmosphere air_with_axis_at(double altitude) {
    StarAtmosphere air;
    air.on = true;
    const double c = std::cos(altitude * kDeg), s = std::sin(altitude * kDeg);
    // A turn about X: world +Z goes to scene (0, s, c).
    const double m[3][3] = {{1, 0, 0}, {0, c, s}, {0, -s, c}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) air.to_scene[i][j] = m[i][j];
    // The scene's +Y in the world: the transpose's second column.
    for (int i = 0; i < 3; i++) air.zenith[i] = m[1][i];
    return air;
}

// The light a frame holds per channel.
std::vector<double> channel_sums(const TestFrame& f) {
    std::vector<double> sum(3, 0.0);
    for (int y = 0; y < f.h; y++)
        for (int x = 0; x < f.w; x++)
            for (int c = 0; c < 3; c++) sum[c] += f.chan(x, y, c);
    return sum;
}

TestFrame render(const StarRendererData& d, MemoryStars& stars, int threads = 1) {
    TestFrame f(100, 100);
    stars.reset();
    StarRenderer(d, f.fb, stars, still_camera()).render_frame(threads);
    return f;
}

}  // namespace

TEST(StarAtmosphere, AirmassFromZenithToHorizon) {
    // Pickering's airmass is 1 at the zenith, and within 1% of Kasten &
    // Young's down to 3°, where both are about 15.
    EXPECT_NEAR(star_airmass(90), 1.0, 1e-4);
    for (double altitude : {60.0, 30.0, 10.0, 5.0, 3.0})
        EXPECT_NEAR(star_airmass(altitude) / kasten_young_airmass(90 - altitude), 1.0, 0.01)
            << altitude;
    EXPECT_NEAR(star_airmass(0), 38.75, 0.05);
    EXPECT_EQ(star_airmass(-2), star_airmass(0));
}

TEST(StarAtmosphere, ExtinctionDimsAndReddensEachChannel) {
    // A white star on the camera's axis, the axis at each altitude, refraction
    // off so that the spot stays where it is: its light per channel is its
    // airless light times 10^(-0.4 k X).
    const double k[3] = {0.12, 0.2, 0.38};
    StarRendererData airless = test_settings(TestLook::kUnitSpot, OP_STARS_HEMISPHERICAL);
    MemoryStars stars;
    stars.add(90, 0, 1.0f);
    const std::vector<double> bare = channel_sums(render(airless, stars));
    ASSERT_GT(bare[0], 0);

    std::vector<double> red_over_blue;
    for (double altitude : {90.0, 30.0, 10.0, 3.0}) {
        StarRendererData d = airless;
        d.atmosphere = air_with_axis_at(altitude);
        for (int c = 0; c < 3; c++) d.atmosphere.extinction[c] = k[c];
        const std::vector<double> seen = channel_sums(render(d, stars));
        const double airmass = star_airmass(altitude);
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(seen[c] / bare[c] / std::pow(10, -0.4 * k[c] * airmass), 1.0, 0.005)
                << altitude << " channel " << c;
        red_over_blue.push_back(seen[0] / seen[2]);
    }
    // At 10° the star is redder than at the zenith by the coefficients' difference.
    const double reddening = -2.5 * std::log10(red_over_blue[2] / red_over_blue[0]);
    EXPECT_NEAR(reddening, -(k[2] - k[0]) * (star_airmass(10) - star_airmass(90)), 1e-4);
}

TEST(StarAtmosphere, NothingBelowTheHorizon) {
    StarRendererData d = test_settings(TestLook::kUnitSpot, OP_STARS_HEMISPHERICAL);
    MemoryStars stars;
    stars.add(90, 0, 1.0f);
    struct Case {
        double axis_altitude, horizon;
        bool drawn;
    } cases[] = {
        {-1.0, 0, false},  // refraction lifts it by about 0.2°: still below
        {0.5, 0, true},    // lifted above 0
        {4.0, 5, false},  {6.0, 5, true}, {-3.0, -4, true},  // a horizon below 0, from a height
    };
    for (const Case& c : cases) {
        d.atmosphere = air_with_axis_at(c.axis_altitude);
        d.atmosphere.refraction_a = 2.9e-4;
        d.atmosphere.refraction_b = -3.2e-7;
        d.atmosphere.horizon = c.horizon;
        EXPECT_EQ(!render(d, stars).empty(), c.drawn) << c.axis_altitude << " " << c.horizon;
    }
}

TEST(StarAtmosphere, RefractionLiftsTowardsTheZenith) {
    // The lift is ERFA's A tan z + B tan^3 z with its Newton step: about A tan z
    // high up, and its direction is straight up; the direction stays a unit vector.
    StarAtmosphere air = air_with_axis_at(0);
    air.refraction_a = 2.9e-4;
    air.refraction_b = -3.2e-7;
    for (double altitude : {80.0, 45.0, 20.0, 5.0}) {
        const double h = altitude * kDeg;
        double v[3] = {0, std::sin(h), std::cos(h)};
        const double up = star_refract(air, v);
        EXPECT_NEAR(v[0], 0, 1e-15);
        EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1, 1e-15);
        const double lift = std::asin(up) - h;
        EXPECT_NEAR(std::asin(v[1]) - h, lift, 1e-12);
        const double tz = std::tan(M_PI / 2 - h);
        const double plain = air.refraction_a * tz + air.refraction_b * tz * tz * tz;
        EXPECT_NEAR(lift / plain, 1.0, altitude > 15 ? 0.01 : 0.1) << altitude;
        EXPECT_LE(lift, star_lift_bound(air));
    }
}

// Under perspective the renderer turns stars away from the airless rough
// direction: with the strongest refraction it takes, stars that the air
// lifts into the picture from below its edge must still be drawn, exactly as
// the reference evaluation draws them.
TEST(StarAtmosphere, StarsLiftedIntoThePictureAreDrawn) {
    StarRendererData d = test_settings(TestLook::kUnitSpot, OP_STARS_PERSPECTIVE);
    // The picture's lower edge lies 17.7° below its centre, 2.3° above the horizon.
    d.atmosphere = air_with_axis_at(20);
    d.atmosphere.refraction_a = star_air_limits::kMaxRefractionA;
    d.atmosphere.refraction_b = -star_air_limits::kMaxRefractionB;
    d.atmosphere.horizon = -5;
    d.lum_max = 0.5;  // a ceiling: the picture's sides then turn stars away
    MemoryStars stars;
    // A dense band across the picture's lower edge.
    for (int i = 0; i < 3000; i++)
        stars.add(90 - 17 + (i * 0.0123), -19.5 + (i % 100) * 0.04, 0.5f);
    const TestFrame fast = render(d, stars, 2);
    TestFrame reference(100, 100);
    stars.reset();
    render_stars_reference(d, reference.fb, stars, still_camera());
    EXPECT_FALSE(reference.empty());
    EXPECT_TRUE(fast.same_bits(reference));
    // Without the air those stars lie lower: the picture differs.
    StarRendererData airless = d;
    airless.atmosphere.on = false;
    EXPECT_FALSE(render(airless, stars).same_bits(reference));
}

TEST(StarAtmosphere, SameBitsOnAnyNumberOfThreads) {
    StarRendererData d = test_settings(TestLook::kUnitSpot, OP_STARS_HEMISPHERICAL);
    d.atmosphere = air_with_axis_at(12);
    d.atmosphere.refraction_a = 2.9e-4;
    d.atmosphere.refraction_b = -3.2e-7;
    for (int c = 0; c < 3; c++) d.atmosphere.extinction[c] = 0.1 + 0.1 * c;
    d.atmosphere.twinkle = 0.05;
    d.atmosphere.twinkle_seed = 1234;
    MemoryStars stars;
    for (int i = 0; i < 400; i++)
        stars.add(30 + (i * 37) % 120, -40 + (i * 53) % 80, 0.01f + 0.001f * (i % 17));
    const TestFrame one = render(d, stars, 1);
    ASSERT_FALSE(one.empty());
    for (int threads : {2, 3, 8}) EXPECT_TRUE(render(d, stars, threads).same_bits(one)) << threads;
}

// A star's light over many instants flickers by Young's X^1.75 law: its
// measured relative rms within 20% of twinkle × X^1.75 at 2 and 4 airmasses,
// and the same instant gives the same bits.
TEST(StarAtmosphere, TwinkleFlickersAsTheAirmassSays) {
    MemoryStars stars;
    stars.add(90, 0, 1.0f);
    const double twinkle = 0.03;
    for (double airmass : {2.0, 4.0}) {
        // The altitude of that airmass, by bisection of the airmass formula.
        double lo = 0, hi = 90;
        for (int i = 0; i < 60; i++) {
            const double mid = (lo + hi) / 2;
            (star_airmass(mid) > airmass ? lo : hi) = mid;
        }
        StarRendererData d = test_settings(TestLook::kUnitSpot, OP_STARS_HEMISPHERICAL);
        d.atmosphere = air_with_axis_at(lo);
        d.atmosphere.twinkle = twinkle;
        const int n = 600;
        double sum = 0, sum2 = 0;
        for (int i = 0; i < n; i++) {
            d.atmosphere.twinkle_seed = 1000 + i;
            const double light = channel_sums(render(d, stars))[1];
            sum += light, sum2 += light * light;
        }
        const double mean = sum / n;
        const double rms = std::sqrt(sum2 / n - mean * mean) / mean;
        const double young = twinkle * std::pow(airmass, 1.75);
        EXPECT_NEAR(rms / young, 1.0, 0.2) << airmass;
        d.atmosphere.twinkle_seed = 7;
        EXPECT_TRUE(render(d, stars).same_bits(render(d, stars)));
    }
    // Twinkling saturates: the rms stops at 1.
    EXPECT_EQ(star_twinkle_rms(0.5, 38), 1.0);
}

// Stars too faint to draw keep their light as a background through the same
// air: dimmed per channel above the horizon, and none of it below.
TEST(StarAtmosphere, FaintLightGoesThroughTheAir) {
    const double k[3] = {0.12, 0.2, 0.38};
    StarRendererData airless = test_settings(TestLook::kUnitSpot, OP_STARS_HEMISPHERICAL);
    airless.lum_threshold = 0.5;  // culls the star: its light becomes background
    airless.faint_light = true;
    MemoryStars stars;
    stars.add(90, 0, 0.25f);
    const std::vector<double> bare = channel_sums(render(airless, stars));
    ASSERT_GT(bare[1], 0);
    for (double altitude : {30.0, -2.0}) {
        StarRendererData d = airless;
        d.atmosphere = air_with_axis_at(altitude);
        for (int c = 0; c < 3; c++) d.atmosphere.extinction[c] = k[c];
        d.atmosphere.twinkle = 0.1;  // a background does not flicker
        const std::vector<double> seen = channel_sums(render(d, stars));
        for (int c = 0; c < 3; c++) {
            const double expected =
                altitude < 0 ? 0 : std::pow(10, -0.4 * k[c] * star_airmass(altitude));
            EXPECT_NEAR(seen[c] / bare[c], expected, 0.005) << altitude << " channel " << c;
        }
    }
}

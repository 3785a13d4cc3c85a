#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "base/xception.h"
#include "libimgops/star_projection_internal.h"
#include "libimgops/star_renderer.h"
#include "libimgops/star_shading.h"
#include "libimgops/test_settings.h"
#include "libimgops/test_stars.h"

namespace {

// 100 x 100 pixels, window +-1, spot radius exactly 1 pixel and gain 1: a star at
// longitude 90 lands on pixel (50, 50), whose samples then hold lum * colour.
StarRendererData unit_data() {
    return test_settings(TestLook::kUnitSpot, OP_STARS_HEMISPHERICAL);
}

Array<camera> cameras(std::initializer_list<DblMatrix4> views) {
    Array<camera> cams;
    for (const DblMatrix4& v : views) {
        camera& c = cams.append();
        c.view = v;
        c.focal = 1;
        c.znear = 0.10000000149011612;
        c.zfar = -1;
    }
    return cams;
}

DblMatrix4 turn(double yaw, double pitch = 0, double roll = 0) {
    double a[3] = {yaw, pitch, roll};
    return DblMatrix4::from_euler_angles(a);
}

// Renders every star of db; returns whether any was drawn.
bool render(const StarRendererData& d, MemoryStars& db, const Array<camera>& cams, TestFrame& f) {
    db.reset();
    StarRenderer r(d, f.fb, db, cams);
    bool drawn = false;
    while (r.render_star(drawn)) {
    }
    return drawn;
}

Color3 centre(const StarRendererData& d, MemoryStars& db) {
    TestFrame f(100, 100);
    Array<camera> cams = cameras({DblMatrix4::the_identity()});
    render(d, db, cams, f);
    return {{f.chan(50, 50, 0), f.chan(50, 50, 1), f.chan(50, 50, 2)}};
}

// The engine's reference evaluation of the same frame: every byte decoded with
// powf, every star projected exactly, every pixel on its own.
void plain_render(const StarRendererData& d, MemoryStars& db, const Array<camera>& cams,
                  TestFrame& f) {
    db.reset();
    render_stars_reference(d, f.fb, db, cams);
}

}  // namespace

TEST(StarShading, ColourBytes) {
    struct {
        int byte;
        float linear;
    } cases[] = {
        {0, 0},
        {255, 1},
        {128, 0.2158605307340622f},
        {1, 0.0003035269910469651f},
        {10, (10 * 0.003921568859368563f) * 0.07739938050508499f},
        {11, powf((11 * 0.003921568859368563f + 0.054999999701976776f) * 0.9478673338890076f,
                  2.4000000953674316f)}};
    for (const auto& c : cases) EXPECT_EQ(star_color_byte_to_linear(c.byte), c.linear) << c.byte;
    // Byte 11 is past the linear segment: the two formulas differ there.
    EXPECT_NE(star_color_byte_to_linear(11), (11 * 0.003921568859368563f) * 0.07739938050508499f);

    // Through the renderer, with no tint and full saturation.
    StarRendererData d = unit_data();
    MemoryStars db;
    db.add(90, 0, 1, 128, 1, 255);
    Color3 c = centre(d, db);
    EXPECT_EQ(c[0], 0.2158605307340622f);
    EXPECT_EQ(c[1], 0.0003035269910469651f);
    EXPECT_EQ(c[2], 1.0f);
}

TEST(StarShading, TintAndSaturation) {
    struct {
        double tint, saturation;
        Color3 expect;
    } cases[] = {
        {1, 1, {{0.25f, 0.5f, 0.75f}}},  // exactly the tint colour
        {0, 0, {{0.5f, 0.5f, 0.5f}}},    // grey whatever the star
        {1, 0, {{0.5f, 0.5f, 0.5f}}},    // saturation comes after the tint
        {0.5,
         1,
         {{0.5f * 0.2158605307340622f + 0.5f * 0.25f, 0.5f * 0.0f + 0.5f * 0.5f,
           0.5f * 1.0f + 0.5f * 0.75f}}},
        {0, 0.5, {{0.2158605307340622f * 0.5f + 0.25f, 0.25f, 0.75f}}},
    };
    for (const auto& c : cases) {
        StarRendererData d = unit_data();
        d.tint_strength = c.tint;
        d.saturation = c.saturation;
        d.tint_color = {{0.25f, 0.5f, 0.75f}};
        MemoryStars db;
        db.add(90, 0, 1, 128, 0, 255);
        EXPECT_EQ(centre(d, db), c.expect) << c.tint << " " << c.saturation;
    }
}

TEST(StarShading, LuminanceThresholdBiasAndCeiling) {
    struct {
        double threshold, inv_bias, lum_max;
        float luminance, expect;  // expect 0: skipped
    } cases[] = {
        {0.125, 1, 1e30, 0.12f, 0},
        {0.125, 1, 1e30, 0.125f, 0.125f},  // at the threshold: drawn
        {0.01, 1, 1e30, 0.01f, 0},         // float 0.01 is below double 0.01
        {0, 0.5, 1e30, 0.25f, 0.5f},       // bias 2
        {0, 0.5, 0.3, 0.25f, 0.3f},        // ceiling after the bias
        {0.3, 0.5, 1e30, 0.25f, 0},        // threshold before the bias
        {0, 100, 1e30, 0.95f, powf(0.95f, 100.0f)},
        {0, 100, 2.5, 1.01f, 2.5f},
    };
    for (const auto& c : cases) {
        StarRendererData d = unit_data();
        d.lum_threshold = c.threshold, d.inv_bias = c.inv_bias, d.lum_max = c.lum_max;
        MemoryStars db;
        db.add(90, 0, c.luminance);
        EXPECT_EQ(centre(d, db)[0], c.expect) << c.luminance << " " << c.inv_bias;
    }

    // A culled star is not even projected: an unknown projection goes unnoticed.
    StarRendererData d = unit_data();
    d.lum_threshold = 0.5;
    d.projection = (op_stars_projection)9;
    MemoryStars db;
    db.add(90, 0, 0.25f);
    EXPECT_EQ(centre(d, db)[0], 0.0f);
    db.records[1].luminance = 0.75f;
    EXPECT_THROW(centre(d, db), StrXception);
}

TEST(StarShading, DistanceOnlyFromVersion2WithThreeD) {
    // The camera stands 1 unit along -X: a star 10 units ahead shifts, one at
    // infinity does not.
    DblMatrix4 view = DblMatrix4::the_identity();
    view(3, 0) = 1;
    Array<camera> cams = cameras({view});
    auto frame = [&](const char* magic, bool threed) {
        StarRendererData d = unit_data();
        d.threed = threed;
        MemoryStars db(magic);
        db.add(90, 0, 1, 255, 255, 255, 10);
        TestFrame f(100, 100);
        render(d, db, cams, f);
        return f;
    };
    TestFrame far_away = frame("DUZOROV1", false);
    EXPECT_TRUE(frame("DUZOROV1", true).same_bits(far_away));
    EXPECT_TRUE(frame("RORUDUV2", false).same_bits(far_away));
    EXPECT_FALSE(frame("RORUDUV2", true).same_bits(far_away));
}

TEST(StarShading, OneSampleOutOfView) {
    StarRendererData d = unit_data();
    MemoryStars db;
    db.add(270, 0, 1);
    TestFrame f(100, 100);
    Array<camera> cams = cameras({DblMatrix4::the_identity()});
    EXPECT_FALSE(render(d, db, cams, f));
    EXPECT_TRUE(f.empty());
}

TEST(StarShading, SpotCentredOffThePictureStillReachesIt) {
    // A faint star 3.6 pixels left of the picture, which a strong bias brightens
    // enough for its footprint to reach column 0: stars off the picture are
    // turned away early only when their spot cannot reach it.
    for (op_stars_projection proj : {OP_STARS_HEMISPHERICAL, OP_STARS_PERSPECTIVE}) {
        StarRendererData d = unit_data();
        d.left = -0.5, d.right = 0.5, d.bottom = -0.5, d.top = 0.5;  // spot radius still 1 pixel
        d.inv_bias = 0.25;
        d.projection = proj;
        Array<camera> cams = cameras({DblMatrix4::the_identity()});
        // The longitude that lands 3.6 pixels left of the picture, bisected.
        const DblMatrix4 xform =
            proj == OP_STARS_PERSPECTIVE
                ? cams[0].view * DblMatrix4::perspective(cams[0].focal, cams[0].znear, cams[0].zfar)
                : cams[0].view;
        double lo = 90, hi = 179;
        for (int i = 0; i < 100; i++) {
            const double mid = (lo + hi) / 2;
            Vector2 at;
            world_to_screen(mid, 0, -1, 0, xform, proj, 100, 100, -0.5, 0.5, -0.5, 0.5, at);
            (at[0] > -3.6f ? lo : hi) = mid;
        }
        MemoryStars db;
        db.add(lo, 0, 0.001f);
        TestFrame f(100, 100), plain(100, 100);
        EXPECT_TRUE(render(d, db, cams, f)) << proj;
        plain_render(d, db, cams, plain);
        EXPECT_GT(f.chan(0, 50, 0), 0.0f) << proj;
        EXPECT_TRUE(f.same_bits(plain)) << proj;
    }
}

TEST(StarShading, MotionBlurJoining) {
    // The star sits right of centre; the middle sample looks the other way.
    Array<camera> cams =
        cameras({DblMatrix4::the_identity(), turn(M_PI), DblMatrix4::the_identity()});
    MemoryStars db;
    db.add(60, 0, 1);
    for (op_stars_projection proj : {OP_STARS_PERSPECTIVE, OP_STARS_HEMISPHERICAL}) {
        StarRendererData d = unit_data();
        d.projection = proj;
        d.left = -2, d.right = 2, d.bottom = -2, d.top = 2;
        TestFrame f(100, 100);
        bool drawn = render(d, db, cams, f);
        if (proj == OP_STARS_PERSPECTIVE) {
            EXPECT_FALSE(drawn);  // never joined across the point behind the camera
            EXPECT_TRUE(f.empty());
        } else {
            EXPECT_TRUE(drawn);  // drawn all the way to the hidden end
            EXPECT_GT(f.chan(50, 50, 0), 0.0f);
        }
    }

    // The same position under every sample: n - 1 zero-length segments that
    // together carry one still spot, each with the gain shared between them.
    StarRendererData d = unit_data();
    TestFrame one(100, 100), three(100, 100);
    Array<camera> still = cameras({DblMatrix4::the_identity()});
    Array<camera> same = cameras(
        {DblMatrix4::the_identity(), DblMatrix4::the_identity(), DblMatrix4::the_identity()});
    d.brightness = 0.125;
    render(d, db, still, one);
    d.brightness = 0.25;
    render(d, db, same, three);
    for (size_t i = 0; i < one.px.size(); i++) ASSERT_EQ(three.px[i], one.px[i] + one.px[i]);
}

TEST(StarShading, FrameIsBitIdenticalToThePlainEvaluation) {
    // Shared colour tables and per-star directions must not change a single bit.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> u(0, 1);
    MemoryStars v2("RORUDUV2");
    for (int i = 0; i < 3000; i++) {
        double lon = u(rng) * 360 - 180, lat = std::asin(2 * u(rng) - 1) * 180 / M_PI;
        float lum = (float)std::pow(10.0, -4 * u(rng));
        v2.add(lon, lat, lum, rng() & 255, rng() & 255, rng() & 255,
               u(rng) < 0.5 ? -1 : 0.5 + 20 * u(rng));
    }
    struct Setup {
        op_stars_projection proj;
        int samples;
        double inv_bias, tint, saturation, parallax;
        bool threed;
    } setups[] = {
        {OP_STARS_PERSPECTIVE, 1, 1, 0, 0.4, 0, false},
        {OP_STARS_PERSPECTIVE, 1, 0.5, 0.3, 1.2, 0, true},
        {OP_STARS_HEMISPHERICAL, 1, 2, 0, 1, 5, true},
        {OP_STARS_PERSPECTIVE, 5, 0.5, 0.3, 1.2, 0, true},
        {OP_STARS_HEMISPHERICAL, 3, 1, 0, 1, 5, true},
        {OP_STARS_AZIMUTHAL_EQUIDISTANT, 4, 2, 1, 0.7, -3, true},
        {OP_STARS_AZIMUTHAL_EQUIDISTANT, 1, 1, 0, 1, 0, false},
    };
    for (const Setup& s : setups) {
        StarRendererData d = test_settings(TestLook::kBusySky, s.proj);
        d.inv_bias = s.inv_bias, d.tint_strength = s.tint, d.saturation = s.saturation;
        d.parallax = s.parallax, d.threed = s.threed;
        Array<camera> cams;
        for (int i = 0; i < s.samples; i++) {
            camera& c = cams.append();
            c.view = turn(0.3 + 0.02 * i, 0.1, 0.01 * i);
            c.view(3, 0) = 0.1 * i;
            c.focal = 1.5;
            c.znear = 0.10000000149011612;
            c.zfar = -1;
        }
        TestFrame fast(160, 90), plain(160, 90);
        render(d, v2, cams, fast);
        plain_render(d, v2, cams, plain);
        EXPECT_FALSE(fast.empty());
        EXPECT_TRUE(fast.same_bits(plain)) << s.proj << " " << s.samples;
    }
}

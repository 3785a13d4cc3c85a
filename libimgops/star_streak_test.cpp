#include "libimgops/star_streak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "base/xception.h"
#include "libimgops/star_streak_internal.h"

namespace {

// An interleaved occlusion, red, green, blue image, as the node lays it out.
struct Frame {
    int w, h;
    std::vector<float> px;
    StarFramebuffer fb;

    Frame(int w, int h) : w(w), h(h), px(size_t(w) * h * 4, 0.0f) {
        fb = {&px[1], &px[2], &px[3], &px[0], w, h, w * 4, 4};
    }
    float r(int x, int y) const { return px[(size_t(y) * w + x) * 4 + 1]; }
    float g(int x, int y) const { return px[(size_t(y) * w + x) * 4 + 2]; }
    float b(int x, int y) const { return px[(size_t(y) * w + x) * 4 + 3]; }
    float& occlusion(int x, int y) { return px[(size_t(y) * w + x) * 4]; }
    double sum() const {
        double s = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) s += r(x, y);
        return s;
    }
    int rows_touched_mask() const {  // bit y set when row y changed (first 31 rows)
        int m = 0;
        for (int y = 0; y < h && y < 31; y++)
            for (int x = 0; x < w; x++)
                if (r(x, y) != 0) m |= 1 << y;
        return m;
    }
};

const Color3 kWhite = {{1, 1, 1}};

bool spot(Frame& f, float x, float y, float I = 1, float sx = 1, float sy = 1,
          op_stars_lines lines = OP_STARS_LINES_ALL) {
    Vector2 p = {{x, y}};
    return op_star_streak(f.fb, p, p, I, kWhite, sx, sy, lines);
}

}  // namespace

TEST(StarStreak, StillSpotValues) {
    Frame f(32, 32);
    EXPECT_TRUE(spot(f, 10, 10));
    EXPECT_EQ(f.r(10, 10), 1.0f);
    EXPECT_EQ(f.g(10, 10), 1.0f);
    EXPECT_EQ(f.b(10, 10), 1.0f);
    for (auto n : {std::pair<int, int>{9, 10}, {11, 10}, {10, 9}, {10, 11}})
        EXPECT_EQ(f.r(n.first, n.second), expf(-1.0f));
    EXPECT_EQ(f.r(11, 11), expf(-1.0f - 1.0f));
    EXPECT_EQ(f.r(12, 10), expf(-4.0f));

    // Anisotropic radii: the spot is I * exp(-(dx/sx)^2 - (dy/sy)^2).
    Frame a(32, 32);
    Color3 c = {{1, 0.5f, 0.25f}};
    Vector2 p = {{10, 10}};
    EXPECT_TRUE(op_star_streak(a.fb, p, p, 2, c, 2, 1, OP_STARS_LINES_ALL));
    EXPECT_EQ(a.r(12, 10), 2 * expf(-4.0f / 4.0f));
    EXPECT_EQ(a.g(12, 10), 0.5f * (2 * expf(-1.0f)));
    EXPECT_EQ(a.b(10, 11), 0.25f * (2 * expf(-1.0f)));

    // Contributions add.
    spot(f, 10, 10);
    EXPECT_EQ(f.r(10, 10), 2.0f);
    EXPECT_EQ(f.r(9, 10), expf(-1.0f) + expf(-1.0f));
}

TEST(StarStreak, EnergyCutOff) {
    // 6250 * I >= 1 draws (r = 0 at the float nearest 1/6250); below that nothing.
    float cut = 1.0f / 6250.0f;
    ASSERT_GE(6250.0f * cut, 1.0f);
    struct {
        float I;
        bool drawn;
    } cases[] = {{cut, true}, {nextafterf(cut, 0), false}, {0, false}, {-1, false}, {NAN, false}};
    for (const auto& c : cases) {
        Frame f(8, 8);
        EXPECT_EQ(spot(f, 4, 4, c.I), c.drawn) << c.I;
        EXPECT_EQ(f.sum() != 0, c.drawn) << c.I;
    }
}

TEST(StarStreak, StreakEnergyEqualsTheStillSpot) {
    const float I = 1, sx = 1.5f, sy = 1.2f;
    const double energy = I * M_PI * sx * sy;
    struct {
        float x0, y0, x1, y1;
    } segments[] = {
        {5, 10, 25, 10},              // horizontal: whole-box rows
        {10, 3, 10, 28},              // vertical
        {4.3f, 5.1f, 27.6f, 22.8f},   // slanted: per-row spans
        {20.2f, 25.7f, 12.9f, 6.4f},  // steep, going up-left
        {9, 9, 9.000001f, 9},         // shorter than the streak threshold: a spot
    };
    for (const auto& s : segments) {
        Frame f(40, 40);
        Vector2 p0 = {{s.x0, s.y0}}, p1 = {{s.x1, s.y1}};
        EXPECT_TRUE(op_star_streak(f.fb, p0, p1, I, kWhite, sx, sy, OP_STARS_LINES_ALL));
        EXPECT_NEAR(f.sum(), energy, energy * 2e-3) << s.x0 << "," << s.y0;
    }
    Frame still(40, 40);
    spot(still, 20, 20, I, sx, sy);
    EXPECT_NEAR(still.sum(), energy, energy * 2e-3);

    // Along the middle of a 20-pixel streak each sample gets I*sqrt(pi)*sx/L.
    Frame f(32, 32);
    Vector2 p0 = {{5, 10}}, p1 = {{25, 10}};
    op_star_streak(f.fb, p0, p1, 1, kWhite, 1, 1, OP_STARS_LINES_ALL);
    for (int x = 12; x <= 18; x++) EXPECT_NEAR(f.r(x, 10), std::sqrt(M_PI) / 20, 1e-6);
    EXPECT_NEAR(std::sqrt(M_PI) / 20, 0.089, 1e-3);
    EXPECT_EQ(f.r(15, 0), 0.0f);  // beyond the footprint
}

TEST(StarStreak, StreakMatchesTheClosedForm) {
    // One sample of a slanted streak against the integral evaluated in double.
    Frame f(40, 40);
    const float sx = 2, sy = 1;
    Vector2 p0 = {{10.25f, 12.5f}}, p1 = {{22.75f, 17.0f}};
    op_star_streak(f.fb, p0, p1, 3, kWhite, sx, sy, OP_STARS_LINES_ALL);
    double L = std::hypot(12.5, 4.5);
    auto spot_at = [&](double x, double y, double s) {
        double px = 10.25 + (s / L) * 12.5, py = 12.5 + (s / L) * 4.5;
        return 3 * std::exp(-std::pow((x - px) / sx, 2) - std::pow((y - py) / sy, 2));
    };
    for (auto px : {std::pair<int, int>{16, 15}, {12, 13}, {21, 16}, {18, 14}}) {
        double integral = 0;
        const int n = 20000;
        for (int i = 0; i < n; i++) integral += spot_at(px.first, px.second, (i + 0.5) * L / n);
        EXPECT_NEAR(f.r(px.first, px.second), integral / n, 1e-5) << px.first << "," << px.second;
    }
}

TEST(StarStreak, ClippingAtTheEdges) {
    // I = 1, radius 1: the footprint reaches about 2.956 pixels.
    Frame f(16, 16);
    EXPECT_FALSE(spot(f, -5, 5));
    EXPECT_EQ(f.sum(), 0.0);

    EXPECT_TRUE(spot(f, -3, 5));  // reaches column 0 through the one-pixel margin
    EXPECT_EQ(f.r(0, 5), expf(-9.0f));
    EXPECT_EQ(f.r(1, 5), 0.0f);

    Frame g(16, 16);
    EXPECT_TRUE(spot(g, -0.5f, 5));
    EXPECT_EQ(g.r(0, 5), expf(-0.25f));
    EXPECT_EQ(g.r(1, 5), expf(-2.25f));

    // Every edge, and spots far outside or at non-finite places, under the sanitizers.
    const float far = 1e30f;
    const float places[][2] = {{15.5f, 5},
                               {18, 5},
                               {19.5f, 15.9f},
                               {5, -3},
                               {5, 18},
                               {-2, -2},
                               {far, 5},
                               {-far, 5},
                               {5, far},
                               {5, -far},
                               {NAN, 5},
                               {INFINITY, 5},
                               {-INFINITY, -INFINITY}};
    for (const auto& p : places) {
        Frame h(16, 16);
        spot(h, p[0], p[1]);
        for (float v : h.px) EXPECT_TRUE(std::isfinite(v));
    }
    Frame h(16, 16);
    EXPECT_TRUE(spot(h, 18, 5));
    EXPECT_EQ(h.r(15, 5), expf(-9.0f));

    // A streak with one end at infinity draws nothing rather than NaN.
    Frame s(16, 16);
    Vector2 p0 = {{5, 5}}, p1 = {{-INFINITY, 5}};
    EXPECT_FALSE(op_star_streak(s.fb, p0, p1, 1, kWhite, 1, 1, OP_STARS_LINES_ALL));
    EXPECT_EQ(s.sum(), 0.0);
    // A streak crossing the whole frame, from far outside to far outside.
    Vector2 q0 = {{-100, 3}}, q1 = {{100, 12}};
    EXPECT_TRUE(op_star_streak(s.fb, q0, q1, 1000, kWhite, 1, 1, OP_STARS_LINES_ALL));
}

TEST(StarStreak, Occlusion) {
    Frame f(16, 16);
    f.occlusion(5, 5) = 1;
    f.occlusion(6, 5) = 0.5f;
    f.occlusion(5, 6) = 2;
    EXPECT_TRUE(spot(f, 5, 5));
    EXPECT_EQ(f.r(5, 5), 0.0f);
    EXPECT_EQ(f.r(5, 6), 0.0f);
    EXPECT_EQ(f.r(6, 5), 0.5f * expf(-1.0f));
    EXPECT_EQ(f.occlusion(6, 5), 0.5f);  // never written

    Frame blocked(8, 8);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) blocked.occlusion(x, y) = 1;
    EXPECT_FALSE(spot(blocked, 4, 4));
}

TEST(StarStreak, RowSelection) {
    struct {
        op_stars_lines lines;
        int mask;
    } cases[] = {{OP_STARS_LINES_ALL, 0x7F << 2},
                 {OP_STARS_LINES_EVEN, 0x55 << 2},
                 {OP_STARS_LINES_ODD, 0x2A << 2},
                 {(op_stars_lines)7, 0x2A << 2}};
    for (const auto& c : cases) {
        Frame f(16, 16);
        spot(f, 8, 5, 1, 1, 1, c.lines);  // rows 2..8
        EXPECT_EQ(f.rows_touched_mask(), c.mask) << c.lines;
    }
    // The row offset is kept through skipped rows.
    Frame all(16, 16), odd(16, 16);
    spot(all, 8, 5.3f);
    spot(odd, 8, 5.3f, 1, 1, 1, OP_STARS_LINES_ODD);
    EXPECT_EQ(odd.r(8, 5), all.r(8, 5));
    EXPECT_EQ(odd.r(8, 4), 0.0f);
}

TEST(StarStreak, PlanarFramebuffer) {
    // Separate planes with pixel stride 1 and padded rows.
    const int w = 10, h = 6, stride = 12;
    std::vector<float> r(stride * h), g(stride * h), b(stride * h), a(stride * h);
    StarFramebuffer fb = {r.data(), g.data(), b.data(), a.data(), w, h, stride, 1};
    Vector2 p = {{9, 5}};
    EXPECT_TRUE(op_star_streak(fb, p, p, 1, kWhite, 1, 1, OP_STARS_LINES_ALL));
    EXPECT_EQ(r[5 * stride + 9], 1.0f);
    EXPECT_EQ(g[4 * stride + 9], expf(-1.0f));
    EXPECT_EQ(r[5 * stride + 10], 0.0f);  // row padding untouched
}

TEST(StarStreak, InlineMinMaxAgreeWithTheLibrary) {
    const float values[] = {0.0f, -0.0f, 1.5f, -2.25f, 1e-40f, 3e38f, INFINITY, -INFINITY, NAN};
    auto same = [](float a, float b) { return a == b || (a != a && b != b); };
    for (float a : values)
        for (float b : values) {
            EXPECT_TRUE(same(star_streak_detail::max_num(a, b), fmaxf(a, b))) << a << " " << b;
            EXPECT_TRUE(same(star_streak_detail::min_num(a, b), fminf(a, b))) << a << " " << b;
        }
}

namespace {

// Both layouts the framebuffer can take: interleaved occlusion, red, green,
// blue, and separate planes with padded rows.
struct AnyFrame {
    int w, h;
    bool planar;
    std::vector<float> px;
    StarFramebuffer fb;

    AnyFrame(int w, int h, bool planar)
        : w(w), h(h), planar(planar), px(size_t(w + 3) * h * 4, 0.0f) {
        if (planar) {
            const size_t plane = size_t(w + 3) * h;
            fb = {&px[plane], &px[2 * plane], &px[3 * plane], &px[0], w, h, w + 3, 1};
        } else {
            fb = {&px[1], &px[2], &px[3], &px[0], w, h, (w + 3) * 4, 4};
        }
    }
    float& occlusion(int x, int y) {
        return fb.a[(long)y * fb.row_stride + (long)x * fb.pixel_stride];
    }
};

}  // namespace

TEST(StarStreak, SameBitsAsOnePixelAtATime) {
    // Random spots and streaks over a small frame and well past its edges, with
    // occlusion of every kind, both layouts and every row selection, drawn on
    // top of each other: every sample must carry the same bits as the plain
    // evaluation gives, and every call must return the same.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0, 1);
    const float occlusions[] = {0, 0, 0, 0.25f, 0.5f, 1, 1.5f, -0.5f, NAN};
    for (bool planar : {false, true}) {
        AnyFrame ours(37, 23, planar), plain(37, 23, planar);
        for (int y = 0; y < 23; y++)
            for (int x = 0; x < 37; x++)
                ours.occlusion(x, y) = plain.occlusion(x, y) =
                    u(rng) < 0.7f ? 0 : occlusions[rng() % 9];
        for (int i = 0; i < 3000; i++) {
            Vector2 p0 = {{-15 + 67 * u(rng), -15 + 53 * u(rng)}};
            Vector2 p1 = p0;
            switch (rng() % 4) {
                case 0:
                    break;  // still
                case 1:
                    p1[0] += 40 * (u(rng) - 0.5f);
                    break;  // horizontal
                case 2:
                    p1[1] += 40 * (u(rng) - 0.5f);
                    break;  // vertical
                default:
                    p1 = {{p0[0] + 80 * (u(rng) - 0.5f), p0[1] + 80 * (u(rng) - 0.5f)}};
            }
            const float I = powf(10.0f, -4.5f + 7 * u(rng));
            const float sx = 0.5f + 4 * u(rng), sy = 0.5f + 4 * u(rng);
            const Color3 color = {{u(rng), u(rng), u(rng)}};
            const op_stars_lines lines = (op_stars_lines)(rng() % 3);
            const bool a = op_star_streak(ours.fb, p0, p1, I, color, sx, sy, lines);
            const bool b = star_streak_reference(plain.fb, p0, p1, I, color, sx, sy, lines);
            ASSERT_EQ(a, b) << "call " << i << (planar ? " planar" : " interleaved");
            // After every call: a NaN, once written, would hide later differences.
            ASSERT_EQ(0,
                      std::memcmp(ours.px.data(), plain.px.data(), ours.px.size() * sizeof(float)))
                << "call " << i << (planar ? " planar" : " interleaved");
        }
    }
}

TEST(StarStreak, BandsInAnySplitGiveTheBitsOfAllRows) {
    // Streaks and spots drawn band by band, in bands of 1, 2, 3 and 7 rows
    // (thinner than the spots, with streaks crossing many of them), must leave
    // exactly the bits of drawing every row at once, in both layouts.
    using namespace star_streak_detail;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0, 1);
    for (bool planar : {false, true}) {
        for (int band_rows : {1, 2, 3, 7}) {
            AnyFrame whole(29, 31, planar), banded(29, 31, planar);
            for (int i = 0; i < 300; i++) {
                Vector2 p0 = {{-8 + 45 * u(rng), -8 + 47 * u(rng)}};
                Vector2 p1 =
                    i % 3 == 0
                        ? p0
                        : Vector2{{p0[0] + 30 * (u(rng) - 0.5f), p0[1] + 30 * (u(rng) - 0.5f)}};
                const float I = powf(10.0f, -3 + 5 * u(rng));
                const float sx = 0.5f + 3 * u(rng), sy = 0.5f + 3 * u(rng);
                const Color3 color = {{u(rng), u(rng), u(rng)}};
                const op_stars_lines lines = (op_stars_lines)(rng() % 3);
                const bool all = op_star_streak(whole.fb, p0, p1, I, color, sx, sy, lines);
                StreakShape shape;
                bool any = false;
                if (streak_shape(banded.fb, p0, p1, I, sx, sy, shape)) {
                    NoStarWorkCount none;
                    for (int first = 0; first < 31; first += band_rows)
                        any |= draw_streak_rows(banded.fb, shape, color, lines,
                                                RowBand{first, first + band_rows - 1}, none);
                }
                ASSERT_EQ(all, any) << "call " << i;
            }
            ASSERT_EQ(
                0, std::memcmp(whole.px.data(), banded.px.data(), whole.px.size() * sizeof(float)))
                << band_rows << (planar ? " planar" : " interleaved");
        }
    }
}

TEST(StarStreak, SpotsOfSlantedTinySegmentsMatchTheReference) {
    // A segment too short to be a streak but rising more than a level one is
    // drawn as a spot whose rows are centred on its slanted line: each row has
    // its own columns, which the fast path must not take from another row.
    for (bool planar : {false, true}) {
        AnyFrame ours(40, 40, planar), plain(40, 40, planar);
        // Three ulps right and one down: a slope of 3 columns per row.
        const Vector2 p0 = {{20.0f, 20.0f}};
        const Vector2 p1 = {
            {nextafterf(nextafterf(nextafterf(20.0f, 30), 30), 30), nextafterf(20.0f, 30)}};
        const Color3 white = {{1, 1, 1}};
        EXPECT_TRUE(op_star_streak(ours.fb, p0, p1, 50, white, 1, 1, OP_STARS_LINES_ALL));
        star_streak_reference(plain.fb, p0, p1, 50, white, 1, 1, OP_STARS_LINES_ALL);
        EXPECT_EQ(0, std::memcmp(ours.px.data(), plain.px.data(), ours.px.size() * sizeof(float)))
            << (planar ? "planar" : "interleaved");
    }
}

// The disk's light and shape: its total light is the magnitude's, its lit
// area the phase's, its bright side faces the Sun, its night side glows at
// the earthshine asked for.
#include "libimgops/body_disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const double PI = 3.14159265358979323846;

struct Picture {
    int w, h;
    std::vector<float> rgba;
    explicit Picture(int w, int h) : w(w), h(h), rgba(size_t(4) * w * h, 0.0f) {}
    StarFramebuffer fb() {
        return {rgba.data(), rgba.data() + 1, rgba.data() + 2, rgba.data() + 3, w, h, 4 * w, 4};
    }
    double red(int x, int y) const { return rgba[size_t(4) * (size_t(y) * w + x)]; }
    double total() const {
        double t = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) t += red(x, y);
        return t;
    }
};

BodyDisk disk_at(double x, double y, double radius, double phase_deg) {
    BodyDisk d;
    d.x = x, d.y = y, d.radius = radius;
    d.phase_angle = phase_deg * PI / 180;
    d.limb_x = 1, d.limb_y = 0;  // lit from the right
    d.light = 1000;
    return d;
}

TEST(BodyDisk, TotalLightIsTheLightAskedForAtEveryPhaseAndSize) {
    for (double radius : {1.2, 3.7, 40.3, 260.0, 650.0})
        for (double phase : {0.0, 30.0, 90.0, 150.0}) {
            const int size = int(2 * radius) + 8;
            Picture p(size, size);
            const BodyDisk d = disk_at(size / 2.0 + 0.3, size / 2.0 - 0.2, radius, phase);
            const double drawn = draw_body_disk(d, p.fb());
            EXPECT_NEAR(p.total(), d.light, 1e-4 * d.light) << radius << " " << phase;
            EXPECT_NEAR(drawn, p.total(), 1e-4 * d.light);
            // Its pixels' margin cut by the frame's edge, the disk itself
            // whole: the light comes from the law's integral instead.
            const int tight = int(std::ceil(2 * radius + 0.5));
            Picture q(tight, tight);
            const BodyDisk e = disk_at(tight / 2.0, tight / 2.0, radius, phase);
            draw_body_disk(e, q.fb());
            EXPECT_NEAR(q.total(), e.light, 0.01 * e.light) << radius << " " << phase;
        }
}

TEST(BodyDisk, TheLitAreaIsTheIlluminatedFraction) {
    // A flat law: every fully lit pixel holds the same light, so the lit
    // area is the total over it.
    for (double phase : {0.0, 45.0, 90.0, 120.0, 160.0}) {
        const double radius = 120;
        Picture p(260, 260);
        BodyDisk d = disk_at(130.4, 129.7, radius, phase);
        d.law = BodyDiskLaw::flat;
        draw_body_disk(d, p.fb());
        double full = 0;
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) full = std::max(full, p.red(x, y));
        const double fraction = p.total() / full / (PI * radius * radius);
        EXPECT_NEAR(fraction, (1 + std::cos(phase * PI / 180)) / 2, 0.005) << phase;
    }
}

TEST(BodyDisk, TheBrightLimbFacesTheSunAndTheNightSideGlows) {
    Picture p(100, 100);
    BodyDisk d = disk_at(50, 50, 30, 100);  // a crescent lit from the right
    d.earthshine = 0.001;
    draw_body_disk(d, p.fb());
    double cx = 0;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) cx += (x + 0.5) * p.red(x, y);
    EXPECT_GT(cx / p.total(), 50 + 10);
    // The dark side, well inside: the full disk's mean brightness times the
    // earthshine ratio.
    const double full_mean =
        d.light / body_disk_phase_law(d.law, d.phase_angle) / (PI * d.radius * d.radius);
    EXPECT_NEAR(p.red(30, 50), d.earthshine * full_mean, 1e-6 * full_mean);
    // Lit from above instead: the light moves up (towards row 0).
    Picture q(100, 100);
    d.limb_x = 0, d.limb_y = -1, d.earthshine = 0;
    draw_body_disk(d, q.fb());
    double cy = 0;
    for (int y = 0; y < q.h; ++y)
        for (int x = 0; x < q.w; ++x) cy += (y + 0.5) * q.red(x, y);
    EXPECT_LT(cy / q.total(), 50 - 10);
}

TEST(BodyDisk, PhaseLawsAreOneAtFullAndFallToNothing) {
    for (BodyDiskLaw law : {BodyDiskLaw::lommel_seeliger, BodyDiskLaw::flat}) {
        EXPECT_DOUBLE_EQ(body_disk_phase_law(law, 0), 1);
        EXPECT_NEAR(body_disk_phase_law(law, PI), 0, 1e-12);
        double last = 1;
        for (int deg = 10; deg < 180; deg += 10) {
            const double v = body_disk_phase_law(law, deg * PI / 180);
            EXPECT_LT(v, last) << deg;
            last = v;
        }
    }
    EXPECT_NEAR(body_disk_phase_law(BodyDiskLaw::flat, PI / 2), 0.5, 1e-12);
}

TEST(BodyDisk, OnlyTheFramesPixelsAreWritten) {
    Picture p(20, 20);
    const BodyDisk d = disk_at(0, 20, 15, 0);  // a quarter inside
    const double drawn = draw_body_disk(d, p.fb());
    EXPECT_NEAR(drawn, d.light / 4, 0.02 * d.light);
    EXPECT_NEAR(p.total(), drawn, 1e-3 * d.light);
}

}  // namespace

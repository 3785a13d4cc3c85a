// The light of the stars under the threshold: kept as a smooth background, so
// that a frame holds the light of every star in view, with the same bits on
// any number of threads and from a file as from memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "libimgops/star_renderer.h"
#include "libimgops/star_shading.h"
#include "libimgops/star_zone_visit.h"
#include "libimgops/test_settings.h"
#include "libimgops/test_stars.h"
#include "libimgops/test_zone_index.h"
#include "osapi/osapi-testing.h"

namespace {

const float kThreshold = 1e-4f;

// Stars in a patch well inside the picture of an unturned camera (which looks
// at longitude 90, latitude 0), luminances from 1e-6 to 1e-2: about half of
// them under the threshold. faint_only: just those.
MemoryStars patch(int n, bool faint_only) {
    std::mt19937 rng(4242);
    std::uniform_real_distribution<double> u(0, 1);
    MemoryStars db;
    for (int i = 0; i < n; i++) {
        const double lon = 80 + 20 * u(rng), lat = -5 + 10 * u(rng);
        const float lum = (float)std::pow(10.0, -6 + 4 * u(rng));
        const unsigned char r = rng() & 255, g = rng() & 255, b = rng() & 255;
        if (!faint_only || lum < kThreshold) db.add(lon, lat, lum, r, g, b);
    }
    return db;
}

// samples > 1: the camera turns a degree during the shutter. focal: in the
// units of the screen window, 16/9 wide on either side of the axis.
Array<camera> unturned(int samples, double focal = 3.2) {
    Array<camera> cams;
    for (int i = 0; i < samples; i++) {
        camera& c = cams.append();
        const double a[3] = {0, samples > 1 ? 0.0175 * i / (samples - 1) : 0, 0};
        c.view = DblMatrix4::from_euler_angles(a);
        c.focal = focal;
        c.znear = 0.1;
        c.zfar = -1;
    }
    return cams;
}

struct Render {
    TestFrame frame = TestFrame(480, 270);
    double light[3] = {0, 0, 0};
};

// The busy sky's look; unbiased, without its bias exponent.
StarRendererData look(double threshold, bool faint, bool unbiased) {
    StarRendererData d = test_settings(TestLook::kBusySky, OP_STARS_PERSPECTIVE);
    d.lum_threshold = threshold;
    d.faint_light = faint;
    if (unbiased) d.inv_bias = 1;
    return d;
}

Render render(StarInput& stars, double threshold, bool faint, int samples, int threads = 2,
              bool unbiased = false, double focal = 3.2) {
    const StarRendererData d = look(threshold, faint, unbiased);
    Render r;
    stars.reset();
    StarRenderer(d, r.frame.fb, stars, unturned(samples, focal)).render_frame(threads);
    for (int y = 0; y < r.frame.h; y++)
        for (int x = 0; x < r.frame.w; x++)
            for (int c = 0; c < 3; c++) r.light[c] += r.frame.chan(x, y, c);
    return r;
}

// The green light of the picture's left half: where the light lies, not only
// how much of it there is.
double left_half_green(const Render& r) {
    double sum = 0;
    for (int y = 0; y < r.frame.h; y++)
        for (int x = 0; x < r.frame.w / 2; x++) sum += r.frame.chan(x, y, 1);
    return sum;
}

}  // namespace

// The background holds what the faint stars give when drawn: the frame with
// the faint light has the light of the frame without it plus that of the
// faint stars drawn as still spots (within 0.5%), which a streak of any number
// of segments spreads out without changing.
TEST(FaintLight, KeepsTheLightOfTheStarsUnderTheThreshold) {
    MemoryStars all = patch(3000, false), faint = patch(3000, true);
    ASSERT_GT(faint.count, 1000u);
    const Render drawn = render(faint, 0, false, 1);
    for (int samples : {1, 5}) {
        SCOPED_TRACE(samples);
        const Render with = render(all, kThreshold, true, samples);
        const Render without = render(all, kThreshold, false, samples);
        for (int c = 0; c < 3; c++) {
            EXPECT_GT(drawn.light[c], 0);
            EXPECT_NEAR((with.light[c] - without.light[c]) / drawn.light[c], 1.0, 0.005) << c;
        }
        // Off, nothing changes: the same frame as before the knob existed,
        // whose stars under the threshold give nothing.
        const Render bright_only = render(all, kThreshold, false, samples);
        EXPECT_TRUE(bright_only.frame.same_bits(without.frame));
    }
}

// A star bright enough to pass the threshold, split into so many segments
// that each peaks under the drawing's cut-off, vanishes; its light is kept.
TEST(FaintLight, KeepsTheLightOfAStarSplitIntoManySegments) {
    MemoryStars one;
    one.add(90, 0, 1.2e-4f);  // shaped and split 1000 ways: a peak of 1.5e-4
    const Render still = render(one, kThreshold, false, 1);
    const Render lost = render(one, kThreshold, false, 1001);
    const Render kept = render(one, kThreshold, true, 1001);
    for (int c = 0; c < 3; c++) {
        EXPECT_GT(still.light[c], 0);
        EXPECT_EQ(lost.light[c], 0) << "the star no longer vanishes: pick a fainter one";
        EXPECT_NEAR(kept.light[c] / still.light[c], 1.0, 0.005) << c;
    }
}

// The same bits on any number of threads, and from a mapped file as from
// records read through a cursor.
TEST(FaintLight, SameBitsOnAnyThreadsAndFromAFile) {
    MemoryStars sky = patch(4000, false);
    osapi_testing::TempDir dir;
    const std::string path = dir.path("sky.nsd");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(sky.records.data(), sizeof(star), sky.records.size(), f),
              sky.records.size());
    std::fclose(f);
    MMAPStarFile file(path.c_str());
    for (int samples : {1, 3}) {
        const Render one = render(sky, kThreshold, true, samples, 1);
        for (int threads : {2, 8}) {
            EXPECT_TRUE(render(sky, kThreshold, true, samples, threads).frame.same_bits(one.frame))
                << samples << " samples, " << threads << " threads";
            EXPECT_TRUE(render(file, kThreshold, true, samples, threads).frame.same_bits(one.frame))
                << samples << " samples, " << threads << " threads, from the file";
        }
    }
}

// Through a zone index whose zones run from brightest to faintest, a frame
// reads each zone only up to its first star under the threshold and takes the
// light of the rest from the zone's light: the frame's light is that of the
// full walk (within 0.5%), on either side of the picture, with the same bits
// on any number of threads; with a bias exponent the zones are read whole.
TEST(FaintLight, ComesFromTheZonesLightThroughAnIndex) {
    const MemoryStars sky = patch(6000, false);
    const std::vector<star> stars(sky.records.begin() + 1, sky.records.end());
    u64 bright = 0;
    for (const star& s : stars) bright += s.luminance >= kThreshold;
    // With distances, the stars west of longitude 90 lie near enough to be
    // drawn at their distance: their zones are read whole.
    std::vector<star> deep = stars;
    for (star& s : deep) s.distance = s.longitude < 90 ? 0.5 : 80;
    osapi_testing::TempDir dir;
    for (int version : {1, 2})
        for (u32 level : {4u, 7u}) {
            if (version == 2 && level == 4) continue;
            const std::string path = dir.path(
                ("sky" + std::to_string(version) + std::to_string(level) + ".nsd").c_str());
            test_zones::write_zoned_database(path, version == 1 ? stars : deep, version, level);
            std::unique_ptr<StarInput> zoned(op_stars_file_input(path.c_str()));
            MMAPStarFile full(path.c_str());
            for (int samples : {1, 5}) {
                SCOPED_TRACE("version " + std::to_string(version) + ", level " +
                             std::to_string(level) + ", " + std::to_string(samples) + " samples");
                const Render by_zones = render(*zoned, kThreshold, true, samples, 2, true);
                const Render by_stars = render(full, kThreshold, true, samples, 2, true);
                for (int c = 0; c < 3; c++)
                    EXPECT_NEAR(by_zones.light[c] / by_stars.light[c], 1.0, 0.005) << c;
                const double left[2] = {left_half_green(by_zones), left_half_green(by_stars)};
                EXPECT_NEAR(left[0] / left[1], 1.0, 0.02);
                for (int threads : {1, 8})
                    EXPECT_TRUE(render(*zoned, kThreshold, true, samples, threads, true)
                                    .frame.same_bits(by_zones.frame));
                // Off, the frame is the full walk's, bit for bit.
                EXPECT_TRUE(
                    render(*zoned, kThreshold, false, samples, 2, true)
                        .frame.same_bits(render(full, kThreshold, false, samples, 2, true).frame));
            }
            // Only the stars the cull keeps are read, where zones look no wider
            // than a cell.
            StarRendererData d = look(kThreshold, true, true);
            TestFrame frame(480, 270);
            const StarFrameSetup setup(d, frame.fb, unturned(1));
            std::vector<StarRecordRange> ranges;
            std::vector<ZoneFaintLight> faint;
            MMAPStarFile& file = static_cast<MMAPStarFile&>(*zoned);
            ASSERT_TRUE(visible_zone_ranges(*file.zones, d, setup, file.records(), ranges, faint));
            u64 read = 0;
            for (const StarRecordRange& r : ranges) read += r.end - r.begin;
            if (level == 4) {
                // Zones wider than a cell of the background: their faint stars
                // are read, to give their light where each lies.
                EXPECT_EQ(read, stars.size());
                EXPECT_EQ(faint.size(), 0u);
            } else if (version == 1) {
                EXPECT_LE(read, bright);
                EXPECT_GT(faint.size(), 0u);
            } else {
                EXPECT_GT(read, bright);
                EXPECT_LT(read, stars.size() * 9 / 10);
                EXPECT_GT(faint.size(), 0u);
            }
            // A bias exponent: every star of the zones in view is read.
            d.inv_bias = 0.8;
            ranges.clear(), faint.clear();
            ASSERT_TRUE(visible_zone_ranges(*file.zones, d, setup, file.records(), ranges, faint));
            read = 0;
            for (const StarRecordRange& r : ranges) read += r.end - r.begin;
            EXPECT_GT(read, bright);
            EXPECT_EQ(faint.size(), 0u);
        }
}

// Through the air the zones' light is dimmed at each zone's centre, as each
// star's is where it lies: the frame's light is still the full walk's.
TEST(FaintLight, ZonesLightGoesThroughTheAir) {
    const MemoryStars sky = patch(6000, false);
    const std::vector<star> stars(sky.records.begin() + 1, sky.records.end());
    osapi_testing::TempDir dir;
    const std::string path = dir.path("air.nsd");
    test_zones::write_zoned_database(path, stars, 1, 7);
    std::unique_ptr<StarInput> zoned(op_stars_file_input(path.c_str()));
    MMAPStarFile full(path.c_str());
    StarRendererData d = look(kThreshold, true, true);
    // The camera's axis 20° above the horizon, the patch 15° to 25°.
    d.atmosphere.on = true;
    const double c = std::cos(20 * M_PI / 180), s = std::sin(20 * M_PI / 180);
    const double m[3][3] = {{1, 0, 0}, {0, c, s}, {0, -s, c}};
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) d.atmosphere.to_scene[i][j] = m[i][j];
        d.atmosphere.zenith[i] = m[1][i];
    }
    d.atmosphere.refraction_a = 2.9e-4;
    d.atmosphere.refraction_b = -3.2e-7;
    for (int ch = 0; ch < 3; ch++) d.atmosphere.extinction[ch] = 0.15 + 0.1 * ch;
    auto light = [&](StarInput& in, const StarRendererData& data) {
        TestFrame f(480, 270);
        in.reset();
        StarRenderer(data, f.fb, in, unturned(1)).render_frame(2);
        std::vector<double> sum(3, 0.0);
        for (int y = 0; y < f.h; y++)
            for (int x = 0; x < f.w; x++)
                for (int ch = 0; ch < 3; ch++) sum[ch] += f.chan(x, y, ch);
        return sum;
    };
    const std::vector<double> by_zones = light(*zoned, d), by_stars = light(full, d);
    StarRendererData airless = d;
    airless.atmosphere.on = false;
    const std::vector<double> bare = light(full, airless);
    for (int ch = 0; ch < 3; ch++) {
        EXPECT_NEAR(by_zones[ch] / by_stars[ch], 1.0, 0.01) << ch;
        EXPECT_LT(by_stars[ch], bare[ch] * 0.7) << ch;  // some 2.9 airmasses
    }
}

// With the faint light, a frame holds the light of every star in view, drawn
// or not: the sum over its pixels equals the sum over the stars of peak
// intensity times the spot's area and colour (within 0.5%), still or turning,
// read star by star or through a zone index.
TEST(FaintLight, TheFrameHoldsEveryStarsLight) {
    const MemoryStars sky = patch(3000, false);
    const std::vector<star> stars(sky.records.begin() + 1, sky.records.end());
    osapi_testing::TempDir dir;
    const std::string path = dir.path("sky.nsd");
    test_zones::write_zoned_database(path, stars, 1, 7);
    std::unique_ptr<StarInput> zoned(op_stars_file_input(path.c_str()));
    MemoryStars all = sky;
    const StarRendererData d = look(kThreshold, true, true);
    TestFrame frame(480, 270);
    const StarFrameSetup f(d, frame.fb, unturned(1));
    double expected[3] = {0, 0, 0};
    for (const star& s : stars) {
        const float intensity = star_intensity(d, f, s.luminance);
        const Color3 c = star_color(d, f, &s);
        for (int ch = 0; ch < 3; ch++)
            expected[ch] += double(intensity) * M_PI * f.spot[0] * f.spot[1] * c[ch];
    }
    for (StarInput* input : {static_cast<StarInput*>(&all), zoned.get()})
        for (int samples : {1, 5}) {
            SCOPED_TRACE(std::to_string(samples) + " samples" + (input == &all ? "" : ", zoned"));
            const Render r = render(*input, kThreshold, true, samples, 2, true);
            for (int ch = 0; ch < 3; ch++) EXPECT_NEAR(r.light[ch] / expected[ch], 1.0, 0.005);
        }
}

// Through an index the faint light lies where its stars lie at every focal
// length: whether a zone looks smaller than a cell of the background or wider
// than the whole picture, the frame holds the light of the full walk, all of
// it and on either side of the picture.
TEST(FaintLight, ThroughAnIndexTheSameLightAtEveryFocalLength) {
    // A dense patch around the view axis, of stars from 1e-6 to 1e-2.
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<star> stars;
    for (int i = 0; i < 20000; i++) {
        star s = {};
        s.longitude = 88 + 4 * u(rng), s.latitude = -2 + 4 * u(rng);
        s.luminance = (float)std::pow(10.0, -6 + 4 * u(rng));
        for (int c = 0; c < 3; c++) s.color[c] = (unsigned char)(rng() & 255);
        stars.push_back(s);
    }
    // The focal lengths of a 24.576 mm wide film back, in the window's units.
    const double kUnitsPerMm = 2 * (16.0 / 9) / 24.576;
    osapi_testing::TempDir dir;
    for (u32 level : {4u, 7u, 8u}) {
        const std::string path = dir.path(("sky" + std::to_string(level) + ".nsd").c_str());
        test_zones::write_zoned_database(path, stars, 1, level);
        std::unique_ptr<StarInput> zoned(op_stars_file_input(path.c_str()));
        MMAPStarFile full(path.c_str());
        for (double threshold : {1e-4, 1e-3})
            for (double mm : {35, 300, 1000, 2000, 5000}) {
                SCOPED_TRACE("level " + std::to_string(level) + ", threshold " +
                             std::to_string(threshold) + ", " + std::to_string(int(mm)) + " mm");
                const double focal = mm * kUnitsPerMm;
                const Render by_zones = render(*zoned, threshold, true, 1, 2, true, focal);
                const Render by_stars = render(full, threshold, true, 1, 2, true, focal);
                const Render drawn = render(full, threshold, false, 1, 2, true, focal);
                // The faint light is there at all.
                EXPECT_GT(by_stars.light[1], drawn.light[1]);
                for (int c = 0; c < 3; c++)
                    EXPECT_NEAR(by_zones.light[c] / by_stars.light[c], 1.0, 0.005) << c;
                const double left[2] = {left_half_green(by_zones), left_half_green(by_stars)};
                EXPECT_NEAR(left[0] / left[1], 1.0, 0.01);
            }
    }
}

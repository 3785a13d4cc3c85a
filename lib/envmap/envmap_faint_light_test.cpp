// The light of the stars too faint to draw: the tents that spread it tile
// each axis, the map's total light holds every star's (lat-long and cube,
// over the poles, the seam and cube edges), the background lies where the
// faint stars are and is even where they are, the option off leaves no
// trace, and a map is the same on any number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lib/envmap/envmap_render.h"
#include "lib/envmap/envmap_testing.h"
#include "libimgops/stars.h"

namespace {

using envmap_testing::Star;

const char* name(SkyMapLayout layout) {
    return layout == SkyMapLayout::kLatLong ? "lat-long" : "cube";
}

// n stars spread evenly over the sphere (a Fibonacci lattice), of one
// luminance.
std::vector<Star> even_sky(int n, float luminance) {
    std::vector<Star> out;
    const double golden = M_PI * (3 - std::sqrt(5.0));
    for (int k = 0; k < n; ++k) {
        const double z = 1 - (2 * k + 1.0) / n;
        out.push_back(
            {std::fmod(k * golden, 2 * M_PI) * 180 / M_PI, std::asin(z) * 180 / M_PI, luminance});
    }
    return out;
}

// Catalogue places on the hard parts of each layout (as in the light tests).
struct Place {
    const char* name;
    double ra, dec;
};
const Place kPlaces[] = {
    {"equator", 10.3, 0.0},
    {"north pole", 0.0, 90.0},
    {"south pole", 0.0, -90.0},
    {"latitude -89.9", 20.0, -89.9},
    {"seam", 90.0, 20.0},
    {"cube face edge +X/-Z", 45.0, 0.0},
    {"cube corner +X+Y-Z", 45.0, 35.26438968},
    {"cube edge +Y/+Z", 270.0, 45.0},
};

// Σ of every star's light, drawn or not, for white stars under `o`:
// luminance^(1/bias) × brightness.
double all_light(const std::vector<Star>& stars, const EnvmapOptions& o) {
    double sum = 0;
    for (const Star& s : stars)
        if (s.luminance > 0) sum += std::pow(double(s.luminance), 1 / o.bias) * o.brightness;
    return sum;
}

TEST(EnvmapFaintLight, MapHoldsEveryStarsLightDrawnOrNot) {
    // Many faint stars over the whole sky, faint and drawn stars on the hard
    // places of each layout, and stars that give no light or have no place.
    std::vector<Star> stars = even_sky(20000, 0.002f);
    for (const Place& p : kPlaces) {
        stars.push_back({p.ra, p.dec, 0.5f});  // drawn
        stars.push_back({p.ra + 0.01, p.dec, 0.004f});
        stars.push_back({p.ra, p.dec * 0.999, 0.009f});
    }
    std::vector<Star> lost = {{NAN, 10, 0.004f}, {10, INFINITY, 0.004f}};
    std::vector<Star> dark = {{10, 10, 0.0f}, {10, 10, -0.004f}};
    std::vector<Star> all = stars;
    all.insert(all.end(), lost.begin(), lost.end());
    all.insert(all.end(), dark.begin(), dark.end());
    const std::vector<star> records = envmap_testing::records(all);

    for (SkyMapLayout layout : {SkyMapLayout::kLatLong, SkyMapLayout::kCube})
        for (int size : {layout == SkyMapLayout::kLatLong ? 256 : 64,
                         layout == SkyMapLayout::kLatLong ? 2048 : 256}) {
            EnvmapOptions o = envmap_testing::plain_options(layout, size);
            o.lum_threshold = 0.01;
            o.bias = 2;
            o.brightness = 3;
            o.faint_light = true;
            EnvmapResult r;
            const std::vector<float> rgb =
                render_envmap_pixels(o, records.data(), uint32_t(records.size()), &r);
            EXPECT_EQ(r.stars, std::size(kPlaces)) << name(layout) << " " << size;
            EXPECT_EQ(r.faint, stars.size() - std::size(kPlaces)) << name(layout) << " " << size;
            EXPECT_EQ(r.not_finite, lost.size()) << name(layout) << " " << size;
            const double expected = all_light(stars, o);
            const envmap_testing::Light light = envmap_testing::total_light(rgb, r.geometry);
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(light.rgb[ch] / expected, 1.0, 0.005)
                    << name(layout) << " " << size << " channel " << ch;
            // Far better than asked, in fact: only rounding and the cube's
            // quadrature stand between the two.
            EXPECT_NEAR(light.rgb[1] / expected, 1.0, 1e-4) << name(layout) << " " << size;
        }
}

TEST(EnvmapFaintLight, MapsOfOneCellKeepTheLightToo) {
    // Maps too small for more than a cell or two along an axis.
    const std::vector<Star> stars = even_sky(3000, 0.002f);
    const std::vector<star> records = envmap_testing::records(stars);
    for (SkyMapLayout layout : {SkyMapLayout::kLatLong, SkyMapLayout::kCube})
        for (int size : {1, 2, 4, 18}) {
            if (layout == SkyMapLayout::kLatLong && size % 2 != 0) continue;
            EnvmapOptions o = envmap_testing::plain_options(layout, size);
            o.lum_threshold = 1;
            o.faint_light = true;
            o.mipmaps = false;
            EnvmapResult r;
            const std::vector<float> rgb =
                render_envmap_pixels(o, records.data(), uint32_t(records.size()), &r);
            const envmap_testing::Light light = envmap_testing::total_light(rgb, r.geometry);
            EXPECT_NEAR(light.rgb[0] / all_light(stars, o), 1.0, 1e-4) << name(layout) << size;
        }
}

TEST(EnvmapFaintLight, BackgroundLiesWhereTheFaintStarsAre) {
    // A clump of faint stars on each hard place: the background's centroid
    // within a cell (3°) of it, and its light within three cells.
    for (SkyMapLayout layout : {SkyMapLayout::kLatLong, SkyMapLayout::kCube})
        for (const Place& p : kPlaces) {
            EnvmapOptions o = envmap_testing::plain_options(
                layout, layout == SkyMapLayout::kLatLong ? 1024 : 256);
            o.lum_threshold = 1;
            o.faint_light = true;
            std::vector<Star> clump;
            for (int k = 0; k < 10; ++k) clump.push_back({p.ra + 0.03 * k, p.dec, 0.1f});
            const std::vector<star> records = envmap_testing::records(clump);
            EnvmapResult r;
            const std::vector<float> rgb =
                render_envmap_pixels(o, records.data(), uint32_t(records.size()), &r);
            ASSERT_EQ(r.stars, 0u);
            ASSERT_EQ(r.faint, clump.size());
            const Vec3 at = envmap_testing::map_direction_of(o, p.ra, p.dec);
            const double cell = 3 * M_PI / 180;
            const Vec3 c = envmap_testing::centroid(rgb, r.geometry, at, 6 * cell);
            EXPECT_LT(std::acos(std::min(1.0, dot(c, at))), cell) << p.name << " " << name(layout);
            double near = 0, total = 0;
            for (int y = 0; y < r.geometry.height(); ++y)
                for (int x = 0; x < r.geometry.width(); ++x) {
                    const double v =
                        rgb[(size_t(y) * size_t(r.geometry.width()) + size_t(x)) * 3 + 1] *
                        envmap_testing::pixel_solid_angle(r.geometry, x, y);
                    total += v;
                    if (dot(envmap_testing::pixel_direction(r.geometry, x, y), at) >
                        std::cos(3 * cell))
                        near += v;
                }
            EXPECT_GT(near / total, 0.999) << p.name << " " << name(layout);
        }
}

TEST(EnvmapFaintLight, EvenFaintStarsGiveAnEvenBackground) {
    // Stars evenly over the sky: every pixel near their mean radiance, at the
    // poles, the seam and the cube's edges and corners too. (Enough stars
    // that the narrow cells at a lat-long map's poles hold more than a few;
    // there the tents' weighting leaves the pole itself some 8% low.)
    const std::vector<Star> stars = even_sky(1000000, 0.0001f);
    const std::vector<star> records = envmap_testing::records(stars);
    for (SkyMapLayout layout : {SkyMapLayout::kLatLong, SkyMapLayout::kCube}) {
        EnvmapOptions o =
            envmap_testing::plain_options(layout, layout == SkyMapLayout::kLatLong ? 512 : 128);
        o.lum_threshold = 1;
        o.faint_light = true;
        EnvmapResult r;
        const std::vector<float> rgb =
            render_envmap_pixels(o, records.data(), uint32_t(records.size()), &r);
        const double mean = 1000000 * 0.0001 / (4 * M_PI * SKY_MAP_ARCMIN2_PER_SR);
        float lo = rgb[1], hi = rgb[1];
        for (size_t k = 1; k < rgb.size(); k += 3)
            lo = std::min(lo, rgb[k]), hi = std::max(hi, rgb[k]);
        EXPECT_GT(lo / mean, 0.85) << name(layout);
        EXPECT_LT(hi / mean, 1.15) << name(layout);
    }
}

TEST(EnvmapFaintLight, OffLeavesNoTraceAndOnAddsNothingWithoutFaintStars) {
    const std::vector<Star> drawn = {{10, 20, 1.0f}, {90, 0, 2.0f}, {0, 90, 0.5f}};
    std::vector<Star> with_faint = drawn;
    for (const Star& s : even_sky(500, 0.001f)) with_faint.push_back(s);
    const std::vector<star> only = envmap_testing::records(drawn);
    const std::vector<star> both = envmap_testing::records(with_faint);
    for (SkyMapLayout layout : {SkyMapLayout::kLatLong, SkyMapLayout::kCube}) {
        EnvmapOptions o =
            envmap_testing::plain_options(layout, layout == SkyMapLayout::kLatLong ? 256 : 64);
        o.lum_threshold = 0.01;
        const std::vector<float> plain =
            render_envmap_pixels(o, only.data(), uint32_t(only.size()));
        EXPECT_TRUE(render_envmap_pixels(o, both.data(), uint32_t(both.size())) == plain)
            << name(layout);
        o.faint_light = true;
        EXPECT_TRUE(render_envmap_pixels(o, only.data(), uint32_t(only.size())) == plain)
            << name(layout);
        EXPECT_FALSE(render_envmap_pixels(o, both.data(), uint32_t(both.size())) == plain)
            << name(layout);
    }
}

TEST(EnvmapFaintLight, SameMapWhateverTheThreads) {
    // More records than one block holds, so that blocks are joined.
    const std::vector<Star> stars = even_sky(300000, 0.0003f);
    const std::vector<star> records = envmap_testing::records(stars);
    for (SkyMapLayout layout : {SkyMapLayout::kLatLong, SkyMapLayout::kCube}) {
        EnvmapOptions o =
            envmap_testing::plain_options(layout, layout == SkyMapLayout::kLatLong ? 256 : 64);
        o.lum_threshold = 0.001;
        o.faint_light = true;
        o.threads = 1;
        const std::vector<float> one =
            render_envmap_pixels(o, records.data(), uint32_t(records.size()));
        for (int threads : {2, 3}) {
            o.threads = threads;
            EXPECT_TRUE(render_envmap_pixels(o, records.data(), uint32_t(records.size())) == one)
                << name(layout) << " " << threads << " threads";
        }
    }
}

}  // namespace

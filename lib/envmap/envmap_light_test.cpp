// A map's light and spot shapes: every star's light conserved wherever it
// lies (equator, near and on the poles, the lat-long seam, cube edges and
// corners), spots round on the sky, and a Gaussian of the asked width.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lib/envmap/envmap_render.h"
#include "lib/envmap/envmap_testing.h"
#include "libimgops/stars.h"

namespace {

struct Place {
    const char* name;
    double ra, dec;
};

// Catalogue places that land on the hard parts of each layout (the ICRS
// world: +Y the pole, longitude ±180° where RA is 90°).
const Place kPlaces[] = {
    {"equator", 10.3, 0.0},
    {"latitude 89.9", 200.0, 89.9},
    {"north pole", 0.0, 90.0},
    {"south pole", 0.0, -90.0},
    {"seam", 90.0, 20.0},
    {"seam at the equator", 90.0, 0.0},
    {"cube face edge +X/-Z", 45.0, 0.0},
    {"cube corner +X+Y-Z", 45.0, 35.26438968},
    {"cube corner -X-Y+Z", 225.0, -35.26438968},
    {"cube edge +Y/+Z", 270.0, 45.0},
};

TEST(EnvmapLight, EveryStarsLightIsConservedWhereverItLies) {
    for (SkyMapLayout layout : {SkyMapLayout::kLatLong, SkyMapLayout::kCube})
        for (double spot_pixels : {0.5, 1.5, 4.0})
            for (const Place& p : kPlaces) {
                EnvmapOptions o = envmap_testing::plain_options(
                    layout, layout == SkyMapLayout::kLatLong ? 512 : 128);
                o.spot_arcsec = spot_pixels / 1.5 * envmap_spot_arcsec(o);
                const std::vector<star> stars = envmap_testing::records({{p.ra, p.dec, 2.0f}});
                EnvmapResult r;
                const std::vector<float> rgb =
                    render_envmap_pixels(o, stars.data(), uint32_t(stars.size()), &r);
                ASSERT_EQ(r.stars, 1u);
                const envmap_testing::Light light = envmap_testing::total_light(rgb, r.geometry);
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(light.rgb[ch], 2.0, 2.0 * 1e-3)
                        << p.name << (layout == SkyMapLayout::kLatLong ? " lat-long" : " cube")
                        << " spot " << spot_pixels << " px, channel " << ch;
            }
}

TEST(EnvmapLight, SpotsAreRoundOnTheSkyWithTheAskedWidth) {
    // Second moments in angle about the star, in its tangent plane: equal
    // along both axes, no cross term, and σ² of the asked FWHM.
    for (SkyMapLayout layout : {SkyMapLayout::kLatLong, SkyMapLayout::kCube})
        for (const Place& p : kPlaces) {
            EnvmapOptions o =
                envmap_testing::plain_options(layout, layout == SkyMapLayout::kLatLong ? 512 : 128);
            o.spot_arcsec = 8 * envmap_spot_arcsec(o);  // 12 pixels: pixel size hardly matters
            const std::vector<star> stars = envmap_testing::records({{p.ra, p.dec, 1.0f}});
            EnvmapResult r;
            const std::vector<float> rgb =
                render_envmap_pixels(o, stars.data(), uint32_t(stars.size()), &r);
            const envmap_testing::Moments m = envmap_testing::moments(
                rgb, r.geometry, envmap_testing::map_direction_of(o, p.ra, p.dec));
            const double sigma = *o.spot_arcsec / 3600 * M_PI / 180 / std::sqrt(8 * std::log(2.0));
            const char* where = layout == SkyMapLayout::kLatLong ? " lat-long" : " cube";
            EXPECT_NEAR(m.uu / m.vv, 1.0, 0.01) << p.name << where;
            EXPECT_NEAR(m.uv / std::sqrt(m.uu * m.vv), 0.0, 0.01) << p.name << where;
            EXPECT_NEAR((m.uu + m.vv) / 2 / (sigma * sigma), 1.0, 0.01) << p.name << where;
            EXPECT_LT(m.offset, 0.01 * sigma) << p.name << where;
        }
}

TEST(EnvmapLight, SameMapWhateverTheThreads) {
    EnvmapOptions o = envmap_testing::plain_options(SkyMapLayout::kLatLong, 256);
    std::vector<envmap_testing::Star> many;
    for (int k = 0; k < 300; ++k)
        many.push_back({std::fmod(k * 47.3, 360.0),
                        std::asin(std::fmod(k * 0.731, 2.0) - 1) * 180 / M_PI,
                        float(0.01 + k % 7)});
    const std::vector<star> stars = envmap_testing::records(many);
    o.threads = 1;
    const std::vector<float> one = render_envmap_pixels(o, stars.data(), uint32_t(stars.size()));
    o.threads = 2;
    const std::vector<float> two = render_envmap_pixels(o, stars.data(), uint32_t(stars.size()));
    EXPECT_TRUE(one == two);
}

}  // namespace

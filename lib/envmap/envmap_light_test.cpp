// A map's light and spot shapes: every star's light conserved wherever it
// lies (equator, near and on the poles, the lat-long seam, cube edges and
// corners), spots round on the sky, and a Gaussian of the asked width.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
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

// The direction at fractions (u, v) across the pixel holding d: along the
// lat-long map's columns and rows, or the cube face's p and q.
Vec3 across_pixel(const SkyMapGeometry& g, const Vec3& d, double u, double v) {
    if (g.layout == SkyMapLayout::kLatLong) {
        double x, y;
        latlong_position(d, g.size, x, y);
        return latlong_direction(std::floor(x) + u, std::floor(y) + v, g.size);
    }
    int face;
    double p, q;
    cube_face_of(d, face, p, q);
    const double cell = 2.0 / g.size;
    const auto corner = [&](double c) { return std::floor((c + 1) / cell) * cell - 1; };
    return normalized(cube_face_point(face, corner(p) + u * cell, corner(q) + v * cell));
}

// Spots far narrower than a pixel, down to where the integration over a
// pixel can no longer resolve them and below, keep the star's light wherever
// it lies within a pixel (corners, edges, centres, the poles and the seam),
// and the light stays where the star is.
TEST(EnvmapLight, SpotsNarrowerThanAPixelKeepTheirLight) {
    const double spot_pixels[] = {1e-6, 0.008, 0.05, 0.1, 0.15, 0.16, 0.17, 0.2, 0.3};
    for (SkyMapLayout layout : {SkyMapLayout::kLatLong, SkyMapLayout::kCube}) {
        const int size = layout == SkyMapLayout::kLatLong ? 128 : 32;
        const SkyMapGeometry g{layout, size};
        // The hard places themselves, and steps of a fifth of a pixel across
        // the pixel holding two of them, both ways.
        std::vector<Vec3> where;
        for (const Place& p : kPlaces) {
            const Vec3 d = envmap_testing::map_direction_of(
                envmap_testing::plain_options(layout, size), p.ra, p.dec);
            where.push_back(d);
            if (std::string(p.name) == "equator" || std::string(p.name) == "cube corner +X+Y-Z")
                for (int i = 0; i <= 5; ++i)
                    for (int j = 0; j <= 5; ++j)
                        where.push_back(across_pixel(g, d, i / 5.0, j / 5.0));
        }
        for (double spot : spot_pixels)
            for (const Vec3& d : where) {
                EnvmapOptions o = envmap_testing::plain_options(layout, size);
                o.spot_arcsec = spot / 1.5 * envmap_spot_arcsec(o);
                const double dec = std::asin(std::clamp(d.y, -1.0, 1.0)) * 180 / M_PI;
                const double ra = std::atan2(-d.z, d.x) * 180 / M_PI;
                const std::vector<star> stars = envmap_testing::records({{ra, dec, 2.0f}});
                EnvmapResult r;
                const std::vector<float> rgb =
                    render_envmap_pixels(o, stars.data(), uint32_t(stars.size()), &r);
                const envmap_testing::Light light = envmap_testing::total_light(rgb, r.geometry);
                const double pixel =
                    layout == SkyMapLayout::kLatLong ? 2 * M_PI / size : 2.0 / size;
                const Vec3 at = envmap_testing::centroid(rgb, g, d, 3 * pixel);
                const char* name = layout == SkyMapLayout::kLatLong ? " lat-long" : " cube";
                EXPECT_NEAR(light.rgb[1], 2.0, 2.0 * 1e-3)
                    << "spot " << spot << " px" << name << " at " << d.x << "," << d.y << ","
                    << d.z;
                EXPECT_LT(std::acos(std::min(1.0, dot(at, d))), 0.6 * pixel)
                    << "spot " << spot << " px" << name;
            }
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

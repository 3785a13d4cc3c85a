// Where things lie in a map: the layouts against OpenEXR's own envmap
// helpers, named stars at their known pixels in every frame and for both up
// axes, and the lat-long and cube maps of one sky agreeing with each other.
#include <gtest/gtest.h>

#include <ImfEnvmap.h>

#include <cmath>
#include <vector>

#include "lib/envmap/envmap_render.h"
#include "lib/envmap/envmap_testing.h"

namespace {

Imath::V3f v3f(const Vec3& d) {
    return Imath::V3f(float(d.x), float(d.y), float(d.z));
}

TEST(EnvmapLayout, LatLongIsOpenExrsWithPixelsAsCells) {
    // OpenEXR puts the first and last pixel centres on the edges: its
    // coordinates are ours scaled by (w − 1) / w and (h − 1) / h.
    const int w = 64, h = 32;
    const Imath::Box2i dw(Imath::V2i(0, 0), Imath::V2i(w - 1, h - 1));
    for (int k = 0; k < 200; ++k) {
        const double ra = std::fmod(k * 37.7, 360.0), dec = std::fmod(k * 13.3, 178.0) - 89;
        const Vec3 d = world_from_icrs(ra, dec);
        double x, y;
        latlong_position(d, w, x, y);
        const Imath::V2f imf = Imf::LatLongMap::pixelPosition(dw, v3f(d));
        EXPECT_NEAR(x * (w - 1) / w, imf.x, 1e-3) << ra << " " << dec;
        EXPECT_NEAR(y * (h - 1) / h, imf.y, 1e-3) << ra << " " << dec;
        const Vec3 back = latlong_direction(x, y, w);
        EXPECT_LT(arcsec_between(back, d), 1e-6);
    }
}

TEST(EnvmapLayout, CubeIsOpenExrsFaceOrderAndOrientation) {
    const int e = 5;
    const Imath::Box2i dw(Imath::V2i(0, 0), Imath::V2i(e - 1, 6 * e - 1));
    for (int face = 0; face < 6; ++face)
        for (int i = 0; i < e; ++i)
            for (int j = 0; j < e; ++j) {
                int x, y;
                cube_image_pixel(face, i, j, e, x, y);
                const Imath::V2f imf = Imf::CubeMap::pixelPosition(Imf::CubeMapFace(face), dw,
                                                                   Imath::V2f(float(i), float(j)));
                EXPECT_EQ(x, int(imf.x)) << face << " " << i << " " << j;
                EXPECT_EQ(y, int(imf.y)) << face << " " << i << " " << j;
                int f2, i2, j2;
                cube_face_cell(x, y, e, f2, i2, j2);
                EXPECT_TRUE(f2 == face && i2 == i && j2 == j);
                // The cell's direction is OpenEXR's for the same place in the face.
                const double p = -1 + 2.0 * i / (e - 1), q = -1 + 2.0 * j / (e - 1);
                const Vec3 ours = normalized(cube_face_point(face, p, q));
                const Imath::V3f theirs = Imf::CubeMap::direction(Imf::CubeMapFace(face), dw,
                                                                  Imath::V2f(float(i), float(j)))
                                              .normalized();
                EXPECT_NEAR(ours.x, theirs.x, 1e-6);
                EXPECT_NEAR(ours.y, theirs.y, 1e-6);
                EXPECT_NEAR(ours.z, theirs.z, 1e-6);
            }
    for (int k = 0; k < 500; ++k) {
        const Vec3 d = world_from_icrs(std::fmod(k * 37.7, 360.0), std::fmod(k * 13.3, 178.0) - 89);
        int face;
        double p, q;
        cube_face_of(d, face, p, q);
        Imf::CubeMapFace theirs;
        Imath::V2f pif;
        Imf::CubeMap::faceAndPixelPosition(v3f(d), dw, theirs, pif);
        EXPECT_EQ(face, int(theirs));
    }
}

struct Named {
    const char* name;
    double ra, dec;  // ICRS, degrees
};
const Named kPolaris = {"Polaris", 37.95456067, 89.26410897};
const Named kSirius = {"Sirius", 101.28715533, -16.71611586};
const Named kBetelgeuse = {"Betelgeuse", 88.79293899, 7.40706400};
// The galactic centre and north pole (l = 0, b = 0; b = 90) in ICRS.
const Named kGalacticCentre = {"galactic centre", 266.40498829, -28.93617776};
const Named kGalacticPole = {"galactic north pole", 192.85948121, 27.12825118};

// Where the star's light centre lies in a rendered map of it, in pixels.
void rendered_position(const EnvmapOptions& o, const Named& s, double& x, double& y) {
    const std::vector<star> stars = envmap_testing::records({{s.ra, s.dec, 1.0f}});
    EnvmapResult r;
    const std::vector<float> rgb =
        render_envmap_pixels(o, stars.data(), uint32_t(stars.size()), &r);
    const Vec3 near = envmap_testing::map_direction_of(o, s.ra, s.dec);
    sky_map_position(r.geometry, envmap_testing::centroid(rgb, r.geometry, near, 0.05), x, y);
}

TEST(EnvmapLayout, NamedStarsStandAtTheirPixels) {
    const int w = 1024, h = 512;
    struct Case {
        EnvmapFrame frame;
        EnvmapUp up;
        Named star;
        double x, y;  // expected centre, pixels
    };
    // Expected places worked from each convention's own formula: OpenEXR's
    // x = (0.5 − atan2(X, Z) / 2π) w of the node's world (cos δ cos α, sin δ,
    // −cos δ sin α), y = (0.5 − latitude / π) h; Blender's u = 0.5 −
    // atan2(Y, X) / 2π of its world (x, −z, y), the top row +Z.
    const auto openexr = [&](double lon_deg, double lat_deg, double& x, double& y) {
        x = (0.5 - lon_deg / 360) * w, y = (0.5 - lat_deg / 180) * h;
    };
    std::vector<Case> cases;
    for (const Named& s : {kSirius, kBetelgeuse, kPolaris}) {
        const Vec3 d = world_from_icrs(s.ra, s.dec);
        Case c{EnvmapFrame::kIcrs, EnvmapUp::kY, s, 0, 0};
        openexr(std::atan2(d.x, d.z) * 180 / M_PI, s.dec, c.x, c.y);
        cases.push_back(c);
        // Blender: the world's (x, −z, y).
        Case b{EnvmapFrame::kIcrs, EnvmapUp::kZ, s, 0, 0};
        b.x = (0.5 - std::atan2(-d.z, d.x) / (2 * M_PI)) * w;
        b.y = (0.5 - s.dec / 180) * h;
        cases.push_back(b);
    }
    // Galactic: the centre along +X (longitude 90° in OpenEXR's terms), the
    // pole on the top row.
    cases.push_back({EnvmapFrame::kGalactic, EnvmapUp::kY, kGalacticCentre, 0.25 * w, 0.5 * h});
    cases.push_back({EnvmapFrame::kGalactic, EnvmapUp::kZ, kGalacticCentre, 0.5 * w, 0.5 * h});
    for (const Case& c : cases) {
        EnvmapOptions o = envmap_testing::plain_options(SkyMapLayout::kLatLong, w);
        o.frame = c.frame;
        o.up = c.up;
        double x, y;
        rendered_position(o, c.star, x, y);
        const char* up = c.up == EnvmapUp::kY ? " up y" : " up z";
        if (c.star.dec < 89) {  // longitude means little beside the pole
            EXPECT_NEAR(x, c.x, 0.02) << c.star.name << up;
        }
        EXPECT_NEAR(y, c.y, 0.02) << c.star.name << up;
    }
    EnvmapOptions o = envmap_testing::plain_options(SkyMapLayout::kLatLong, w);
    o.frame = EnvmapFrame::kGalactic;
    const Vec3 pole = envmap_testing::map_direction_of(o, kGalacticPole.ra, kGalacticPole.dec);
    EXPECT_GT(pole.y, std::cos(1e-6));
}

TEST(EnvmapLayout, LatLongAndCubeMapsOfOneSkyAgree) {
    // Stars on faces, edges and corners; each one's light near it and its
    // light centre the same in both layouts.
    const std::vector<envmap_testing::Star> sky = {
        {10, 5, 1}, {45, 0, 2}, {45, 35.26438968, 0.5}, {270, 45, 1}, {200, -60, 3}, {90, 0, 1}};
    EnvmapOptions ll = envmap_testing::plain_options(SkyMapLayout::kLatLong, 1024);
    EnvmapOptions cube = envmap_testing::plain_options(SkyMapLayout::kCube, 256);
    ll.spot_arcsec = cube.spot_arcsec = 2400;  // 2 to 3 pixels in both
    const std::vector<star> stars = envmap_testing::records(sky);
    EnvmapResult rl, rc;
    const std::vector<float> a =
        render_envmap_pixels(ll, stars.data(), uint32_t(stars.size()), &rl);
    const std::vector<float> b =
        render_envmap_pixels(cube, stars.data(), uint32_t(stars.size()), &rc);
    const auto light_near = [](const std::vector<float>& rgb, const SkyMapGeometry& g,
                               const Vec3& s) {
        double sum = 0;
        for (int y = 0; y < g.height(); ++y)
            for (int x = 0; x < g.width(); ++x)
                if (dot(envmap_testing::pixel_direction(g, x, y), s) > std::cos(0.02))
                    sum += rgb[(size_t(y) * size_t(g.width()) + size_t(x)) * 3 + 1] *
                           envmap_testing::pixel_solid_angle(g, x, y) * SKY_MAP_ARCMIN2_PER_SR;
        return sum;
    };
    for (const envmap_testing::Star& s : sky) {
        const Vec3 d = envmap_testing::map_direction_of(ll, s.ra, s.dec);
        EXPECT_NEAR(light_near(a, rl.geometry, d), s.luminance, 1e-3 * s.luminance) << s.ra;
        EXPECT_NEAR(light_near(b, rc.geometry, d), s.luminance, 1e-3 * s.luminance) << s.ra;
        const Vec3 ca = envmap_testing::centroid(a, rl.geometry, d, 0.02);
        const Vec3 cb = envmap_testing::centroid(b, rc.geometry, d, 0.02);
        EXPECT_LT(arcsec_between(ca, cb), 2.0) << s.ra << " " << s.dec;  // pixels are ~1270"
        EXPECT_LT(arcsec_between(ca, d), 2.0) << s.ra << " " << s.dec;
    }
}

}  // namespace

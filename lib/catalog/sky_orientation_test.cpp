// Catalogue positions seen through the engine's camera: longitude = right
// ascension and latitude = declination must show the sky as it is, not
// mirrored. For an upright camera facing Orion, Betelgeuse is up and to the
// left of Rigel, with the belt between them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/newmatrix.h"
#include "lib/catalog/catalog_import.h"
#include "lib/catalog/string_input.h"
#include "libimgops/stars.h"

namespace {

struct Collect : StarSink {
    std::vector<CatalogStar> stars;
    void add(const CatalogStar& s) override { stars.push_back(s); }
};

const double DEG = M_PI / 180.0;
const double ORION = 83.8;  // right ascension of the middle of Orion, degrees

// A world-to-camera matrix (row vectors: p × view) from the camera's right, up
// and forward axes given in world coordinates.
DblMatrix4 view_from_axes(const double right[3], const double up[3], const double fwd[3]) {
    DblMatrix4 v = DblMatrix4::the_identity();
    for (int i = 0; i < 3; ++i) {
        v(i, 0) = right[i];
        v(i, 1) = up[i];
        v(i, 2) = fwd[i];
    }
    return v;
}

// The engine's own convention: a camera looks along +Z of its space with +Y up
// and +X to the right; turning it about the vertical axis to face Orion.
DblMatrix4 engine_camera() {
    double f[3] = {std::cos(ORION * DEG), 0, std::sin(ORION * DEG)};
    double u[3] = {0, 1, 0};
    double r[3] = {f[2], 0, -f[0]};  // a rotation of the identity camera (det +1)
    return view_from_axes(r, u, f);
}

// A compositor camera (right-handed, looking down its local −Z, +Y up) aimed
// at Orion, turned into a view the way the node does it: flip Z on both sides
// (S·M·S with S = diag(1, 1, −1, 1)) and invert.
DblMatrix4 compositor_camera() {
    // Orion's direction in the compositor's world: the engine's with Z negated.
    double dir[3] = {std::cos(ORION * DEG), 0, -std::sin(ORION * DEG)};
    double z[3] = {-dir[0], -dir[1], -dir[2]};  // the camera looks down −Z
    double y[3] = {0, 1, 0};
    double x[3] = {y[1] * z[2] - y[2] * z[1], y[2] * z[0] - y[0] * z[2], y[0] * z[1] - y[1] * z[0]};
    DblMatrix4 world = DblMatrix4::the_identity();  // rows: the camera's axes
    for (int i = 0; i < 3; ++i) {
        world(0, i) = x[i];
        world(1, i) = y[i];
        world(2, i) = z[i];
    }
    for (int k : {2, 6, 8, 9, 11, 14}) world.v[k] = -world.v[k];
    return world.inverse();
}

}  // namespace

TEST(SkyOrientation, OrionIsNotMirrored) {
    // The three stars as the bundled catalogue gives them.
    const char* orion =
        "{\"type\":\"FeatureCollection\",\"features\":["
        "{\"type\":\"Feature\",\"id\":27989,\"properties\":{\"mag\":0.45,\"bv\":\"1.500\"},"
        "\"geometry\":{\"type\":\"Point\",\"coordinates\":[88.7929,7.4071]}},"
        "{\"type\":\"Feature\",\"id\":24436,\"properties\":{\"mag\":0.18,\"bv\":\"-0.030\"},"
        "\"geometry\":{\"type\":\"Point\",\"coordinates\":[78.6345,-8.2016]}},"
        "{\"type\":\"Feature\",\"id\":26311,\"properties\":{\"mag\":1.69,\"bv\":\"-0.184\"},"
        "\"geometry\":{\"type\":\"Point\",\"coordinates\":[84.0534,-1.2019]}}]}";
    StringInput in(orion);
    Collect c;
    import_catalog(in, "orion.json", ImportOptions(), c);
    ASSERT_EQ(c.stars.size(), 3u);

    struct {
        const char* name;
        DblMatrix4 view;
    } cameras[] = {{"engine camera", engine_camera()}, {"compositor camera", compositor_camera()}};
    for (const auto& cam : cameras) {
        SCOPED_TRACE(cam.name);
        DblMatrix4 xform = cam.view * DblMatrix4::perspective(2.0, 0.1, -1.0);
        Vector2 p[3];
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(world_to_screen(c.stars[i].longitude, c.stars[i].latitude, -1.0, 0.0, xform,
                                        OP_STARS_PERSPECTIVE, 1000, 1000, -1, 1, -1, 1, p[i]));
        const Vector2 &betelgeuse = p[0], &rigel = p[1], &alnilam = p[2];
        // Screen y grows downward.
        EXPECT_LT(betelgeuse[0], rigel[0]) << "Betelgeuse must be left of Rigel";
        EXPECT_LT(betelgeuse[1], rigel[1]) << "Betelgeuse must be above Rigel";
        EXPECT_GT(alnilam[0], betelgeuse[0]);
        EXPECT_LT(alnilam[0], rigel[0]);
        EXPECT_GT(alnilam[1], betelgeuse[1]);
        EXPECT_LT(alnilam[1], rigel[1]);
        for (const Vector2& q : p) {  // all near the middle of the picture
            EXPECT_NEAR(q[0], 500, 200);
            EXPECT_NEAR(q[1], 500, 200);
        }
    }
}

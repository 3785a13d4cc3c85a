#include <gtest/gtest.h>

#include <cmath>

#include "base/xception.h"
#include "libimgops/star_projection_internal.h"

namespace {

struct Case {
    const char* what;
    op_stars_projection proj;
    double lon, lat;
    bool visible;
    float x, y;
};

bool project(op_stars_projection proj, double lon, double lat, Vector2& out, double distance = -1,
             double parallax = 0) {
    return world_to_screen(lon, lat, distance, parallax, DblMatrix4::the_identity(), proj, 100, 100,
                           -1, 1, -1, 1, out);
}

}  // namespace

TEST(WorldToScreen, SphericalProjectionsWithIdentity) {
    const float r45 = 25.0f;  // 45 degrees off axis lands half way to the edge
    const Case cases[] = {
        {"+Z is the centre", OP_STARS_HEMISPHERICAL, 90, 0, true, 50, 50},
        {"+X on the rim is inside", OP_STARS_HEMISPHERICAL, 0, 0, true, 100, 50},
        {"+Y is up, row 0", OP_STARS_HEMISPHERICAL, 270, 90, true, 50, 0},
        {"45 deg orthographic", OP_STARS_HEMISPHERICAL, 45, 0, true, 50 + 50 * std::sqrt(0.5f), 50},
        {"45 deg equidistant", OP_STARS_AZIMUTHAL_EQUIDISTANT, 45, 0, true, 50 + r45, 50},
        {"45 deg up equidistant", OP_STARS_AZIMUTHAL_EQUIDISTANT, 90, 45, true, 50, 50 - r45},
        {"on the axis: the centre", OP_STARS_AZIMUTHAL_EQUIDISTANT, 90, 0, true, 50, 50},
        {"90 deg equidistant rim", OP_STARS_AZIMUTHAL_EQUIDISTANT, 0, 0, true, 100, 50},
    };
    for (const Case& c : cases) {
        Vector2 out;
        EXPECT_EQ(project(c.proj, c.lon, c.lat, out), c.visible) << c.what;
        EXPECT_NEAR(out[0], c.x, 1e-4) << c.what;
        EXPECT_NEAR(out[1], c.y, 1e-4) << c.what;
    }

    // Behind the camera, in both spherical projections.
    Vector2 out;
    EXPECT_FALSE(project(OP_STARS_HEMISPHERICAL, 270, 0, out));
    EXPECT_FALSE(project(OP_STARS_AZIMUTHAL_EQUIDISTANT, 270, 0, out));
    EXPECT_FALSE(project(OP_STARS_AZIMUTHAL_EQUIDISTANT, 180 + 30, 0, out));  // folded front
}

TEST(WorldToScreen, StarOnTheEquidistantAxisIsDrawnAtTheCentre) {
    // A star straight ahead of a dome camera: exactly the window centre, visible.
    Vector2 out;
    ASSERT_TRUE(project(OP_STARS_AZIMUTHAL_EQUIDISTANT, 90, 0, out));
    // cos(90 deg in single precision) is not exactly 0: force an exact axis star
    // with a matrix that sends +Y to +Z.
    DblMatrix4 m = DblMatrix4::the_identity();
    m(1, 1) = 0, m(1, 2) = 1, m(2, 2) = 0, m(2, 1) = -1;
    ASSERT_TRUE(world_to_screen(0, 90, -1, 0, m, OP_STARS_AZIMUTHAL_EQUIDISTANT, 100, 100, -1, 1,
                                -1, 1, out));
    EXPECT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1]));
    EXPECT_NEAR(out[0], 50, 1e-4);
    EXPECT_NEAR(out[1], 50, 1e-4);

    // Exactly on the axis: the direction is (0, 0, 1).
    StarDirection d = {{0, 0, 1, 0}};
    StarScreen s = {100, 100, -1, 1, -1, 1};
    ASSERT_TRUE(
        project_star(d, DblMatrix4::the_identity(), OP_STARS_AZIMUTHAL_EQUIDISTANT, s, out));
    EXPECT_EQ(out[0], 50.0f);
    EXPECT_EQ(out[1], 50.0f);
}

TEST(WorldToScreen, DirectionAndParallaxWeight) {
    // Angles go to radians in single precision, then sine and cosine in double.
    StarDirection d = star_direction(33.3, -12.7, -1, 0);
    double lon = (double)(33.3f * 0.017453292f), lat = (double)(-12.7f * 0.017453292f);
    EXPECT_EQ(d.v[0], std::cos(lon) * std::cos(lat));
    EXPECT_EQ(d.v[1], std::sin(lat));
    EXPECT_EQ(d.v[2], std::sin(lon) * std::cos(lat));

    StarDirection up = star_direction(77, 90, -1, 0);
    EXPECT_NEAR(up.v[0], 0, 1e-7);
    EXPECT_NEAR(up.v[1], 1, 1e-12);
    EXPECT_NEAR(up.v[2], 0, 1e-7);

    struct {
        double distance, parallax, w;
    } weights[] = {{-1, 0, 0}, {0, 0, 0}, {10, 0, 0.1}, {10, 20, 0}, {-1, -50, 0.5}, {4, 5, 0.2}};
    for (const auto& c : weights)
        EXPECT_DOUBLE_EQ(star_direction(0, 0, c.distance, c.parallax).v[3], c.w)
            << c.distance << " " << c.parallax;
}

TEST(WorldToScreen, PerspectiveThroughCameraMatrix) {
    // A camera with focal 2 looking along +Z, window +-1: a star 45 degrees up and
    // ahead lands at y = 2 (off the top), one slightly right lands right of centre.
    DblMatrix4 m = DblMatrix4::perspective(2, 0.1, -1);
    Vector2 out;
    EXPECT_TRUE(
        world_to_screen(90, 45, -1, 0, m, OP_STARS_PERSPECTIVE, 200, 100, -1, 1, -1, 1, out));
    EXPECT_NEAR(out[0], 100, 1e-4);
    EXPECT_NEAR(out[1], 50 * (1 - 2), 1e-4);  // y = 2 is above the top edge

    // Behind the camera: the homogeneous divisor is negative.
    EXPECT_FALSE(
        world_to_screen(270, 0, -1, 0, m, OP_STARS_PERSPECTIVE, 200, 100, -1, 1, -1, 1, out));

    // A near star moves with the camera, a far one does not: translate the camera
    // by +1 along X (the world moves by -1).
    DblMatrix4 t = DblMatrix4::the_identity();
    t(3, 0) = -1;
    DblMatrix4 view = t * m;
    Vector2 far_star, near_star;
    world_to_screen(90, 0, -1, 0, view, OP_STARS_PERSPECTIVE, 200, 100, -1, 1, -1, 1, far_star);
    world_to_screen(90, 0, 10, 0, view, OP_STARS_PERSPECTIVE, 200, 100, -1, 1, -1, 1, near_star);
    EXPECT_NEAR(far_star[0], 100, 1e-4);
    EXPECT_NEAR(near_star[0], 100 * (1 + 2 * -1 / 10.0), 1e-3);
}

TEST(WorldToScreen, WindowMappingGrowsDownward) {
    // y = top lands on row 0, y = bottom on row height; x maps left..right to 0..width.
    StarScreen s = {640, 480, -2, 6, -3, 1};
    Vector2 out;
    StarDirection top_left = {{-2, 1, 1, 1}}, bottom_right = {{6, -3, 1, 1}};
    project_star(top_left, DblMatrix4::the_identity(), OP_STARS_PERSPECTIVE, s, out);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    project_star(bottom_right, DblMatrix4::the_identity(), OP_STARS_PERSPECTIVE, s, out);
    EXPECT_EQ(out[0], 640.0f);
    EXPECT_EQ(out[1], 480.0f);
}

TEST(WorldToScreen, UnknownProjection) {
    Vector2 out{{-7, -7}};
    try {
        project((op_stars_projection)3, 0, 0, out);
        FAIL();
    } catch (const StrXception& e) {
        EXPECT_EQ(std::string(e.message.c_str()).rfind("unknown projection in <", 0), 0u);
    }
    EXPECT_EQ(out[0], -7.0f);  // not written
    EXPECT_THROW(project((op_stars_projection)-1, 0, 0, out), StrXception);
}

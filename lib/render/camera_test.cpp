// The command line's camera: aiming at the sky, rotation order, .chan files.
#include <gtest/gtest.h>

#include <cmath>

#include "lib/common/user_error.h"
#include "lib/render/camera_rig.h"
#include "lib/render/chan_file.h"

namespace {

const double DEG = M_PI / 180.0;

// Where a sky direction lands in the camera space the star renderer uses (x
// right, y up, +z forward): the node flips Z of the compositor's camera matrix
// (world and camera alike) and inverts it. With no translation the inverse of
// the rotation is its transpose.
void sky_in_camera(const CameraPose& pose, double ra, double dec, double c[3]) {
    double m[16];
    camera_world_matrix(pose, m);
    // Column-major storage read as a row-vector matrix: row i of the rotation is m[4i..4i+2].
    for (int i : {2, 6, 8, 9, 11, 14}) m[i] = -m[i];
    const double s[3] = {std::cos(dec * DEG) * std::cos(ra * DEG), std::sin(dec * DEG),
                         std::cos(dec * DEG) * std::sin(ra * DEG)};
    // c = s × transpose(R): c_j = Σ_i s_i R(j, i)
    for (int j = 0; j < 3; ++j) c[j] = s[0] * m[j * 4] + s[1] * m[j * 4 + 1] + s[2] * m[j * 4 + 2];
}

}  // namespace

TEST(CameraRig, WorldMatrixFollowsZxyOrder) {
    // rx 90 then ry 90: the view axis −Z goes to +Y by the X turn and stays there.
    CameraPose pose;
    pose.rotate[0] = 90;
    pose.rotate[1] = 90;
    pose.translate[0] = 1;
    pose.translate[1] = 2;
    pose.translate[2] = 3;
    double m[16];
    camera_world_matrix(pose, m);
    // Local −Z in world: minus the third column (elements 8..10).
    EXPECT_NEAR(-m[8], 0, 1e-12);
    EXPECT_NEAR(-m[9], 1, 1e-12);
    EXPECT_NEAR(-m[10], 0, 1e-12);
    // Local +X: the Z turn is first, so with rz 0 X goes only through Y: to −Z.
    EXPECT_NEAR(m[0], 0, 1e-12);
    EXPECT_NEAR(m[2], -1, 1e-12);
    EXPECT_EQ(m[12], 1);
    EXPECT_EQ(m[13], 2);
    EXPECT_EQ(m[14], 3);
    EXPECT_EQ(m[15], 1);

    // Z is applied first: rz 90 then ry 90 sends local X to Y (the Y turn keeps it).
    CameraPose zy;
    zy.rotate[2] = 90;
    zy.rotate[1] = 90;
    camera_world_matrix(zy, m);
    EXPECT_NEAR(m[0], 0, 1e-12);
    EXPECT_NEAR(m[1], 1, 1e-12);
    EXPECT_NEAR(m[2], 0, 1e-12);
}

TEST(CameraRig, AimAtSkyCentresTheTargetNorthUpEastLeft) {
    const double targets[][2] = {{83.8, -5.4}, {0, 0}, {90, 0}, {200, 45}, {310, -70}};
    for (const auto& t : targets) {
        CameraPose pose;
        aim_at_sky(t[0], t[1], 0, pose.rotate);
        double c[3];
        sky_in_camera(pose, t[0], t[1], c);
        EXPECT_NEAR(c[0], 0, 1e-12);
        EXPECT_NEAR(c[1], 0, 1e-12);
        EXPECT_NEAR(c[2], 1, 1e-12);
        sky_in_camera(pose, t[0] + 1, t[1], c);  // east of the target
        EXPECT_LT(c[0], -1e-3) << t[0] << "," << t[1];
        sky_in_camera(pose, t[0], t[1] + 1, c);  // north of the target
        EXPECT_GT(c[1], 1e-3);
        EXPECT_NEAR(c[0], 0, 1e-12);
    }
    // A roll of 90 turns the camera anticlockwise, so north lands on the right.
    CameraPose rolled;
    aim_at_sky(120, 10, 90, rolled.rotate);
    double c[3];
    sky_in_camera(rolled, 120, 11, c);
    EXPECT_GT(c[0], 1e-3);
    EXPECT_NEAR(c[1], 0, 1e-12);
}

TEST(CameraRig, ParsesLookAtAndNumberLists) {
    double ra, dec, roll;
    parse_look_at("83.8,-5.4", ra, dec, roll);
    EXPECT_EQ(ra, 83.8);
    EXPECT_EQ(dec, -5.4);
    EXPECT_EQ(roll, 0);
    parse_look_at("10, 20, 30", ra, dec, roll);
    EXPECT_EQ(roll, 30);
    for (const char* bad : {"", "83.8", "1,2,3,4", "a,b", "1,95", "1,2,"})
        EXPECT_THROW(parse_look_at(bad, ra, dec, roll), UserError) << bad;
    EXPECT_EQ(parse_numbers("0,0,5", 3, "translate"), (std::vector<double>{0, 0, 5}));
    EXPECT_THROW(parse_numbers("0,0", 3, "translate"), UserError);
    EXPECT_THROW(parse_numbers("0,0,inf", 3, "translate"), UserError);
}

TEST(ChanFile, InterpolatesKeysAndHoldsOutside) {
    ChanCamera cam = ChanCamera::parse(
        "# exported camera\n"
        "1 0 0 0 0 0 0\n"
        "\n"
        "2 1 0 0 0 10 0\r\n"
        "3 2 0 0 0 20 0\n",
        "pan.chan");
    ASSERT_EQ(cam.keys().size(), 3u);
    EXPECT_FALSE(cam.has_fov());
    CameraPose base;
    // Evenly spaced keys on a line: the cubic is the line itself.
    EXPECT_NEAR(cam.pose_at(1.5, base).translate[0], 0.5, 1e-12);
    EXPECT_NEAR(cam.pose_at(2.25, base).rotate[1], 12.5, 1e-12);
    EXPECT_EQ(cam.pose_at(2, base).rotate[1], 10);
    EXPECT_EQ(cam.pose_at(-5, base).translate[0], 0);
    EXPECT_EQ(cam.pose_at(9, base).rotate[1], 20);
    EXPECT_EQ(cam.pose_at(9, base).focal, 50);
}

TEST(ChanFile, FieldOfViewSetsTheFocalLength) {
    ChanCamera cam = ChanCamera::parse("1 0 0 0 0 0 0 40\n2 0 0 0 0 0 0 40\n", "fov.chan");
    EXPECT_TRUE(cam.has_fov());
    CameraPose base;
    CameraPose p = cam.pose_at(1.5, base);
    // The vertical aperture seen under 40 degrees.
    EXPECT_NEAR(2 * std::atan(base.vaperture / (2 * p.focal)) / DEG, 40, 1e-9);

    // A sharp drop between keys once swung the smooth curve below 0 degrees,
    // giving a negative focal length: the field of view stays within its keys.
    ChanCamera drop =
        ChanCamera::parse("1 0 0 0 0 0 0 40\n2 0 0 0 0 0 0 2\n4 0 0 0 0 0 0 3\n", "drop.chan");
    for (double f = 1; f <= 4; f += 0.125) {
        const double focal = drop.pose_at(f, base).focal;
        EXPECT_TRUE(std::isfinite(focal) && focal > 0) << f;
    }

    // Keys as far apart in value and as close in time as the file may have
    // them: the curve between them stays finite.
    ChanCamera steep = ChanCamera::parse(
        "0 1e15 0 0 0 0 0\n1e-300 -1e15 0 0 0 0 0\n1 1e15 0 0 0 0 0\n", "steep.chan");
    for (double f : {5e-301, 0.5})
        EXPECT_TRUE(std::isfinite(steep.pose_at(f, base).translate[0])) << f;
}

TEST(ChanFile, ErrorsNameFileAndLine) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"1 0 0 0 0 0\n", "cam.chan:1: expected 7 or 8 numbers"},
        {"1 0 0 0 0 0 0\n2 0 0 x 0 0 0\n", "cam.chan:2: 'x' is not a number"},
        {"1 0 0 0 0 0 0\n\n2 0 0 0 0 0 0 40\n", "cam.chan:3: found 8 numbers"},
        {"2 0 0 0 0 0 0\n1 0 0 0 0 0 0\n", "cam.chan:2: frame 1"},
        {"1 0 0 0 0 0 0 180\n", "cam.chan:1: vertical field of view"},
        {"1 0 0 0 0 0 nan\n", "cam.chan:1: 'nan' is not a number"},
        {"# nothing\n", "cam.chan: the camera file has no keys"},
        {"2 0 0 0 0 0 0\n1.5 0 0 0 0 0 0\n", "cam.chan:2: frame 1.5 does not follow frame 2"},
        {"1e300 0 0 0 0 0 0\n", "cam.chan:1: frame 1e+300 is beyond the frame limit"},
        {"1 0 0 0 0 0 0\n2 -1e308 0 0 0 0 0\n", "cam.chan:2: value -1e+308 is out of range"},
    };
    for (const Case& c : cases) {
        try {
            ChanCamera::parse(c.text, "cam.chan");
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const UserError& e) {
            EXPECT_EQ(std::string(e.text().c_str()).rfind(c.message, 0), 0u) << e.text().c_str();
        }
    }
    EXPECT_THROW(ChanCamera::read("/nonexistent/cam.chan"), UserError);
}

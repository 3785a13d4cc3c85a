/*
 * Converts between directions and continuous pixel coordinates for lat-long and cube maps, and
 * between a cube face's cells and image pixels. Lat-long goes through longitude and polar angle.
 * Cube goes through cube_face_of, which picks the face and projects onto it, then per-face flips
 * that cube_image_pixel, cube_face_cell and cube_position share so they stay inverses.
 * cube_rect_solid_angle gives a face rectangle's steradians, for weighting pixels by area.
 */
#include "libimgops/sky_map_layout.h"

#include <cmath>

// lon falls from π at x = 0 to −π at x = width; theta is 0 at y = 0 and π at y = width/2. Example:
// x = width/4, theta π/2 gives (1, 0, 0).
Vec3 latlong_direction(double x, double y, int width) {
    const double lon = M_PI - 2 * M_PI * x / width;
    const double theta = M_PI * y / (width / 2);
    return {std::sin(theta) * std::sin(lon), std::cos(theta), std::sin(theta) * std::cos(lon)};
}

// atan2 keeps lon in −π..π, so x falls in 0..width; d need not be normalised.
void latlong_position(const Vec3& d, int width, double& x, double& y) {
    const double lon = std::atan2(d.x, d.z);
    const double theta = std::atan2(std::hypot(d.x, d.z), d.y);
    x = (M_PI - lon) / (2 * M_PI) * width;
    y = theta / M_PI * (width / 2);
}

// p and q fill the two non-axis components in x, y, z order.
Vec3 cube_face_point(int face, double p, double q) {
    switch (face) {
        case CUBE_POS_X:
            return {1, p, q};
        case CUBE_NEG_X:
            return {-1, p, q};
        case CUBE_POS_Y:
            return {p, 1, q};
        case CUBE_NEG_Y:
            return {p, -1, q};
        case CUBE_POS_Z:
            return {p, q, 1};
        default:
            return {p, q, -1};
    }
}

double cube_face_depth(const Vec3& d, int face) {
    switch (face) {
        case CUBE_POS_X:
            return d.x;
        case CUBE_NEG_X:
            return -d.x;
        case CUBE_POS_Y:
            return d.y;
        case CUBE_NEG_Y:
            return -d.y;
        case CUBE_POS_Z:
            return d.z;
        default:
            return -d.z;
    }
}

// face / 2 groups the faces by axis, as the enum lists them in ± pairs; dividing by depth projects
// onto the plane at distance 1.
void cube_face_coords(const Vec3& d, int face, double& p, double& q) {
    const double depth = cube_face_depth(d, face);
    switch (face / 2) {
        case 0:
            p = d.y / depth, q = d.z / depth;
            break;
        case 1:
            p = d.x / depth, q = d.z / depth;
            break;
        default:
            p = d.x / depth, q = d.y / depth;
            break;
    }
}

void cube_face_of(const Vec3& d, int& face, double& p, double& q) {
    const double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    // Ties go to X, then Y, then Z; a zero component counts as positive.
    if (ax >= ay && ax >= az)
        face = d.x >= 0 ? CUBE_POS_X : CUBE_NEG_X;
    else if (ay >= az)
        face = d.y >= 0 ? CUBE_POS_Y : CUBE_NEG_Y;
    else
        face = d.z >= 0 ? CUBE_POS_Z : CUBE_NEG_Z;
    cube_face_coords(d, face, p, q);
}

// row counts down from the face's top and face × e stacks the faces. Example: e = 4, +X, cell (0,
// 2) gives x = 2, y = 3.
void cube_image_pixel(int face, int i, int j, int e, int& x, int& y) {
    int row = 0;
    switch (face) {
        case CUBE_POS_X:
            x = j, row = e - 1 - i;
            break;
        case CUBE_NEG_X:
            x = e - 1 - j, row = e - 1 - i;
            break;
        case CUBE_POS_Y:
            x = i, row = e - 1 - j;
            break;
        case CUBE_NEG_Y:
            x = i, row = j;
            break;
        case CUBE_POS_Z:
            x = e - 1 - i, row = e - 1 - j;
            break;
        default:
            x = i, row = e - 1 - j;
            break;
    }
    y = face * e + row;
}

// Undoes cube_image_pixel flip for flip: face is y's band of e rows.
void cube_face_cell(int x, int y, int e, int& face, int& i, int& j) {
    face = y / e;
    const int row = y % e;
    switch (face) {
        case CUBE_POS_X:
            i = e - 1 - row, j = x;
            break;
        case CUBE_NEG_X:
            i = e - 1 - row, j = e - 1 - x;
            break;
        case CUBE_POS_Y:
            i = x, j = e - 1 - row;
            break;
        case CUBE_NEG_Y:
            i = x, j = row;
            break;
        case CUBE_POS_Z:
            i = e - 1 - x, j = e - 1 - row;
            break;
        default:
            i = x, j = e - 1 - row;
            break;
    }
}

CubeRow cube_row_layout(int y, int e) {
    // The cells of the row's first and last pixels tell.
    int face, i0, j0, f1, i1, j1;
    cube_face_cell(0, y, e, face, i0, j0);
    cube_face_cell(e - 1, y, e, f1, i1, j1);
    // Relies on the enum listing the X faces first.
    const bool x_face = face <= CUBE_NEG_X;
    return {face, x_face, x_face ? i0 : j0, x_face ? j1 < j0 : i1 < i0};
}

// Continuous form of cube_image_pixel's flips: cell i's centre ci = i + 0.5 gives row e − 1 − i +
// 0.5, that pixel's centre.
void cube_position(const Vec3& d, int e, double& x, double& y) {
    int face;
    double p, q;
    cube_face_of(d, face, p, q);
    // Continuous cell coordinates within the face, then the face's flips.
    const double ci = (p + 1) / 2 * e, cj = (q + 1) / 2 * e;
    double row = 0;
    switch (face) {
        case CUBE_POS_X:
            x = cj, row = e - ci;
            break;
        case CUBE_NEG_X:
            x = e - cj, row = e - ci;
            break;
        case CUBE_POS_Y:
            x = ci, row = e - cj;
            break;
        case CUBE_NEG_Y:
            x = ci, row = cj;
            break;
        case CUBE_POS_Z:
            x = e - ci, row = e - cj;
            break;
        default:
            x = ci, row = e - cj;
            break;
    }
    y = face * e + row;
}

void sky_map_position(const SkyMapGeometry& g, const Vec3& d, double& x, double& y) {
    if (g.layout == SkyMapLayout::kLatLong)
        latlong_position(d, g.size, x, y);
    else
        cube_position(d, g.size, x, y);
}

double cube_rect_solid_angle(double p0, double p1, double q0, double q1) {
    // The solid angle of 0..p × 0..q on the plane at distance 1 is
    // atan(p q / √(1 + p² + q²)).
    const auto F = [](double p, double q) {
        return std::atan2(p * q, std::sqrt(1 + p * p + q * q));
    };
    // Inclusion–exclusion over the four corners, with F signed, handles rectangles straddling
    // zero. Example: the whole face gives 4 atan(1/√3) = 2π/3, a sixth of the sphere.
    return F(p1, q1) - F(p0, q1) - F(p1, q0) + F(p0, q0);
}

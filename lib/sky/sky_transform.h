#pragma once
// The linear map that carries the catalogue's world (ICRS, J2000) into a
// site's local scene at an instant, and the node's transform knob that does it.
//
// Every star's observed place is exactly a rotation of its catalogue place
// except for aberration, which shifts stars towards the Earth's direction of
// motion by up to 20.5 arcseconds, differently across the sky: across a wide
// field it both turns and slightly scales the field. No single matrix is exact
// everywhere, so the map is fitted to the field in view: a rotation
// corrected by a small linear part (of order 1e-4) that takes up the field's
// differential aberration, weighted to be exact at the centre.
#include <string>
#include <vector>

#include "lib/sky/observed_sky.h"
#include "lib/sky/sky_frames.h"

// Directions of the local scene that the fit is made over; the first is the
// centre of the field.
struct SkyField {
    std::vector<Vec3> directions;

    // A camera's picture: looking along `axis` with `up` upward, reaching
    // tan_x and tan_y (half the width and height of the picture over the focal
    // length) from the centre.
    static SkyField picture(const Vec3& axis, const Vec3& up, double tan_x, double tan_y);
    // A round field of `half_angle` degrees (up to 90) around `axis`.
    static SkyField cone(const Vec3& axis, double half_angle_deg);
};

struct Matrix3 {
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vec3 apply(const Vec3& v) const;
    Matrix3 inverse() const;
};

// World → scene for the sky at a site and instant, the scene's −Z axis at
// azimuth `north_deg`, fitted to `field`.
Matrix3 fit_sky_map(const ObservedSky& sky, double north_deg, const SkyField& field);

// The node's transform knob for a sky map: the 4×4 matrix, for column
// vectors, that moves the camera from the scene into the catalogue's world
// (the inverse of the map), row by row as the knob's text takes it.
void transform_knob_matrix(const Matrix3& map, double out[16]);
std::string transform_knob_text(const Matrix3& map);

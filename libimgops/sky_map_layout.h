#pragma once
// Pixels of a map and the directions they cover, in OpenEXR's map axes
// (the envmap attribute of OpenEXR: +Y up; lat-long longitude 0 along +Z, π/2
// along +X). The pixels tile the sphere: pixel (x, y) is a cell, its
// centre at (x + 0.5, y + 0.5) in the continuous coordinates below, as
// renderers read an environment map. (OpenEXR's own helpers in ImfEnvmap.h
// put the first and last pixel centres on the map's edges instead, which
// stretches the map by one pixel; the orientation is theirs.)
//
// Lat-long, width w = 2h: column x covers longitudes π − 2πx/w down to
// π − 2π(x+1)/w, longitude atan2(x, z); row y covers polar angles (from +Y)
// πy/h to π(y+1)/h.
//
// Cube, face edge e, image e × 6e: faces +X −X +Y −Y +Z −Z from the top,
// each laid out as ImfEnvmap.h draws it. Within a face, cell (i, j) covers
// the face coordinates p = −1 + 2i/e .. −1 + 2(i+1)/e and q likewise for j;
// the face's point (p, q) lies along (±1, p, q), (p, ±1, q) or (p, q, ±1).
#include "base/vec3.h"

// A whole-sky map's layout: OpenEXR's lat-long or cube map.
enum class SkyMapLayout { kLatLong, kCube };

struct SkyMapGeometry {
    SkyMapLayout layout;
    int size;  // lat-long width, cube face edge
    int width() const { return size; }
    int height() const { return layout == SkyMapLayout::kLatLong ? size / 2 : 6 * size; }
};

// The direction of continuous lat-long pixel coordinates, and back.
Vec3 latlong_direction(double x, double y, int width);
void latlong_position(const Vec3& d, int width, double& x, double& y);

enum CubeFace { CUBE_POS_X, CUBE_NEG_X, CUBE_POS_Y, CUBE_NEG_Y, CUBE_POS_Z, CUBE_NEG_Z };

// The unnormalised direction of face coordinates (p, q).
Vec3 cube_face_point(int face, double p, double q);
// The face a direction lies on (the largest component, as OpenEXR picks it)
// and its face coordinates.
void cube_face_of(const Vec3& d, int& face, double& p, double& q);
// Face coordinates of a direction on a given face, which must lie in front
// of it (the face's axis component of d positive).
void cube_face_coords(const Vec3& d, int face, double& p, double& q);
// The face's axis component of d: positive in front of the face.
double cube_face_depth(const Vec3& d, int face);

// The solid angle of a face's rectangle p0..p1 × q0..q1 (face coordinates),
// in steradians.
double cube_rect_solid_angle(double p0, double p1, double q0, double q1);

// Image pixel of a face's cell (i, j), and back.
void cube_image_pixel(int face, int i, int j, int edge, int& x, int& y);
void cube_face_cell(int x, int y, int edge, int& face, int& i, int& j);

// How image row y of a cube map crosses its face: one face coordinate is the
// same along the row (p, the cell index i, on the ±X faces; q, the index j,
// on the others), in cell `fixed`, and the row's columns run along the other
// coordinate, from its last cell to its first when flipped.
struct CubeRow {
    int face;
    bool x_face;
    int fixed;
    bool flipped;
};
CubeRow cube_row_layout(int y, int edge);

// Continuous image coordinates of a direction in a cube map.
void cube_position(const Vec3& d, int edge, double& x, double& y);

// Continuous image coordinates of a direction in either layout.
void sky_map_position(const SkyMapGeometry& g, const Vec3& d, double& x, double& y);

#pragma once
// Star projection, private to the engine (its tests and benchmarks include it too).
#include "base/newmatrix.h"
#include "libimgops/star_projection.h"

// The screen window and framebuffer size a projected position is mapped onto.
struct StarScreen {
    int width, height;
    double left, right, bottom, top;
};

// A star as the homogeneous row vector (X, Y, Z, w): its unit direction in the
// Y-up frame and 1/distance, crushed by the parallax amount (0 = at infinity).
struct StarDirection {
    double v[4];
};

// The part of the projection that depends only on the star, shared by every
// camera sample. Angles are in degrees; distance <= 0 means infinitely far.
StarDirection star_direction(double longitude, double latitude, double distance,
                             double parallax);

// Projects a star direction through one camera sample's matrix. Writes the pixel
// position (y grows downward) and returns whether the star is visible. A hidden
// star's position is only written when place_hidden is set: a caller that draws
// nothing of hidden stars saves the work.
// Raises "unknown projection" for a projection outside the enumeration.
bool project_star(const StarDirection& dir, const DblMatrix4& xform, op_stars_projection proj,
                  const StarScreen& screen, Vector2& out, bool place_hidden = true);

// Maps one star through one camera sample onto the framebuffer: star_direction
// followed by project_star.
bool world_to_screen(double longitude, double latitude, double distance, double parallax,
                     DblMatrix4 xform, op_stars_projection proj, int width, int height,
                     double left, double right, double bottom, double top, Vector2& out);

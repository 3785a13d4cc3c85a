#pragma once
// How the celestial sphere is laid onto the picture.
#include "base/newmatrix.h"

// Values are saved with scripts in this order: never renumber.
enum op_stars_projection : int {
    OP_STARS_PERSPECTIVE = 0,            // "Perspective"
    OP_STARS_HEMISPHERICAL = 1,          // "Hemispherical"
    OP_STARS_AZIMUTHAL_EQUIDISTANT = 2,  // "Azimuthal Equidistant"
};

// Maps one star through one camera sample onto the framebuffer: its direction
// (angles in degrees; distance <= 0 means infinitely far) through the matrix,
// then the projection onto the screen window over width x height pixels.
// Writes the pixel position (y grows downward) and returns whether the star is
// visible. Raises "unknown projection" for a projection outside the enumeration.
bool world_to_screen(double longitude, double latitude, double distance, double parallax,
                     DblMatrix4 xform, op_stars_projection proj, int width, int height, double left,
                     double right, double bottom, double top, Vector2& out);

// A star's unit direction in the Y-up world, as the renderer places it at
// infinity and as sky zones are laid out; false when it is not finite.
bool star_unit_direction(double longitude, double latitude, double out[3]);

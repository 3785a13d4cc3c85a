#pragma once
// How the celestial sphere is laid onto the picture.

// Values are saved with scripts in this order: never renumber.
enum op_stars_projection : int {
    OP_STARS_PERSPECTIVE = 0,            // "Perspective"
    OP_STARS_HEMISPHERICAL = 1,          // "Hemispherical"
    OP_STARS_AZIMUTHAL_EQUIDISTANT = 2,  // "Azimuthal Equidistant"
};

/*
 * Public entry points over the inline projection core: world_to_screen checks the projection,
 * packs the window into a StarScreen and projects the star's direction through one matrix, while
 * star_unit_direction returns the direction alone.
 */
#include "libimgops/star_projection_internal.h"

#include <math.h>

#include "base/xception.h"

bool world_to_screen(double longitude, double latitude, double distance, double parallax,
                     DblMatrix4 xform, op_stars_projection proj, int width, int height, double left,
                     double right, double bottom, double top, Vector2& out) {
    if ((unsigned)proj > OP_STARS_AZIMUTHAL_EQUIDISTANT) XTHROW("unknown projection");
    StarScreen screen = {width, height, left, right, bottom, top};
    return project_star(star_direction(longitude, latitude, distance, parallax), xform, proj,
                        screen, out);
}

bool star_unit_direction(double longitude, double latitude, double out[3]) {
    // Distance and parallax 0 only set the weight, and only the three direction components are
    // copied out.
    const StarDirection d = star_direction(longitude, latitude, 0, 0);
    for (int i = 0; i < 3; ++i) out[i] = d.v[i];
    return isfinite(out[0]) && isfinite(out[1]) && isfinite(out[2]);
}

/*
 * Turns a host camera-to-world matrix into the renderer's view by flipping Z element by element,
 * then inverting.
 */
#include "libimgops/host_camera.h"

DblMatrix4 renderer_view_from_host_camera(const float camera_to_world[16]) {
    DblMatrix4 d;
    for (int i = 0; i < 16; ++i) {
        // Column-major index, e.g. i = 6 is row 2, column 1, so it is negated.
        const int row = i % 4, col = i / 4;
        const double v = camera_to_world[i];
        d.v[i] = ((row == 2) != (col == 2)) ? -v : v;
    }
    return d.inverse();
}

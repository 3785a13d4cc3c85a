#pragma once
// The one place where a host camera becomes the renderer's view.
//
// The host gives a camera's camera-to-world matrix for column vectors, stored
// column by column, the camera looking down its own -Z axis with +Y up. The
// renderer uses row vectors (p × M) and looks down +Z. Column-by-column storage
// of a column-vector matrix is the row-major storage of the same transform for
// row vectors, so only the Z flip remains: S × M × S with S = diag(1, 1, -1, 1)
// negates every element in row 2 or column 2 but not both. The view is the
// inverse: world to camera, in the renderer's frame.
#include "base/newmatrix.h"

// The renderer's world-to-camera matrix for a host camera-to-world matrix.
// Single precision in: the host composes its matrices in float.
DblMatrix4 renderer_view_from_host_camera(const float camera_to_world[16]);

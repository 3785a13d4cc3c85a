#include "libimgops/star_atmosphere.h"

bool star_atmosphere_frame(const float scene_to_world[16], StarAtmosphere& air) {
    // t[r][c]: the host's 3×3 part, row r, column c; the renderer's world is
    // S · host world with S = diag(1, 1, -1).
    double t[3][3];
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) t[r][c] = (double)scene_to_world[4 * c + r] * (r == 2 ? -1 : 1);
    // scene = t⁻¹ · world, by cofactors.
    const double det = t[0][0] * (t[1][1] * t[2][2] - t[1][2] * t[2][1]) -
                       t[0][1] * (t[1][0] * t[2][2] - t[1][2] * t[2][0]) +
                       t[0][2] * (t[1][0] * t[2][1] - t[1][1] * t[2][0]);
    if (!(fabs(det) > 1e-12) || !isfinite(det)) return false;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) {
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            air.to_scene[r][c] = (t[r1][c1] * t[r2][c2] - t[r1][c2] * t[r2][c1]) / det;
        }
    for (int r = 0; r < 3; r++) air.zenith[r] = t[r][1];
    return true;
}

// A map's pixels: a cube's cells tile the sphere. (How the layouts match
// OpenEXR's is tested with the map files, in lib/envmap.)
#include "libimgops/sky_map_layout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(SkyMapLayout, CubeCellsTileTheSphere) {
    const int e = 7;
    double sum = 0;
    for (int i = 0; i < e; ++i)
        for (int j = 0; j < e; ++j)
            sum += cube_rect_solid_angle(-1 + 2.0 * i / e, -1 + 2.0 * (i + 1) / e, -1 + 2.0 * j / e,
                                         -1 + 2.0 * (j + 1) / e);
    EXPECT_NEAR(6 * sum, 4 * M_PI, 1e-12);
}

}  // namespace

// The faint light's cells: the tents that spread their light tile each axis
// and keep each cell's light, and cells are about 3 degrees, at least 8
// pixels.
#include "libimgops/sky_map_faint_light.h"

#include <gtest/gtest.h>

#include <vector>

#include "libimgops/sky_map_tent.h"

namespace {

// Each case checks that every pixel's tent weights are positive, list their cells in increasing
// order and sum to 1, and that each cell's weights, summed over all pixels, give cell_width().
// Cases include uneven splits (100 into 7), one cell and one pixel.
TEST(SkyMapTentAxis, TentsTileTheAxisAndKeepEachCellsLight) {
    struct Case {
        int pixels, cells;
        bool periodic;
    };
    const Case cases[] = {{64, 8, true},     {64, 8, false},   {100, 7, false}, {100, 7, true},
                          {16, 1, true},     {16, 1, false},   {9, 2, false},   {1, 1, false},
                          {8192, 120, true}, {1000, 30, false}};
    for (const Case& c : cases) {
        const SkyMapTentAxis axis(c.pixels, c.cells, c.periodic);
        std::vector<double> per_cell(size_t(c.cells), 0.0);
        for (int x = 0; x < c.pixels; ++x) {
            double sum = 0;
            for (const auto* w = axis.begin(x); w != axis.end(x); ++w) {
                EXPECT_GT(w->weight, 0);
                if (w != axis.begin(x)) {
                    EXPECT_LT((w - 1)->cell, w->cell);
                }
                sum += w->weight;
                per_cell[size_t(w->cell)] += w->weight;
            }
            EXPECT_NEAR(sum, 1.0, 1e-12) << c.pixels << " " << c.cells << " pixel " << x;
        }
        for (int k = 0; k < c.cells; ++k)
            EXPECT_NEAR(per_cell[size_t(k)], axis.cell_width(), 1e-11)
                << c.pixels << " " << c.cells << " cell " << k;
        // A coordinate just below the end falls in the last cell; the end itself wraps to cell 0
        // only on a periodic axis.
        EXPECT_EQ(axis.cell_of(0), 0);
        EXPECT_EQ(axis.cell_of(c.pixels - 0.5), c.cells - 1);
        EXPECT_EQ(axis.cell_of(c.pixels), c.periodic ? 0 : c.cells - 1);
    }
}

// 256 pixels a turn would give 120 cells of about 2 pixels, so the 8-pixel floor gives 256 / 8 =
// 32; 4 pixels give 0 by that floor, raised to one.
TEST(SkyMapFaintLight, CellsAreAbout3DegreesAndAtLeast8Pixels) {
    EXPECT_EQ(sky_map_faint_cells(16384, 1.0), 120);
    EXPECT_EQ(sky_map_faint_cells(8192, 0.5), 60);
    EXPECT_EQ(sky_map_faint_cells(4096, 0.25), 30);
    EXPECT_EQ(sky_map_faint_cells(256, 1.0), 32);
    EXPECT_EQ(sky_map_faint_cells(4, 0.25), 1);
}

}  // namespace

#pragma once
// Cells of equal width along one axis of a map's pixels, and how a smooth
// background spreads each cell's light over the pixels: a tent (hat) of
// height 1 and half-width one cell, centred on the cell and averaged over
// each pixel. The axis either wraps around (a lat-long map's longitudes) or
// folds the tent back at its ends (latitudes at the poles, a cube face's
// edges), so that no light leaves it. Each cell's weights sum to one cell's
// width, and at every pixel the weights of all cells sum to 1: cells of
// equal light give an even background, edges and seam included.
#include <cstddef>
#include <vector>

class SkyMapTentAxis {
  public:
    // pixels ≥ 1, 1 ≤ cells ≤ pixels.
    SkyMapTentAxis(int pixels, int cells, bool periodic);

    int pixels() const { return pixels_; }
    int cells() const { return cells_; }
    double cell_width() const { return width_; }  // pixels
    double centre(int cell) const { return (cell + 0.5) * width_; }

    // The cell holding the continuous coordinate u (pixel x covers x..x+1);
    // beyond the ends, the first or last cell (or wrapped around).
    int cell_of(double u) const;

    struct Weight {
        int cell;
        double weight;
    };
    // The cells whose tents cover pixel x, in cell order, with their weights.
    const Weight* begin(int x) const { return weights_.data() + first_[size_t(x)]; }
    const Weight* end(int x) const { return weights_.data() + first_[size_t(x) + 1]; }

    // The unfolded tent of a cell at u, and u brought back onto the axis the
    // way the tent is folded (or wrapped): the tent's weight at fold(u) is
    // the sum of tent(u) over the u that fold there.
    double tent(int cell, double u) const;
    double fold(double u) const;

  private:
    int pixels_, cells_;
    double width_;
    bool periodic_;
    std::vector<Weight> weights_;
    std::vector<size_t> first_;  // pixels + 1 offsets into weights_
};

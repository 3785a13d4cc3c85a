#include "libimgops/sky_map_tent.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

// ∫ from −∞ to v of the tent 1 − |t| / w (zero beyond ±w).
double tent_integral(double v, double w) {
    if (v <= -w) return 0;
    if (v >= w) return w;
    if (v <= 0) return (v + w) * (v + w) / (2 * w);
    return w - (w - v) * (w - v) / (2 * w);
}

}  // namespace

SkyMapTentAxis::SkyMapTentAxis(int pixels, int cells, bool periodic)
    : pixels_(pixels), cells_(cells), width_(double(pixels) / cells), periodic_(periodic) {
    // A folded or wrapped tent is the plain tent plus its images: mirrored
    // about either end, or shifted by the axis' length. One image each way
    // is enough, as a tent is at most two cells (the whole axis) wide.
    std::vector<std::tuple<int, int, double>> parts;  // pixel, cell, weight
    for (int c = 0; c < cells; ++c) {
        const double m = centre(c);
        const double images[3] = {m, periodic ? m - pixels : -m,
                                  periodic ? m + pixels : 2.0 * pixels - m};
        for (double at : images) {
            const int x0 = std::max(0, int(std::floor(at - width_)));
            const int x1 = std::min(pixels - 1, int(std::ceil(at + width_)));
            for (int x = x0; x <= x1; ++x) {
                const double w = tent_integral(x + 1 - at, width_) - tent_integral(x - at, width_);
                if (w > 0) parts.emplace_back(x, c, w);
            }
        }
    }
    std::sort(parts.begin(), parts.end());
    first_.assign(size_t(pixels) + 1, 0);
    for (size_t k = 0; k < parts.size(); ++k) {
        const auto& [x, c, w] = parts[k];
        if (k > 0 && std::get<0>(parts[k - 1]) == x && std::get<1>(parts[k - 1]) == c)
            weights_.back().weight += w;  // two images on one pixel
        else
            weights_.push_back({c, w});
        first_[size_t(x) + 1] = weights_.size();
    }
    for (size_t x = 1; x < first_.size(); ++x) first_[x] = std::max(first_[x], first_[x - 1]);
}

int SkyMapTentAxis::cell_of(double u) const {
    int c = int(std::floor(u / width_));
    if (periodic_) c = ((c % cells_) + cells_) % cells_;
    return std::clamp(c, 0, cells_ - 1);
}

double SkyMapTentAxis::tent(int cell, double u) const {
    return std::max(0.0, 1 - std::fabs(u - centre(cell)) / width_);
}

double SkyMapTentAxis::fold(double u) const {
    if (periodic_) return u < 0 ? u + pixels_ : u >= pixels_ ? u - pixels_ : u;
    return u < 0 ? -u : u > pixels_ ? 2.0 * pixels_ - u : u;
}

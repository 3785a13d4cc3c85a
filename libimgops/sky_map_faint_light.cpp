#include "libimgops/sky_map_faint_light.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "libimgops/sky_map_spot.h"
#include "libimgops/sky_map_units.h"

namespace {

// Records a block: the blocks, and so the order of the sums, are the same
// whatever the number of threads.
constexpr size_t kRecordsPerBlock = size_t(1) << 16;

SkyMapTentAxis across_axis(const SkyMapGeometry& g) {
    if (g.layout == SkyMapLayout::kLatLong)
        return SkyMapTentAxis(g.size, sky_map_faint_cells(g.size, 1.0), true);
    return SkyMapTentAxis(g.size, sky_map_faint_cells(g.size, 0.25), false);
}

SkyMapTentAxis down_axis(const SkyMapGeometry& g) {
    if (g.layout == SkyMapLayout::kLatLong)
        return SkyMapTentAxis(g.size / 2, sky_map_faint_cells(g.size / 2, 0.5), false);
    return SkyMapTentAxis(1, 1, false);
}

// Sums the light of the culled stars of a block of records into the cells;
// blocks are joined left to right (tbb::parallel_deterministic_reduce).
class Gather {
  public:
    Gather(const star* records, const StarLook& look, const SkyMapDirection& direction,
           size_t cells, const std::function<size_t(const Vec3&)>& cell_of,
           const StarStopCheck& stop)
        : records_(records),
          look_(look),
          direction_(direction),
          cells_(cells),
          cell_of_(cell_of),
          stop_(stop) {}
    Gather(Gather& other, tbb::split)
        : records_(other.records_),
          look_(other.look_),
          direction_(other.direction_),
          cells_(other.cells_),
          cell_of_(other.cell_of_),
          stop_(other.stop_) {}

    void operator()(const tbb::blocked_range<size_t>& r) {
        if (stop_ && stop_()) return;
        for (size_t i = r.begin(); i != r.end(); ++i) {
            const star& s = records_[i];
            // Stars the threshold culls; no light from a luminance that is
            // zero or below (nor from one that is not a number, which the
            // drawing counts).
            if (!star_luminance_culled(look_.lum_threshold, s.luminance) || !(s.luminance > 0))
                continue;
            float rgb[3] = {0, 0, 0};
            if (!sky_map_star_shade(look_, s, rgb)) {
                if (!std::isfinite(rgb[0]) || !std::isfinite(rgb[1]) || !std::isfinite(rgb[2]))
                    ++not_finite;
                continue;
            }
            if (!std::isfinite(s.longitude) || !std::isfinite(s.latitude)) {
                ++not_finite;
                continue;
            }
            const Vec3 d = direction_(s.longitude, s.latitude);
            if (!std::isfinite(d.x + d.y + d.z)) {
                ++not_finite;
                continue;
            }
            if (light.empty()) light.assign(cells_ * 3, 0.0);
            double* cell = &light[cell_of_(d) * 3];
            for (int ch = 0; ch < 3; ++ch) cell[ch] += double(rgb[ch]);
            ++stars;
        }
    }

    void join(Gather& right) {
        if (light.empty())
            light.swap(right.light);
        else if (!right.light.empty())
            for (size_t k = 0; k < light.size(); ++k) light[k] += right.light[k];
        stars += right.stars;
        not_finite += right.not_finite;
    }

    std::vector<double> light;  // cells × 3; empty until a star gives light
    uint64_t stars = 0, not_finite = 0;

  private:
    const star* records_;
    const StarLook& look_;
    const SkyMapDirection& direction_;
    size_t cells_;
    std::function<size_t(const Vec3&)> cell_of_;
    const StarStopCheck& stop_;
};

// Where along a cube face's axis, in face coordinates, a cell's tent lies,
// with the tent's weight there times the length it stands for: Gauss-Legendre
// nodes on each piece of the tent between its kinks and the face's edges
// (where it folds back).
struct TentNodes {
    std::vector<double> p, weight;
};

TentNodes tent_nodes(const SkyMapTentAxis& axis, int cell) {
    static const GaussLegendre rule(8);
    const double m = axis.centre(cell), w = axis.cell_width();
    std::vector<double> cuts = {m - w, m, m + w};
    for (double edge : {0.0, double(axis.pixels())})
        if (edge > m - w && edge < m + w) cuts.push_back(edge);
    std::sort(cuts.begin(), cuts.end());
    TentNodes out;
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        const double u0 = cuts[k], len = cuts[k + 1] - cuts[k];
        for (size_t n = 0; n < rule.node.size(); ++n) {
            const double u = u0 + rule.node[n] * len;
            out.p.push_back(-1 + 2 * axis.fold(u) / axis.pixels());
            out.weight.push_back(rule.weight[n] * len * axis.tent(cell, u));
        }
    }
    return out;
}

}  // namespace

int sky_map_faint_cells(int pixels, double turns) {
    return std::max(1, std::min(int(std::lround(120 * turns)), pixels / 8));
}

SkyMapFaintLight::SkyMapFaintLight(const SkyMapGeometry& geometry, const star* records,
                                   uint32_t count, const StarLook& look,
                                   const SkyMapDirection& direction, const StarStopCheck& stop)
    : g_(geometry), across_(across_axis(geometry)), down_(down_axis(geometry)) {
    const bool latlong = g_.layout == SkyMapLayout::kLatLong;
    const size_t n = size_t(across_.cells());
    const size_t cells = latlong ? n * size_t(down_.cells()) : 6 * n * n;

    Gather gather(
        records, look, direction, cells, [&](const Vec3& d) { return cell_of(d); }, stop);
    if (count > 1)
        tbb::parallel_deterministic_reduce(tbb::blocked_range<size_t>(1, count, kRecordsPerBlock),
                                           gather);
    stars_ = gather.stars;
    not_finite_ = gather.not_finite;
    radiance_.assign(cells * 3, 0.0);
    if (gather.light.empty()) return;
    for (size_t c = 0; c < cells; ++c)
        for (int ch = 0; ch < 3; ++ch) total_[ch] += gather.light[c * 3 + size_t(ch)];

    // Each cell's tent integral of solid angle, in square arcminutes: the
    // sum over pixels of tent weight × pixel solid angle.
    std::vector<double> area(cells);
    if (latlong) {
        // A lat-long pixel's solid angle depends on its row only: the sum is
        // a product of one along the row and one down the column.
        std::vector<double> across(n, 0.0), down(size_t(down_.cells()), 0.0);
        for (int x = 0; x < across_.pixels(); ++x)
            for (const auto* w = across_.begin(x); w != across_.end(x); ++w)
                across[size_t(w->cell)] += w->weight;
        const int h = down_.pixels();
        for (int y = 0; y < h; ++y) {
            const double omega =
                2 * M_PI / g_.size * (std::cos(M_PI * y / h) - std::cos(M_PI * (y + 1) / h));
            for (const auto* w = down_.begin(y); w != down_.end(y); ++w)
                down[size_t(w->cell)] += w->weight * omega;
        }
        for (size_t r = 0; r < down.size(); ++r)
            for (size_t c = 0; c < n; ++c)
                area[r * n + c] = down[r] * across[c] * SKY_MAP_ARCMIN2_PER_SR;
    } else {
        // A face's solid angle per unit of face coordinates is
        // (1 + p² + q²)^(−3/2); the tents' integral against it, by
        // quadrature, stands for the sum over pixels to far better than
        // 0.1% (the pixel weights are the tent's averages over each pixel).
        std::vector<TentNodes> nodes;
        for (size_t a = 0; a < n; ++a) nodes.push_back(tent_nodes(across_, int(a)));
        const double scale = (2.0 / g_.size) * (2.0 / g_.size) * SKY_MAP_ARCMIN2_PER_SR;
        for (size_t a = 0; a < n; ++a)
            for (size_t b = 0; b < n; ++b) {
                double sum = 0;
                for (size_t k = 0; k < nodes[a].p.size(); ++k)
                    for (size_t l = 0; l < nodes[b].p.size(); ++l) {
                        const double p = nodes[a].p[k], q = nodes[b].p[l];
                        const double r2 = 1 + p * p + q * q;
                        sum += nodes[a].weight[k] * nodes[b].weight[l] / (r2 * std::sqrt(r2));
                    }
                for (size_t f = 0; f < 6; ++f) area[(f * n + a) * n + b] = sum * scale;
            }
    }
    for (size_t c = 0; c < cells; ++c)
        for (size_t ch = 0; ch < 3; ++ch)
            radiance_[c * 3 + ch] = gather.light[c * 3 + ch] / area[c];
}

size_t SkyMapFaintLight::cell_of(const Vec3& d) const {
    double x, y;
    if (g_.layout == SkyMapLayout::kLatLong) {
        latlong_position(d, g_.size, x, y);
        return size_t(down_.cell_of(y)) * size_t(across_.cells()) + size_t(across_.cell_of(x));
    }
    int face;
    double p, q;
    cube_face_of(d, face, p, q);
    const size_t n = size_t(across_.cells());
    const size_t a = size_t(across_.cell_of((p + 1) / 2 * g_.size));
    const size_t b = size_t(across_.cell_of((q + 1) / 2 * g_.size));
    return (size_t(face) * n + a) * n + b;
}

void SkyMapFaintLight::add_row(int y, float* rgb) const {
    if (stars_ == 0) return;
    if (g_.layout == SkyMapLayout::kLatLong)
        latlong_row(y, rgb);
    else
        cube_row(y, rgb);
}

void SkyMapFaintLight::latlong_row(int y, float* rgb) const {
    // The rows of cells mixed by their tents at row y, then spread along it.
    const size_t n = size_t(across_.cells());
    std::vector<double> mix(n * 3, 0.0);
    for (const auto* r = down_.begin(y); r != down_.end(y); ++r)
        for (size_t k = 0; k < n * 3; ++k)
            mix[k] += r->weight * radiance_[size_t(r->cell) * n * 3 + k];
    for (int x = 0; x < g_.size; ++x) {
        double v[3] = {0, 0, 0};
        for (const auto* w = across_.begin(x); w != across_.end(x); ++w)
            for (size_t ch = 0; ch < 3; ++ch) v[ch] += w->weight * mix[size_t(w->cell) * 3 + ch];
        for (size_t ch = 0; ch < 3; ++ch)
            if (v[ch] != 0) rgb[size_t(x) * 3 + ch] += float(v[ch]);
    }
}

void SkyMapFaintLight::cube_row(int y, float* rgb) const {
    const int e = g_.size;
    const CubeRow row = cube_row_layout(y, e);
    const int face = row.face, fixed = row.fixed;
    const bool x_face = row.x_face, flipped = row.flipped;

    const size_t n = size_t(across_.cells());
    const double* cells = radiance_.data() + size_t(face) * n * n * 3;
    std::vector<double> mix(n * 3, 0.0);
    for (const auto* w = across_.begin(fixed); w != across_.end(fixed); ++w)
        for (size_t k = 0; k < n; ++k) {
            const size_t cell = x_face ? size_t(w->cell) * n + k : k * n + size_t(w->cell);
            for (size_t ch = 0; ch < 3; ++ch) mix[k * 3 + ch] += w->weight * cells[cell * 3 + ch];
        }
    for (int x = 0; x < e; ++x) {
        const int run = flipped ? e - 1 - x : x;
        double v[3] = {0, 0, 0};
        for (const auto* w = across_.begin(run); w != across_.end(run); ++w)
            for (size_t ch = 0; ch < 3; ++ch) v[ch] += w->weight * mix[size_t(w->cell) * 3 + ch];
        for (size_t ch = 0; ch < 3; ++ch)
            if (v[ch] != 0) rgb[size_t(x) * 3 + ch] += float(v[ch]);
    }
}

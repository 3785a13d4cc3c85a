#include "libimgops/sky_map_raster.h"

#include <algorithm>
#include <cmath>

#include "libimgops/sky_map_units.h"

namespace {

// The stars of a group whose `a` lies within lo..hi.
std::pair<const SkyMapStar*, const SkyMapStar*> stars_between(const SkyMapStarGroup& g, double lo,
                                                              double hi) {
    const SkyMapStar* begin = g.stars.data();
    const SkyMapStar* end = begin + g.stars.size();
    const SkyMapStar* first = std::lower_bound(
        begin, end, lo, [](const SkyMapStar& s, double v) { return double(s.a) < v; });
    const SkyMapStar* last = std::upper_bound(
        first, end, hi, [](double v, const SkyMapStar& s) { return v < double(s.a); });
    return {first, last};
}

// A point's share of the pixels along an axis of n pixels, u its continuous
// coordinate (pixel k covers k..k+1): pixel `first` takes 1 − f of it and the
// next pixel f, the two whose centres u lies between. Beyond the first or the
// last centre the end pixel takes it all (f is then 0), unless the axis wraps
// around, when the pixel after the last is the first (the caller wraps).
struct PointShare {
    long first;
    double f;
};

PointShare point_share(double u, long n, bool wraps) {
    double t = u - 0.5;
    if (!wraps) t = std::clamp(t, 0.0, double(n - 1));
    const double first = std::floor(t);
    return {long(first), t - first};
}

// Row y's part of a point's share down an axis that does not wrap.
double row_share(const PointShare& s, int y) {
    return y == s.first ? 1 - s.f : y == s.first + 1 ? s.f : 0;
}

}  // namespace

SkyMapRaster::SkyMapRaster(const SkyMapGeometry& geometry, const SkyMapSpot& spot,
                           const SkyMapStars& stars)
    : g_(geometry), spot_(spot), stars_(stars) {
    // The widest pixel, as the integration measures it: a lat-long map's
    // rows and its pixels at the equator; a cube's cells in face coordinates.
    const double pixel = g_.layout == SkyMapLayout::kLatLong ? 2 * M_PI / g_.size : 2.0 / g_.size;
    points_ = !spot_.resolved_by(pixel);
}

void SkyMapRaster::draw_row(int y, float* rgb) const {
    if (g_.layout == SkyMapLayout::kLatLong)
        points_ ? latlong_point_row(y, rgb) : latlong_row(y, rgb);
    else
        points_ ? cube_point_row(y, rgb) : cube_row(y, rgb);
}

void SkyMapRaster::latlong_row(int y, float* rgb) const {
    const int w = g_.size, h = w / 2;
    const double reach = spot_.reach();
    const double t0 = M_PI * y / h, t1 = M_PI * (y + 1) / h;
    const double cos_reach = std::cos(reach);

    // Nodes across the row's polar angles, weighted by sin θ over the row's
    // solid angle per radian of longitude (cos t0 − cos t1).
    const GaussLegendre& rt = spot_.rule_for(t1 - t0);
    const size_t nt = rt.node.size();
    double th_sin[32], th_cos[32], th_w[32];
    const double band = std::cos(t0) - std::cos(t1);
    for (size_t i = 0; i < nt; ++i) {
        const double th = t0 + rt.node[i] * (t1 - t0);
        th_sin[i] = std::sin(th), th_cos[i] = std::cos(th);
        th_w[i] = rt.weight[i] * (t1 - t0) * th_sin[i] / band;
    }
    // Nodes across a column, by the widest the row's pixels are.
    const double widest =
        (t0 < M_PI / 2 && t1 > M_PI / 2) ? 1.0 : std::max(std::sin(t0), std::sin(t1));
    const GaussLegendre& rp = spot_.rule_for(widest * 2 * M_PI / w);
    const size_t np = rp.node.size();

    const auto [first, last] = stars_between(stars_.groups[0], t0 - reach, t1 + reach);
    double A[32], B[32];
    for (const SkyMapStar* s = first; s != last; ++s) {
        const double sx = s->dir[0], sy = s->dir[1], sz = s->dir[2];
        const double norm = std::sqrt(sx * sx + sy * sy + sz * sz);
        const double ct = sy / norm, st = std::hypot(sx, sz) / norm;
        const double ts = std::atan2(st, ct), lon = std::atan2(sx, sz);

        // How far in longitude the spot reaches within the row: the widest of
        // its extents at the row's edges, at the star's polar angle and where
        // the cap's edge is widest in longitude.
        double half = -1;
        const auto extent_at = [&](double th) {
            const double d = std::sin(th) * st;
            if (d <= 0) return std::cos(th) * ct >= cos_reach ? M_PI : -1.0;
            const double r = (cos_reach - std::cos(th) * ct) / d;
            if (r <= -1) return M_PI;
            if (r > 1) return -1.0;
            return std::acos(r);
        };
        half = std::max(half, extent_at(t0));
        half = std::max(half, extent_at(t1));
        half = std::max(half, extent_at(std::clamp(ts, t0, t1)));
        if (cos_reach > 0 && std::fabs(ct / cos_reach) <= 1) {
            const double widest_th = std::acos(ct / cos_reach);
            if (widest_th > t0 && widest_th < t1) half = std::max(half, extent_at(widest_th));
        }
        if (half < 0) continue;

        for (size_t i = 0; i < nt; ++i) {
            const double dc = th_cos[i] - ct, ds = th_sin[i] - st;
            A[i] = dc * dc + ds * ds;
            B[i] = 2 * th_sin[i] * st;
        }
        long x0 = 0, x1 = w - 1;
        if (half < M_PI) {
            const double xc = (M_PI - lon) / (2 * M_PI) * w, dx = half / (2 * M_PI) * w + 1;
            x0 = long(std::floor(xc - dx)), x1 = long(std::floor(xc + dx));
            if (x1 - x0 + 1 >= w) x0 = 0, x1 = w - 1;
        }
        const double scale = spot_.inverse_integral() / SKY_MAP_ARCMIN2_PER_SR;
        for (long xx = x0; xx <= x1; ++xx) {
            const long x = ((xx % w) + w) % w;
            double sum = 0;
            for (size_t j = 0; j < np; ++j) {
                const double l = M_PI - 2 * M_PI * (double(x) + rp.node[j]) / w;
                const double sh = std::sin((l - lon) / 2);
                const double hj = 2 * sh * sh;
                double inner = 0;
                for (size_t i = 0; i < nt; ++i)
                    inner += th_w[i] * spot_.at_chord2(A[i] + B[i] * hj);
                sum += rp.weight[j] * inner;
            }
            if (sum == 0) continue;
            const double v = sum * scale;
            for (int ch = 0; ch < 3; ++ch) rgb[3 * x + ch] += float(v * s->rgb[ch]);
        }
    }
}

void SkyMapRaster::cube_row(int y, float* rgb) const {
    const int e = g_.size;
    const CubeRow row = cube_row_layout(y, e);
    const int face = row.face, fixed_cell = row.fixed;
    const bool x_face = row.x_face, flipped = row.flipped;

    const double cell = 2.0 / e;
    const double a0 = -1 + cell * fixed_cell, a1 = a0 + cell;
    const double reach = spot_.reach();
    const double margin = cube_reach(reach);
    const GaussLegendre& rule = spot_.rule_for(cell);
    const size_t n = rule.node.size();
    double an[32];
    for (size_t k = 0; k < n; ++k) an[k] = a0 + rule.node[k] * cell;
    const double scale = spot_.inverse_integral() / SKY_MAP_ARCMIN2_PER_SR;

    const SkyMapStarGroup& group = stars_.groups[size_t(face)];
    const auto [first, last] =
        std::isinf(margin)
            ? std::make_pair(group.stars.data(), group.stars.data() + group.stars.size())
            : stars_between(group, a0 - margin, a1 + margin);
    for (const SkyMapStar* s = first; s != last; ++s) {
        const double sx = s->dir[0], sy = s->dir[1], sz = s->dir[2];
        const double norm = std::sqrt(sx * sx + sy * sy + sz * sz);
        const Vec3 sd = {sx / norm, sy / norm, sz / norm};
        int c0 = 0, c1 = e - 1;
        if (!std::isinf(margin)) {
            c0 = std::max(0, int(std::floor((double(s->b) - margin + 1) / cell)));
            c1 = std::min(e - 1, int(std::floor((double(s->b) + margin + 1) / cell)));
        }
        for (int c = c0; c <= c1; ++c) {
            const double b0 = -1 + cell * c;
            double sum = 0;
            for (size_t l = 0; l < n; ++l) {
                const double b = b0 + rule.node[l] * cell;
                double inner = 0;
                for (size_t k = 0; k < n; ++k) {
                    const double p = x_face ? an[k] : b, q = x_face ? b : an[k];
                    const double r2 = 1 + p * p + q * q, inv = 1 / std::sqrt(r2);
                    const Vec3 v = cube_face_point(face, p, q);
                    const double dx = v.x * inv - sd.x, dy = v.y * inv - sd.y,
                                 dz = v.z * inv - sd.z;
                    const double f = spot_.at_chord2(dx * dx + dy * dy + dz * dz);
                    if (f != 0) inner += rule.weight[k] * f * inv * inv * inv;
                }
                sum += rule.weight[l] * inner;
            }
            if (sum == 0) continue;
            const double omega = x_face ? cube_rect_solid_angle(a0, a1, b0, b0 + cell)
                                        : cube_rect_solid_angle(b0, b0 + cell, a0, a1);
            const double v = sum * cell * cell / omega * scale;
            const int x = flipped ? e - 1 - c : c;
            for (int ch = 0; ch < 3; ++ch) rgb[3 * x + ch] += float(v * s->rgb[ch]);
        }
    }
}

void SkyMapRaster::latlong_point_row(int y, float* rgb) const {
    const int w = g_.size, h = w / 2;
    const double t0 = M_PI * y / h, t1 = M_PI * (y + 1) / h, row = M_PI / h;
    const double omega = 2 * M_PI / w * (std::cos(t0) - std::cos(t1)) * SKY_MAP_ARCMIN2_PER_SR;
    const auto [first, last] = stars_between(stars_.groups[0], t0 - row, t1 + row);
    for (const SkyMapStar* s = first; s != last; ++s) {
        double px, py;
        latlong_position({s->dir[0], s->dir[1], s->dir[2]}, w, px, py);
        const double down = row_share(point_share(py, h, false), y);
        if (down <= 0) continue;
        const PointShare across = point_share(px, w, true);
        for (long k = 0; k < 2; ++k) {
            const double part = down * (k == 0 ? 1 - across.f : across.f);
            if (part <= 0) continue;
            const long x = (((across.first + k) % w) + w) % w;
            const double v = part / omega;
            for (int ch = 0; ch < 3; ++ch) rgb[3 * x + ch] += float(v * s->rgb[ch]);
        }
    }
}

void SkyMapRaster::cube_point_row(int y, float* rgb) const {
    const int e = g_.size;
    const CubeRow layout = cube_row_layout(y, e);
    const double cell = 2.0 / e;
    const double a0 = -1 + cell * layout.fixed, a1 = a0 + cell;
    const SkyMapStarGroup& group = stars_.groups[size_t(layout.face)];
    // The face's stars near the row; those of a neighbouring face whose
    // spots would reach across the edge are drawn on their own face only.
    const auto [first, last] = stars_between(group, a0 - cell, a1 + cell);
    for (const SkyMapStar* s = first; s != last; ++s) {
        const Vec3 d = {s->dir[0], s->dir[1], s->dir[2]};
        int face;
        double p, q;
        cube_face_of(d, face, p, q);
        if (face != layout.face) continue;
        const double fixed = layout.x_face ? p : q, run = layout.x_face ? q : p;
        const double down = row_share(point_share((fixed + 1) / cell, e, false), layout.fixed);
        if (down <= 0) continue;
        const PointShare across = point_share((run + 1) / cell, e, false);
        for (long k = 0; k < 2; ++k) {
            const double part = down * (k == 0 ? 1 - across.f : across.f);
            if (part <= 0) continue;
            const long c = across.first + k;
            const double b0 = -1 + cell * double(c);
            const double omega = layout.x_face ? cube_rect_solid_angle(a0, a1, b0, b0 + cell)
                                               : cube_rect_solid_angle(b0, b0 + cell, a0, a1);
            const double v = part / (omega * SKY_MAP_ARCMIN2_PER_SR);
            const long x = layout.flipped ? e - 1 - c : c;
            for (int ch = 0; ch < 3; ++ch) rgb[3 * x + ch] += float(v * s->rgb[ch]);
        }
    }
}

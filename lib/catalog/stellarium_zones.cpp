/*
 * Builds the zones from 20 icosahedron faces on the unit sphere, splitting every face into four
 * children at each level. Each split takes the edge midpoints, pushed back onto the sphere, so the
 * children of zone k sit at indices 4k to 4k+3. Each zone stores its corners, its centre and an
 * east/north frame, which the catalogues use for tangent-plane positions. scale() gives the extent
 * of a zone's tangent plane at the level, and contains() tests a direction against the three
 * great-circle edges of a zone.
 */
#include "lib/catalog/stellarium_zones.h"

#include <cmath>

namespace {

StellariumVec add(const StellariumVec& a, const StellariumVec& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

StellariumVec cross(const StellariumVec& a, const StellariumVec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double dot(const StellariumVec& a, const StellariumVec& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

StellariumVec normalised(const StellariumVec& v) {
    const double n = std::sqrt(dot(v, v));
    return {v[0] / n, v[1] / n, v[2] / n};
}

StellariumZone make_zone(const StellariumVec& c0, const StellariumVec& c1,
                         const StellariumVec& c2) {
    StellariumZone z;
    z.corner[0] = c0;
    z.corner[1] = c1;
    z.corner[2] = c2;
    z.centre = normalised(add(add(c0, c1), c2));
    // East is perpendicular to both the pole and the centre, so it runs along the zone's parallel.
    z.east = normalised(cross({0, 0, 1}, z.centre));
    // Centre and east are orthogonal unit vectors, so their cross product is already of unit
    // length.
    z.north = cross(z.centre, z.east);
    return z;
}

}  // namespace

StellariumZones::StellariumZones(u32 level) : level_(level) {
    // The icosahedron's vertices and faces as the catalogues number them.
    const double phi = (1 + std::sqrt(5.0)) / 2;
    // b²(1 + φ²) = 1 makes a² + b² = 1, so every vertex lies on the unit sphere.
    const double b = 1 / std::sqrt(1 + phi * phi), a = b * phi;
    const StellariumVec v[12] = {{a, -b, 0}, {a, b, 0}, {-a, b, 0}, {-a, -b, 0},
                                 {0, a, -b}, {0, a, b}, {0, -a, b}, {0, -a, -b},
                                 {-b, 0, a}, {b, 0, a}, {b, 0, -a}, {-b, 0, -a}};
    const int faces[20][3] = {{1, 0, 10}, {0, 1, 9},  {0, 9, 6},   {9, 8, 6},   {0, 7, 10},
                              {6, 7, 0},  {7, 6, 3},  {6, 8, 3},   {11, 10, 7}, {7, 3, 11},
                              {3, 2, 11}, {2, 3, 8},  {10, 11, 4}, {2, 4, 11},  {5, 4, 2},
                              {2, 8, 5},  {4, 1, 10}, {4, 5, 1},   {5, 9, 1},   {8, 9, 5}};
    for (const auto& f : faces) zones_.push_back(make_zone(v[f[0]], v[f[1]], v[f[2]]));
    // Zone k's children are 4k … 4k+3: the three corner triangles, then the middle one.
    for (u32 l = 0; l < level; ++l) {
        std::vector<StellariumZone> next;
        next.reserve(zones_.size() * 4);
        for (const StellariumZone& z : zones_) {
            const StellariumVec& c0 = z.corner[0];
            const StellariumVec& c1 = z.corner[1];
            const StellariumVec& c2 = z.corner[2];
            // Edge midpoints, normalised so that they lie on the sphere rather than on the chord.
            const StellariumVec m0 = normalised(add(c1, c2));
            const StellariumVec m1 = normalised(add(c2, c0));
            const StellariumVec m2 = normalised(add(c0, c1));
            // Keeps the children's order and the corners' counter-clockwise turn, which the
            // catalogues' zone numbering relies on.
            next.push_back(make_zone(c0, m2, m1));
            next.push_back(make_zone(m2, c1, m0));
            next.push_back(make_zone(m1, m0, c2));
            next.push_back(make_zone(m0, m1, m2));
        }
        zones_.swap(next);
    }
}

double StellariumZones::scale() const {
    // At level 0 this is 3 − √5 ≈ 0.764; each level halves it, so level 1 gives ≈ 0.382.
    return (3 - std::sqrt(5.0)) / double(u64(1) << level_);
}

bool StellariumZones::contains(size_t k, const StellariumVec& p, double slack) const {
    const StellariumZone& z = zones_[k];
    for (int i = 0; i < 3; ++i) {
        // The edge's plane through the origin; inside lies on its positive side.
        const StellariumVec n = normalised(cross(z.corner[i], z.corner[(i + 1) % 3]));
        // With n of unit length, the dot product is the sine of p's angular distance past the
        // edge, so the slack acts roughly as radians for small values.
        if (dot(n, p) < -slack) return false;
    }
    return true;
}

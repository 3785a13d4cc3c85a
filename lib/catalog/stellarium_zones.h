#pragma once
// The zones of Stellarium's star catalogues: the 20 faces of an icosahedron,
// each split into four at every level (20·4^level zones), and the tangent-plane
// frame at each zone's centre in which the catalogues give positions.
#include <array>
#include <cstddef>
#include <vector>

#include "base/types.h"

using StellariumVec = std::array<double, 3>;

struct StellariumZone {
    StellariumVec corner[3];  // counter-clockwise seen from outside
    StellariumVec centre;     // C, the normalised sum of the corners
    StellariumVec east;       // A0 = n(ẑ × C)
    StellariumVec north;      // A1 = C × A0
};

class StellariumZones {
  public:
    explicit StellariumZones(u32 level);

    u32 level() const { return level_; }
    size_t count() const { return zones_.size(); }
    const StellariumZone& zone(size_t k) const { return zones_[k]; }
    // The largest tangent-plane coordinate of any corner at this level,
    // (3 − √5)/2^level: the catalogues' position unit is this over the
    // largest position integer.
    double scale() const;
    // Whether the unit vector p lies in zone k, allowing `slack` (radians)
    // beyond its edges.
    bool contains(size_t k, const StellariumVec& p, double slack) const;

  private:
    u32 level_;
    std::vector<StellariumZone> zones_;
};

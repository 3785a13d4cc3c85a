#pragma once
// Sky zones for ordering a database: the HEALPix nested tessellation of one
// level (12 * 4^level zones; the parent of zone p is p / 4 one level up), the
// level a database of a given size is ordered at, and the census of which zone
// each record falls into, from which a stable zone order follows.
#include <memory>
#include <vector>

#include "base/types.h"
#include "libimgops/stars.h"

// The level whose zones hold at most STARS_PER_ZONE stars on average, at most
// STAR_ZONE_MAX_LEVEL: 2.5 million stars give level 5, 30 million level 7.
constexpr u64 STARS_PER_ZONE = 256;
u32 star_zone_level_for(u64 stars);

// The zones of one level, in the database's axes: Y is the pole,
// longitude 0 lies along +X and 90 along +Z.
class SkyZones {
  public:
    explicit SkyZones(u32 level);
    ~SkyZones();
    SkyZones(const SkyZones&) = delete;
    SkyZones& operator=(const SkyZones&) = delete;

    // Stars whose direction is not finite belong to no zone.
    static constexpr u64 UNZONED = ~u64(0);

    u32 level() const { return level_; }
    u64 count() const;
    // The zone of the star's direction as the renderer computes it from the
    // record, or UNZONED.
    u64 zone_of(const star& s) const;
    // The zone holding a unit direction (x, y, z), which must be finite.
    u64 zone_of_direction(const double d[3]) const;
    // A zone's centre, a unit vector.
    void centre(u64 zone, double out[3]) const;

  private:
    struct Tessellation;
    u32 level_;
    std::unique_ptr<Tessellation> healpix_;
};

// The renderer's unit direction of a record; false when it is not finite.
bool star_zone_direction(const star& s, double out[3]);

// Whether stars met one by one follow the zone order of a level: zone by zone,
// and within a zone from brightest to faintest (star_zone_brighter_first).
class ZoneOrderCheck {
  public:
    explicit ZoneOrderCheck(const SkyZones& zones) : zones_(zones) {}
    // The star's zone, or SkyZones::UNZONED.
    u64 add(const star& s) {
        const u64 zone = zones_.zone_of(s);
        // UNZONED is the largest key: the unzoned stars belong last, in any order.
        if (zone < last_) in_zone_order_ = in_order_ = false;
        if (zone == last_ && zone != SkyZones::UNZONED && started_ &&
            star_zone_brighter_first(s.luminance, last_luminance_))
            in_order_ = false;
        last_ = zone;
        last_luminance_ = s.luminance;
        started_ = true;
        return zone;
    }
    bool in_order() const { return in_order_; }
    // Zone by zone, whatever the order within each (that of older indexes).
    bool in_zone_order() const { return in_zone_order_; }

  private:
    const SkyZones& zones_;
    u64 last_ = 0;
    float last_luminance_ = 0;
    bool started_ = false;
    bool in_order_ = true;
    bool in_zone_order_ = true;
};

// How the stars of a database spread over the zones of one level, read in one
// pass over the records.
class ZoneCensus {
  public:
    // stars points at record 1; `count` stars follow it.
    ZoneCensus(const star* stars, u64 count, const SkyZones& zones);

    // Stars per zone, in zone order.
    const std::vector<u32>& counts() const { return counts_; }
    u64 stars() const { return stars_; }
    u64 unzoned() const { return unzoned_; }
    // Whether every zone's stars already lie together, zones in order, each
    // zone's from brightest to faintest, the unzoned ones last: the stable
    // order is then the present one.
    bool in_order() const { return in_order_; }
    // Zone by zone, whatever the order within each.
    bool in_zone_order() const { return in_zone_order_; }

    // The stable zone order: position k of the ordered stars holds star
    // order[k] (counting from 0 at record 1). Within a zone the brightest
    // come first; stars of equal luminance, and the unzoned stars, keep their
    // order. Reads every record again.
    std::vector<u32> stable_order(const star* stars, const SkyZones& zones) const;

  private:
    std::vector<u32> counts_;
    u64 stars_ = 0;
    u64 unzoned_ = 0;
    bool in_order_ = false;
    bool in_zone_order_ = false;
};

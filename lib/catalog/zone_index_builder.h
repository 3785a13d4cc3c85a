#pragma once
// Builds a zone index (libimgops/star_zone_format.h) from the stars of a
// zone-ordered database, read once in their final order: every zone of every
// level with its records, its brightest luminance and the cone that holds its
// stars' directions, its light, and for databases with distances its nearest
// star.
#include <vector>

#include "lib/catalog/zone_order.h"
#include "libimgops/stars.h"

// Raises the UserError for a database that changed while it was being indexed.
[[noreturn]] void database_changed_while_indexing();

class ZoneIndexBuilder {
  public:
    // The stars to come follow the census's zones in order, then its unzoned
    // stars. with_distance: a version-2 database, whose distances count.
    // brightness_ordered: each zone's stars come brightest first, as they must
    // for an index of the current version (older ones did not ask it).
    ZoneIndexBuilder(const SkyZones& zones, const ZoneCensus& census, bool with_distance,
                     bool brightness_ordered = true);

    // The next star in its final order. Throws UserError when the star does
    // not belong to the zone it falls in, or is brighter than the one before
    // it in its zone (the database changed meanwhile).
    void add(const star& s);
    // Every entry, coarsest level first, once every star was added.
    std::vector<StarZoneEntry> finish();
    // The light of every entry, in the same order; after finish().
    std::vector<StarZoneLight> light() const;

    // One past the last record that lies in a zone.
    u32 zoned_end() const { return u32(1 + stars_ - unzoned_); }

  private:
    void close_leaf();

    const SkyZones& zones_;
    const bool with_distance_;
    const bool brightness_ordered_;
    const u64 stars_, unzoned_;
    std::vector<StarZoneEntry> entries_;
    std::vector<StarLightSum> sums_;  // one per entry
    StarZoneEntry* leaves_;
    u64 leaf_ = 0;          // the zone the next star falls in
    u64 left_in_leaf_ = 0;  // its stars still to come
    bool leaf_open_ = false;
    u64 added_ = 0;
    double centre_[3] = {1, 0, 0};  // the open zone's stored centre, normalised
    double widest_ = 0;
    double nearest_ = 0;
    float last_luminance_ = 0;  // of the open zone's last star
};

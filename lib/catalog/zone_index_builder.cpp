/*
 * Builds a zone index while add() receives every star in its final order. The constructor lays out
 * each leaf zone's records from the census counts; add() opens each non-empty leaf in turn, checks
 * that each star belongs there and, when asked, comes no brighter than the star before it, and
 * accumulates the leaf's brightest luminance, light sum, widest angle and nearest distance.
 * close_leaf stores the rounded cone and distance. finish() checks the count, then builds each
 * coarser level from its four children; light() is read from the same sums afterwards. Any
 * disagreement with the census raises database_changed_while_indexing.
 */
#include "lib/catalog/zone_index_builder.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/xception.h"
#include "lib/common/user_error.h"

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The largest of two luminances; NaN once either is NaN.
float brighter(float a, float b) {
    // A NaN luminance thus reaches every ancestor of its zone.
    if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<float>::quiet_NaN();
    return a > b ? a : b;
}

void empty_zone(StarZoneEntry& e, u32 first, const SkyZones& zones, u64 zone) {
    e.first_record = first;
    e.record_count = 0;
    e.brightest = 0;
    e.radius = 0;
    double c[3];
    zones.centre(zone, c);
    for (int i = 0; i < 3; ++i) e.center[i] = float(c[i]);
    // Infinity stands for a zone with no finite distance.
    e.nearest = kInfinity;
}

}  // namespace

void database_changed_while_indexing() {
    throw UserError("the database changed while it was being indexed; try again");
}

ZoneIndexBuilder::ZoneIndexBuilder(const SkyZones& zones, const ZoneCensus& census,
                                   bool with_distance, bool brightness_ordered)
    : zones_(zones),
      with_distance_(with_distance),
      brightness_ordered_(brightness_ordered),
      stars_(census.stars()),
      unzoned_(census.unzoned()),
      entries_(star_zone_entry_count(zones.level())),
      sums_(entries_.size()),
      leaves_(entries_.data() + star_zone_level_start(zones.level())) {
    // Every zone's records follow the previous zone's, from record 1 on; an
    // empty zone starts where its records would.
    u64 first = 1;
    // With census counts {3, 0, 2}, the leaves start at records 1, 4 and 4 and hold 3, 0 and 2.
    for (u64 z = 0; z < zones.count(); ++z) {
        empty_zone(leaves_[z], u32(first), zones, z);
        leaves_[z].record_count = census.counts()[z];
        first += census.counts()[z];
    }
}

void ZoneIndexBuilder::add(const star& s) {
    // A full leaf is closed only when the next star arrives, or in finish().
    if (leaf_open_ && left_in_leaf_ == 0) close_leaf();
    if (!leaf_open_) {
        while (leaf_ < zones_.count() && leaves_[leaf_].record_count == 0) ++leaf_;
        if (leaf_ < zones_.count()) {
            leaf_open_ = true;
            left_in_leaf_ = leaves_[leaf_].record_count;
            star_zone_axis(leaves_[leaf_].center, centre_);
            widest_ = 0;
            nearest_ = HUGE_VAL;
        }
    }
    // A star beyond the census's count means the file differs from the one counted.
    if (added_ == stars_) database_changed_while_indexing();
    ++added_;

    double d[3];
    const bool finite = star_zone_direction(s, d);
    // Past the last zoned leaf only unzoned stars may come; a finite direction there breaks the
    // census.
    if (!leaf_open_) {
        // The unzoned tail.
        if (finite) database_changed_while_indexing();
        return;
    }
    if (!finite || zones_.zone_of_direction(d) != leaf_) database_changed_while_indexing();

    StarZoneEntry& e = leaves_[leaf_];
    // The first star of a leaf starts the brightness check and sets brightest; later stars are
    // compared to their predecessor.
    const bool first = left_in_leaf_ == e.record_count;
    if (brightness_ordered_ && !first && star_zone_brighter_first(s.luminance, last_luminance_))
        database_changed_while_indexing();
    last_luminance_ = s.luminance;
    --left_in_leaf_;
    e.brightest = first ? s.luminance : brighter(e.brightest, s.luminance);
    sums_[star_zone_level_start(zones_.level()) + leaf_].add(s);
    widest_ = std::max(widest_, star_zone_angle(centre_, d));
    // A distance that is not positive (or NaN) means infinitely far.
    if (with_distance_ && s.distance > 0) nearest_ = std::min(nearest_, s.distance);
}

void ZoneIndexBuilder::close_leaf() {
    StarZoneEntry& e = leaves_[leaf_];
    // The radius is rounded up and the nearest distance rounded down before they are stored.
    e.radius = star_zone_round_up(widest_);
    e.nearest = star_zone_round_down(nearest_);
    leaf_open_ = false;
    ++leaf_;
}

std::vector<StarZoneEntry> ZoneIndexBuilder::finish() {
    // The last leaf is still open here, since no further star came to close it.
    if (leaf_open_ && left_in_leaf_ == 0) close_leaf();
    if (leaf_open_ || added_ != stars_) database_changed_while_indexing();

    // Each parent holds its four children: their records, their brightest
    // star, and a cone around its own centre that holds the children's cones.
    for (u32 level = zones_.level(); level-- > 0;) {
        const SkyZones parents(level);
        StarZoneEntry* up = entries_.data() + star_zone_level_start(level);
        const StarZoneEntry* down = entries_.data() + star_zone_level_start(level + 1);
        for (u64 p = 0; p < parents.count(); ++p) {
            StarZoneEntry& e = up[p];
            // Parent p's children are entries 4p to 4p+3 of the level below.
            const StarZoneEntry* children = down + 4 * p;
            // first_record is the first child's, empty or not, since the constructor gives empty
            // zones their position in the record order.
            empty_zone(e, children[0].first_record, parents, p);
            double centre[3] = {1, 0, 0};
            star_zone_axis(e.center, centre);
            double widest = 0;
            for (int c = 0; c < 4; ++c) {
                const StarZoneEntry& child = children[c];
                // Empty children leave the parent's brightest, cone and nearest as they are.
                if (child.record_count == 0) continue;
                e.brightest =
                    e.record_count == 0 ? child.brightest : brighter(e.brightest, child.brightest);
                e.record_count += child.record_count;
                sums_[star_zone_level_start(level) + p].add(
                    sums_[star_zone_level_start(level + 1) + 4 * p + u64(c)]);
                double child_centre[3] = {1, 0, 0};
                star_zone_axis(child.center, child_centre);
                // A child whose centre lies 0.1 away with radius 0.05 needs a parent radius of at
                // least 0.15, which holds all of its stars.
                widest = std::max(widest, star_zone_angle(centre, child_centre) + child.radius);
                e.nearest = std::min(e.nearest, child.nearest);
            }
            e.radius = star_zone_round_up(widest);
        }
    }
    // The entries are moved out; the sums remain, so light() still works after this.
    return std::move(entries_);
}

std::vector<StarZoneLight> ZoneIndexBuilder::light() const {
    std::vector<StarZoneLight> light(sums_.size());
    for (size_t i = 0; i < sums_.size(); ++i) light[i] = sums_[i].rounded();
    return light;
}

/*
 * Builds a whole-sky map renderer from star records and draws bands of its rows in parallel. The
 * constructor gathers the stars once: when a zone index allows it and faint light is off, it reads
 * only each zone's bright prefix. It then hands geometry, spot and stars to the raster. Members
 * are built in declaration order, so spot_ exists before stars_ uses its reach. With faint_light,
 * the culled stars' background is built from all records and added after the raster's stars in
 * each row.
 */
#include "libimgops/sky_map_renderer.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>

namespace {

// The records that can draw under the threshold: each finest zone up to its
// first star under it, then the records in no zone; false when the index
// cannot tell (not valid, not brightest first, or found damaged).
bool bright_ranges(const StarZoneIndex* zones, uint32_t count, const star* records,
                   double threshold, std::vector<StarRecordRange>& ranges) {
    if (!zones || !zones->valid() || !zones->lit() || !zones->check_whole()) return false;
    const StarZoneHeader& h = zones->header();
    if (h.zoned_end > count) return false;
    const StarZoneEntry* leaf = zones->level(h.finest_level);
    for (u64 z = 0; z < star_zone_count(h.finest_level); z++) {
        const u32 first = leaf[z].first_record, end = first + leaf[z].record_count;
        // Works only because lit() vouches that each zone runs brightest first, so the drawn stars
        // form a prefix that ends at the first culled one.
        const star* drawn = std::partition_point(
            records + first, records + end,
            [&](const star& s) { return !star_luminance_culled(threshold, s.luminance); });
        // A zone whose first star is already culled adds no range.
        if (drawn > records + first) ranges.push_back({first, u32(drawn - records)});
    }
    // Records from zoned_end on lie in no zone and are read whole.
    if (h.zoned_end < count) ranges.push_back({h.zoned_end, count});
    return true;
}

SkyMapStars gather(const SkyMap& map, const star* records, uint32_t count,
                   const StarStopCheck& stop, const StarZoneIndex* zones, double reach) {
    std::vector<StarRecordRange> ranges;
    const bool zoned =
        !map.faint_light && bright_ranges(zones, count, records, map.look.lum_threshold, ranges);
    return gather_sky_map_stars(records, count, map.look, map.direction, map.geometry, reach, stop,
                                zoned ? &ranges : nullptr);
}

}  // namespace

SkyMapRenderer::SkyMapRenderer(const SkyMap& map, const star* records, uint32_t count,
                               const StarStopCheck& stop, const StarZoneIndex* zones)
    : geometry_(map.geometry),
      spot_(map.spot_fwhm),
      stars_(gather(map, records, count, stop, zones, spot_.reach())),
      raster_(geometry_, spot_, stars_) {
    if (map.faint_light) faint_.emplace(geometry_, records, count, map.look, map.direction, stop);
}

void SkyMapRenderer::draw_rows(int y0, int rows, float* rgb,
                               const StarStopCheck& stop_check) const {
    const size_t stride = size_t(geometry_.width()) * 3;
    // Cleared here because draw_row and add_row add into the row.
    std::fill(rgb, rgb + stride * size_t(rows), 0.0f);
    StarFrameStop stop(stop_check);
    tbb::parallel_for(tbb::blocked_range<int>(0, rows, 1), [&](const tbb::blocked_range<int>& r) {
        for (int k = r.begin(); k != r.end(); ++k) {
            // Returning leaves this chunk's remaining rows still zero.
            if (stop.asked()) return;
            float* row = rgb + stride * size_t(k);
            raster_.draw_row(y0 + k, row);
            if (faint_) faint_->add_row(y0 + k, row);
        }
    });
}

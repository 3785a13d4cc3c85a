#pragma once
// Test helper: writes stars as a database in the zone order of a simple
// latitude-longitude grid, with its zone index. The index format does not care
// how the sky is cut, only that every zone bounds its stars, so the tests need
// no sky tessellation library.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "libimgops/star_database.h"
#include "libimgops/star_projection_internal.h"
#include "libimgops/star_zone_index.h"
#include "libimgops/star_zone_light.h"

namespace test_zones {

inline StarDirection direction(const star& s) {
    return star_direction(s.longitude, s.latitude, 0, 0);
}
inline bool has_direction(const star& s) {
    const StarDirection d = direction(s);
    return std::isfinite(d.v[0]) && std::isfinite(d.v[1]) && std::isfinite(d.v[2]);
}

// The zone of level `level` a direction falls in: 3 * 2^level latitude bands by
// 4 * 2^level longitude sectors, numbered so that zone z's parent is z / 4.
inline u64 grid_zone(const StarDirection& d, u32 level) {
    const u64 side = u64(1) << level;
    const double lat = std::asin(std::fmax(-1.0, std::fmin(1.0, d.v[1])));
    const double lon = std::atan2(d.v[2], d.v[0]) + M_PI;
    u64 band = (u64)((lat / M_PI + 0.5) * 3 * side), sector = (u64)(lon / (2 * M_PI) * 4 * side);
    band = std::min(band, 3 * side - 1), sector = std::min(sector, 4 * side - 1);
    u64 z = ((band >> level) * 4 + (sector >> level)) << (2 * level);
    for (u32 bit = 0; bit < level; bit++)
        z |= (((band >> bit) & 1) << (2 * bit + 1)) | (((sector >> bit) & 1) << (2 * bit));
    return z;
}

// The entry of the stars in sorted[first, first + count), bounded directly.
inline StarZoneEntry entry_for(const std::vector<star>& sorted, u32 first, u32 count) {
    StarZoneEntry e = {first + 1, count, 0, 0, {1, 0, 0}, INFINITY};
    if (count == 0) return e;
    double sum[3] = {0, 0, 0};
    for (u32 i = first; i < first + count; i++) {
        const star& s = sorted[i];
        const StarDirection d = direction(s);
        for (int c = 0; c < 3; c++) sum[c] += d.v[c];
        // The largest luminance; a NaN, once met, stays.
        if (i == first ||
            (!std::isnan(e.brightest) && (std::isnan(s.luminance) || s.luminance > e.brightest)))
            e.brightest = s.luminance;
        if (s.distance > 0) e.nearest = std::fmin(e.nearest, star_zone_round_down(s.distance));
    }
    const double n = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    for (int c = 0; c < 3; c++) e.center[c] = n > 0 ? (float)(sum[c] / n) : c == 0;
    double axis[3] = {1, 0, 0};
    star_zone_axis(e.center, axis);
    double radius = 0;
    for (u32 i = first; i < first + count; i++)
        radius = std::fmax(radius, star_zone_angle(axis, direction(sorted[i]).v));
    e.radius = star_zone_round_up(radius);
    return e;
}

// Writes the database (version 1 or 2) with its stars in zone order, then its
// index beside it: of the current version, each zone's stars brightest first
// and its light given, or with lit false of version 2, each zone's stars in
// the given order. Returns the stars in the order written.
inline std::vector<star> write_zoned_database(const std::string& path, std::vector<star> stars,
                                              int version, u32 level, bool lit = true) {
    // Stable: zone by zone; no zone last, in the given order.
    const u64 zones = star_zone_count(level);
    std::vector<std::vector<star>> by_zone(zones + 1);
    for (const star& s : stars)
        by_zone[has_direction(s) ? grid_zone(direction(s), level) : zones].push_back(s);
    std::vector<star> sorted;
    std::vector<u32> leaf_first(zones + 1);
    for (u64 z = 0; z <= zones; z++) {
        if (lit && z < zones)
            std::stable_sort(by_zone[z].begin(), by_zone[z].end(),
                             [](const star& a, const star& b) {
                                 return star_zone_brighter_first(a.luminance, b.luminance);
                             });
        leaf_first[z] = (u32)sorted.size();
        sorted.insert(sorted.end(), by_zone[z].begin(), by_zone[z].end());
    }

    FILE* out = std::fopen(path.c_str(), "wb");
    u8 record[STAR_RECORD_SIZE];
    encode_star_header(version, record);
    std::fwrite(record, 1, sizeof record, out);
    for (const star& s : sorted) {
        encode_star_record(s, version == 2, record);
        std::fwrite(record, 1, sizeof record, out);
    }
    std::fclose(out);

    std::vector<StarZoneEntry> entries;
    std::vector<StarZoneLight> light;
    for (u32 l = 0; l <= level; l++) {
        const u64 span = u64(1) << (2 * (level - l));  // leaves per zone of level l
        for (u64 z = 0; z < star_zone_count(l); z++) {
            const u32 first = leaf_first[z * span], end = leaf_first[(z + 1) * span];
            entries.push_back(entry_for(sorted, first, end - first));
            // Summed leaf by leaf, as the index writer does.
            StarLightSum sum;
            for (u64 leaf = z * span; leaf < (z + 1) * span; leaf++) {
                StarLightSum leaf_sum;
                for (u32 i = leaf_first[leaf]; i < leaf_first[leaf + 1]; i++)
                    leaf_sum.add(sorted[i]);
                sum.add(leaf_sum);
            }
            light.push_back(sum.rounded());
        }
    }

    MMAPStarFile db(path.c_str());
    const StarZoneHeader h = star_zone_header(db, level, leaf_first[zones] + 1, entries.data(),
                                              lit ? light.data() : nullptr, entries.size());
    FILE* index = std::fopen((path + STAR_ZONE_SUFFIX).c_str(), "wb");
    std::fwrite(&h, sizeof h, 1, index);
    std::fwrite(entries.data(), sizeof(StarZoneEntry), entries.size(), index);
    if (lit) {
        std::fwrite(light.data(), sizeof(StarZoneLight), light.size(), index);
        const std::vector<u64> parts =
            star_zone_part_checksums(entries.data(), light.data(), entries.size());
        std::fwrite(parts.data(), sizeof(u64), parts.size(), index);
    }
    std::fclose(index);
    return sorted;
}

}  // namespace test_zones

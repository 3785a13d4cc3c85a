#pragma once
// What `db info` tells about a database: counts, luminance and magnitude
// ranges with a histogram, the share of coloured stars and the distance range.
#include <string>
#include <vector>

#include "base/types.h"
#include "lib/catalog/catalog_star.h"

struct DatabaseStats {
    // Zero points beyond this are refused: a float luminance spans about 210
    // magnitudes, so every bin number then stays far inside an int.
    static constexpr double MAX_ZERO_POINT = 1e6;
    static constexpr const char* MAX_ZERO_POINT_TEXT = "1000000";

    int version = 0;
    u64 records = 0;         // header included
    u64 trailing_bytes = 0;  // bytes after the last whole record, ignored by readers
    u64 stars = 0;
    u64 colored = 0;        // stars whose colour is not white
    u64 bad_luminance = 0;  // non-finite or negative luminances
    u64 dark = 0;           // luminance 0: no magnitude
    double lum_min = 0, lum_max = 0;
    // Magnitudes: m = zp − 2.5·log10(Y), Y the luminance the star renders with
    // (its record luminance times its colour's visual share), as the importer
    // wrote it. Histogram bins are one magnitude wide, from floor(brightest) on.
    double zero_point = 0;
    double mag_min = 0, mag_max = 0;
    int hist_first = 0;
    std::vector<u64> hist;
    u64 with_distance = 0;  // version 2: stars at a finite distance
    double dist_min = 0, dist_max = 0;
    // The zone index beside the database, and whether the stars follow zone
    // order at its level (or, without a usable index, at the level their
    // count calls for).
    enum class ZoneIndex { MISSING, VALID, INVALID } zone_index = ZoneIndex::MISSING;
    std::string zone_problem;  // why an invalid index is not used
    u32 zone_level = 0;        // a valid index's finest level
    u64 zones = 0;             // its zones on that level
    bool zone_light = false;   // it keeps each zone's light, its stars brightest first
    u32 zone_version = 0;      // a valid index's version
    u32 order_level = 0;
    bool zone_ordered = false;

    void add(const CatalogStar& s);
    std::string text() const;
    std::string json() const;
};

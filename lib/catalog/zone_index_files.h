#pragma once
// A database in zone order with its index beside it ("<database>.zones"). The
// database keeps its format, header and stars; only their order changes, and
// only when it is not zone order already. Both files are written under
// temporary names and renamed into place, the database first: a stop or a
// failure leaves the database as it was, or reordered, and never an index
// that does not belong to it. A stop (osapi/interruption.h) raises
// OSAPI::Interrupted.
#include <string>

#include "base/types.h"
#include "osapi/atomic_file_write.h"

class MMAPStarFile;
class StarZoneIndex;

struct ZoneIndexSummary {
    std::string database, index;  // paths
    u32 level = 0;
    u64 zones = 0;  // at that level
    u64 stars = 0;
    u64 unzoned = 0;  // stars without a zone, whose direction is not finite
    bool rewritten = false;

    // One line for the user, without a newline.
    std::string text() const;
};

// Zone order for a database being written: the level, or AUTOMATIC to choose
// it from the star count; what was done comes back in `result`.
struct ZoneRequest {
    static constexpr int AUTOMATIC = -1;
    int level = AUTOMATIC;
    ZoneIndexSummary result;
};

// Orders the database at `path` by zone and writes its index. Refuses what is
// not a database and levels beyond STAR_ZONE_MAX_LEVEL.
ZoneIndexSummary index_database_file(const std::string& path, int level);

// Publishes the database just written completely under the temporary name of
// `pending` to pending's final name, in zone order, with its index; pending
// is done afterwards (its descriptor is the caller's to close).
ZoneIndexSummary publish_in_zone_order(OSAPI::AtomicFileWrite& pending, int level);

// Why the valid index `index` does not describe the records of db, read whole
// (the stars out of its zone order, or zones other than those they make), or
// "" when its zones are exactly those db indexed afresh at its level gives.
std::string zone_index_mismatch(const MMAPStarFile& db, const StarZoneIndex& index);

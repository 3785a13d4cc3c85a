#pragma once
// The one view the engine takes of a database's records: where they lie, how
// many there are, whether they carry distances and the zones that group them.
// The renderer and the frame know a database by it and by the source's cursor
// alone; what a source is underneath (a mapped file, records in memory) stays
// the source's affair.
#include "base/types.h"
#include "libimgops/star_record_format.h"

class StarZoneIndex;

// A plain value, taken from a source with StarInput::records(). It points
// into the source and lives no longer.
struct StarRecords {
    // Records 0 (the header) to count - 1, one after the other in memory and
    // read in place; null when the source hands them out only through its
    // cursor.
    const star* in_place;
    u32 count;                   // records, the header included
    bool has_distance;           // the header says version 2 (false until it is read)
    const StarZoneIndex* zones;  // the zone index beside the database; null when none was opened
};

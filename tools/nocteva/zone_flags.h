#pragma once
// --zones and --zone-level, for the commands that write a database (nocteva db
// import, nocteva db synth): one declaration, and one rule for when they ask
// for zone order.
#include "lib/catalog/zone_index_files.h"

namespace CLI {
class App;
}

struct ZoneFlags {
    bool zones = false;
    int level = ZoneRequest::AUTOMATIC;

    // Zone order is asked for by --zones or by a level, which implies it.
    bool wanted() const { return zones || level != ZoneRequest::AUTOMATIC; }
};

// Adds --zones and --zone-level to `cmd`, in its "Zones" group, into `flags`.
void add_zone_flags(CLI::App& cmd, ZoneFlags& flags);

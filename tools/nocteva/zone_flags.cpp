/*
 * Registers --zones and --zone-level on a command, both in the "Zones" help group. CLI11 rejects
 * any level outside 0..STAR_ZONE_MAX_LEVEL, and the help text shows that maximum.
 */
#include "tools/nocteva/zone_flags.h"

#include <CLI/CLI.hpp>
#include <string>

#include "libimgops/stars.h"

void add_zone_flags(CLI::App& cmd, ZoneFlags& flags) {
    cmd.add_flag("--zones", flags.zones,
                 "Write the database in sky-zone order with its index (as nocteva db index)")
        ->group("Zones");
    cmd.add_option("--zone-level", flags.level,
                   "HEALPix level of the zones, 0 to " + std::to_string(STAR_ZONE_MAX_LEVEL) +
                       " (default from the star count); implies --zones")
        ->check(CLI::Range(0, int(STAR_ZONE_MAX_LEVEL)))
        ->group("Zones");
}

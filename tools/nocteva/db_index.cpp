/*
 * Registers db index. The file name and level go into a shared IndexArgs, and the callback stores
 * an action that calls index_database_file and prints its summary unless quiet.
 */
#include <cstdio>
#include <memory>

#include <CLI/CLI.hpp>
#include "lib/catalog/zone_index_files.h"
#include "libimgops/stars.h"
#include "tools/nocteva/command.h"

namespace {
struct IndexArgs {
    std::string file;
    // ZoneRequest::AUTOMATIC stands for "no --level given", which the help describes as choosing
    // the level from the star count. A given level must pass CLI11's inclusive Range of 0 to
    // STAR_ZONE_MAX_LEVEL.
    int level = ZoneRequest::AUTOMATIC;
    bool quiet = false;
};

const char* INDEX_HELP =
    "Order a star database by sky zone and write its zone index beside it (DB.zones), so\n"
    "that a frame reads only the zones in view; the picture stays the same.\n"
    "\n"
    "Zones are HEALPix pixels (nested numbering) around the database's pole, +Y. The\n"
    "level is chosen so that a zone holds about 256 stars on average, or given with\n"
    "--level. Within a zone the stars keep their order; stars whose direction is not\n"
    "finite go last. The database keeps its version, header and stars, and is only\n"
    "rewritten when it is not in zone order already. Any old index is removed first;\n"
    "the database is replaced atomically, then the index is written: a stop leaves the\n"
    "database as it was (or reordered) and no index.\n"
    "\n"
    "The database keeps its owner, group and mode, and the index gets them too; only\n"
    "its owner or root may index it. Through a symbolic link, the file it points to is\n"
    "indexed in place, with the index beside it. Any later write to the database, even\n"
    "one that sets its modification time back, makes the index stale.";
}  // namespace

void add_db_index(CLI::App& db, CommandAction& action) {
    auto a = std::make_shared<IndexArgs>();
    CLI::App* cmd = db.add_subcommand("index", INDEX_HELP);
    cmd->add_option("file", a->file, "Star database")->required();
    cmd->add_option("--level", a->level,
                    "HEALPix level of the zones, 0 to " + std::to_string(STAR_ZONE_MAX_LEVEL) +
                        " (12 * 4^level zones; default from the star count)")
        ->check(CLI::Range(0, int(STAR_ZONE_MAX_LEVEL)));
    cmd->add_flag("-q,--quiet", a->quiet, "Print nothing on success");
    // Indexing runs only when the stored action is invoked after parsing. The shared_ptr keeps the
    // args alive until then.
    cmd->callback([a, &action]() {
        action = [a] {
            ZoneIndexSummary s = index_database_file(a->file, a->level);
            if (!a->quiet) std::printf("%s\n", s.text().c_str());
        };
    });
}

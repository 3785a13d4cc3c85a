/*
 * Registers db merge. One positional list holds the inputs followed by the output, and the stored
 * action splits the list before calling merge_database_files with the zone level. It prints the
 * star count, input count, version and zone summary unless quiet.
 */
#include <cstdio>
#include <memory>
#include <vector>

#include <CLI/CLI.hpp>
#include "lib/catalog/database_files.h"
#include "lib/common/user_error.h"
#include "libimgops/stars.h"
#include "tools/nocteva/command.h"

namespace {
struct MergeArgs {
    // expected(2, -1) requires at least two entries, so there is always at least one input before
    // the output.
    std::vector<std::string> files;  // the inputs, then the output
    int level = ZoneRequest::AUTOMATIC;
    bool quiet = false;
};

const char* MERGE_HELP =
    "Merge star databases into one, in sky-zone order with its index beside it (as\n"
    "nocteva db index writes): a real catalogue and a synthetic fill, for instance\n"
    "(nocteva db synth --galaxy --fainter-than 10.5). Every star of every input is kept,\n"
    "as it is. The inputs must be of one version: all with distances (version 2) or\n"
    "none. OUTPUT is written under a temporary name and replaces any old file only when\n"
    "complete; it may not be one of the inputs.";
}  // namespace

void add_db_merge(CLI::App& db, CommandAction& action) {
    auto a = std::make_shared<MergeArgs>();
    CLI::App* cmd = db.add_subcommand("merge", MERGE_HELP);
    cmd->add_option("files", a->files, "Star databases to merge, then the database to write")
        ->required()
        ->expected(2, -1);
    // AUTOMATIC stays when --zone-level is absent. Otherwise the level must lie within 0 to
    // STAR_ZONE_MAX_LEVEL inclusive.
    cmd->add_option("--zone-level", a->level,
                    "HEALPix level of the zones, 0 to " + std::to_string(STAR_ZONE_MAX_LEVEL) +
                        " (default from the star count)")
        ->check(CLI::Range(0, int(STAR_ZONE_MAX_LEVEL)));
    cmd->add_flag("-q,--quiet", a->quiet, "Print nothing on success");
    cmd->callback([a, &action]() {
        action = [a] {
            // Every entry but the last is an input. For example, "a b c" gives inputs a and b, and
            // output c.
            std::vector<std::string> inputs(a->files.begin(), a->files.end() - 1);
            const std::string& output = a->files.back();
            MergeResult r = merge_database_files(inputs, output, a->level);
            if (a->quiet) return;
            std::printf("%s: %llu star%s from %zu databases, version %d\n", output.c_str(),
                        (unsigned long long)r.stars, r.stars == 1 ? "" : "s", inputs.size(),
                        r.version);
            std::printf("%s\n", r.zones.text().c_str());
        };
    });
}

#include <cstdio>
#include <memory>

#include <CLI/CLI.hpp>
#include "tools/catalog/database_files.h"
#include "tools/common/user_error.h"
#include "tools/nocteva/command.h"
#include "tools/nocteva/distance_flags.h"
#include "tools/nocteva/messages.h"
#include "tools/nocteva/zone_flags.h"

namespace {
struct SynthArgs {
    std::string output;
    SynthOptions o;
    DistanceFlags scene;
    bool quiet = false;
    ZoneFlags zones;
};
}  // namespace

void add_db_synth(CLI::App& db, CommandAction& action) {
    auto a = std::make_shared<SynthArgs>();
    CLI::App* cmd = db.add_subcommand("synth",
                                      "Write a synthetic star database for benchmarks and scale "
                                      "tests: positions uniform on the sphere, "
                                      "magnitudes with density proportional to 10^(0.4 m) over the "
                                      "chosen range, colours drawn from the "
                                      "B-V distribution of the Hipparcos catalogue, optional "
                                      "distances uniform in volume. The same seed "
                                      "gives the same file.");
    cmd->add_option("output", a->output, "Star database to write")->required();
    cmd->add_option(
           "-n,--stars", a->o.stars,
           "Number of stars (at most " + std::to_string(STAR_MAX_STARS) + "; default 100000)")
        ->check(CLI::Range(u64(0), STAR_MAX_STARS));
    cmd->add_option("--seed", a->o.seed, "Random seed (default 1)");
    cmd->add_option("--brightest", a->o.brightest, "Brightest magnitude (default -1.5)");
    cmd->add_option("--faintest", a->o.faintest, "Faintest magnitude (default 12)");
    cmd->add_option("--zero-point", a->o.zero_point, "Magnitude of luminance 1 (default 0)");
    cmd->add_flag("--distances", a->o.distances, "Give the stars distances (a version-2 database)")
        ->group("Distances");
    cmd->add_option("--nearest", a->o.nearest, "Nearest distance in parsecs (default 1)")
        ->group("Distances");
    cmd->add_option("--farthest", a->o.farthest, "Farthest distance in parsecs (default 1000)")
        ->group("Distances");
    add_distance_flags(*cmd, a->scene);
    add_zone_flags(*cmd, a->zones);
    cmd->add_flag("-q,--quiet", a->quiet, "Print nothing on success");
    cmd->callback([a, &action]() {
        action = [a] {
            a->o.scene_units_per_parsec = a->scene.scene_units_per_parsec();
            ZoneRequest zones;
            zones.level = a->zones.level;
            synthesize_database_file(a->output, a->o, a->zones.wanted() ? &zones : nullptr);
            if (a->quiet) return;
            std::printf("%s: %llu synthetic stars, version %d\n", a->output.c_str(),
                        (unsigned long long)a->o.stars, a->o.distances ? 2 : 1);
            if (a->zones.wanted()) std::printf("%s\n", zones.result.text().c_str());
        };
    });
}

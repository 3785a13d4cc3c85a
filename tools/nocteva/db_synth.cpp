/*
 * Registers db synth. CLI11 writes most flags straight into the library's SynthOptions inside a
 * shared SynthArgs, and excludes/needs relations keep the uniform-sky flags and the Galaxy flags
 * apart at parse time. The stored action adds the scene scale from the distance flags and calls
 * synthesize_database_file, passing a zone request only when --zones asks for one. It then prints
 * the count, kind and version, and the zone summary when asked for, unless quiet.
 */
#include <cstdio>
#include <memory>

#include <CLI/CLI.hpp>
#include "lib/catalog/database_files.h"
#include "lib/common/user_error.h"
#include "tools/nocteva/command.h"
#include "tools/nocteva/distance_flags.h"
#include "tools/nocteva/messages.h"
#include "tools/nocteva/zone_flags.h"

namespace {
struct SynthArgs {
    std::string output;
    // Defaults come from SynthOptions itself, and a flag overwrites only its own field.
    SynthOptions o;
    DistanceFlags scene;
    bool quiet = false;
    ZoneFlags zones;
};
const char* SYNTH_HELP =
    "Write a synthetic star database. The same seed gives the same file.\n"
    "\n"
    "For benchmarks and scale tests (the default): --stars stars, positions uniform on\n"
    "the sphere, magnitudes with density proportional to 10^(0.4 m) from --brightest to\n"
    "--faintest, colours drawn from the B-V distribution of the Hipparcos catalogue,\n"
    "optional distances uniform in volume.\n"
    "\n"
    "A sky (--galaxy): the stars of the Bahcall-Soneira model of the Galaxy (1980): an\n"
    "exponential disk (scale length 3.5 kpc; scale height 90 pc for bright to 325 pc for\n"
    "faint main-sequence stars, 250 pc for giants) and a de Vaucouleurs spheroid (r_e\n"
    "2.67 kpc, axis ratio 0.8) seen from 8 kpc, with their V luminosity functions and\n"
    "Sandage's extinction. Every star has its distance, absolute magnitude and\n"
    "population, a B-V from them, and an ICRS position; --distances writes the\n"
    "distances. --fainter-than and --brighter-than choose the V magnitudes: a fill for a\n"
    "real catalogue starts where the catalogue stops being complete, e.g.\n"
    "  nocteva db synth --galaxy --fainter-than 10.5 --brighter-than 18 fill.nsd\n"
    "  nocteva db merge stel.nsd fill.nsd sky.nsd\n"
    "The whole sky holds about 2.3 million stars to V 12, 54 million to 16, 205 million\n"
    "to 18 and 1.2 billion to 21 (32 bytes each); the stars are drawn on every core and\n"
    "written as they come, in little memory.";

}  // namespace

void add_db_synth(CLI::App& db, CommandAction& action) {
    auto a = std::make_shared<SynthArgs>();
    CLI::App* cmd = db.add_subcommand("synth", SYNTH_HELP);
    cmd->add_option("output", a->output, "Star database to write")->required();
    // Option pointers are kept for the excludes and needs relations set further down.
    CLI::Option* stars = cmd->add_option("-n,--stars", a->o.stars,
                                         "Number of stars (at most " +
                                             std::to_string(STAR_MAX_STARS) + "; default 100000)")
                             ->check(CLI::Range(u64(0), STAR_MAX_STARS));
    cmd->add_option("--seed", a->o.seed, "Random seed (default 1)");
    CLI::Option* brightest =
        cmd->add_option("--brightest", a->o.brightest, "Brightest magnitude (default -1.5)");
    CLI::Option* faintest =
        cmd->add_option("--faintest", a->o.faintest, "Faintest magnitude (default 12)");
    cmd->add_option("--zero-point", a->o.zero_point, "Magnitude of luminance 1 (default 0)");
    cmd->add_flag("--distances", a->o.distances, "Give the stars distances (a version-2 database)")
        ->group("Distances");
    CLI::Option* nearest =
        cmd->add_option("--nearest", a->o.nearest, "Nearest distance in parsecs (default 1)")
            ->group("Distances");
    CLI::Option* farthest =
        cmd->add_option("--farthest", a->o.farthest, "Farthest distance in parsecs (default 1000)")
            ->group("Distances");
    cmd->add_flag("--galaxy", a->o.galaxy, "Draw the stars of the Bahcall-Soneira Galaxy model")
        ->group("Galaxy");
    CLI::Option* fainter =
        cmd->add_option("--fainter-than", a->o.fainter_than,
                        "With --galaxy: only stars fainter than this V (default: no limit)")
            ->group("Galaxy");
    CLI::Option* brighter =
        cmd->add_option("--brighter-than", a->o.brighter_than,
                        "With --galaxy: only stars brighter than this V (default 12)")
            ->group("Galaxy");
    add_distance_flags(*cmd, a->scene);
    add_zone_flags(*cmd, a->zones);
    cmd->add_flag("-q,--quiet", a->quiet, "Print nothing on success");
    // The uniform sky's flags and the Galaxy's do not mix.
    for (CLI::Option* o : {stars, brightest, faintest, nearest, farthest}) o->excludes("--galaxy");
    // needs refuses --fainter-than or --brighter-than without --galaxy.
    fainter->needs("--galaxy");
    brighter->needs("--galaxy");
    cmd->callback([a, &action]() {
        action = [a] {
            // The factor is filled in at run time from the parsed --scene-unit and --scale, before
            // the options reach the library.
            a->o.scene_units_per_parsec = a->scene.scene_units_per_parsec();
            ZoneRequest zones;
            zones.level = a->zones.level;
            const u64 stars =
                synthesize_database_file(a->output, a->o, a->zones.wanted() ? &zones : nullptr);
            if (a->quiet) return;
            // The printed version comes from the distances flag, 2 with distances and 1 without,
            // rather than from a value the library returns.
            std::printf("%s: %llu %s stars, version %d\n", a->output.c_str(),
                        (unsigned long long)stars, a->o.galaxy ? "Galaxy-model" : "synthetic",
                        a->o.distances ? 2 : 1);
            // zones.result is filled by synthesize_database_file when the request pointer was
            // passed, which happens only under this same condition.
            if (a->zones.wanted()) std::printf("%s\n", zones.result.text().c_str());
        };
    });
}

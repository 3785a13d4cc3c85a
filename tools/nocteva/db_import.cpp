/*
 * Registers the db import subcommand. CLI11 fills a shared ImportArgs, and the subcommand's
 * callback only stores an action that later calls run_import. run_import turns the flags into
 * ImportOptions through import_options, which lays per-column flags over a preset's columns and
 * refuses unusable numbers. It then hooks a terminal progress bar and a capped skip reporter into
 * those options and calls import_catalog_file. Afterwards report_import prints the skip summary as
 * warnings and, unless quiet, one line about the written database, followed by the zone summary
 * when zones were asked for.
 */
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <memory>

#include "lib/catalog/catalog_import.h"
#include "lib/catalog/database_files.h"
#include "lib/common/user_error.h"
#include "osapi/osapi-common.h"
#include "tools/nocteva/command.h"
#include "tools/nocteva/distance_flags.h"
#include "tools/nocteva/messages.h"
#include "tools/nocteva/terminal_progress.h"
#include "tools/nocteva/zone_flags.h"

namespace {

// Raw flag values as CLI11 stores them. An empty string means the flag was not given, so the
// preset's column or the library's default stays in place.
struct ImportArgs {
    std::string input, output;
    std::string format = "auto";
    std::string preset;
    // Column-name overrides. For color, the value "none" is turned into an empty column name
    // further down.
    std::string ra, dec, mag, color, dist;
    std::string ra_unit, color_index, dist_unit;
    // Read only when has_unknown says --dist-unknown was given, because 0 is both the default and
    // a possible marker value.
    double dist_unknown = 0;
    bool distances = false;
    DistanceFlags scene;
    double zero_point = 0;
    // The infinite defaults leave the magnitude range open on both sides. brightest gives way to a
    // preset's value unless the flag was given.
    double brightest = -HUGE_VAL, faintest = HUGE_VAL;
    bool skip_invalid = false;
    bool quiet = false;
    ZoneFlags zones;
};

const char* IMPORT_HELP =
    "Convert a star catalogue into a star database.\n"
    "\n"
    "Catalogues: GeoJSON point collections such as the bundled Hipparcos catalogue\n"
    "(d3-celestial's data/stars.14.json: coordinates [RA degrees, Dec], properties.mag,\n"
    "properties.bv), and CSV or TSV tables with a header row. Presets name a table's\n"
    "columns and units:\n"
    "  hyg   the HYG database: ra (hours), dec, mag, ci (B-V), dist (parsecs, 100000 =\n"
    "        unknown); --brightest defaults to -20, which leaves out the Sun (row 0)\n"
    "  gaia  Gaia archive exports: ra, dec (degrees), phot_g_mean_mag, bp_rp,\n"
    "        parallax (milliarcseconds)\n"
    "Flags name the columns of any other table, or override a preset's.\n"
    "Stellarium's binary star catalogues (--format stellarium, or a folder as INPUT): the\n"
    "stars_L_TvM_m.cat files of a folder such as /usr/share/stellarium/stars/default\n"
    "(Debian's stellarium-data: about 600,000 stars to V 10.5, ICRS at J2000.0), read\n"
    "brightest level first, or one such file; V, B-V and, with --distances, parallax.\n"
    "\n"
    "Stars: longitude = right ascension in degrees (0 to 360), latitude = declination.\n"
    "Colour from B-V through Ballesteros' (2012) temperature, or from Gaia BP-RP through\n"
    "the dwarf colour-temperature relation of Mucciarelli & Bellazzini (2020) at solar\n"
    "metallicity; then a black-body spectrum weighted by the CIE 1931 matching functions,\n"
    "in sRGB with the largest channel full. Stars without a colour index are white.\n"
    "A magnitude measures visual brightness, so the luminance is written such that the\n"
    "star renders (saturation 1, no tint) with Rec. 709 luminance\n"
    "Y = 0.2126 R + 0.7152 G + 0.0722 B = 10^(-0.4 (m - zero point)) whatever its colour:\n"
    "luminance = 10^(-0.4 (m - zero point)) / Y of its linear colour (a white star: 1).\n"
    "nocteva db info reads magnitudes back by the same rule. With --distances a version-2 database "
    "is\n"
    "written; unknown or non-positive distances become 0 (infinitely far).\n"
    "\n"
    "The database is written under a temporary name and only replaces OUTPUT once the\n"
    "whole catalogue has been read: a failed import leaves no file behind. With --zones\n"
    "it is written in sky-zone order with its index beside it (see nocteva db index).";

// The library's options from the flags, checked.
ImportOptions import_options(const ImportArgs& args, bool has_unknown, bool has_brightest) {
    const ImportArgs* a = &args;
    ImportOptions o;
    parse_catalog_format(a->format, o.format);  // checked by the flag
    // A preset's columns form the base. Every non-empty column flag below then overwrites its
    // field, so a flag always wins over the preset.
    const CatalogPreset* preset = a->preset.empty() ? nullptr : find_catalog_preset(a->preset);
    if (preset) o.columns = preset->columns;
    TableColumns& c = o.columns;
    if (!a->ra.empty()) c.ra = a->ra;
    if (!a->dec.empty()) c.dec = a->dec;
    if (!a->mag.empty()) c.mag = a->mag;
    // "none" becomes an empty column name, which the help describes as every star white.
    if (!a->color.empty()) c.color = a->color == "none" ? "" : a->color;
    if (!a->dist.empty()) c.distance = a->dist;
    // Any value other than "hours" means degrees. The flag's IsMember check admits only degrees
    // and hours.
    if (!a->ra_unit.empty()) c.ra_unit = a->ra_unit == "hours" ? RaUnit::HOURS : RaUnit::DEGREES;
    if (!a->color_index.empty())
        c.color_index = a->color_index == "bp-rp" ? ColorIndex::BP_RP : ColorIndex::B_V;
    if (!a->dist_unit.empty())
        c.distance_unit = find_distance_unit(a->dist_unit, DistanceUse::CATALOG)->unit;
    // The unknown-distance marker is set only when --dist-unknown was given, so otherwise whatever
    // marker the columns already hold stays.
    if (has_unknown) {
        c.has_unknown_distance = true;
        c.unknown_distance = a->dist_unknown;
    }
    // Infinite magnitude limits are allowed and are the defaults for an open side. A non-finite
    // zero point and NaN limits are refused before any option is stored.
    if (!std::isfinite(a->zero_point)) throw UserError("--zero-point must be a finite number");
    if (std::isnan(a->brightest) || std::isnan(a->faintest))
        throw UserError("--brightest and --faintest must be numbers");
    o.zero_point = a->zero_point;
    // Precedence is the flag if given, else the preset's brightest, else no lower limit. For
    // example, hyg without --brightest gets -20, which the help says leaves out the Sun.
    o.brightest = has_brightest ? a->brightest : preset ? preset->brightest : -HUGE_VAL;
    o.faintest = a->faintest;
    o.distances = a->distances;
    // The scene factor is derived from the checked --scene-unit and --scale flags.
    o.scene_units_per_parsec = a->scene.scene_units_per_parsec();
    o.skip_invalid = a->skip_invalid;
    return o;
}

// Tells what was imported and which rows were skipped.
void report_import(const ImportArgs& a, const ImportResult& r, u64 shown_skips) {
    // The first skips were already printed as they happened, so only the count beyond them is
    // added here. For example, 13 skips with 10 shown print "... and 3 more", then "skipped 13
    // invalid rows".
    if (r.skipped > 0) {
        if (r.skipped > shown_skips)
            report_warning("... and " + std::to_string(r.skipped - shown_skips) + " more");
        report_warning("skipped " + std::to_string(r.skipped) + " invalid row" +
                       (r.skipped == 1 ? "" : "s"));
    }
    // --quiet suppresses only the success summary. The skip warnings above still appear.
    if (a.quiet) return;
    std::printf("%s: %llu star%s, version %d, %llu with a colour index", a.output.c_str(),
                (unsigned long long)r.stars, r.stars == 1 ? "" : "s", r.version,
                (unsigned long long)r.colored);
    // filtered counts the stars dropped by --brightest or --faintest, and it is printed only when
    // nonzero.
    if (r.filtered)
        std::printf(", %llu outside the magnitude range left out", (unsigned long long)r.filtered);
    std::printf("\n");
}

void run_import(const ImportArgs& args, bool has_unknown, bool has_brightest) {
    const ImportArgs* a = &args;
    ImportOptions o = import_options(args, has_unknown, has_brightest);
    // The input's byte size is the progress bar's total. It stays 0 for standard input ("-") or
    // when stat fails.
    s64 size = 0;
    if (a->input != "-") {
        struct stat st;
        if (::stat(a->input.c_str(), &st) == 0) size = st.st_size;
    }
    TerminalProgress progress("importing " + a->input, size);
    // The lambda captures progress by reference, which is valid because import_catalog_file runs
    // and returns inside this function.
    o.progress = [&progress](s64 bytes) { progress.update(bytes); };
    // The first few skipped rows are shown; the count tells the rest.
    const u64 shown_skips = 10;
    u64 skips = 0;
    // skips counts every skipped row, but only the first 10 are printed. On the 11th call skips is
    // 10 before the increment, so the lambda returns. The progress line is cleared first so that a
    // warning does not run into it.
    o.on_skip = [&](const UserError& e) {
        if (skips++ >= shown_skips) return;
        progress.clear();
        report_warning(std::string("skipped: ") + e.text().c_str());
    };

    // The request is passed only when --zones asks for zones. zones.result is read after the
    // import for the summary.
    ZoneRequest zones;
    zones.level = a->zones.level;
    ImportResult r =
        import_catalog_file(a->input, a->output, o, a->zones.wanted() ? &zones : nullptr);
    // The progress line is cleared before reporting, so the summary and warnings start on a clean
    // line.
    progress.clear();
    report_import(args, r, shown_skips);
    if (a->zones.wanted() && !a->quiet) std::printf("%s\n", zones.result.text().c_str());
}

}  // namespace

void add_db_import(CLI::App& db, CommandAction& action) {
    // The args live in a shared_ptr that the callback and action lambdas capture, so they outlive
    // this function while CLI11 writes into them during parsing.
    auto a = std::make_shared<ImportArgs>();
    CLI::App* cmd = db.add_subcommand("import", IMPORT_HELP);
    cmd->add_option("input", a->input,
                    "Catalogue file (- for standard input), or a folder of Stellarium catalogues")
        ->required();
    cmd->add_option("output", a->output, "Star database to write")->required();
    cmd->add_option("--format", a->format,
                    "Catalogue format (default: from the name or the contents)")
        ->check(CLI::IsMember(catalog_format_names()));
    cmd->add_option("--preset", a->preset, "Column names and units of a known table")
        ->check(CLI::IsMember(catalog_preset_names()));
    cmd->add_option("--ra", a->ra, "Column of the right ascension")->group("Table columns");
    cmd->add_option("--ra-unit", a->ra_unit, "Unit of the right ascension (default degrees)")
        ->check(CLI::IsMember({"degrees", "hours"}))
        ->group("Table columns");
    cmd->add_option("--dec", a->dec, "Column of the declination (degrees)")->group("Table columns");
    cmd->add_option("--mag", a->mag, "Column of the magnitude")->group("Table columns");
    cmd->add_option("--color", a->color, "Column of the colour index (none: every star white)")
        ->group("Table columns");
    cmd->add_option("--color-index", a->color_index,
                    "Which colour index the column holds (default b-v)")
        ->check(CLI::IsMember({"b-v", "bp-rp"}))
        ->group("Table columns");
    cmd->add_option("--dist", a->dist, "Column of the distance")->group("Table columns");
    cmd->add_option("--dist-unit", a->dist_unit,
                    "Unit of the distance column: " +
                        distance_unit_descriptions(DistanceUse::CATALOG) + " (default pc)")
        ->check(CLI::IsMember(distance_unit_names(DistanceUse::CATALOG)))
        ->group("Table columns");
    // The Option pointer is kept so that count() can later tell whether --dist-unknown was given
    // at all.
    CLI::Option* unknown =
        cmd->add_option("--dist-unknown", a->dist_unknown, "A distance value that means unknown")
            ->group("Table columns");
    cmd->add_flag("--distances", a->distances, "Write distances (a version-2 database)")
        ->group("Distances");
    add_distance_flags(*cmd, a->scene);
    cmd->add_option("--zero-point", a->zero_point, "Magnitude of luminance 1 (default 0)");
    // Kept for the same reason: a given --brightest must beat the preset's default.
    CLI::Option* brightest = cmd->add_option("--brightest", a->brightest,
                                             "Leave out stars brighter than this magnitude");
    cmd->add_option("--faintest", a->faintest, "Leave out stars fainter than this magnitude");
    cmd->add_flag("--skip-invalid", a->skip_invalid,
                  "Skip invalid rows and report how many, instead of failing");
    add_zone_flags(*cmd, a->zones);
    cmd->add_flag("-q,--quiet", a->quiet, "Print nothing on success");

    // The callback runs after parsing. It stores the import as the action instead of running it,
    // and it freezes has_unknown and has_brightest by value at that moment. action is captured by
    // reference, so the caller's CommandAction must outlive the parse.
    cmd->callback([a, unknown, brightest, &action]() {
        action = [a, has_unknown = unknown->count() > 0, has_brightest = brightest->count() > 0] {
            run_import(*a, has_unknown, has_brightest);
        };
    });
}

#pragma once
// Converting catalogues to star records: the bundled GeoJSON catalogue and
// delimited tables (CSV, TSV) with named columns.
#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/io.h"
#include "lib/catalog/distance_unit.h"
#include "lib/catalog/photometry.h"
#include "lib/catalog/star_color.h"
#include "lib/catalog/star_sink.h"
#include "lib/common/user_error.h"

// STELLARIUM: the binary star catalogues of the Stellarium planetarium, read
// from their folder (stellarium_catalog.h).
enum class CatalogFormat { AUTO, GEOJSON, CSV, TSV, STELLARIUM };

// The formats by their names on the command line and in Python, in one table.
struct CatalogFormatName {
    CatalogFormat format;
    const char* name;
};
inline constexpr CatalogFormatName CATALOG_FORMATS[] = {
    {CatalogFormat::AUTO, "auto"},
    {CatalogFormat::GEOJSON, "geojson"},
    {CatalogFormat::CSV, "csv"},
    {CatalogFormat::TSV, "tsv"},
    {CatalogFormat::STELLARIUM, "stellarium"},
};

// The format of this name in `out`; false for an unknown name.
bool parse_catalog_format(const std::string& name, CatalogFormat& out);
// The accepted names, in table order, for checks and messages.
std::vector<std::string> catalog_format_names();

enum class RaUnit { DEGREES, HOURS };

// Which columns of a table hold what, and in which units.
struct TableColumns {
    std::string ra, dec, mag, color, distance;  // empty: not in the table
    RaUnit ra_unit = RaUnit::DEGREES;
    ColorIndex color_index = ColorIndex::B_V;
    DistanceUnit distance_unit = DistanceUnit::PARSEC;
    bool has_unknown_distance = false;  // a placeholder value meaning "unknown"
    double unknown_distance = 0;
};

// A known table, named on the command line and in Python: its columns and
// units, and the brightest magnitude imported when none is asked for.
struct CatalogPreset {
    const char* name;
    TableColumns columns;
    double brightest;  // -HUGE_VAL: no limit
};

// The named presets, "hyg" and "gaia", in one table.
const std::vector<CatalogPreset>& catalog_presets();
// The preset of this name, or null.
const CatalogPreset* find_catalog_preset(const std::string& name);
// Their names, in table order, for checks and messages.
std::vector<std::string> catalog_preset_names();
// The columns of the preset of this name in `out`; false for an unknown name.
bool table_preset(const std::string& name, TableColumns& out);

struct ImportOptions {
    CatalogFormat format = CatalogFormat::AUTO;
    TableColumns columns;
    double zero_point = 0;  // luminance = 10^(−0.4·(m − zero_point))
    // Stars brighter than `brightest` or fainter than `faintest` are left out.
    double brightest = -HUGE_VAL, faintest = HUGE_VAL;
    bool distances = false;             // write version 2 with distances
    double scene_units_per_parsec = 1;  // distance unit and scale of the scene
    bool skip_invalid = false;
    // Called for every skipped row when skip_invalid is set.
    std::function<void(const UserError&)> on_skip;
    // Called now and then with the bytes read so far.
    std::function<void(s64 bytes)> progress;
};

struct ImportResult {
    u64 stars = 0;
    u64 skipped = 0;   // invalid rows left out (skip_invalid)
    u64 filtered = 0;  // stars outside the magnitude range
    u64 colored = 0;   // stars with a colour index
    int version = 1;
};

// The format a file name suggests, or, for AUTO, the one its first byte does.
CatalogFormat guess_format(const std::string& name, char first_byte);

// Reads the catalogue `in` (named `name` in messages) and hands every star to
// `sink`. Raises UserError for bad input, naming the file, line and column.
ImportResult import_catalog(Input& in, const std::string& name, const ImportOptions& options,
                            StarSink& sink);

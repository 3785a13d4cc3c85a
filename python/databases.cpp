// Star databases: read in place as NumPy arrays, imported from catalogues,
// synthesised and merged, as the `nocteva db` commands.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <memory>

#include "base/xception.h"
#include "lib/catalog/catalog_import.h"
#include "lib/catalog/database_files.h"
#include "lib/catalog/synth.h"
#include "libimgops/stars.h"
#include "python/arguments.h"
#include "python/bindings.h"

namespace {

// The star records of a database file, read in place: a structured array whose
// memory is the file's read-only mapping, kept alive by the array.
py::array open_database(const std::string& path) {
    // Held in a unique_ptr so the mapping is released if anything throws before the capsule takes
    // ownership.
    std::unique_ptr<MMAPStarFile> file;
    try {
        file.reset(new MMAPStarFile(path.c_str()));
    } catch (const Xception& e) {
        // The constructor's Xception becomes a ValueError naming the path.
        throw py::value_error("cannot open star database '" + path + "': " + e.text().c_str());
    }
    // Record 0 is the header, so a count below 1 means the file has none; is_valid judges the
    // header itself.
    if (file->count < 1 || !file->is_valid())
        throw py::value_error("'" + path +
                              "' is not a star database: its header is neither "
                              "DUZOROV1 nor RORUDUV2");
    // The dtype mirrors struct star field by field, using its offsets and sizeof as the item size
    // with any padding, so NumPy reads the mapped records directly.
    py::dict layout;
    layout["names"] = py::make_tuple("longitude", "latitude", "luminance", "color", "distance");
    layout["formats"] = py::make_tuple("<f8", "<f8", "<f4", py::make_tuple("u1", 3), "<f8");
    layout["offsets"] =
        py::make_tuple(offsetof(star, longitude), offsetof(star, latitude),
                       offsetof(star, luminance), offsetof(star, color), offsetof(star, distance));
    layout["itemsize"] = sizeof(star);
    py::dtype type = py::dtype::from_args(layout);
    // The first record is the header, so the array starts one record in and holds count - 1
    // records: a count of 101 gives 100 stars.
    const star* first = static_cast<const star*>(file->mapping.addr) + 1;
    const py::ssize_t count = py::ssize_t(file->count) - 1;
    MMAPStarFile* owned = file.release();
    // After release, the capsule is the only owner; NumPy deletes the MMAPStarFile, and with it
    // the mapping, when the array is freed.
    py::capsule keeper(owned, [](void* p) { delete static_cast<MMAPStarFile*>(p); });
    // The stride is one star record, and the capsule is the array's base, which keeps the mapping
    // alive.
    py::array records(type, {count}, {py::ssize_t(sizeof(star))}, first, keeper);
    // The mapping is read-only: writing through the array would fault.
    py::detail::array_proxy(records.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return records;
}

py::dict import_catalog_file_into(const std::string& source, const std::string& output,
                                  const std::string& preset, const std::string& format,
                                  const std::string& ra, const std::string& dec,
                                  const std::string& mag, const std::string& color,
                                  const std::string& distance, bool distances, bool skip_invalid) {
    // The accepted names joined by `separator`, as the messages list them.
    auto listed = [](const std::vector<std::string>& names, const char* separator) {
        std::string text;
        for (const std::string& n : names) text += (text.empty() ? "" : separator) + n;
        return text;
    };
    ImportOptions o;
    if (!parse_catalog_format(format, o.format))
        throw py::value_error("bad format '" + format + "': expected one of " +
                              listed(catalog_format_names(), ", "));
    // An empty preset means none; a name that is not found lists the valid presets.
    const CatalogPreset* p = preset.empty() ? nullptr : find_catalog_preset(preset);
    if (!preset.empty() && !p)
        throw py::value_error("bad preset '" + preset + "': expected " +
                              listed(catalog_preset_names(), " or "));
    if (p) {
        // As the command: the preset's columns and its brightest magnitude.
        o.columns = p->columns;
        o.brightest = p->brightest;
    }
    // Any column given explicitly overrides the preset's or the default one.
    TableColumns& c = o.columns;
    if (!ra.empty()) c.ra = ra;
    if (!dec.empty()) c.dec = dec;
    if (!mag.empty()) c.mag = mag;
    // "none" clears the color column, while an empty argument keeps the current one.
    if (!color.empty()) c.color = color == "none" ? "" : color;
    if (!distance.empty()) c.distance = distance;
    o.distances = distances;
    o.skip_invalid = skip_invalid;
    ImportResult r;
    {
        // The GIL is released for the import, which touches no Python object, so other Python
        // threads can run meanwhile.
        py::gil_scoped_release unlocked;
        r = import_catalog_file(source, output, o);
    }
    py::dict out;
    out["stars"] = r.stars;
    out["skipped"] = r.skipped;
    out["filtered"] = r.filtered;
    out["colored"] = r.colored;
    out["version"] = r.version;
    return out;
}

// A zone request for a database being written: none, or the level given
// (None: chosen from the star count).
struct ZoneChoice {
    bool wanted = false;
    ZoneRequest request;
};
// Zones are wanted when zones is true or any level is given. With level None, request.level keeps
// its default, which the docstring describes as chosen from the star count.
ZoneChoice zone_choice(bool zones, const py::object& level) {
    ZoneChoice c;
    c.wanted = zones || !level.is_none();
    if (!level.is_none()) {
        if (!py::isinstance<py::int_>(level)) throw py::type_error("zone_level: expected an int");
        const long long l = level.cast<long long>();
        // The level must lie in 0 to STAR_ZONE_MAX_LEVEL inclusive.
        if (l < 0 || l > (long long)STAR_ZONE_MAX_LEVEL)
            throw py::value_error("bad zone_level " + std::to_string(l) + ": expected 0 to " +
                                  std::to_string(STAR_ZONE_MAX_LEVEL));
        c.request.level = int(l);
    }
    return c;
}

py::dict zone_summary(const ZoneIndexSummary& z) {
    py::dict out;
    out["level"] = z.level;
    out["zones"] = z.zones;
    out["unzoned"] = z.unzoned;
    return out;
}

py::dict synth_database(const std::string& output, const py::object& stars, u64 seed,
                        const py::object& brightest, const py::object& faintest, double zero_point,
                        bool distances, const py::object& nearest, const py::object& farthest,
                        bool galaxy, const py::object& fainter_than,
                        const py::object& brighter_than, bool zones, const py::object& zone_level) {
    SynthOptions o;
    // The uniform sky's settings and the Galaxy model's do not mix.
    using Named = std::vector<std::pair<const char*, const py::object*>>;
    const Named uniform = {{"stars", &stars},
                           {"brightest", &brightest},
                           {"faintest", &faintest},
                           {"nearest", &nearest},
                           {"farthest", &farthest}};
    const Named model = {{"fainter_than", &fainter_than}, {"brighter_than", &brighter_than}};
    // With galaxy=True every uniform setting must be None, and without it every model setting must
    // be: for example, galaxy=True with stars=5 raises "stars cannot be given with galaxy=True".
    for (const auto& [name, value] : galaxy ? uniform : model)
        if (!value->is_none())
            throw py::value_error(std::string(name) + (galaxy ? " cannot be given with galaxy=True"
                                                              : " needs galaxy=True"));
    o.galaxy = galaxy;
    if (!stars.is_none()) {
        if (!py::isinstance<py::int_>(stars)) throw py::type_error("stars: expected an int");
        const long long n = stars.cast<long long>();
        // Negative counts and counts above STAR_MAX_STARS are refused before the conversion to
        // u64.
        if (n < 0 || u64(n) > STAR_MAX_STARS)
            throw py::value_error("bad stars " + std::to_string(n) + ": expected 0 to " +
                                  std::to_string(STAR_MAX_STARS));
        o.stars = u64(n);
    }
    o.seed = seed;
    // Leaves the option's default in place when the argument is None; otherwise it must be a
    // number.
    auto set = [](double& to, const py::object& value, const char* name) {
        if (const std::optional<double> v = number(value, name)) to = *v;
    };
    set(o.brightest, brightest, "brightest");
    set(o.faintest, faintest, "faintest");
    set(o.nearest, nearest, "nearest");
    set(o.farthest, farthest, "farthest");
    set(o.fainter_than, fainter_than, "fainter_than");
    set(o.brighter_than, brighter_than, "brighter_than");
    o.zero_point = zero_point;
    o.distances = distances;
    ZoneChoice z = zone_choice(zones, zone_level);
    u64 written;
    {
        py::gil_scoped_release unlocked;
        // A null request tells the writer to write no zone index.
        written = synthesize_database_file(output, o, z.wanted ? &z.request : nullptr);
    }
    py::dict out;
    out["stars"] = written;
    // Version 2 is the layout with distances, version 1 the one without.
    out["version"] = distances ? 2 : 1;
    // The writer fills request.result with the index it built.
    if (z.wanted) out["zones"] = zone_summary(z.request.result);
    return out;
}

py::dict merge_databases(const std::vector<std::string>& inputs, const std::string& output,
                         const py::object& zone_level) {
    if (inputs.empty()) throw py::value_error("inputs: no database to merge");
    // Passing true means a merge always zones its output; only the level is optional.
    const ZoneChoice z = zone_choice(true, zone_level);
    MergeResult r;
    {
        py::gil_scoped_release unlocked;
        r = merge_database_files(inputs, output, z.request.level);
    }
    py::dict out;
    out["stars"] = r.stars;
    out["version"] = r.version;
    out["zones"] = zone_summary(r.zones);
    return out;
}

}  // namespace

// Registers the four database functions. Arguments after kw_only are keyword-only, and each
// default matches what the bound function treats as unset: an empty text or None.
void bind_databases(py::module_& m) {
    m.def("open_database", &open_database, py::arg("path"),
          R"(The star records of a database as a read-only NumPy structured array
(longitude, latitude, luminance, color, distance) over the file's memory mapping:
nothing is copied, and the mapping lives as long as the array. The header record
is left out; distance is meaningful in version-2 databases only.)");
    m.def("import_catalog", &import_catalog_file_into, py::arg("source"), py::arg("output"),
          py::kw_only(), py::arg("preset") = "", py::arg("format") = "auto", py::arg("ra") = "",
          py::arg("dec") = "", py::arg("mag") = "", py::arg("color") = "", py::arg("distance") = "",
          py::arg("distances") = false, py::arg("skip_invalid") = false,
          R"(Imports a catalogue (the bundled GeoJSON, or a CSV/TSV table with the named
columns or a preset, "hyg" or "gaia") into a star database, as `nocteva db import`.
Returns the counts: stars, skipped, filtered, colored, and the database version.)");
    m.def("synth_database", &synth_database, py::arg("output"), py::kw_only(),
          py::arg("stars") = py::none(), py::arg("seed") = 1, py::arg("brightest") = py::none(),
          py::arg("faintest") = py::none(), py::arg("zero_point") = 0.0,
          py::arg("distances") = false, py::arg("nearest") = py::none(),
          py::arg("farthest") = py::none(), py::arg("galaxy") = false,
          py::arg("fainter_than") = py::none(), py::arg("brighter_than") = py::none(),
          py::arg("zones") = false, py::arg("zone_level") = py::none(),
          R"(Writes a synthetic star database, as `nocteva db synth`: `stars` stars spread
uniformly over the sky (default 100000, magnitudes from `brightest` -1.5 to
`faintest` 12, distances from `nearest` 1 to `farthest` 1000 pc), or with
galaxy=True the stars of the Bahcall-Soneira Galaxy model with
fainter_than < V < brighter_than (default: no lower limit, 12). The same seed
gives the same file. zones=True (or a zone_level) writes it in zone order with
its index. Returns stars, version and, with zones, the zones' level, count and
unzoned stars.)");
    m.def("merge_databases", &merge_databases, py::arg("inputs"), py::arg("output"), py::kw_only(),
          py::arg("zone_level") = py::none(),
          R"(Writes every star of the databases `inputs` (all of one version) into one
database `output` in zone order with its index, as `nocteva db merge`.
Returns stars, version and the zones' level, count and unzoned stars.)");
}

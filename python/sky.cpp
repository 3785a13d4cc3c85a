// nocteva.sky: the sky over a site at an instant, as `nocteva sky --json`.
#include <pybind11/stl.h>

#include "lib/sky/air_report.h"
#include "lib/sky/sky_json.h"
#include "lib/sky/sky_report.h"
#include "python/arguments.h"
#include "python/bindings.h"

namespace {

// What `nocteva sky --json` prints, as a dict.
py::object sky(const py::object& site, const py::object& time, double north, double dut1,
               const py::object& aim, const py::object& look_at, double field,
               const py::object& atmosphere, const py::object& star, const py::object& catalog) {
    // Builds a SkyQuery from the arguments, computes the report, adds the air and the named star's
    // entries, and returns the JSON the command would print, as Python objects.
    SkyQuery q;
    const std::vector<double> where = numbers(site, "site", 2, 3);
    // Height defaults to 0 when site has two numbers.
    q.site = Site{where[0], where[1], where.size() == 3 ? where[2] : 0.0};
    q.time = instant(time, "time");
    q.north = north;
    q.dut1 = dut1;
    q.field = field;
    if (!aim.is_none()) {
        // Exactly az and alt here: the query takes no roll, unlike render's aim.
        const std::vector<double> v = numbers(aim, "aim", 2, 2);
        q.aim = SkyAngles{v[0], v[1]};
    }
    if (!look_at.is_none()) {
        const std::vector<double> v = numbers(look_at, "look_at", 2, 2);
        q.look_at = SkyAngles{v[0], v[1]};
    }
    // Parsed before the report, so a bad atmosphere raises before any sky computation.
    const AtmosphereSettings air = atmosphere_settings(atmosphere);
    // A None star or catalog is passed on as an empty text.
    const std::string star_text = star.is_none() ? "" : text_of(star, "star");
    const std::string catalog_path = catalog.is_none() ? "" : path_text(catalog, "catalog");
    nlohmann::ordered_json j;
    // Failures of the report or of its air are UserErrors, raised as ValueError.
    try {
        const SkyReport r = sky_report(q);
        j = sky_json(r);
        add_air_json(j, r.site, r.time, r.dut1, air, star_text, catalog_path);
    } catch (const UserError& e) {
        throw py::value_error(e.text().c_str());
    }
    // Dumping the ordered JSON and loading it with Python's json module yields plain dicts, lists,
    // numbers and texts in the report's key order.
    return py::module_::import("json").attr("loads")(j.dump());
}

}  // namespace

// site and time are required; the rest default to north 0, dut1 0, field 60 degrees and no aim,
// look_at, air or star.
void bind_sky(py::module_& m) {
    m.def("sky", &sky, py::kw_only(), py::arg("site"), py::arg("time"), py::arg("north") = 0.0,
          py::arg("dut1") = 0.0, py::arg("aim") = py::none(), py::arg("look_at") = py::none(),
          py::arg("field") = 60.0, py::arg("atmosphere") = py::none(), py::arg("star") = py::none(),
          py::arg("catalog") = py::none(),
          R"(The sky over a site at an instant, as `nocteva sky --json` prints it: a dict of
the site, time, dut1, north, local sidereal time, the pointing (azimuth, altitude, ra,
dec; the zenith unless aim (az, alt) or look_at (ra, dec) is given), the field the
transform is fitted to (degrees), and the node's transform knob as 16 numbers (row by
row) and as its script text, and "bodies": the Moon, Mercury to Neptune and the Sun,
each a dict of name, ra and dec (geocentric apparent, true equator and equinox of
date), az and alt (from the site), distance_au, magnitude (V), phase (illuminated
fraction) and diameter_arcsec. site: (lat, lon[, height]); time: ISO 8601 text or an
aware datetime. atmosphere: as render's, adds the air ("atmosphere"); star: a name or a
Hipparcos number looked up in catalog (a GeoJSON stars file, names from starnames.json
beside it), adds that star's place and, through the air, its refraction, airmass and
extinction ("star").)");
}

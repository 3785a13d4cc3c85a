// nocteva.envmap: a whole-sky environment map, as `nocteva envmap`.
#include <pybind11/stl.h>

#include <cctype>

#include "lib/envmap/envmap_render.h"
#include "lib/sky/site.h"
#include "libimgops/stars.h"
#include "python/arguments.h"
#include "python/bindings.h"
#include "python/running.h"

namespace {

// A message of the map's checks, with the command's flag names ("--tint-color")
// as this module's argument names ("tint_color").
std::string with_argument_names(std::string text) {
    // Each "--" is erased and the dashes of the word after it become underscores, so "bad
    // --lum-max" becomes "bad lum_max"; the search resumes at the erased spot, where that word no
    // longer holds a "--".
    for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at)) {
        text.erase(at, 2);
        // The word ends at the first character that is neither a letter, a digit nor a dash; the
        // unsigned char cast keeps isalnum defined for bytes above 127.
        for (size_t i = at;
             i < text.size() && (std::isalnum((unsigned char)text[i]) || text[i] == '-'); ++i)
            if (text[i] == '-') text[i] = '_';
    }
    return text;
}

// What `nocteva envmap` writes, from the same typed options.
py::dict envmap(const py::object& db, const py::object& output, const std::string& layout, int size,
                const py::object& frame, const std::string& up, const py::object& spot,
                const py::object& site, const py::object& time, const py::object& north,
                const py::object& dut1, double brightness, double saturation, double tint_strength,
                const py::object& tint_color, double lum_threshold, const py::object& lum_max,
                double bias, bool faint_light, const std::string& pixel_type, bool mipmaps,
                int threads) {
    // Fills EnvmapOptions as the envmap command would, turning each check's UserError into
    // ValueError, writes the map on a worker thread, issues its warnings and returns a summary
    // dict.
    EnvmapOptions o;
    o.database = path_text(db, "db");
    o.output = path_text(output, "output");
    o.size = size;
    o.spot_arcsec = number(spot, "spot");
    o.lum_max = number(lum_max, "lum_max");
    // site and time come as a pair; the message names the one missing its partner.
    if (site.is_none() != time.is_none())
        throw py::value_error(site.is_none() ? "time: it needs site" : "site: it needs time");
    if (!site.is_none()) {
        const std::vector<double> where = numbers(site, "site", 2, 3);
        EnvmapSite s;
        s.time = instant(time, "time");
        // Unlike render, a missing north or dut1 becomes 0 here; whether each was given is passed
        // on separately below.
        s.north = number(north, "north").value_or(0.0);
        s.dut1 = number(dut1, "dut1").value_or(0.0);
        try {
            // Checked here so that its rejection is a ValueError labelled site.
            s.site =
                checked_site(Site{where[0], where[1], where.size() == 3 ? where[2] : 0.0}, "site");
        } catch (const UserError& e) {
            throw py::value_error(e.text().c_str());
        }
        o.site = s;
    }
    o.brightness = brightness;
    o.saturation = saturation;
    o.tint_strength = tint_strength;
    if (!tint_color.is_none()) {
        // Exactly three numbers; with None the options keep EnvmapOptions' own tint colour.
        const std::vector<double> tint = numbers(tint_color, "tint_color", 3, 3);
        for (int ch = 0; ch < 3; ++ch) o.tint_color[ch] = tint[size_t(ch)];
    }
    o.lum_threshold = lum_threshold;
    o.bias = bias;
    o.faint_light = faint_light;
    if (pixel_type != "half" && pixel_type != "float")
        throw py::value_error("bad pixel_type '" + pixel_type + "': expected half or float");
    // pixel_type was tested just above, so anything other than "half" here is "float".
    o.half = pixel_type == "half";
    o.mipmaps = mipmaps;
    o.threads = threads;
    try {
        o.layout = parse_envmap_layout(layout, "layout");
        o.up = parse_envmap_up(up, "up");
        // Relies on o.site being set above: with site and time the default frame is observed,
        // without them ICRS.
        o.frame = frame.is_none() ? (o.site ? EnvmapFrame::kObserved : EnvmapFrame::kIcrs)
                                  : parse_envmap_frame(text_of(frame, "frame"), "frame");
        // The two flags say whether north and dut1 were given, which value_or(0.0) above hides.
        check_envmap_sky_settings(o, !north.is_none(), !dut1.is_none());
        check_envmap_options(o);
    } catch (const UserError& e) {
        // The checks' messages use the command's flag names, so they are renamed to this
        // function's argument names first.
        throw py::value_error(with_argument_names(e.text().c_str()));
    }

    EnvmapResult r;
    std::optional<py::error_already_set> signalled;
    // r is assigned on the worker thread and read only after run_minding_signals has joined it.
    const std::exception_ptr failure = run_minding_signals([&] { r = write_envmap(o); }, signalled);
    // A signal's exception goes first, then the write's own failure, so warnings are issued only
    // for a map that was written.
    if (signalled) throw *signalled;
    if (failure) std::rethrow_exception(failure);
    WarningList warnings;
    if (r.not_finite > 0)
        warnings.add(std::to_string(r.not_finite) +
                     " stars left out: their place or light is not a finite number");
    // 65504 is the largest finite half-float value.
    if (r.clamped > 0)
        warnings.add(std::to_string(r.clamped) +
                     " half samples beyond 65504 were held at 65504; pixel_type=\"float\" keeps "
                     "them");
    warnings.issue(warning_category);
    // A summary of the written map; clamped is returned as well as warned of.
    py::dict out;
    out["width"] = r.geometry.width();
    out["height"] = r.geometry.height();
    out["stars"] = r.stars;
    out["faint"] = r.faint;
    out["spot_arcsec"] = r.spot_arcsec;
    out["clamped"] = r.clamped;
    return out;
}

}  // namespace

// db and output have no default and must be given; the look's arguments take the engine's
// defaults.
void bind_maps(py::module_& m) {
    m.def("envmap", &envmap, py::kw_only(), py::arg("db"), py::arg("output"),
          py::arg("layout") = "latlong", py::arg("size") = 8192, py::arg("frame") = py::none(),
          py::arg("up") = "y", py::arg("spot") = py::none(), py::arg("site") = py::none(),
          py::arg("time") = py::none(), py::arg("north") = py::none(), py::arg("dut1") = py::none(),
          // The look's defaults are the engine's (the node's knobs').
          py::arg("brightness") = star_defaults::kBrightness,
          py::arg("saturation") = star_defaults::kSaturation,
          py::arg("tint_strength") = star_defaults::kTintStrength,
          py::arg("tint_color") = py::none(),
          py::arg("lum_threshold") = star_defaults::kLumThreshold, py::arg("lum_max") = py::none(),
          py::arg("bias") = star_defaults::kBias, py::arg("faint_light") = false,
          py::arg("pixel_type") = "half", py::arg("mipmaps") = true, py::arg("threads") = 0,
          R"(Writes a whole-sky environment map of a star database to output, as
`nocteva envmap` does: an OpenEXR lat-long (width size, height size / 2) or cube map
(layout "cube": face edge size, faces +X -X +Y -Y +Z -Z from the top), tiled 64 x 64,
ZIP, MIP-mapped unless mipmaps=False. Pixels are radiance in luminance per square
arcminute: a star's luminance x brightness is the sum of pixel value x pixel solid
angle. frame: "icrs" (default), "galactic" or "observed" (the default with site and
time: site (lat, lon[, height]), time ISO 8601 text or an aware datetime, north, dut1
as nocteva.render); up: "y" or "z" (Blender's world); spot: FWHM in arcseconds
(default 1.5 pixels at the equator); brightness, saturation, tint_strength,
tint_color (default black), lum_threshold, lum_max (default none), bias: the
node's knobs; faint_light=True keeps the light of the stars under lum_threshold as a
smooth background, so that the map holds every star's light. Returns width,
height, stars, faint (the stars under the threshold whose light faint_light kept),
spot_arcsec and clamped (half samples held at 65504, also warned of as
nocteva.Warning). A bad value raises TypeError or ValueError before
anything is written; Ctrl-C stops the map and raises KeyboardInterrupt, leaving no
file.)");
}

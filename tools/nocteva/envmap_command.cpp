// `nocteva envmap`: a whole-sky environment map of a star database, lat-long
// or cube, for 3D renderers' dome lights.
#include <cmath>
#include <cstdio>
#include <memory>

#include <CLI/CLI.hpp>

#include "lib/common/render_threads.h"
#include "lib/common/user_error.h"
#include "lib/envmap/envmap_render.h"
#include "lib/sky/number_list.h"
#include "libimgops/stars.h"
#include "tools/nocteva/command.h"
#include "tools/nocteva/messages.h"

namespace {

// Flags are kept as text, so an empty string means "not given" and each number is parsed with its
// own flag's name for errors. Only threads and the booleans are typed by CLI11.
struct EnvmapFlags {
    std::string db, output, layout = "latlong", size = "8192", frame, up = "y", spot;
    std::string site, time, north, dut1;
    std::string brightness, saturation, tint_strength, tint_color, lum_threshold, lum_max, bias;
    std::string pixel_type = "half";
    bool faint_light = false;
    bool no_mipmaps = false;
    bool quiet = false;
    int threads = 0;
};

// Parses a list with parse_number_list and requires exactly n values, otherwise throws a UserError
// naming the flag and the expected form. For example, --tint-color "1,0" with n = 3 fails.
std::vector<double> numbers(const std::string& text, size_t n, const char* flag,
                            const char* expected) {
    std::vector<double> v;
    if (!parse_number_list(text, v) || v.size() != n)
        throw UserError(std::string("bad ") + flag + " '" + text + "': expected " + expected);
    return v;
}

// Empty text leaves out untouched, so the option's default stays.
void set_number(const std::string& text, const char* flag, double& out) {
    if (!text.empty()) out = numbers(text, 1, flag, "a number")[0];
}

// Accepts only a whole number from -1 to 2147483647. For example, "8192.5" fails the floor test
// and "3e9" fails the upper bound. Evenness and powers of two are not checked in this function.
int size_from(const std::string& text) {
    const double v = numbers(text, 1, "--size", "a number of pixels")[0];
    // The bounds keep the int conversion below within int's range.
    if (v != std::floor(v) || v < -1 || v > 2147483647.0)
        throw UserError("bad --size '" + text + "': expected a whole number of pixels");
    return int(v);
}

EnvmapOptions options_from(const EnvmapFlags& f) {
    EnvmapOptions o;
    o.database = f.db;
    o.output = f.output;
    o.layout = parse_envmap_layout(f.layout, "--layout");
    o.size = size_from(f.size);
    o.up = parse_envmap_up(f.up, "--up");
    if (!f.spot.empty()) o.spot_arcsec = numbers(f.spot, 1, "--spot", "arcseconds")[0];

    // --site and --time must come together. One without the other is an error that names the
    // missing flag.
    if (f.time.empty() != f.site.empty())
        throw UserError(f.site.empty() ? "bad --time: it needs --site"
                                       : "bad --site: it needs --time");
    // An explicit --frame wins. Otherwise the frame is observed when a site is given and ICRS when
    // it is not.
    o.frame = f.frame.empty() ? (f.site.empty() ? EnvmapFrame::kIcrs : EnvmapFrame::kObserved)
                              : parse_envmap_frame(f.frame, "--frame");
    if (!f.site.empty()) {
        EnvmapSite s;
        s.site = checked_site(parse_site(f.site, "--site"), "--site");
        s.time = parse_utc(f.time, "--time");
        // --north and --dut1 keep EnvmapSite's defaults when empty.
        set_number(f.north, "--north", s.north);
        set_number(f.dut1, "--dut1", s.dut1);
        o.site = s;
    }
    // Whether --north and --dut1 were given is passed alongside the options, since their values
    // alone cannot show whether they were set.
    check_envmap_sky_settings(o, !f.north.empty(), !f.dut1.empty());

    set_number(f.brightness, "--brightness", o.brightness);
    set_number(f.saturation, "--saturation", o.saturation);
    set_number(f.tint_strength, "--tint-strength", o.tint_strength);
    // The colour must be exactly three numbers, copied channel by channel into tint_color.
    if (!f.tint_color.empty()) {
        const std::vector<double> c = numbers(f.tint_color, 3, "--tint-color", "R,G,B");
        for (int ch = 0; ch < 3; ++ch) o.tint_color[ch] = c[size_t(ch)];
    }
    set_number(f.lum_threshold, "--lum-threshold", o.lum_threshold);
    if (!f.lum_max.empty()) o.lum_max = numbers(f.lum_max, 1, "--lum-max", "a number")[0];
    set_number(f.bias, "--bias", o.bias);
    o.faint_light = f.faint_light;
    // Only "half" and "float" are accepted. half is the default and is what the clamping warning
    // in run_envmap refers to.
    if (f.pixel_type != "half" && f.pixel_type != "float")
        throw UserError("bad --pixel-type '" + f.pixel_type + "': expected half or float");
    o.half = f.pixel_type == "half";
    // MIP maps are written unless --no-mipmaps is given.
    o.mipmaps = !f.no_mipmaps;
    o.threads = f.threads;
    return o;
}

void run_envmap(const EnvmapFlags& f) {
    // All flag checking happens here, when the action runs, so bad values surface as UserErrors
    // before write_envmap is called.
    const EnvmapOptions o = options_from(f);
    const EnvmapResult r = write_envmap(o);
    // Warnings are printed even with --quiet. Only the summary below is suppressed.
    if (r.not_finite > 0)
        report_warning(std::to_string(r.not_finite) +
                       " stars left out: their place or light is not a finite number");
    // clamped counts half samples held at 65504, the value named in the warning.
    if (r.clamped > 0)
        report_warning(std::to_string(r.clamped) +
                       " half samples beyond 65504 were held at 65504; --pixel-type float keeps "
                       "them");
    if (f.quiet) return;
    // Any layout other than kLatLong is printed as "cube".
    std::printf("%s: %d x %d %s map, %llu stars, spot %.3g arcsec FWHM", o.output.c_str(),
                r.geometry.width(), r.geometry.height(),
                o.layout == SkyMapLayout::kLatLong ? "lat-long" : "cube",
                (unsigned long long)r.stars, r.spot_arcsec);
    // The count of fainter stars is printed only with --faint-light.
    if (o.faint_light)
        std::printf(", the light of %llu fainter stars as a background",
                    (unsigned long long)r.faint);
    std::printf("\n");
}

}  // namespace

void add_envmap_command(CLI::App& app, CommandAction& action) {
    auto f = std::make_shared<EnvmapFlags>();
    CLI::App* cmd = app.add_subcommand(
        "envmap",
        "Render a whole-sky environment map of a star database: an OpenEXR lat-long or cube "
        "map (tiled, MIP-mapped, half float) for a 3D renderer's dome or world light.");
    // The footer embeds SKY_MAP_PLATE_FACTOR into the help, so the text shows the conversion the
    // library defines.
    cmd->footer(
        std::string("Pixels are radiance in luminance per square arcminute: a star's light, "
                    "the sum of pixel\n"
                    "value x pixel solid angle (square arcminutes), is its luminance x brightness "
                    "(times its\n"
                    "colour) at every latitude, across the seam and the poles and across cube "
                    "faces. A plate\n"
                    "of nocteva render reaches the same unit by: ") +
        SKY_MAP_PLATE_FACTOR +
        ".\n"
        "\n"
        "Spots are round on the sky: a Gaussian in angle, FWHM --spot, integrated over "
        "each\n"
        "pixel's solid angle (so a lat-long map stretches them by 1/cos(latitude)).\n"
        "Brightness, saturation, tint, bias, lum_max and lum_threshold mean what the "
        "node's knobs\n"
        "mean (same defaults, but no ceiling unless --lum-max); motion blur and parallax "
        "do not\n"
        "apply: the map is the sky at infinity. With --faint-light the stars under the "
        "threshold\n"
        "give their light to a smooth background (cells of about 3 degrees, at least 8 "
        "pixels).\n"
        "\n"
        "Layouts follow OpenEXR (ImfEnvmap.h): lat-long 2N x N, +Y up, longitude 0 along "
        "+Z and\n"
        "90 deg along +X, the left edge at longitude +180; cube N x 6N, faces +X -X +Y "
        "-Y +Z -Z\n"
        "from the top. Pixel (x, y) covers the cell x..x+1, y..y+1. Frames: icrs (the "
        "node's\n"
        "world: +Y the celestial pole, a star along (cos d cos a, sin d, -cos d sin a)), "
        "galactic\n"
        "(the same with l, b), or observed with --site/--time (as nocteva render: +Y the "
        "zenith,\n"
        "-Z north or --north, +X east; each star its own ERFA observed place, refraction "
        "off).\n"
        "--up z stores Blender's Z-up world (x, -z, y) as Blender's equirectangular "
        "world reads it.\n"
        "\n"
        "Example: nocteva envmap --db stars.nsd --size 16384 --up z -o sky.exr");
    cmd->add_option("--db", f->db, "Star database")->required();
    cmd->add_option("-o,--output", f->output, "Output EXR path")->required();
    cmd->add_option("--layout", f->layout, "latlong (default) or cube");
    cmd->add_option("--size", f->size,
                    "Width of a lat-long map (even, default 8192), or a cube's face edge (a "
                    "power of two unless --no-mipmaps)");
    cmd->add_option("--frame", f->frame,
                    "icrs (default), galactic, or observed (the default with --site/--time)");
    cmd->add_option("--up", f->up, "y (default: OpenEXR, most renderers) or z (Blender's world)");
    cmd->add_option("--spot", f->spot,
                    "Spot FWHM in arcseconds (default 1.5 pixels at the map's equator)");
    const char* sky = "Sky over a place at a time";
    cmd->add_option("--site", f->site,
                    "LAT,LON[,HEIGHT]: degrees north and east, metres above the WGS84 ellipsoid; "
                    "needs --time")
        ->group(sky);
    cmd->add_option("--time", f->time, "UTC instant, e.g. 2026-12-13T02:30:00Z")->group(sky);
    cmd->add_option("--north", f->north, "Azimuth in degrees of the scene's -Z axis (default 0)")
        ->group(sky);
    cmd->add_option("--dut1", f->dut1, "UT1 - UTC in seconds (default 0)")->group(sky);
    const char* look = "Look (the node's knobs)";
    cmd->add_option("--brightness", f->brightness, "Overall gain (default 5)")->group(look);
    cmd->add_option("--saturation", f->saturation, "1 keeps colours, 0 grey (default 0.4)")
        ->group(look);
    cmd->add_option("--tint-strength", f->tint_strength, "0 to 1 (default 0)")->group(look);
    cmd->add_option("--tint-color", f->tint_color, "R,G,B (default 0,0,0)")->group(look);
    cmd->add_option("--lum-threshold", f->lum_threshold,
                    "Catalogue luminances below it are left out (default 0.0001)")
        ->group(look);
    cmd->add_option("--lum-max", f->lum_max, "Ceiling after the bias (default none)")->group(look);
    cmd->add_option("--bias", f->bias, "Brightness bias: luminance^(1/bias) (default 1)")
        ->group(look);
    cmd->add_flag("--faint-light", f->faint_light,
                  "Keep the light of the stars too faint to draw (under lum_threshold) as a "
                  "smooth background, so that the map holds the light of every star (the "
                  "faint_light knob)")
        ->group(look);
    cmd->add_flag("-q,--quiet", f->quiet, "Print nothing on success");
    cmd->add_option("--pixel-type", f->pixel_type,
                    "half (default; samples beyond 65504 are held there, with a warning) or "
                    "float");
    cmd->add_flag("--no-mipmaps", f->no_mipmaps, "Write one level only");
    // CLI11's Range admits 0 to MAX_RENDER_THREADS. 0 is the default, which the help describes as
    // one thread per core.
    cmd->add_option("-j,--threads", f->threads,
                    "Threads to draw and write the map with, at most as many as the machine "
                    "offers (default: one per core); the map is the same on any number")
        ->check(CLI::Range(0, MAX_RENDER_THREADS));
    // The action captures the shared flags, and all parsing of their values happens in
    // options_from when it runs, after CLI11 has finished.
    cmd->callback([f, &action]() { action = [f] { run_envmap(*f); }; });
}

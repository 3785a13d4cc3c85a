// `nocteva sky`: the sky over a site at an instant, for compositing scripts
// and pipelines: the node's transform knob that places the catalogue's stars
// in the local scene, and a pointing in azimuth/altitude and in right
// ascension/declination.
#include <cstdio>
#include <memory>

#include <CLI/CLI.hpp>

#include "lib/common/user_error.h"
#include "lib/sky/air_report.h"
#include "lib/sky/number_list.h"
#include "lib/sky/sky_json.h"
#include "lib/sky/sky_report.h"
#include "tools/nocteva/air_flags.h"
#include "tools/nocteva/command.h"

namespace {

// Holds the sky command's options as CLI11 stores them: strings that run_sky still has to parse,
// and numbers that CLI11 converts itself.
struct SkyArgs {
    std::string site, time, aim, look_at;
    // These defaults apply when the flags are absent: north 0 degrees, dut1 0 seconds, and a
    // 60-degree field for the transform fit.
    double north = 0, dut1 = 0, field = 60;
    bool json = false;
    bool quiet = false;  // the checks and the exit status only
    std::string star, catalog;
    AirFlags air;
};

// Parses exactly two numbers for a pointing and bounds only the second one (declination or
// altitude) to -90..90; e.g. '10,95' is refused, while the first angle passes unchecked.
std::vector<double> pair_of(const std::string& text, const char* flag, const char* expected) {
    std::vector<double> v;
    if (!parse_number_list(text, v) || v.size() != 2)
        throw UserError(std::string("bad ") + flag + " '" + text + "': expected " + expected);
    if (v[1] < -90 || v[1] > 90)
        throw UserError(std::string("bad ") + flag + " '" + text +
                        "': the second angle must be within -90..90");
    return v;
}

// Converts degrees to hours at 15 degrees an hour, then splits off whole minutes and seconds by
// truncation; e.g. 37.5 gives h = 2.5, so "02h 30m 00.000s".
std::string hms(double deg) {
    double h = deg / 15.0;
    int hh = int(h), mm = int((h - hh) * 60);
    double ss = ((h - hh) * 60 - mm) * 60;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02dh %02dm %06.3fs", hh, mm, ss);
    return buf;
}

// Parses the site, time and pointing into a SkyQuery and computes the report once. It then either
// emits JSON or prints the text report with the optional air model and star.
void run_sky(const SkyArgs& a) {
    SkyQuery q;
    q.site = parse_site(a.site, "--site");
    q.time = parse_utc(a.time, "--time");
    q.north = a.north;
    q.dut1 = a.dut1;
    q.field = a.field;
    if (!a.look_at.empty()) {
        std::vector<double> v = pair_of(a.look_at, "--look-at", "RA,DEC in degrees (ICRS J2000)");
        q.look_at = SkyAngles{v[0], v[1]};
    }
    if (!a.aim.empty()) {
        std::vector<double> v =
            pair_of(a.aim, "--aim", "AZ,ALT in degrees (azimuth from north through east)");
        q.aim = SkyAngles{v[0], v[1]};
    }
    const SkyReport r = sky_report(q);
    // The air, and one star through it.
    const AtmosphereSettings air_settings = atmosphere_from(a.air);
    // Quiet mode still builds the JSON, so the air and star work in add_air_json runs and can
    // throw; only the printing is skipped. The --star/--catalog checks below are reached only in
    // text mode.
    if (a.json || a.quiet) {
        nlohmann::ordered_json j = sky_json(r);
        add_air_json(j, r.site, r.time, r.dut1, air_settings, a.star, a.catalog);
        if (!a.quiet) std::printf("%s\n", j.dump(2).c_str());
        return;
    }
    std::optional<AirModel> air;
    // The air model is built only when the atmosphere flags turn it on; otherwise the star report
    // receives an empty optional.
    if (air_settings.on) air = air_model(air_settings, r.site);
    // --catalog without --star is refused here, and --star without --catalog just below.
    if (!a.catalog.empty() && a.star.empty())
        throw UserError("--catalog is where --star is looked up: give --star too");
    std::optional<StarAirReport> star;
    if (!a.star.empty()) {
        if (a.catalog.empty())
            throw UserError(
                "--star needs --catalog: the GeoJSON stars file it is looked up in (names "
                "from starnames.json beside it)");
        star = star_air_report(ObservedSky(r.site, r.time, r.dut1), air,
                               find_named_star(a.catalog, a.star, "--star"));
    }
    const Site& site = r.site;
    const std::string& knob_text = r.transform_knob;
    // r.transform is read as 16 doubles, four rows of four.
    const double* knob = r.transform;

    std::printf("site        latitude %.6f, longitude %.6f (east), height %g m\n", site.latitude,
                site.longitude, site.height);
    std::printf("time        %s UTC (UT1 = UTC %+g s)\n", utc_text(r.time).c_str(), r.dut1);
    std::printf("sidereal    local apparent sidereal time %.6f deg (%s)\n", r.local_sidereal_time,
                hms(r.local_sidereal_time).c_str());
    std::printf("scene       +Y zenith, -Z azimuth %g deg, +X 90 deg east of it\n", r.north);
    std::printf("pointing    azimuth %.6f, altitude %.6f  =  RA %.6f (%s), Dec %.6f (ICRS J2000)\n",
                r.azimuth, r.altitude, r.ra, hms(r.ra).c_str(), r.dec);
    std::printf(
        "transform   fitted to %g deg around the pointing; the node's transform knob, row by "
        "row:\n",
        r.field);
    // Indexing is row-major, so row 2 prints knob[8] through knob[11].
    for (int row = 0; row < 4; ++row)
        std::printf("  %12.9f %12.9f %12.9f %12.9f\n", knob[4 * row], knob[4 * row + 1],
                    knob[4 * row + 2], knob[4 * row + 3]);
    std::printf("knob        transform {%s}\n", knob_text.c_str());
    std::printf("render      --set 'transform=%s'\n", knob_text.c_str());
    // The header's field widths match the body rows printed below, so the columns line up.
    std::printf("bodies      %-8s %10s %10s %10s %10s %8s %6s %10s\n", "", "azimuth", "altitude",
                "RA (date)", "Dec (date)", "V mag", "phase", "diameter\"");
    // r.bodies and r.looks are indexed together, giving one line per body for BODY_COUNT entries.
    for (int i = 0; i < BODY_COUNT; ++i)
        std::printf("            %-8s %10.4f %10.4f %10.4f %10.4f %8.2f %6.3f %10.2f\n",
                    body_name(r.bodies[i].body), r.bodies[i].az, r.bodies[i].alt, r.bodies[i].ra,
                    r.bodies[i].dec, r.looks[i].magnitude, r.looks[i].phase,
                    r.looks[i].diameter_arcsec);
    if (air)
        std::printf(
            "air         %g hPa, %g deg C, humidity %g; refraction A %.6g, B %.6g rad; "
            "extinction %g mag per airmass in V (R %.4f, G %.4f, B %.4f); horizon %g deg\n",
            air->pressure, air->temperature, air->humidity, air->refraction_a, air->refraction_b,
            air->extinction_v, air->extinction[0], air->extinction[1], air->extinction[2],
            air->horizon);
    if (star) {
        const StarAirReport& s = *star;
        // The space before the name is printed only when there is a name, giving "HIP 27989
        // Betelgeuse" or just "HIP 27989".
        std::printf(
            "star        HIP %ld%s%s, V %g: RA %.6f, Dec %.6f; azimuth %.6f, altitude %.6f\n",
            s.star.hip, s.star.name.empty() ? "" : " ", s.star.name.c_str(), s.star.magnitude,
            s.star.ra, s.star.dec, s.azimuth, s.altitude);
        // The through-air line appears only when the star report carries atmosphere results; a
        // star below the horizon also gets the "not drawn" note.
        if (s.atmosphere)
            std::printf(
                "through air apparent altitude %.6f (refraction %.2f\"), airmass %.4f, "
                "extinction R %.4f, G %.4f, B %.4f mag%s\n",
                s.apparent_altitude, s.refraction, s.airmass, s.extinction[0], s.extinction[1],
                s.extinction[2], s.below_horizon ? "; below the horizon: not drawn" : "");
    }
}

}  // namespace

// The args live in a shared_ptr because CLI11 writes the options into it during parsing, and the
// stored action must still reach it after this function returns.
void add_sky_command(CLI::App& app, CommandAction& action) {
    auto a = std::make_shared<SkyArgs>();
    CLI::App* cmd = app.add_subcommand(
        "sky",
        "The sky over a site at an instant: the ZozovodAV transform knob that puts the "
        "catalogue's stars where they stood in that site's sky, and a pointing in azimuth and "
        "altitude and in right ascension and declination.");
    cmd->footer(
        "The scene is the local sky: +Y the zenith, -Z north (or --north DEG), +X east.\n"
        "Catalogue places (ICRS J2000) become observed azimuth and altitude by ERFA (precession-\n"
        "nutation, Earth rotation, aberration; no refraction). UT1 is taken as UTC unless --dut1\n"
        "is given. Aberration is not a rotation: the transform is fitted to --field degrees "
        "around\n"
        "the pointing (the zenith by default), exact at its centre. Paste the knob line into a\n"
        "compositing script, or use nocteva render --site/--time, which does this every frame.\n"
        "The Moon, the planets and the Sun follow: azimuth and altitude from the site, RA/Dec\n"
        "geocentric on the true equator and equinox of date, V magnitude, illuminated fraction.\n"
        "\n"
        "Example: nocteva sky --site 51.4779,-0.0015,46 --time 2026-12-13T02:30:00Z --aim 180,30");
    // --site and --time are required, so CLI11 fails before run_sky when either one is missing.
    cmd->add_option("--site", a->site,
                    "LAT,LON[,HEIGHT]: degrees north and east, metres above the WGS84 ellipsoid")
        ->required();
    cmd->add_option("--time", a->time, "UTC instant, e.g. 2026-12-13T02:30:00Z")->required();
    // --north, --dut1 and --field bind straight to doubles, so CLI11 checks them as numbers; --aim
    // and --look-at stay text for pair_of.
    cmd->add_option("--north", a->north, "Azimuth in degrees of the scene's -Z axis (default 0)");
    cmd->add_option("--dut1", a->dut1, "UT1 - UTC in seconds (default 0)");
    cmd->add_option("--aim", a->aim, "Pointing AZ,ALT in degrees: also given as RA/Dec");
    cmd->add_option("--look-at", a->look_at, "Pointing RA,DEC in degrees: also given as az/alt");
    cmd->add_option("--field", a->field,
                    "Width in degrees of the field the transform fits (default 60)");
    cmd->add_option("--star", a->star,
                    "Report one star: a name or a Hipparcos number (e.g. Betelgeuse, 27989), its "
                    "place and, with --atmosphere, its airmass, refraction and extinction");
    cmd->add_option("--catalog", a->catalog,
                    "The GeoJSON stars file --star is looked up in (d3-celestial's "
                    "stars.*.json; names from starnames.json beside it)");
    // Adds the shared atmosphere flags into a->air, which atmosphere_from reads in run_sky.
    add_air_flags(*cmd, a->air);
    cmd->add_flag("--json", a->json, "Print as JSON, for pipelines");
    cmd->add_flag("-q,--quiet", a->quiet,
                  "Print nothing on success: the exit status says whether the site, time and "
                  "pointing are good");
    // The callback only records what to run, and the caller invokes action later. Because action
    // is captured by reference, it must outlive the parsing.
    cmd->callback([a, &action]() { action = [a] { run_sky(*a); }; });
}

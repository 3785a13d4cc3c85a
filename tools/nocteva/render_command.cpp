// `nocteva render`: its flags, and the render with progress and timings.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "lib/plate/color_space.h"
#include "lib/render/render_job.h"
#include "tools/nocteva/command.h"
#include "tools/nocteva/messages.h"
#include "tools/nocteva/render_flags.h"
#include "tools/nocteva/terminal_progress.h"

namespace {

// Everything the render subcommand's options fill in. It is held through a shared_ptr so that the
// option bindings, the --list-colorspaces callback and the deferred action all reach the same
// object after add_render_command returns. Only flags goes on to render_job_from_flags; the three
// bools are read in this file alone.
struct RenderCommand {
    RenderFlags flags;
    bool quiet = false;
    bool timings = false;  // summary of render and write times
    // Set only by the --list-colorspaces callback; when true, run_render_command lists the spaces
    // and renders nothing.
    bool list_colorspaces = false;
};

// Prints averages per frame by dividing each total in t by the frame count, plus two shares: the
// EXR writer's processor time over all processor time, and the time rendering waited for the
// writer over the wall time. For example, 24 frames in 12 s of wall time print 0.5000 s/frame
// (wall).
void print_timings(const RenderTimings& t) {
    // Converted once to double so that every average below is a floating-point division of the
    // totals.
    const double n = double(t.frames);
    std::fprintf(
        stderr,
        "nocteva render: %zu frames in %.3f s: %.4f s/frame (wall), %.4f s/frame of processor "
        "time;\n"
        "  rendering %.4f s/frame (wall); writing EXR %.4f s/frame (wall, beside the next "
        "frame's render from -j 2),\n"
        "  %.4f s/frame of processor time = %.1f%% of the processor time; PNG %.4f s/frame;\n"
        "  rendering waited %.4f s/frame for the writer (%.1f%% of the wall time)\n",
        t.frames, t.wall, t.wall / n, t.processor / n, t.rendering / n, t.exr_wall / n,
        t.exr_processor / n, 100.0 * t.exr_processor / t.processor, t.png_wall / n,
        t.waiting_for_writer / n, 100.0 * t.waiting_for_writer / t.wall);
}

// Asks ocio_config for the OpenColorIO config the flags select (--ocio-config, else $OCIO per the
// help), then prints each name color_space_names returns on standard output, one per line, so the
// list can be piped.
void list_colorspaces(const RenderFlags& f) {
    for (const std::string& name : color_space_names(ocio_config(f)))
        std::printf("%s\n", name.c_str());
}

// Runs only after parsing has succeeded, as the action nocteva_main calls. It either lists colour
// spaces and stops, or builds a RenderJob from the flags and renders every frame with a progress
// line on standard error. Exceptions are not caught here: they reach run_reporting_failures, which
// turns them into a message and an exit code.
void run_render_command(const RenderCommand& c) {
    // Tested first, so listing needs no render job to be built.
    if (c.list_colorspaces) return list_colorspaces(c.flags);
    RenderJob job = render_job_from_flags(c.flags);
    // The job's warnings (a missing database, a stretched film back, half samples clamped to
    // 65504) reach standard error with the "nocteva: warning: " prefix that the tests look for.
    job.warn = report_warning;
    // Built even under --quiet so that progress.clear() below can run unconditionally; with
    // --quiet it is never given a line.
    TerminalProgress progress("render", 0);
    // With --quiet no callback is installed, so render_frames reports nothing per frame.
    if (!c.quiet)
        job.on_frame_done = [&progress](size_t done, size_t total, double spf) {
            // 96 bytes leave room for the longest line; snprintf truncates instead of overrunning.
            // A typical line is "frame 12 of 24  0.50 s/frame".
            char line[96];
            std::snprintf(line, sizeof line, "frame %zu of %zu  %.2f s/frame", done, total, spf);
            // The second argument is true only for the last frame, for example "frame 24 of 24".
            progress.show(line, done == total);
        };
    // Blocks until every frame has been rendered and written, then returns the totals that
    // print_timings averages.
    RenderTimings t = render_frames(job);
    // Cleared before the summary is printed so that the timings do not share a line with the
    // progress text.
    progress.clear();
    if (c.timings) print_timings(t);
}

}  // namespace

// Registers the render subcommand on app. Each option binds straight into a field of the shared
// RenderCommand, so parsing only fills fields in. The subcommand's callback then stores a closure
// in action, and nocteva_main runs that closure once parse has returned. Nothing is rendered or
// read while parsing.
void add_render_command(CLI::App& app, CommandAction& action) {
    // Shared ownership: the flag callback and the action closure each hold a copy, so the fields
    // outlive this function.
    auto command = std::make_shared<RenderCommand>();
    // Every add_option below binds by reference into these flags inside the shared object.
    RenderFlags& o = command->flags;
    CLI::App* cmd = app.add_subcommand(
        "render",
        "Render frames of the ZozovodAV star-field node to OpenEXR files, loading the plug-in "
        "as the compositor does.");
    cmd->footer(
        "Knobs (by script name, --set or a --knobs file of 'name value' lines): format, "
        "brightness,\n"
        "bias, saturation, tint_strength, tint_color, lum_max, lum_threshold, star_size, "
        "star_aspect,\n"
        "blur_segs, shutter, shutter_offset, projection, threed, parallax, anamorphic_dof,\n"
        "starfile, transform. Knob files are applied first, then --db and --format, then --set.\n"
        "\n"
        "Camera: --translate/--rotate (degrees, rotation order ZXY), or --look-at RA,DEC[,ROLL]\n"
        "for an upright camera aimed at a point of the sky (north up, east left), or --camera\n"
        "FILE.chan with lines 'frame tx ty tz rx ry rz [vertical-fov]'. Lens: --focal, "
        "--haperture,\n"
        "--vaperture in millimetres (50, 24.576, and the film back's height follows the format:\n"
        "haperture x height / width, so the picture is never stretched). A --vaperture of another\n"
        "shape renders as asked, with a warning naming the stretch. Without a camera the node's\n"
        "default applies.\n"
        "\n"
        "Sky over a place at a time: with --site and --time every star stands where it stood\n"
        "in that site's sky at that instant (ICRS J2000 catalogue places to observed azimuth and\n"
        "altitude by ERFA: precession-nutation, Earth rotation, aberration; no refraction\n"
        "unless --atmosphere; UT1\n"
        "taken as UTC unless --dut1). The scene's +Y is the zenith, -Z north (or --north DEG)\n"
        "and +X east. Frame F is at --time + (F - --time-frame) / --fps, whatever frames a job\n"
        "renders, so a range split into chunks on a farm gives the same frames. The sky's turn "
        "reaches\n"
        "the node as its transform knob, recomputed every frame and fitted to the camera's\n"
        "field (see nocteva sky). --look-at cannot be used with --site: aim with --aim.\n"
        "The Moon and the planets are drawn there too (--bodies), as spots like stars, a\n"
        "body of magnitude m as bright as a star of magnitude m in a database imported with\n"
        "the zero point 0.\n"
        "With --atmosphere the stars are seen through the site's air: lifted by refraction\n"
        "(ERFA's constants from --pressure, --temperature, --humidity), dimmed and reddened by\n"
        "--extinction K magnitudes per airmass in V, and not drawn below --horizon.\n"
        "\n"
        "Output: half-float RGBA with ZIP compression in linear Rec. 709 by default, the usual\n"
        "star plate. The alpha is the star light's coverage, min(1, max(R, G, B)), for a merge\n"
        "over a plate; --alpha zero gives the node's own zero alpha, for merging by addition.\n"
        "--colorspace acescg converts the colours (Rec. 709 primaries, Bradford-adapted from D65\n"
        "to the ACES white) to ACEScg. With an OpenColorIO config ($OCIO or --ocio-config),\n"
        "--colorspace takes any of its colour spaces too (--list-colorspaces lists them): the\n"
        "plate's linear Rec. 709 reaches it through OpenColorIO, by way of ACES2065-1 (the\n"
        "config's aces_interchange role). A config without that role is entered at the space\n"
        "named by --ocio-linear, else at its scene_linear role (with a warning), taken as the\n"
        "plate's linear Rec. 709; the header then names it as nocteva/ocio_linear. Half samples\n"
        "beyond 65504 are clamped to it, with a warning. The PNG preview is always sRGB.\n"
        "\n"
        "The EXR header holds the colour space's name as nocteva/colorspace and, for lin_rec709\n"
        "and acescg, the standard chromaticities; the knob values\n"
        "as nocteva/<knob>, the camera as nocteva/camera/*, and the standard worldToCamera (the\n"
        "star renderer's frame: +Z forward, +Y up).\n"
        "\n"
        "Example: nocteva render --db stars.nsd --look-at 83.8,-1 --focal 35 --frames 1-24\n"
        "         --set blur_segs=4 -o orion.####.exr --preview orion.####.png");
    // Kept so that the --list-colorspaces callback can withdraw the requirement.
    CLI::Option* output = cmd->add_option("-o,--output", o.output,
                                          "Output EXR path; #### or %04d stands for the frame")
                              ->required();
    // No CLI11 check is attached, so any text parses here. Names outside the list are refused
    // afterwards with the "bad --compression" message the test expects. The same holds for
    // --pixel-type, --channels, --alpha and --colorspace.
    cmd->add_option("--compression", o.compression,
                    "EXR compression: none, rle, zips, zip, piz, pxr24, b44, dwaa, dwab "
                    "(default zip; pxr24, b44, dwaa and dwab are lossy)");
    cmd->add_option("--pixel-type", o.pixel_type, "EXR samples: half or float (default half)");
    cmd->add_option("--channels", o.channels, "EXR channels: rgb or rgba (default rgba)");
    cmd->add_option("--alpha", o.alpha,
                    "Alpha: coverage, min(1, max(R, G, B)), or zero (default coverage)");
    cmd->add_option("--colorspace", o.colorspace,
                    "Colour space of the EXR: lin_rec709, acescg, or any space of the "
                    "OpenColorIO config (default lin_rec709)");
    cmd->add_option("--ocio-config", o.ocio_config,
                    "OpenColorIO config whose colour spaces --colorspace takes (default: $OCIO)");
    cmd->add_option("--ocio-linear", o.ocio_linear,
                    "The config's colour space that holds the plate's linear Rec. 709, for a "
                    "config without an aces_interchange role (default: its scene_linear role)");
    // Flags are seen before the required ones are asked for: listing needs no output.
    cmd->add_flag_callback(
        "--list-colorspaces",
        [command, output] {
            // This callback is the only place the field is set. run_render_command then returns
            // after the listing, so the other options are never used.
            command->list_colorspaces = true;
            output->required(false);
        },
        "Print the colour spaces --colorspace takes and exit");
    // Takes the same #### or %04d frame patterns as -o.
    cmd->add_option("--preview", o.preview, "Also write an 8-bit sRGB PNG preview (same patterns)");
    cmd->add_option("--exposure", o.exposure, "Preview exposure in stops (default 0)");
    // Kept as text and parsed later: for example "1-24", "1-24x2" or "1,241". A reversed range
    // such as "9-1" is refused.
    cmd->add_option("-F,--frames", o.frames,
                    "Frames: N, FIRST-LAST, FIRST-LASTxSTEP, or a comma list (default 1)");
    cmd->add_option("--db", o.db, "Star database file (the starfile knob)");
    // Text such as 960x540 or 320x180:2. Its bounds are checked after parsing, which is how 0x5
    // and 64x36:1e308 are refused.
    cmd->add_option("--format", o.format,
                    "Output format WxH with an optional :pixel-aspect (default 1920x1080; sides "
                    "of 1 to 65536 pixels, a pixel aspect of 0.001 to 1000)");
    // Each --set appends one name=value to sets, in command-line order.
    cmd->add_option("--set", o.sets, "Set a knob: name=value (repeatable)");
    // A boolean flag. The tests expect --faint-light to write the same file, byte for byte, as
    // --set faint_light=on.
    cmd->add_flag("--faint-light", o.faint_light,
                  "Keep the light of the stars too faint to draw (under lum_threshold, or split "
                  "into segments too faint to draw) as a smooth background, so that a frame "
                  "holds the light of every star in view (the faint_light knob)");
    // Each --knobs appends one path, in command-line order.
    cmd->add_option("--knobs", o.knob_files,
                    "Read knob settings from a file of 'name value' lines (repeatable)");
    cmd->add_option("--plugin-path", o.plugin_path,
                    "Colon-separated folders to search for ZozovodAV.so first "
                    "(then NOCTEVA_PLUGIN_PATH, then the install location)");
    cmd->add_option("--translate", o.translate, "Camera position x,y,z");
    cmd->add_option("--rotate", o.rotate, "Camera rotation x,y,z in degrees (order ZXY)");
    // Stored as text. For example, 83.8,-1,10 becomes the camera rotation rx = -1, ry = 83.8 - 90
    // = -6.2 and rz = 10, as the test reproduces.
    cmd->add_option("--look-at", o.look_at, "Aim the camera at RA,DEC[,ROLL] in degrees");
    cmd->add_option("--camera", o.chan, "Animated camera from a .chan file");
    cmd->add_option("--focal", o.focal, "Camera focal length in mm (default 50)");
    cmd->add_option("--haperture", o.haperture,
                    "Camera horizontal aperture in mm (default 24.576)");
    cmd->add_option(
        "--vaperture", o.vaperture,
        "Camera vertical aperture in mm (default: haperture x height / width of the format)");
    cmd->add_option("--window-translate", o.window_translate,
                    "Move the picture by X,Y half widths and heights (default 0,0)");
    cmd->add_option("--window-scale", o.window_scale,
                    "Enlarge the picture by X,Y, or one number for both (default 1)");
    cmd->add_option("--window-roll", o.window_roll,
                    "Turn the picture counter-clockwise by degrees (default 0)");
    // The group only places the option under its own heading in the help; the dependence on --time
    // is checked later.
    cmd->add_option("--site", o.site,
                    "Place the sky over a site: LAT,LON[,HEIGHT] (degrees north and east, metres "
                    "above the WGS84 ellipsoid); needs --time")
        ->group("Sky over a place at a time");
    cmd->add_option(
           "--time", o.time,
           "UTC instant of frame --time-frame, e.g. 2026-12-13T02:30:00Z (or with an offset "
           "such as +01:00); UT1 is taken as UTC unless --dut1 is given")
        ->group("Sky over a place at a time");
    // Frame F's instant is --time + (F - time_frame) / fps. With time_frame 3 and fps 0.01, frame
    // 1 falls 200 s before --time.
    cmd->add_option("--time-frame", o.time_frame,
                    "The frame whose instant --time names (default 1)")
        ->group("Sky over a place at a time");
    // The range is checked after parsing, so 1e-13 is refused with "must be within 0.001..10000".
    cmd->add_option("--fps", o.fps, "Frames per second from --time, 0.001 to 10000 (default 24)")
        ->group("Sky over a place at a time");
    cmd->add_option("--north", o.north,
                    "Azimuth in degrees that the scene's -Z axis points at (default 0: true "
                    "north)")
        ->group("Sky over a place at a time");
    cmd->add_option("--dut1", o.dut1, "UT1 - UTC in seconds (default 0)")
        ->group("Sky over a place at a time");
    cmd->add_option("--aim", o.aim,
                    "Aim the camera at AZ,ALT[,ROLL] in degrees of the local sky (azimuth from "
                    "north through east)")
        ->group("Sky over a place at a time");
    cmd->add_option("--bodies", o.bodies,
                    "The bodies of the solar system drawn over a site at a time: none, moon, "
                    "planets or all (default all)")
        ->group("Sky over a place at a time");
    // Adds the options that fill o.air, the atmosphere settings that the help's --atmosphere
    // paragraph describes.
    add_air_flags(*cmd, o.air);
    // CLI::Range refuses values outside 0..MAX_RENDER_THREADS while parsing, through CLI11's own
    // error exit. 0 lies in range, and the help names one thread per core as the default. Counts
    // above the machine's core count pass here and, per the test, give the same bytes.
    cmd->add_option("-j,--threads", o.threads,
                    "Threads to render each frame with, at most as many as the machine offers "
                    "(default: one per core); the pixels are the same on any number")
        ->check(CLI::Range(0, MAX_RENDER_THREADS));
    cmd->add_flag("-q,--quiet", command->quiet, "No progress on standard error");
    cmd->add_flag("--timings", command->timings,
                  "Print the time spent rendering and writing files");
    // CLI11 calls this only when the render subcommand appears on the command line. The closure
    // captures the shared command, and action is captured by reference: nocteva_main's action
    // outlives app.parse.
    cmd->callback([command, &action] { action = [command] { run_render_command(*command); }; });
}

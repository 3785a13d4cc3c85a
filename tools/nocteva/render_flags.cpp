/*
 * Turns the render command's text flags into a typed RenderJob. Empty text stands for a flag not
 * given and leaves the matching optional field unset. Any other text is parsed, and a parse
 * failure throws UserError naming the flag. render_job_from_flags fills the output, EXR and knob
 * settings, then calls camera_from and sky_from for the camera and sky parts and atmosphere_from
 * for the air.
 */
#include "tools/nocteva/render_flags.h"

#include <cstdlib>

#include "lib/common/user_error.h"
#include "lib/render/camera_rig.h"
#include "lib/render/frame_range.h"
#include "lib/render/knob_file.h"
#include "lib/sky/number_list.h"

namespace {

// Empty text leaves the camera field unset; otherwise the result is the single number asked of
// parse_numbers.
std::optional<double> one_number(const std::string& text, const char* flag) {
    if (text.empty()) return std::nullopt;
    return parse_numbers(text, 1, flag)[0];
}

std::optional<std::array<double, 3>> three_numbers(const std::string& text, const char* flag) {
    if (text.empty()) return std::nullopt;
    const std::vector<double> v = parse_numbers(text, 3, flag);
    return std::array<double, 3>{v[0], v[1], v[2]};
}

// A sky flag's one number, with what it stands for in the message.
std::optional<double> sky_number(const std::string& text, const char* flag, const char* expected) {
    if (text.empty()) return std::nullopt;
    std::vector<double> v;
    // Anything but exactly one number is refused, e.g. --fps '24,25' gives "bad --fps '24,25':
    // expected frames per second, e.g. 24 or 23.976".
    if (!parse_number_list(text, v) || v.size() != 1)
        throw UserError(std::string("bad ") + flag + " '" + text + "': expected " + expected);
    return v[0];
}

// "X,Y", or one number for both.
std::optional<std::array<double, 2>> two_numbers(const std::string& text, const char* flag) {
    if (text.empty()) return std::nullopt;
    std::vector<double> v;
    if (!parse_number_list(text, v) || v.empty() || v.size() > 2)
        throw UserError(std::string("bad ") + flag + " '" + text +
                        "': expected X,Y or one number for both");
    // v.back() repeats a lone value, so '2' gives {2, 2} and '2,3' gives {2, 3}; three or more
    // values were refused above.
    return std::array<double, 2>{v[0], v.back()};
}

CameraSettings camera_from(const RenderFlags& f) {
    CameraSettings c;
    c.translate = three_numbers(f.translate, "--translate");
    c.rotate = three_numbers(f.rotate, "--rotate");
    // The look-at point is parsed only when given, so c.look_at stays unset otherwise.
    if (!f.look_at.empty()) {
        SkyPoint p;
        parse_look_at(f.look_at, p.ra, p.dec, p.roll);
        c.look_at = p;
    }
    c.chan = f.chan;
    c.focal = one_number(f.focal, "--focal");
    c.haperture = one_number(f.haperture, "--haperture");
    c.vaperture = one_number(f.vaperture, "--vaperture");
    c.window_translate = two_numbers(f.window_translate, "--window-translate");
    c.window_scale = two_numbers(f.window_scale, "--window-scale");
    // The test is negated so that zero, negative scales and NaN all fail; e.g. '0.5,0' is refused.
    if (c.window_scale && !((*c.window_scale)[0] > 0 && (*c.window_scale)[1] > 0))
        throw UserError("bad --window-scale '" + f.window_scale + "': scales must be above 0");
    c.window_roll = one_number(f.window_roll, "--window-roll");
    return c;
}

SkySettings sky_from(const RenderFlags& f) {
    SkySettings s;
    if (!f.site.empty()) s.site = parse_site(f.site, "--site");
    if (!f.time.empty()) s.time = parse_utc(f.time, "--time");
    s.fps = sky_number(f.fps, "--fps", "frames per second, e.g. 24 or 23.976");
    s.north = sky_number(f.north, "--north", "the azimuth of the scene's -Z axis in degrees");
    s.dut1 = sky_number(f.dut1, "--dut1", "UT1 - UTC in seconds");
    if (!f.aim.empty()) s.aim = parse_sky_aim(f.aim, "--aim");
    if (!f.bodies.empty()) s.bodies = parse_sky_bodies(f.bodies, "--bodies");
    s.time_frame = f.time_frame;
    return s;
}

}  // namespace

std::string ocio_config(const RenderFlags& f) {
    if (!f.ocio_config.empty()) return f.ocio_config;
    const char* env = std::getenv("OCIO");
    // std::getenv returns null when OCIO is unset, and that case becomes the empty string instead
    // of a string built from a null pointer.
    return env ? env : "";
}

RenderJob render_job_from_flags(const RenderFlags& f) {
    RenderJob job;
    job.frames = parse_frame_range(f.frames);
    job.output = f.output;
    job.preview = f.preview;
    job.exposure = f.exposure;
    job.exr.compression = parse_compression(f.compression, "--compression");
    job.exr.pixel_type = parse_pixel_type(f.pixel_type, "--pixel-type");
    job.exr.channels = parse_channels(f.channels, "--channels");
    job.exr.alpha = parse_alpha_mode(f.alpha, "--alpha");
    job.exr.colorspace = f.colorspace;
    job.exr.ocio_config = ocio_config(f);
    job.exr.ocio_linear = f.ocio_linear;
    job.knob_files = f.knob_files;
    job.db = f.db;
    if (!f.format.empty()) job.format = parse_frame_format(f.format, "--format");
    // The faint_light knob is pushed before the --set assignments, so it comes first in job.knobs.
    if (f.faint_light)
        job.knobs.push_back(KnobSetting::of_bool("faint_light", true, "--faint-light"));
    for (const std::string& s : f.sets) job.knobs.push_back(parse_knob_assignment(s));
    job.camera = camera_from(f);
    job.sky = sky_from(f);
    job.atmosphere = atmosphere_from(f.air);
    job.plugin_path = f.plugin_path;
    job.threads = f.threads;
    return job;
}

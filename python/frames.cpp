// nocteva.render: a frame through the render command's host loop.
#include <dlfcn.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstdlib>

#include "lib/plate/color_space.h"
#include "lib/plate/exr_options.h"
#include "lib/render/knob_setting.h"
#include "lib/render/render_job.h"
#include "python/arguments.h"
#include "python/bindings.h"
#include "python/running.h"

namespace {

// The folder holding this module: its plugins folder holds ZozovodAV.so.
std::string module_dir() {
    Dl_info info;
    // dladdr on this function's own address names the shared object that holds it, so the result
    // is the module's folder wherever it was loaded from; a failed lookup gives an empty string.
    if (!dladdr(reinterpret_cast<void*>(&module_dir), &info) || !info.dli_fname) return "";
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    // A path with no slash gives "."; otherwise everything before the last slash, e.g.
    // "/opt/py/mod.so" gives "/opt/py".
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// A knob's value as Python holds it: a bool as a boolean, numbers as numbers,
// a text as the knob's script text.
KnobSetting knob_setting(const std::string& name, const py::handle& value) {
    // The label every error of this knob carries, e.g. name blur_segs gives knobs['blur_segs'].
    const std::string where = "knobs['" + name + "']";
    // A Python bool is an int subclass, so the bool test comes first and keeps True and False as
    // boolean settings.
    if (py::isinstance<py::bool_>(value))
        return KnobSetting::of_bool(name, value.cast<bool>(), where);
    // Tested before sequences because a Python str is itself a sequence; a text is passed on as
    // the knob's script text.
    if (py::isinstance<py::str>(value))
        return KnobSetting::of_text(name, value.cast<std::string>(), where);
    if (is_number(value)) return KnobSetting::of_numbers(name, {value.cast<double>()}, where);
    // Any other sequence must hold 1 to 16 numbers: a colour's 3, a format's 2 or 3, a matrix's 16
    // row by row.
    if (py::isinstance<py::sequence>(value))
        return KnobSetting::of_numbers(
            name, numbers(py::reinterpret_borrow<py::object>(value), where, 1, 16), where);
    // Anything else, such as None or a dict, raises TypeError naming the knob.
    throw py::type_error(where + ": expected a number, a text or a sequence of numbers");
}

// Collects the sky arguments as the render command's flags do; a None site, time, time_frame, aim
// or bodies leaves that field as SkySettings default-constructs it.
SkySettings sky_settings(const py::object& site, const py::object& time,
                         const py::object& time_frame, const py::object& fps,
                         const py::object& north, const py::object& dut1, const py::object& aim,
                         const py::object& bodies) {
    SkySettings s;
    if (!site.is_none()) {
        const std::vector<double> v = numbers(site, "site", 2, 3);
        // Height is optional: (51.5, -0.1) gives height 0.
        s.site = Site{v[0], v[1], v.size() == 3 ? v[2] : 0.0};
    }
    if (!time.is_none()) s.time = instant(time, "time");
    if (!time_frame.is_none()) {
        // True and False are Python ints too, so they are refused explicitly and only a real whole
        // number is cast to int.
        if (!py::isinstance<py::int_>(time_frame) || py::isinstance<py::bool_>(time_frame))
            throw py::type_error("time_frame: expected a whole number");
        s.time_frame = time_frame.cast<int>();
    }
    s.fps = number(fps, "fps");
    s.north = number(north, "north");
    s.dut1 = number(dut1, "dut1");
    if (!aim.is_none()) {
        const std::vector<double> v = numbers(aim, "aim", 2, 3);
        s.aim = SkyAim{v[0], v[1], v.size() == 3 ? v[2] : 0.0};
    }
    // The text is parsed by parse_sky_bodies, a failure being reported under the label bodies.
    if (!bodies.is_none())
        s.bodies = checked(parse_sky_bodies, text_of(bodies, "bodies"), "bodies");
    return s;
}

// Builds a one-frame RenderJob from the keyword arguments, checking each before anything runs,
// renders it on a worker thread, then converts the delivered frame into a float32 array through
// the same output transform the EXR path uses. Bad arguments surface as TypeError or ValueError, a
// Ctrl-C as the signal's own exception, and a render failure as the rethrown exception.
py::array_t<float> render(const py::object& db, int frame, const py::object& format,
                          const py::object& knobs, const py::object& knob_files,
                          const py::object& camera, const py::object& translate,
                          const py::object& rotate, const py::object& look_at,
                          const py::object& focal, const py::object& haperture,
                          const py::object& vaperture, const std::string& colorspace,
                          const std::string& alpha, const std::string& plugin_path, int threads,
                          const py::object& site, const py::object& time,
                          const py::object& time_frame, const py::object& fps,
                          const py::object& north, const py::object& dut1, const py::object& aim,
                          const py::object& ocio_config, const py::object& ocio_linear,
                          const py::object& bodies, const py::object& atmosphere) {
    RenderJob job;
    job.frames = {frame};
    // The module's folder, so the plug-in can be looked for in its plugins folder; plugin_path
    // lists folders searched before it.
    job.host_dir = module_dir();
    job.plugin_path = plugin_path;
    try {
        // Checked at once and turned into ValueError, so a bad thread count fails before any other
        // work.
        check_render_threads(threads, "threads");
    } catch (const UserError& e) {
        throw py::value_error(e.text().c_str());
    }
    job.threads = threads;
    if (!db.is_none()) job.db = path_text(db, "db");
    if (!format.is_none())
        job.format = checked(parse_frame_format, text_of(format, "format"), "format");
    CameraSettings& c = job.camera;
    if (!camera.is_none()) c.chan = path_text(camera, "camera");
    c.translate = triple(translate, "translate");
    c.rotate = triple(rotate, "rotate");
    // look_at takes RA and Dec with an optional roll, which defaults to 0.
    if (!look_at.is_none()) {
        const std::vector<double> v = numbers(look_at, "look_at", 2, 3);
        c.look_at = SkyPoint{v[0], v[1], v.size() == 3 ? v[2] : 0.0};
    }
    c.focal = number(focal, "focal");
    c.haperture = number(haperture, "haperture");
    c.vaperture = number(vaperture, "vaperture");
    if (!knobs.is_none()) {
        // Only a real dict is accepted; each key must be a str, and settings are pushed in the
        // dict's iteration order.
        if (!py::isinstance<py::dict>(knobs))
            throw py::type_error("knobs: expected a dict of knob names and values");
        for (auto kv : py::reinterpret_borrow<py::dict>(knobs)) {
            if (!py::isinstance<py::str>(kv.first))
                throw py::type_error("knobs: names must be texts");
            job.knobs.push_back(knob_setting(kv.first.cast<std::string>(), kv.second));
        }
    }
    job.knob_files = path_texts(knob_files, "knob_files");
    job.sky = sky_settings(site, time, time_frame, fps, north, dut1, aim, bodies);
    job.atmosphere = atmosphere_settings(atmosphere);
    job.exr.colorspace = colorspace;
    // An explicit ocio_config wins over the OCIO environment variable; with neither, ocio_config
    // stays as RenderJob leaves it.
    if (!ocio_config.is_none()) {
        job.exr.ocio_config = path_text(ocio_config, "ocio_config");
    } else if (const char* env = std::getenv("OCIO")) {
        job.exr.ocio_config = env;
    }
    if (!ocio_linear.is_none()) job.exr.ocio_linear = text_of(ocio_linear, "ocio_linear");
    OutputColor color;
    try {
        // Opened before the render so that an unknown colour space or a config problem raises
        // ValueError without spending a render.
        color = OutputColor::open(job.exr, "colorspace", "ocio_linear");
    } catch (const UserError& e) {
        throw py::value_error(e.text().c_str());
    }
    // Parsed before the render for the same reason; a failure carries the label alpha.
    const AlphaMode alpha_mode = checked(parse_alpha_mode, alpha, "alpha");
    RgbaFrame image;
    WarningList warnings;
    // The render may warn from other threads, so the callback only appends to the locked
    // WarningList; Python's warnings are issued later, holding the interpreter lock.
    job.warn = [&warnings](const std::string& text) { warnings.add(text); };
    // Only one frame is asked for, so its number is ignored and the delivered frame is copied into
    // image.
    job.deliver = [&](int, const RgbaFrame& f) { image = f; };
    try {
        // The whole job's last check; a failure is still a ValueError before any rendering.
        check_render_job(job);
    } catch (const UserError& e) {
        throw py::value_error(e.text().c_str());
    }
    std::optional<py::error_already_set> signalled;
    // render_frames runs on a worker thread while this thread wakes every 50 ms for Python's
    // signal handlers.
    const std::exception_ptr failure =
        run_minding_signals([&job] { render_frames(job); }, signalled);
    // A Ctrl-C wins: its exception is raised before the warnings are issued or any render failure
    // is looked at.
    if (signalled) throw *signalled;
    // Warnings come before the failure, so a render that fails still reports what it warned of.
    warnings.issue(warning_category);
    if (failure) std::rethrow_exception(failure);
    // What the EXR file of the same render holds, in float.
    OutputTransform transform(color, alpha_mode);
    // Rows by columns by RGBA; the loop walks image.rgba four floats at a time and writes each
    // pixel at the same offset, so the array keeps the frame's row order.
    py::array_t<float> out({py::ssize_t(image.height), py::ssize_t(image.width), py::ssize_t(4)});
    float* dst = out.mutable_data();
    size_t nan = 0;
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        transform.apply(&image.rgba[i], dst + i);
        // x != x holds only for NaN; a pixel counts once if any of red, green or blue is NaN,
        // alpha not tested, so three pixels with a NaN green give nan = 3.
        if (dst[i] != dst[i] || dst[i + 1] != dst[i + 1] || dst[i + 2] != dst[i + 2]) ++nan;
    }
    color.refuse_nan(nan);  // nocteva.Error, as a failed render
    return out;
}

}  // namespace

// Registers render with every argument keyword-only; None defaults leave the matching setting
// unset, while frame, colorspace, alpha, plugin_path and threads have concrete defaults.
void bind_frames(py::module_& m) {
    m.def("render", &render, py::kw_only(), py::arg("db") = py::none(), py::arg("frame") = 1,
          py::arg("format") = py::none(), py::arg("knobs") = py::none(),
          py::arg("knob_files") = py::list(), py::arg("camera") = py::none(),
          py::arg("translate") = py::none(), py::arg("rotate") = py::none(),
          py::arg("look_at") = py::none(), py::arg("focal") = py::none(),
          py::arg("haperture") = py::none(), py::arg("vaperture") = py::none(),
          py::arg("colorspace") = "lin_rec709", py::arg("alpha") = "coverage",
          py::arg("plugin_path") = "", py::arg("threads") = 0, py::arg("site") = py::none(),
          py::arg("time") = py::none(), py::arg("time_frame") = py::none(),
          py::arg("fps") = py::none(), py::arg("north") = py::none(), py::arg("dut1") = py::none(),
          py::arg("aim") = py::none(), py::arg("ocio_config") = py::none(),
          py::arg("ocio_linear") = py::none(), py::arg("bodies") = py::none(),
          py::arg("atmosphere") = py::none(),
          R"(Renders one frame as `nocteva render` does, loading the ZozovodAV plug-in, and
returns it as a float32 array of shape (height, width, 4): red, green, blue, alpha,
the top row first. The pixels equal those of the command's float EXR with the
same arguments, colour space and alpha.

db: star database path; frame: frame number; format: "WxH" or "WxH:aspect";
knobs: {name: value} by script name (e.g. {"blur_segs": 4, "tint_color": (1, .9, .8)},
  {"faint_light": True} for the light of the stars too faint to draw): a bool for a
  boolean knob, numbers (a menu's index, a format's width, height[, aspect], a
  matrix's 16 row by row), or the knob's script text;
knob_files: files of "name value" lines; camera: a .chan file; translate, rotate:
3 numbers; look_at: RA, Dec[, roll] in degrees; focal, haperture, vaperture: mm;
colorspace: "lin_rec709", "acescg" or a colour space of the OpenColorIO config
ocio_config (default: $OCIO); ocio_linear: the config's space that holds the plate's
linear Rec. 709, for a config without an aces_interchange role (default: its
scene_linear role); alpha: "coverage" or "zero";
plugin_path: folders searched first for ZozovodAV.so; threads: 0 for one per core, up to 256.
The sky over a site at a time, as the command's flags: site: (lat, lon[, height]) in
degrees and metres; time: ISO 8601 text ("2026-12-13T02:30:00Z") or an aware datetime,
the instant of frame time_frame (default 1); fps (default 24); north: azimuth of the
scene's -Z axis; dut1: UT1 - UTC in seconds; aim: (az, alt[, roll]) in degrees;
bodies: "none", "moon", "planets" or "all" (default all over a site at a time).
atmosphere: True to see the stars through the site's air as --atmosphere does
(refraction, extinction and reddening, nothing below the horizon), or a dict of
the weather as the command's flags take it: {"pressure": hPa, "temperature": deg C,
"humidity": 0-1, "extinction": magnitudes per airmass in V, "horizon": degrees,
"twinkle": times Young's scintillation, "fstop": the lens's f-number}.
A bad value raises TypeError or ValueError before the render starts; the render's
warnings come as nocteva.Warning through the warnings module. Ctrl-C stops the render
within moments and raises KeyboardInterrupt.)");
}

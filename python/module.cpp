// The nocteva Python module: frames through the render command's host loop,
// star databases as NumPy views of their mappings, catalogue import,
// synthesis and merging.
#include <dlfcn.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/xception.h"
#include "lib/catalog/catalog_import.h"
#include "lib/catalog/database_files.h"
#include "lib/catalog/synth.h"
#include "lib/common/user_error.h"
#include "lib/envmap/envmap_render.h"
#include "lib/plate/color_space.h"
#include "lib/plate/exr_options.h"
#include "lib/render/knob_setting.h"
#include "lib/render/render_job.h"
#include "lib/sky/sky_json.h"
#include "lib/sky/sky_report.h"
#include "libimgops/star_database.h"
#include "libimgops/star_zone_format.h"
#include "osapi/interruption.h"

namespace py = pybind11;

namespace {

// The folder holding this module: its plugins folder holds ZozovodAV.so.
std::string module_dir() {
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&module_dir), &info) || !info.dli_fname) return "";
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Python and NumPy numbers alike; a bool or a text is no number here.
bool is_number(const py::handle& h) {
    return !py::isinstance<py::bool_>(h) && !py::isinstance<py::str>(h) &&
           py::hasattr(h, "__float__");
}

// A sequence of `min` to `max` numbers.
std::vector<double> numbers(const py::object& value, const std::string& name, size_t min,
                            size_t max) {
    std::string expect =
        name + ": expected " +
        (min == max ? std::to_string(min) : std::to_string(min) + " or " + std::to_string(max)) +
        " numbers";
    if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value))
        throw py::type_error(expect + ", got " +
                             std::string(py::str(value.get_type().attr("__name__"))));
    py::sequence seq = value;
    if (seq.size() < min || seq.size() > max)
        throw py::value_error(expect + ", got " + std::to_string(seq.size()));
    std::vector<double> out;
    for (size_t i = 0; i < seq.size(); ++i) {
        if (!is_number(seq[i]))
            throw py::type_error(expect + ": item " + std::to_string(i) + " is not a number");
        out.push_back(seq[i].cast<double>());
    }
    return out;
}

std::optional<std::array<double, 3>> triple(const py::object& value, const char* name) {
    if (value.is_none()) return std::nullopt;
    const std::vector<double> v = numbers(value, name, 3, 3);
    return std::array<double, 3>{v[0], v[1], v[2]};
}

std::optional<double> number(const py::object& value, const char* name) {
    if (value.is_none()) return std::nullopt;
    if (!is_number(value)) throw py::type_error(std::string(name) + ": expected a number");
    return value.cast<double>();
}

std::string text_of(const py::object& value, const char* name) {
    if (!py::isinstance<py::str>(value))
        throw py::type_error(std::string(name) + ": expected a text");
    return value.cast<std::string>();
}

// A path: a text or anything os.fspath takes.
std::string path_text(const py::object& value) {
    return py::isinstance<py::str>(value) ? value.cast<std::string>() : std::string(py::str(value));
}

// A knob's value as Python holds it: a bool as a boolean, numbers as numbers,
// a text as the knob's script text.
KnobSetting knob_setting(const std::string& name, const py::handle& value) {
    const std::string where = "knobs['" + name + "']";
    if (py::isinstance<py::bool_>(value))
        return KnobSetting::of_bool(name, value.cast<bool>(), where);
    if (py::isinstance<py::str>(value))
        return KnobSetting::of_text(name, value.cast<std::string>(), where);
    if (is_number(value)) return KnobSetting::of_numbers(name, {value.cast<double>()}, where);
    if (py::isinstance<py::sequence>(value))
        return KnobSetting::of_numbers(
            name, numbers(py::reinterpret_borrow<py::object>(value), where, 1, 16), where);
    throw py::type_error(where + ": expected a number, a text or a sequence of numbers");
}

// nocteva.Warning, a UserWarning: what a render reports but does not stop for.
PyObject* warning_category = nullptr;

template <typename Parse>
auto checked(Parse parse, const std::string& text, const char* name) {
    try {
        return parse(text, name);
    } catch (const UserError& e) {
        throw py::value_error(e.text().c_str());
    }
}

// An instant: ISO 8601 text ending in Z or an offset, or an aware datetime.
UtcInstant instant(const py::object& value, const char* name) {
    py::object text = value;
    if (py::hasattr(value, "isoformat") && !py::isinstance<py::str>(value))
        text = value.attr("isoformat")();
    return checked(parse_utc, text_of(text, name), name);
}

SkySettings sky_settings(const py::object& site, const py::object& time,
                         const py::object& time_frame, const py::object& fps,
                         const py::object& north, const py::object& dut1, const py::object& aim) {
    SkySettings s;
    if (!site.is_none()) {
        const std::vector<double> v = numbers(site, "site", 2, 3);
        s.site = Site{v[0], v[1], v.size() == 3 ? v[2] : 0.0};
    }
    if (!time.is_none()) s.time = instant(time, "time");
    if (!time_frame.is_none()) {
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
    return s;
}

// Warnings of a render, kept while it runs without the interpreter lock and
// handed to Python's warnings afterwards, where they can be filtered or made
// errors.
class WarningList {
  public:
    void add(const std::string& text) {
        std::lock_guard<std::mutex> hold(lock_);
        texts_.push_back(text);
    }
    void issue(PyObject* category) {
        for (const std::string& t : texts_)
            if (PyErr_WarnEx(category, t.c_str(), 1) < 0) throw py::error_already_set();
    }

  private:
    std::mutex lock_;
    std::vector<std::string> texts_;
};

// Renders under way in this process. A render clears the stop flag as it
// starts only when no other is under way: a stop then neither leaks into the
// next render nor is lost by one running beside the render it stopped.
std::mutex renders_lock;
int renders_running = 0;

class RunningRender {
  public:
    RunningRender() {
        std::lock_guard<std::mutex> hold(renders_lock);
        if (renders_running++ == 0) OSAPI::clear_interruption();
    }
    ~RunningRender() {
        std::lock_guard<std::mutex> hold(renders_lock);
        --renders_running;
    }
};

// How often a render's caller lets Python run its signal handlers.
const std::chrono::milliseconds kSignalPoll(50);

// Runs the job on a thread of its own while the calling thread, the
// interpreter lock released, wakes now and then for Python's signal handlers
// (they run only while the main thread runs Python code). When one raises (a
// Ctrl-C's KeyboardInterrupt), the frame is stopped and the exception is kept
// in signalled, to be raised once the render has ended. Returns the render's
// own failure, if any.
std::exception_ptr run_minding_signals(const std::function<void()>& work,
                                       std::optional<py::error_already_set>& signalled) {
    RunningRender running;
    std::exception_ptr failure;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    py::gil_scoped_release unlocked;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> hold(lock);
        done = true;
        ended.notify_all();
    });
    std::unique_lock<std::mutex> hold(lock);
    while (!ended.wait_for(hold, kSignalPoll, [&] { return done; })) {
        if (signalled) continue;
        hold.unlock();
        {
            py::gil_scoped_acquire locked;
            if (PyErr_CheckSignals() != 0) {
                signalled.emplace();  // takes the raised exception
                OSAPI::request_stop();
            }
        }
        hold.lock();
    }
    hold.unlock();
    worker.join();
    return failure;
}

py::array_t<float> render(const py::object& db, int frame, const py::object& format,
                          const py::object& knobs, const std::vector<std::string>& knob_files,
                          const py::object& camera, const py::object& translate,
                          const py::object& rotate, const py::object& look_at,
                          const py::object& focal, const py::object& haperture,
                          const py::object& vaperture, const std::string& colorspace,
                          const std::string& alpha, const std::string& plugin_path, int threads,
                          const py::object& site, const py::object& time,
                          const py::object& time_frame, const py::object& fps,
                          const py::object& north, const py::object& dut1, const py::object& aim,
                          const py::object& ocio_config) {
    RenderJob job;
    job.frames = {frame};
    job.host_dir = module_dir();
    job.plugin_path = plugin_path;
    try {
        check_render_threads(threads, "threads");
    } catch (const UserError& e) {
        throw py::value_error(e.text().c_str());
    }
    job.threads = threads;
    if (!db.is_none()) job.db = path_text(db);
    if (!format.is_none())
        job.format = checked(parse_frame_format, text_of(format, "format"), "format");
    CameraSettings& c = job.camera;
    if (!camera.is_none()) c.chan = path_text(camera);
    c.translate = triple(translate, "translate");
    c.rotate = triple(rotate, "rotate");
    if (!look_at.is_none()) {
        const std::vector<double> v = numbers(look_at, "look_at", 2, 3);
        c.look_at = SkyPoint{v[0], v[1], v.size() == 3 ? v[2] : 0.0};
    }
    c.focal = number(focal, "focal");
    c.haperture = number(haperture, "haperture");
    c.vaperture = number(vaperture, "vaperture");
    if (!knobs.is_none()) {
        if (!py::isinstance<py::dict>(knobs))
            throw py::type_error("knobs: expected a dict of knob names and values");
        for (auto kv : py::reinterpret_borrow<py::dict>(knobs)) {
            if (!py::isinstance<py::str>(kv.first))
                throw py::type_error("knobs: names must be texts");
            job.knobs.push_back(knob_setting(kv.first.cast<std::string>(), kv.second));
        }
    }
    job.knob_files = knob_files;
    job.sky = sky_settings(site, time, time_frame, fps, north, dut1, aim);
    job.exr.colorspace = colorspace;
    if (!ocio_config.is_none()) {
        job.exr.ocio_config = path_text(ocio_config);
    } else if (const char* env = std::getenv("OCIO")) {
        job.exr.ocio_config = env;
    }
    OutputColor color;
    try {
        color = OutputColor::open(job.exr.ocio_config, colorspace, "colorspace");
    } catch (const UserError& e) {
        throw py::value_error(e.text().c_str());
    }
    const AlphaMode alpha_mode = checked(parse_alpha_mode, alpha, "alpha");
    RgbaFrame image;
    WarningList warnings;
    job.warn = [&warnings](const std::string& text) { warnings.add(text); };
    job.deliver = [&](int, const RgbaFrame& f) { image = f; };
    try {
        check_render_job(job);
    } catch (const UserError& e) {
        throw py::value_error(e.text().c_str());
    }
    std::optional<py::error_already_set> signalled;
    const std::exception_ptr failure =
        run_minding_signals([&job] { render_frames(job); }, signalled);
    if (signalled) throw *signalled;
    warnings.issue(warning_category);
    if (failure) std::rethrow_exception(failure);
    // What the EXR file of the same render holds, in float.
    OutputTransform transform(color, alpha_mode);
    py::array_t<float> out({py::ssize_t(image.height), py::ssize_t(image.width), py::ssize_t(4)});
    float* dst = out.mutable_data();
    for (size_t i = 0; i < image.rgba.size(); i += 4) transform.apply(&image.rgba[i], dst + i);
    return out;
}

// What `nocteva sky --json` prints, as a dict.
py::object sky(const py::object& site, const py::object& time, double north, double dut1,
               const py::object& aim, const py::object& look_at, double field) {
    SkyQuery q;
    const std::vector<double> where = numbers(site, "site", 2, 3);
    q.site = Site{where[0], where[1], where.size() == 3 ? where[2] : 0.0};
    q.time = instant(time, "time");
    q.north = north;
    q.dut1 = dut1;
    q.field = field;
    if (!aim.is_none()) {
        const std::vector<double> v = numbers(aim, "aim", 2, 2);
        q.aim = SkyAngles{v[0], v[1]};
    }
    if (!look_at.is_none()) {
        const std::vector<double> v = numbers(look_at, "look_at", 2, 2);
        q.look_at = SkyAngles{v[0], v[1]};
    }
    SkyReport r;
    try {
        r = sky_report(q);
    } catch (const UserError& e) {
        throw py::value_error(e.text().c_str());
    }
    return py::module_::import("json").attr("loads")(sky_json(r).dump());
}

// The star records of a database file, read in place: a structured array whose
// memory is the file's read-only mapping, kept alive by the array.
py::array open_database(const std::string& path) {
    std::unique_ptr<MMAPStarFile> file;
    try {
        file.reset(new MMAPStarFile(path.c_str()));
    } catch (const Xception& e) {
        throw py::value_error("cannot open star database '" + path + "': " + e.text().c_str());
    }
    if (file->count < 1 || !file->is_valid())
        throw py::value_error("'" + path +
                              "' is not a star database: its header is neither "
                              "DUZOROV1 nor RORUDUV2");
    py::dict layout;
    layout["names"] = py::make_tuple("longitude", "latitude", "luminance", "color", "distance");
    layout["formats"] = py::make_tuple("<f8", "<f8", "<f4", py::make_tuple("u1", 3), "<f8");
    layout["offsets"] =
        py::make_tuple(offsetof(star, longitude), offsetof(star, latitude),
                       offsetof(star, luminance), offsetof(star, color), offsetof(star, distance));
    layout["itemsize"] = sizeof(star);
    py::dtype type = py::dtype::from_args(layout);
    const star* first = static_cast<const star*>(file->mapping.addr) + 1;
    const py::ssize_t count = py::ssize_t(file->count) - 1;
    MMAPStarFile* owned = file.release();
    py::capsule keeper(owned, [](void* p) { delete static_cast<MMAPStarFile*>(p); });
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
    const CatalogPreset* p = preset.empty() ? nullptr : find_catalog_preset(preset);
    if (!preset.empty() && !p)
        throw py::value_error("bad preset '" + preset + "': expected " +
                              listed(catalog_preset_names(), " or "));
    if (p) {
        // As the command: the preset's columns and its brightest magnitude.
        o.columns = p->columns;
        o.brightest = p->brightest;
    }
    TableColumns& c = o.columns;
    if (!ra.empty()) c.ra = ra;
    if (!dec.empty()) c.dec = dec;
    if (!mag.empty()) c.mag = mag;
    if (!color.empty()) c.color = color == "none" ? "" : color;
    if (!distance.empty()) c.distance = distance;
    o.distances = distances;
    o.skip_invalid = skip_invalid;
    ImportResult r;
    {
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

std::optional<double> optional_number(const py::object& value, const char* name) {
    if (value.is_none()) return std::nullopt;
    if (!is_number(value)) throw py::type_error(std::string(name) + ": expected a number");
    return value.cast<double>();
}

// A zone request for a database being written: none, or the level given
// (None: chosen from the star count).
struct ZoneChoice {
    bool wanted = false;
    ZoneRequest request;
};
ZoneChoice zone_choice(bool zones, const py::object& level) {
    ZoneChoice c;
    c.wanted = zones || !level.is_none();
    if (!level.is_none()) {
        if (!py::isinstance<py::int_>(level)) throw py::type_error("zone_level: expected an int");
        const long long l = level.cast<long long>();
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
    for (const auto& [name, value] : galaxy ? uniform : model)
        if (!value->is_none())
            throw py::value_error(std::string(name) + (galaxy ? " cannot be given with galaxy=True"
                                                              : " needs galaxy=True"));
    o.galaxy = galaxy;
    if (!stars.is_none()) {
        if (!py::isinstance<py::int_>(stars)) throw py::type_error("stars: expected an int");
        const long long n = stars.cast<long long>();
        if (n < 0 || u64(n) > STAR_MAX_STARS)
            throw py::value_error("bad stars " + std::to_string(n) + ": expected 0 to " +
                                  std::to_string(STAR_MAX_STARS));
        o.stars = u64(n);
    }
    o.seed = seed;
    auto set = [](double& to, const py::object& value, const char* name) {
        if (const std::optional<double> v = optional_number(value, name)) to = *v;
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
        written = synthesize_database_file(output, o, z.wanted ? &z.request : nullptr);
    }
    py::dict out;
    out["stars"] = written;
    out["version"] = distances ? 2 : 1;
    if (z.wanted) out["zones"] = zone_summary(z.request.result);
    return out;
}

py::dict merge_databases(const std::vector<std::string>& inputs, const std::string& output,
                         const py::object& zone_level) {
    if (inputs.empty()) throw py::value_error("inputs: no database to merge");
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

// A message of the map's checks, with the command's flag names ("--tint-color")
// as this module's argument names ("tint_color").
std::string with_argument_names(std::string text) {
    for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at)) {
        text.erase(at, 2);
        for (size_t i = at;
             i < text.size() && (std::isalnum((unsigned char)text[i]) || text[i] == '-'); ++i)
            if (text[i] == '-') text[i] = '_';
    }
    return text;
}

// What `nocteva envmap` writes, from the same typed options.
py::dict envmap(const py::object& db, const py::object& output, const std::string& layout, int size,
                const py::object& frame, const std::string& up, const py::object& spot,
                const py::object& site, const py::object& time, double north, double dut1,
                double brightness, double saturation, double tint_strength,
                const py::object& tint_color, double lum_threshold, const py::object& lum_max,
                double bias, bool faint_light, const std::string& pixel_type, bool mipmaps,
                int threads) {
    EnvmapOptions o;
    o.database = path_text(db);
    o.output = path_text(output);
    o.size = size;
    o.spot_arcsec = optional_number(spot, "spot");
    o.lum_max = optional_number(lum_max, "lum_max");
    if (site.is_none() != time.is_none())
        throw py::value_error(site.is_none() ? "time: it needs site" : "site: it needs time");
    if (!site.is_none()) {
        const std::vector<double> where = numbers(site, "site", 2, 3);
        EnvmapSite s;
        s.time = instant(time, "time");
        s.north = north;
        s.dut1 = dut1;
        try {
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
        const std::vector<double> tint = numbers(tint_color, "tint_color", 3, 3);
        for (int ch = 0; ch < 3; ++ch) o.tint_color[ch] = tint[size_t(ch)];
    }
    o.lum_threshold = lum_threshold;
    o.bias = bias;
    o.faint_light = faint_light;
    if (pixel_type != "half" && pixel_type != "float")
        throw py::value_error("bad pixel_type '" + pixel_type + "': expected half or float");
    o.half = pixel_type == "half";
    o.mipmaps = mipmaps;
    o.threads = threads;
    try {
        o.layout = parse_envmap_layout(layout, "layout");
        o.up = parse_envmap_up(up, "up");
        o.frame = frame.is_none() ? (o.site ? EnvmapFrame::kObserved : EnvmapFrame::kIcrs)
                                  : parse_envmap_frame(text_of(frame, "frame"), "frame");
        check_envmap_options(o);
    } catch (const UserError& e) {
        throw py::value_error(with_argument_names(e.text().c_str()));
    }

    EnvmapResult r;
    std::optional<py::error_already_set> signalled;
    const std::exception_ptr failure = run_minding_signals([&] { r = write_envmap(o); }, signalled);
    if (signalled) throw *signalled;
    if (failure) std::rethrow_exception(failure);
    WarningList warnings;
    if (r.not_finite > 0)
        warnings.add(std::to_string(r.not_finite) +
                     " stars left out: their place or light is not a finite number");
    if (r.clamped > 0)
        warnings.add(std::to_string(r.clamped) +
                     " half samples beyond 65504 were held at 65504; pixel_type=\"float\" keeps "
                     "them");
    warnings.issue(warning_category);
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

PYBIND11_MODULE(nocteva, m) {
    m.doc() =
        "Nocteva star fields: render frames of the ZozovodAV node, read star databases, "
        "import catalogues.";
    // Failures of a render, a database or an import, with the program's messages.
    static py::exception<Xception> error(m, "Error", PyExc_RuntimeError);
    warning_category = PyErr_NewExceptionWithDoc(
        "nocteva.Warning",
        "What a render reports but does not stop for (a missing database, a stretched film "
        "back, a warning of the node).",
        PyExc_UserWarning, nullptr);
    if (!warning_category) throw py::error_already_set();
    m.attr("Warning") = py::handle(warning_category);
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const Xception& e) {
            error(e.text().c_str());
        }
    });

    m.def("render", &render, py::kw_only(), py::arg("db") = py::none(), py::arg("frame") = 1,
          py::arg("format") = py::none(), py::arg("knobs") = py::none(),
          py::arg("knob_files") = std::vector<std::string>(), py::arg("camera") = py::none(),
          py::arg("translate") = py::none(), py::arg("rotate") = py::none(),
          py::arg("look_at") = py::none(), py::arg("focal") = py::none(),
          py::arg("haperture") = py::none(), py::arg("vaperture") = py::none(),
          py::arg("colorspace") = "lin_rec709", py::arg("alpha") = "coverage",
          py::arg("plugin_path") = "", py::arg("threads") = 0, py::arg("site") = py::none(),
          py::arg("time") = py::none(), py::arg("time_frame") = py::none(),
          py::arg("fps") = py::none(), py::arg("north") = py::none(), py::arg("dut1") = py::none(),
          py::arg("aim") = py::none(), py::arg("ocio_config") = py::none(),
          R"(Renders one frame as `nocteva render` does, loading the ZozovodAV plug-in, and
returns it as a float32 array of shape (height, width, 4): red, green, blue, alpha,
the top row first. The pixels equal those of the command's float EXR with the
same arguments, colour space and alpha.

db: star database path; frame: frame number; format: "WxH" or "WxH:aspect";
knobs: {name: value} by script name (e.g. {"blur_segs": 4, "tint_color": (1, .9, .8)},
  {"faint_light": True} for the light of the stars too faint to draw);
knob_files: files of "name value" lines; camera: a .chan file; translate, rotate:
3 numbers; look_at: RA, Dec[, roll] in degrees; focal, haperture, vaperture: mm;
colorspace: "lin_rec709", "acescg" or a colour space of the OpenColorIO config
ocio_config (default: $OCIO); alpha: "coverage" or "zero";
plugin_path: folders searched first for ZozovodAV.so; threads: 0 for one per core, up to 256.
The sky over a site at a time, as the command's flags: site: (lat, lon[, height]) in
degrees and metres; time: ISO 8601 text ("2026-12-13T02:30:00Z") or an aware datetime,
the instant of frame time_frame (default 1); fps (default 24); north: azimuth of the
scene's -Z axis; dut1: UT1 - UTC in seconds; aim: (az, alt[, roll]) in degrees.
A bad value raises TypeError or ValueError before the render starts; the render's
warnings come as nocteva.Warning through the warnings module. Ctrl-C stops the render
within moments and raises KeyboardInterrupt.)");
    m.def("sky", &sky, py::kw_only(), py::arg("site"), py::arg("time"), py::arg("north") = 0.0,
          py::arg("dut1") = 0.0, py::arg("aim") = py::none(), py::arg("look_at") = py::none(),
          py::arg("field") = 60.0,
          R"(The sky over a site at an instant, as `nocteva sky --json` prints it: a dict of
the site, time, dut1, north, local sidereal time, the pointing (azimuth, altitude, ra,
dec; the zenith unless aim (az, alt) or look_at (ra, dec) is given), the field the
transform is fitted to (degrees), and the node's transform knob as 16 numbers (row by
row) and as its script text. site: (lat, lon[, height]); time: ISO 8601 text or an
aware datetime.)");
    m.def("envmap", &envmap, py::kw_only(), py::arg("db"), py::arg("output"),
          py::arg("layout") = "latlong", py::arg("size") = 8192, py::arg("frame") = py::none(),
          py::arg("up") = "y", py::arg("spot") = py::none(), py::arg("site") = py::none(),
          py::arg("time") = py::none(), py::arg("north") = 0.0, py::arg("dut1") = 0.0,
          py::arg("brightness") = 5.0, py::arg("saturation") = 0.4, py::arg("tint_strength") = 0.0,
          py::arg("tint_color") = py::none(), py::arg("lum_threshold") = 0.0001,
          py::arg("lum_max") = py::none(), py::arg("bias") = 1.0, py::arg("faint_light") = false,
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

// The render command's host loop: load the plug-in, create the node, apply the
// knobs and the camera, then validate / open / rows from a thread pool / close
// for every frame, and write the files.
#include <sys/stat.h>
#include <tbb/global_control.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DDImage/CameraOp.h"
#include "DDImage/Iop.h"
#include "DDImage/Knob.h"
#include "DDImage/Knobs.h"
#include "DDImage/MetaData.h"
#include "DDImage/Row.h"
#include "DDImage/Thread.h"
#include "base/xception.h"
#include "lib/common/number_text.h"
#include "lib/common/user_error.h"
#include "lib/plate/color_space.h"
#include "lib/plate/frame_writer.h"
#include "lib/render/air_knobs.h"
#include "lib/render/camera_node.h"
#include "lib/render/camera_rig.h"
#include "lib/render/chan_file.h"
#include "lib/render/file_identity.h"
#include "lib/render/film_back.h"
#include "lib/render/frame_metadata.h"
#include "lib/render/frame_path.h"
#include "lib/render/knob_file.h"
#include "lib/render/plugin_search.h"
#include "lib/render/render_job.h"
#include "lib/render/sky_rig.h"
#include "libimgops/stars.h"
#include "ndk/host.h"
#include "osapi/clock.h"
#include "osapi/interruption.h"
#include "radavidiviro/core.h"

using DD::Image::Node;

using OSAPI::process_cpu_seconds;
using OSAPI::wall_seconds;

namespace {

const char* const NODE_CLASS = "ZozovodAV";

// Whether the node erased all four channels of a row: it knows the row black.
bool erased_row(const DD::Image::Row& row) {
    return row.is_zero(DD::Image::Chan_Red) && row.is_zero(DD::Image::Chan_Green) &&
           row.is_zero(DD::Image::Chan_Blue) && row.is_zero(DD::Image::Chan_Alpha);
}

class Renderer {
  public:
    explicit Renderer(const RenderJob& job) : job_(job) {}
    RenderTimings run();

  private:
    void prepare();
    void refuse_writing_over_inputs(const std::string& starfile) const;
    void prepare_camera();
    void load_node();
    void apply_knobs();
    void set_knob(const KnobSetting& s);
    void turn_sky(int frame);
    void set_twinkle();
    void fit_film_back();
    void build_camera();
    void check_node(const char* step);
    void warn(const std::string& text) const;
    void render_frame(int frame, RgbaFrame& image);
    void camera_at(int frame, float w2c[16], float world[16], CameraPose* lens);

    const RenderJob& job_;
    std::unique_ptr<FramePath> output_, preview_;
    std::optional<OutputColor> color_;
    std::vector<KnobSetting> knobs_;
    CameraPose base_;
    bool camera_ = false;
    std::unique_ptr<ChanCamera> chan_;
    std::unique_ptr<SkyRig> sky_;
    std::optional<AirModel> air_;
    // The camera node outlives the node that has it as an input.
    std::unique_ptr<Node> cam_, node_;
    double render_s_ = 0;
};

void Renderer::prepare() {
    check_render_job(job_);
    color_ = OutputColor::open(job_.exr);
    if (!color_->assumption_warning().empty()) warn(color_->assumption_warning());
    if (!job_.deliver) output_.reset(new FramePath(job_.output));
    if (!job_.preview.empty()) preview_.reset(new FramePath(job_.preview));
    // Knob files first, then the database and the format, then the settings:
    // later settings win.
    knobs_.push_back(
        KnobSetting::of_numbers("format", format_knob_numbers(FrameFormat()), "default format"));
    for (const std::string& f : job_.knob_files) {
        std::vector<KnobSetting> more = read_knob_file(f);
        knobs_.insert(knobs_.end(), more.begin(), more.end());
    }
    if (!job_.db.empty()) knobs_.push_back(KnobSetting::of_text("starfile", job_.db, "--db"));
    if (job_.format)
        knobs_.push_back(
            KnobSetting::of_numbers("format", format_knob_numbers(*job_.format), "--format"));
    knobs_.insert(knobs_.end(), job_.knobs.begin(), job_.knobs.end());
    // The node renders black without a database, as it must in the compositor;
    // from a shell that is almost surely a mistake.
    std::string starfile;
    for (const KnobSetting& k : knobs_)
        if (k.name == "starfile") starfile = k.text;
    if (starfile.empty())
        warn("no star database (--db or the starfile knob): the frames are black");
    refuse_writing_over_inputs(starfile);
    prepare_camera();
}

// Every file a frame writes must be none that the render reads, nor the
// preview the EXR of its frame: checked for every frame before the first.
void Renderer::refuse_writing_over_inputs(const std::string& starfile) const {
    std::map<std::string, std::string> folders;
    struct Input {
        std::string path;
        std::string what;
        FileIdentity id;
    };
    std::vector<Input> inputs;
    auto add = [&](const std::string& path, const std::string& what) {
        if (!path.empty()) inputs.push_back({path, what, FileIdentity(path, folders)});
    };
    add(starfile, "the star database");
    if (!starfile.empty()) {
        add(starfile + STAR_ZONE_SUFFIX, "the star database's zone index");
        // Through a symbolic link, the index lies beside the file it names.
        const std::string file = star_database_file_path(starfile.c_str());
        if (file != starfile) add(file + STAR_ZONE_SUFFIX, "the star database's zone index");
    }
    add(job_.camera.chan, "the camera file (--camera)");
    for (const std::string& f : job_.knob_files) add(f, "a knob file (--knobs)");

    const bool sequence = job_.frames.size() > 1;
    for (int frame : job_.frames) {
        const std::string at = sequence ? " for frame " + std::to_string(frame) : "";
        std::optional<FileIdentity> exr;
        for (const auto& [pattern, flag] :
             {std::make_pair(output_.get(), "-o"), std::make_pair(preview_.get(), "--preview")}) {
            if (!pattern) continue;
            const std::string path = pattern->for_frame(frame);
            const FileIdentity id(path, folders);
            for (const Input& in : inputs)
                if (id.same_as(in.id))
                    throw UserError(std::string(flag) + " '" + path + "'" + at + " is " + in.what +
                                    " '" + in.path + "': the render would write over its input");
            if (exr && id.same_as(*exr))
                throw UserError("--preview '" + job_.preview + "' and -o '" + job_.output +
                                "' name the same file" + at +
                                ": the preview would replace the EXR");
            exr = id;
        }
    }
}

void Renderer::prepare_camera() {
    const CameraSettings& c = job_.camera;
    if (c.focal) base_.focal = *c.focal;
    if (c.haperture) base_.haperture = *c.haperture;
    if (c.vaperture) base_.vaperture = *c.vaperture;
    if (c.window_translate)
        std::copy(c.window_translate->begin(), c.window_translate->end(), base_.win_translate);
    if (c.window_scale) std::copy(c.window_scale->begin(), c.window_scale->end(), base_.win_scale);
    if (c.window_roll) base_.win_roll = *c.window_roll;
    if (c.translate) std::copy(c.translate->begin(), c.translate->end(), base_.translate);
    if (c.rotate) std::copy(c.rotate->begin(), c.rotate->end(), base_.rotate);
    if (c.look_at) aim_at_sky(c.look_at->ra, c.look_at->dec, c.look_at->roll, base_.rotate);
    if (!c.chan.empty()) chan_.reset(new ChanCamera(ChanCamera::read(c.chan)));
    // The sky over a site at a time reaches the node through its transform knob.
    sky_ = SkyRig::from_settings(job_.sky);
    if (sky_) {
        for (const KnobSetting& k : knobs_) {
            if (k.name == "transform")
                throw UserError(k.where +
                                ": the transform knob carries the sky of --site and --time; "
                                "leave it out");
            else if (k.name == "bodies" && sky_->draws_bodies())
                throw UserError(k.where +
                                ": the bodies knob carries the Moon and the planets of "
                                "--site and --time; leave it out or give --bodies none");
        }
        if (sky_->aims()) sky_->aim(base_.rotate);
        // The air over the site reaches the node through its air knobs.
        if (job_.atmosphere.on) {
            air_ = air_model(job_.atmosphere, sky_->site());
            const std::vector<KnobSetting> air = air_knobs(*air_);
            knobs_.insert(knobs_.end(), air.begin(), air.end());
        }
    }
    camera_ = c.focal || c.haperture || c.vaperture || chan_ || c.translate || c.rotate ||
              c.look_at || c.window_translate || c.window_scale || c.window_roll || sky_;
}

// The transform knob for this frame: the sky at the frame's instant, fitted to
// what the camera sees.
void Renderer::turn_sky(int frame) {
    if (!sky_) return;
    const CameraPose pose = chan_ ? chan_->pose_at(frame, base_) : base_;
    const DD::Image::Knob* format = node_->knob("format");
    const DD::Image::Knob* projection = node_->knob("projection");
    const double aspect = format && format->values() >= 3 ? format->get_value(2) : 1.0;
    const bool spherical = projection && projection->get_value(0) != 0;
    // A key at the frame: the host holds the knob there as the node renders it.
    std::string why;
    if (!node_->set_key("transform", frame, sky_->transform_at(frame, pose, aspect, spherical),
                        &why))
        throw UserError("--site: " + why);
    if (sky_->draws_bodies() && !node_->set_knob("bodies", sky_->bodies_at(frame).c_str(), &why))
        throw UserError("--bodies: " + why);
}

// Twinkling as Young's scintillation gives it for the lens's aperture and the
// shutter the node holds, once its knobs are set.
void Renderer::set_twinkle() {
    if (!air_ || !(air_->twinkle > 0)) return;
    const DD::Image::Knob* shutter = node_->knob("shutter");
    const double exposure = (shutter ? shutter->get_value(0) : 0.5) / job_.sky.fps.value_or(24);
    std::string why;
    if (!node_->set_knob(
            "twinkle", std::vector<double>{twinkle_at_zenith(*air_, base_.focal, exposure)}, &why))
        throw UserError("--twinkle: " + why);
}

void Renderer::load_node() {
    std::string plugin = find_plugin(job_.plugin_path, std::getenv("NOCTEVA_PLUGIN_PATH"),
                                     job_.host_dir.empty() ? program_dir() : job_.host_dir);
    std::string why;
    {
        // Renders on several threads of one program (Python's) load the plug-in once.
        static std::mutex loading;
        std::lock_guard<std::mutex> hold(loading);
        if (!DD::Image::Op::Description::find(NODE_CLASS) &&
            !ndk::load_plugin(plugin.c_str(), &why))
            throw UserError("cannot load plug-in '" + plugin + "': " + why);
    }
    node_.reset(Node::create(NODE_CLASS, &why));
    if (!node_)
        throw UserError("plug-in '" + plugin + "' did not provide the node class " + NODE_CLASS +
                        (why.empty() ? "" : ": " + why));
    // A stop reaches the node in the middle of a frame; the plug-in has a stop
    // flag of its own, which no signal sets.
    node_->stop_when([] { return OSAPI::interrupted(); });
}

void Renderer::set_knob(const KnobSetting& s) {
    if (!node_->knob(s.name.c_str())) {
        std::string names;
        for (DD::Image::Knob* k : node_->knobs())
            names += std::string(names.empty() ? "" : ", ") + k->name();
        throw UserError(s.where + ": unknown knob '" + s.name +
                        "'; the node's knobs are: " + names);
    }
    std::string why;
    const char* name = s.name.c_str();
    const bool set = s.kind == KnobSetting::NUMBERS   ? node_->set_knob(name, s.numbers, &why)
                     : s.kind == KnobSetting::BOOLEAN ? node_->set_knob(name, s.on, &why)
                                                      : node_->set_knob(name, s.text.c_str(), &why);
    if (!set) throw UserError(s.where + ": " + why);
    // The host stores any index; the command line takes only the listed ones.
    const DD::Image::Knob* k = node_->knob(s.name.c_str());
    const std::vector<std::string>& menu = k->enumeration();
    if (k->ClassID() == DD::Image::ENUMERATION_KNOB && !menu.empty()) {
        double index = k->get_value(0);
        if (index < 0 || index >= double(menu.size())) {
            std::string list;
            for (size_t i = 0; i < menu.size(); ++i)
                list += (i ? ", " : "") + std::to_string(i) + " \"" + menu[i] + "\"";
            throw UserError(s.where + ": knob \"" + s.name + "\": no entry " + s.value_text() +
                            "; expected one of " + list);
        }
    }
}

void Renderer::apply_knobs() {
    for (const KnobSetting& s : knobs_) set_knob(s);
    // A format from a knob file or --set, as well as --format, must have a
    // pixel aspect the files can hold before any frame renders.
    const DD::Image::Knob* format = node_->knob("format");
    if (!format || format->values() < 3) return;
    const double aspect = format->get_value(2);
    if (aspect >= MIN_PIXEL_ASPECT && aspect <= MAX_PIXEL_ASPECT) return;
    std::string where = "format";
    for (const KnobSetting& k : knobs_)
        if (k.name == "format") where = k.where;
    throw UserError(where + ": pixel aspect " + readable_number_text(aspect) +
                    " is out of range: expected " + readable_number_text(MIN_PIXEL_ASPECT) +
                    " to " + readable_number_text(MAX_PIXEL_ASPECT));
}

// Without --vaperture the film back takes the format's shape; a given one that
// does not fit renders as asked, with a warning.
void Renderer::fit_film_back() {
    if (!camera_) return;
    const DD::Image::Knob* format = node_->knob("format");
    if (!format || format->values() < 2) return;
    const int w = int(format->get_value(0)), h = int(format->get_value(1));
    if (w < 1 || h < 1) return;
    if (!job_.camera.vaperture) {
        base_.vaperture = fitted_vaperture(base_.haperture, w, h);
        return;
    }
    std::string warning = film_back_warning(base_.haperture, base_.vaperture, w, h);
    if (!warning.empty()) warn(warning);
}

void Renderer::build_camera() {
    if (!camera_) return;
    cam_ = make_camera_node(base_, chan_.get());
    std::string why;
    if (!node_->set_input(1, cam_.get(), &why))
        throw UserError("cannot connect the camera: " + why);
}

void Renderer::warn(const std::string& text) const {
    if (job_.warn) job_.warn(text);
}

void Renderer::check_node(const char* step) {
    for (const std::string& w : node_->take_warnings()) warn(w);
    if (!node_->has_error()) return;
    std::vector<std::string> errors = node_->errors();
    throw UserError(errors.empty() ? std::string("the node failed to ") + step : errors.back());
}

void Renderer::render_frame(int frame, RgbaFrame& image) {
    node_->set_frame(frame);
    node_->validate(true);
    check_node("validate");
    DD::Image::Iop* iop = node_->iop();
    if (!iop) throw UserError(std::string("the node class ") + NODE_CLASS + " is not an image op");
    const DD::Image::Format& format = iop->format();
    const int w = format.width(), h = format.height();
    if (w < 1 || h < 1) throw UserError("the node's format is empty: set --format");
    node_->open();
    // A frame the stop cut short is the stop, not a failure of the node.
    OSAPI::stop_if_interrupted();
    check_node("open");

    image.reshape(w, h);  // every pixel comes from a row
    image.pixel_aspect = format.pixel_aspect();
    if (image.black_rows.size() != size_t(h)) image.black_rows.assign(size_t(h), 0);
    // Bands of rows in any order from several threads, as the compositor's
    // workers ask.
    const int band_rows = 16;
    const int bands = (h + band_rows - 1) / band_rows;
    std::atomic<int> next(0);
    auto worker = [&] {
        DD::Image::Row row(0, w);
        for (int band; (band = next.fetch_add(1)) < bands;) {
            for (int y = band * band_rows; y < std::min(h, (band + 1) * band_rows); ++y) {
                node_->get(y, 0, w, DD::Image::Mask_RGBA, row);
                // Host row 0 is the bottom of the picture; the image's row 0 the top.
                const int top_row = h - 1 - y;
                float* dst = image.row(top_row);
                // Most rows of a sparse sky are black, and the node says which:
                // a black row that is black in the frame already is left as it is.
                char& black = image.black_rows[size_t(top_row)];
                if (erased_row(row)) {
                    if (!black) std::memset(dst, 0, sizeof(float) * 4 * size_t(w));
                    black = 1;
                    continue;
                }
                black = 0;
                const float* r = row[DD::Image::Chan_Red];
                const float* g = row[DD::Image::Chan_Green];
                const float* b = row[DD::Image::Chan_Blue];
                const float* a = row[DD::Image::Chan_Alpha];
                for (int x = 0; x < w; ++x) {
                    dst[4 * x] = r[x];
                    dst[4 * x + 1] = g[x];
                    dst[4 * x + 2] = b[x];
                    dst[4 * x + 3] = a[x];
                }
            }
        }
    };
    int threads = static_cast<int>(DD::Image::Thread::numThreads);
    if (threads > bands) threads = bands;
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();
    check_node("render");
    // The node stays open: the next frame reuses its buffer, as in a
    // compositor, where an op is closed only when it is no longer shown.
}

// The camera's world matrix and lens at a frame, for the file's description,
// and the world-to-camera matrix the node rendered the frame with.
void Renderer::camera_at(int frame, float w2c[16], float world[16], CameraPose* lens) {
    DD::Image::Matrix4 cam;  // identity without a camera
    if (cam_) {
        cam_->set_frame(frame);
        cam_->validate(true);
        const auto* op = dynamic_cast<const DD::Image::CameraOp*>(cam_->op());
        if (op) {
            cam = op->matrix();
            lens->focal = op->focal_length();
            lens->haperture = op->film_width();
            lens->vaperture = op->film_height();
        }
    }
    for (int i = 0; i < 16; ++i) world[i] = cam.array()[i];
    const std::vector<double>* view =
        node_->iop()->fetchMetaData(nullptr).getData(DD::Image::MetaData::WORLD_TO_CAMERA);
    if (!view || view->size() != 16)
        throw UserError(std::string("the node class ") + NODE_CLASS +
                        " did not report the camera it rendered with");
    for (int i = 0; i < 16; ++i) w2c[i] = float((*view)[size_t(i)]);
}

RenderTimings Renderer::run() {
    prepare();
    // The node renders each frame on this many threads; rows are asked for on
    // as many. No more than the machine offers: the engine's thread pool would
    // refuse the rest anyway, with a warning of its own on the standard error.
    // The pixels are the same on any number.
    const unsigned granted = static_cast<unsigned>(granted_render_threads(job_.threads));
    // Renders on several threads of one program (Python's) share the host's
    // count: it is written only when it changes.
    if (DD::Image::Thread::numThreads != granted) DD::Image::Thread::numThreads = granted;
    load_node();
    apply_knobs();
    set_twinkle();
    fit_film_back();
    build_camera();

    // The writer compresses on as many threads as the node renders on, and
    // the two share the pool's helper threads, so that -j bounds the threads
    // of both: with one, each frame is written before the next renders.
    tbb::global_control pool(tbb::global_control::max_allowed_parallelism, granted);
    FrameWriter writer(job_.warn, static_cast<int>(granted));
    std::unique_ptr<FrameJob> job;
    const double start = wall_seconds(), cpu_start = process_cpu_seconds();
    for (size_t i = 0; i < job_.frames.size(); ++i) {
        OSAPI::stop_if_interrupted();
        const int frame = job_.frames[i];
        if (!job) job.reset(new FrameJob);
        double t0 = wall_seconds();
        turn_sky(frame);
        render_frame(frame, job->image);
        if (job_.deliver) {
            render_s_ += wall_seconds() - t0;
            job_.deliver(frame, job->image);
            continue;
        }
        float world[16];
        CameraPose lens;
        camera_at(frame, job->world_to_camera, world, &lens);
        Vren::ImageSpec spec(job->image.width, job->image.height, Vren::ImageSpec::BGRA_FLOAT);
        describe_frame(*node_, frame, cam_ ? &lens : nullptr, cam_ ? world : nullptr, spec);
        spec.set_meta("nocteva/colorspace", color_->name().c_str());
        if (sky_) describe_sky(sky_->site(), utc_text(sky_->instant(frame)), sky_->north(), spec);
        job->attributes = frame_attributes(spec);
        job->exr_path = output_->for_frame(frame);
        job->exr = job_.exr;
        job->png_path = preview_ ? preview_->for_frame(frame) : std::string();
        job->exposure = job_.exposure;
        render_s_ += wall_seconds() - t0;
        // Written while the next frame renders; the job that comes back is the
        // one written before, whose buffers the next frame reuses.
        job = writer.submit(std::move(job));
        if (job_.on_frame_done)
            job_.on_frame_done(i + 1, job_.frames.size(), (wall_seconds() - start) / double(i + 1));
    }
    writer.finish();
    node_->close();
    RenderTimings t;
    t.frames = job_.frames.size();
    t.wall = wall_seconds() - start;
    t.processor = process_cpu_seconds() - cpu_start;
    t.rendering = render_s_;
    t.exr_wall = writer.exr_seconds();
    t.exr_processor = writer.exr_cpu_seconds();
    t.png_wall = writer.png_seconds();
    t.waiting_for_writer = writer.wait_seconds();
    return t;
}

}  // namespace

RenderTimings render_frames(const RenderJob& job) {
    return Renderer(job).run();
}

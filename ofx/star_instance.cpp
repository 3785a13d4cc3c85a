#include "ofx/star_instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>

#include "DDImage/AxisOp.h"
#include "DDImage/Matrix4.h"
#include "DDImage/NukeWrapper.h"
#include "DDImage/Row.h"
#include "NK/ZozovodAV.h"
#include "base/xception.h"
#include "lib/common/user_error.h"
#include "lib/render/camera_node.h"
#include "lib/render/film_back.h"
#include "libimgops/stars.h"
#include "ndk/transform.h"
#include "ofx/host_suites.h"

using DD::Image::Node;

namespace ofx {
namespace {

const char* const NODE_CLASS = "ZozovodAV";

// The image's pixels, as the host laid them out.
struct OutputImage {
    char* data = nullptr;
    OfxRectI bounds = {0, 0, 0, 0};
    long row_bytes = 0;

    float* pixel(int x, int y) const {
        return reinterpret_cast<float*>(data + std::ptrdiff_t(y - bounds.y1) * row_bytes +
                                        std::ptrdiff_t(x - bounds.x1) * 16);
    }
};

// Releases a fetched image on every path out of the render.
class ImageGuard {
  public:
    explicit ImageGuard(OfxPropertySetHandle image) : image_(image) {}
    ~ImageGuard() {
        if (image_) suites().effect->clipReleaseImage(image_);
    }
    ImageGuard(const ImageGuard&) = delete;
    ImageGuard& operator=(const ImageGuard&) = delete;

  private:
    OfxPropertySetHandle image_;
};

OfxRectI intersect(const OfxRectI& a, const OfxRectI& b) {
    OfxRectI r = {std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2),
                  std::min(a.y2, b.y2)};
    if (r.x2 < r.x1) r.x2 = r.x1;
    if (r.y2 < r.y1) r.y2 = r.y1;
    return r;
}

// A side of the frame in pixels at a render scale: the pixels that cover
// `canonical` units, as the host sizes the image.
int pixels(double canonical, double scale, double pixel_aspect) {
    return static_cast<int>(std::ceil(canonical * scale / pixel_aspect - 1e-6));
}

// The time of each camera sample of a frame at `time`, as the node asks for
// them: k / segments of the way through the shutter, from its offset.
std::vector<double> sample_times(double time, int segments, double shutter, double offset) {
    if (segments < 1) return {time};
    // The node refuses more segments, and samples no more than it takes.
    const int samples = std::min(segments, int(ZozovodAV::kMaxBlurSegments)) + 1;
    std::vector<double> times;
    for (int k = 0; k < samples; ++k) times.push_back(((k * shutter) / segments + time) + offset);
    return times;
}

// What tells a file written since it was read: its inode, size and times.
std::vector<double> file_stamp(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return {-1};
    return {double(st.st_ino),          double(st.st_size),        double(st.st_mtim.tv_sec),
            double(st.st_mtim.tv_nsec), double(st.st_ctim.tv_sec), double(st.st_ctim.tv_nsec)};
}

// Copies every n-th row of a window out of the node, starting at row i: the
// body of the host's worker threads. The node's own frame is read whole rows
// at a time where this module made the node (the same pixels its rows hold,
// one copy fewer); any other goes through the host's rows. A single field's image row y holds the
// frame's row y * 2 (lower field) or y * 2 + 1 (upper field).
struct RowCopy {
    OfxImageEffectHandle effect = nullptr;
    Node* node = nullptr;
    const ZozovodAV* frame = nullptr;  // the node's op, when its frame can be read
    OutputImage out;
    OfxRectI window = {0, 0, 0, 0};
    int x1 = 0, x2 = 0;  // the columns within the frame
    int height = 0;      // the frame's rows; 0 when nothing is to be drawn
    int field_step = 1, field_offset = 0;
    unsigned threads = 1;

    static void run(unsigned i, unsigned n, void* arg) {
        const RowCopy& c = *static_cast<const RowCopy*>(arg);
        DD::Image::Row row(c.x1, std::max(c.x1, c.x2));
        for (int y = c.window.y1 + int(i); y < c.window.y2; y += int(n)) {
            // An abandoned render stops; the host does not use its image.
            if (host_aborts(c.effect)) return;
            // Black outside the frame: the whole row, or the margins beside it.
            auto black = [&](int x1, int x2) {
                if (x2 > x1)
                    std::memset(c.out.pixel(x1, y), 0, sizeof(float) * 4 * size_t(x2 - x1));
            };
            const int frame_y = y * c.field_step + c.field_offset;
            if (frame_y < 0 || frame_y >= c.height || c.x1 >= c.x2) {
                black(c.window.x1, c.window.x2);
                continue;
            }
            black(c.window.x1, c.x1);
            black(c.x2, c.window.x2);
            if (c.frame) {
                // Host row 0 is the bottom, image row 0 the top; pixels are ARGB.
                const float* p = c.frame->frame_row(c.height - 1 - frame_y);
                if (!p) {
                    black(c.x1, c.x2);
                    continue;
                }
                p += 4 * size_t(c.x1);
                float* px = c.out.pixel(c.x1, y);
                for (int x = c.x1; x < c.x2; ++x, p += 4, px += 4) {
                    px[0] = p[1];
                    px[1] = p[2];
                    px[2] = p[3];
                    px[3] = p[0];
                }
                continue;
            }
            // Nothing may be thrown into the host's thread: a failed row stays black.
            try {
                c.node->get(frame_y, c.x1, c.x2, DD::Image::Mask_RGBA, row);
            } catch (...) {
                black(c.x1, c.x2);
                continue;
            }
            // A row the node knows black is not looked at.
            if (row.is_zero(DD::Image::Chan_Red) && row.is_zero(DD::Image::Chan_Green) &&
                row.is_zero(DD::Image::Chan_Blue) && row.is_zero(DD::Image::Chan_Alpha)) {
                black(c.x1, c.x2);
                continue;
            }
            const float* r = row[DD::Image::Chan_Red];
            const float* g = row[DD::Image::Chan_Green];
            const float* b = row[DD::Image::Chan_Blue];
            const float* a = row[DD::Image::Chan_Alpha];
            for (int x = c.x1; x < c.x2; ++x) {
                float* px = c.out.pixel(x, y);
                px[0] = r[x];
                px[1] = g[x];
                px[2] = b[x];
                px[3] = a[x];
            }
        }
    }
};

std::string why_text(const Xception& e) {
    return e.text().c_str();
}

}  // namespace

StarInstance::StarInstance(OfxImageEffectHandle effect)
    : effect_(effect), params_([&] {
          OfxParamSetHandle set = nullptr;
          suites().effect->getParamSet(effect, &set);
          return set;
      }()) {
    suites().effect->clipGetHandle(effect, kImageEffectOutputClipName, &output_, nullptr);
    std::string why;
    node_.reset(Node::create(NODE_CLASS, &why));
    if (!node_) throw std::runtime_error("the star-field node is missing: " + why);
    // The node gives up a frame part way once the host abandons the render.
    node_->stop_when([effect] { return host_aborts(effect); });
}

StarInstance::~StarInstance() {
    node_.reset();
    cam_.reset();
}

ProjectFrame StarInstance::project() const {
    OfxPropertySetHandle props = nullptr;
    suites().effect->getPropertySet(effect_, &props);
    ProjectFrame f;
    f.extent_x = get_double(props, kImageEffectPropProjectExtent, 0, 1920);
    f.extent_y = get_double(props, kImageEffectPropProjectExtent, 1, 1080);
    f.pixel_aspect = get_double(props, kImageEffectPropProjectPixelAspectRatio, 0, 1.0);
    if (!(f.pixel_aspect > 0)) f.pixel_aspect = 1.0;
    return f;
}

bool StarInstance::moves_by_itself() const {
    OfxParamSetHandle set = nullptr;
    OfxParamHandle file = nullptr;
    const char* path = nullptr;
    suites().effect->getParamSet(effect_, &set);
    if (suites().parameter->paramGetHandle(set, "camera_file", &file, nullptr) != kStatOK ||
        suites().parameter->paramGetValue(file, &path) != kStatOK)
        return false;
    return path && *path;
}

const ChanCamera& StarInstance::chan_camera(const std::string& path) {
    // A file written since it was read is read again.
    const std::vector<double> stamp = file_stamp(path);
    if (!chan_ || path != chan_path_ || stamp != chan_stamp_) {
        chan_.reset();
        chan_path_ = path;
        chan_stamp_ = stamp;
        chan_.reset(new ChanCamera(ChanCamera::read(path)));
    }
    return *chan_;
}

void StarInstance::set_camera(const ParamValues& v, const RenderRequest& r, int full_width,
                              int full_height) {
    // The lens at the frame's time; its motion at each sample the node asks for.
    auto pose_of = [&](const ParamValues& p) {
        CameraPose pose;
        for (int i = 0; i < 3; ++i) {
            pose.translate[i] = p.number("translate", size_t(i));
            pose.rotate[i] = p.number("rotate", size_t(i));
        }
        pose.focal = p.number("focal");
        pose.haperture = p.number("haperture");
        pose.vaperture = p.number("vaperture");
        for (int i = 0; i < 2; ++i) {
            pose.win_translate[i] = p.number("win_translate", size_t(i));
            pose.win_scale[i] = p.number("win_scale", size_t(i));
        }
        pose.win_roll = p.number("winroll");
        // Without a film back height, it takes the shape of the full-size
        // frame, as the command line's does; proxies keep the same picture.
        if (pose.vaperture == 0)
            pose.vaperture = fitted_vaperture(pose.haperture, full_width, full_height);
        return pose;
    };
    const CameraPose base = pose_of(v);
    const std::string chan_path = v.text("camera_file");
    const double order = v.number("rot_order");

    std::vector<double> signature = {order};
    std::vector<CameraPose> poses;
    std::vector<double> times;
    if (chan_path.empty()) {
        times = sample_times(r.time, int(v.number("blur_segs")), v.number("shutter"),
                             v.number("shutter_offset"));
        for (double t : times) {
            poses.push_back(pose_of(params_.at(t, camera_parameter_names())));
            const CameraPose& p = poses.back();
            signature.insert(signature.end(), {t, p.focal, p.haperture, p.vaperture});
            signature.insert(signature.end(), p.translate, p.translate + 3);
            signature.insert(signature.end(), p.rotate, p.rotate + 3);
            signature.insert(signature.end(), p.win_translate, p.win_translate + 2);
            signature.insert(signature.end(), p.win_scale, p.win_scale + 2);
            signature.push_back(p.win_roll);
        }
    } else {
        signature.insert(signature.end(), {base.focal, base.haperture, base.vaperture});
        signature.insert(signature.end(), base.win_translate, base.win_translate + 2);
        signature.insert(signature.end(), base.win_scale, base.win_scale + 2);
        signature.push_back(base.win_roll);
        const std::vector<double> stamp = file_stamp(chan_path);
        signature.insert(signature.end(), stamp.begin(), stamp.end());
    }
    if (cam_ && signature == camera_signature_ && chan_path == chan_path_) return;

    std::unique_ptr<Node> cam;
    if (!chan_path.empty()) {
        cam = make_camera_node(base, &chan_camera(chan_path));
    } else {
        chan_.reset();
        chan_path_.clear();
        bool moves = false;
        for (const CameraPose& p : poses)
            moves = moves || std::memcmp(&p, &poses[0], sizeof p) != 0;
        // A still camera is set as values, as the command line sets it; a
        // moving one is keyed at exactly the times the node samples.
        cam = make_camera_node(moves ? poses[0] : base, nullptr);
        std::string why;
        for (size_t i = 0; moves && i < poses.size(); ++i) {
            const CameraPose& p = poses[i];
            auto key = [&](const char* name, const std::vector<double>& numbers) {
                if (!cam->set_key(name, times[i], numbers, &why))
                    throw std::runtime_error("camera: " + why);
            };
            key("translate", {p.translate[0], p.translate[1], p.translate[2]});
            key("rotate", {p.rotate[0], p.rotate[1], p.rotate[2]});
            key("focal", {p.focal});
            key("haperture", {p.haperture});
            key("vaperture", {p.vaperture});
            key("win_translate", {p.win_translate[0], p.win_translate[1]});
            key("win_scale", {p.win_scale[0], p.win_scale[1]});
            key("winroll", {p.win_roll});
        }
    }
    std::string why;
    if (!cam->set_knob("rot_order", std::vector<double>{order}, &why))
        throw UserError("camera: " + why);
    if (!node_->set_input(1, cam.get(), &why)) throw UserError("cannot connect the camera: " + why);
    cam_ = std::move(cam);  // the old camera goes once the node has the new one
    camera_signature_ = signature;
}

std::string StarInstance::prepare(const RenderRequest& r, int width, int height) {
    const ProjectFrame frame = project();
    const ParamValues v = params_.at(r.time);
    std::string why;
    auto set = [&](const char* name, std::vector<double> numbers) {
        if (!node_->set_knob(name, numbers, &why)) throw UserError(why);
    };
    set("format", {double(width), double(height), frame.pixel_aspect});
    for (const ParamSpec& s : star_parameters()) {
        if (!s.knob) continue;
        if (s.kind == ParamKind::FILE_PATH || s.kind == ParamKind::TEXT) {
            if (!node_->set_knob(s.name, v.text(s.name).c_str(), &why)) throw UserError(why);
            continue;
        }
        std::vector<double> numbers = v.list(s.name);
        // Spots keep their size against the frame at any render scale.
        if (std::string(s.name) == "star_size") numbers[0] *= r.scale_y;
        if (std::string(s.name) == "star_aspect" && r.scale_x != r.scale_y)
            numbers[0] *= r.scale_x / r.scale_y;
        set(s.name, numbers);
    }
    // The extra transform, turned in its order, as the node's matrix row by row.
    {
        double t[3], a[3], sc[3];
        for (int i = 0; i < 3; ++i) {
            t[i] = v.number("transform_translate", size_t(i));
            a[i] = v.number("transform_rotate", size_t(i));
            sc[i] = v.number("transform_scale", size_t(i));
        }
        const int order = int(v.number("transform_rot_order"));
        const char* name =
            DD::Image::AxisOp::rotation_orders[(order >= 0 && order < 6) ? order : 4];
        const DD::Image::Matrix4d m = ndk::axis_transform(t, a, sc, name);
        std::vector<double> rows;
        for (int row = 0; row < 4; ++row)
            for (int c = 0; c < 4; ++c) rows.push_back(m.at(row, c));
        set("transform", rows);
    }
    const int full_w = pixels(frame.extent_x, 1.0, frame.pixel_aspect);
    const int full_h = pixels(frame.extent_y, 1.0, 1.0);
    set_camera(v, r, std::max(full_w, 1), std::max(full_h, 1));

    node_->set_frame(r.time);
    node_->validate(true);
    // The node tells what degrades a database once per opening of it: the
    // warning stays on the instance until the file or its zone index changes.
    const std::string starfile = v.text("starfile");
    std::vector<double> database_state = file_stamp(starfile);
    const std::vector<double> index_state =
        file_stamp(star_database_file_path(starfile.c_str()) + STAR_ZONE_SUFFIX);
    database_state.insert(database_state.end(), index_state.begin(), index_state.end());
    if (starfile != warning_.path || database_state != warning_.stamp)
        warning_ = DatabaseNotice{starfile, database_state, ""};
    take_warnings();
    // The node reports a database it cannot open once, and tries the path
    // again only once something else lies there; until then every render of
    // the instance tells the same.
    if (node_->has_error()) {
        const std::string problem = node_->errors().back();
        if (problem.rfind("Star database file '", 0) == 0)
            database_problem_ = {starfile, file_stamp(starfile), problem};
        return problem;
    }
    if (database_problem_.path == starfile && database_problem_.stamp == file_stamp(starfile) &&
        !database_problem_.text.empty())
        return database_problem_.text;
    database_problem_ = DatabaseNotice();
    node_->open();
    take_warnings();
    if (node_->has_error()) return node_->errors().back();
    return "";
}

void StarInstance::take_warnings() {
    for (const std::string& w : node_->take_warnings())
        warning_.text = warning_.text.empty() ? w : warning_.text + "; " + w;
}

void StarInstance::report(const std::string& problem) {
    // An error is shown before a warning; nothing clears what was shown.
    const char* type = problem.empty() ? kMessageWarning : kMessageError;
    const std::string& text = problem.empty() ? warning_.text : problem;
    if (text == reported_ && (text.empty() || type == reported_type_)) return;
    reported_ = text;
    reported_type_ = type;
    report_message(effect_, type, text);
}

OfxStatus StarInstance::render(const RenderRequest& r) {
    std::lock_guard<std::mutex> hold(render_lock_);
    OfxPropertySetHandle image = nullptr;
    OfxStatus got = suites().effect->clipGetImage(output_, r.time, nullptr, &image);
    if (got == kStatErrMemory) return got;
    if (got != kStatOK || !image) {
        report("the host gave no output image");
        return kStatFailed;
    }
    ImageGuard release(image);
    const OfxPropertySuiteV1& p = *suites().property;
    if (get_string(image, kImageEffectPropPixelDepth, "") != kBitDepthFloat ||
        get_string(image, kImageEffectPropComponents, "") != kImageComponentRGBA) {
        report("the output image is not float RGBA");
        return kStatErrImageFormat;
    }
    OutputImage out;
    void* data = nullptr;
    int row_bytes = 0;
    p.propGetPointer(image, kImagePropData, 0, &data);
    p.propGetIntN(image, kImagePropBounds, 4, &out.bounds.x1);
    p.propGetInt(image, kImagePropRowBytes, 0, &row_bytes);
    out.data = static_cast<char*>(data);
    out.row_bytes = row_bytes;
    if (!out.data) {
        report("the output image has no pixels");
        return kStatFailed;
    }
    const OfxRectI window = intersect(r.window, out.bounds);

    const ProjectFrame frame = project();
    const int width = pixels(frame.extent_x, r.scale_x, frame.pixel_aspect);
    const int height = pixels(frame.extent_y, r.scale_y, 1.0);
    std::string problem;
    if (width < 1 || height < 1)
        problem = "the project's frame is empty";
    else {
        try {
            problem = prepare(r, width, height);
        } catch (const Xception& e) {
            problem = why_text(e);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            problem = e.what();
        }
    }
    // The host abandoned the render: it takes no image and hears of no error.
    if (!problem.empty() && host_aborts(effect_)) return kStatOK;
    report(problem);

    // Rows of the window from the node's frame (host row 0 is the bottom in
    // both), black outside it, on the host's threads.
    RowCopy copy;
    copy.effect = effect_;
    copy.node = node_.get();
    if (auto* wrapper = dynamic_cast<DD::Image::NukeWrapper*>(node_->op()))
        copy.frame = dynamic_cast<const ZozovodAV*>(wrapper->wrapped_iop());
    copy.out = out;
    copy.window = window;
    copy.x1 = std::max(window.x1, 0);
    copy.x2 = std::min(window.x2, width);
    copy.height = problem.empty() ? height : 0;
    const std::string field = get_string(image, kImagePropField, kImageFieldNone);
    if (field == kImageFieldLower || field == kImageFieldUpper) {
        copy.field_step = 2;
        copy.field_offset = field == kImageFieldUpper ? 1 : 0;
    }
    unsigned threads = 1;
    const OfxMultiThreadSuiteV1* mt = suites().threads;
    if (mt && mt->multiThread && mt->multiThreadNumCPUs && !mt->multiThreadIsSpawnedThread() &&
        mt->multiThreadNumCPUs(&threads) == kStatOK && threads > 1 && window.y2 - window.y1 >= 64) {
        copy.threads = std::min(threads, 16u);
        if (mt->multiThread(RowCopy::run, copy.threads, &copy) == kStatOK) return kStatOK;
    }
    copy.threads = 1;
    RowCopy::run(0, 1, &copy);
    return kStatOK;
}

}  // namespace ofx

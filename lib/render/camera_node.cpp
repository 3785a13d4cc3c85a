#include "lib/render/camera_node.h"

#include <string>
#include <vector>

#include "lib/common/user_error.h"
#include "osapi/interruption.h"

using DD::Image::Node;

std::unique_ptr<Node> make_camera_node(const CameraPose& base, const ChanCamera* chan) {
    std::string why;
    std::unique_ptr<Node> cam(Node::create("Camera", &why));
    if (!cam) throw UserError("the host has no camera: " + why);
    auto set = [&](const char* name, const std::vector<double>& numbers) {
        if (!cam->set_knob(name, numbers, &why)) throw UserError("camera: " + why);
    };
    const double* t = base.translate;
    const double* r = base.rotate;
    set("focal", {base.focal});
    set("haperture", {base.haperture});
    set("vaperture", {base.vaperture});
    set("translate", {t[0], t[1], t[2]});
    set("rotate", {r[0], r[1], r[2]});
    set("win_translate", {base.win_translate[0], base.win_translate[1]});
    set("win_scale", {base.win_scale[0], base.win_scale[1]});
    set("winroll", {base.win_roll});
    if (!chan) return cam;
    // The host interpolates keys linearly; keys at eighths of the file's
    // intervals follow its smooth curves closely at the fractional frames
    // that motion blur asks for.
    const int STEPS = 8;
    const std::vector<ChanKey>& keys = chan->keys();
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i % 1024 == 0) OSAPI::stop_if_interrupted();  // a long file takes a while
        int steps = i + 1 < keys.size() ? STEPS : 1;
        for (int s = 0; s < steps; ++s) {
            double f = keys[i].frame;
            if (s) f += (keys[i + 1].frame - keys[i].frame) * s / STEPS;
            CameraPose p = chan->pose_at(f, base);
            // As numbers: a long file's keys are many, and text would only be
            // written to be read back.
            auto key = [&](const char* name, const std::vector<double>& numbers) {
                if (!cam->set_key(name, f, numbers, &why)) throw UserError("camera: " + why);
            };
            key("translate", {p.translate[0], p.translate[1], p.translate[2]});
            key("rotate", {p.rotate[0], p.rotate[1], p.rotate[2]});
            if (chan->has_fov()) key("focal", {p.focal});
        }
    }
    return cam;
}

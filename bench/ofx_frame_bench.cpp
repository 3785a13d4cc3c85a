// A parameter change in an OpenFX host: the effect re-renders a whole
// 1920 x 1080 frame of the bundled catalogue (the database already open),
// against the same frame of the engine alone (a cleared plate and its frame
// render, the bits the node hands over: the counter same_as_node says so) and
// of the node driven directly through the host layer, as the render command
// drives it. All render on every core; the processor time of all threads is
// what counts on a shared machine.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "DDImage/AxisOp.h"
#include "DDImage/Row.h"
#include "DDImage/Thread.h"
#include "bench/node_settings.h"
#include "libimgops/stars.h"
#include "ndk/host.h"
#include "ndk/transform.h"
#include "ofx/test_host.h"

namespace {

const int kWidth = 1920, kHeight = 1080;
// Orion through a 35 mm lens.
const std::vector<double> kRotate = {-1.0, -6.2, 0.0};

const std::string& database() {
    static std::string path;
    if (path.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/nocteva-ofx-bench.nsd";
        const std::string cmd = std::string("'") + NOCTEVA_PROGRAM + "' db import --quiet '" +
                                NOCTEVA_BUNDLED_CATALOG + "' '" + path + "'";
        std::remove(path.c_str());
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "cannot import %s\n", NOCTEVA_BUNDLED_CATALOG);
            std::exit(1);
        }
    }
    return path;
}

bool load_node(std::string& why) {
    return DD::Image::Op::Description::find("ZozovodAV") ||
           ndk::load_plugin(ZOZOVODAV_PLUGIN, &why);
}

// The scene's node and its camera, as the render command sets them up.
struct SceneNode {
    std::unique_ptr<DD::Image::Node> cam, node;

    explicit SceneNode(std::string& why) {
        if (!load_node(why)) return;
        cam.reset(DD::Image::Node::create("Camera", &why));
        node.reset(DD::Image::Node::create("ZozovodAV", &why));
        node->set_knob("format", std::vector<double>{kWidth, kHeight, 1.0});
        node->set_knob("starfile", database().c_str());
        cam->set_knob("focal", std::vector<double>{35});
        cam->set_knob("vaperture", std::vector<double>{24.576 * kHeight / kWidth});
        cam->set_knob("rotate", kRotate);
        node->set_input(1, cam.get());
    }
};

// The node's frame of the scene, RGBA rows from the top, as it hands them over.
std::vector<float> node_pixels() {
    std::string why;
    SceneNode scene(why);
    if (!scene.node) return {};
    DD::Image::Node* node = scene.node.get();
    node->set_frame(1);
    node->validate(true);
    node->open();
    std::vector<float> rgba(4 * size_t(kWidth) * kHeight);
    DD::Image::Row row(0, kWidth);
    for (int y = 0; y < kHeight; ++y) {
        node->get(kHeight - 1 - y, 0, kWidth, DD::Image::Mask_RGBA, row);
        for (int x = 0; x < kWidth; ++x) {
            float* px = &rgba[4 * (size_t(y) * kWidth + x)];
            px[0] = row[DD::Image::Chan_Red][x];
            px[1] = row[DD::Image::Chan_Green][x];
            px[2] = row[DD::Image::Chan_Blue][x];
            px[3] = row[DD::Image::Chan_Alpha][x];
        }
    }
    return rgba;
}

// The engine's own frame of the scene: the film back's window, two still
// camera samples (one motion-blur segment), the node's default look, on every
// core into a plate cleared for the frame.
void BM_EngineFrame(benchmark::State& state) {
    const double half_w = 24.576 / 2, half_h = 24.576 * kHeight / kWidth / 2;
    const StarRendererData d = node_default_settings(-half_w, half_w, -half_h, half_h);
    const double translate[3] = {0, 0, 0}, scaling[3] = {1, 1, 1};
    const DD::Image::Matrix4d world =
        ndk::axis_transform(translate, kRotate.data(), scaling, "ZXY");
    float camera_to_world[16];
    for (int i = 0; i < 16; ++i) camera_to_world[i] = float(world.array()[i]);
    Array<camera> cams;
    for (int i = 0; i < 2; ++i) {
        camera& c = cams.append();
        c.view = renderer_view_from_host_camera(camera_to_world);
        c.focal = 35;
        c.znear = double(0.1f);
        c.zfar = -1;
    }
    std::vector<float> argb(4 * size_t(kWidth) * kHeight);
    StarFramebuffer fb{&argb[1], &argb[2], &argb[3], &argb[0], kWidth, kHeight, 4 * kWidth, 4};
    std::unique_ptr<StarInput> in(op_stars_file_input(database().c_str()));
    const int threads = int(DD::Image::Thread::numCPUs);
    for (auto _ : state) {
        std::fill(argb.begin(), argb.end(), 0.0f);
        StarRenderer r(d, fb, *in, cams);
        r.render_frame(threads);
        in->reset();
        benchmark::ClobberMemory();
    }
    // The same bits as the node's frame, alpha first here.
    const std::vector<float> node = node_pixels();
    bool same = node.size() == argb.size();
    for (size_t i = 0; same && i < argb.size(); i += 4)
        same = node[i] == argb[i + 1] && node[i + 1] == argb[i + 2] && node[i + 2] == argb[i + 3] &&
               node[i + 3] == argb[i];
    state.counters["same_as_node"] = same ? 1 : 0;
}
BENCHMARK(BM_EngineFrame)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(10);

void BM_NodeFrame(benchmark::State& state) {
    std::string why;
    SceneNode scene(why);
    if (!scene.node) {
        state.SkipWithError(why.c_str());
        return;
    }
    DD::Image::Node* node = scene.node.get();
    DD::Image::Row row(0, kWidth);
    double brightness = 5.0;
    for (auto _ : state) {
        brightness = brightness == 5.0 ? 5.01 : 5.0;  // a change: the frame renders again
        node->set_knob("brightness", std::vector<double>{brightness});
        node->set_frame(1);
        node->validate(true);
        node->open();
        for (int y = 0; y < kHeight; ++y) node->get(y, 0, kWidth, DD::Image::Mask_RGBA, row);
    }
}
BENCHMARK(BM_NodeFrame)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(10);

void BM_OfxFrame(benchmark::State& state) {
    ofx_test::Host host(NOCTEVA_OFX_BUNDLE);
    // A host's image memory, reused from frame to frame, and left where it is.
    host.poison_images = false;
    host.copy_pixels = false;
    std::unique_ptr<ofx_test::Instance> fx =
        host.create("OfxImageEffectContextGenerator", kWidth, kHeight);
    fx->set_text("starfile", database());
    fx->set("focal", {35});
    fx->set("rotate", kRotate);
    fx->frame(1);  // the database opens
    ofx_test::Pixels frame;
    double brightness = 5.0;
    for (auto _ : state) {
        brightness = brightness == 5.0 ? 5.01 : 5.0;
        fx->set("brightness", {brightness});
        fx->render(1, {0, 0, kWidth, kHeight}, 1.0, frame);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OfxFrame)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(10);

}  // namespace

BENCHMARK_MAIN();

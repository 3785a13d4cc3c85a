// A parameter change in an OpenFX host: the effect re-renders a whole
// 1920 x 1080 frame of the bundled catalogue (the database already open),
// against the same frame of the node driven directly through the host layer,
// as the render command drives it: the engine's frame plus the node's row
// copies. Both render on every core; the processor time of all threads is
// what counts on a shared machine.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "DDImage/Row.h"
#include "ndk/host.h"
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

void BM_NodeFrame(benchmark::State& state) {
    std::string why;
    if (!DD::Image::Op::Description::find("ZozovodAV") &&
        !ndk::load_plugin(ZOZOVODAV_PLUGIN, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::unique_ptr<DD::Image::Node> cam(DD::Image::Node::create("Camera", &why));
    std::unique_ptr<DD::Image::Node> node(DD::Image::Node::create("ZozovodAV", &why));
    node->set_knob("format", std::vector<double>{kWidth, kHeight, 1.0});
    node->set_knob("starfile", database().c_str());
    cam->set_knob("focal", std::vector<double>{35});
    cam->set_knob("vaperture", std::vector<double>{24.576 * kHeight / kWidth});
    cam->set_knob("rotate", kRotate);
    node->set_input(1, cam.get());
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

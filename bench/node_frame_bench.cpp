// One whole frame of the ZozovodAV node, as a host drives it: validate, open
// (the whole-frame render) and every row, on a Tycho-2-sized synthetic sky at
// 1920 x 1080 with the node's default knobs, rendered on one thread. Against
// it, the engine's render loop alone on the same database, record and
// cameras: the difference is what the node adds (allocation, clearing, row
// copies, host calls), reported as the counter outside_share.
// Times are CPU times: the machines these run on are shared.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DDImage/Row.h"
#include "DDImage/Thread.h"
#include "base/xception.h"
#include "bench/node_settings.h"
#include "bench/synthetic_sky.h"
#include "libimgops/stars.h"
#include "ndk/host.h"

namespace {

const int kWidth = 1920, kHeight = 1080;
std::string database_dir;
std::string database_path;

const char* database() {
    if (database_path.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/nocteva-bench-XXXXXX";
        if (!::mkdtemp(dir.data())) XTHROW("mkdtemp(%s): %s", dir.c_str(), std::strerror(errno));
        database_dir = dir;
        database_path = dir + "/sky.db";
        synthetic_sky::write(database_path, synthetic_sky::generate(synthetic_sky::kTycho2Stars));
    }
    return database_path.c_str();
}

double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// The engine's render loop alone, as the node runs it with default knobs and
// no camera: two still samples (one motion-blur segment), window +-16/9 by +-1.
double engine_loop_seconds() {
    const double aspect = double(kWidth) / kHeight;
    const StarRendererData d = bench_default_settings(-aspect, aspect, -1, 1);
    Array<camera> cams;
    for (int i = 0; i < 2; i++) {
        camera& c = cams.append();
        c.view = DblMatrix4::the_identity();
        c.focal = double(3.2f);
        c.znear = double(0.1f);
        c.zfar = -1;
    }
    std::vector<float> argb(4 * size_t(kWidth) * kHeight, 0.0f);
    StarFramebuffer fb{&argb[1], &argb[2], &argb[3], &argb[0], kWidth, kHeight, 4 * kWidth, 4};
    std::unique_ptr<StarInput> in(op_stars_file_input(database()));
    double best = 1e30;
    for (int run = 0; run < 3; run++) {
        const double t0 = cpu_seconds();
        {
            StarRenderer r(d, fb, *in, cams);
            r.render_frame(1);
            in->reset();
        }
        best = std::min(best, cpu_seconds() - t0);
    }
    return best;
}

void BM_NodeFrame(benchmark::State& state) {
    std::string why;
    if (!ndk::load_plugin(ZOZOVODAV_PLUGIN, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::unique_ptr<DD::Image::Node> node(DD::Image::Node::create("ZozovodAV", &why));
    if (!node || !node->set_knob("format", "1920x1080", &why) ||
        !node->set_knob("starfile", database(), &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    // One thread, as the engine loop beside it: what the node adds is measured,
    // not what threads cost in processor time.
    DD::Image::Thread::numThreads = 1;
    const double engine = engine_loop_seconds();
    DD::Image::Row row(0, kWidth);
    double best = 1e30;
    for (auto _ : state) {
        const double t0 = cpu_seconds();
        node->validate();
        node->open();
        for (int y = 0; y < kHeight; y++) node->get(y, 0, kWidth, DD::Image::Mask_RGBA, row);
        benchmark::DoNotOptimize(row[DD::Image::Chan_Red]);
        node->close();
        best = std::min(best, cpu_seconds() - t0);
    }
    if (!node->errors().empty()) state.SkipWithError(node->errors()[0].c_str());
    state.counters["engine_loop_ms"] = engine * 1e3;
    state.counters["node_frame_ms"] = best * 1e3;
    state.counters["outside_share"] = 1.0 - engine / best;
}
BENCHMARK(BM_NodeFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!database_dir.empty()) std::filesystem::remove_all(database_dir);
    return 0;
}

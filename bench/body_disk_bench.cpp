// What drawing a lit disk costs on one core, into a 1920 × 1080 frame: the
// Moon through a 35 mm lens (9 pixels in radius), a 300 mm one (80) and a
// 600 mm one (160), at a gibbous phase with earthshine.
#include <benchmark/benchmark.h>

#include <vector>

#include "libimgops/body_disk.h"

namespace {

void BM_MoonDisk(benchmark::State& state) {
    const int w = 1920, h = 1080;
    std::vector<float> rgba(size_t(4) * w * h, 0.0f);
    const StarFramebuffer fb{
        rgba.data(), rgba.data() + 1, rgba.data() + 2, rgba.data() + 3, w, h, 4 * w, 4};
    BodyDisk d;
    d.x = 960.3, d.y = 540.6, d.radius = double(state.range(0));
    d.phase_angle = 0.8, d.limb_x = 0.6, d.limb_y = -0.8;
    d.light = 1e4, d.earthshine = 2e-4;
    for (auto _ : state) benchmark::DoNotOptimize(draw_body_disk(d, fb));
}
BENCHMARK(BM_MoonDisk)->Arg(9)->Arg(80)->Arg(160)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// The image library on the paths the renderers take: interning tag names,
// carrying render settings through the metadata text form, and the frame the
// node allocates and clears on every open. Times are CPU times.
#include <benchmark/benchmark.h>

#include "base/instring.h"
#include "base/string.h"
#include "radavidiviro/image.h"
#include "radavidiviro/metadata.h"

namespace {

// A looked-up name among a thousand others: one chain walk of about four texts.
void BM_InternExisting(benchmark::State& state) {
    for (int i = 0; i < 1000; i++) InString::intern(String::fmt("setting_%d", i));
    String name("setting_517");
    for (auto _ : state) benchmark::DoNotOptimize(InString::intern(name));
}
BENCHMARK(BM_InternExisting);

// Render settings and a camera, as a command-line render would record them.
Vren::ImageSpec::MetaData* render_settings() {
    auto* md = new Vren::ImageSpec::MetaData();
    for (int i = 0; i < 20; i++)
        md->set_meta("float", String::fmt("param_%d", i).c_str(), 0.125f * i);
    md->set_meta("string", "database", "/data/stars/hipparcos main.db");
    md->set_meta("string", "projection", "perspective");
    Matrix4<float> m = Matrix4<float>::the_identity();
    m(3, 0) = 12.5f;
    md->set_meta("m44f", "camera", m);
    md->set_meta("m44f", "projection_matrix", Matrix4<float>::perspective(2.0f, 0.1f, 0.0f));
    return md;
}

void BM_MetadataStringify(benchmark::State& state) {
    Vren::ImageSpec::MetaData* md = render_settings();
    for (auto _ : state) benchmark::DoNotOptimize(md->stringify());
    delete md;
}
BENCHMARK(BM_MetadataStringify);

void BM_MetadataFromString(benchmark::State& state) {
    Vren::ImageSpec::MetaData* md = render_settings();
    String text = md->stringify();
    for (auto _ : state) {
        Vren::ImageSpec::MetaData back;
        back.from_string(text.c_str());
        benchmark::DoNotOptimize(&back);
    }
    delete md;
}
BENCHMARK(BM_MetadataFromString);

// One HD float frame, allocated and cleared (about 33 MB).
void BM_FrameAllocateAndClear(benchmark::State& state) {
    Vren::ImageSpec spec(1920, 1080, Vren::ImageSpec::BGRA_FLOAT);
    for (auto _ : state) {
        Vren::Image frame(spec);
        frame.make_blank();
        benchmark::DoNotOptimize(frame.pixels);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(spec.height) * spec.stride);
}
BENCHMARK(BM_FrameAllocateAndClear)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Writing a rendered frame to OpenEXR: the ZIP chunk encoder at each of
// libdeflate's fast levels, and the whole writer for each compression and pixel type, with file
// sizes. The frame is a float RGBA EXR named by NOCTEVA_BENCH_FRAME (bench/write.sh renders one of
// the Orion pan); without it a synthetic starry frame is used.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/plate/exr_reader.h"
#include "lib/plate/exr_writer.h"
#include "lib/plate/zip_chunk.h"

namespace {

RgbaFrame synthetic() {
    RgbaFrame f;
    f.resize(1920, 1080);
    unsigned seed = 7;
    for (int s = 0; s < 3000; ++s) {
        seed = seed * 1103515245u + 12345u;
        const int cx = int(seed % 1920), cy = int((seed >> 12) % 1080);
        const float peak = std::pow(10.0f, float(seed % 5) - 3.0f);
        for (int y = std::max(0, cy - 4); y < std::min(1080, cy + 5); ++y)
            for (int x = std::max(0, cx - 4); x < std::min(1920, cx + 5); ++x) {
                const float v =
                    peak * std::exp(-float((x - cx) * (x - cx) + (y - cy) * (y - cy)) / 3.0f);
                for (int c = 0; c < 3; ++c) f.row(y)[4 * x + c] += v;
            }
    }
    return f;
}

const RgbaFrame& frame() {
    static const RgbaFrame f = [] {
        const char* path = std::getenv("NOCTEVA_BENCH_FRAME");
        if (!path) return synthetic();
        return read_exr_frame(path);
    }();
    return f;
}

// The 16-line chunks of a float RGBA file: A, B, G, R planes per scanline,
// alpha zero.
const std::vector<std::vector<uint8_t>>& float_chunks() {
    static const std::vector<std::vector<uint8_t>> chunks = [] {
        const RgbaFrame& f = frame();
        std::vector<std::vector<uint8_t>> out;
        const size_t w = size_t(f.width);
        for (int y0 = 0; y0 < f.height; y0 += 16) {
            const int y1 = std::min(f.height, y0 + 16);
            std::vector<float> raw(size_t(y1 - y0) * w * 4);
            for (int y = y0; y < y1; ++y) {
                float* d = raw.data() + size_t(y - y0) * w * 4;
                for (size_t x = 0; x < w; ++x) {
                    d[x] = 0;
                    d[w + x] = f.row(y)[4 * x + 2];
                    d[2 * w + x] = f.row(y)[4 * x + 1];
                    d[3 * w + x] = f.row(y)[4 * x];
                }
            }
            const uint8_t* b = reinterpret_cast<const uint8_t*>(raw.data());
            out.emplace_back(b, b + raw.size() * 4);
        }
        return out;
    }();
    return chunks;
}

void BM_ZipLibdeflate(benchmark::State& state) {
    ZipChunk encoder(int(state.range(0)));
    const auto& chunks = float_chunks();
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const auto& c : chunks) bytes += encoder.encode(c.data(), c.size()).size;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_ZipLibdeflate)->DenseRange(1, 6)->Unit(benchmark::kMillisecond);

// The whole writer: packing, colour, compression and the file.
void BM_WriteExr(benchmark::State& state) {
    ExrOptions o;
    o.compression = ExrCompression(state.range(0));
    o.pixel_type = ExrPixelType(state.range(1));
    state.SetLabel(std::string(compression_name(o.compression)) +
                   (o.pixel_type == ExrPixelType::HALF ? " half" : " float"));
    char dir[] = "/tmp/nocteva-write-bench-XXXXXX";
    if (!mkdtemp(dir)) return state.SkipWithError("no temporary folder");
    const std::string path = std::string(dir) + "/f.exr";
    for (auto _ : state) write_exr(path, frame(), {}, nullptr, o);
    struct stat st;
    stat(path.c_str(), &st);
    state.counters["MB"] = double(st.st_size) / 1e6;
    unlink(path.c_str());
    rmdir(dir);
}
// Writing alone, the other floor of the render command's frame: the default
// output (half RGBA, ZIP, coverage alpha) on state.range(0) threads, timed by
// the wall clock as the command is.
void BM_WriteAlone(benchmark::State& state) {
    char dir[] = "/tmp/nocteva-write-bench-XXXXXX";
    if (!mkdtemp(dir)) return state.SkipWithError("no temporary folder");
    const std::string path = std::string(dir) + "/f.exr";
    const int threads = int(state.range(0));
    const RgbaFrame& f = frame();  // read before the timing
    for (auto _ : state) write_exr(path, f, {}, nullptr, ExrOptions(), threads);
    unlink(path.c_str());
    rmdir(dir);
}
BENCHMARK(BM_WriteAlone)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("threads")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_WriteExr)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 8, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();

// Whole-frame star rendering of a Tycho-2-sized synthetic sky (2.5 million stars)
// at 1920 x 1080 with the node's default parameters, still and with a 5-sample
// motion blur, next to the floor: the system math calls that this frame cannot
// avoid, timed in the same run. The database is written to a temporary file and
// read through a real mapping, as the node reads it.
//
// Times on one thread are thread CPU times: the machines these run on are
// shared, and wall time would charge other processes to the frame. Frames on
// several threads are timed by the wall clock, each next to the same frame on
// one thread, on each processor in turn, in the same iteration, so that their
// ratio is taken in one run.
#include <benchmark/benchmark.h>
#include <math.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/xception.h"
#include "bench/node_settings.h"
#include "bench/synthetic_sky.h"
#include "lib/catalog/zone_index_files.h"
#include "libimgops/star_frame_setup.h"
#include "libimgops/star_projection_internal.h"
#include "libimgops/star_shading.h"
#include "libimgops/star_zone_format.h"
#include "libimgops/stars.h"
#include "osapi/clock.h"

// Allocation counting: the render loop must not allocate per star.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
static unsigned long long g_allocations = 0;
extern "C" void* malloc(size_t n) {
    g_allocations++;
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t m) {
    g_allocations++;
    return __libc_calloc(n, m);
}
extern "C" void* realloc(void* p, size_t n) {
    g_allocations++;
    return __libc_realloc(p, n);
}

namespace {

using OSAPI::process_cpu_seconds;
using OSAPI::thread_cpu_seconds;
using OSAPI::wall_seconds;

const int kWidth = 1920, kHeight = 1080;

// The synthetic sky as a database file, written on first use and removed at exit.
struct SkyFile {
    std::string dir, path;
    std::unique_ptr<StarInput> input;

    SkyFile() {
        const char* tmp = std::getenv("TMPDIR");
        dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/nocteva-sky-XXXXXX";
        if (!::mkdtemp(dir.data())) XTHROW("mkdtemp(%s): %s", dir.c_str(), std::strerror(errno));
        path = dir + "/tycho2-synthetic.db";
        synthetic_sky::write(path, synthetic_sky::generate(synthetic_sky::kTycho2Stars, 1));
        input.reset(op_stars_file_input(path.c_str()));
        // Touch every page once, so that each measured frame sees a mapped file.
        input->reset();
        float sum = 0;
        for (u32 i = 0; i < input->count; i++) sum += input->next()->luminance;
        benchmark::DoNotOptimize(sum);
        input->reset();
    }
    ~SkyFile() {
        input.reset();
        ::unlink(path.c_str());
        ::rmdir(dir.c_str());
    }
};

SkyFile& sky_file() {
    static SkyFile file;
    return file;
}

StarInput& sky() {
    return *sky_file().input;
}

// The same sky in zone order with its index, beside it.
struct ZonedSkyFile {
    std::string path;
    std::unique_ptr<StarInput> input;

    ZonedSkyFile() {
        path = sky_file().path + ".zoned";
        std::ifstream from(sky_file().path, std::ios::binary);
        std::ofstream(path, std::ios::binary) << from.rdbuf();
        index_database_file(path, ZoneRequest::AUTOMATIC);
        input.reset(op_stars_file_input(path.c_str()));
    }
    ~ZonedSkyFile() {
        input.reset();
        ::unlink(path.c_str());
        ::unlink((path + STAR_ZONE_SUFFIX).c_str());
    }
};

StarInput& zoned_sky() {
    static ZonedSkyFile file;
    return *file.input;
}

// The node's defaults with focal 3.2 and the window +-16/9 by +-1. The sky
// holds no distances, so the 3D settings change nothing.
StarRendererData node_defaults() {
    return bench_default_settings(-16.0 / 9, 16.0 / 9, -1, 1);
}

// n samples over a shutter during which the camera turns 2 degrees about Y.
Array<camera> shutter(int n) {
    Array<camera> cams;
    for (int i = 0; i < n; i++) {
        camera& c = cams.append();
        double a[3] = {n > 1 ? (2 * M_PI / 180) * i / (n - 1) : 0, 0.05, 0};
        c.view = DblMatrix4::from_euler_angles(a);
        c.focal = 3.2000000476837158;
        c.znear = 0.10000000149011612;
        c.zfar = -1;
    }
    return cams;
}

// Occlusion, red, green, blue per pixel, as the node lays its image out. Huge
// pages are asked for: a star's rows are a page apart each.
struct Frame {
    size_t floats = size_t(kWidth) * kHeight * 4;
    size_t bytes = (floats * sizeof(float) + (2 << 20) - 1) & ~size_t((2 << 20) - 1);
    float* px;
    StarFramebuffer fb;

    Frame() {
        px = (float*)aligned_alloc(2 << 20, bytes);
        madvise(px, bytes, MADV_HUGEPAGE);
        clear();
        fb = {px + 1, px + 2, px + 3, px, kWidth, kHeight, kWidth * 4, 4};
    }
    ~Frame() { free(px); }
    void clear() { std::fill(px, px + floats, 0.0f); }
};

// What the frame must compute at the least.
StarWorkCount count_work(const StarRendererData& d, const Array<camera>& cams) {
    Frame f;
    StarInput& src = sky();
    src.reset();
    const bool has_distance = src.is_valid() && src.has_distance;
    const StarFrameSetup setup(d, f.fb, cams);
    StarWorkCount count;
    for (u32 i = 1; i < src.count; i++) count_star_work(d, setup, has_distance, src.next(), count);
    src.reset();
    return count;
}

struct Floor {
    double trig, pixels;
};

// Times the unavoidable math calls: per shaded star two sines and two cosines of
// its angles, one expf per spot pixel, one expf and two erff per streak pixel.
Floor floor_seconds(const StarWorkCount& count) {
    static float e_args[4096], f_args[4096];
    for (int i = 0; i < 4096; i++) {
        e_args[i] = -9.0f * i / 4096;         // exponents over a footprint
        f_args[i] = -4.0f + 8.0f * i / 4096;  // erf arguments along a streak
    }
    // Through pointers, so that the compiler cannot merge a sine and a cosine of
    // the same angle into one sincos: the floor is four calls.
    double (*volatile sin_fn)(double) = sin;
    double (*volatile cos_fn)(double) = cos;
    double (*const sin_call)(double) = sin_fn;
    double (*const cos_call)(double) = cos_fn;

    StarInput& src = sky();
    src.reset();
    src.next();
    double sink = 0;
    float fsink = 0;
    double t0 = thread_cpu_seconds();
    for (unsigned long long i = 0, left = src.count - 1; i < count.stars_shaded; i++) {
        const star* s = src.next();
        if (--left == 0) src.reset(), src.next(), left = src.count - 1;
        double lon = (float)s->longitude * 0.017453292f;
        double lat = (float)s->latitude * 0.017453292f;
        sink += sin_call(lon) + cos_call(lon) + sin_call(lat) + cos_call(lat);
    }
    double t1 = thread_cpu_seconds();
    for (unsigned long long i = 0; i < count.spot_pixels; i++) fsink += expf(e_args[i & 4095]);
    for (unsigned long long i = 0; i < count.streak_pixels; i++)
        fsink += expf(e_args[i & 4095]) * (erff(f_args[i & 4095]) - erff(f_args[(i + 7) & 4095]));
    double t2 = thread_cpu_seconds();
    src.reset();
    benchmark::DoNotOptimize(sink);
    benchmark::DoNotOptimize(fsink);
    return {t1 - t0, t2 - t1};
}

void BM_StarFrame(benchmark::State& state) {
    const int samples = (int)state.range(0);
    StarRendererData d = node_defaults();
    Array<camera> cams = shutter(samples);
    StarWorkCount count = count_work(d, cams);
    StarInput& src = sky();
    Frame f;

    double render_total = 0, trig_total = 0, pixel_total = 0;
    unsigned long long loop_allocations = 0;
    for (auto _ : state) {
        f.clear();
        src.reset();
        StarRenderer r(d, f.fb, src, cams);
        unsigned long long before = g_allocations;
        double t0 = thread_cpu_seconds();
        r.render_frame(1);
        double render = thread_cpu_seconds() - t0;
        loop_allocations += g_allocations - before;
        state.SetIterationTime(render);
        render_total += render;
        Floor fl = floor_seconds(count);
        trig_total += fl.trig;
        pixel_total += fl.pixels;
    }
    src.reset();
    const double n = (double)state.iterations();
    const double pixels = double(count.spot_pixels + count.streak_pixels);
    state.counters["ns_per_star"] = 1e9 * render_total / n / (src.count - 1);
    state.counters["ns_per_pixel"] = 1e9 * render_total / n / pixels;
    state.counters["render_ms"] = 1e3 * render_total / n;
    state.counters["floor_ms"] = 1e3 * (trig_total + pixel_total) / n;
    state.counters["floor_trig_ms"] = 1e3 * trig_total / n;
    state.counters["floor_px_ms"] = 1e3 * pixel_total / n;
    state.counters["ratio"] = render_total / (trig_total + pixel_total);
    state.counters["shaded"] = (double)count.stars_shaded;
    // Shaded stars that every camera sample surely sees nothing of skip their
    // exact direction; this many took it.
    state.counters["directed"] = (double)count.stars_directed;
    state.counters["spot_px"] = (double)count.spot_pixels;
    state.counters["streak_px"] = (double)count.streak_pixels;
    state.counters["allocs"] = (double)loop_allocations / n;  // per frame, not per star
}

// The processors this process may run on.
std::vector<int> allowed_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> cores;
    for (int c = 0; c < CPU_SETSIZE; c++)
        if (CPU_ISSET(c, &set)) cores.push_back(c);
    return cores;
}

// Keeps the calling thread on one processor while it lives.
class PinnedTo {
  public:
    explicit PinnedTo(int core) {
        pthread_getaffinity_np(pthread_self(), sizeof saved_, &saved_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(core, &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    }
    ~PinnedTo() { pthread_setaffinity_np(pthread_self(), sizeof saved_, &saved_); }

  private:
    cpu_set_t saved_;
};

// The same frame on one thread and on state.range(1) threads in every
// iteration; the manual time is the threaded frame's. The processors of a
// shared machine need not run equally fast, so the one-thread frame is drawn
// on each of them in turn and its time is their mean, not the time of
// whichever one the scheduler picks. An untimed frame first starts the pool's
// threads, which a process pays for once.
void BM_StarFrameThreads(benchmark::State& state) {
    const int samples = (int)state.range(0), threads = (int)state.range(1);
    StarRendererData d = node_defaults();
    Array<camera> cams = shutter(samples);
    StarInput& src = sky();
    Frame f;
    // Wall time, and processor time of all threads: on a machine that other
    // work shares, the ratio of the second tells what threading costs in
    // extra work even when the first cannot show the speed-up.
    double cpu = 0;
    auto frame_seconds = [&](int n) {
        f.clear();
        src.reset();
        StarRenderer r(d, f.fb, src, cams);
        const double c0 = process_cpu_seconds(), t0 = wall_seconds();
        r.render_frame(n);
        const double t = wall_seconds() - t0;
        cpu = process_cpu_seconds() - c0;
        return t;
    };
    frame_seconds(threads);

    const std::vector<int> cores = allowed_cores();
    std::vector<double> core_total(cores.size(), 0.0);
    double one_total = 0, many_total = 0, one_cpu = 0, many_cpu = 0;
    std::vector<double> speedups;
    for (auto _ : state) {
        double one = 0;
        for (size_t k = 0; k < cores.size(); k++) {
            PinnedTo pin(cores[k]);
            const double t = frame_seconds(1);
            core_total[k] += t;
            one += t / (double)cores.size();
            one_cpu += cpu / (double)cores.size();
        }
        const double many = frame_seconds(threads);
        many_cpu += cpu;
        state.SetIterationTime(many);
        one_total += one, many_total += many;
        speedups.push_back(one / many);
    }
    src.reset();
    std::sort(speedups.begin(), speedups.end());
    const double n = (double)state.iterations();
    state.counters["one_thread_ms"] = 1e3 * one_total / n;
    for (size_t k = 0; k < cores.size(); k++)
        state.counters["one_thread_core" + std::to_string(cores[k]) + "_ms"] =
            1e3 * core_total[k] / n;
    state.counters["threads_ms"] = 1e3 * many_total / n;
    state.counters["speedup"] = one_total / many_total;
    // Share of what the processors could do together: the threads' frame
    // against one frame's work split over the fastest of them in proportion to
    // their speeds. On equal processors the speed-up is threads times this.
    std::vector<double> rates;
    for (double total : core_total) rates.push_back(1.0 / total);
    std::sort(rates.rbegin(), rates.rend());
    double rate = 0;
    for (size_t k = 0; k < rates.size() && (int)k < threads; k++) rate += rates[k];
    state.counters["efficiency"] = (1.0 / rate) / many_total;
    state.counters["speedup_min"] = speedups.front();
    state.counters["speedup_median"] = speedups[speedups.size() / 2];
    state.counters["speedup_max"] = speedups.back();
    state.counters["one_thread_cpu_ms"] = 1e3 * one_cpu / n;
    state.counters["threads_cpu_ms"] = 1e3 * many_cpu / n;
    state.counters["work_ratio"] = many_cpu / one_cpu;
}

// The frame of BM_StarFrame from the sky in zone order, through its index,
// and by the full walk of the sky as it was, in every iteration; the manual
// time is the indexed frame's.
void BM_StarFrameZoned(benchmark::State& state) {
    const int samples = (int)state.range(0);
    StarRendererData d = node_defaults();
    Array<camera> cams = shutter(samples);
    Frame f;
    auto frame_seconds = [&](StarInput& src) {
        f.clear();
        src.reset();
        StarRenderer r(d, f.fb, src, cams);
        const double t0 = thread_cpu_seconds();
        r.render_frame(1);
        return thread_cpu_seconds() - t0;
    };
    double zoned_total = 0, full_total = 0;
    for (auto _ : state) {
        const double zoned = frame_seconds(zoned_sky());
        full_total += frame_seconds(sky());
        zoned_total += zoned;
        state.SetIterationTime(zoned);
    }
    const double n = (double)state.iterations();
    state.counters["zoned_ms"] = 1e3 * zoned_total / n;
    state.counters["full_walk_ms"] = 1e3 * full_total / n;
    state.counters["speedup"] = full_total / zoned_total;
}

// Breakdown: the walk alone, every star failing the luminance cull.
void BM_StarWalk(benchmark::State& state) {
    StarRendererData d = node_defaults();
    d.lum_threshold = 1e30;
    Array<camera> cams = shutter(1);
    StarInput& src = sky();
    Frame f;
    for (auto _ : state) {
        src.reset();
        StarRenderer r(d, f.fb, src, cams);
        double t0 = thread_cpu_seconds();
        r.render_frame(1);
        state.SetIterationTime(thread_cpu_seconds() - t0);
    }
    src.reset();
    state.counters["ns_per_star"] =
        benchmark::Counter(double(src.count - 1) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Breakdown: the rasterizer alone, drawing the still frame's visible stars with
// the same positions and intensities.
void BM_StarSpots(benchmark::State& state) {
    StarRendererData d = node_defaults();
    Array<camera> cams = shutter(1);
    Frame f;
    StarInput& src = sky();
    src.reset();
    src.next();  // the header
    const StarFrameSetup p(d, f.fb, cams);
    struct Spot {
        Vector2 at;
        float intensity;
    };
    std::vector<Spot> spots;
    for (u32 i = 1; i < src.count; i++) {
        const star* s = src.next();
        if (star_luminance_culled(d, s->luminance)) continue;
        float lum = s->luminance > d.lum_max ? (float)d.lum_max : s->luminance;
        Vector2 at;
        if (world_to_screen(s->longitude, s->latitude, -1, 0, p.xforms[0], d.projection, kWidth,
                            kHeight, d.left, d.right, d.bottom, d.top, at))
            spots.push_back({at, lum * p.gain});
    }
    src.reset();
    const Color3 white = {{1, 1, 1}};
    for (auto _ : state) {
        f.clear();
        double t0 = thread_cpu_seconds();
        for (const Spot& s : spots)
            op_star_streak(f.fb, s.at, s.at, s.intensity, white, p.spot[0], p.spot[1],
                           OP_STARS_LINES_ALL);
        state.SetIterationTime(thread_cpu_seconds() - t0);
    }
    state.counters["calls"] = (double)spots.size();
}

}  // namespace

BENCHMARK(BM_StarFrame)
    ->Arg(1)
    ->Arg(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_StarFrameZoned)
    ->Arg(1)
    ->Arg(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_StarFrameThreads)
    ->Args({1, 2})
    ->Args({5, 2})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_StarWalk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StarSpots)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();

// Frames of deep synthetic catalogues through their sky-zone index, next to
// the full walk of the same file and to a database that holds only the stars
// of the zones the index visits: the cost of a frame should follow what is in
// view, not the catalogue. 1920 x 1080, a still camera, a 24.576 mm film back,
// on one thread. BM_EngineFloor times the engine alone on the scenes of
// bench/frame_cost.sh, on one and two threads. BM_GalaxyFrame times frames
// of a Galaxy-model database of about a billion stars with the faint light.
//
// The databases are made on first use in $NOCTEVA_BENCH_DATA (default: a
// folder under the temporary folder), kept there for later runs. The
// 200-million-star one takes 6.4 GB and is made only when
// NOCTEVA_BENCH_DEEP=1.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/node_settings.h"
#include "lib/catalog/database_files.h"
#include "libimgops/star_frame_setup.h"
#include "libimgops/star_renderer.h"
#include "libimgops/star_zone_visit.h"

namespace {

const int kWidth = 1920, kHeight = 1080;
const double kFilmBack = 24.576;  // mm, horizontal

double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

// Anonymous resident memory of the process in MB: what it allocated, as
// opposed to the file pages it maps.
double anonymous_resident_mb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    double kb = 0;
    while (status >> key) {
        if (key == "RssAnon:") {
            status >> kb;
            break;
        }
        status.ignore(1 << 16, '\n');
    }
    return kb / 1024;
}

std::string data_folder() {
    const char* set = std::getenv("NOCTEVA_BENCH_DATA");
    if (set && *set) return set;
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/nocteva-zone-bench";
}

// A synthetic database of `stars` stars in zone order with its index, made
// once.
std::string zoned_database(u64 stars) {
    const std::string dir = data_folder();
    ::mkdir(dir.c_str(), 0777);
    const std::string path = dir + "/synth-" + std::to_string(stars) + ".nsd";
    struct stat st;
    if (::stat((path + STAR_ZONE_SUFFIX).c_str(), &st) != 0) {
        std::fprintf(stderr, "making %s\n", path.c_str());
        SynthOptions o;
        o.stars = stars;
        ZoneRequest zones;
        synthesize_database_file(path, o, &zones);
    }
    return path;
}

// What the node renders with by default through a camera with this film back.
StarRendererData lens_data() {
    const double aspect = double(kHeight) / kWidth;
    return bench_default_settings(-1, 1, -aspect, aspect);
}

Array<camera> lens(double focal_mm) {
    Array<camera> cams;
    camera& c = cams.append();
    const double angles[3] = {0.3, 0.8, 0};  // off the zones' symmetry lines
    c.view = DblMatrix4::from_euler_angles(angles);
    c.focal = 2 * focal_mm / kFilmBack;
    c.znear = 0.1;
    c.zfar = -1;
    return cams;
}

struct Frame {
    std::vector<float> px = std::vector<float>(size_t(kWidth) * kHeight * 4);
    StarFramebuffer fb = {px.data() + 1, px.data() + 2, px.data() + 3, px.data(),
                          kWidth,        kHeight,       kWidth * 4,    4};
    void clear() { std::fill(px.begin(), px.end(), 0.0f); }
};

// One database opened for rendering, its pages touched once.
struct OpenDatabase {
    std::unique_ptr<StarInput> input;
    explicit OpenDatabase(const std::string& path, bool with_index) {
        if (with_index) {
            input.reset(op_stars_file_input(path.c_str()));
            const StarZoneIndex& zones = *static_cast<MMAPStarFile&>(*input).zones;
            if (!zones.valid()) std::fprintf(stderr, "%s\n", zones.problem().c_str());
        } else {
            input.reset(new MMAPStarFile(path.c_str()));
        }
    }
};

// The records the index visits for this frame.
std::vector<StarRecordRange> visited(StarInput& input, const StarRendererData& d,
                                     const Array<camera>& cams, Frame& f) {
    MMAPStarFile& file = static_cast<MMAPStarFile&>(input);
    StarFrameSetup setup(d, f.fb, cams);
    std::vector<StarRecordRange> ranges;
    std::vector<ZoneFaintLight> faint;
    visible_zone_ranges(*file.zones, d, setup, file.records(), ranges, faint);
    return ranges;
}

// A database of only the given records of another, made once per frame shape.
std::string visited_only(const std::string& path, const std::vector<StarRecordRange>& ranges,
                         double focal_mm) {
    const std::string out = path + ".visited-" + std::to_string(int(focal_mm)) + "mm";
    MMAPStarFile src(path.c_str());
    const star* records = static_cast<const star*>(src.mapping.addr);
    FILE* f = std::fopen(out.c_str(), "wb");
    std::fwrite(records, sizeof(star), 1, f);
    for (const StarRecordRange& r : ranges)
        std::fwrite(records + r.begin, sizeof(star), r.end - r.begin, f);
    std::fclose(f);
    return out;
}

double frame_seconds(StarInput& input, const StarRendererData& d, const Array<camera>& cams,
                     Frame& f) {
    f.clear();
    input.reset();
    StarRenderer r(d, f.fb, input, cams);
    const double t0 = cpu_seconds();
    r.render_frame(1);
    return cpu_seconds() - t0;
}

// state.range(0): thousands of stars; state.range(1): focal length in mm.
// Each iteration renders the frame through the index, by the full walk, and
// from the database of the visited zones alone; the manual time is the
// indexed frame's.
void BM_ZonedFrame(benchmark::State& state) {
    const u64 stars = u64(state.range(0)) * 1000;
    const double focal_mm = double(state.range(1));
    const std::string path = zoned_database(stars);
    const StarRendererData d = lens_data();
    const Array<camera> cams = lens(focal_mm);
    Frame f;
    OpenDatabase zoned(path, true), full(path, false);
    const std::vector<StarRecordRange> ranges = visited(*zoned.input, d, cams, f);
    u64 visited_records = 0;
    for (const StarRecordRange& r : ranges) visited_records += r.end - r.begin;
    const std::string only_path = visited_only(path, ranges, focal_mm);
    OpenDatabase only(only_path, false);

    double zoned_total = 0, full_total = 0, only_total = 0;
    for (auto _ : state) {
        const double z = frame_seconds(*zoned.input, d, cams, f);
        full_total += frame_seconds(*full.input, d, cams, f);
        only_total += frame_seconds(*only.input, d, cams, f);
        zoned_total += z;
        state.SetIterationTime(z);
    }
    std::remove(only_path.c_str());
    const double n = double(state.iterations());
    state.counters["zoned_ms"] = 1e3 * zoned_total / n;
    state.counters["full_ms"] = 1e3 * full_total / n;
    state.counters["visited_only_ms"] = 1e3 * only_total / n;
    state.counters["speedup"] = full_total / zoned_total;
    state.counters["vs_visited_only"] = zoned_total / only_total;
    state.counters["visited_share"] = double(visited_records) / double(stars);
    state.counters["ranges"] = double(ranges.size());
    state.counters["anon_rss_mb"] = anonymous_resident_mb();
}

// The deep database: the indexed frame alone, and the memory it takes.
void BM_DeepZonedFrame(benchmark::State& state) {
    const char* deep = std::getenv("NOCTEVA_BENCH_DEEP");
    if (!deep || std::string(deep) != "1") {
        state.SkipWithError("set NOCTEVA_BENCH_DEEP=1 to make and render the 6.4 GB database");
        return;
    }
    const u64 stars = u64(state.range(0)) * 1000;
    const double focal_mm = double(state.range(1));
    const std::string path = zoned_database(stars);
    const StarRendererData d = lens_data();
    const Array<camera> cams = lens(focal_mm);
    Frame f;
    OpenDatabase zoned(path, true);
    double total = 0;
    for (auto _ : state) {
        const double z = frame_seconds(*zoned.input, d, cams, f);
        total += z;
        state.SetIterationTime(z);
    }
    state.counters["zoned_ms"] = 1e3 * total / double(state.iterations());
    state.counters["anon_rss_mb"] = anonymous_resident_mb();
}

// The engine's own frame of a command's scene, the floor of what the command
// can take a frame: state.range: thousands of stars, focal length in mm,
// camera samples, and the degrees the camera turns during the shutter. The
// frame is cleared outside the timing; the time is the wall clock's, as the
// command's is.
void BM_EngineFloor(benchmark::State& state) {
    const u64 stars = u64(state.range(0)) * 1000;
    const std::string path = zoned_database(stars);
    const StarRendererData d = lens_data();
    const int samples = int(state.range(2));
    const double turn = double(state.range(3)) * M_PI / 180;
    Array<camera> cams;
    for (int k = 0; k < samples; ++k) {
        camera& c = cams.append();
        c = lens(double(state.range(1)))[0];
        const double angles[3] = {0.3 + (samples > 1 ? turn * k / (samples - 1) : 0), 0.8, 0};
        c.view = DblMatrix4::from_euler_angles(angles);
    }
    const int threads = int(state.range(4));
    Frame f;
    OpenDatabase zoned(path, true);
    for (auto _ : state) {
        f.clear();
        zoned.input->reset();
        StarRenderer r(d, f.fb, *zoned.input, cams);
        timespec t0, t1;
        clock_gettime(CLOCK_MONOTONIC, &t0);
        r.render_frame(threads);
        clock_gettime(CLOCK_MONOTONIC, &t1);
        state.SetIterationTime(double(t1.tv_sec - t0.tv_sec) +
                               1e-9 * double(t1.tv_nsec - t0.tv_nsec));
    }
}

// A camera at the origin looking at longitude lon, latitude lat (degrees).
Array<camera> looking_at(double focal_mm, double lon, double lat) {
    const double l = lon * M_PI / 180, b = lat * M_PI / 180;
    const double f[3] = {std::cos(l) * std::cos(b), std::sin(b), std::sin(l) * std::cos(b)};
    double r[3] = {f[2], 0, -f[0]};  // (0, 1, 0) x f
    const double n = std::sqrt(r[0] * r[0] + r[2] * r[2]);
    r[0] /= n, r[2] /= n;
    const double u[3] = {f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2],
                         f[0] * r[1] - f[1] * r[0]};
    Array<camera> cams = lens(focal_mm);
    DblMatrix4 m = DblMatrix4::the_identity();
    for (int i = 0; i < 3; i++) m(i, 0) = r[i], m(i, 1) = u[i], m(i, 2) = f[i];
    cams[0].view = m;
    return cams;
}

// A frame of the Galaxy-model sky in $NOCTEVA_GALAXY_DB (bench/deep_sky.sh
// makes one of about a billion stars) with the faint light, as the node
// renders it by default: state.range: focal length in mm, the view (0: the
// Milky Way's centre in Sagittarius, 1: Cygnus), threads, and what is timed
// (0: the whole frame, 1: the walk of the zones alone). The frame is cleared
// outside the timing.
void BM_GalaxyFrame(benchmark::State& state) {
    const char* path = std::getenv("NOCTEVA_GALAXY_DB");
    if (!path || !*path) {
        state.SkipWithError("set NOCTEVA_GALAXY_DB to a Galaxy-model database with its index");
        return;
    }
    StarRendererData d = lens_data();
    d.faint_light = true;
    const bool cygnus = state.range(1) == 1;
    const Array<camera> cams =
        looking_at(double(state.range(0)), cygnus ? 305.0 : 266.4, cygnus ? 40.0 : -29.0);
    const int threads = int(state.range(2));
    const bool walk_only = state.range(3) == 1;
    Frame f;
    OpenDatabase db(path, true);
    u64 read = 0, faint_zones = 0, range_count = 0;
    for (auto _ : state) {
        f.clear();
        db.input->reset();
        timespec t0, t1;
        if (walk_only) {
            MMAPStarFile& file = static_cast<MMAPStarFile&>(*db.input);
            StarFrameSetup setup(d, f.fb, cams);
            std::vector<StarRecordRange> ranges;
            std::vector<ZoneFaintLight> faint;
            clock_gettime(CLOCK_MONOTONIC, &t0);
            visible_zone_ranges(*file.zones, d, setup, file.records(), ranges, faint, threads);
            clock_gettime(CLOCK_MONOTONIC, &t1);
            read = 0;
            for (const StarRecordRange& r : ranges) read += r.end - r.begin;
            faint_zones = faint.size();
            range_count = ranges.size();
        } else {
            StarRenderer r(d, f.fb, *db.input, cams);
            clock_gettime(CLOCK_MONOTONIC, &t0);
            r.render_frame(threads);
            clock_gettime(CLOCK_MONOTONIC, &t1);
        }
        state.SetIterationTime(double(t1.tv_sec - t0.tv_sec) +
                               1e-9 * double(t1.tv_nsec - t0.tv_nsec));
    }
    if (walk_only) {
        state.counters["records read"] = double(read);
        state.counters["zones of faint light"] = double(faint_zones);
        state.counters["ranges"] = double(range_count);
    }
}

}  // namespace

BENCHMARK(BM_ZonedFrame)
    ->Args({30000, 300})
    ->Args({30000, 35})
    ->Args({2500, 300})
    ->Args({2500, 35})
    ->ArgNames({"kstars", "mm"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_DeepZonedFrame)
    ->Args({200000, 300})
    ->Args({200000, 35})
    ->ArgNames({"kstars", "mm"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

BENCHMARK(BM_EngineFloor)
    ->Args({1, 50, 2, 0, 1})
    ->Args({1, 50, 2, 0, 2})
    ->Args({30000, 300, 2, 0, 1})
    ->Args({30000, 300, 2, 0, 2})
    ->Args({2500, 35, 5, 2, 1})
    ->Args({2500, 35, 5, 2, 2})
    ->ArgNames({"kstars", "mm", "samples", "turn", "threads"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_GalaxyFrame)
    ->ArgsProduct({{35, 300}, {0, 1}, {2}, {0, 1}})
    ->ArgNames({"mm", "view", "threads", "walk"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// Walking a star database: the cost of the iteration protocol against the bare
// memory traffic of the same mapped bytes. The database (10 million stars,
// 320 MB) is written once into a temporary directory and removed at exit.
// Times are CPU times: the machines these run on are shared, and a walk that
// waits on memory still counts as running.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/array.h"
#include "base/xception.h"
#include "libimgops/stars.h"
#include "osapi/osapi-common.h"

namespace {

const u32 STARS = 10000000;
std::string database_dir;
std::string database_path;

void write_database(const std::string& path) {
    OSAPI::DiskFile file(path.c_str(), OSAPI::WRITE);
    std::vector<star> chunk(1 << 16);
    star head = {};
    std::memcpy(&head, "DUZOROV1", 8);
    OSAPI::write(file.fd, reinterpret_cast<const char*>(&head), sizeof head);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> lon(-180, 180), lat(-90, 90);
    std::uniform_real_distribution<float> lum(0, 10);
    for (u32 done = 0; done < STARS;) {
        u32 n = std::min<u32>(chunk.size(), STARS - done);
        for (u32 i = 0; i < n; i++)
            chunk[i] = star{lon(rng), lat(rng), lum(rng), {u8(i), u8(i >> 8), u8(i >> 16)}, 0, 0};
        OSAPI::write(file.fd, reinterpret_cast<const char*>(chunk.data()), n * sizeof(star));
        done += n;
    }
}

// The database, written on first use (listing the benchmarks writes nothing).
const char* database() {
    if (database_path.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/nocteva-bench-XXXXXX";
        if (!::mkdtemp(dir.data())) XTHROW("mkdtemp(%s): %s", dir.c_str(), std::strerror(errno));
        database_dir = dir;
        write_database(dir + "/stars.db");
        database_path = dir + "/stars.db";
    }
    return database_path.c_str();
}

// Touches every page so that each measured pass sees a fully mapped file.
void warm(const OSAPI::MemoryMapping& m) {
    const char* p = static_cast<const char*>(m.addr);
    u64 sum = 0;
    for (uword i = 0; i < m.len; i += 4096) sum += p[i];
    benchmark::DoNotOptimize(sum);
}

void report(benchmark::State& state, u64 records) {
    state.SetItemsProcessed(state.iterations() * records);
    state.SetBytesProcessed(state.iterations() * records * sizeof(star));
    // Records per second, inverted: the time per record, shown as e.g. "3.6ns".
    state.counters["per_record"] = benchmark::Counter(
        records, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The renderer's pass: the header, then every star through next(), called
// through the StarInput interface; each star's luminance is read.
void BM_StarDatabaseNext(benchmark::State& state) {
    scoped_ptr<StarInput> in(op_stars_file_input(database()));
    warm(static_cast<MMAPStarFile*>(in.get())->mapping);
    for (auto _ : state) {
        in->reset();
        in->next();
        float sum = 0;
        for (u32 i = 1; i < in->count; i++) sum += in->next()->luminance;
        benchmark::DoNotOptimize(sum);
    }
    report(state, in->count);
}
BENCHMARK(BM_StarDatabaseNext)->Unit(benchmark::kMillisecond);

// The same records and the same reads as a plain loop over the mapped array.
void BM_StarDatabaseRecordLoop(benchmark::State& state) {
    MMAPStarFile in(database());
    warm(in.mapping);
    const star* records = static_cast<const star*>(in.mapping.addr);
    for (auto _ : state) {
        float sum = 0;
        for (u32 i = 1; i < in.count; i++) sum += records[i].luminance;
        benchmark::DoNotOptimize(sum);
    }
    report(state, in.count);
}
BENCHMARK(BM_StarDatabaseRecordLoop)->Unit(benchmark::kMillisecond);

// Every byte of the mapping summed as 64-bit words: the memory bandwidth bound.
void BM_StarDatabaseByteSum(benchmark::State& state) {
    MMAPStarFile in(database());
    warm(in.mapping);
    const u64* words = static_cast<const u64*>(in.mapping.addr);
    uword n = in.mapping.len / sizeof(u64);
    for (auto _ : state) {
        u64 sum = 0;
        for (uword i = 0; i < n; i++) sum += words[i];
        benchmark::DoNotOptimize(sum);
    }
    report(state, in.count);
}
BENCHMARK(BM_StarDatabaseByteSum)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    int status = 0;
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const Xception& e) {
        e.print();
        status = 1;
    }
    if (!database_dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(database_dir, ec);
    }
    benchmark::Shutdown();
    return status;
}

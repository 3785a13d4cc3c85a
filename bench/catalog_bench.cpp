// Catalogue conversion speed on one core: CSV import in rows and bytes per
// second (targets: at least 1 million rows per second), and synthetic
// databases in stars per second (target: at least 20 million).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "lib/catalog/catalog_import.h"
#include "lib/catalog/database_files.h"
#include "lib/catalog/database_writer.h"
#include "lib/catalog/string_input.h"
#include "lib/catalog/synth.h"

namespace {

// Accepts and drops everything: measures conversion, not the disk.
struct NullOutput : Output {
    s64 pos = 0;
    s64 curpos() const override { return pos; }
    int write(const char*, int n) override {
        pos += n;
        return n;
    }
    s64 seek_from_start(long long p) override { return pos = p; }
    s64 seek_from_curpos(long long d) override { return pos += d; }
};

// A HYG-like table: the columns the import reads among others it skips, a
// quoted name now and then, and a realistic spread of values.
std::string hyg_table(int rows) {
    std::string t = "id,hip,hd,proper,ra,dec,dist,pmra,pmdec,rv,mag,absmag,spect,ci\n";
    StarRandom rng(7);
    char line[256];
    for (int i = 0; i < rows; ++i) {
        double ra = 24 * rng.uniform(), dec = 180 * rng.uniform() - 90,
               mag = 12 * rng.uniform() - 1;
        double dist = rng.uniform() < 0.1 ? 100000.0 : 1000 * rng.uniform();
        double ci = 2.2 * rng.uniform() - 0.3;
        std::snprintf(line, sizeof line,
                      "%d,%d,%d,%s,%.6f,%.6f,%.4f,%.2f,%.2f,0,%.2f,%.3f,G2V,%.3f\n", i, i + 1,
                      1000 + i, i % 50 == 0 ? "\"Star, named\"" : "", ra, dec, dist,
                      rng.uniform() * 10, rng.uniform() * -10, mag, mag - 3, ci);
        t += line;
    }
    return t;
}

ImportOptions hyg_options() {
    ImportOptions o;
    table_preset("hyg", o.columns);
    o.distances = true;
    return o;
}

void BM_ImportCsv(benchmark::State& state) {
    const int rows = int(state.range(0));
    const std::string table = hyg_table(rows);
    const ImportOptions o = hyg_options();
    for (auto _ : state) {
        StringInput in(table);
        NullOutput out;
        StarDatabaseWriter writer(out, 2);
        ImportResult r = import_catalog(in, "hyg.csv", o, writer);
        writer.finish();
        benchmark::DoNotOptimize(r.stars);
    }
    state.SetItemsProcessed(state.iterations() * rows);
    state.SetBytesProcessed(state.iterations() * s64(table.size()));
    state.counters["rows/s"] =
        benchmark::Counter(double(state.iterations()) * rows, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportCsv)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// The same through files: read from the page cache, written atomically to a
// temporary file that is made durable before the rename.
void BM_ImportCsvFile(benchmark::State& state) {
    const int rows = int(state.range(0));
    const std::string in = "/tmp/nocteva-bench-" + std::to_string(getpid()) + ".csv";
    const std::string out = in + ".db";
    const std::string table = hyg_table(rows);
    std::ofstream(in, std::ios::binary) << table;
    const ImportOptions o = hyg_options();
    for (auto _ : state) benchmark::DoNotOptimize(import_catalog_file(in, out, o).stars);
    std::remove(in.c_str());
    std::remove(out.c_str());
    state.SetItemsProcessed(state.iterations() * rows);
    state.SetBytesProcessed(state.iterations() * s64(table.size()));
    state.counters["rows/s"] =
        benchmark::Counter(double(state.iterations()) * rows, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportCsvFile)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_Synth(benchmark::State& state) {
    SynthOptions o;
    o.stars = u64(state.range(0));
    o.distances = state.range(1) != 0;
    for (auto _ : state) {
        NullOutput out;
        StarDatabaseWriter writer(out, o.distances ? 2 : 1);
        synthesize_stars(o, writer);
        benchmark::DoNotOptimize(out.pos);
    }
    state.SetItemsProcessed(state.iterations() * s64(o.stars));
    state.counters["stars/s"] = benchmark::Counter(double(state.iterations()) * double(o.stars),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Synth)->Args({1 << 24, 0})->Args({1 << 24, 1})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

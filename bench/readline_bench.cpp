// Reading a catalogue line by line: BufferedInput::readline over a FileInput with
// a 64 KiB buffer, next to std::getline on an std::ifstream over the same file
// (with the library's default buffer, and with a 64 KiB one).
// The file is 200 MB of catalogue-like CSV lines, written once into a temporary
// directory (and read back once to have it in the page cache) and removed at the
// end. Rates are in megabytes (10^6 bytes) per second of wall-clock time.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/io.h"
#include "base/xception.h"
#include "osapi/osapi-common.h"

namespace {

const long long kFileBytes = 200LL * 1000 * 1000;
const int kBufferSize = 64 * 1024;

std::string catalogue_dir;
std::string catalogue_path;

// A line in the manner of a star catalogue export: an identifier, position,
// magnitudes, colour index, parallax and proper motion, a spectral type.
void append_line(std::string& out, unsigned& seed) {
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    static const char* const kTypes[] = {"G2V", "K0III", "A0V", "M1.5Ve", "B9IV", "F5V"};
    char line[200];
    unsigned id = next() % 2600000;
    int n = std::snprintf(
        line, sizeof line, "TYC %u-%u-1,%.8f,%+.8f,%.3f,%.3f,%+.3f,%.2f,%+.2f,%+.2f,%s\n",
        id / 1000, id % 1000, (next() % 36000000) / 100000.0, (next() % 18000000) / 100000.0 - 90.0,
        (next() % 1200) / 100.0 + 2.0, (next() % 1200) / 100.0 + 2.5,
        (next() % 4000) / 1000.0 - 0.5, (next() % 50000) / 100.0, (next() % 20000) / 100.0 - 100.0,
        (next() % 20000) / 100.0 - 100.0, kTypes[next() % 6]);
    out.append(line, size_t(n));
}

const std::string& catalogue() {
    if (!catalogue_path.empty()) return catalogue_path;
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/readline-bench-XXXXXX";
    if (!::mkdtemp(&templ[0])) XTHROW("mkdtemp(%s) failed", templ.c_str());
    catalogue_dir = templ;
    catalogue_path = catalogue_dir + "/catalogue.csv";
    std::ofstream out(catalogue_path, std::ios::binary);
    unsigned seed = 12345;
    std::string chunk;
    for (long long written = 0; written < kFileBytes; written += (long long)chunk.size()) {
        chunk.clear();
        while (chunk.size() < (1u << 20)) append_line(chunk, seed);
        out.write(chunk.data(), std::streamsize(chunk.size()));
    }
    if (!out.flush()) XTHROW("writing %s failed", catalogue_path.c_str());
    out.close();
    std::ifstream warm(catalogue_path, std::ios::binary);
    static char buf[1 << 16];
    while (warm.read(buf, sizeof buf)) {
    }
    return catalogue_path;
}

void report(benchmark::State& state, long long bytes, long long lines) {
    state.counters["MB/s"] = benchmark::Counter(double(bytes) * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
    state.counters["lines"] = double(lines);
}

void BM_ReadlineBufferedInput(benchmark::State& state) {
    const std::string& path = catalogue();
    long long bytes = 0, lines = 0;
    for (auto _ : state) {
        OSAPI::DiskFile file(path.c_str(), OSAPI::READ);
        OSAPI::FileInput source(file);
        BufferedInput in(source, kBufferSize);
        lines = 0;
        for (;;) {
            String line = in.readline();
            if (line.empty()) break;
            benchmark::DoNotOptimize(line.raw());
            ++lines;
        }
        bytes = in.curpos();
    }
    report(state, bytes, lines);
}
BENCHMARK(BM_ReadlineBufferedInput)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetlineIfstream(benchmark::State& state) {
    const std::string& path = catalogue();
    long long bytes = 0, lines = 0;
    std::vector<char> buffer(size_t(state.range(0)));
    for (auto _ : state) {
        std::ifstream in;
        // Argument 0: the library's own buffer; otherwise a buffer of that size.
        if (!buffer.empty()) in.rdbuf()->pubsetbuf(buffer.data(), std::streamsize(buffer.size()));
        in.open(path, std::ios::binary);
        std::string line;
        bytes = lines = 0;
        while (std::getline(in, line)) {
            benchmark::DoNotOptimize(line.data());
            ++lines;
        }
        bytes = (long long)std::filesystem::file_size(path);
    }
    report(state, bytes, lines);
}
BENCHMARK(BM_GetlineIfstream)
    ->Arg(0)
    ->Arg(kBufferSize)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
    if (!catalogue_dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(catalogue_dir, ec);
    }
    benchmark::Shutdown();
    return status;
}

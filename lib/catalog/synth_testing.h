#pragma once
// What the synthesis tests share: a database synthesized into memory.
#include <string>

#include "base/io.h"
#include "lib/catalog/database_writer.h"
#include "lib/catalog/synth.h"

namespace synth_testing {

// An output that keeps what is written, in order.
struct MemoryOutput : Output {
    std::string bytes;
    s64 curpos() const override { return s64(bytes.size()); }
    int write(const char* src, int n) override {
        bytes.append(src, size_t(n));
        return n;
    }
    s64 seek_from_start(long long) override { return curpos(); }
    s64 seek_from_curpos(long long) override { return curpos(); }
};

// The bytes of the database the options describe.
inline std::string synth(const SynthOptions& o) {
    MemoryOutput out;
    StarDatabaseWriter w(out, o.distances ? 2 : 1);
    synthesize_stars(o, w);
    return out.bytes;
}

}  // namespace synth_testing

#pragma once
// What the catalogue fuzzers share: an import run over the same bytes read
// whole and read in short pieces, whose outcomes must be the same.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/catalog/catalog_import.h"
#include "lib/catalog/string_input.h"

namespace fuzz_catalog {

// Hands out the text in pieces of 1 to 64 bytes, as a pipe might.
class ShortReads : public StringInput {
  public:
    ShortReads(std::string text, uint32_t seed) : StringInput(std::move(text)), state(seed | 1) {}
    int read(char* dst, int n) override {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        return StringInput::read(dst, std::min(n, int(1 + state % 64)));
    }

  private:
    uint32_t state;
};

struct Collect : StarSink {
    std::vector<CatalogStar> stars;
    void add(const CatalogStar& s) override { stars.push_back(s); }
};

// The stars, or the error's text.
struct Outcome {
    std::vector<CatalogStar> stars;
    std::string error;
    ImportResult result;
};

inline Outcome import(Input& in, const std::string& name, const ImportOptions& options) {
    Outcome o;
    Collect sink;
    try {
        o.result = import_catalog(in, name, options, sink);
    } catch (const UserError& e) {
        o.error = e.text().c_str();
    }
    o.stars = sink.stars;
    return o;
}

inline bool same(const CatalogStar& a, const CatalogStar& b) {
    return std::memcmp(&a.longitude, &b.longitude, 8) == 0 &&
           std::memcmp(&a.latitude, &b.latitude, 8) == 0 &&
           std::memcmp(&a.luminance, &b.luminance, 4) == 0 && a.color == b.color &&
           std::memcmp(&a.distance, &b.distance, 8) == 0;
}

// Imports `text` whole and in short reads; aborts when the outcomes differ or
// a star is written that a database must not hold.
inline void check_split_independence(const std::string& text, const std::string& name,
                                     const ImportOptions& options, uint32_t seed) {
    StringInput whole(text);
    ShortReads pieces(text, seed);
    Outcome a = import(whole, name, options);
    Outcome b = import(pieces, name, options);
    if (a.error != b.error || a.stars.size() != b.stars.size()) std::abort();
    for (size_t i = 0; i < a.stars.size(); ++i)
        if (!same(a.stars[i], b.stars[i])) std::abort();
    if (a.result.stars != b.result.stars || a.result.skipped != b.result.skipped ||
        a.result.filtered != b.result.filtered || a.result.colored != b.result.colored)
        std::abort();
    for (const CatalogStar& s : a.stars)
        if (!(s.longitude >= 0 && s.longitude < 360) || !(s.latitude >= -90 && s.latitude <= 90) ||
            !(s.luminance >= 0) || !std::isfinite(s.luminance) || !std::isfinite(s.distance) ||
            s.distance < 0)
            std::abort();
}

}  // namespace fuzz_catalog

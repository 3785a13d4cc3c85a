/*
 * Serves an in-memory string through the Input interface, keeping a read position that read and
 * both seeks advance. Reads stop at the end of the text, and seeks are clamped to between 0 and
 * the text's size, so the position never passes the end.
 */
#pragma once
// An Input over text held in memory: catalogues built by tests and benchmarks.
#include <algorithm>
#include <cstring>
#include <string>

#include "base/io.h"

class StringInput : public Input {
  public:
    explicit StringInput(std::string text) : text(std::move(text)) {}
    s64 curpos() const override { return s64(pos); }
    int read(char* dst, int n) override {
        // A negative n reads nothing, and pos ≤ size always holds, so the subtraction cannot wrap.
        size_t k = std::min(size_t(n < 0 ? 0 : n), text.size() - pos);
        std::memcpy(dst, text.data() + pos, k);
        pos += k;
        return int(k);
    }
    s64 seek_from_start(long long p) override {
        pos = std::min(size_t(p < 0 ? 0 : p), text.size());
        return s64(pos);
    }
    s64 seek_from_curpos(long long d) override { return seek_from_start(s64(pos) + d); }

  private:
    std::string text;
    size_t pos = 0;
};

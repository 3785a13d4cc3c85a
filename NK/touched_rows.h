#pragma once
// Which floats of each row of a kept frame may be non-zero after its last
// render, so that the next render clears only those: a frame of a sparse sky
// then costs what its stars cost, not what its size costs.
#include <cstddef>
#include <vector>

#include "base/types.h"

class TouchedRows {
  public:
    // Looks at every float of `rows` rows of `floats` floats, the rows
    // `stride` floats apart; notes each row's span of non-zero floats and
    // returns whether any float is NaN or infinite. With `written`, a flag
    // for each row, only the flagged rows are looked at: the others are known
    // to hold zeros.
    bool scan(const float* first, int rows, size_t floats, size_t stride,
              const u8* written = nullptr);
    // Zeroes the spans scan noted, when it noted them for this many rows of
    // this many floats; false otherwise, with nothing cleared (the caller
    // then clears everything).
    bool clear(float* first, int rows, size_t floats, size_t stride) const;
    // Every float of `rows` rows of `floats` floats is zero.
    void clean(int rows, size_t floats) {
        spans_.assign(size_t(rows), Span{0, 0});
        floats_ = floats;
    }
    // Nothing is known: the frame may hold anything.
    void forget() { spans_.clear(); }
    // Whether row y is known to hold only zeros.
    bool zero(int y) const {
        return y >= 0 && size_t(y) < spans_.size() && spans_[size_t(y)].end == 0;
    }

  private:
    struct Span {
        size_t begin, end;  // floats [begin, end) of the row; empty: all zero
    };
    std::vector<Span> spans_;  // one a row
    size_t floats_ = 0;
};

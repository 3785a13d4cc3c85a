#include "NK/touched_rows.h"

#include <cstring>

bool TouchedRows::scan(const float* first, int rows, size_t floats, size_t stride,
                       const u8* written) {
    spans_.assign(size_t(rows), Span{0, 0});
    floats_ = floats;
    u32 non_finite = 0;
    for (int y = 0; y < rows; ++y) {
        if (written && !written[y]) continue;
        const float* row = first + size_t(y) * stride;
        // A float is NaN or infinite when its exponent bits are all ones.
        // Testing the bits of every float without an early exit lets the
        // compiler do it many at a time.
        u32 any = 0;
        for (size_t i = 0; i < floats; ++i) {
            u32 bits;
            std::memcpy(&bits, row + i, 4);
            non_finite |= u32((bits & 0x7f800000u) == 0x7f800000u);
            any |= bits;
        }
        if (!any) continue;
        // Bits, not values: -0.0 must be cleared too.
        auto zero = [&](size_t i) {
            u32 bits;
            std::memcpy(&bits, row + i, 4);
            return bits == 0;
        };
        size_t begin = 0, end = floats;
        while (zero(begin)) ++begin;
        while (zero(end - 1)) --end;
        spans_[size_t(y)] = Span{begin, end};
    }
    return non_finite != 0;
}

bool TouchedRows::clear(float* first, int rows, size_t floats, size_t stride) const {
    if (spans_.size() != size_t(rows) || floats_ != floats || rows == 0) return false;
    for (int y = 0; y < rows; ++y) {
        const Span& s = spans_[size_t(y)];
        if (s.end > s.begin)
            std::memset(first + size_t(y) * stride + s.begin, 0, (s.end - s.begin) * sizeof(float));
    }
    return true;
}

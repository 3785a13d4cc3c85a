#include "lib/plate/zip_chunk.h"

#include <libdeflate.h>

#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Both halves are made in one pass; the first odd byte follows the last even one.
void split_and_difference(const uint8_t* raw, size_t n, uint8_t* out) {
    const size_t evens = (n + 1) / 2, odds = n / 2;
    uint8_t* even = out;
    uint8_t* odd = out + evens;
    even[0] = raw[0];
    if (odds > 0) odd[0] = uint8_t(raw[1] - raw[2 * (evens - 1)] + 128);
    size_t i = 1;
#if defined(__SSE2__)
    // 16 even and 16 odd bytes at a time, each from the 32 raw bytes at 2i and
    // the 32 starting two bytes earlier.
    const __m128i low = _mm_set1_epi16(0x00ff), bias = _mm_set1_epi8(char(0x80));
    auto load = [](const uint8_t* q) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    };
    for (; i + 16 <= odds; i += 16) {
        const __m128i a0 = load(raw + 2 * i), a1 = load(raw + 2 * i + 16);
        const __m128i b0 = load(raw + 2 * i - 2), b1 = load(raw + 2 * i + 14);
        const __m128i e = _mm_packus_epi16(_mm_and_si128(a0, low), _mm_and_si128(a1, low));
        const __m128i e_before = _mm_packus_epi16(_mm_and_si128(b0, low), _mm_and_si128(b1, low));
        const __m128i o = _mm_packus_epi16(_mm_srli_epi16(a0, 8), _mm_srli_epi16(a1, 8));
        const __m128i o_before = _mm_packus_epi16(_mm_srli_epi16(b0, 8), _mm_srli_epi16(b1, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(even + i),
                         _mm_add_epi8(_mm_sub_epi8(e, e_before), bias));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(odd + i),
                         _mm_add_epi8(_mm_sub_epi8(o, o_before), bias));
    }
#endif
    for (; i < odds; ++i) {
        even[i] = uint8_t(raw[2 * i] - raw[2 * i - 2] + 128);
        odd[i] = uint8_t(raw[2 * i + 1] - raw[2 * i - 1] + 128);
    }
    if (evens > odds && evens > 1) even[evens - 1] = uint8_t(raw[n - 1] - raw[n - 3] + 128);
}

ZipChunk::ZipChunk(int level) : compressor_(libdeflate_alloc_compressor(level)) {
    if (!compressor_) throw std::bad_alloc();
}

ZipChunk::~ZipChunk() {
    libdeflate_free_compressor(compressor_);
}

ZipChunk::Encoded ZipChunk::encode(const uint8_t* raw, size_t n) {
    if (n == 0) return {raw, 0};
    predicted_.resize(n);
    split_and_difference(raw, n, predicted_.data());
    // A stream as long as the raw bytes is no gain: stop short of it.
    stream_.resize(n);
    size_t size =
        libdeflate_zlib_compress(compressor_, predicted_.data(), n, stream_.data(), n - 1);
    if (size == 0) return {raw, n};
    return {stream_.data(), size};
}

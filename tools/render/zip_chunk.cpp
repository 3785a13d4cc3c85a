#include "tools/render/zip_chunk.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const uint64_t kAdlerBase = 65521;
// Bytes summed between reductions: far below what could overflow the 64-bit
// sums (b stays under 2^58 even for twice as many bytes).
const size_t kAdlerReduceEvery = size_t(1) << 24;

const int kMaxMatch = 258;     // the longest deflate match
const size_t kStoredMin = 64;  // shorter literal stretches are coded, longer ones copied
const size_t kStoredMax = 65535;

struct Code {
    uint32_t bits;  // already bit-reversed, ready to be written LSB first
    int length;
};

uint32_t reversed(uint32_t code, int length) {
    uint32_t r = 0;
    for (int i = 0; i < length; ++i) r |= ((code >> i) & 1u) << (length - 1 - i);
    return r;
}

// Deflate's fixed literal/length code.
Code fixed_code(int symbol) {
    if (symbol < 144) return {reversed(0x30 + symbol, 8), 8};
    if (symbol < 256) return {reversed(0x190 + symbol - 144, 9), 9};
    if (symbol < 280) return {reversed(symbol - 256, 7), 7};
    return {reversed(0xC0 + symbol - 280, 8), 8};
}

struct FixedTables {
    std::array<Code, 256> literal;
    // A match of distance 1 (a run of the byte before) for each length 3 to 258:
    // length symbol, its extra bits and the 5-bit distance code 0, as one code.
    std::array<Code, kMaxMatch + 1> run;

    FixedTables() {
        for (int v = 0; v < 256; ++v) literal[v] = fixed_code(v);
        static const int base[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                     15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                     67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const int extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        for (int len = 3; len <= kMaxMatch; ++len) {
            int i = 28;
            while (base[i] > len) --i;
            Code c = fixed_code(257 + i);
            c.bits |= uint32_t(len - base[i]) << c.length;
            c.length += extra[i] + 5;  // the distance code 0 is five zero bits
            run[len] = c;
        }
    }
};

const FixedTables& tables() {
    static const FixedTables t;
    return t;
}

// Writes bits least significant first into a buffer large enough for them.
class BitWriter {
  public:
    explicit BitWriter(uint8_t* out) : out_(out) {}

    void put(uint32_t bits, int length) {
        acc_ |= uint64_t(bits) << count_;
        count_ += length;
        if (count_ >= 32) {
            uint32_t word = uint32_t(acc_);
            std::memcpy(out_, &word, 4);  // little-endian, as the stream wants
            out_ += 4;
            acc_ >>= 32;
            count_ -= 32;
        }
    }
    // Pads to a byte boundary and writes out every pending bit.
    void align() {
        while (count_ > 0) {
            *out_++ = uint8_t(acc_);
            acc_ >>= 8;
            count_ = count_ > 8 ? count_ - 8 : 0;
        }
        acc_ = 0;
    }
    // Codes for n bytes, each looked up in the table. The state lives in locals
    // here: stores through the byte pointer could otherwise alias it.
    void codes(const uint8_t* p, size_t n, const Code* table) {
        uint64_t acc = acc_;
        int count = count_;  // below 32 between steps
        uint8_t* out = out_;
        size_t i = 0;
        // Three codes of at most 9 bits fit the 64-bit accumulator on top of
        // 31 pending bits; one 32-bit word goes out, or not, without a branch.
        for (; i + 3 <= n; i += 3) {
            const Code c0 = table[p[i]], c1 = table[p[i + 1]], c2 = table[p[i + 2]];
            acc |= uint64_t(c0.bits) << count;
            count += c0.length;
            acc |= uint64_t(c1.bits) << count;
            count += c1.length;
            acc |= uint64_t(c2.bits) << count;
            count += c2.length;
            const uint32_t word = uint32_t(acc);
            std::memcpy(out, &word, 4);
            const int full = count >= 32;
            out += 4 * full;
            acc >>= 32 * full;
            count -= 32 * full;
        }
        for (; i < n; ++i) {
            const Code c = table[p[i]];
            acc |= uint64_t(c.bits) << count;
            count += c.length;
            if (count >= 32) {
                uint32_t word = uint32_t(acc);
                std::memcpy(out, &word, 4);
                out += 4;
                acc >>= 32;
                count -= 32;
            }
        }
        acc_ = acc;
        count_ = count;
        out_ = out;
    }
    void bytes(const uint8_t* p, size_t n) {
        std::memcpy(out_, p, n);
        out_ += n;
    }
    uint8_t* position() const { return out_; }

  private:
    uint8_t* out_;
    uint64_t acc_ = 0;
    int count_ = 0;
};

// The deflate blocks of one stream: fixed-code blocks opened on demand,
// stored blocks in between, and an empty final block to close.
class DeflateBlocks {
  public:
    explicit DeflateBlocks(BitWriter& w) : w_(w), t_(tables()) {}

    void literals(const uint8_t* p, size_t n) {
        if (n == 0) return;
        if (n >= kStoredMin) return stored(p, n);
        open_fixed();
        w_.codes(p, n, t_.literal.data());
    }
    // `count` more copies of the byte just written; at least 3.
    void run(size_t count) {
        open_fixed();
        const Code& full = t_.run[kMaxMatch];
        for (; count >= size_t(kMaxMatch) + 3; count -= kMaxMatch) w_.put(full.bits, full.length);
        // Leave no tail shorter than a match: split the last stretch in two.
        if (count > size_t(kMaxMatch)) {
            const Code& a = t_.run[count - 3];
            w_.put(a.bits, a.length);
            count = 3;
        }
        w_.put(t_.run[count].bits, t_.run[count].length);
    }
    void finish() {
        close_fixed();
        w_.put(1, 1);  // final block
        w_.put(1, 2);  // fixed codes
        w_.put(0, 7);  // end of block
        w_.align();
    }

  private:
    void open_fixed() {
        if (open_) return;
        w_.put(0, 1);
        w_.put(1, 2);
        open_ = true;
    }
    void close_fixed() {
        if (!open_) return;
        w_.put(0, 7);  // end of block: symbol 256, seven zero bits
        open_ = false;
    }
    void stored(const uint8_t* p, size_t n) {
        close_fixed();
        while (n > 0) {
            const size_t len = n < kStoredMax ? n : kStoredMax;
            w_.put(0, 3);  // not final, stored
            w_.align();
            const uint8_t header[4] = {uint8_t(len), uint8_t(len >> 8), uint8_t(~len),
                                       uint8_t(~len >> 8)};
            w_.bytes(header, 4);
            w_.bytes(p, len);
            p += len;
            n -= len;
        }
    }

    BitWriter& w_;
    const FixedTables& t_;
    bool open_ = false;
};

// Length of the run of `value` starting at p[i], at most up to n.
size_t run_length(const uint8_t* p, size_t i, size_t n, uint8_t value) {
    const uint64_t pattern = 0x0101010101010101ull * value;
    size_t j = i;
#if defined(__SSE2__)
    const __m128i same = _mm_set1_epi8(char(value));
    auto equal = [&](size_t at) {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), same);
    };
    for (; j + 64 <= n; j += 64) {
        const __m128i all = _mm_and_si128(_mm_and_si128(equal(j), equal(j + 16)),
                                          _mm_and_si128(equal(j + 32), equal(j + 48)));
        if (_mm_movemask_epi8(all) != 0xffff) break;
    }
#endif
    for (uint64_t word; j + 8 <= n; j += 8) {
        std::memcpy(&word, p + j, 8);
        if (word != pattern) break;
    }
    while (j < n && p[j] == value) ++j;
    return j - i;
}

// EXR's ZIP preprocessing: even bytes then odd bytes, each replaced by its
// difference from the byte before (plus 128, modulo 256). Both halves are made
// in one pass; the first odd byte follows the last even one.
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

}  // namespace

void Adler32::bytes(const uint8_t* p, size_t n) {
    while (n > 0) {
        const size_t part = n < kAdlerReduceEvery ? n : kAdlerReduceEvery;
        uint64_t a = a_, b = b_;
        size_t i = 0;
        // Eight bytes a step: b gains 8 a and each byte weighted by how many
        // of the eight sums it enters, so the steps do not wait on each other.
        for (; i + 8 <= part; i += 8) {
            const uint8_t* q = p + i;
            const uint64_t sum = uint64_t(q[0]) + q[1] + q[2] + q[3] + q[4] + q[5] + q[6] + q[7];
            const uint64_t weighted = 8 * uint64_t(q[0]) + 7 * q[1] + 6 * q[2] + 5 * q[3] +
                                      4 * q[4] + 3 * q[5] + 2 * q[6] + q[7];
            b += 8 * a + weighted;
            a += sum;
        }
        for (; i < part; ++i) {
            a += p[i];
            b += a;
        }
        a_ = a;
        b_ = b;
        counted(part);
        p += part;
        n -= part;
    }
}

void Adler32::repeat(uint8_t value, size_t count) {
    while (count > 0) {
        // k more copies add k * value to a; b gains every a on the way.
        const uint64_t k = count < kAdlerReduceEvery ? count : kAdlerReduceEvery;
        b_ += k * a_ + value * (k * (k + 1) / 2);
        a_ += k * value;
        counted(k);
        count -= k;
    }
}

uint32_t Adler32::value() {
    reduce();
    return uint32_t((b_ << 16) | a_);
}

void Adler32::counted(size_t n) {
    since_reduced_ += n;
    if (since_reduced_ >= kAdlerReduceEvery) reduce();
}

void Adler32::reduce() {
    a_ %= kAdlerBase;
    b_ %= kAdlerBase;
    since_reduced_ = 0;
}

ZipChunkEncoder::Encoded ZipChunkEncoder::encode(const uint8_t* raw, size_t n) {
    if (n == 0) return {raw, 0};
    predicted_.resize(n);
    uint8_t* p = predicted_.data();
    split_and_difference(raw, n, p);

    // Room for the worst case, every byte a 9-bit literal plus block headers,
    // with a wide margin.
    stream_.resize(n + n / 4 + 64);
    BitWriter w(stream_.data());
    w.put(0x78, 8);  // zlib: deflate with a 32 KiB window
    w.put(0x01, 8);  // no dictionary, header check bits
    DeflateBlocks blocks(w);
    Adler32 adler;

    size_t literal_start = 0, i = 1;
    while (i + 3 <= n) {
        // Star light rarely repeats a byte: step over 8 bytes at a time while
        // none of them equals the byte before it.
        if (i + 9 <= n) {
            uint64_t cur, prev;
            std::memcpy(&cur, p + i, 8);
            std::memcpy(&prev, p + i - 1, 8);
            const uint64_t x = cur ^ prev;  // a zero byte where a byte repeats
            if (((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const uint8_t v = p[i - 1];
        if (p[i] != v || p[i + 1] != v || p[i + 2] != v) {
            ++i;
            continue;
        }
        blocks.literals(p + literal_start, i - literal_start);
        adler.bytes(p + literal_start, i - literal_start);
        const size_t count = run_length(p, i, n, v);
        blocks.run(count);
        adler.repeat(v, count);
        i += count;
        literal_start = i;
        i += 1;  // the byte after a run differs from the run, so no run starts there
    }
    blocks.literals(p + literal_start, n - literal_start);
    adler.bytes(p + literal_start, n - literal_start);
    blocks.finish();
    const uint32_t sum = adler.value();
    uint8_t check[4] = {uint8_t(sum >> 24), uint8_t(sum >> 16), uint8_t(sum >> 8), uint8_t(sum)};
    w.bytes(check, 4);

    const size_t size = size_t(w.position() - stream_.data());
    if (size >= n) return {raw, n};
    return {stream_.data(), size};
}

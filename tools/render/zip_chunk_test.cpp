// EXR ZIP chunks: every stream must inflate, with zlib itself, to exactly the
// bytes EXR's ZIP preprocessing makes of the chunk.
#include "tools/render/zip_chunk.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The decoder's side of EXR's ZIP: inflate, undo the differences, interleave.
std::vector<uint8_t> decode(const ZipChunkEncoder::Encoded& e, size_t n) {
    if (e.size == n) return std::vector<uint8_t>(e.data, e.data + n);  // stored raw
    std::vector<uint8_t> t(n + 1);
    uLongf got = uLongf(t.size());
    EXPECT_EQ(uncompress(t.data(), &got, e.data, uLong(e.size)), Z_OK);
    EXPECT_EQ(got, n);
    t.resize(n);
    for (size_t i = 1; i < n; ++i) t[i] = uint8_t(t[i - 1] + t[i] - 128);
    std::vector<uint8_t> raw(n);
    const uint8_t* even = t.data();
    const uint8_t* odd = t.data() + (n + 1) / 2;
    for (size_t i = 0; i < n; ++i) raw[i] = (i & 1) ? *odd++ : *even++;
    return raw;
}

// A row of float pixels as the render makes them: black, with star light in
// stretches of the given lengths (in floats).
std::vector<uint8_t> starry(size_t floats, const std::vector<size_t>& lit, unsigned seed) {
    std::vector<float> v(floats, 0.0f);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> light(1e-6f, 2.0f);
    size_t at = 7;
    for (size_t len : lit) {
        for (size_t i = 0; i < len && at < floats; ++i) v[at++] = light(rng);
        at += 1 + rng() % 300;
    }
    std::vector<uint8_t> bytes(floats * 4);
    std::memcpy(bytes.data(), v.data(), bytes.size());
    return bytes;
}

}  // namespace

TEST(ZipChunk, StreamsInflateToTheChunk) {
    std::mt19937 rng(5);
    struct Case {
        std::string name;
        std::vector<uint8_t> raw;
    };
    std::vector<Case> cases = {
        {"one byte", {42}},
        {"two bytes", {0, 0}},
        {"black", std::vector<uint8_t>(16 * 1920 * 16, 0)},
        {"odd length black", std::vector<uint8_t>(1001, 0)},
        {"short and long star stretches",
         starry(60000, {1, 2, 3, 10, 31, 32, 33, 200, 17000, 4}, 1)},
        {"dense stars", starry(30000, std::vector<size_t>(400, 40), 2)},
    };
    // Runs whose lengths sit on either side of the longest match.
    for (size_t run : {3, 4, 257, 258, 259, 260, 261, 262, 516, 517, 518, 519}) {
        std::vector<uint8_t> raw(2 * (run + 2) + 10, 7);
        raw[0] = 1, raw[1] = 200;
        cases.push_back({"run of " + std::to_string(run), raw});
    }
    std::vector<uint8_t> noise(70000);
    for (uint8_t& b : noise) b = uint8_t(rng());
    cases.push_back({"noise", noise});

    ZipChunkEncoder encoder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZipChunkEncoder::Encoded e = encoder.encode(c.raw.data(), c.raw.size());
        ASSERT_LE(e.size, c.raw.size());
        EXPECT_EQ(decode(e, c.raw.size()), c.raw);
    }
}

TEST(ZipChunk, BlackCompressesToAlmostNothingAndNoiseIsStoredRaw) {
    ZipChunkEncoder encoder;
    std::vector<uint8_t> black(16 * 1920 * 16, 0);
    EXPECT_LT(encoder.encode(black.data(), black.size()).size, black.size() / 100);

    std::mt19937 rng(9);
    std::vector<uint8_t> noise(4096);
    for (uint8_t& b : noise) b = uint8_t(rng());
    ZipChunkEncoder::Encoded e = encoder.encode(noise.data(), noise.size());
    EXPECT_EQ(e.data, noise.data());
    EXPECT_EQ(e.size, noise.size());
}

TEST(ZipChunk, AdlerMatchesZlib) {
    std::mt19937 rng(3);
    std::vector<uint8_t> bytes(20000);
    for (uint8_t& b : bytes) b = uint8_t(rng());
    // Pieces of bytes and runs, some long enough to need reducing on the way.
    uLong expected = adler32(0, nullptr, 0);
    Adler32 sum;
    for (size_t count :
         {size_t(0), size_t(1), size_t(5551), size_t(65521), size_t(200000), size_t(40000000)}) {
        sum.bytes(bytes.data(), 100 + count % 1000);
        expected = adler32(expected, bytes.data(), uInt(100 + count % 1000));
        std::vector<uint8_t> run(count, 255);
        sum.repeat(255, count);
        if (count) expected = adler32(expected, run.data(), uInt(run.size()));
        EXPECT_EQ(sum.value(), expected) << count;
    }
    Adler32 whole;
    whole.bytes(bytes.data(), bytes.size());
    EXPECT_EQ(whole.value(), adler32(adler32(0, nullptr, 0), bytes.data(), uInt(bytes.size())));
}

// The chunk buffers kept from one frame for the next: handed out empty, and
// never more memory kept than the bound.
#include <gtest/gtest.h>

#include "libimgops/star_chunk_segments.h"

namespace {

// A buffer holding n segments' worth of memory, with one segment in it.
ChunkSegments filled(size_t n) {
    ChunkSegments b;
    b.segments.reserve(n);
    b.rows.reserve(n);
    b.segments.push_back(StarSegment{});
    b.rows.push_back({3, 9});
    return b;
}

TEST(ChunkSegmentPool, KeepsEmptiedBuffersUpToItsBound) {
    const size_t one = filled(100).bytes();
    ChunkSegmentPool pool(2 * one + one / 2);

    std::vector<ChunkSegments> given;
    given.push_back(filled(100));
    given.push_back(ChunkSegments());  // holds nothing: not worth keeping
    given.push_back(filled(100));
    given.push_back(filled(100));  // past the bound: freed
    pool.give_back(given);
    EXPECT_TRUE(given.empty());
    EXPECT_EQ(pool.kept_bytes(), 2 * one);

    const std::vector<ChunkSegments> taken = pool.take(3);
    ASSERT_EQ(taken.size(), 3u);
    for (int i = 0; i < 2; i++) {
        EXPECT_TRUE(taken[i].segments.empty() && taken[i].rows.empty());
        EXPECT_EQ(taken[i].bytes(), one);
    }
    EXPECT_EQ(taken[2].bytes(), 0u);
    EXPECT_EQ(pool.kept_bytes(), 0u);
}

}  // namespace

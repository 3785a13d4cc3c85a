#pragma once
// What a chunk of records is drawn as, and the buffers that hold it from one
// frame to the next. Private to the engine.
#include <cstddef>
#include <mutex>
#include <vector>

#include "libimgops/star_streak_internal.h"

// A spot or streak segment of a star, ready to be drawn.
struct StarSegment {
    star_streak_detail::StreakShape shape;
    Color3 color;
};

// What one chunk of records is drawn as, in record order, and the rows each
// segment's box spans, kept apart so that a band runs through them quickly.
struct ChunkSegments {
    std::vector<StarSegment> segments;
    std::vector<star_streak_detail::RowBand> rows;

    void clear() {
        segments.clear();
        rows.clear();
    }
    // The memory the buffers hold, used or not.
    size_t bytes() const {
        return segments.capacity() * sizeof(StarSegment) +
               rows.capacity() * sizeof(star_streak_detail::RowBand);
    }
};

// Chunk buffers kept from one frame for the next. A frame's buffers grow on
// the threads that shade into them; were they freed at its end, the allocator
// would hand their pages back to the system, and the next frame would fault
// them in again, which on a virtual machine costs a few percent of a frame on
// two threads. At most most_bytes are kept; the rest is freed.
class ChunkSegmentPool {
  public:
    explicit ChunkSegmentPool(size_t most_bytes) : most_bytes_(most_bytes) {}

    // n empty buffers, those kept from earlier frames first.
    std::vector<ChunkSegments> take(size_t n);
    // Takes buffers back, emptied, up to the bound; those that hold no memory
    // are not worth keeping.
    void give_back(std::vector<ChunkSegments>& buffers);
    // The memory the kept buffers hold.
    size_t kept_bytes();

  private:
    std::mutex lock_;
    std::vector<ChunkSegments> kept_;
    size_t kept_bytes_ = 0;
    size_t most_bytes_;
};

// The buffers of one frame, taken from a pool shared by all frames and given
// back when the frame ends, however it ends.
class FrameChunkSegments {
  public:
    explicit FrameChunkSegments(size_t n);
    ~FrameChunkSegments();
    FrameChunkSegments(const FrameChunkSegments&) = delete;
    FrameChunkSegments& operator=(const FrameChunkSegments&) = delete;

    ChunkSegments* data() { return buffers_.data(); }

  private:
    std::vector<ChunkSegments> buffers_;
};

#include "libimgops/star_chunk_segments.h"

#include <new>

namespace {

// Enough for the buffers of a still frame or a short motion blur on many
// threads; a long blur's buffers, which may reach hundreds of megabytes, are
// freed with their frame.
const size_t kMostKeptBytes = 16u << 20;

ChunkSegmentPool& shared_pool() {
    static ChunkSegmentPool pool(kMostKeptBytes);
    return pool;
}

}  // namespace

std::vector<ChunkSegments> ChunkSegmentPool::take(size_t n) {
    std::vector<ChunkSegments> buffers(n);
    std::lock_guard<std::mutex> hold(lock_);
    for (size_t i = 0; i < n && !kept_.empty(); i++) {
        kept_bytes_ -= kept_.back().bytes();
        buffers[i] = std::move(kept_.back());
        kept_.pop_back();
    }
    return buffers;
}

void ChunkSegmentPool::give_back(std::vector<ChunkSegments>& buffers) {
    std::lock_guard<std::mutex> hold(lock_);
    for (ChunkSegments& b : buffers) {
        const size_t bytes = b.bytes();
        if (bytes == 0 || kept_bytes_ + bytes > most_bytes_) continue;
        b.clear();
        // A frame's end gives its buffers back, and must not fail for want of
        // memory to keep them: those it cannot keep are freed.
        try {
            kept_.push_back(std::move(b));
        } catch (const std::bad_alloc&) {
            break;
        }
        kept_bytes_ += bytes;
    }
    buffers.clear();
}

size_t ChunkSegmentPool::kept_bytes() {
    std::lock_guard<std::mutex> hold(lock_);
    return kept_bytes_;
}

FrameChunkSegments::FrameChunkSegments(size_t n) : buffers_(shared_pool().take(n)) {}

FrameChunkSegments::~FrameChunkSegments() {
    shared_pool().give_back(buffers_);
}

#include "tools/plate/encoded_chunk.h"

#include <cstring>

#include "tools/plate/zip_chunk.h"

void EncodedChunk::encode(ScanlinePacker& packer, int y0, int y1, bool zip) {
    packer.pack(y0, y1, raw_);
    stored_raw_ = true;
    if (!zip) return;
    // One compressor per thread, kept for the thread's life.
    thread_local ZipChunk deflate;
    const ZipChunk::Encoded e = deflate.encode(raw_.data(), raw_.size());
    if (e.data == raw_.data()) return;  // not smaller: stored as it is
    stored_.resize(e.size);
    std::memcpy(stored_.data(), e.data, e.size);
    stored_raw_ = false;
}

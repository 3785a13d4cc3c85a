#include "lib/plate/encoded_chunk.h"

#include <cstring>
#include <map>

#include "lib/plate/zip_chunk.h"

namespace {

template <class Bytes>
bool all_zero(const Bytes& bytes) {
    uint8_t any = 0;
    for (uint8_t b : bytes) any |= b;
    return any == 0;
}

}  // namespace

void EncodedChunk::encode(ScanlinePacker& packer, int y0, int y1, bool zip) {
    // One compressor per thread, kept for the thread's life.
    thread_local ZipChunk deflate;
    // Deflate is slow on the long runs of black sky, and a black chunk of a
    // given size always compresses to the same bytes: those are kept, per
    // size, once made.
    thread_local std::map<size_t, std::vector<uint8_t>> black_chunks;
    const size_t bytes = size_t(y1 - y0) * packer.line_bytes();
    // Rows known black need not even be packed once their bytes are kept.
    if (zip && packer.packs_to_zeros(y0, y1)) {
        auto kept = black_chunks.find(bytes);
        if (kept != black_chunks.end() && !kept->second.empty()) {
            stored_ = kept->second;
            stored_raw_ = false;
            return;
        }
    }
    raw_.resize(bytes);
    packer.pack(y0, y1, raw_.data());
    stored_raw_ = true;
    if (!zip) return;
    const bool black = all_zero(raw_);
    if (black) {
        auto kept = black_chunks.find(raw_.size());
        if (kept != black_chunks.end()) {
            stored_ = kept->second;
            stored_raw_ = stored_.empty();
            return;
        }
    }
    const ZipChunk::Encoded e = deflate.encode(raw_.data(), raw_.size());
    const bool smaller = e.data != raw_.data();
    if (smaller) {
        stored_.assign(e.data, e.data + e.size);
        stored_raw_ = false;
    }
    if (black) black_chunks[raw_.size()] = smaller ? stored_ : std::vector<uint8_t>();
}

#pragma once
// One chunk of an EXR file made ready to write: its lines packed and, for
// ZIP, compressed, held until the chunks before it are written. Chunks are
// made on several threads at once; each slot is reused from frame to frame.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/plate/scanline_packer.h"
#include "lib/plate/zero_page_allocator.h"

class EncodedChunk {
  public:
    // Lines y0 to y1 (exclusive) of the packer's frame; zip: compressed as
    // OpenEXR's ZIP and ZIPS store them.
    void encode(ScanlinePacker& packer, int y0, int y1, bool zip);

    const uint8_t* data() const { return stored_raw_ ? raw_.data() : stored_.data(); }
    size_t size() const { return stored_raw_ ? raw_.size() : stored_.size(); }

  private:
    // The packed lines; every byte is packed, so none is cleared first.
    std::vector<uint8_t, ZeroPageAllocator<uint8_t>> raw_;
    std::vector<uint8_t> stored_;  // the compressed chunk
    bool stored_raw_ = true;
};

#pragma once
// OpenEXR's ZIP compression of one chunk, through libdeflate.
//
// EXR's ZIP first splits the chunk's bytes into even and odd halves and
// replaces each byte by its difference from the one before, then deflates the
// result into a zlib stream. Black pixels become long runs of one byte value
// there, which libdeflate codes quickly at its low levels.
#include <cstddef>
#include <cstdint>
#include <vector>

struct libdeflate_compressor;

class ZipChunk {
  public:
    // libdeflate's level, 1 (fastest) to 12 (smallest).
    static const int DEFAULT_LEVEL = 4;

    explicit ZipChunk(int level = DEFAULT_LEVEL);
    ~ZipChunk();
    ZipChunk(const ZipChunk&) = delete;
    ZipChunk& operator=(const ZipChunk&) = delete;

    struct Encoded {
        const uint8_t* data;
        size_t size;
    };

    // Encodes one chunk's raw bytes: its scanlines in order, each holding every
    // channel's samples in turn, little-endian. Returns what EXR stores for the
    // chunk: the zlib stream, or the raw bytes themselves when the stream would
    // not be smaller. The result stays valid until the next call.
    Encoded encode(const uint8_t* raw, size_t n);

  private:
    libdeflate_compressor* compressor_;
    std::vector<uint8_t> predicted_;  // split and differenced
    std::vector<uint8_t> stream_;     // the zlib stream
};

// EXR's ZIP preprocessing: even bytes then odd bytes, each replaced by its
// difference from the byte before (plus 128, modulo 256).
void split_and_difference(const uint8_t* raw, size_t n, uint8_t* out);

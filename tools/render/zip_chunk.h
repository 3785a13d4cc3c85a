#pragma once
// OpenEXR's ZIP compression of one chunk, fast on the frames this program makes:
// mostly black, with star light in between.
//
// EXR's ZIP first splits the chunk's bytes into even and odd halves and replaces
// each byte by its difference from the one before, then deflates the result into
// a zlib stream. Black pixels become long runs of one byte value there. A
// general-purpose deflater still looks at every byte of those runs, which makes
// writing cost several times the render; this encoder finds them with word
// compares and codes each 258 bytes as one match. What is left, the low bits of
// star light, is close to random: it is coded with deflate's fixed codes, or
// copied into stored blocks when a stretch is long. The stream is ordinary
// deflate that every EXR reader inflates.
#include <cstddef>
#include <cstdint>
#include <vector>

class ZipChunkEncoder {
  public:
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
    std::vector<uint8_t> predicted_;  // split and differenced
    std::vector<uint8_t> stream_;     // the zlib stream
};

// The zlib checksum (Adler-32) of a stream, summed in 64 bits and reduced only
// now and then, since most pieces of a chunk are short.
class Adler32 {
  public:
    void bytes(const uint8_t* p, size_t n);
    // `count` copies of one byte value, in constant time.
    void repeat(uint8_t value, size_t count);
    uint32_t value();

  private:
    void counted(size_t n);
    void reduce();

    uint64_t a_ = 1, b_ = 0;
    size_t since_reduced_ = 0;
};

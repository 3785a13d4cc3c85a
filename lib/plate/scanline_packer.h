#pragma once
// Turns rows of a frame into the bytes of EXR scanlines: each scanline holds
// every channel's samples in turn, in the file's channel order, little-endian,
// in the colour space and with the alpha of the options.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/plate/color_space.h"
#include "lib/plate/exr_header_plan.h"
#include "lib/plate/rgba_frame.h"

class ScanlinePacker {
  public:
    // Keeps references to `frame`; the channels and sample type are the plan's.
    ScanlinePacker(const RgbaFrame& frame, const ExrHeaderPlan& plan, const ExrOptions& options);

    int channels() const { return channels_; }
    int sample_bytes() const { return half_ ? 2 : 4; }
    // Bytes of one scanline of the frame.
    size_t line_bytes() const { return size_t(frame_.width) * size_t(channels_ * sample_bytes()); }
    // Samples clamped to ±HALF_LIMIT so far.
    size_t clamped() const { return clamped_.load(); }
    // Throws UserError naming the colour space when any pixel packed so far
    // came out of its conversion as NaN.
    void check_converted() const;

    // Rows y0 to y1 (exclusive), scanline after scanline, into
    // out[0, (y1 - y0) * line_bytes()). Several threads may pack rows at once.
    void pack(int y0, int y1, uint8_t* out);
    // Whether rows y0 to y1 (exclusive) are known to pack to zeros only.
    bool packs_to_zeros(int y0, int y1) const {
        for (int y = y0; y < y1; ++y)
            if (!keeps_black_ || !frame_.known_black(y)) return false;
        return true;
    }

  private:
    void pack_line(const float* row, size_t w, float* dst);
    void pack_line(const float* row, size_t w, uint16_t* dst);

    const RgbaFrame& frame_;
    bool half_;
    int channels_;
    int source_[4];  // the RGBA component of each of the file's channels
    OutputTransform transform_;
    bool keeps_black_ = true;
    std::atomic<size_t> clamped_{0};
    std::atomic<size_t> nan_pixels_{0};
};

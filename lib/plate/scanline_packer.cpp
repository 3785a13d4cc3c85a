#include "lib/plate/scanline_packer.h"

#include <cstring>

#include "lib/plate/half_samples.h"

namespace {

// Red, green and blue all +0.0.
bool is_black(const float* px) {
    uint32_t bits[3];
    std::memcpy(bits, px, sizeof bits);
    return (bits[0] | bits[1] | bits[2]) == 0;
}

}  // namespace

ScanlinePacker::ScanlinePacker(const RgbaFrame& frame, const ExrHeaderPlan& plan,
                               const ExrOptions& options)
    : frame_(frame),
      half_(plan.half),
      channels_(int(plan.channels.size())),
      transform_(OutputColor::open(options), options.alpha) {
    for (int c = 0; c < channels_; ++c) source_[c] = plan.channels[size_t(c)].component;
    keeps_black_ = transform_.color().keeps_black();
}

void ScanlinePacker::pack(int y0, int y1, uint8_t* out) {
    const size_t w = size_t(frame_.width), line = line_bytes();
    for (int y = y0; y < y1; ++y) {
        uint8_t* dst = out + size_t(y - y0) * line;
        // A row known to be black packs to zeros, as pack_line would pack it.
        if (keeps_black_ && frame_.known_black(y)) {
            std::memset(dst, 0, line);
            continue;
        }
        if (half_)
            pack_line(frame_.row(y), w, reinterpret_cast<uint16_t*>(dst));
        else
            pack_line(frame_.row(y), w, reinterpret_cast<float*>(dst));
    }
}

// One scanline's float planes, as the file's channels are ordered.
void ScanlinePacker::pack_line(const float* row, size_t w, float* dst) {
    const int channels = channels_;
    const int* source = source_;
    size_t nan = 0;
    for (size_t x = 0; x < w; ++x) {
        // Most of a star field is black sky, which linear colour spaces and
        // every alpha keep black: the same as apply() gives, without its work.
        size_t end = x;
        while (keeps_black_ && end < w && is_black(row + 4 * end)) ++end;
        if (end > x) {
            for (int c = 0; c < channels; ++c)
                std::memset(dst + size_t(c) * w + x, 0, (end - x) * sizeof(float));
            x = end;
            if (x == w) break;
        }
        float px[4];
        transform_.apply(row + 4 * x, px);
        if (px[0] != px[0] || px[1] != px[1] || px[2] != px[2]) ++nan;
        for (int c = 0; c < channels; ++c) dst[size_t(c) * w + x] = px[source[c]];
    }
    if (nan) nan_pixels_ += nan;
}

void ScanlinePacker::check_converted() const {
    transform_.color().refuse_nan(nan_pixels_.load());
}

void ScanlinePacker::pack_line(const float* row, size_t w, uint16_t* dst) {
    // Each packing thread converts through a line of its own.
    thread_local std::vector<float> line;
    line.resize(w * size_t(channels_));
    pack_line(row, w, line.data());
    const size_t clamped = floats_to_halves(line.data(), dst, line.size());
    if (clamped) clamped_ += clamped;
}

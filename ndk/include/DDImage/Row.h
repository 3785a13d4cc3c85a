#pragma once
// One row of pixels, x to r - 1, for the red, green, blue and alpha channels.
// Buffers are addressed by absolute x: writable(c)[x] is the first pixel.
#include <vector>

#include "DDImage/Channel.h"

namespace DD {
namespace Image {

class Row {
  public:
    Row(int x, int r);

    int getLeft() const { return x_; }
    int getRight() const { return r_; }

    // Red, green, blue and alpha only; any other channel throws std::out_of_range.
    float* writable(Channel c);
    const float* operator[](Channel c) const;
    void erase(Channel c);  // fills the channel with zeros

    // Host side: whether channel c holds only zeros because the op erased it
    // and has not asked for it writable since; false says nothing. An op that
    // knows a row is black says so by erasing it, and the host need not look
    // at its pixels. (A pointer taken before erase must not be written after.)
    bool is_zero(Channel c) const;

  private:
    float* channel(Channel c) const;

    int x_, r_;
    std::vector<float> storage_;
    bool zero_[4] = {false, false, false, false};
};

}  // namespace Image
}  // namespace DD

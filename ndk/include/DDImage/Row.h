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

  private:
    int x_, r_;
    std::vector<float> storage_;
};

}  // namespace Image
}  // namespace DD

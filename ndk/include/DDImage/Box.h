/*
 * An integer rectangle: x and y are inclusive, r and t exclusive. w and h are plain differences,
 * so they are zero or negative when r <= x or t <= y.
 */
#pragma once
// An integer rectangle: x, y inclusive, r, t exclusive.

namespace DD {
namespace Image {

class Box {
  public:
    // The default box is one pixel, at (0, 0).
    Box() : x_(0), y_(0), r_(1), t_(1) {}
    Box(int x, int y, int r, int t) : x_(x), y_(y), r_(r), t_(t) {}

    int x() const { return x_; }
    int y() const { return y_; }
    int r() const { return r_; }
    int t() const { return t_; }
    int w() const { return r_ - x_; }
    int h() const { return t_ - y_; }
    void set(int x, int y, int r, int t) {
        x_ = x;
        y_ = y;
        r_ = r;
        t_ = t;
    }
    void set(const Box& b) { *this = b; }

    bool operator==(const Box& o) const {
        return x_ == o.x_ && y_ == o.y_ && r_ == o.r_ && t_ == o.t_;
    }
    bool operator!=(const Box& o) const { return !(*this == o); }

  private:
    int x_, y_, r_, t_;
};

}  // namespace Image
}  // namespace DD

#pragma once
// Where in time (and in which view) an op is evaluated.

namespace DD {
namespace Image {

class OutputContext {
  public:
    OutputContext() : frame_(0.0), view_(1) {}

    double frame() const { return frame_; }
    void setFrame(double frame) { frame_ = frame; }
    int view() const { return view_; }
    void setView(int view) { view_ = view; }

    bool operator==(const OutputContext& o) const { return frame_ == o.frame_ && view_ == o.view_; }
    bool operator!=(const OutputContext& o) const { return !(*this == o); }

  private:
    double frame_;
    int view_;
};

}  // namespace Image
}  // namespace DD

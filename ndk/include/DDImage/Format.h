#pragma once
// Image formats: a size with a pixel aspect ratio, and the working/full-size pair
// that a format knob stores.
#include "DDImage/Box.h"

namespace DD {
namespace Image {

class Format : public Box {
  public:
    Format() : Box(0, 0, 0, 0), pa_(1.0), name_(nullptr) {}
    Format(int width, int height, double pixel_aspect = 1.0)
        : Box(0, 0, width, height), pa_(pixel_aspect), name_(nullptr) {}

    int width() const { return w(); }
    int height() const { return h(); }
    double pixel_aspect() const { return pa_; }
    void pixel_aspect(double pa) { pa_ = pa; }
    const char* name() const { return name_; }
    void name(const char* n) { name_ = n; }  // a static text; not owned

    // The empty format (0 x 0) that format knobs hold until they are set.
    static Format None;

  private:
    double pa_;
    const char* name_;
};

// What a format knob stores: the working format and the full-size format.
// The formats themselves belong to the host.
class FormatPair {
  public:
    FormatPair() : format_(nullptr), fullSizeFormat_(nullptr) {}

    Format* format() const { return format_; }
    void format(Format* f) { format_ = f; }
    Format* fullSizeFormat() const { return fullSizeFormat_; }
    void fullSizeFormat(Format* f) { fullSizeFormat_ = f; }

  private:
    Format* format_;
    Format* fullSizeFormat_;
};

}  // namespace Image
}  // namespace DD

#pragma once
// A camera: an axis with a lens. Focal length and apertures share one unit
// (millimetres by convention).
#include "DDImage/AxisOp.h"

namespace DD {
namespace Image {

class CameraOp : public AxisOp {
  public:
    explicit CameraOp(Node* node);
    ~CameraOp() override;

    void knobs(Knob_Closure& f) override;

    double focal_length() const { return focal_length_; }
    double film_width() const { return haperture_; }   // horizontal aperture
    double film_height() const { return vaperture_; }  // vertical aperture

  protected:
    double focal_length_;
    double haperture_;
    double vaperture_;
};

}  // namespace Image
}  // namespace DD

#pragma once
// A camera: an axis with a lens. Focal length and apertures share one unit
// (millimetres by convention). Its window moves the picture in 2D after the
// projection: turned by win_roll degrees (counter-clockwise), scaled by
// win_scale and shifted by win_translate, in units of half the picture's
// width and height.
#include "DDImage/AxisOp.h"

namespace DD {
namespace Image {

class CameraOp : public AxisOp {
  public:
    explicit CameraOp(Node* node);
    ~CameraOp() override;

    void knobs(Knob_Closure& f) override;

    double focal_length() const { return focal_length_; }
    double film_width() const { return haperture_; }                // horizontal aperture
    double film_height() const { return vaperture_; }               // vertical aperture
    const double* win_translate() const { return win_translate_; }  // x, y
    const double* win_scale() const { return win_scale_; }          // x, y
    double win_roll() const { return win_roll_; }

  protected:
    double focal_length_;
    double haperture_;
    double vaperture_;
    double win_translate_[2];
    double win_scale_[2];
    double win_roll_;
};

}  // namespace Image
}  // namespace DD

#pragma once
// An op that places things in 3D: translate and rotate (in degrees, applied in
// the order of rot_order), evaluated into a world transform at the op's frame.
#include "DDImage/Matrix4.h"
#include "DDImage/Op.h"

namespace DD {
namespace Image {

class AxisOp : public Op {
  public:
    explicit AxisOp(Node* node);
    ~AxisOp() override;

    void knobs(Knob_Closure& f) override;

    // Valid after validate(): the world transform, and the same in single precision.
    const Matrix4d& worldTransform() const { return world_; }
    const Matrix4& matrix() const { return matrix_; }

    // Rotation orders, by knob index.
    static const char* const rotation_orders[];

  protected:
    void _validate(bool for_real) override;

    double translate_[3];
    double rotate_[3];
    double scaling_[3];
    int rot_order_;
    Matrix4d world_;
    Matrix4 matrix_;
};

}  // namespace Image
}  // namespace DD

// Axes and cameras: transforms evaluated from translate, rotate and scaling,
// and the host's own "Axis" and "Camera" classes.
#include <cmath>

#include "DDImage/CameraOp.h"
#include "DDImage/Knobs.h"
#include "ndk/transform.h"

namespace ndk {
namespace {

// Builds a 4x4 matrix that turns the plane of the two axes after `axis`: axis 0 (X) gives i = 1, j
// = 2 (y-z), and axis 2 (Z) gives i = 0, j = 1 (x-y).
DD::Image::Matrix4d rotation(int axis, double degrees) {
    using DD::Image::Matrix4d;
    const double a = degrees * (M_PI / 180.0);
    const double c = std::cos(a), s = std::sin(a);
    Matrix4d m;
    int i = (axis + 1) % 3, j = (axis + 2) % 3;  // the plane turned: y-z, z-x or x-y
    m.at(i, i) = c;
    m.at(i, j) = -s;
    m.at(j, i) = s;
    m.at(j, j) = c;
    return m;
}

}  // namespace

DD::Image::Matrix4d axis_transform(const double translate[3], const double rotate[3],
                                   const double scaling[3], const char* rot_order) {
    DD::Image::Matrix4d r;
    for (int i = 0; i < 3; ++i) {
        // Maps the letters 'X', 'Y', 'Z' to 0, 1, 2. Each rotation is multiplied on the left, so
        // for "ZXY" the result is Ry * Rx * Rz, with the first letter's rotation rightmost.
        int axis = rot_order[i] - 'X';
        r = rotation(axis, rotate[axis]) * r;
    }
    DD::Image::Matrix4d t, s;
    t.translation(translate[0], translate[1], translate[2]);
    s.scaling(scaling[0], scaling[1], scaling[2]);
    // Scaling is rightmost and translation leftmost, so a column vector is scaled, then rotated,
    // then moved.
    return t * r * s;
}

}  // namespace ndk

namespace DD {
namespace Image {

// The null entry ends the list for Enumeration_knob. Index 4 is "ZXY", the default below.
const char* const AxisOp::rotation_orders[] = {"XYZ", "XZY", "YXZ", "YZX", "ZXY", "ZYX", nullptr};

namespace {
const int kDefaultRotOrder = 4;  // ZXY
}

AxisOp::AxisOp(Node* node) : Op(node), rot_order_(kDefaultRotOrder) {
    for (int i = 0; i < 3; ++i) {
        translate_[i] = 0.0;
        rotate_[i] = 0.0;
        scaling_[i] = 1.0;
    }
}

AxisOp::~AxisOp() {}

void AxisOp::knobs(Knob_Closure& f) {
    XYZ_knob(f, translate_, "translate", "translate");
    XYZ_knob(f, rotate_, "rotate", "rotate");
    XYZ_knob(f, scaling_, "scaling", "scale");
    Enumeration_knob(f, &rot_order_, rotation_orders, "rot_order", "rotation order");
}

void AxisOp::_validate(bool) {
    // A stored order outside the six entries falls back to the default, so the index never reaches
    // the null terminator.
    const char* order =
        rotation_orders[(rot_order_ >= 0 && rot_order_ < 6) ? rot_order_ : kDefaultRotOrder];
    world_ = ndk::axis_transform(translate_, rotate_, scaling_, order);
    // Keeps the double-precision transform in world_ and copies all 16 entries, narrowed to float,
    // into matrix_.
    for (int i = 0; i < 16; ++i) matrix_.array()[i] = static_cast<float>(world_.array()[i]);
}

CameraOp::CameraOp(Node* node)
    : AxisOp(node),
      focal_length_(50.0),
      haperture_(24.576),
      vaperture_(18.672),
      win_translate_{0.0, 0.0},
      win_scale_{1.0, 1.0},
      win_roll_(0.0) {}

CameraOp::~CameraOp() {}

// Camera knobs follow the axis knobs. Each SetRange sets the slider range of the knob declared
// just before it.
void CameraOp::knobs(Knob_Closure& f) {
    AxisOp::knobs(f);
    Float_knob(f, &focal_length_, "focal", "focal length");
    SetRange(f, 5, 100);
    Float_knob(f, &haperture_, "haperture", "horiz aperture");
    SetRange(f, 0.1, 50);
    Float_knob(f, &vaperture_, "vaperture", "vert aperture");
    SetRange(f, 0.1, 50);
    XY_knob(f, win_translate_, "win_translate", "window translate");
    SetRange(f, -2, 2);
    XY_knob(f, win_scale_, "win_scale", "window scale");
    SetRange(f, 0.1, 10);
    Float_knob(f, &win_roll_, "winroll", "window roll");
    SetRange(f, -45, 45);
}

}  // namespace Image
}  // namespace DD

namespace ndk {
namespace {

using namespace DD::Image;

class Axis : public AxisOp {
  public:
    explicit Axis(Node* node) : AxisOp(node) {}
    const char* Class() const override { return "Axis"; }
    const char* node_help() const override { return "Places things in 3D."; }
};

class Camera : public CameraOp {
  public:
    explicit Camera(Node* node) : CameraOp(node) {}
    const char* Class() const override { return "Camera"; }
    const char* node_help() const override { return "A camera: a 3D transform with a lens."; }
};

Op* build_axis(Node* node) {
    return new Axis(node);
}
Op* build_camera(Node* node) {
    return new Camera(node);
}

// Registers each class name with its builder, which makes a new Axis or Camera for a node.
const Op::Description axis_description("Axis", build_axis);
const Op::Description camera_description("Camera", build_camera);

}  // namespace
}  // namespace ndk

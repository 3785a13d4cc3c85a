#pragma once
// Building an axis transform from its parts; shared by axis ops and the text
// form of axis knobs.
#include "DDImage/Matrix4.h"

namespace ndk {

// T * R * S for column vectors; rotations in degrees, turned in the order the
// letters of rot_order name ("ZXY": Z first, then X, then Y).
DD::Image::Matrix4d axis_transform(const double translate[3], const double rotate[3],
                                   const double scaling[3], const char* rot_order);

}  // namespace ndk

#pragma once
// One camera sample: where the renderer looks from at one instant of the
// shutter interval.
#include "base/newmatrix.h"

// One camera sample, in time order from shutter open to shutter close.
struct camera {
    DblMatrix4 view;  // world to camera, row vectors; the camera looks along +Z
    double focal;     // in the units of the screen window
    double znear;
    double zfar;  // <= 0: no far plane
};

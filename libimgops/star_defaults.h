#pragma once
// The default look: the values a node's look knobs start at, written once.
// The node's knobs take their defaults from here, and the settings tests and
// benchmarks draw with start from them, so that a changed default changes
// both. Saved scripts leave out knobs at their default value: changing one
// here changes how every such script renders.
#include "libimgops/star_projection.h"

namespace star_defaults {

constexpr double kBrightness = 5.0;
constexpr double kBias = 1.0;  // the settings hold its inverse, inv_bias
constexpr double kSaturation = 0.4;
constexpr double kTintStrength = 0.0;
constexpr double kTintColor[3] = {0.0, 0.0, 0.0};  // red, green, blue
constexpr double kLumMax = 0.5;                    // the ceiling after the bias
constexpr double kLumThreshold = 0.0001;
constexpr double kStarSize = 2.5;  // spot radius in 1/2000 of the frame width
constexpr double kStarAspect = 1.0;
constexpr op_stars_projection kProjection = OP_STARS_PERSPECTIVE;
constexpr bool kThreeD = true;
constexpr double kParallax = 100.0;

}  // namespace star_defaults

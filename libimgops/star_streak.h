#pragma once
// Drawing one star: an anisotropic Gaussian spot, or that spot smeared along a
// straight segment when the star moves during the shutter interval.
#include "base/newmatrix.h"
#include "libimgops/star_framebuffer.h"

// Which rows receive contributions (for interlaced output).
enum op_stars_lines : int {
    OP_STARS_LINES_ALL = 0,
    OP_STARS_LINES_EVEN = 1,
    OP_STARS_LINES_ODD = 2,  // any other value behaves the same
};

// Adds the star to the red, green and blue samples, attenuated by occlusion.
// The spot is intensity * exp(-(dx/sx)^2 - (dy/sy)^2); a segment from p0 to p1
// spreads exactly the same energy (intensity * pi * sx * sy) along its length.
// Nothing fainter than 1/6250 is drawn. Returns true when any sample got more than 0.
bool op_star_streak(const StarFramebuffer& dst, const Vector2& p0, const Vector2& p1,
                    float intensity, const Color3& color, float sx, float sy, op_stars_lines lines);

#pragma once
// A viewable preview of a frame: 8-bit sRGB PNG (no alpha, over black), each
// linear value scaled by 2^exposure, clipped to 0..1 and sRGB-encoded. Written
// atomically (see pending_file.h). Throws UserError.
#include <string>

#include "lib/plate/rgba_frame.h"

void write_png_preview(const std::string& path, const RgbaFrame& frame, double exposure);

// The 8-bit sRGB code of a linear value (clipped to 0..1, rounded).
unsigned char srgb_byte(float linear);

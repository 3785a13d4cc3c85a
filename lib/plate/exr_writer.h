#pragma once
// Writes a frame as an OpenEXR file in the colour space, channels, pixel type
// and compression of `options`, with the standard "chromaticities" attribute,
// the given attributes with their own types, and, when given, the camera's
// world-to-camera matrix as the standard "worldToCamera" attribute. The file is
// written atomically (see osapi/atomic_file_write.h). Throws UserError, and
// writes nothing, when the colour space's conversion gives NaN.
#include <cstddef>
#include <string>
#include <vector>

#include "lib/plate/exr_options.h"
#include "lib/plate/half_samples.h"
#include "lib/plate/rgba_frame.h"

// The file is packed and compressed on at most `threads` threads; its bytes
// do not depend on how many. Returns the number of samples clamped to
// ±HALF_LIMIT (always 0 for float).
size_t write_exr(const std::string& path, const RgbaFrame& frame,
                 const std::vector<FrameAttribute>& attributes, const float* world_to_camera,
                 const ExrOptions& options = ExrOptions(), int threads = 1);

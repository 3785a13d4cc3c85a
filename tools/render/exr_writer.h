#pragma once
// Writes a frame as an OpenEXR file: RGBA in 32-bit floats, ZIP compression,
// the attributes with their own types, and, when given, the camera's
// world-to-camera matrix as the standard "worldToCamera" attribute. The file is
// written atomically (see pending_file.h). Throws UserError.
#include <string>
#include <vector>

#include "tools/render/rgba_frame.h"

void write_exr(const std::string& path, const RgbaFrame& frame,
               const std::vector<FrameAttribute>& attributes, const float* world_to_camera);

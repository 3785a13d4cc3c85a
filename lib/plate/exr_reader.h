#pragma once
// Reads an OpenEXR file's R, G, B and A as floats into a frame, whatever the
// file's pixel type and compression: for checking what was written, and for
// taking a rendered frame back in.
#include <ImfForward.h>

#include <string>

#include "lib/plate/rgba_frame.h"

// Channels the file lacks read as `missing`. With `header`, the file's header
// is copied there. Throws OpenEXR's exceptions for files it cannot read.
RgbaFrame read_exr_frame(const std::string& path, Imf::Header* header = nullptr,
                         float missing = 0.0f);

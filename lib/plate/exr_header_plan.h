#pragma once
// What an EXR file's header holds, decided once from the frame, its attributes
// and the options. The writer through OpenEXR's core library and the one
// through its C++ library both write this plan, so what a header says is
// decided in one place for both.
#include <vector>

#include "lib/plate/exr_options.h"
#include "lib/plate/rgba_frame.h"

// One channel of the file: its name and the component of an RGBA pixel, after
// the output transform, that it holds.
struct ExrChannel {
    const char* name;
    int component;  // 0 red, 1 green, 2 blue, 3 alpha
};

struct ExrHeaderPlan {
    // The standard "chromaticities": CIE xy of the primaries and the white
    // point, in the single precision the file holds.
    struct Primaries {
        float red[2], green[2], blue[2], white[2];
    };

    int width = 0;
    int height = 0;
    float pixel_aspect = 1.0f;
    ExrCompression compression = ExrCompression::ZIP;
    bool half = true;  // every channel half floats; 32-bit floats otherwise
    // In the file's order: by name, as OpenEXR sorts them.
    std::vector<ExrChannel> channels;
    bool has_chromaticities = true;  // false where the colour space's are not known
    Primaries chromaticities = {};
    // The typed attributes in the order they are added, then
    // "nocteva/ocio_linear" when a studio config's space was taken as the
    // plate's linear Rec. 709, and the standard "worldToCamera" (row vectors)
    // last when there is a camera.
    std::vector<FrameAttribute> attributes;
};

// `world_to_camera` is 16 floats, row-major, or null for none.
ExrHeaderPlan plan_exr_header(const RgbaFrame& frame, const std::vector<FrameAttribute>& attributes,
                              const float* world_to_camera, const ExrOptions& options);

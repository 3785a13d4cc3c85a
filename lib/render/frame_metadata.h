#pragma once
// The header entries of a rendered frame: the node's knob values and the camera,
// gathered in the image library's metadata store and read back as typed
// attributes for the image writers.
//
// Tags: "nocteva/frame"; "nocteva/<knob>" for every knob (float and integer
// knobs as floats, the axis knob as a 4×4 matrix, the others as their script
// text); with a camera, "nocteva/camera/focal", "nocteva/camera/haperture",
// "nocteva/camera/vaperture" (mm) and "nocteva/camera/world" (its world matrix,
// row vectors); "nocteva/pixel_centres" (pixel centres at integer coordinates);
// "nocteva/sky/frame" naming the frame of the scene; with a site and time,
// "nocteva/sky/site" (latitude, longitude, height), "nocteva/sky/time" (UTC)
// and "nocteva/sky/north" (the azimuth of the scene's -Z axis); and "software".
#include <string>
#include <vector>

#include "lib/plate/rgba_frame.h"
#include "lib/render/camera_rig.h"

namespace DD {
namespace Image {
class Node;
}
}  // namespace DD

namespace Vren {
class ImageSpec;
}

// Fills `spec`'s metadata for one frame; `lens` and `camera_world` (16 values,
// the host's storage order) are null without a camera.
void describe_frame(const DD::Image::Node& node, int frame, const CameraPose* lens,
                    const float* camera_world, Vren::ImageSpec& spec);

// The site and instant of a frame's sky, with the scene's frame.
struct Site;
void describe_sky(const Site& site, const std::string& utc, double north, Vren::ImageSpec& spec);

// Every float, string and m44f entry of the store, as attributes of that type.
std::vector<FrameAttribute> frame_attributes(const Vren::ImageSpec& spec);

#pragma once
// The host's camera node for a render: a pose and film back, and, with a .chan
// camera, the file's motion as keys the host interpolates at any frame.
// Everything that drives the node (the command line, the OpenFX plug-in)
// builds its camera here, so their pictures agree bit for bit.
#include <memory>

#include "lib/render/camera_rig.h"
#include "lib/render/chan_file.h"
#include "ndk/host.h"

// A "Camera" node set to `base`, keyed through the motion of `chan` when it is
// not null. Throws UserError when the host refuses a value.
std::unique_ptr<DD::Image::Node> make_camera_node(const CameraPose& base, const ChanCamera* chan);

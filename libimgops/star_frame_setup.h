#pragma once
// What a frame's stars share, worked out once per frame: one world-to-screen
// matrix per camera sample, what tells from a rough direction that a sample
// shows a star nothing, the brightness gain, the spot radii in pixels and the
// colour decoding. Private to the engine.
#include "base/array.h"
#include "libimgops/star_camera.h"
#include "libimgops/star_projection_internal.h"
#include "libimgops/star_settings.h"
#include "libimgops/star_visibility.h"

struct StarFrameSetup {
    const StarFramebuffer& fb;
    StarScreen screen;          // the framebuffer's size and the screen window
    Array<DblMatrix4> xforms;   // one world-to-screen matrix per camera sample
    Array<UnseenForms> unseen;  // for each, what tells stars it surely shows nothing of
    float gain;                 // multiplies every star's luminance
    Vector2 spot;               // spot radii in pixels, at least 1
    // Linear value of every sRGB colour byte: the decoding depends on nothing else.
    float srgb_to_linear[256];

    // cams holds at least one sample.
    StarFrameSetup(const StarRendererData& data, const StarFramebuffer& fb,
                   const Array<camera>& cams);
};

// Linear light of one sRGB-encoded byte, in single precision.
float star_color_byte_to_linear(int byte);

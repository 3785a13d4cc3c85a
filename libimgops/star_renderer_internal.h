#pragma once
// The renderer's per-frame state, shared by its construction and the per-star step.
#include "libimgops/star_projection_internal.h"
#include "libimgops/star_renderer.h"
#include "libimgops/star_streak_internal.h"
#include "libimgops/star_visibility.h"

struct StarRenderer::PrivateData : StarWalk {
    const StarFramebuffer& fb;
    StarInput& input;
    const Array<camera>& cams;
    Array<DblMatrix4> xforms;  // one world-to-screen matrix per camera sample
    // For each, what tells from a rough direction that it shows a star nothing.
    Array<UnseenForms> unseen;
    float gain;    // multiplies every star's luminance
    Vector2 spot;  // spot radii in pixels, at least 1

    // Linear value of every sRGB colour byte: the decoding depends on nothing else.
    float srgb_to_linear[256];

    PrivateData(const StarFramebuffer& fb, StarInput& input, const Array<camera>& cams)
        : fb(fb), input(input), cams(cams), gain(0), spot() {
        count = input.count;
        mapped = dynamic_cast<MMAPStarFile*>(&input);
    }
};

// Linear light of one sRGB-encoded byte, in single precision.
float star_color_byte_to_linear(int byte);

struct StarRendererAccess {
    static StarRenderer::PrivateData& priv(StarRenderer& r) { return *r.priv; }
    static const StarRendererData& data(StarRenderer& r) { return r.data; }
};

// do_render_star that also counts the work the frame cannot avoid; for benchmarks.
bool count_star_work(StarRenderer& renderer, const star* s, StarWorkCount& count);

#include "libimgops/star_renderer.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "base/xception.h"
#include "libimgops/star_renderer_internal.h"

StarRenderer::StarRenderer(const StarRendererData& data, const StarFramebuffer& fb,
                           StarInput& input, const Array<camera>& cams)
    : data(data), priv(new PrivateData(fb, input, cams)), walk(priv.get()) {
    XASSERT(priv->cams.len() > 0);

    // One world-to-screen matrix per sample; perspective is folded in here so
    // that no matrix work happens per star.
    for (const camera& cam : cams) {
        if (data.projection == OP_STARS_PERSPECTIVE)
            priv->xforms.append(cam.view * DblMatrix4::perspective(cam.focal, cam.znear, cam.zfar));
        else
            priv->xforms.append(cam.view);
    }

    // Each of the n - 1 segments of a streak gets its share of the spot's energy.
    int n = cams.len();
    priv->gain = (float)(data.brightness * 4.0);
    if (n >= 2) priv->gain /= (float)(n - 1);

    // Radii are in 1/2000 of the framebuffer width; x is corrected for a window
    // whose shape differs from the framebuffer's.
    double W = fb.width, H = fb.height;
    double A = fabs((data.right - data.left) / (data.bottom - data.top));
    priv->spot[0] = (float)((double)(float)(data.star_size_x * 0.0005 * W) * ((W / H) / A));
    priv->spot[1] = (float)((data.star_size_y * 0.0005) * W);

    // A spot narrower than a pixel would alias: keep one pixel and dim it instead.
    if (priv->spot[0] < 1) {
        priv->gain *= priv->spot[0];
        priv->spot[0] = 1;
    }
    if (priv->spot[1] < 1) {
        priv->gain *= priv->spot[1];
        priv->spot[1] = 1;
    }

    // What tells, for each camera sample, stars it surely shows nothing of. A
    // still spot under perspective is also unseen when it lies off the picture
    // by more than the brightest spot's reach; the ceiling bounds every star.
    const float r = star_streak_detail::footprint_bound((float)data.lum_max * priv->gain);
    const bool picture = n == 1 && data.projection == OP_STARS_PERSPECTIVE && r >= 0;
    const StarScreen screen = {fb.width, fb.height, data.left, data.right, data.bottom, data.top};
    for (const DblMatrix4& m : priv->xforms)
        priv->unseen.append(picture ? unseen_forms(m, &screen, priv->spot[0] * (double)r + 2,
                                                   priv->spot[1] * (double)r + 2)
                                    : unseen_forms(m));

    for (int b = 0; b < 256; b++) priv->srgb_to_linear[b] = star_color_byte_to_linear(b);

    const int version = star_header_version(input.next());
    if (version == 0) XTHROW("error in star database file");
    if (version == 2) input.has_distance = true;
    priv->index = 1;
}

StarRenderer::~StarRenderer() {}

bool StarRenderer::render_next_star(bool& drawn) {
    if (priv->index >= priv->count) return false;
    if (data.brightness == 0.0) return false;
    const star* s = priv->mapped ? priv->mapped->next() : priv->input.next();
    // Records are read in file order: ask for those a page on in good time.
    __builtin_prefetch((const void*)((uintptr_t)s + 4096));
    bool d = do_render_star(s);
    drawn = drawn || d;
    priv->index++;
    return priv->index < priv->count;
}

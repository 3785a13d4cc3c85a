// The per-star step of the renderer: luminance shaping, colour, projection
// through every camera sample and drawing as a spot or a motion-blur streak.
#include <math.h>

#include "libimgops/star_projection_internal.h"
#include "libimgops/star_renderer_internal.h"

float star_color_byte_to_linear(int byte) {
    // sRGB decoding with the catalogue's own constants: the threshold is 0.03928,
    // and the scale is one ulp above the float nearest 1/1.055 so that byte 255
    // decodes to exactly 1.
    float c = byte * 0.003921568859368563f;
    if (c <= 0.0392800010740757f)
        c = c * 0.07739938050508499f;
    else
        c = powf((c + 0.054999999701976776f) * 0.9478673338890076f, 2.4000000953674316f);
    return c;
}

namespace {

inline bool draw(const StarFramebuffer& fb, const Vector2& p0, const Vector2& p1, float I,
                 const Color3& color, const Vector2& spot, op_stars_lines lines, NoStarWorkCount&) {
    return op_star_streak(fb, p0, p1, I, color, spot[0], spot[1], lines);
}
inline bool draw(const StarFramebuffer& fb, const Vector2& p0, const Vector2& p1, float I,
                 const Color3& color, const Vector2& spot, op_stars_lines lines,
                 StarWorkCount& count) {
    return star_streak_detail::star_streak(fb, p0, p1, I, color, spot[0], spot[1], lines, count);
}
inline void count_shaded(NoStarWorkCount&) {}
inline void count_shaded(StarWorkCount& c) {
    c.stars_shaded++;
}
inline void count_directed(NoStarWorkCount&) {}
inline void count_directed(StarWorkCount& c) {
    c.stars_directed++;
}

// Whether, from a rough direction, no camera sample can show anything of the
// star: hidden at every sample, or, for a still star under perspective, off the
// picture. False when unsure: for angles the rough direction does not handle,
// when a sphere joins hidden samples to visible ones, and for an unknown
// projection, whose error the exact projection raises.
bool surely_unseen(const StarRendererData& data, const StarRenderer::PrivateData& p, const star* s,
                   double distance) {
    const int n = p.xforms.len();
    if ((n > 1 && data.projection != OP_STARS_PERSPECTIVE) ||
        (unsigned)data.projection > OP_STARS_AZIMUTHAL_EQUIDISTANT)
        return false;
    StarDirection rough;
    if (!rough_star_direction(s->longitude, s->latitude, distance, data.parallax, rough))
        return false;
    bool unseen = true;
    for (int i = 0; i < n && unseen; i++) unseen = surely_unseen(p.unseen[i], rough);
    return unseen;
}

// Everything after the luminance cull.
template <typename Count>
bool shade_and_draw(const StarRendererData& data, StarRenderer::PrivateData& p, const star* s,
                    Count& count) {
    count_shaded(count);

    double distance = -1.0;  // infinitely far
    if (data.threed && p.input.has_distance) distance = s->distance;

    const int n = p.xforms.len();
    // Only a sphere joins a visible sample to a hidden one; otherwise a hidden
    // sample's position is never used.
    const bool place_hidden = n > 1 && data.projection != OP_STARS_PERSPECTIVE;

    // A star that no camera sample can see, usually for being behind the camera
    // or off the picture, is done with before its exact direction.
    if (surely_unseen(data, p, s, distance)) return false;

    // The star's direction is the same for every camera sample.
    count_directed(count);
    const StarDirection dir = star_direction(s->longitude, s->latitude, distance, data.parallax);
    const StarScreen screen = {p.fb.width, p.fb.height, data.left,
                               data.right, data.bottom, data.top};
    Vector2 prev = {};
    bool prev_visible = project_star(dir, p.xforms[0], data.projection, screen, prev, place_hidden);
    if (n == 1) {
        if (!prev_visible) return false;
        // A star off the picture is done with here, before its colour. The
        // brightest its spot can be stands in for its brightness: with a bias
        // exponent, which the ceiling still caps, the ceiling itself.
        float brightest = s->luminance;
        if (data.inv_bias != 1.0 || (double)brightest > data.lum_max)
            brightest = (float)data.lum_max;
        if (star_streak_detail::off_picture(p.fb, prev, prev, brightest * p.gain, p.spot[0],
                                            p.spot[1]))
            return false;
    }

    // Bias exponent, then the ceiling.
    float lum = s->luminance;
    if (data.inv_bias != 1.0) lum = powf(lum, (float)data.inv_bias);
    if ((double)lum > data.lum_max) lum = (float)data.lum_max;
    const float intensity = lum * p.gain;

    // Colour: decode, tint, then saturation towards grey 0.5.
    const float t = (float)data.tint_strength;
    const float k = (float)data.saturation;
    Color3 color;
    for (int ch = 0; ch < 3; ch++) {
        float c = p.srgb_to_linear[s->color[ch]];
        c = c * (1 - t) + t * data.tint_color[ch];
        color[ch] = c * k + (1 - k) * 0.5f;
    }

    if (n == 1) return draw(p.fb, prev, prev, intensity, color, p.spot, data.lines, count);

    // Motion blur: a chain of segments between consecutive samples. Under
    // perspective a segment needs both ends visible, so a star passing behind the
    // camera is never joined across; on the sphere one visible end suffices.
    bool result = false;
    for (int i = 1; i < n; i++) {
        Vector2 cur = {};
        bool visible = project_star(dir, p.xforms[i], data.projection, screen, cur, place_hidden);
        bool join = data.projection == OP_STARS_PERSPECTIVE ? (prev_visible && visible)
                                                            : (prev_visible || visible);
        if (join && draw(p.fb, prev, cur, intensity, color, p.spot, data.lines, count))
            result = true;
        prev = cur;
        prev_visible = visible;
    }
    return result;
}

}  // namespace

bool StarRenderer::shade_star(const star* s) {
    NoStarWorkCount none;
    return shade_and_draw(data, *priv, s, none);
}

bool count_star_work(StarRenderer& renderer, const star* s, StarWorkCount& count) {
    const StarRendererData& data = StarRendererAccess::data(renderer);
    if (data.lum_threshold > (double)s->luminance) return false;
    return shade_and_draw(data, StarRendererAccess::priv(renderer), s, count);
}

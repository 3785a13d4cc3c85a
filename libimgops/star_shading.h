#pragma once
// One star of the database, shaded and projected: its luminance shaped by the
// bias exponent and the ceiling, its colour decoded, tinted and saturated, its
// position under every camera sample, and the spot or the chain of streak
// segments it is drawn as. Private to the engine.
#include <math.h>

#include "libimgops/star_database.h"
#include "libimgops/star_frame_setup.h"
#include "libimgops/star_look.h"
#include "libimgops/star_streak_shape.h"
#include "libimgops/star_work_count.h"

namespace star_shading_detail {

// Whether, from a rough direction, no camera sample can show anything of the
// star: hidden at every sample, or, for a still star under perspective, off the
// picture. False when unsure: for angles the rough direction does not handle,
// when a sphere joins hidden samples to visible ones, and for an unknown
// projection, whose error the exact projection raises.
inline bool surely_unseen(const StarRendererData& data, const StarFrameSetup& f, const star* s,
                          double distance) {
    const int n = f.xforms.len();
    if ((n > 1 && data.projection != OP_STARS_PERSPECTIVE) ||
        (unsigned)data.projection > OP_STARS_AZIMUTHAL_EQUIDISTANT)
        return false;
    StarDirection rough;
    if (!rough_star_direction(s->longitude, s->latitude, distance, data.parallax, rough))
        return false;
    bool unseen = true;
    for (int i = 0; i < n && unseen; i++) unseen = surely_unseen(f.unseen[i], rough);
    return unseen;
}

}  // namespace star_shading_detail

// The look's luminance cull (star_look.h) under the settings' threshold. Every
// star meets it in shade_star; a zone meets it with its brightest star's
// luminance.
inline bool star_luminance_culled(const StarRendererData& data, float luminance) {
    return star_luminance_culled(data.lum_threshold, luminance);
}

// Culls star s by its luminance, then shades it and hands what it is drawn as
// to draw(p0, p1, intensity, colour), one call per spot or streak segment in
// drawing order; draw returns whether it touched the picture. has_distance:
// the database holds distances. Returns whether any draw did. Raises "unknown
// projection" for a projection outside the enumeration; a culled star never
// gets that far.
//
// The reference evaluation decodes every colour byte with powf and projects
// every star exactly; the fast one looks colours up in the frame's table and
// first turns away, from a rough direction or the spot's reach, stars that
// surely leave no trace. Both draw the same.
enum class StarEvaluation { kReference, kFast };

// The peak intensity of a star's spot, or of each segment of its streak: its
// luminance shaped by the bias exponent, then the ceiling, times the gain.
inline float star_intensity(const StarRendererData& data, const StarFrameSetup& f,
                            float luminance) {
    return star_shaped_luminance(luminance, data.inv_bias, data.lum_max) * f.gain;
}

// A star's colour: decoded, tinted, then saturated towards grey 0.5.
template <StarEvaluation E = StarEvaluation::kFast>
Color3 star_color(const StarRendererData& data, const StarFrameSetup& f, const star* s) {
    const float t = (float)data.tint_strength;
    const float k = (float)data.saturation;
    Color3 color;
    for (int ch = 0; ch < 3; ch++) {
        float c = E == StarEvaluation::kFast ? f.srgb_to_linear[s->color[ch]]
                                             : star_color_byte_to_linear(s->color[ch]);
        color[ch] = star_look_channel(c, t, data.tint_color[ch], k);
    }
    return color;
}

template <StarEvaluation E = StarEvaluation::kFast, typename Draw, typename Count>
bool shade_star(const StarRendererData& data, const StarFrameSetup& f, bool has_distance,
                const star* s, Draw&& draw, Count& count) {
    // Most records of a catalogue fail the luminance cull.
    if (star_luminance_culled(data, s->luminance)) return false;
    count_shaded(count);

    double distance = -1.0;  // infinitely far
    if (data.threed && has_distance) distance = s->distance;

    const int n = f.xforms.len();
    // Only a sphere joins a visible sample to a hidden one; otherwise a hidden
    // sample's position is never used.
    const bool place_hidden =
        E == StarEvaluation::kReference || (n > 1 && data.projection != OP_STARS_PERSPECTIVE);
    const bool fast = E == StarEvaluation::kFast;

    // A star that no camera sample can see, usually for being behind the camera
    // or off the picture, is done with before its exact direction.
    if (fast && star_shading_detail::surely_unseen(data, f, s, distance)) return false;

    // The star's direction is the same for every camera sample.
    count_directed(count);
    StarDirection dir = star_direction(s->longitude, s->latitude, distance, data.parallax);
    // Through the air: lifted, and dimmed per channel; nothing below the horizon.
    float transmission[3] = {1, 1, 1};
    if (data.atmosphere.on &&
        !star_through_air(data.atmosphere, s->longitude, s->latitude, dir.v, transmission))
        return false;
    Vector2 prev = {};
    bool prev_visible =
        project_star(dir, f.xforms[0], data.projection, f.screen, prev, place_hidden);
    if (n == 1 && !prev_visible) return false;
    if (n == 1 && fast) {
        // A star off the picture is done with here, before its colour. The
        // brightest its spot can be stands in for its brightness: with a bias
        // exponent, which the ceiling still caps, the ceiling itself.
        float brightest = s->luminance;
        if (data.inv_bias != 1.0 || (double)brightest > data.lum_max)
            brightest = (float)data.lum_max;
        // A twinkle may brighten a star beyond its own light.
        float most = 1;
        for (int ch = 0; ch < 3; ch++) most = transmission[ch] > most ? transmission[ch] : most;
        brightest *= most;
        if (star_streak_detail::off_picture(f.fb, prev, prev, brightest * f.gain, f.spot[0],
                                            f.spot[1]))
            return false;
    }

    const float intensity = star_intensity(data, f, s->luminance);
    Color3 color = star_color<E>(data, f, s);
    if (data.atmosphere.on)
        for (int ch = 0; ch < 3; ch++) color[ch] *= transmission[ch];

    if (n == 1) return draw(prev, prev, intensity, color);

    // Motion blur: a chain of segments between consecutive samples. Under
    // perspective a segment needs both ends visible, so a star passing behind the
    // camera is never joined across; on the sphere one visible end suffices.
    bool result = false;
    for (int i = 1; i < n; i++) {
        Vector2 cur = {};
        bool visible = project_star(dir, f.xforms[i], data.projection, f.screen, cur, place_hidden);
        bool join = data.projection == OP_STARS_PERSPECTIVE ? (prev_visible && visible)
                                                            : (prev_visible || visible);
        if (join && draw(prev, cur, intensity, color)) result = true;
        prev = cur;
        prev_visible = visible;
    }
    return result;
}

// Draws every star of input, which stands at its header, by the reference
// evaluation of shading and drawing alike, one star after the other: what the
// renderer's fast paths and threads are held to. Returns whether any star
// touched the framebuffer.
bool render_stars_reference(const StarRendererData& data, const StarFramebuffer& fb,
                            StarInput& input, const Array<camera>& cams);

// Shades and draws star s as the renderer does, the luminance cull included,
// and also counts the work the frame cannot avoid; for benchmarks.
bool count_star_work(const StarRendererData& data, const StarFrameSetup& f, bool has_distance,
                     const star* s, StarWorkCount& count);

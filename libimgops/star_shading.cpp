/*
 * Shades stars through shade_star in two ways: count_star_work uses the fast evaluation with the
 * counting streak drawer for benchmarks, while render_stars_reference draws every record with
 * exact shading and the reference streak, the standard the fast renderer is held to.
 */
#include "libimgops/star_shading.h"

#include "base/xception.h"
#include "libimgops/star_streak_internal.h"

bool count_star_work(const StarRendererData& data, const StarFrameSetup& f, bool has_distance,
                     const star* s, StarWorkCount& count) {
    auto draw = [&](const Vector2& p0, const Vector2& p1, float I, const Color3& color) {
        return star_streak_detail::star_streak(f.fb, p0, p1, I, color, f.spot[0], f.spot[1],
                                               data.lines, count);
    };
    return shade_star(data, f, has_distance, s, draw, count);
}

bool render_stars_reference(const StarRendererData& data, const StarFramebuffer& fb,
                            StarInput& input, const Array<camera>& cams) {
    if (!input.is_valid()) XTHROW("error in star database file");
    // A zero gain draws nothing, so no star is read.
    if (data.brightness == 0.0) return false;
    const StarFrameSetup f(data, fb, cams);
    NoStarWorkCount none;
    auto draw = [&](const Vector2& p0, const Vector2& p1, float I, const Color3& color) {
        return star_streak_reference(fb, p0, p1, I, color, f.spot[0], f.spot[1], data.lines);
    };
    bool drawn = false;
    // Record 0 is the header, so count - 1 stars follow it; for example, a count of 4 reads three
    // stars.
    for (u32 i = 1; i < input.count; i++) {
        const star* s = input.next();
        if (shade_star<StarEvaluation::kReference>(data, f, input.has_distance, s, draw, none))
            drawn = true;
    }
    return drawn;
}

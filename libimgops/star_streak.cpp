/*
 * Gives two ways to draw one star's streak that give the same bits: op_star_streak takes the fast
 * paths where the framebuffer's layout allows them, and star_streak_reference works one pixel at a
 * time.
 */
#include "libimgops/star_streak.h"

#include "libimgops/star_streak_internal.h"

using namespace star_streak_detail;

bool op_star_streak(const StarFramebuffer& dst, const Vector2& p0, const Vector2& p1,
                    float intensity, const Color3& color, float sx, float sy,
                    op_stars_lines lines) {
    // Neither entry point counts its work, so a NoStarWorkCount fills the counter the template
    // expects.
    NoStarWorkCount none;
    return star_streak<StreakEvaluation::kFast>(dst, p0, p1, intensity, color, sx, sy, lines, none);
}

bool star_streak_reference(const StarFramebuffer& dst, const Vector2& p0, const Vector2& p1,
                           float intensity, const Color3& color, float sx, float sy,
                           op_stars_lines lines) {
    NoStarWorkCount none;
    return star_streak<StreakEvaluation::kReference>(dst, p0, p1, intensity, color, sx, sy, lines,
                                                     none);
}

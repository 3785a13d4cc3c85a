#pragma once
// Drawing a streak of a known shape, over all rows of the framebuffer or a band
// of them. Private to the engine.
#include "libimgops/star_streak_rows.h"
#include "libimgops/star_streak_shape.h"
#include "libimgops/star_work_count.h"

namespace star_streak_detail {

// Framebuffer rows first to last, inclusive.
struct RowBand {
    int first, last;
};
constexpr RowBand kAllRows = {0, INT_MAX};

// How a streak's pixels are evaluated: the reference, one pixel at a time, or
// the fast paths where the framebuffer's layout allows them. Both give the
// same bits.
enum class StreakEvaluation { kReference, kFast };

// The rows of the streak's box that lie in band (none when first > last).
inline RowBand rows_in_band(const StreakShape& s, RowBand band) {
    return {s.first_row > band.first ? s.first_row : band.first,
            s.last_row < band.last ? s.last_row : band.last};
}

// Asks for the first kRowsAhead rows the streak draws in band. The caller does
// this, as early as it can: draw_streak_rows asks for the rows after those as
// it goes.
inline void fetch_first_rows(const StarFramebuffer& dst, const StreakShape& s, RowBand band,
                             RowFetch fetch) {
    const RowBand rows = rows_in_band(s, band);
    for (int iy = rows.first; iy <= rows.last && iy < rows.first + kRowsAhead; iy++)
        prefetch_row(dst, s, iy, fetch);
}

// Adds the rows of the streak that lie in band; the rows outside it are left
// alone. Drawing the bands of a frame one after the other, in any split, gives
// exactly the bits of drawing all rows at once. Its first rows are the
// caller's to ask for (fetch_first_rows). Returns whether any sample got more
// than 0.
template <StreakEvaluation E = StreakEvaluation::kFast, typename Count = NoStarWorkCount>
bool draw_streak_rows(const StarFramebuffer& dst, const StreakShape& s, const Color3& color,
                      op_stars_lines lines, RowBand band, Count& count) {
    const RowBand rows = rows_in_band(s, band);
    const int first = rows.first, last = rows.last;
    // A row's offset from the midpoint grows by one per row from the box's first
    // row on, rounded at every step: a band below it steps there the same way.
    float ty = (float)s.first_row - s.c_y;
    for (int iy = s.first_row; iy < first; iy++) ty += 1.0f;

    const bool fast = E == StreakEvaluation::kFast && interleaved(dst);
    StillRowColumns still;

    bool drawn = false;
    for (int iy = first; iy <= last; iy++, ty += 1.0f) {
        XASSERT(iy >= 0 && iy < dst.height);
        if (E == StreakEvaluation::kFast && iy + kRowsAhead <= last)
            prefetch_row(dst, s, iy + kRowsAhead);
        if (lines != OP_STARS_LINES_ALL && (iy & 1) != (lines == OP_STARS_LINES_EVEN ? 0 : 1))
            continue;
        RowSpan span;
        if (!row_span(dst, s, ty, span)) continue;
        bool row_drawn;
        if (!fast) {
            row_drawn = add_row_reference(dst, s, color, iy, ty, span, count);
        } else {
            bool fits = false;
            row_drawn = !s.streak &&
                        add_still_row_interleaved(dst, s, color, iy, ty, span, still, fits, count);
            if (!fits) row_drawn = add_row_interleaved(dst, s, color, iy, ty, span, count);
        }
        if (row_drawn) drawn = true;
    }
    return drawn;
}

template <StreakEvaluation E = StreakEvaluation::kFast, typename Count = NoStarWorkCount>
bool star_streak(const StarFramebuffer& dst, const Vector2& p0, const Vector2& p1, float I,
                 const Color3& color, float sx, float sy, op_stars_lines lines, Count& count) {
    StreakShape s;
    if (!streak_shape(dst, p0, p1, I, sx, sy, s)) return false;
    if (E == StreakEvaluation::kFast) fetch_first_rows(dst, s, kAllRows, RowFetch::kLoad);
    return draw_streak_rows<E>(dst, s, color, lines, kAllRows, count);
}

}  // namespace star_streak_detail

// op_star_streak evaluated one pixel at a time, as the formulas read: the
// reference its fast paths are held to.
bool star_streak_reference(const StarFramebuffer& dst, const Vector2& p0, const Vector2& p1,
                           float intensity, const Color3& color, float sx, float sy,
                           op_stars_lines lines);

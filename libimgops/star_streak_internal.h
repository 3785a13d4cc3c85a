#pragma once
// The streak rasterizer's body, shared by op_star_streak and by the engine's
// work-counting path used in benchmarks.
#include <math.h>

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "base/xception.h"
#include "libimgops/star_streak.h"

// Counts the pixels a frame evaluates: spot pixels cost one expf, streak pixels
// one expf and two erff.
struct StarWorkCount {
    unsigned long long stars_shaded = 0;  // passed the luminance cull
    unsigned long long spot_pixels = 0;
    unsigned long long streak_pixels = 0;
};

// Counting that compiles to nothing.
struct NoStarWorkCount {};

namespace star_streak_detail {

// Float to int as the hardware truncation does it: the most negative int for NaN
// and out-of-range values, so such boxes fail the bounds tests below.
inline int to_int(float f) {
    return (f >= -2147483648.0f && f < 2147483648.0f) ? (int)f : INT_MIN;
}
// fmaxf and fminf, inline: they are needed on every row of every star. A NaN
// argument yields the other one. (Of two zeros either may come back; where
// they are used below, the sign of a zero changes no pixel.)
inline float max_num(float a, float b) { return a > b ? a : (b != b ? a : b); }
inline float min_num(float a, float b) { return a < b ? a : (b != b ? a : b); }
inline float fmax_nan(float a, float b) { return (a != a || b != b) ? NAN : (a > b ? a : b); }
inline float fmin_nan(float a, float b) { return (a != a || b != b) ? NAN : (a < b ? a : b); }

inline void count_pixel(NoStarWorkCount&, bool) {}
inline void count_pixel(StarWorkCount& c, bool streak) {
    if (streak)
        c.streak_pixels++;
    else
        c.spot_pixels++;
}

template <typename Count>
bool star_streak(const StarFramebuffer& dst, const Vector2& p0, const Vector2& p1, float I,
                 const Color3& color, float sx, float sy, op_stars_lines lines, Count& count) {
    // A position that is not finite has no place on the picture; this also keeps
    // a half-infinite segment from smearing NaN into the samples.
    if (!(isfinite(p0[0]) && isfinite(p0[1]) && isfinite(p1[0]) && isfinite(p1[1])))
        return false;

    // Segment direction.
    float dx = p1[0] - p0[0], dy = p1[1] - p0[1];
    float L2 = dx * dx + dy * dy;
    float L = sqrtf(L2);
    float ux = dx, uy = dy;
    if (L2 != 0) ux = dx / L, uy = dy / L;

    // Footprint radius in spot radii: where the spot falls to 1/6250. NaN (and so
    // nothing drawn) for an intensity below that.
    float r = sqrtf(logf(6250.0f * I));
    float ext_x = sx * r, ext_y = sy * r;

    // Each row of a slanted streak only needs the columns near the line.
    float k, hs;
    if (fabsf(dy) > 0.000001f) {
        k = dx / dy;
        hs = sx * ext_x + fabsf(sy * ext_x * k);
    } else {
        k = 1e20f;
        hs = 1e20f;
    }

    // Bounding box, reaching one pixel past the rounded-down upper extent.
    int ix_hi = to_int(floorf(fmax_nan(p0[0], p1[0]) + ext_x));
    if (ix_hi < -1) return false;
    int ix_lo = to_int(floorf(fmin_nan(p0[0], p1[0]) - ext_x));
    if (dst.width <= ix_lo) return false;
    int iy_hi = to_int(floorf(fmax_nan(p0[1], p1[1]) + ext_y));
    if (iy_hi < -1) return false;
    int iy_lo = to_int(floorf(fmin_nan(p0[1], p1[1]) - ext_y));
    if (dst.height <= iy_lo) return false;
    int first = iy_lo > 0 ? iy_lo : 0;
    int last = iy_hi + 1 < dst.height - 1 ? iy_hi + 1 : dst.height - 1;
    if (first > last) return false;
    float x_min = (float)(ix_lo > 0 ? ix_lo : 0);
    float x_max = (float)(ix_hi + 1 < dst.width - 1 ? ix_hi + 1 : dst.width - 1);

    const float sx2 = sx * sx, sy2 = sy * sy;
    const float Q = sy * sy * ux * ux + sx * sx * uy * uy;
    const float c_y = (p0[1] + p1[1]) * 0.5f;
    const float c_x = (p0[0] + p1[0]) * 0.5f;
    const float sqrtQ = sqrtf(Q);
    const float A = 0.88622695f * sx * sy / sqrtQ;  // sqrt(pi)/2 * sx * sy / sqrt(Q)
    const float B = 1 / (sqrtQ * sx * sy);
    const float H_plus = 0.5f * L * Q;
    const float H_minus = -0.5f * L * Q;
    const float I_over_L = I / L;
    const float wx = sy * sy * ux;  // w = wx * t + wy * ty
    const float wy = sx * sx * uy;
    const bool streak = L > 0.00001f;

    // A star touches a few pixels on each of several rows, each row in its own
    // cache lines and page: ask for the rows ahead of time so that their fetches
    // overlap instead of stalling one after the other.
    const int ahead = 12;
    auto apart = [&](const float* c) { return llabs((intptr_t)c - (intptr_t)dst.a) >= 64; };
    const bool planar = apart(dst.r) || apart(dst.g) || apart(dst.b);
    const int px_per_line = dst.pixel_stride > 0 && dst.pixel_stride < 16 ? 16 / dst.pixel_stride : 1;
    auto prefetch_row = [&](int iy) {
        float x_c = k < 100000 ? ((c_y + ((float)iy - c_y)) - p0[1]) * k + p0[0] : c_x;
        float lo = max_num(x_c - hs, x_min), hi = min_num(x_max, x_c + hs);
        if (!(lo <= hi)) return;
        int ix = (int)lo, ix_end = (int)hi;
        const long row = (long)iy * dst.row_stride;
        // A real load first: a prefetch that misses the TLB may be dropped, a
        // load is not, and independent loads of several rows overlap.
        (void)*(volatile const float*)&dst.a[row + (long)ix * dst.pixel_stride];
        for (;; ix += px_per_line) {
            if (ix > ix_end) ix = ix_end;
            long at = row + (long)ix * dst.pixel_stride;
            __builtin_prefetch(dst.a + at, 0);
            __builtin_prefetch(dst.r + at, 1);
            if (planar) {
                __builtin_prefetch(dst.g + at, 1);
                __builtin_prefetch(dst.b + at, 1);
            }
            if (ix == ix_end) break;
        }
    };
    for (int iy = first; iy <= last && iy < first + ahead; iy++) prefetch_row(iy);

    bool drawn = false;
    float ty = (float)first - c_y;
    for (int iy = first; iy <= last; iy++, ty += 1.0f) {
        XASSERT(iy >= 0 && iy < dst.height);
        if (iy + ahead <= last) prefetch_row(iy + ahead);
        if (lines != OP_STARS_LINES_ALL && (iy & 1) != (lines == OP_STARS_LINES_EVEN ? 0 : 1))
            continue;

        // Where the segment's line crosses this row.
        float x_c = k < 100000 ? ((c_y + ty) - p0[1]) * k + p0[0] : c_x;
        float x_left = max_num(x_c - hs, x_min);
        float x0 = floorf(x_left);
        float x_end = ceilf(min_num(x_max, x_c + hs));
        float t0 = x0 - c_x, t_end = x_end - c_x;
        if (!(t_end >= t0)) continue;
        if (x0 >= dst.width) continue;

        const float ty_term = ty * ty / sy2;
        const float ty_w = wy * ty;
        const long row = (long)iy * dst.row_stride;
        int ix = (int)x0;
        float t = t0;
        do {
            XASSERT(ix >= 0 && ix < dst.width);
            long at = row + (long)ix * dst.pixel_stride;
            float o = dst.a[at];
            if (!(o >= 1)) {
                float v;
                if (streak) {
                    float c = t * uy - ty * ux;  // signed distance from the line
                    float w = wx * t + ty_w;     // position along it
                    v = A * expf(-c * c / Q) *
                        (erff((H_plus - w) * B) - erff((H_minus - w) * B)) * I_over_L;
                } else {
                    v = I * expf(-t * t / sx2 - ty_term);
                }
                count_pixel(count, streak);
                float contribution = (1 - o) * v;
                dst.r[at] += color[0] * contribution;
                dst.g[at] += color[1] * contribution;
                dst.b[at] += color[2] * contribution;
                if (contribution > 0) drawn = true;
            }
            t += 1.0f;
            ix++;
        } while (t <= t_end && ix < dst.width);
    }
    return drawn;
}

}  // namespace star_streak_detail

#pragma once
// The shape of one star's streak on the framebuffer: its direction and length,
// how far its footprint reaches, the box of pixels it may touch and the terms
// its pixels' values share. Private to the engine.
#include <math.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "libimgops/star_streak.h"

namespace star_streak_detail {

// A spot is drawn out to where it falls to 1/kFootprintContrast of unit
// intensity; a star whose peak is below that (kFaintestDrawn) draws nothing.
constexpr float kFootprintContrast = 6250.0f;
constexpr float kFaintestDrawn = 1.0f / kFootprintContrast;
// A segment whose rows rise by no more than this is level: every row spans the
// whole box, and its slope and half-span are kUnbounded.
constexpr float kLevelRise = 0.000001f;
constexpr float kUnbounded = 1e20f;
// Rows of a segment steeper than this (in x per row) are centred on the
// segment's midpoint instead of where its line crosses them.
constexpr float kSteepestCrossing = 100000.0f;
// A segment shorter than this, in pixels, is drawn as a still spot.
constexpr float kShortestStreak = 0.00001f;
// sqrt(pi) / 2, the integral of exp(-u^2) over u >= 0.
constexpr float kHalfSqrtPi = 0.88622695f;

// Float to int as the hardware truncation does it: the most negative int for NaN
// and out-of-range values, so such boxes fail the bounds tests below.
inline int to_int(float f) {
    return (f >= -2147483648.0f && f < 2147483648.0f) ? (int)f : INT_MIN;
}
// fmaxf and fminf, inline: they are needed on every row of every star. A NaN
// argument yields the other one. (Of two zeros either may come back; where
// they are used, the sign of a zero changes no pixel.)
inline float max_num(float a, float b) {
    return a > b ? a : (b != b ? a : b);
}
inline float min_num(float a, float b) {
    return a < b ? a : (b != b ? a : b);
}
// Larger and smaller of two, NaN when either is: a NaN position fails the box.
inline float fmax_nan(float a, float b) {
    return (a != a || b != b) ? NAN : (a > b ? a : b);
}
inline float fmin_nan(float a, float b) {
    return (a != a || b != b) ? NAN : (a < b ? a : b);
}

// An upper bound on the footprint radius sqrt(log(kFootprintContrast I)), in
// spot radii, from the exponent alone (log x < e ln 2 for x < 2^e), so without
// a logarithm. NaN when there is no footprint (I below kFaintestDrawn, or NaN)
// or I is not finite.
inline float footprint_bound(float I) {
    const float x = kFootprintContrast * I;
    uint32_t bits;
    memcpy(&bits, &x, sizeof bits);
    const int e = (int)((bits >> 23) & 0xff) - 126;  // x < 2^e for x >= 1
    if (!(x >= 1.0f && e <= 128)) return NAN;
    return sqrtf((float)e * 0.6932f);  // ln 2, rounded up
}

// Whether a spot of intensity at most I, smeared from p0 to p1, certainly
// leaves no trace on the picture; tells without a logarithm. False when unsure.
inline bool off_picture(const StarFramebuffer& dst, const Vector2& p0, const Vector2& p1, float I,
                        float sx, float sy) {
    const float r = footprint_bound(I);
    if (!(r >= 0 && sx > 0 && sy > 0)) return false;
    // The box reaches a pixel past the footprint; one more covers rounding.
    const float reach_x = sx * r + 2.0f, reach_y = sy * r + 2.0f;
    const float x_lo = p0[0] < p1[0] ? p0[0] : p1[0], x_hi = p0[0] < p1[0] ? p1[0] : p0[0];
    const float y_lo = p0[1] < p1[1] ? p0[1] : p1[1], y_hi = p0[1] < p1[1] ? p1[1] : p0[1];
    return x_hi + reach_x < 0.0f || x_lo - reach_x > (float)dst.width || y_hi + reach_y < 0.0f ||
           y_lo - reach_y > (float)dst.height;
}

// Everything about a segment that is the same for all of its pixels. Offsets
// (t, ty) of a pixel are measured from the segment's midpoint (c_x, c_y).
struct StreakShape {
    float I;                  // peak of the still spot
    float sx, sy;             // 1/e radii in pixels
    float x0, y0;             // the segment's start
    float ux, uy;             // unit direction; zero for a point
    float L;                  // length in pixels
    bool streak;              // long enough to be integrated along its length
    float c_x, c_y;           // midpoint
    float k;                  // x change per row, or kUnbounded for a level segment
    float hs;                 // half-width of each row's span around the line
    int first_row, last_row;  // the box's rows on the framebuffer
    float x_min, x_max;       // and its columns
    // Terms of the streak integral (see streak_value).
    float Q, A, B, H_plus, H_minus, I_over_L, wx, wy;
};

// The shape of the spot of peak I and radii sx, sy smeared from p0 to p1 on
// dst. False when it leaves nothing on the picture: a position that is not
// finite, I below kFaintestDrawn or NaN, or a box wholly off the framebuffer.
inline bool streak_shape(const StarFramebuffer& dst, const Vector2& p0, const Vector2& p1, float I,
                         float sx, float sy, StreakShape& s) {
    // A position that is not finite has no place on the picture; this also keeps
    // a half-infinite segment from smearing NaN into the samples.
    if (!(isfinite(p0[0]) && isfinite(p0[1]) && isfinite(p1[0]) && isfinite(p1[1]))) return false;

    // Most calls of a frame come from stars off the picture: turn those away
    // before paying for the footprint radius's logarithm. Anything this lets
    // through still meets the exact tests below.
    if (!(kFootprintContrast * I >= 1.0f)) return false;  // below the cut-off, or NaN
    if (off_picture(dst, p0, p1, I, sx, sy)) return false;

    s.I = I, s.sx = sx, s.sy = sy;
    s.x0 = p0[0], s.y0 = p0[1];

    // Segment direction.
    const float dx = p1[0] - p0[0], dy = p1[1] - p0[1];
    const float L2 = dx * dx + dy * dy;
    s.L = sqrtf(L2);
    s.ux = dx, s.uy = dy;
    if (L2 != 0) s.ux = dx / s.L, s.uy = dy / s.L;
    s.streak = s.L > kShortestStreak;

    // Footprint radius in spot radii: where the spot falls to kFaintestDrawn.
    const float r = sqrtf(logf(kFootprintContrast * I));
    const float ext_x = sx * r, ext_y = sy * r;

    // Each row of a slanted streak only needs the columns near the line.
    if (fabsf(dy) > kLevelRise) {
        s.k = dx / dy;
        s.hs = sx * ext_x + fabsf(sy * ext_x * s.k);
    } else {
        s.k = kUnbounded;
        s.hs = kUnbounded;
    }

    // Bounding box, reaching one pixel past the rounded-down upper extent.
    const int ix_hi = to_int(floorf(fmax_nan(p0[0], p1[0]) + ext_x));
    if (ix_hi < -1) return false;
    const int ix_lo = to_int(floorf(fmin_nan(p0[0], p1[0]) - ext_x));
    if (dst.width <= ix_lo) return false;
    const int iy_hi = to_int(floorf(fmax_nan(p0[1], p1[1]) + ext_y));
    if (iy_hi < -1) return false;
    const int iy_lo = to_int(floorf(fmin_nan(p0[1], p1[1]) - ext_y));
    if (dst.height <= iy_lo) return false;
    s.first_row = iy_lo > 0 ? iy_lo : 0;
    s.last_row = iy_hi + 1 < dst.height - 1 ? iy_hi + 1 : dst.height - 1;
    if (s.first_row > s.last_row) return false;
    s.x_min = (float)(ix_lo > 0 ? ix_lo : 0);
    s.x_max = (float)(ix_hi + 1 < dst.width - 1 ? ix_hi + 1 : dst.width - 1);

    s.c_y = (p0[1] + p1[1]) * 0.5f;
    s.c_x = (p0[0] + p1[0]) * 0.5f;
    s.Q = sy * sy * s.ux * s.ux + sx * sx * s.uy * s.uy;
    const float sqrtQ = sqrtf(s.Q);
    s.A = kHalfSqrtPi * sx * sy / sqrtQ;
    s.B = 1 / (sqrtQ * sx * sy);
    s.H_plus = 0.5f * s.L * s.Q;
    s.H_minus = -0.5f * s.L * s.Q;
    s.I_over_L = I / s.L;
    s.wx = sy * sy * s.ux;
    s.wy = sx * sx * s.uy;
    return true;
}

}  // namespace star_streak_detail

#pragma once
// The streak rasterizer's body, shared by op_star_streak and by the engine's
// work-counting path used in benchmarks.
#include <math.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/xception.h"
#include "libimgops/star_streak.h"

// Counts the pixels a frame evaluates: spot pixels cost one expf, streak pixels
// one expf and two erff.
struct StarWorkCount {
    unsigned long long stars_shaded = 0;    // passed the luminance cull
    unsigned long long stars_directed = 0;  // of those, needed their exact direction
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
inline float max_num(float a, float b) {
    return a > b ? a : (b != b ? a : b);
}
inline float min_num(float a, float b) {
    return a < b ? a : (b != b ? a : b);
}
inline float fmax_nan(float a, float b) {
    return (a != a || b != b) ? NAN : (a > b ? a : b);
}
inline float fmin_nan(float a, float b) {
    return (a != a || b != b) ? NAN : (a < b ? a : b);
}

inline void count_pixel(NoStarWorkCount&, bool) {}
inline void count_pixel(StarWorkCount& c, bool streak) {
    if (streak)
        c.streak_pixels++;
    else
        c.spot_pixels++;
}

inline void count_pixels(NoStarWorkCount&, bool, int) {}
inline void count_pixels(StarWorkCount& c, bool streak, int n) {
    if (streak)
        c.streak_pixels += n;
    else
        c.spot_pixels += n;
}

// An upper bound on the footprint radius sqrt(log(6250 I)), in spot radii,
// from the exponent alone (log x < e ln 2 for x < 2^e), so without a
// logarithm. NaN when there is no footprint (I below the cut-off, or NaN) or
// I is not finite.
inline float footprint_bound(float I) {
    const float x = 6250.0f * I;
    uint32_t bits;
    memcpy(&bits, &x, sizeof bits);
    const int e = (int)((bits >> 23) & 0xff) - 126;  // x < 2^e for x >= 1
    if (!(x >= 1.0f && e <= 128)) return NAN;
    return sqrtf((float)e * 0.6932f);
}

// Whether a spot of intensity at most I, smeared from p0 to p1, certainly
// leaves no trace on the picture; tells without a logarithm. False when unsure.
inline bool off_picture(const StarFramebuffer& dst, const Vector2& p0, const Vector2& p1, float I,
                        float sx, float sy) {
    const float r = footprint_bound(I);
    if (!(r >= 0 && sx > 0 && sy > 0)) return false;
    const float reach_x = sx * r + 2.0f, reach_y = sy * r + 2.0f;
    const float x_lo = p0[0] < p1[0] ? p0[0] : p1[0], x_hi = p0[0] < p1[0] ? p1[0] : p0[0];
    const float y_lo = p0[1] < p1[1] ? p0[1] : p1[1], y_hi = p0[1] < p1[1] ? p1[1] : p0[1];
    return x_hi + reach_x < 0.0f || x_lo - reach_x > (float)dst.width || y_hi + reach_y < 0.0f ||
           y_lo - reach_y > (float)dst.height;
}

// Consecutive pixels of one row, valued together before they are added.
constexpr int kRunLength = 64;
struct PixelRun {
    float t[kRunLength];   // x offset from the segment's centre
    float v[kRunLength];   // the exponent, then the value
    float e1[kRunLength];  // streak: the erff terms
    float e2[kRunLength];
};

// Adds a run of values to consecutive pixels of an interleaved occlusion, red,
// green, blue framebuffer, four pixels per step with the same operations, and
// roundings, as one pixel at a time. Occluded pixels (occlusion >= 1) and the
// occlusion itself are left alone. Returns whether any pixel got more than 0.
template <typename Count>
bool add_run_interleaved(float* px, const float* v, int m, const Color3& color, bool streak,
                         Count& count) {
    bool drawn = false;
    int i = 0;
#if defined(__SSE2__)
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 c0 = _mm_set1_ps(color[0]), c1 = _mm_set1_ps(color[1]), c2 = _mm_set1_ps(color[2]);
    __m128 any = zero;
    for (; i + 4 <= m; i += 4) {
        float* p = px + 4 * i;
        __m128 a = _mm_loadu_ps(p), r = _mm_loadu_ps(p + 4), g = _mm_loadu_ps(p + 8),
               b = _mm_loadu_ps(p + 12);
        _MM_TRANSPOSE4_PS(a, r, g, b);
        const __m128 open = _mm_cmpnge_ps(a, one);  // !(o >= 1), so NaN is open
        const __m128 contribution = _mm_mul_ps(_mm_sub_ps(one, a), _mm_loadu_ps(v + i));
        auto add = [&](__m128 sum, __m128 c) {
            const __m128 added = _mm_add_ps(sum, _mm_mul_ps(c, contribution));
            return _mm_or_ps(_mm_and_ps(open, added), _mm_andnot_ps(open, sum));
        };
        r = add(r, c0);
        g = add(g, c1);
        b = add(b, c2);
        any = _mm_or_ps(any, _mm_and_ps(open, _mm_cmpgt_ps(contribution, zero)));
        count_pixels(count, streak, __builtin_popcount(_mm_movemask_ps(open)));
        _MM_TRANSPOSE4_PS(a, r, g, b);
        _mm_storeu_ps(p, a);
        _mm_storeu_ps(p + 4, r);
        _mm_storeu_ps(p + 8, g);
        _mm_storeu_ps(p + 12, b);
    }
    drawn = _mm_movemask_ps(any) != 0;
#endif
    for (; i < m; i++) {
        float* p = px + 4 * i;
        const float o = p[0];
        if (o >= 1) continue;
        count_pixel(count, streak);
        const float contribution = (1 - o) * v[i];
        p[1] += color[0] * contribution;
        p[2] += color[1] * contribution;
        p[3] += color[2] * contribution;
        if (contribution > 0) drawn = true;
    }
    return drawn;
}

template <typename Count>
bool star_streak(const StarFramebuffer& dst, const Vector2& p0, const Vector2& p1, float I,
                 const Color3& color, float sx, float sy, op_stars_lines lines, Count& count) {
    // A position that is not finite has no place on the picture; this also keeps
    // a half-infinite segment from smearing NaN into the samples.
    if (!(isfinite(p0[0]) && isfinite(p0[1]) && isfinite(p1[0]) && isfinite(p1[1]))) return false;

    // Most calls of a frame come from stars off the picture: turn those away
    // before paying for the footprint radius's logarithm. Anything this lets
    // through still meets the exact tests below.
    if (!(6250.0f * I >= 1.0f)) return false;  // below the cut-off, or NaN
    if (off_picture(dst, p0, p1, I, sx, sy)) return false;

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
    const int px_per_line =
        dst.pixel_stride > 0 && dst.pixel_stride < 16 ? 16 / dst.pixel_stride : 1;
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

    // The node's layout, occlusion, red, green and blue interleaved, is drawn a
    // run of pixels at a time; any other goes pixel by pixel.
    const bool interleaved =
        dst.pixel_stride == 4 && dst.r == dst.a + 1 && dst.g == dst.a + 2 && dst.b == dst.a + 3;
    PixelRun run;
    // Every row of a still spot spans the same columns, so their offsets from
    // the centre, and the x part of the exponent, -t * t / sx2, are the same on
    // each row: worked out on the first and kept while they fit one run.
    int spot_columns = -1;  // unknown; 0: too many to keep
    float spot_exponent_x[kRunLength];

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
        if (interleaved && !streak) {
            if (spot_columns < 0) {
                int m = 0;
                for (float x = t;; x += 1.0f) {
                    if (m == kRunLength) {
                        m = 0;
                        break;
                    }
                    spot_exponent_x[m++] = -x * x / sx2;
                    if (!(x + 1.0f <= t_end && ix + m < dst.width)) break;
                }
                spot_columns = m;
            }
            if (spot_columns > 0) {
                XASSERT(ix >= 0 && ix + spot_columns <= dst.width);
                for (int i = 0; i < spot_columns; i++)
                    run.v[i] = I * expf(spot_exponent_x[i] - ty_term);
                if (add_run_interleaved(dst.a + row + 4L * ix, run.v, spot_columns, color, streak,
                                        count))
                    drawn = true;
                continue;
            }
        }
        if (interleaved) {
            bool more = true;
            while (more) {
                const int ix_first = ix;
                XASSERT(ix_first >= 0 && ix_first < dst.width);
                int m = 0;
                do {
                    run.t[m] = t;
                    if (!streak) run.v[m] = -t * t / sx2 - ty_term;
                    m++;
                    t += 1.0f;
                    ix++;
                    more = t <= t_end && ix < dst.width;
                } while (more && m < kRunLength);

                // The values of the whole run first, so that the math calls run
                // back to back. An occluded pixel's value is computed and unused.
                if (streak) {
                    for (int i = 0; i < m; i++) {
                        const float c = run.t[i] * uy - ty * ux;  // signed distance from the line
                        const float w = wx * run.t[i] + ty_w;     // position along it
                        run.v[i] = -c * c / Q;
                        run.e1[i] = (H_plus - w) * B;
                        run.e2[i] = (H_minus - w) * B;
                    }
                    for (int i = 0; i < m; i++) run.v[i] = expf(run.v[i]);
                    for (int i = 0; i < m; i++) run.e1[i] = erff(run.e1[i]);
                    for (int i = 0; i < m; i++) run.e2[i] = erff(run.e2[i]);
                    for (int i = 0; i < m; i++)
                        run.v[i] = A * run.v[i] * (run.e1[i] - run.e2[i]) * I_over_L;
                } else {
                    for (int i = 0; i < m; i++) run.v[i] = I * expf(run.v[i]);
                }
                if (add_run_interleaved(dst.a + row + 4L * ix_first, run.v, m, color, streak,
                                        count))
                    drawn = true;
            }
            continue;
        }
        do {
            XASSERT(ix >= 0 && ix < dst.width);
            long at = row + (long)ix * dst.pixel_stride;
            float o = dst.a[at];
            if (!(o >= 1)) {
                float v;
                if (streak) {
                    float c = t * uy - ty * ux;  // signed distance from the line
                    float w = wx * t + ty_w;     // position along it
                    v = A * expf(-c * c / Q) * (erff((H_plus - w) * B) - erff((H_minus - w) * B)) *
                        I_over_L;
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

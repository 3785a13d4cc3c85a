#pragma once
// The rows of one star's streak: which columns of a row it spans, the value of
// a pixel, and the ways a row's pixels are added. add_row_reference is the
// plain evaluation, one pixel at a time as the formulas read; the fast paths
// beside it give the same bits and are tested against it. Private to the engine.
#include <math.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/xception.h"
#include "libimgops/star_streak_shape.h"
#include "libimgops/star_work_count.h"

namespace star_streak_detail {

// The columns one row of a streak spans: from column ix, whose offset from the
// midpoint is t0, to the column at offset t_end (and never past the picture).
struct RowSpan {
    int ix;
    float t0, t_end;
};

// The span of the row at offset ty from the midpoint. False when the row
// holds nothing of the streak.
inline bool row_span(const StarFramebuffer& dst, const StreakShape& s, float ty, RowSpan& span) {
    // Where the segment's line crosses this row.
    const float x_c = s.k < kSteepestCrossing ? ((s.c_y + ty) - s.y0) * s.k + s.x0 : s.c_x;
    const float x0 = floorf(max_num(x_c - s.hs, s.x_min));
    const float x_end = ceilf(min_num(s.x_max, x_c + s.hs));
    span.t0 = x0 - s.c_x;
    span.t_end = x_end - s.c_x;
    if (!(span.t_end >= span.t0)) return false;
    if (x0 >= dst.width) return false;
    span.ix = (int)x0;
    return true;
}

// The still spot at offset (t, ty) from its centre.
inline float spot_value(const StreakShape& s, float t, float ty) {
    return s.I * expf(-t * t / (s.sx * s.sx) - ty * ty / (s.sy * s.sy));
}

// The streak at offset (t, ty) from its midpoint: the spot
//   I exp(-((t - u ux) / sx)^2 - ((ty - u uy) / sy)^2)
// averaged over its centre's positions u from -L/2 to L/2 along the segment.
// Times sx^2 sy^2, the exponent is a quadratic in u; completing the square,
//   sy^2 (t - u ux)^2 + sx^2 (ty - u uy)^2 = Q (u - w/Q)^2 + sx^2 sy^2 c^2 / Q
// with Q = sy^2 ux^2 + sx^2 uy^2, w = sy^2 ux t + sx^2 uy ty (the pixel's place
// along the segment) and c = t uy - ty ux (its signed distance from the line).
// So the spot is a Gaussian across the line, exp(-c^2 / Q), times a Gaussian
// in u, whose integral over the segment is an erf difference:
//   (1/L) int exp(-Q (u - w/Q)^2 / (sx sy)^2) du
//     = (sqrt(pi)/2 sx sy / sqrt(Q)) (erf((H+ - w) B) - erf((H- - w) B)) / L
// with H+- = +-L Q / 2 and B = 1 / (sqrt(Q) sx sy). A is the factor in front.
inline float streak_value(const StreakShape& s, float t, float ty) {
    const float c = t * s.uy - ty * s.ux;
    const float w = s.wx * t + s.wy * ty;
    return s.A * expf(-c * c / s.Q) * (erff((s.H_plus - w) * s.B) - erff((s.H_minus - w) * s.B)) *
           s.I_over_L;
}

// Adds one row of the streak, pixel by pixel: the reference every fast path
// matches bit for bit. Occluded pixels (occlusion >= 1) are skipped; the
// occlusion itself is never written. Returns whether any sample got more than 0.
template <typename Count>
bool add_row_reference(const StarFramebuffer& dst, const StreakShape& s, const Color3& color,
                       int iy, float ty, const RowSpan& span, Count& count) {
    bool drawn = false;
    const long row = (long)iy * dst.row_stride;
    int ix = span.ix;
    float t = span.t0;
    do {
        XASSERT(ix >= 0 && ix < dst.width);
        const long at = row + (long)ix * dst.pixel_stride;
        const float o = dst.a[at];
        if (!(o >= 1)) {
            const float v = s.streak ? streak_value(s, t, ty) : spot_value(s, t, ty);
            count_pixel(count, s.streak);
            const float contribution = (1 - o) * v;
            dst.r[at] += color[0] * contribution;
            dst.g[at] += color[1] * contribution;
            dst.b[at] += color[2] * contribution;
            if (contribution > 0) drawn = true;
        }
        t += 1.0f;
        ix++;
    } while (t <= span.t_end && ix < dst.width);
    return drawn;
}

// Whether dst is the node's layout: occlusion, red, green and blue interleaved.
inline bool interleaved(const StarFramebuffer& dst) {
    return dst.pixel_stride == 4 && dst.r == dst.a + 1 && dst.g == dst.a + 2 && dst.b == dst.a + 3;
}

// Consecutive pixels of one row, valued together before they are added.
constexpr int kRunLength = 64;
struct PixelRun {
    float t[kRunLength];   // x offset from the segment's centre
    float v[kRunLength];   // the exponent, then the value
    float e1[kRunLength];  // streak: the erff terms
    float e2[kRunLength];
};

// Adds a run of values to consecutive pixels of an interleaved framebuffer,
// four pixels per step with the same operations, and roundings, as one pixel
// at a time. Occluded pixels and the occlusion itself are left alone. Returns
// whether any pixel got more than 0.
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

// The x part of a still spot's exponent, -t^2 / sx^2, for the columns of one
// row span. A level segment's rows all span the same columns, so a star keeps
// it from row to row while the span stays the same.
struct StillRowColumns {
    int ix = 0;
    float t0 = 0, t_end = 0;
    int columns = -1;  // -1: none yet; 0: too many for one run
    float exponent_x[kRunLength];

    bool holds(const RowSpan& span) const {
        return columns >= 0 && span.ix == ix && span.t0 == t0 && span.t_end == t_end;
    }
    void fill(const StarFramebuffer& dst, const StreakShape& s, const RowSpan& span) {
        ix = span.ix, t0 = span.t0, t_end = span.t_end;
        const float sx2 = s.sx * s.sx;
        int m = 0;
        for (float t = span.t0;; t += 1.0f) {
            if (m == kRunLength) {
                m = 0;
                break;
            }
            exponent_x[m++] = -t * t / sx2;
            if (!(t + 1.0f <= span.t_end && span.ix + m < dst.width)) break;
        }
        columns = m;
    }
};

// Fast path: one row of a still spot on an interleaved framebuffer, from the
// columns' exponents kept in cache. False in fits when the span is too wide
// for one run; the row is then left to add_row_interleaved.
template <typename Count>
bool add_still_row_interleaved(const StarFramebuffer& dst, const StreakShape& s,
                               const Color3& color, int iy, float ty, const RowSpan& span,
                               StillRowColumns& cache, bool& fits, Count& count) {
    if (!cache.holds(span)) cache.fill(dst, s, span);
    fits = cache.columns > 0;
    if (!fits) return false;
    XASSERT(span.ix >= 0 && span.ix + cache.columns <= dst.width);
    const float ty_term = ty * ty / (s.sy * s.sy);
    float v[kRunLength];
    for (int i = 0; i < cache.columns; i++) v[i] = s.I * expf(cache.exponent_x[i] - ty_term);
    return add_run_interleaved(dst.a + (long)iy * dst.row_stride + 4L * span.ix, v, cache.columns,
                               color, false, count);
}

// Fast path: one row on an interleaved framebuffer, in runs whose values are
// worked out first, so that the math calls run back to back. An occluded
// pixel's value is computed and unused.
template <typename Count>
bool add_row_interleaved(const StarFramebuffer& dst, const StreakShape& s, const Color3& color,
                         int iy, float ty, const RowSpan& span, Count& count) {
    const float sx2 = s.sx * s.sx;
    const float ty_term = ty * ty / (s.sy * s.sy);
    const float ty_w = s.wy * ty;
    const long row = (long)iy * dst.row_stride;
    PixelRun run;
    bool drawn = false;
    int ix = span.ix;
    float t = span.t0;
    bool more = true;
    while (more) {
        const int ix_first = ix;
        XASSERT(ix_first >= 0 && ix_first < dst.width);
        int m = 0;
        do {
            run.t[m] = t;
            if (!s.streak) run.v[m] = -t * t / sx2 - ty_term;
            m++;
            t += 1.0f;
            ix++;
            more = t <= span.t_end && ix < dst.width;
        } while (more && m < kRunLength);

        if (s.streak) {
            // streak_value, a term at a time over the run.
            for (int i = 0; i < m; i++) {
                const float c = run.t[i] * s.uy - ty * s.ux;
                const float w = s.wx * run.t[i] + ty_w;
                run.v[i] = -c * c / s.Q;
                run.e1[i] = (s.H_plus - w) * s.B;
                run.e2[i] = (s.H_minus - w) * s.B;
            }
            for (int i = 0; i < m; i++) run.v[i] = expf(run.v[i]);
            for (int i = 0; i < m; i++) run.e1[i] = erff(run.e1[i]);
            for (int i = 0; i < m; i++) run.e2[i] = erff(run.e2[i]);
            for (int i = 0; i < m; i++)
                run.v[i] = s.A * run.v[i] * (run.e1[i] - run.e2[i]) * s.I_over_L;
        } else {
            for (int i = 0; i < m; i++) run.v[i] = s.I * expf(run.v[i]);
        }
        if (add_run_interleaved(dst.a + row + 4L * ix_first, run.v, m, color, s.streak, count))
            drawn = true;
    }
    return drawn;
}

// A star touches a few pixels on each of several rows, each row in its own
// cache lines and page: rows are asked for ahead of time, so that their fetches
// overlap instead of stalling one after the other.
constexpr int kRowsAhead = 12;

// How a row is asked for: kLoad reads its first pixel for real before hinting
// the rest (a prefetch that misses the TLB may be dropped, a load is not, and
// independent loads of several rows overlap); kHint only hints, which never
// holds up the work in hand, for rows wanted after it.
enum class RowFetch { kLoad, kHint };

// Asks for the cache lines the streak's span covers on row iy.
inline void prefetch_row(const StarFramebuffer& dst, const StreakShape& s, int iy,
                         RowFetch fetch = RowFetch::kLoad) {
    const float x_c =
        s.k < kSteepestCrossing ? ((s.c_y + ((float)iy - s.c_y)) - s.y0) * s.k + s.x0 : s.c_x;
    const float lo = max_num(x_c - s.hs, s.x_min), hi = min_num(s.x_max, x_c + s.hs);
    if (!(lo <= hi)) return;
    int ix = (int)lo;
    const int ix_end = (int)hi;
    auto apart = [&](const float* c) { return llabs((intptr_t)c - (intptr_t)dst.a) >= 64; };
    const bool planar = apart(dst.r) || apart(dst.g) || apart(dst.b);
    const int px_per_line =
        dst.pixel_stride > 0 && dst.pixel_stride < 16 ? 16 / dst.pixel_stride : 1;
    const long row = (long)iy * dst.row_stride;
    if (fetch == RowFetch::kLoad)
        (void)*(volatile const float*)&dst.a[row + (long)ix * dst.pixel_stride];
    for (;; ix += px_per_line) {
        if (ix > ix_end) ix = ix_end;
        const long at = row + (long)ix * dst.pixel_stride;
        __builtin_prefetch(dst.a + at, 0);
        __builtin_prefetch(dst.r + at, 1);
        if (planar) {
            __builtin_prefetch(dst.g + at, 1);
            __builtin_prefetch(dst.b + at, 1);
        }
        if (ix == ix_end) break;
    }
}

}  // namespace star_streak_detail

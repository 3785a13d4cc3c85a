#pragma once
// Telling, without a star's exact direction, that a camera sample shows
// nothing of it: from a rough direction, with margins that make the answer
// sure. Private to the engine.
#include <math.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/newmatrix.h"
#include "libimgops/star_projection_internal.h"

// Sine and cosine of an angle in degrees, |degrees| <= 720, to within 3e-6,
// without the library: a table of one period and straight lines between its
// entries. Enough to tell where a star surely is not, never to place it.
struct RoughSine {
    static constexpr int kSteps = 2048;     // per period
    double table[kSteps + kSteps / 4 + 1];  // sin over a period and a quarter
    RoughSine() {
        for (int i = 0; i < kSteps + kSteps / 4 + 1; i++) table[i] = sin(i * (2 * M_PI / kSteps));
    }
};

inline void rough_sincos_degrees(double degrees, double& s, double& c) {
    static const RoughSine sine;
    // Table steps, kept positive over the whole range by a whole number of
    // periods, which drop out below.
    const double at = degrees * (RoughSine::kSteps / 360.0) + 3 * RoughSine::kSteps;
    const int i = (int)at;
    const double f = at - i;
    const double* t = sine.table + (i & (RoughSine::kSteps - 1));
    s = t[0] + f * (t[1] - t[0]);
    t += RoughSine::kSteps / 4;  // cos x = sin(x + 90 degrees)
    c = t[0] + f * (t[1] - t[0]);
}

// Linear forms in a star's direction (X, Y, Z, w) that tell, from a rough
// direction, that a camera sample surely shows nothing of the star: behind the
// camera (w < 0 through the sample's matrix), on the far side of its view
// (z < 0), either of which hides it in every projection, and, when asked for,
// under perspective, more than a reach beyond a side of the picture. A form
// above its margin decides. The margins cover a direction error of 1e-5 per
// component, ten times over, and the roundings. Forms left at zero tell nothing.
struct UnseenForms {
    static constexpr int kForms = 6;
    double coef[4][kForms] = {};  // component-major: the forms evaluate side by side
    double margin[kForms] = {};
    double per_weight[kForms] = {};  // margin added per unit of |w|
};

// The forms of one camera sample's matrix. With a screen, also those of the
// picture's four sides under perspective, for spots reaching at most reach_x
// and reach_y pixels.
UnseenForms unseen_forms(const DblMatrix4& xform, const StarScreen* screen = nullptr,
                         double reach_x = 0, double reach_y = 0);

// Whether the camera sample of these forms surely shows nothing of a star whose
// direction is known to within 1e-5 per component (its weight exactly).
// Without branches: a view hides about as many stars as it shows, and a
// branch on that would be mispredicted half the time.
inline bool surely_unseen(const UnseenForms& f, const StarDirection& rough) {
    const double* v = rough.v;
    const double weight = fabs(v[3]);
#if defined(__SSE2__)
    // Two forms at a time.
    const __m128d v0 = _mm_set1_pd(v[0]), v1 = _mm_set1_pd(v[1]), v2 = _mm_set1_pd(v[2]),
                  v3 = _mm_set1_pd(v[3]), wt = _mm_set1_pd(weight);
    __m128d any = _mm_setzero_pd();
    for (int k = 0; k < UnseenForms::kForms; k += 2) {
        const __m128d form =
            _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_loadu_pd(&f.coef[0][k]), v0),
                                             _mm_mul_pd(_mm_loadu_pd(&f.coef[1][k]), v1)),
                                  _mm_mul_pd(_mm_loadu_pd(&f.coef[2][k]), v2)),
                       _mm_mul_pd(_mm_loadu_pd(&f.coef[3][k]), v3));
        const __m128d margin =
            _mm_add_pd(_mm_loadu_pd(&f.margin[k]), _mm_mul_pd(wt, _mm_loadu_pd(&f.per_weight[k])));
        any = _mm_or_pd(any, _mm_cmpgt_pd(form, margin));
    }
    return _mm_movemask_pd(any) != 0;
#else
    bool unseen = false;
    for (int k = 0; k < UnseenForms::kForms; k++) {
        const double form =
            f.coef[0][k] * v[0] + f.coef[1][k] * v[1] + f.coef[2][k] * v[2] + f.coef[3][k] * v[3];
        unseen |= form > f.margin[k] + weight * f.per_weight[k];
    }
    return unseen;
#endif
}

// star_direction with rough sines and cosines: false, and nothing written,
// for angles it does not handle.
inline bool rough_star_direction(double longitude, double latitude, double distance,
                                 double parallax, StarDirection& d) {
    // Straight from the degrees: the exact direction's rounding of them to
    // single precision moves it by less than 1e-6.
    if (!(fabs(longitude) <= 720 && fabs(latitude) <= 720)) return false;
    double sin_lon, cos_lon, sin_lat, cos_lat;
    rough_sincos_degrees(longitude, sin_lon, cos_lon);
    rough_sincos_degrees(latitude, sin_lat, cos_lat);
    d.v[0] = cos_lon * cos_lat;
    d.v[1] = sin_lat;
    d.v[2] = sin_lon * cos_lat;
    d.v[3] = star_weight(distance, parallax);  // exact, as the forms' margins assume
    return true;
}

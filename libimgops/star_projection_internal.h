#pragma once
// Star projection, private to the engine (its tests and benchmarks include it too).
#include <math.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/newmatrix.h"
#include "base/xception.h"
#include "libimgops/star_projection.h"

// The screen window and framebuffer size a projected position is mapped onto.
struct StarScreen {
    int width, height;
    double left, right, bottom, top;
};

// A star as the homogeneous row vector (X, Y, Z, w): its unit direction in the
// Y-up frame and 1/distance, crushed by the parallax amount (0 = at infinity).
struct StarDirection {
    double v[4];
};

// The part of the projection that depends only on the star, shared by every
// camera sample. Angles are in degrees; distance <= 0 means infinitely far.
inline StarDirection star_direction(double longitude, double latitude, double distance,
                                    double parallax);

// Projects a star direction through one camera sample's matrix. Writes the pixel
// position (y grows downward) and returns whether the star is visible. A hidden
// star's position is only written when place_hidden is set: a caller that draws
// nothing of hidden stars saves the work.
// Raises "unknown projection" for a projection outside the enumeration.
inline bool project_star(const StarDirection& dir, const DblMatrix4& xform,
                         op_stars_projection proj, const StarScreen& screen, Vector2& out,
                         bool place_hidden = true);

// Maps one star through one camera sample onto the framebuffer: star_direction
// followed by project_star.
bool world_to_screen(double longitude, double latitude, double distance, double parallax,
                     DblMatrix4 xform, op_stars_projection proj, int width, int height, double left,
                     double right, double bottom, double top, Vector2& out);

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
inline UnseenForms unseen_forms(const DblMatrix4& xform, const StarScreen* screen = nullptr,
                                double reach_x = 0, double reach_y = 0) {
    const double* m = xform.v;
    UnseenForms f;
    // The form k_c * p[c] + k_w * p[3], where p = v * xform.
    auto set = [&](int form, int c, double k_c, double k_w) {
        double reach = 0;
        for (int i = 0; i < 3; i++) {
            f.coef[i][form] = k_c * m[4 * i + c] + k_w * m[4 * i + 3];
            reach += fabs(f.coef[i][form]);
        }
        f.coef[3][form] = k_c * m[12 + c] + k_w * m[15];
        f.margin[form] = 1e-4 * reach;
        f.per_weight[form] = 1e-9 * fabs(f.coef[3][form]);
    };
    set(0, 3, 0, -1);  // behind the camera: -w > 0
    set(1, 2, -1, 0);  // on the far side: -z > 0
    if (screen) {
        // px = ax x / w + bx and py = ay y / w + by; beyond a side is a sign of
        // a form in x, y and w wherever w > 0, and where w <= 0 the star is
        // hidden, or not finite on the picture, and never drawn either way.
        const StarScreen& s = *screen;
        const double ax = s.width / (s.right - s.left), bx = -s.width * s.left / (s.right - s.left);
        const double ay = -s.height / (s.top - s.bottom),
                     by = s.height * s.top / (s.top - s.bottom);
        set(2, 0, ax, bx - s.width - reach_x);   // right
        set(3, 0, -ax, -(bx + reach_x));         // left
        set(4, 1, ay, by - s.height - reach_y);  // below
        set(5, 1, -ay, -(by + reach_y));         // above
    }
    // Anything not finite, and the forms tell nothing at all.
    bool finite = true;
    for (int k = 0; k < UnseenForms::kForms; k++) {
        for (int i = 0; i < 4; i++) finite &= (bool)isfinite(f.coef[i][k]);
        finite &= isfinite(f.margin[k]) && isfinite(f.per_weight[k]);
    }
    if (!finite) f = UnseenForms();
    return f;
}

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
        const __m128d form = _mm_add_pd(
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_loadu_pd(&f.coef[0][k]), v0),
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

// star_direction with rough_sincos: false, and nothing written, for angles it
// does not handle.
inline bool rough_star_direction(double longitude, double latitude, double distance,
                                 double parallax, StarDirection& d) {
    // Straight from the degrees: the exact direction's rounding of them to
    // single precision moves it by less than 1e-6.
    if (!(fabs(longitude) <= 720 && fabs(latitude) <= 720)) return false;
    double sin_lon, cos_lon, sin_lat, cos_lat;
    rough_sincos_degrees(longitude, sin_lon, cos_lon);
    rough_sincos_degrees(latitude, sin_lat, cos_lat);
    double inv = distance > 0 ? 1 / distance : 0;
    double w = inv - 0.01 * parallax;
    if (!(w > 0)) w = 0;
    d.v[0] = cos_lon * cos_lat;
    d.v[1] = sin_lat;
    d.v[2] = sin_lon * cos_lat;
    d.v[3] = w;
    return true;
}

// Inline: they run for every star of every frame.
inline StarDirection star_direction(double longitude, double latitude, double distance,
                                    double parallax) {
    // Angles go to radians in single precision; their sines and cosines in double.
    const float deg = 0.017453292f;
    double lon = (float)longitude * deg;
    double lat = (float)latitude * deg;
    double sin_lon = sin(lon), cos_lon = cos(lon);
    double sin_lat = sin(lat), cos_lat = cos(lat);

    // A finite star is the point d * direction, i.e. weight 1/d; the crush pushes
    // stars outward by lowering that weight, never below 0 (infinitely far).
    double inv = distance > 0 ? 1 / distance : 0;
    double w = inv - 0.01 * parallax;
    if (!(w > 0)) w = 0;

    StarDirection d;
    d.v[0] = cos_lon * cos_lat;
    d.v[1] = sin_lat;
    d.v[2] = sin_lon * cos_lat;
    d.v[3] = w;
    return d;
}

inline bool project_star(const StarDirection& dir, const DblMatrix4& xform,
                         op_stars_projection proj, const StarScreen& screen, Vector2& out,
                         bool place_hidden) {
    if ((unsigned)proj > OP_STARS_AZIMUTHAL_EQUIDISTANT) XTHROW("unknown projection");

    const double* v = dir.v;
    const double* m = xform.v;
    double p[4];
    // w first: a star behind the camera is hidden, and when nobody places hidden
    // stars it is done with here.
    p[3] = v[0] * m[3] + v[1] * m[7] + v[2] * m[11] + v[3] * m[15];
    if (p[3] < 0 && !place_hidden) return false;
    for (int j = 0; j < 3; j++)
        p[j] = v[0] * m[j] + v[1] * m[4 + j] + v[2] * m[8 + j] + v[3] * m[12 + j];

    double x, y, z;
    bool outside = false;
    if (proj == OP_STARS_PERSPECTIVE) {
        double q = 1 / p[3];
        x = p[0] * q;
        y = p[1] * q;
        z = p[2] * q;
    } else {
        // Onto the unit sphere around the camera.
        double n2 = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
        x = p[0], y = p[1], z = p[2];
        if (n2 != 0) {
            double n = sqrt(n2);
            x = p[0] / n, y = p[1] / n, z = p[2] / n;
        }
        if (proj == OP_STARS_AZIMUTHAL_EQUIDISTANT) {
            // The angle from the view axis maps linearly to the radius, 90 degrees
            // to 1. On the axis itself the limit of x*a/rho is the centre.
            double rho = sqrt(x * x + y * y);
            if (rho != 0) {
                double a = asin(rho) * 0.6366197466850281;
                x = x * a / rho;
                y = y * a / rho;
            }
        }
        outside = x * x + y * y > 1;
    }

    // A NaN in any of these tests counts as passed.
    bool visible = !(p[3] < 0) && !(z < 0) && !outside;
    if (!visible && !place_hidden) return false;

    out[0] = (float)(screen.width * (x - screen.left) / (screen.right - screen.left));
    out[1] = (float)(screen.height * (screen.top - y) / (screen.top - screen.bottom));
    return visible;
}

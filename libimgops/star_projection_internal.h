#pragma once
// Star projection, private to the engine (its tests and benchmarks include it too).
#include <math.h>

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

// Sine and cosine of x, |x| <= 8, to within 3e-6, without the library: a
// table of one period and straight lines between its entries. Enough to tell
// where a star surely is not, never to place it.
struct RoughSine {
    static constexpr int kSteps = 2048;     // per period
    double table[kSteps + kSteps / 4 + 1];  // sin over a period and a quarter
    RoughSine() {
        for (int i = 0; i < kSteps + kSteps / 4 + 1; i++) table[i] = sin(i * (2 * M_PI / kSteps));
    }
};

inline void rough_sincos(double x, double& s, double& c) {
    static const RoughSine sine;
    // x + 4 pi is positive over the whole range; whole periods drop out below.
    const double at = (x + 4 * M_PI) * (RoughSine::kSteps / (2 * M_PI));
    const int i = (int)at;
    const double f = at - i;
    const double* t = sine.table + (i & (RoughSine::kSteps - 1));
    s = t[0] + f * (t[1] - t[0]);
    t += RoughSine::kSteps / 4;  // cos x = sin(x + pi/2)
    c = t[0] + f * (t[1] - t[0]);
}

// What a camera sample needs for telling from a rough direction that it sees
// nothing of a star: for z and w, how much a direction component's error moves
// them (the sums |m0j| + |m1j| + |m2j|).
struct HiddenBounds {
    double z_reach, w_reach;
    bool usable;  // every entry that the test reads is finite
};

inline HiddenBounds hidden_bounds(const DblMatrix4& xform) {
    const double* m = xform.v;
    HiddenBounds b;
    b.z_reach = fabs(m[2]) + fabs(m[6]) + fabs(m[10]);
    b.w_reach = fabs(m[3]) + fabs(m[7]) + fabs(m[11]);
    b.usable = isfinite(b.z_reach) && isfinite(b.w_reach) && isfinite(m[14]) && isfinite(m[15]);
    return b;
}

// Whether a star, whose direction is known only to within 1e-5 per component
// (its weight exactly), is surely hidden through xform: behind the camera
// (w < 0) or on the far side of its view (z < 0), either of which hides it in
// every projection. The margins stand far above the direction's error and the
// roundings of the exact evaluation. False when unsure.
inline bool surely_hidden(const StarDirection& rough, const DblMatrix4& xform,
                          const HiddenBounds& b) {
    // Without branches: a view hides about as many stars as it shows, so a
    // branch on either test would be mispredicted half the time.
    const double* v = rough.v;
    const double* m = xform.v;
    const double w = v[0] * m[3] + v[1] * m[7] + v[2] * m[11] + v[3] * m[15];
    const double z = v[0] * m[2] + v[1] * m[6] + v[2] * m[10] + v[3] * m[14];
    const bool behind = w < -(1e-4 * b.w_reach + 1e-12 * fabs(v[3] * m[15]));
    const bool far_side = z < -(1e-4 * b.z_reach + 1e-12 * fabs(v[3] * m[14]));
    return b.usable & (behind | far_side);
}

// For telling from a rough direction that a perspective sample puts a star
// surely off the picture: the window mapping px = ax x + bx, py = ay y + by,
// the picture's size, and how much a direction component's error moves the
// sample's x and y (the sums |m0j| + |m1j| + |m2j|).
struct RoughPicture {
    double ax, bx, ay, by;
    double width, height;
    double x_reach, y_reach;
    bool usable;  // every number the test reads is finite
};

inline RoughPicture rough_picture(const DblMatrix4& xform, const StarScreen& s) {
    const double* m = xform.v;
    RoughPicture r;
    r.ax = s.width / (s.right - s.left);
    r.bx = -s.width * s.left / (s.right - s.left);
    r.ay = -s.height / (s.top - s.bottom);
    r.by = s.height * s.top / (s.top - s.bottom);
    r.width = s.width;
    r.height = s.height;
    r.x_reach = fabs(m[0]) + fabs(m[4]) + fabs(m[8]);
    r.y_reach = fabs(m[1]) + fabs(m[5]) + fabs(m[9]);
    r.usable = isfinite(r.ax) && isfinite(r.bx) && isfinite(r.ay) && isfinite(r.by) &&
               isfinite(r.x_reach) && isfinite(r.y_reach) && isfinite(m[12]) && isfinite(m[13]);
    return r;
}

// Whether, through a perspective sample, a star whose direction is known only
// to within 1e-5 per component (its weight exactly) is surely not drawn for
// lying more than reach_x pixels left or right of the picture, or reach_y above
// or below it. False when unsure.
inline bool surely_off_picture(const StarDirection& rough, const DblMatrix4& xform,
                               const HiddenBounds& hb, const RoughPicture& pic, double reach_x,
                               double reach_y) {
    const double* v = rough.v;
    const double* m = xform.v;
    // A side is told as a linear form in x, y and w, so that no division by w
    // magnifies the rough direction's error. Where w > 0 it has the sign of
    // the form in px or py; where w <= 0 the star is hidden, or not finite on
    // the picture, and nothing of it is drawn either way.
    const double w = v[0] * m[3] + v[1] * m[7] + v[2] * m[11] + v[3] * m[15];
    const double x = v[0] * m[0] + v[1] * m[4] + v[2] * m[8] + v[3] * m[12];
    const double y = v[0] * m[1] + v[1] * m[5] + v[2] * m[9] + v[3] * m[13];
    // The form k * coord + kw * w, positive beyond a side, and how far the rough
    // direction and the roundings can move it.
    auto beyond = [&](double k, double coord, double reach, double weight_term, double kw) {
        const double form = k * coord + kw * w;
        const double error = 1e-4 * (fabs(k) * reach + fabs(kw) * hb.w_reach) +
                             1e-9 * (fabs(k) * (reach + fabs(weight_term)) +
                                     fabs(kw) * (hb.w_reach + fabs(v[3] * m[15])));
        return form > error;
    };
    const double wx = v[3] * m[12], wy = v[3] * m[13];
    const bool right = beyond(pic.ax, x, pic.x_reach, wx, pic.bx - pic.width - reach_x);
    const bool left = beyond(-pic.ax, x, pic.x_reach, wx, -(pic.bx + reach_x));
    const bool below = beyond(pic.ay, y, pic.y_reach, wy, pic.by - pic.height - reach_y);
    const bool above = beyond(-pic.ay, y, pic.y_reach, wy, -(pic.by + reach_y));
    return hb.usable & pic.usable & (right | left | below | above);  // no branches, as above
}

// star_direction with rough_sincos: false, and nothing written, for angles it
// does not handle.
inline bool rough_star_direction(double longitude, double latitude, double distance,
                                 double parallax, StarDirection& d) {
    const float deg = 0.017453292f;
    const double lon = (float)longitude * deg;
    const double lat = (float)latitude * deg;
    if (!(fabs(lon) <= 8 && fabs(lat) <= 8)) return false;
    double sin_lon, cos_lon, sin_lat, cos_lat;
    rough_sincos(lon, sin_lon, cos_lon);
    rough_sincos(lat, sin_lat, cos_lat);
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

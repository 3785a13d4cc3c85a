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

// Angles go to radians through this single-precision factor (pi/180).
constexpr float kRadiansPerDegree = 0.017453292f;
// The parallax crush lowers a star's weight 1/distance by this per unit.
constexpr double kCrushPerParallax = 0.01;
// 2/pi in single precision: the azimuthal equidistant projection maps 90
// degrees from the view axis to radius 1.
constexpr double kTwoOverPi = 0.6366197466850281;

// A star's weight w in its direction: a finite star is the point d * direction,
// i.e. weight 1/d; the crush pushes stars outward by lowering that weight,
// never below 0 (infinitely far).
inline double star_weight(double distance, double parallax) {
    double inv = distance > 0 ? 1 / distance : 0;
    double w = inv - kCrushPerParallax * parallax;
    if (!(w > 0)) w = 0;
    return w;
}

// Inline: they run for every star of every frame.
inline StarDirection star_direction(double longitude, double latitude, double distance,
                                    double parallax) {
    // Angles go to radians in single precision; their sines and cosines in double.
    double lon = (float)longitude * kRadiansPerDegree;
    double lat = (float)latitude * kRadiansPerDegree;
    double sin_lon = sin(lon), cos_lon = cos(lon);
    double sin_lat = sin(lat), cos_lat = cos(lat);

    StarDirection d;
    d.v[0] = cos_lon * cos_lat;
    d.v[1] = sin_lat;
    d.v[2] = sin_lon * cos_lat;
    d.v[3] = star_weight(distance, parallax);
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
                double a = asin(rho) * kTwoOverPi;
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

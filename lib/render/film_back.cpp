/*
 * Compares the camera's film back with the output frame's shape and words a warning when the two
 * differ.
 */
#include "lib/render/film_back.h"

#include <cmath>
#include <cstdio>

double fitted_vaperture(double haperture, int width, int height) {
    // For example, 24.576 mm on 1920x1080 gives 24.576 × 1080 / 1920 = 13.824 mm.
    return haperture * double(height) / double(width);
}

double film_back_stretch(double haperture, double vaperture, int width, int height) {
    return fitted_vaperture(haperture, width, height) / vaperture;
}

std::string film_back_warning(double haperture, double vaperture, int width, int height) {
    const double s = film_back_stretch(haperture, vaperture, width, height);
    // A stretch within 0.1% counts as fitting. With the default 24.576 × 18.672 mm on 1920x1080, s
    // = 13.824 / 18.672 ≈ 0.740, so the picture is reported as squashed.
    if (std::fabs(s - 1.0) <= 0.001) return std::string();
    char text[400];
    std::snprintf(text, sizeof text,
                  "the film back %g x %g mm does not have the shape of the %dx%d format: the "
                  "picture is %s vertically by a factor of %.3f (spots %.3f times %s); leave out "
                  "--vaperture to fit it to the format (%.6g mm)",
                  haperture, vaperture, width, height, s < 1 ? "squashed" : "stretched", s,
                  s < 1 ? 1 / s : s, s < 1 ? "wider than tall" : "taller than wide",
                  fitted_vaperture(haperture, width, height));
    return text;
}

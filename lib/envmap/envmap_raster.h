#pragma once
// Draws the rows of a map: each pixel gets, from every star that can reach
// it, the star's spot integrated over the pixel's solid angle (Gauss-Legendre
// in the pixel's own coordinates) divided by that solid angle. A row is
// written by one call, in a fixed order of stars, so a map is the same
// whatever the number of threads drawing its rows.
#include "lib/envmap/envmap_layout.h"
#include "lib/envmap/envmap_spot.h"
#include "lib/envmap/envmap_stars.h"

class EnvmapRaster {
  public:
    // Keeps references to all three.
    EnvmapRaster(const EnvmapGeometry& geometry, const EnvmapSpot& spot, const EnvmapStars& stars);

    // Adds row y's radiance, red, green and blue interleaved, width × 3
    // floats, into rgb (which the caller clears).
    void draw_row(int y, float* rgb) const;

  private:
    void latlong_row(int y, float* rgb) const;
    void cube_row(int y, float* rgb) const;

    const EnvmapGeometry& g_;
    const EnvmapSpot& spot_;
    const EnvmapStars& stars_;
};

// The solid angle of a face's rectangle p0..p1 × q0..q1 (face coordinates),
// in steradians.
double cube_rect_solid_angle(double p0, double p1, double q0, double q1);

#pragma once
// Draws the rows of a map: each pixel gets, from every star that can reach
// it, the star's spot integrated over the pixel's solid angle (Gauss-Legendre
// in the pixel's own coordinates) divided by that solid angle. A spot too
// narrow for that integration (SkyMapSpot::resolved_by) is drawn as a point:
// its light is shared bilinearly among the four pixels whose centres surround
// it (the nearest pixels, at a pole, an edge of a cube face), each share
// divided by its pixel's solid angle, so that the star's light is kept
// however small the spot. A row is written by one call, in a fixed order of
// stars, so a map is the same whatever the number of threads drawing its
// rows.
#include "libimgops/sky_map_layout.h"
#include "libimgops/sky_map_spot.h"
#include "libimgops/sky_map_stars.h"

class SkyMapRaster {
  public:
    // Keeps references to all three.
    SkyMapRaster(const SkyMapGeometry& geometry, const SkyMapSpot& spot, const SkyMapStars& stars);

    // Adds row y's radiance, red, green and blue interleaved, width × 3
    // floats, into rgb (which the caller clears).
    void draw_row(int y, float* rgb) const;

  private:
    void latlong_row(int y, float* rgb) const;
    void cube_row(int y, float* rgb) const;
    void latlong_point_row(int y, float* rgb) const;
    void cube_point_row(int y, float* rgb) const;

    const SkyMapGeometry& g_;
    const SkyMapSpot& spot_;
    const SkyMapStars& stars_;
    bool points_;  // spots too narrow to integrate over a pixel
};

#pragma once
// The stars a map draws: read from a database, culled and shaded as the node
// shades them (luminance threshold, bias exponent, optional ceiling, colour
// decoding, tint, saturation, brightness), placed in the map's sky, and
// grouped so that a row of the map finds the stars that can reach it by a
// binary search.
#include <cstdint>
#include <vector>

#include "lib/envmap/envmap_layout.h"
#include "lib/envmap/envmap_options.h"
#include "lib/envmap/envmap_sky.h"
#include "libimgops/stars.h"

struct EnvmapStar {
    float dir[3];  // unit direction in OpenEXR's map axes
    float rgb[3];  // light: luminance × brightness × colour
    // Lat-long: polar angle from +Y and longitude, radians. Cube: the face
    // coordinate that is constant along the face's image rows, then the other.
    float a, b;
};

// A star's light in red, green and blue as the node shades it; false for a
// star the luminance threshold culls or whose light is zero or not finite.
bool envmap_star_light(const EnvmapOptions& look, const star& s, float rgb[3]);
// The same light whatever the threshold (the light a culled star would have
// given); false when it is zero or not finite (the channel that is not
// finite, if any, holds its value; those after it are left as they were).
bool envmap_star_shade(const EnvmapOptions& look, const star& s, float rgb[3]);

// Stars of one group, sorted by `a`.
struct EnvmapStarGroup {
    std::vector<EnvmapStar> stars;
};

struct EnvmapStars {
    // Lat-long: one group. Cube: one per face, each holding every star that
    // can reach the face (those near an edge are in two or three).
    std::vector<EnvmapStarGroup> groups;
    uint64_t drawn = 0;       // stars that put light into the map
    uint64_t not_finite = 0;  // stars left out for a direction or light that is not finite
};

// The light and direction of every star of records[1 .. count-1]; `reach`
// is the spot's reach in radians. Parallel over the stars, and the same
// whatever the number of threads.
EnvmapStars gather_envmap_stars(const star* records, uint32_t count, const EnvmapOptions& look,
                                const EnvmapSky& sky, const EnvmapGeometry& geometry, double reach);

// How far beyond a cube face's edge, in face coordinates, a star can still
// put light into it: at most 3 (the corners) times the tangent of the reach;
// infinite for reaches so wide the bound would not hold.
double cube_reach(double reach);

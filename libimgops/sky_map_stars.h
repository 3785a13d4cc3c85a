#pragma once
// The stars a map draws: read from a database, culled and shaded by the look
// (star_look.h: luminance threshold, bias exponent, ceiling, colour
// decoding, tint, saturation, brightness) as a plate shades them, placed in
// the map's sky, and grouped so that a row of the map finds the stars that
// can reach it by a binary search.
#include <cstdint>
#include <functional>
#include <vector>

#include "libimgops/sky_map_layout.h"
#include "libimgops/star_frame.h"
#include "libimgops/star_look.h"
#include "libimgops/star_record_format.h"
#include "libimgops/star_stop.h"

// Where a catalogue star (right ascension and declination in degrees, ICRS,
// J2000) lies in the map: its unit direction in the map's axes
// (sky_map_layout.h). Called from any thread.
typedef std::function<Vec3(double ra_deg, double dec_deg)> SkyMapDirection;

struct SkyMapStar {
    float dir[3];  // unit direction in OpenEXR's map axes
    float rgb[3];  // light: luminance × brightness × colour
    // Lat-long: polar angle from +Y and longitude, radians. Cube: the face
    // coordinate that is constant along the face's image rows, then the other.
    float a, b;
};

// A star's light in red, green and blue as a plate shades it: the shaped
// luminance times the brightness, times each channel of its colour (a plate's
// spot peaks at the shaped luminance times its gain, with the same colour).
// False for a star the luminance threshold culls or whose light is zero or
// not finite. A look without a ceiling has an infinite lum_max.
bool sky_map_star_light(const StarLook& look, const star& s, float rgb[3]);
// The same light whatever the threshold (the light a culled star would have
// given); false when it is zero or not finite (the channel that is not
// finite, if any, holds its value; those after it are left as they were).
bool sky_map_star_shade(const StarLook& look, const star& s, float rgb[3]);

// Stars of one group, sorted by `a`.
struct SkyMapStarGroup {
    std::vector<SkyMapStar> stars;
};

struct SkyMapStars {
    // Lat-long: one group. Cube: one per face, each holding every star that
    // can reach the face (those near an edge are in two or three).
    std::vector<SkyMapStarGroup> groups;
    uint64_t drawn = 0;       // stars that put light into the map
    uint64_t not_finite = 0;  // stars left out for a direction or light that is not finite
};

// The light and direction of every star of records[1 .. count-1], or only of
// those in `ranges` (in record order) where given; `reach` is the spot's
// reach in radians. Parallel over the stars, and the same whatever the
// number of threads. Asks stop every few milliseconds of work; once it says
// yes, gives up at once and returns the groups empty (the caller checks).
SkyMapStars gather_sky_map_stars(const star* records, uint32_t count, const StarLook& look,
                                 const SkyMapDirection& direction, const SkyMapGeometry& geometry,
                                 double reach, const StarStopCheck& stop = StarStopCheck(),
                                 const std::vector<StarRecordRange>* ranges = nullptr);

// How far beyond a cube face's edge, in face coordinates, a star can still
// put light into it: at most 3 (the corners) times the tangent of the reach;
// infinite for reaches so wide the bound would not hold.
double cube_reach(double reach);

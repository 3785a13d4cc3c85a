#pragma once
// A whole-sky map of a star database, rendered and written as an OpenEXR
// environment map (lib/plate/exr_envmap_writer.h) in bounded memory: the database's lit
// stars are gathered once, then the map is drawn band by band, every core
// drawing rows of the band, and each band goes to the file when done.
#include <functional>
#include <string>
#include <vector>

#include "lib/envmap/envmap_options.h"
#include "libimgops/stars.h"

struct EnvmapResult {
    SkyMapGeometry geometry;
    double spot_arcsec = 0;   // the spot's full width at half maximum
    uint64_t stars = 0;       // stars drawn
    uint64_t faint = 0;       // culled stars whose light is kept (faint_light)
    uint64_t not_finite = 0;  // left out: a place or light that is not finite
    size_t clamped = 0;       // half samples held at ±65504
};

// The spot's full width at half maximum in arcseconds: as given, or 1.5
// pixels at the map's equator (the centre of a cube face).
double envmap_spot_arcsec(const EnvmapOptions& options);

// Renders options.database into options.output, written under a temporary
// name and renamed when whole. Throws UserError (naming the flag or the
// file) and OSAPI::Interrupted; nothing is left at the output path then.
EnvmapResult write_envmap(const EnvmapOptions& options);

// The whole map in memory, width × height × 3 floats from the top row, for
// records[1 .. count-1] (records[0] is the header, not read): for tests and
// small maps. Throws UserError for options that cannot make a map, and
// OSAPI::Interrupted when asked to stop.
std::vector<float> render_envmap_pixels(const EnvmapOptions& options, const star* records,
                                        uint32_t count, EnvmapResult* result = nullptr);

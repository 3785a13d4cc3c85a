#pragma once
// The engine's whole-sky map renderer, beside its plate renderer
// (star_frame.h): the stars of a database drawn onto the sphere as a lat-long
// or cube map, row by row, so that a caller can draw and write a huge map
// band by band. Stars are culled and shaded by the same look as on a plate
// (star_look.h); each star's spot is a Gaussian on the sky (sky_map_spot.h),
// and with faint_light the culled stars' light is spread as a smooth
// background (sky_map_faint_light.h). Pixels are radiance in luminance per
// square arcminute (sky_map_units.h). The same map whatever the number of
// threads.
#include <cstdint>
#include <optional>

#include "libimgops/sky_map_faint_light.h"
#include "libimgops/sky_map_layout.h"
#include "libimgops/sky_map_raster.h"
#include "libimgops/sky_map_spot.h"
#include "libimgops/sky_map_stars.h"
#include "libimgops/star_look.h"
#include "libimgops/star_record_format.h"
#include "libimgops/star_stop.h"
#include "libimgops/star_zone_index.h"

// What a map shows and how.
struct SkyMap {
    SkyMapGeometry geometry;
    double spot_fwhm = 0;  // the spot's full width at half maximum, radians
    // The look; a map without a ceiling has an infinite lum_max. Its spot
    // size is the plate's and is not used here.
    StarLook look;
    // Keep the light of the stars the threshold culls as a smooth background,
    // so that the map holds every star's light.
    bool faint_light = false;
    SkyMapDirection direction;  // where each star lies in the map
};

class SkyMapRenderer {
  public:
    // Gathers the stars of records[1 .. count-1] (records[0], the header, is
    // not read), in parallel. Stops within moments, the map incomplete, once
    // stop says yes (the caller checks). With the database's valid zone index
    // whose zones run brightest first (over these very records), and no
    // faint light to keep, each zone is read only up to its first star under
    // the threshold: the same map from a fraction of a deep database.
    SkyMapRenderer(const SkyMap& map, const star* records, uint32_t count,
                   const StarStopCheck& stop = StarStopCheck(),
                   const StarZoneIndex* zones = nullptr);
    SkyMapRenderer(const SkyMapRenderer&) = delete;
    SkyMapRenderer& operator=(const SkyMapRenderer&) = delete;

    const SkyMapGeometry& geometry() const { return geometry_; }
    uint64_t stars() const { return stars_.drawn; }  // stars drawn
    // Culled stars whose light is kept as the background (faint_light).
    uint64_t faint() const { return faint_ ? faint_->stars() : 0; }
    // Stars left out for a place or light that is not finite.
    uint64_t not_finite() const { return stars_.not_finite + (faint_ ? faint_->not_finite() : 0); }

    // Draws rows y0 .. y0 + rows - 1, red, green and blue interleaved, width
    // × 3 floats a row from rgb on (cleared here), rows in parallel: the
    // stars, then the faint stars' background. Stops early, rows left
    // unfinished, once stop says yes (asked before each row; the caller
    // checks).
    void draw_rows(int y0, int rows, float* rgb, const StarStopCheck& stop = StarStopCheck()) const;

  private:
    SkyMapGeometry geometry_;
    SkyMapSpot spot_;
    SkyMapStars stars_;
    std::optional<SkyMapFaintLight> faint_;
    SkyMapRaster raster_;  // of the three above
};

#pragma once
// The light of the stars too faint to draw. Each star the luminance
// threshold culls gives its light, shaded as a drawn star's, to a coarse
// grid of cells over the map: about 3° on a side (1/120 of a turn: a
// lat-long map's width, four cube faces), at least 8 pixels. Each cell's
// light is then spread over the pixels around it as a smooth background, a
// tent two cells wide (sky_map_tent.h) weighted so that the sum of pixel
// value × pixel solid angle gives back the cell's light. The map's total
// light is then that of every star, drawn or not.
//
// The grid is small and each row of the background is made on its own, so a
// map drawn band by band needs no buffer of the whole map; the cells' light
// is summed over fixed blocks of records in a fixed order, so a map is the
// same whatever the number of threads.
#include <cstdint>
#include <vector>

#include "libimgops/sky_map_layout.h"
#include "libimgops/sky_map_stars.h"
#include "libimgops/sky_map_tent.h"
#include "libimgops/star_look.h"
#include "libimgops/star_record_format.h"
#include "libimgops/star_stop.h"

class SkyMapFaintLight {
  public:
    // Gathers the culled stars of records[1 .. count-1], shaded by the look
    // and placed by direction, in parallel. Stops early, leaving the light
    // incomplete, once stop says yes (the caller checks).
    SkyMapFaintLight(const SkyMapGeometry& geometry, const star* records, uint32_t count,
                     const StarLook& look, const SkyMapDirection& direction,
                     const StarStopCheck& stop = StarStopCheck());

    uint64_t stars() const { return stars_; }  // culled stars whose light is kept
    // Culled stars left out for a place or light that is not finite.
    uint64_t not_finite() const { return not_finite_; }
    // The light gathered, red, green and blue: luminance × brightness × colour.
    const double* light() const { return total_; }

    // Adds row y's background radiance (luminance per square arcminute), red,
    // green and blue interleaved, into rgb (width × 3 floats).
    void add_row(int y, float* rgb) const;

  private:
    size_t cell_of(const Vec3& map_direction) const;
    void latlong_row(int y, float* rgb) const;
    void cube_row(int y, float* rgb) const;

    SkyMapGeometry g_;
    SkyMapTentAxis across_;  // lat-long columns; a cube face's p and q alike
    SkyMapTentAxis down_;    // lat-long rows (unused for a cube)
    // Radiance at a cell's centre, red, green and blue: the cell's light over
    // its tent's integral of solid angle. Lat-long: row by row of cells;
    // cube: face by face, then p by q.
    std::vector<double> radiance_;
    uint64_t stars_ = 0, not_finite_ = 0;
    double total_[3] = {0, 0, 0};
};

// The number of cells along an axis of `pixels` pixels spanning `turns` of a
// full turn: about 120 a turn, each at least 8 pixels, at least one.
int sky_map_faint_cells(int pixels, double turns);

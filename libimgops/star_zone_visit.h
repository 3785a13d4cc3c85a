#pragma once
// Which zones of an indexed database can put light into a frame. Private to
// the engine.
#include <vector>

#include "libimgops/star_frame.h"
#include "libimgops/star_zone_index.h"
#include "libimgops/star_zone_light.h"

// Appends to ranges, in record order, the records of every zone that some
// camera sample of the frame may show, then the records that lie in no zone,
// up to the database's end. A zone is left out only when none of its stars
// can draw anything: all fainter than the luminance threshold, or, at every
// sample, all behind the camera or on the far side of its view, or, under
// perspective, all beyond one side of the picture by more than the brightest
// spot's reach. Returns false, appending nothing, when the index cannot be
// used for this frame; the caller then reads every record.
//
// With an index whose zones run from brightest to faintest, over records read
// in place, each zone is read only up to its first star under the threshold.
// The light of the stars under it, when the frame keeps it, then comes from
// the zones' light and is appended to faint: a zone the frame shows as no
// wider than a cell of the faint light's grid gives what its stars not read
// hold; a wider one is read whole, so that each faint star gives its light
// where it lies. Where the zones' light cannot stand
// for those stars (a bias exponent other than 1, a ceiling under the
// threshold; 3D stars near enough to be drawn at their distance), zones are
// read whole instead. The zones are looked at on at most threads threads,
// with the same results on any number.
bool visible_zone_ranges(const StarZoneIndex& index, const StarRendererData& data,
                         const StarFrameSetup& f, const StarRecords& db,
                         std::vector<StarRecordRange>& ranges, std::vector<ZoneFaintLight>& faint,
                         int threads = 1);

#pragma once
// Which zones of an indexed database can put light into a frame. Private to
// the engine.
#include <vector>

#include "libimgops/star_frame.h"
#include "libimgops/star_zone_index.h"

// Appends to ranges, in record order, the records of every zone that some
// camera sample of the frame may show, then the records that lie in no zone,
// up to record_count. A zone is left out only when none of its stars can draw
// anything: all fainter than the luminance threshold, or, at every sample,
// all behind the camera or on the far side of its view, or, under
// perspective, all beyond one side of the picture by more than the brightest
// spot's reach. Returns false, appending nothing, when the index cannot be
// used for this frame; the caller then reads every record.
bool visible_zone_ranges(const StarZoneIndex& index, const StarRendererData& data,
                         const StarFrameSetup& f, bool has_distance, u32 record_count,
                         std::vector<StarRecordRange>& ranges);

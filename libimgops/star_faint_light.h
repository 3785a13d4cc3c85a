#pragma once
// The light of the stars too faint to draw: each star under the luminance
// threshold, or whose spot or streak segments peak under the drawing's
// cut-off, gives the light they would have given, at the place each would
// have been drawn, to a coarse grid of cells; the grid is
// then spread over the picture as a smooth background that keeps every cell's
// light. The frame's total light is then that of every star in view, drawn or
// not. Private to the engine.
#include "libimgops/star_database.h"
#include "libimgops/star_frame.h"
#include "libimgops/star_frame_setup.h"
#include "libimgops/star_stop.h"
#include "libimgops/star_zone_light.h"

// The side of the square cells the light is gathered in, in pixels: about
// 1/120 of the picture's width (16 pixels at 1920), at least 8.
int faint_light_cell(const StarFramebuffer& fb);

// Adds the background of the stars of the records in ranges (as for
// render_star_ranges) that the luminance cull leaves out, and of the zones'
// stars not read (visible_zone_ranges), to f's framebuffer, on at most threads
// threads, with the same bits on any number. The records are read in place
// when the source allows it, otherwise through its cursor, which must then
// stand at the first range's begin. Raises "render stopped before the frame
// was finished" once stop says yes.
void add_faint_light(const StarRendererData& data, const StarFrameSetup& f, StarInput& input,
                     const StarRecordRange* ranges, int range_count,
                     const std::vector<ZoneFaintLight>& zones, int threads,
                     const StarStopCheck& stop = StarStopCheck());

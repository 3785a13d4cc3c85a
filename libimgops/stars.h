#pragma once
// The star rendering engine: what its callers use. Every other header of this
// folder is private to the engine (its tests, benchmarks and fuzzers include
// them too); code outside the engine includes this one.
//
// The star record and database files (and their sky-zone index), stars held
// in memory, the look (its values, defaults, limits and the shading of a
// star), the camera samples and the projections, the framebuffer, the renderer that draws a
// frame, and the renderer that draws a whole-sky map.
#include "libimgops/host_camera.h"
#include "libimgops/sky_map_layout.h"
#include "libimgops/sky_map_renderer.h"
#include "libimgops/sky_map_units.h"
#include "libimgops/star_camera.h"
#include "libimgops/star_database.h"
#include "libimgops/star_framebuffer.h"
#include "libimgops/star_list.h"
#include "libimgops/star_look.h"
#include "libimgops/star_projection.h"
#include "libimgops/star_record_format.h"
#include "libimgops/star_renderer.h"
#include "libimgops/star_settings.h"
#include "libimgops/star_streak.h"
#include "libimgops/star_zone_format.h"
#include "libimgops/star_zone_index.h"
#include "libimgops/star_zone_light.h"

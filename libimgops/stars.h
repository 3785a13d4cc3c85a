#pragma once
// The star rendering engine: what its callers use. Every other header of this
// folder is private to the engine (its tests and benchmarks include them too).
#include "libimgops/sky_map_layout.h"
#include "libimgops/sky_map_renderer.h"
#include "libimgops/sky_map_units.h"
#include "libimgops/star_camera.h"
#include "libimgops/star_database.h"
#include "libimgops/star_look.h"
#include "libimgops/star_projection.h"
#include "libimgops/star_renderer.h"
#include "libimgops/star_settings.h"
#include "libimgops/star_streak.h"

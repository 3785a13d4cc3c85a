#pragma once
// The star rendering engine: what its callers use. Every other header of this
// folder is private to the engine (its tests, benchmarks and fuzzers include
// them too); code outside the engine includes this one.
//
// The star record and database files (and their sky-zone index), the look's
// defaults, the camera samples and the projections, the framebuffer, and the
// renderer that draws a frame.
#include "libimgops/host_camera.h"
#include "libimgops/star_camera.h"
#include "libimgops/star_database.h"
#include "libimgops/star_defaults.h"
#include "libimgops/star_framebuffer.h"
#include "libimgops/star_projection.h"
#include "libimgops/star_record_format.h"
#include "libimgops/star_renderer.h"
#include "libimgops/star_settings.h"
#include "libimgops/star_streak.h"
#include "libimgops/star_zone_format.h"
#include "libimgops/star_zone_index.h"
#include "libimgops/star_zone_light.h"

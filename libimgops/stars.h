#pragma once
// The star rendering engine.
#include "libimgops/star_database.h"
#include "libimgops/star_projection.h"
#include "libimgops/star_renderer.h"
#include "libimgops/star_streak.h"

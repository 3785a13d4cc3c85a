#pragma once
// The star rendering engine.
#include "libimgops/star_database.h"

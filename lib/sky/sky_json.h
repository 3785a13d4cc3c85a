#pragma once
// A sky report as the JSON that `nocteva sky --json` prints and the Python
// module returns as a dict.
#include <nlohmann/json.hpp>

#include "lib/sky/sky_report.h"

nlohmann::ordered_json sky_json(const SkyReport& r);

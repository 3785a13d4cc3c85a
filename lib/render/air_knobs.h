#pragma once
// The air over a site as the node's air knobs: what `--atmosphere` and
// Python's `atmosphere=` hand to the node.
#include <vector>

#include "lib/render/knob_setting.h"
#include "lib/sky/atmosphere.h"

// The knobs atmosphere, refraction_a, refraction_b, extinction and horizon.
std::vector<KnobSetting> air_knobs(const AirModel& air);

// Throws UserError when the settings are out of range or ask for the air
// without a site and an instant to set it over.
void check_air_settings(const AtmosphereSettings& air, bool has_site_and_time);

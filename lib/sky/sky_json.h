#pragma once
// A sky report as the JSON that `nocteva sky --json` prints and the Python
// module returns as a dict. Each of "bodies" (the Moon, Mercury to Neptune,
// the Sun) holds its name, its geocentric apparent "ra" and "dec" (true
// equator and equinox of date), its topocentric observed "az" and "alt", its
// geocentric "distance_au", V "magnitude", illuminated fraction "phase" and
// "diameter_arcsec" as seen from the site; all angles in degrees.
#include <nlohmann/json.hpp>

#include "lib/sky/sky_report.h"

nlohmann::ordered_json sky_json(const SkyReport& r);

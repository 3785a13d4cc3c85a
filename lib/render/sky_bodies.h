#pragma once
// The Moon and the planets in a render over a site at a time: which of them
// are drawn, and the node's bodies knob that carries them for one instant.
//
// Each body is handed to the node as a star record would be: the catalogue
// (ICRS) direction that the transform knob's map carries to the body's
// observed place, its luminance from its V magnitude on the scale of a
// database imported with the zero point 0 (the importers' default: a
// magnitude-0 star has luminance 1), and the colour of its published B − V.
// So a body of magnitude m renders exactly as a star of magnitude m through
// every look knob.
#include <string>

#include "lib/sky/observed_sky.h"
#include "lib/sky/utc_instant.h"

enum class SkyBodies { none, moon, planets, all };

// "none", "moon", "planets" or "all"; throws UserError naming `flag`.
SkyBodies parse_sky_bodies(const std::string& text, const char* flag);

// The magnitude's luminance on the database scale, for a star of colour
// index B − V `b_v` (its record luminance: the visual flux over the colour's
// visual share), and its colour bytes.
struct BodyLight {
    float luminance = 0;
    unsigned char rgb[3] = {255, 255, 255};
};
BodyLight body_light(double magnitude, double b_v);

// The bodies knob's text (NK/bodies_knob.h) for `sky` at its instant `utc`
// (UT1 − UTC = `dut1` seconds): one line for each body `which` draws, the
// Moon first, then Mercury to Neptune. Empty for none.
std::string bodies_knob_text(const ObservedSky& sky, const UtcInstant& utc, double dut1,
                             SkyBodies which);

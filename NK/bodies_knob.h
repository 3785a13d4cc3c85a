#pragma once
// The bodies knob: lights of the solar system that the node draws after the
// database's stars, one a line, as the command line and Python fill it for
// each frame:
//
//   RA DEC LUMINANCE R G B
//
// RA and DEC in degrees, the catalogue's world (ICRS) direction that the
// transform knob carries to the body's place; LUMINANCE on the database's
// scale (a star record's linear brightness); R G B the colour bytes (sRGB,
// 0..255) a star record holds. Blank lines and lines starting with '#' are
// skipped; numbers are separated by spaces or tabs.
#include <string>

#include "libimgops/stars.h"

// Reads `text` into `out` (emptied first); false with `why` naming the line
// and what is wrong with it.
bool read_bodies_knob(const char* text, StarList& out, std::string& why);

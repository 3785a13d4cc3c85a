#pragma once
// --atmosphere and the weather flags, for the commands that look through the
// air (nocteva render, nocteva sky): one declaration, and one parse of them.
#include <string>

#include "lib/sky/atmosphere.h"

namespace CLI {
class App;
}

struct AirFlags {
    bool atmosphere = false;
    std::string pressure, temperature, humidity, extinction, horizon, twinkle, fstop;
};

// Adds the flags to `cmd`, in its "Air between the camera and the stars"
// group, into `flags`.
void add_air_flags(CLI::App& cmd, AirFlags& flags);
// Throws UserError naming the flag whose text is not a number.
AtmosphereSettings atmosphere_from(const AirFlags& flags);

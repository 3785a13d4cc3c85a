#pragma once
// --scene-unit and --scale, for the commands that write distances into a
// database (nocteva db import, nocteva db synth): one declaration, so that
// their help text, checks and meaning are the same in both.
#include <string>

namespace CLI {
class App;
}

struct DistanceFlags {
    std::string scene_unit = "pc";  // a scene unit's name (lib/catalog/distance_unit.h)
    double scale = 1;               // scene units per scene_unit

    // Scene units per parsec, from the checked flags.
    double scene_units_per_parsec() const;
};

// Adds --scene-unit and --scale to `cmd`, in its "Distances" group, into `flags`.
void add_distance_flags(CLI::App& cmd, DistanceFlags& flags);

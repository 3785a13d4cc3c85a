/*
 * Defines the shared --scene-unit and --scale flags and folds them into one factor: the unit's
 * per_parsec times scale. For example, pc with --scale 2 gives twice pc's factor.
 */
#include "tools/nocteva/distance_flags.h"

#include <CLI/CLI.hpp>

#include "lib/catalog/distance_unit.h"

double DistanceFlags::scene_units_per_parsec() const {
    return find_distance_unit(scene_unit, DistanceUse::SCENE)->per_parsec * scale;
}

void add_distance_flags(CLI::App& cmd, DistanceFlags& flags) {
    cmd.add_option("--scene-unit", flags.scene_unit,
                   "Scene unit of the written distances: " +
                       distance_unit_descriptions(DistanceUse::SCENE) + " (default pc)")
        ->check(CLI::IsMember(distance_unit_names(DistanceUse::SCENE)))
        ->group("Distances");
    // PositiveNumber keeps the scale above zero, so the derived factor keeps the sign of the
    // unit's per_parsec.
    cmd.add_option("--scale", flags.scale, "Scene units per --scene-unit (default 1)")
        ->check(CLI::PositiveNumber)
        ->group("Distances");
}

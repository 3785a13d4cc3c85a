#pragma once
// Units of distance, in one table: those a catalogue's distance column may be
// given in and those a scene may measure distances in, with their names on the
// command line, their descriptions in help texts and their conversions.
#include <cmath>
#include <string>
#include <vector>

enum class DistanceUnit { PARSEC, LIGHT_YEAR, ASTRONOMICAL_UNIT, PARALLAX_MAS };

// What a unit may measure.
enum class DistanceUse {
    CATALOG,  // a catalogue's distance column
    SCENE,    // the distances written into a database
};

struct DistanceUnitInfo {
    DistanceUnit unit;
    const char* name;         // on the command line
    const char* description;  // in help texts
    // Units in one parsec; for a parallax, the value times the distance in parsecs.
    double per_parsec;
    bool parallax;
    bool catalog, scene;  // the uses it serves
};

// In the order of DistanceUnit.
inline constexpr DistanceUnitInfo DISTANCE_UNITS[] = {
    {DistanceUnit::PARSEC, "pc", "parsecs", 1.0, false, true, true},
    {DistanceUnit::LIGHT_YEAR, "ly", "light years", 3.261563777, false, true, true},
    {DistanceUnit::ASTRONOMICAL_UNIT, "au", "astronomical units", 206264.806247, false, false,
     true},
    {DistanceUnit::PARALLAX_MAS, "mas", "a parallax in milliarcseconds", 1000.0, true, true, false},
};

inline const DistanceUnitInfo& distance_unit(DistanceUnit unit) {
    return DISTANCE_UNITS[int(unit)];
}

// The unit of this name that serves `use`, or null.
const DistanceUnitInfo* find_distance_unit(const std::string& name, DistanceUse use);
// The names of the units that serve `use`, in table order.
std::vector<std::string> distance_unit_names(DistanceUse use);
// Their descriptions as one phrase: "parsecs, light years, or ...".
std::string distance_unit_descriptions(DistanceUse use);

// Parsecs from a catalogue value; 0 (unknown) for non-positive or non-finite
// input, and for a parallax so small that its distance overflows.
inline double parsecs_from(double value, DistanceUnit unit) {
    if (!(value > 0.0) || !std::isfinite(value)) return 0.0;
    const DistanceUnitInfo& u = distance_unit(unit);
    const double parsecs = u.parallax ? u.per_parsec / value : value / u.per_parsec;
    return std::isfinite(parsecs) ? parsecs : 0.0;
}

// A distance in scene units; one too large for a double is unknown (0) as well.
inline double scene_distance(double parsecs, double scene_units_per_parsec) {
    const double d = parsecs * scene_units_per_parsec;
    return std::isfinite(d) ? d : 0.0;
}

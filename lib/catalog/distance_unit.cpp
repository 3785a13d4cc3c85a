/*
 * Lookups over the DISTANCE_UNITS table, each filtered by the use a unit serves.
 */
#include "lib/catalog/distance_unit.h"

namespace {

constexpr bool in_order() {
    int i = 0;
    for (const DistanceUnitInfo& u : DISTANCE_UNITS)
        if (int(u.unit) != i++) return false;
    return true;
}
// The build fails if a row is out of enum order, because distance_unit indexes the table by the
// enum's value.
static_assert(in_order(), "the table is indexed by DistanceUnit");

bool serves(const DistanceUnitInfo& u, DistanceUse use) {
    return use == DistanceUse::CATALOG ? u.catalog : u.scene;
}

}  // namespace

const DistanceUnitInfo* find_distance_unit(const std::string& name, DistanceUse use) {
    for (const DistanceUnitInfo& u : DISTANCE_UNITS)
        if (serves(u, use) && name == u.name) return &u;
    return nullptr;
}

std::vector<std::string> distance_unit_names(DistanceUse use) {
    std::vector<std::string> names;
    for (const DistanceUnitInfo& u : DISTANCE_UNITS)
        if (serves(u, use)) names.push_back(u.name);
    return names;
}

std::string distance_unit_descriptions(DistanceUse use) {
    std::vector<const char*> d;
    for (const DistanceUnitInfo& u : DISTANCE_UNITS)
        if (serves(u, use)) d.push_back(u.description);
    std::string text;
    // Three or more phrases give "a, b, or c", two give "a or b", and one stands alone.
    for (size_t i = 0; i < d.size(); ++i) {
        if (i > 0) text += d.size() > 2 ? ", " : " ";
        if (i > 0 && i + 1 == d.size()) text += "or ";
        text += d[i];
    }
    return text;
}

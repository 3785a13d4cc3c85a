#pragma once
// A star of a d3-celestial catalogue found by its name or its Hipparcos
// number: its ICRS (J2000) place, for reports on one star. Names come from
// starnames.json beside the catalogue's stars file.
#include <string>

struct NamedStar {
    long hip = 0;            // Hipparcos number, the catalogue's feature id
    std::string name;        // proper name, empty when it has none
    double ra = 0, dec = 0;  // ICRS J2000, degrees
    double magnitude = 0;    // V
};

// Looks up `query` (a name in any case, "HIP 27989" or "27989") in the GeoJSON
// stars file `catalog`; throws UserError naming `flag` when it is not there,
// or the file when it cannot be read.
NamedStar find_named_star(const std::string& catalog, const std::string& query, const char* flag);

#pragma once
// What the air does to one star over a site at an instant, as `nocteva sky`
// reports it: its airless and apparent altitude, the refraction, the airmass
// and the light lost per channel, worked out as the renderer applies them.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "lib/sky/atmosphere.h"
#include "lib/sky/named_star.h"
#include "lib/sky/observed_sky.h"

struct StarAirReport {
    NamedStar star;
    double azimuth = 0, altitude = 0;  // observed, without refraction, degrees
    // With the air only:
    bool atmosphere = false;
    double apparent_altitude = 0;        // degrees
    double refraction = 0;               // arcseconds
    double airmass = 0;                  // Pickering (2002), at the apparent altitude
    double extinction[3] = {0, 0, 0};    // magnitudes lost, red, green, blue
    double transmission[3] = {1, 1, 1};  // the part of the light that reaches the camera
    bool below_horizon = false;          // not drawn
};

StarAirReport star_air_report(const ObservedSky& sky, const std::optional<AirModel>& air,
                              const NamedStar& star);

nlohmann::ordered_json air_json(const AirModel& air);
nlohmann::ordered_json star_air_json(const StarAirReport& r);

// Adds to a sky report's JSON `j` the air ("atmosphere", when on) and the
// star `star` of the GeoJSON stars file `catalog` through it ("star", when
// asked for), as `nocteva sky --json` prints them. Throws UserError naming
// --star or --catalog when one comes without the other.
void add_air_json(nlohmann::ordered_json& j, const Site& site, const UtcInstant& time, double dut1,
                  const AtmosphereSettings& air, const std::string& star,
                  const std::string& catalog);

/*
 * Works out what the air does to one star over a site at an instant, and writes the air and that
 * star into a sky report's JSON. star_air_report first takes the airless observed place from
 * ObservedSky; only when an AirModel is given does it lift that place with the renderer's own
 * refraction and derive the airmass, the extinction and the transmission per channel from the
 * apparent altitude. add_air_json builds the air model when --atmosphere is on, checks that --star
 * and --catalog come together, and then adds the "atmosphere" and "star" entries.
 */
#include "lib/sky/air_report.h"

#include <cmath>
#include <vector>

#include "lib/common/user_error.h"
#include "libimgops/stars.h"

StarAirReport star_air_report(const ObservedSky& sky, const std::optional<AirModel>& air,
                              const NamedStar& star) {
    StarAirReport r;
    r.star = star;
    sky.observed_from_icrs(star.ra, star.dec, r.azimuth, r.altitude);
    // Without air the report keeps its defaults: atmosphere false, apparent altitude 0 and a
    // transmission of 1 in each channel.
    if (!air) return r;
    r.atmosphere = true;
    // The renderer's lift, on a direction of the local scene (+Y the zenith).
    StarAtmosphere a;
    a.on = true;
    a.refraction_a = air->refraction_a;
    a.refraction_b = air->refraction_b;
    const double az = r.azimuth * M_PI / 180, h = r.altitude * M_PI / 180;
    // A unit vector in the scene's axes (+X east, +Y the zenith, −Z north), so that the renderer's
    // refraction can act on it; azimuth 90° at altitude 0 gives (1, 0, 0).
    double v[3] = {std::cos(h) * std::sin(az), std::sin(h), -std::cos(h) * std::cos(az)};
    const double up = star_refract(a, v);
    // The lifted zenith component is the sine of the apparent altitude; clamping it keeps rounding
    // just past ±1 from making asin return NaN.
    r.apparent_altitude = std::asin(std::fmax(-1.0, std::fmin(1.0, up))) * 180 / M_PI;
    // Degrees to arcseconds: a lift of 0.02° reports 72".
    r.refraction = (r.apparent_altitude - r.altitude) * 3600;
    r.airmass = star_airmass(r.apparent_altitude);
    for (int c = 0; c < 3; ++c) {
        r.extinction[c] = air->extinction[c] * r.airmass;
        r.transmission[c] = star_transmission(air->extinction[c], r.airmass);
    }
    // The negated comparison counts a NaN altitude as below the horizon, which is in degrees of
    // apparent altitude.
    r.below_horizon = !(r.apparent_altitude >= air->horizon);
    return r;
}

nlohmann::ordered_json air_json(const AirModel& air) {
    nlohmann::ordered_json j;
    j["pressure"] = air.pressure;
    j["temperature"] = air.temperature;
    j["humidity"] = air.humidity;
    j["refraction_a"] = air.refraction_a;
    j["refraction_b"] = air.refraction_b;
    j["extinction_v"] = air.extinction_v;
    j["rayleigh_v"] = air.rayleigh_v;
    j["aerosol_v"] = air.aerosol_v;
    j["extinction_rgb"] = std::vector<double>(air.extinction, air.extinction + 3);
    j["horizon"] = air.horizon;
    return j;
}

nlohmann::ordered_json star_air_json(const StarAirReport& r) {
    nlohmann::ordered_json j;
    j["hip"] = r.star.hip;
    j["name"] = r.star.name;
    j["ra"] = r.star.ra;
    j["dec"] = r.star.dec;
    j["magnitude"] = r.star.magnitude;
    j["azimuth"] = r.azimuth;
    j["altitude"] = r.altitude;
    // An airless report leaves these keys out, rather than writing its zero defaults.
    if (r.atmosphere) {
        j["apparent_altitude"] = r.apparent_altitude;
        j["refraction"] = r.refraction;
        j["airmass"] = r.airmass;
        j["extinction_rgb"] = std::vector<double>(r.extinction, r.extinction + 3);
        j["transmission_rgb"] = std::vector<double>(r.transmission, r.transmission + 3);
        j["below_horizon"] = r.below_horizon;
    }
    return j;
}

void add_air_json(nlohmann::ordered_json& j, const Site& site, const UtcInstant& time, double dut1,
                  const AtmosphereSettings& settings, const std::string& star,
                  const std::string& catalog) {
    std::optional<AirModel> air;
    // The air model is built before the pairing checks below, so an out-of-range air setting is
    // reported ahead of a missing --star or --catalog.
    if (settings.on) air = air_model(settings, site);
    if (!catalog.empty() && star.empty())
        throw UserError("--catalog is where --star is looked up: give --star too");
    if (!star.empty() && catalog.empty())
        throw UserError(
            "--star needs --catalog: the GeoJSON stars file it is looked up in (names from "
            "starnames.json beside it)");
    if (air) j["atmosphere"] = air_json(*air);
    if (!star.empty())
        j["star"] = star_air_json(star_air_report(ObservedSky(site, time, dut1), air,
                                                  find_named_star(catalog, star, "--star")));
}

/*
 * Turns a SkyReport into an ordered JSON object whose keys come out in the order they are set:
 * site, time, dut1, north, sidereal time, pointing, field, the transform knob as sixteen numbers
 * and as text, then one object per body joining its place and its look.
 */
#include "lib/sky/sky_json.h"

#include <vector>

nlohmann::ordered_json sky_json(const SkyReport& r) {
    nlohmann::ordered_json j;
    j["site"] = {
        {"latitude", r.site.latitude}, {"longitude", r.site.longitude}, {"height", r.site.height}};
    j["time"] = utc_text(r.time);
    j["dut1"] = r.dut1;
    j["north"] = r.north;
    j["local_sidereal_time"] = r.local_sidereal_time;
    j["pointing"] = {
        {"azimuth", r.azimuth}, {"altitude", r.altitude}, {"ra", r.ra}, {"dec", r.dec}};
    j["field"] = r.field;
    // Copies all sixteen knob elements, row by row, into a flat JSON array.
    j["transform"] = std::vector<double>(r.transform, r.transform + 16);
    j["transform_knob"] = r.transform_knob;
    nlohmann::ordered_json bodies = nlohmann::ordered_json::array();
    // Places and looks share index i, so the array follows ALL_BODIES: the Moon first, the Sun
    // last.
    for (int i = 0; i < BODY_COUNT; ++i) {
        const BodyPlace& b = r.bodies[i];
        const BodyLook& look = r.looks[i];
        bodies.push_back({{"name", body_name(b.body)},
                          {"ra", b.ra},
                          {"dec", b.dec},
                          {"az", b.az},
                          {"alt", b.alt},
                          {"distance_au", b.geocentric.distance_au},
                          {"magnitude", look.magnitude},
                          {"phase", look.phase},
                          {"diameter_arcsec", look.diameter_arcsec}});
    }
    j["bodies"] = bodies;
    return j;
}

/*
 * Turns an air model into a list of knob settings, and checks that enabled atmosphere settings
 * come with a site and a time.
 */
#include "lib/render/air_knobs.h"

#include "lib/common/user_error.h"

// Each setting is tagged with "--atmosphere" as its source; extinction is passed as its three
// values in order.
std::vector<KnobSetting> air_knobs(const AirModel& air) {
    const char* where = "--atmosphere";
    return {
        KnobSetting::of_bool("atmosphere", true, where),
        KnobSetting::of_numbers("refraction_a", {air.refraction_a}, where),
        KnobSetting::of_numbers("refraction_b", {air.refraction_b}, where),
        KnobSetting::of_numbers("extinction",
                                {air.extinction[0], air.extinction[1], air.extinction[2]}, where),
        KnobSetting::of_numbers("horizon", {air.horizon}, where),
    };
}

void check_air_settings(const AtmosphereSettings& air, bool has_site_and_time) {
    check_atmosphere(air);
    // check_atmosphere runs before this test, so any error it throws is reported first.
    if (air.on && !has_site_and_time)
        throw UserError(
            "--atmosphere needs --site and --time: the air lies over a place, and the stars' "
            "altitudes depend on the instant");
}

/*
 * Turns the air and weather flags into atmosphere settings in two steps. add_air_flags binds each
 * option to a string in AirFlags, so the parser accepts any text. Once the command line has been
 * parsed, atmosphere_from reads each string as a single number and then runs check_atmosphere on
 * the result. An empty string means the flag was not given, and that setting stays unset.
 */
#include "tools/nocteva/air_flags.h"

#include <CLI/CLI.hpp>
#include <optional>
#include <vector>

#include "lib/common/user_error.h"
#include "lib/sky/number_list.h"

namespace {

const char* const kGroup = "Air between the camera and the stars";

// Turns one flag's text into one number, or into nothing when the flag is absent. The text is
// refused when parse_number_list fails or finds any count of numbers other than one. The error
// quotes the flag and its text, and `what` says what was expected.
std::optional<double> air_number(const std::string& text, const char* flag, const char* what) {
    if (text.empty()) return std::nullopt;
    std::vector<double> v;
    if (!parse_number_list(text, v) || v.size() != 1)
        throw UserError(std::string("bad ") + flag + " '" + text + "': expected " + what);
    return v[0];
}

}  // namespace

void add_air_flags(CLI::App& cmd, AirFlags& f) {
    cmd.add_flag("--atmosphere", f.atmosphere,
                 "See the stars through the air over --site: refraction lifts them, extinction "
                 "dims and reddens them by the airmass (Pickering 2002), nothing is drawn below "
                 "the horizon")
        ->group(kGroup);
    // The options are bound to strings, not doubles. A non-number is therefore reported by
    // air_number in atmosphere_from, not by the parser.
    cmd.add_option("--pressure", f.pressure,
                   "Air pressure at the site in hPa, 1 to 1200 (default: a standard atmosphere "
                   "at the site's height)")
        ->group(kGroup);
    cmd.add_option("--temperature", f.temperature,
                   "Air temperature in degrees C, -90 to 60 (default: a standard atmosphere at "
                   "the site's height)")
        ->group(kGroup);
    cmd.add_option("--humidity", f.humidity, "Relative humidity, 0 to 1 (default 0.5)")
        ->group(kGroup);
    cmd.add_option("--extinction", f.extinction,
                   "Extinction in magnitudes per airmass in V, 0 to 2.5 (default 0.2, a good "
                   "site); split into the air's Rayleigh and its aerosols' parts per channel")
        ->group(kGroup);
    cmd.add_option("--horizon", f.horizon,
                   "Apparent altitude in degrees below which nothing is drawn, -30 to 89 "
                   "(default 0)")
        ->group(kGroup);
    cmd.add_option("--twinkle", f.twinkle,
                   "Twinkling, times Young's (1967) scintillation for the lens's aperture "
                   "(focal length / --fstop) and the shutter time, growing as airmass^1.75; "
                   "0 to 100 (default 0: none; 1: as the formula gives)")
        ->group(kGroup);
    cmd.add_option("--fstop", f.fstop,
                   "The lens's f-number, for its aperture in --twinkle, 0.5 to 128 (default 2.8)")
        ->group(kGroup);
}

AtmosphereSettings atmosphere_from(const AirFlags& f) {
    AtmosphereSettings s;
    s.on = f.atmosphere;
    // The flags are read in this order, and the first bad one throws. With both --pressure and
    // --fstop bad, only --pressure is named.
    s.pressure = air_number(f.pressure, "--pressure", "a pressure in hPa");
    s.temperature = air_number(f.temperature, "--temperature", "a temperature in degrees C");
    s.humidity = air_number(f.humidity, "--humidity", "a relative humidity from 0 to 1");
    s.extinction = air_number(f.extinction, "--extinction", "magnitudes per airmass in V");
    s.horizon = air_number(f.horizon, "--horizon", "an altitude in degrees");
    s.twinkle = air_number(f.twinkle, "--twinkle", "a strength, 1 for Young's scintillation");
    s.fstop = air_number(f.fstop, "--fstop", "the lens's f-number");
    // Runs only after every flag has been read as a number, so text that is not a number is
    // reported before any range check.
    check_atmosphere(s);
    return s;
}

/*
 * Builds the air a render draws through from the user's settings and a site, and gives the node's
 * twinkling. air_model first validates the settings with check_atmosphere. It then fills each
 * unset value from the ISO standard atmosphere at the site's height, or from a fixed default.
 * ERFA's eraRefco gives the refraction constants at V, and the V extinction is split into Rayleigh
 * and aerosol parts that extinction_at scales to each channel's wavelength. twinkle_at_zenith
 * scales Young's scintillation by --twinkle for the lens's aperture.
 */
#include "lib/sky/atmosphere.h"

#include <erfa.h>

#include <algorithm>
#include <cmath>

#include "lib/common/number_text.h"
#include "lib/common/user_error.h"

namespace {

// Rayleigh extinction in V of a sea-level atmosphere (1013.25 hPa), in
// magnitudes per airmass (Schaefer 1992); it scales with the pressure.
const double kRayleighV = 0.1066;
const double kSeaLevelPressure = 1013.25;  // hPa
// Aerosols scatter about as λ^-1.3 (Ångström exponent).
const double kAerosolExponent = 1.3;
// A good site's extinction in V when none is given.
const double kDefaultExtinction = 0.2;
const double kDefaultHumidity = 0.5;

void within(const std::optional<double>& v, double lo, double hi, const char* flag,
            const char* what) {
    // An unset value passes; a set one must be finite and within lo..hi inclusive, so NaN and
    // infinities are reported as out of range, like "--humidity nan".
    if (!v || (std::isfinite(*v) && *v >= lo && *v <= hi)) return;
    throw UserError(std::string(flag) + " " + readable_number_text(*v) + " is out of range: " +
                    what + " from " + readable_number_text(lo) + " to " + readable_number_text(hi));
}

}  // namespace

double standard_pressure(double height) {
    // The tropospheric barometric formula, with the height capped at 11 km so that higher sites
    // keep the 11 km values: at 2000 m, 1013.25 × 0.95488^5.25588 ≈ 795 hPa.
    return kSeaLevelPressure * std::pow(1.0 - 2.25577e-5 * std::min(height, 11000.0), 5.25588);
}

double standard_temperature(double height) {
    // A lapse rate of 6.5 °C per km from 15 °C: 2 °C at 2000 m.
    return 15.0 - 0.0065 * std::min(height, 11000.0);
}

void check_atmosphere(const AtmosphereSettings& s) {
    using namespace air_ranges;
    if (!s.on && s.any_value()) {
        // any_value guarantees that one value is set, so --fstop, the last in the chain, is named
        // only when it is the one.
        const char* flag = s.pressure      ? "--pressure"
                           : s.temperature ? "--temperature"
                           : s.humidity    ? "--humidity"
                           : s.extinction  ? "--extinction"
                           : s.horizon     ? "--horizon"
                           : s.twinkle     ? "--twinkle"
                                           : "--fstop";
        throw UserError(std::string(flag) + " describes the air: it needs --atmosphere");
    }
    within(s.pressure, kMinPressure, kMaxPressure, "--pressure", "the air's pressure in hPa");
    within(s.temperature, kMinTemperature, kMaxTemperature, "--temperature",
           "the air's temperature in degrees C");
    within(s.humidity, 0, 1, "--humidity", "the relative humidity");
    within(s.extinction, 0, kMaxExtinction, "--extinction", "magnitudes per airmass in V");
    within(s.horizon, kMinHorizon, kMaxHorizon, "--horizon", "degrees of altitude");
    within(s.twinkle, 0, kMaxTwinkle, "--twinkle", "times Young's scintillation");
    within(s.fstop, kMinFstop, kMaxFstop, "--fstop", "the lens's f-number");
}

double extinction_at(double rayleigh_v, double aerosol_v, double wavelength) {
    // At V, x is 1 and the sum is the V extinction itself; for blue (0.465 µm), x^4 ≈ 1.96, so the
    // Rayleigh part nearly doubles.
    const double x = kVWavelength / wavelength;
    return rayleigh_v * std::pow(x, 4.0) + aerosol_v * std::pow(x, kAerosolExponent);
}

AirModel air_model(const AtmosphereSettings& s, const Site& site) {
    check_atmosphere(s);
    AirModel m;
    // Sites below sea level take the sea-level standard air, while m.height keeps the raw height
    // for scintillation.
    const double height = std::max(site.height, 0.0);
    m.pressure = s.pressure.value_or(standard_pressure(height));
    m.temperature = s.temperature.value_or(standard_temperature(height));
    m.humidity = s.humidity.value_or(kDefaultHumidity);
    eraRefco(m.pressure, m.temperature, m.humidity, kVWavelength, &m.refraction_a, &m.refraction_b);
    m.extinction_v = s.extinction.value_or(kDefaultExtinction);
    // The air's own scattering, for its pressure; what the extinction asks
    // beyond it is the aerosols'. A clearer sky than pure air is all Rayleigh.
    m.rayleigh_v = std::min(m.extinction_v, kRayleighV * m.pressure / kSeaLevelPressure);
    m.aerosol_v = m.extinction_v - m.rayleigh_v;
    for (int c = 0; c < 3; c++)
        m.extinction[c] = extinction_at(m.rayleigh_v, m.aerosol_v, kChannelWavelength[c]);
    m.horizon = s.horizon.value_or(0.0);
    m.twinkle = s.twinkle.value_or(0.0);
    m.fstop = s.fstop.value_or(air_ranges::kDefaultFstop);
    m.height = site.height;
    return m;
}

double young_scintillation(double aperture_cm, double height, double exposure) {
    return 0.09 * std::pow(aperture_cm, -2.0 / 3.0) * std::exp(-height / 8000.0) /
           std::sqrt(2.0 * exposure);
}

double twinkle_at_zenith(const AirModel& air, double focal, double exposure) {
    // The negated tests make a zero, negative or NaN input return 0 rather than NaN.
    if (!(air.twinkle > 0) || !(focal > 0) || !(exposure > 0)) return 0;
    // Focal length in mm over the f-number gives the aperture in mm, divided by 10 for cm: 50 mm
    // at f/2 gives 2.5 cm.
    const double aperture_cm = focal / air.fstop / 10.0;
    return air.twinkle * young_scintillation(aperture_cm, air.height, exposure);
}

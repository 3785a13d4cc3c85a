#pragma once
// The air over a site, as a render asks for it and as the renderer takes it:
// the weather (pressure, temperature, humidity) gives ERFA's refraction
// constants, and the extinction in V, split into the air's Rayleigh
// scattering (as λ⁻⁴) and its aerosols (about λ⁻¹·³), gives the extinction of
// each of the picture's channels, so that a low star turns red. Unset values
// take a standard atmosphere at the site's height and a good site's
// extinction. Messages name the settings by their command-line flags.
//
// The sky's own glow (airglow, moonlight scattered in the air) belongs here
// too, beside the refraction and the extinction it shares; it is not drawn yet.
#include <optional>
#include <string>

#include "lib/sky/site.h"

struct AtmosphereSettings {
    bool on = false;                    // --atmosphere
    std::optional<double> pressure;     // --pressure, hPa
    std::optional<double> temperature;  // --temperature, °C
    std::optional<double> humidity;     // --humidity, 0 to 1
    std::optional<double> extinction;   // --extinction, magnitudes per airmass in V
    std::optional<double> horizon;      // --horizon, degrees of apparent altitude
    std::optional<double> twinkle;      // --twinkle, times Young's scintillation; 0: none
    std::optional<double> fstop;        // --fstop, the lens's f-number for its aperture

    // Whether any value is set beside --atmosphere itself.
    bool any_value() const {
        return pressure || temperature || humidity || extinction || horizon || twinkle || fstop;
    }
};

// The ranges the settings take.
namespace air_ranges {
constexpr double kMinPressure = 1, kMaxPressure = 1200;        // hPa
constexpr double kMinTemperature = -90, kMaxTemperature = 60;  // °C
constexpr double kMaxExtinction = 2.5;                         // magnitudes per airmass in V
constexpr double kMinHorizon = -30, kMaxHorizon = 89;          // degrees
constexpr double kMaxTwinkle = 100;                            // times Young's
constexpr double kMinFstop = 0.5, kMaxFstop = 128;
constexpr double kDefaultFstop = 2.8;
}  // namespace air_ranges

// Effective wavelengths, in micrometres, of the picture's red, green and
// blue (Rec. 709) channels, and of V, which refraction is worked out at.
constexpr double kChannelWavelength[3] = {0.61, 0.55, 0.465};
constexpr double kVWavelength = 0.55;

// The air a render draws through, worked out for a site.
struct AirModel {
    double pressure = 0, temperature = 0, humidity = 0;  // hPa, °C, 0 to 1
    double refraction_a = 0, refraction_b = 0;           // radians, ERFA's eraRefco
    double extinction_v = 0;                             // magnitudes per airmass in V
    double rayleigh_v = 0, aerosol_v = 0;                // its two parts
    double extinction[3] = {0, 0, 0};                    // per channel, red, green, blue
    double horizon = 0;                                  // degrees
    double twinkle = 0;                                  // --twinkle as given
    double fstop = 0;
    double height = 0;  // the site's, metres: scintillation falls with it
};

// Young's (1967) scintillation: the relative rms of a star's light at the
// zenith, 0.09 D^(-2/3) e^(-h/8000 m) (2 t)^(-1/2), for an aperture D in cm,
// a site at height h and an exposure of t seconds; it grows as X^1.75 with
// the airmass X (the engine's part).
double young_scintillation(double aperture_cm, double height, double exposure);

// The node's twinkle knob: --twinkle times Young's scintillation for a lens of
// `focal` mm at the air's f-stop, exposed `exposure` seconds; 0 without
// twinkling.
double twinkle_at_zenith(const AirModel& air, double focal, double exposure);

// The standard atmosphere (ISO 2533) at a height in metres above sea level,
// up to 11 km: pressure in hPa and temperature in °C.
double standard_pressure(double height);
double standard_temperature(double height);

// Throws UserError naming the flag of the first value out of range.
void check_atmosphere(const AtmosphereSettings& s);
// The air over `site`; throws UserError as check_atmosphere does.
AirModel air_model(const AtmosphereSettings& s, const Site& site);

// Extinction in magnitudes per airmass at a wavelength in micrometres, from
// its Rayleigh and aerosol parts in V.
double extinction_at(double rayleigh_v, double aerosol_v, double wavelength);

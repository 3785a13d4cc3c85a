#pragma once
// Brightness and distance conversions between catalogue units and star records.
#include <cmath>

// Linear luminance of a star of magnitude m: 10^(−0.4·(m − zp)). With the zero
// point zp = 0 a magnitude-0 star has luminance 1 and each 5 magnitudes
// fainter divide it by 100.
inline float luminance_from_magnitude(double m, double zero_point) {
    return float(std::pow(10.0, -0.4 * (m - zero_point)));
}

inline double magnitude_from_luminance(double luminance, double zero_point) {
    return zero_point - 2.5 * std::log10(luminance);
}

// Units a catalogue gives distances in.
enum class DistanceUnit {
    PARSEC,
    LIGHT_YEAR,
    PARALLAX_MAS,  // a parallax in milliarcseconds: distance = 1000 / p parsecs
};

constexpr double LIGHT_YEARS_PER_PARSEC = 3.261563777;
constexpr double AU_PER_PARSEC = 206264.806247;

// Parsecs from a catalogue value; 0 (unknown) for non-positive or non-finite input.
inline double parsecs_from(double value, DistanceUnit unit) {
    if (!(value > 0.0) || !std::isfinite(value)) return 0.0;
    switch (unit) {
        case DistanceUnit::PARSEC:
            return value;
        case DistanceUnit::LIGHT_YEAR:
            return value / LIGHT_YEARS_PER_PARSEC;
        case DistanceUnit::PARALLAX_MAS:
            return 1000.0 / value;
    }
    return 0.0;
}

#pragma once
// Brightness conversions between catalogue magnitudes and star records.
#include <cmath>

#include "lib/catalog/star_color.h"

// Linear luminance of a star of magnitude m: 10^(−0.4·(m − zp)). With the zero
// point zp = 0 a magnitude-0 star has luminance 1 and each 5 magnitudes
// fainter divide it by 100.
inline float luminance_from_magnitude(double m, double zero_point) {
    return float(std::pow(10.0, -0.4 * (m - zero_point)));
}

inline double magnitude_from_luminance(double luminance, double zero_point) {
    return zero_point - 2.5 * std::log10(luminance);
}

// A colour byte in linear light, decoded as the renderer decodes it (sRGB with
// the 0.03928 threshold).
inline double linear_from_color_byte(u8 byte) {
    double c = byte / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The Rec. 709 luminance Y = 0.2126 R + 0.7152 G + 0.0722 B of a star's linear
// colour: the share of its record luminance that the eye sees. 1 for white; a
// red or blue star of the same record luminance looks fainter.
inline double visual_share(StarRgb color) {
    return 0.2126 * linear_from_color_byte(color.r) + 0.7152 * linear_from_color_byte(color.g) +
           0.0722 * linear_from_color_byte(color.b);
}

// A V magnitude measures visual brightness, so a star of magnitude m renders
// (saturation 1, no tint) with Y = 10^(−0.4·(m − zp)) whatever its colour: its
// record luminance is that flux divided by its colour's visual share.
inline double record_luminance(double visual_flux, StarRgb color) {
    const double share = visual_share(color);
    return share > 0 ? visual_flux / share : visual_flux;
}

// The magnitude a record stands for, by the same rule.
inline double magnitude_from_record(double luminance, StarRgb color, double zero_point) {
    const double share = visual_share(color);
    return magnitude_from_luminance(share > 0 ? luminance * share : luminance, zero_point);
}

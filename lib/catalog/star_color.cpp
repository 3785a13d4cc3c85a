#include "lib/catalog/star_color.h"

#include <algorithm>
#include <cmath>

double temperature_from_bv(double bv) {
    bv = std::min(std::max(bv, -0.4), 5.0);
    return 4600.0 * (1.0 / (0.92 * bv + 1.7) + 1.0 / (0.92 * bv + 0.62));
}

double temperature_from_bp_rp(double c) {
    c = std::min(std::max(c, -0.5), 5.0);
    double theta = 0.4929 + 0.5092 * c - 0.0353 * c * c;
    return 5040.0 / theta;
}

double temperature_from_index(ColorIndex index, double value) {
    return index == ColorIndex::B_V ? temperature_from_bv(value) : temperature_from_bp_rp(value);
}

namespace {

// One lobe of the piecewise Gaussian fit of Wyman, Sloan & Shirley (2013) to
// the CIE 1931 colour-matching functions: a different width on each side.
double lobe(double lambda, double mu, double sigma_lo, double sigma_hi) {
    double t = (lambda - mu) / (lambda < mu ? sigma_lo : sigma_hi);
    return std::exp(-0.5 * t * t);
}

double cie_x(double l) {
    return 1.056 * lobe(l, 599.8, 37.9, 31.0) + 0.362 * lobe(l, 442.0, 16.0, 26.7) -
           0.065 * lobe(l, 501.1, 20.4, 26.2);
}
double cie_y(double l) {
    return 0.821 * lobe(l, 568.8, 46.9, 40.5) + 0.286 * lobe(l, 530.9, 16.3, 31.1);
}
double cie_z(double l) {
    return 1.217 * lobe(l, 437.0, 11.8, 36.0) + 0.681 * lobe(l, 459.0, 26.0, 13.8);
}

// Planck's law up to a constant factor, which the normalisation removes:
// B(λ, T) ∝ λ⁻⁵ / (exp(c₂ / (λT)) − 1), λ in nanometres, c₂ = hc/k.
double planck(double lambda_nm, double kelvin) {
    const double c2 = 1.438776877e7;  // nm·K
    double l = lambda_nm * 1e-3;      // micrometres keep λ⁻⁵ in range
    return 1.0 / (l * l * l * l * l * std::expm1(c2 / (lambda_nm * kelvin)));
}

double srgb_encode(double c) {
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

u8 to_byte(double c) {
    c = std::min(std::max(c, 0.0), 1.0);
    return u8(std::lround(c * 255.0));
}

}  // namespace

StarRgb color_from_temperature(double kelvin) {
    if (!(kelvin > 0.0) || !std::isfinite(kelvin)) return STAR_WHITE;
    double X = 0.0, Y = 0.0, Z = 0.0;
    for (int l = 360; l <= 830; ++l) {  // the CIE tables' range, 1 nm steps
        double p = planck(l, kelvin);
        X += p * cie_x(l);
        Y += p * cie_y(l);
        Z += p * cie_z(l);
    }
    // XYZ to linear sRGB primaries, D65 white.
    double rgb[3] = {
        3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z,
        -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z,
        0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z,
    };
    // Very hot and very cool stars lie outside the sRGB gamut: clip, then
    // normalise so the brightest channel is 1 (the record's luminance carries
    // the brightness, the colour only the hue).
    double top = 0.0;
    for (double& c : rgb) {
        c = std::max(c, 0.0);
        top = std::max(top, c);
    }
    if (!(top > 0.0)) return STAR_WHITE;
    return StarRgb{to_byte(srgb_encode(rgb[0] / top)), to_byte(srgb_encode(rgb[1] / top)),
                   to_byte(srgb_encode(rgb[2] / top))};
}

StarColorTable::StarColorTable(ColorIndex index)
    : index(index),
      lo(index == ColorIndex::B_V ? -0.4 : -0.5),
      hi(5.0),
      entries(size_t(std::lround((hi - lo) * 1000.0)) + 1, Entry{STAR_WHITE, false}) {}

StarRgb StarColorTable::color(double value) {
    if (!std::isfinite(value)) return STAR_WHITE;
    value = std::min(std::max(value, lo), hi);
    size_t i = size_t(std::lround((value - lo) * 1000.0));
    Entry& e = entries[i];
    if (!e.known) {
        e.rgb = color_from_temperature(temperature_from_index(index, lo + double(i) * 0.001));
        e.known = true;
    }
    return e.rgb;
}

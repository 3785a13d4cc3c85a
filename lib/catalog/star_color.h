#pragma once
// Star colours: from a photometric colour index to the star's temperature, and
// from a temperature to the three sRGB-encoded bytes a star record stores.
#include <vector>

#include "base/types.h"

struct StarRgb {
    u8 r, g, b;
    bool operator==(const StarRgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// Stars without a colour index are drawn white.
constexpr StarRgb STAR_WHITE = {255, 255, 255};

// Which colour index a catalogue gives.
enum class ColorIndex {
    B_V,    // Johnson B−V (Hipparcos, HYG)
    BP_RP,  // Gaia G_BP − G_RP
};

// Effective temperature in kelvin from B−V, Ballesteros (2012):
// T = 4600 K · (1/(0.92·(B−V) + 1.7) + 1/(0.92·(B−V) + 0.62)).
// B−V is clamped to [-0.4, 5] where the relation stays finite and physical.
double temperature_from_bv(double bv);

// Effective temperature from Gaia BP−RP, Mucciarelli & Bellazzini (2020),
// dwarf relation at solar metallicity: 5040 K / T = 0.4929 + 0.5092·C − 0.0353·C².
// C is clamped to [-0.5, 5] where the fit is monotonic.
double temperature_from_bp_rp(double bp_rp);

double temperature_from_index(ColorIndex index, double value);

// The colour of a black body at `kelvin`: its Planck spectrum weighted by the
// CIE 1931 2° colour-matching functions, converted to linear sRGB (D65),
// negative channels clipped, scaled so the largest channel is 1, sRGB-encoded.
StarRgb color_from_temperature(double kelvin);

// color_from_temperature(temperature_from_index(...)) memoised on a 0.001 grid
// of the index, so that millions of stars cost a table look-up each. Catalogues
// give colour indices to three decimals, which the grid holds exactly.
class StarColorTable {
  public:
    explicit StarColorTable(ColorIndex index);
    // Non-finite values give white.
    StarRgb color(double value);

  private:
    struct Entry {
        StarRgb rgb;
        bool known;
    };
    ColorIndex index;
    double lo, hi;
    std::vector<Entry> entries;
};

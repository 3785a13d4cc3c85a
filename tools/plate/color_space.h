#pragma once
// The colour spaces frames are written in, by their CIE 1931 xy chromaticities,
// and the conversion of the node's linear Rec. 709 light into them.
#include "tools/plate/exr_options.h"

// Red, green and blue primaries and the white point, as CIE xy pairs: what
// OpenEXR's standard "chromaticities" attribute holds.
struct Chromaticities {
    double red[2], green[2], blue[2], white[2];
};

// Rec. 709 / sRGB primaries with D65 white; ACES AP1 primaries with the ACES
// white (about D60).
const Chromaticities& chromaticities(ColorSpace space);

// The 3×3 matrix, row-major, that takes linear Rec. 709 RGB (as a column
// vector) to linear RGB of `space`: Rec. 709 RGB to XYZ, a Bradford adaptation
// from D65 to the target white, then XYZ to the target's RGB.
void rec709_to(ColorSpace space, double m[9]);

// What a written frame holds in each pixel: the node's RGBA converted to the
// output colour space, with the chosen alpha. Both the EXR writer and the Python
// module go through apply(), so their frames agree bit for bit.
class OutputTransform {
  public:
    OutputTransform(ColorSpace space, AlphaMode alpha);

    // One RGBA pixel; `in` and `out` may be the same.
    void apply(const float* in, float* out) const {
        float r = in[0], g = in[1], b = in[2];
        if (convert_) {
            // Single precision like every per-pixel step of the renderer.
            float r2 = m_[0] * r + m_[1] * g + m_[2] * b;
            float g2 = m_[3] * r + m_[4] * g + m_[5] * b;
            float b2 = m_[6] * r + m_[7] * g + m_[8] * b;
            r = r2;
            g = g2;
            b = b2;
        }
        out[0] = r;
        out[1] = g;
        out[2] = b;
        out[3] = coverage_ ? coverage(r, g, b) : 0.0f;
    }

    // min(1, max(R, G, B)), 0 for black and for negative or NaN light.
    static float coverage(float r, float g, float b) {
        float m = r > g ? r : g;
        m = m > b ? m : b;
        if (!(m > 0.0f)) return 0.0f;
        return m < 1.0f ? m : 1.0f;
    }

  private:
    float m_[9];
    bool convert_;
    bool coverage_;
};

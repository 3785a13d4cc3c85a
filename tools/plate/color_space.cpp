/*
 * Builds the 3×3 matrix that takes linear Rec. 709 RGB to the linear RGB of an output space,
 * working from each space's xy chromaticities. The steps are: Rec. 709 RGB to XYZ, a Bradford
 * adaptation from the Rec. 709 white to the target's white, then the inverse of the target's
 * RGB-to-XYZ matrix. OutputTransform keeps that matrix in single precision and applies it only
 * when the space is not linear Rec. 709.
 */
#include "tools/plate/color_space.h"

namespace {

const Chromaticities REC709 = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.3290}};
const Chromaticities ACES_AP1 = {
    {0.713, 0.293}, {0.165, 0.830}, {0.128, 0.044}, {0.32168, 0.33767}};

// XYZ of the chromaticity (x, y) at luminance Y = 1.
void xyz(const double c[2], double out[3]) {
    // Divides by y, so y must not be zero. For example, D65 (0.3127, 0.3290) gives X ≈ 0.9505 and
    // Z = (1 − 0.3127 − 0.3290) / 0.3290 ≈ 1.0891.
    out[0] = c[0] / c[1];
    out[1] = 1.0;
    out[2] = (1.0 - c[0] - c[1]) / c[1];
}

void multiply(const double a[9], const double b[9], double out[9]) {
    // Builds the product in a temporary, so out may be the same array as a or b, as bradford and
    // rec709_to pass it.
    double t[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    for (int i = 0; i < 9; ++i) out[i] = t[i];
}

void invert(const double m[9], double out[9]) {
    // c is the adjugate: the transposed cofactors, so that c / det is the inverse. Every element
    // of m is read into c before anything is written, which lets rec709_to invert in place.
    double c[9] = {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                   m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                   m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
    // Expands the determinant along m's first row; c[0], c[3] and c[6] are that row's cofactors.
    double det = m[0] * c[0] + m[1] * c[3] + m[2] * c[6];
    for (int i = 0; i < 9; ++i) out[i] = c[i] / det;
}

// RGB to XYZ: the primaries' XYZ as columns, each scaled so that RGB (1, 1, 1)
// is the white point at Y = 1.
void rgb_to_xyz(const Chromaticities& c, double out[9]) {
    double r[3], g[3], b[3], w[3];
    xyz(c.red, r);
    xyz(c.green, g);
    xyz(c.blue, b);
    xyz(c.white, w);
    double p[9] = {r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]}, inv[9];
    invert(p, inv);
    double s[3];
    // s solves p · s = w, so the scaled columns sum to the white point, and RGB (1, 1, 1) lands on
    // it at Y = 1.
    for (int i = 0; i < 3; ++i)
        s[i] = inv[3 * i] * w[0] + inv[3 * i + 1] * w[1] + inv[3 * i + 2] * w[2];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[3 * i + j] = p[3 * i + j] * s[j];
}

// The Bradford chromatic adaptation from white `from` to white `to`, in XYZ.
void bradford(const double from[2], const double to[2], double out[9]) {
    const double B[9] = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
    double src[3], dst[3];
    xyz(from, src);
    xyz(to, dst);
    double scale[9] = {};
    for (int i = 0; i < 3; ++i) {
        // s and d are the source and target whites in Bradford's space. Their ratio fills the
        // diagonal of scale at indices 0, 4 and 8.
        double s = B[3 * i] * src[0] + B[3 * i + 1] * src[1] + B[3 * i + 2] * src[2];
        double d = B[3 * i] * dst[0] + B[3 * i + 1] * dst[1] + B[3 * i + 2] * dst[2];
        scale[4 * i] = d / s;
    }
    double inv[9];
    invert(B, inv);
    // out = B⁻¹ · diag(d / s) · B: into Bradford's space, scaled per channel, and back to XYZ.
    multiply(scale, B, out);
    multiply(inv, out, out);
}

}  // namespace

const Chromaticities& chromaticities(ColorSpace space) {
    return space == ColorSpace::ACESCG ? ACES_AP1 : REC709;
}

void rec709_to(ColorSpace space, double m[9]) {
    // Every space other than ACESCG gets the Rec. 709 chromaticities, so for those the result is
    // the identity up to rounding.
    const Chromaticities& to = chromaticities(space);
    double src[9], dst[9], adapt[9];
    rgb_to_xyz(REC709, src);
    rgb_to_xyz(to, dst);
    invert(dst, dst);
    bradford(REC709.white, to.white, adapt);
    // m = dst⁻¹ · adapt · src, applied right to left to a column vector.
    multiply(adapt, src, m);
    multiply(dst, m, m);
}

OutputTransform::OutputTransform(ColorSpace space, AlphaMode alpha)
    : convert_(space != ColorSpace::LIN_REC709), coverage_(alpha == AlphaMode::COVERAGE) {
    double m[9];
    rec709_to(space, m);
    for (int i = 0; i < 9; ++i) m_[i] = float(m[i]);
}

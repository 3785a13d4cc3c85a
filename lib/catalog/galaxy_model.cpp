#include "lib/catalog/galaxy_model.h"

#include <algorithm>
#include <cmath>

namespace {

// Piecewise-linear interpolation in a table of (x, y), x ascending; flat
// beyond its ends.
struct Point {
    double x, y;
};
template <size_t N>
double interpolate(const Point (&t)[N], double x) {
    if (x <= t[0].x) return t[0].y;
    for (size_t i = 1; i < N; ++i)
        if (x <= t[i].x)
            return t[i - 1].y + (t[i].y - t[i - 1].y) * (x - t[i - 1].x) / (t[i].x - t[i - 1].x);
    return t[N - 1].y;
}

// B−V along the main sequence of the disk (solar metallicity: Pecaut &
// Mamajek 2013), along its giants (the red clump at M_V 0.6, K and M giants
// above it), and along a metal-poor spheroid (old, [Fe/H] ≈ −1.5: a blue
// turnoff at M_V 4, a bluer main sequence below it, a giant branch above).
const Point DWARF_BV[] = {{-5.0, -0.30}, {-3.0, -0.26}, {-1.5, -0.18}, {-0.5, -0.12}, {0.5, -0.02},
                          {1.2, 0.05},   {1.9, 0.15},   {2.6, 0.30},   {3.4, 0.44},   {4.2, 0.58},
                          {4.8, 0.65},   {5.4, 0.74},   {5.9, 0.82},   {6.7, 1.00},   {7.4, 1.15},
                          {8.2, 1.33},   {8.9, 1.42},   {10.4, 1.50},  {11.6, 1.55},  {12.9, 1.65},
                          {15.0, 1.85},  {19.0, 2.05}};
const Point GIANT_BV[] = {{-3.0, 1.60}, {-1.0, 1.40}, {0.0, 1.15}, {0.6, 1.00},
                          {1.5, 0.90},  {2.5, 0.80},  {3.5, 0.75}};
const Point SPHEROID_BV[] = {{-3.0, 1.45}, {-2.0, 1.25}, {-1.0, 1.05}, {0.0, 0.90},
                             {1.0, 0.80},  {2.5, 0.70},  {3.5, 0.55},  {4.0, 0.45},
                             {5.0, 0.60},  {6.0, 0.75},  {7.0, 0.95},  {8.0, 1.15},
                             {9.0, 1.30},  {10.5, 1.45}, {13.0, 1.60}, {19.0, 1.90}};

const double DEG = M_PI / 180;

}  // namespace

GalaxyModel::GalaxyModel() {
    for (int j = 0; j <= SHELLS; ++j) inner_.push_back(R_NEAREST * std::pow(10.0, j * SHELL_DEX));
    for (int k = 0; k < M_BINS; ++k) {
        const double m = absolute_magnitude(k);
        const double lf = disk_luminosity_function(m) * M_STEP;
        const double g = giant_fraction(m);
        disk_lf_.push_back(lf);
        giant_.push_back(g);
        dwarf_height_.push_back(dwarf_scale_height(m));
        spheroid_lf_.push_back(spheroid_luminosity_function(m) * M_STEP);
    }
}

double GalaxyModel::disk_luminosity_function(double m_abs) {
    // Bahcall & Soneira (1980), eq. 2: n* 10^(β(M−M*)) / [1 + 10^(−(α−β)δ(M−M*))]^(1/δ)
    // from M_V −6 to +15, constant from +15 to +19.
    if (m_abs < -6 || m_abs > 19) return 0;
    const double n_star = 4.03e-3, m_star = 1.28, alpha = 0.74, beta = 0.04, inv_delta = 3.40;
    const double x = std::min(m_abs, 15.0) - m_star;
    return n_star * std::pow(10.0, beta * x) /
           std::pow(1 + std::pow(10.0, -(alpha - beta) * x / inv_delta), inv_delta);
}

double GalaxyModel::spheroid_luminosity_function(double m_abs) {
    // An old population: the disk's main-sequence shape below the turnoff at
    // M_V 4.5, a fall of four over the turnoff and subgiants, and a giant
    // branch thinning by 0.25 dex a magnitude up to its tip at M_V −3.5. At
    // the Sun the spheroid has 1/650 of the disk's stars at the turnoff, between
    // the 1/800 of Bahcall & Soneira (1980) and the 1/500 of their 1984 revision.
    if (m_abs < -3.5 || m_abs > 19) return 0;
    const double ms = disk_luminosity_function(std::max(m_abs, 4.5)) / 650;
    if (m_abs >= 4.5) return ms;
    if (m_abs >= 3.5) return ms * std::pow(10.0, 0.6 * (m_abs - 4.5));
    return ms * std::pow(10.0, -0.6 + 0.25 * (m_abs - 3.5));
}

double GalaxyModel::giant_fraction(double m_abs) {
    // Giants are 40% of the disk's stars up to M_V +1 (the red clump),
    // falling to none at +3.5, where the main sequence holds everything.
    return std::min(0.4, std::max(0.0, 0.4 * (3.5 - m_abs) / 2.5));
}

double GalaxyModel::dwarf_scale_height(double m_abs) {
    return std::min(325.0, std::max(90.0, 90 + (m_abs - 2.3) * (325.0 - 90.0) / (5.1 - 2.3)));
}

double GalaxyModel::spheroid_density(double R, double z) {
    // de Vaucouleurs' r^¼ law in space (Young 1976): exp(−7.669 x^¼) / x^⅞,
    // x = a / r_e over the flattened radius a.
    auto law = [](double a) {
        const double x = std::max(a / SPHEROID_RE, 1e-3);
        return std::exp(-7.669 * std::pow(x, 0.25)) / std::pow(x, 0.875);
    };
    static const double at_sun = law(SUN_RADIUS);
    const double q = z / SPHEROID_AXIS_RATIO;
    return law(std::sqrt(R * R + q * q)) / at_sun;
}

double GalaxyModel::extinction(double r, double b) {
    // Sandage (1972): A_V = 0.165 (1.192 − |tan b|) / |sin b| for |b| ≤ 50°,
    // none beyond; in the plane this reaches 0.79 mag/kpc.
    const double ab = std::fabs(b);
    if (ab > 50 * DEG) return 0;
    const double dust_height = 250;
    const double total_sin = 0.165 * (1.192 - std::tan(ab));  // A∞ · |sin b|
    const double s = std::sin(ab);
    const double depth = r * s / dust_height;
    if (depth < 1e-9) return total_sin * r / dust_height;
    return total_sin * -std::expm1(-depth) / s;
}

double GalaxyModel::colour(Population p, double m_abs) {
    switch (p) {
        case DWARF:
            return interpolate(DWARF_BV, m_abs);
        case GIANT:
            return interpolate(GIANT_BV, m_abs);
        default:
            return interpolate(SPHEROID_BV, m_abs);
    }
}

void GalaxyModel::line_of_sight(double l, double b, std::vector<double>& weights,
                                std::vector<double>& modulus) const {
    // Every entry is written below: no need to clear them.
    weights.resize(size_t(CELLS));
    modulus.resize(size_t(SHELLS));
    const double cb = std::cos(b), sb = std::sin(b), cl = std::cos(l), sl = std::sin(l);
    for (int j = 0; j < SHELLS; ++j) {
        const double lo = shell_inner(j), hi = shell_outer(j);
        const double r = std::sqrt(lo * hi);
        const double volume = (hi * hi * hi - lo * lo * lo) / 3;  // per steradian
        modulus[size_t(j)] = 5 * std::log10(r / 10) + extinction(r, b);
        // Galactocentric: x towards the centre from the Sun, z to the north pole.
        const double x = r * cb * cl, y = r * cb * sl, z = std::fabs(r * sb);
        const double R = std::sqrt((SUN_RADIUS - x) * (SUN_RADIUS - x) + y * y);
        const double disk = volume * std::exp(-(R - SUN_RADIUS) / DISK_SCALE_LENGTH);
        const double giants = disk * std::exp(-z / GIANT_SCALE_HEIGHT);
        const double spheroid = volume * spheroid_density(R, z);
        double height = -1, dwarfs = 0;
        double* w = &weights[size_t(j) * M_BINS * POPULATIONS];
        for (int k = 0; k < M_BINS; ++k, w += POPULATIONS) {
            const size_t kk = size_t(k);
            if (dwarf_height_[kk] != height) {  // few distinct heights: few exponentials
                height = dwarf_height_[kk];
                dwarfs = disk * std::exp(-z / height);
            }
            w[DWARF] = dwarfs * disk_lf_[kk] * (1 - giant_[kk]);
            w[GIANT] = giants * disk_lf_[kk] * giant_[kk];
            w[SPHEROID] = spheroid * spheroid_lf_[kk];
        }
    }
}

std::vector<double> GalaxyModel::counts_brighter(double l, double b,
                                                 const std::vector<double>& v) const {
    std::vector<double> weights, modulus;
    line_of_sight(l, b, weights, modulus);
    std::vector<double> n(v.size(), 0.0);
    for (int j = 0; j < SHELLS; ++j)
        for (int k = 0; k < M_BINS; ++k) {
            const double m = absolute_magnitude(k) + modulus[size_t(j)];
            const double* w = &weights[(size_t(j) * M_BINS + size_t(k)) * POPULATIONS];
            const double all = w[0] + w[1] + w[2];
            for (size_t i = 0; i < v.size(); ++i) n[i] += all * window_share(m, -HUGE_VAL, v[i]);
        }
    return n;
}

#pragma once
// The Bahcall–Soneira model of the Galaxy's stars (Bahcall & Soneira 1980,
// ApJS 44, 73), as star counts along a line of sight: an exponential disk and
// a de Vaucouleurs spheroid, each with its V luminosity function, seen from
// the Sun through the Sandage extinction law. Distances in parsecs, angles in
// radians, galactic coordinates (l, b); magnitudes are V.
#include <cstddef>
#include <vector>

class GalaxyModel {
  public:
    enum Population { DWARF, GIANT, SPHEROID };  // disk main sequence, disk giants, spheroid
    static constexpr int POPULATIONS = 3;

    // Absolute magnitudes M_V from −6 to +19 in bins of 0.1 mag.
    static constexpr double M_BRIGHTEST = -6, M_STEP = 0.1;
    static constexpr int M_BINS = 250;
    // Distance shells from 1 pc to 100 kpc, 0.04 dex each.
    static constexpr double R_NEAREST = 1, SHELL_DEX = 0.04;
    static constexpr int SHELLS = 125;
    // Weights of one line of sight, indexed (shell · M_BINS + bin) · POPULATIONS + population.
    static constexpr int CELLS = SHELLS * M_BINS * POPULATIONS;

    static constexpr double SUN_RADIUS = 8000;          // the Sun's distance from the centre
    static constexpr double DISK_SCALE_LENGTH = 3500;   // exponential disk
    static constexpr double GIANT_SCALE_HEIGHT = 250;   // disk giants
    static constexpr double SPHEROID_RE = 2670;         // de Vaucouleurs effective radius
    static constexpr double SPHEROID_AXIS_RATIO = 0.8;  // c/a

    GalaxyModel();

    static double absolute_magnitude(int bin) { return M_BRIGHTEST + (bin + 0.5) * M_STEP; }
    double shell_inner(int shell) const { return inner_[size_t(shell)]; }
    double shell_outer(int shell) const { return inner_[size_t(shell) + 1]; }

    // Stars per cubic parsec per magnitude near the Sun: the disk's luminance
    // function (its giants and dwarfs together) and the spheroid's.
    static double disk_luminosity_function(double m_abs);
    static double spheroid_luminosity_function(double m_abs);
    // Share of the disk's stars of this absolute magnitude that are giants.
    static double giant_fraction(double m_abs);
    // Scale height of the disk's main-sequence stars: 90 pc up to M_V 2.3,
    // 325 pc from M_V 5.1, linear between.
    static double dwarf_scale_height(double m_abs);
    // Density of the spheroid relative to its density at the Sun, at
    // galactocentric radius R in the plane and height z.
    static double spheroid_density(double R, double z);
    // Extinction A_V (mag) of a star at distance r and latitude b: the Sandage
    // law's total through the dust layer, reached exponentially with a dust
    // scale height of 250 pc.
    static double extinction(double r, double b);
    // B−V of a star of absolute magnitude M of a population, before scatter.
    static double colour(Population p, double m_abs);

    // Expected stars per steradian in the line of sight (l, b), per shell,
    // magnitude bin and population (`weights`, CELLS values), and each
    // shell's distance modulus plus extinction at its middle (`modulus`,
    // SHELLS values): a star of bin k in shell j has apparent magnitude about
    // absolute_magnitude(k) + modulus[j].
    void line_of_sight(double l, double b, std::vector<double>& weights,
                       std::vector<double>& modulus) const;

    // The share of a bin of apparent magnitudes centred on m, M_STEP wide, that
    // lies within (fainter_than, brighter_than).
    static double window_share(double m, double fainter_than, double brighter_than) {
        const double lo = m - M_STEP / 2 > fainter_than ? m - M_STEP / 2 : fainter_than;
        const double hi = m + M_STEP / 2 < brighter_than ? m + M_STEP / 2 : brighter_than;
        return hi > lo ? (hi - lo) / M_STEP : 0.0;
    }

    // Expected stars per steradian brighter than V along (l, b), for each of
    // the ascending limits `v`.
    std::vector<double> counts_brighter(double l, double b, const std::vector<double>& v) const;

  private:
    std::vector<double> inner_;  // shell boundaries, SHELLS + 1
    std::vector<double> disk_lf_, spheroid_lf_, giant_, dwarf_height_;  // per bin, × M_STEP
};

#pragma once
// A star's spot on the sphere: a Gaussian in the angle α from the star,
// exp(−α² / 2σ²), cut at `reach` (5σ, where it has fallen to 4·10⁻⁶), and
// normalised so that its integral over the sphere is 1. A pixel's value is
// the spot integrated over the pixel's solid angle, divided by that solid
// angle, so the pixel values times solid angles of all pixels sum to the
// star's light at every latitude, across the seam and the poles of a
// lat-long map and across the edges and corners of a cube. A spot narrower
// than the integration resolves is a point (sky_map_raster.h).
#include <vector>

// Gauss-Legendre nodes and weights on [0, 1] (weights summing to 1).
struct GaussLegendre {
    std::vector<double> node, weight;
    explicit GaussLegendre(int n);
};

class SkyMapSpot {
  public:
    // fwhm: full width at half maximum, radians.
    explicit SkyMapSpot(double fwhm);

    double sigma() const { return sigma_; }
    double reach() const { return reach_; }
    // The profile at the squared chord c2 = |a − b|² between two unit
    // vectors (α = 2 asin(√c2 / 2)); 0 beyond the reach.
    double at_chord2(double c2) const;
    // 1 / the profile's integral over the sphere, per steradian.
    double inverse_integral() const { return inverse_integral_; }
    // Quadrature nodes per axis across a pixel `extent` radians wide: enough
    // that the integral over any pixel is good to far better than 0.1% of the
    // star's light.
    const GaussLegendre& rule_for(double extent) const;
    // Whether rule_for resolves the spot across pixels `extent` radians wide.
    // A spot too narrow for it (under about a sixth of such a pixel) would
    // fall between the nodes and lose or gain light: it is drawn as a point.
    bool resolved_by(double extent) const;

  private:
    double sigma_, reach_, reach_chord2_, inv_two_sigma2_;
    double inverse_integral_;
    std::vector<GaussLegendre> rules_;  // rules_[n - 1] has n nodes
};

#include "libimgops/sky_map_spot.h"

#include <algorithm>
#include <cmath>

namespace {

const int kMaxNodes = 24;

}  // namespace

GaussLegendre::GaussLegendre(int n) : node(size_t(n)), weight(size_t(n)) {
    // Roots of the Legendre polynomial P_n by Newton's method from
    // Tricomi's estimate, mapped from [−1, 1] to [0, 1].
    for (int i = 0; i < n; ++i) {
        double x = std::cos(M_PI * (i + 0.75) / (n + 0.5));
        double dp = 1;
        for (int it = 0; it < 100; ++it) {
            double p0 = 1, p1 = x;
            for (int k = 2; k <= n; ++k) {
                const double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
                p0 = p1, p1 = p2;
            }
            dp = n * (x * p1 - p0) / (x * x - 1);
            const double dx = p1 / dp;
            x -= dx;
            if (std::fabs(dx) < 1e-16) break;
        }
        node[size_t(i)] = (1 - x) / 2;
        weight[size_t(i)] = 1 / ((1 - x * x) * dp * dp);  // (2 / ((1−x²) P'²)) / 2
    }
}

SkyMapSpot::SkyMapSpot(double fwhm) {
    sigma_ = fwhm / std::sqrt(8 * std::log(2.0));
    reach_ = std::min(5 * sigma_, M_PI);
    const double half_chord = std::sin(reach_ / 2);
    reach_chord2_ = reach_ >= M_PI ? 4.0 : 4 * half_chord * half_chord;
    inv_two_sigma2_ = 1 / (2 * sigma_ * sigma_);
    // 2π ∫₀^reach exp(−α²/2σ²) sin α dα, by Gauss-Legendre on 256 panels.
    const GaussLegendre rule(8);
    const int panels = 256;
    const double h = reach_ / panels;
    double sum = 0;
    for (int k = 0; k < panels; ++k)
        for (size_t i = 0; i < rule.node.size(); ++i) {
            const double a = (k + rule.node[i]) * h;
            sum += rule.weight[i] * std::exp(-a * a * inv_two_sigma2_) * std::sin(a);
        }
    inverse_integral_ = 1 / (2 * M_PI * sum * h);
    for (int n = 1; n <= kMaxNodes; ++n) rules_.emplace_back(n);
}

double SkyMapSpot::at_chord2(double c2) const {
    if (c2 > reach_chord2_) return 0;
    double a2;
    if (c2 < 1e-4) {
        // α² = c² (1 + c²/12 + …): the next term is below 10⁻⁹ of it here.
        a2 = c2 * (1 + c2 / 12);
    } else {
        const double a = 2 * std::asin(std::min(1.0, std::sqrt(c2) / 2));
        a2 = a * a;
    }
    return std::exp(-a2 * inv_two_sigma2_);
}

namespace {

// Nodes per axis across a pixel `extent` wide for a spot of this sigma.
double nodes_for(double extent, double sigma) {
    return std::ceil(1.5 * extent / sigma) + 2;
}

}  // namespace

const GaussLegendre& SkyMapSpot::rule_for(double extent) const {
    const double n = nodes_for(extent, sigma_);
    return rules_[size_t(std::clamp(n, 3.0, double(kMaxNodes)) - 1)];
}

bool SkyMapSpot::resolved_by(double extent) const {
    return nodes_for(extent, sigma_) <= kMaxNodes;
}

#include "libimgops/body_disk.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const double PI = 3.14159265358979323846;
// Samples per side of a pixel the limb or the terminator cuts: more on a
// small disk, where those pixels hold most of its light.
int edge_samples(double radius) {
    return radius < 4 ? 16 : 8;
}

// A disk the frame cuts is sampled whole, off the frame too, up to this many
// pixels (a disk some 1000 pixels wide).
const double MAX_WHOLE_SAMPLING = 1 << 20;

// The disk's shading, unscaled; `u` and `v` in radii from the centre.
struct Shading {
    double sun[3];  // towards the Sun: x right, y down, z towards the observer
    BodyDiskLaw law;

    // 0 outside the disk, 1 on the sunlit part, 2 on the night side.
    int part(double u, double v) const {
        const double rr = u * u + v * v;
        if (rr >= 1) return 0;
        return u * sun[0] + v * sun[1] + std::sqrt(1 - rr) * sun[2] > 0 ? 1 : 2;
    }

    // Adds the law's value at (u, v) to `lit`, or 1 to `night` on the night side.
    void sample(double u, double v, double& lit, double& night) const {
        const double rr = u * u + v * v;
        if (rr >= 1) return;
        const double mu = std::sqrt(1 - rr);
        const double mu0 = u * sun[0] + v * sun[1] + mu * sun[2];
        if (mu0 <= 0)
            night += 1;
        else
            lit += law == BodyDiskLaw::flat ? 1 : mu0 / (mu0 + mu);
    }
};

}  // namespace

double body_disk_phase_law(BodyDiskLaw law, double a) {
    if (law == BodyDiskLaw::flat) return (1 + std::cos(a)) / 2;
    if (a <= 0) return 1;
    if (a >= PI) return 0;
    return 1 - std::sin(a / 2) * std::tan(a / 2) * std::log(1 / std::tan(a / 4));
}

double draw_body_disk(const BodyDisk& d, const StarFramebuffer& fb) {
    if (!(d.radius > 0) || !(d.light > 0)) return 0;
    const double a = std::clamp(d.phase_angle, 0.0, PI);
    Shading sh;
    sh.sun[0] = std::sin(a) * d.limb_x;
    sh.sun[1] = std::sin(a) * d.limb_y;
    sh.sun[2] = std::cos(a);
    sh.law = d.law;
    const double phase = body_disk_phase_law(d.law, a);
    if (!(phase > 0)) return 0;

    // The disk's pixels, and those of them in the frame.
    const int bx0 = int(std::floor(d.x - d.radius - 1)), bx1 = int(std::floor(d.x + d.radius + 1));
    const int by0 = int(std::floor(d.y - d.radius - 1)), by1 = int(std::floor(d.y + d.radius + 1));
    const int x0 = std::max(0, bx0), x1 = std::min(fb.width - 1, bx1);
    const int y0 = std::max(0, by0), y1 = std::min(fb.height - 1, by1);
    if (x0 > x1 || y0 > y1) return 0;
    const bool whole = x0 == bx0 && x1 == bx1 && y0 == by0 && y1 == by1;

    // Pixel (i, j)'s law summed over its area (`l`) and the area of its
    // night side (`dark`), in square pixels.
    const double inv_r = 1 / d.radius;
    const int n = edge_samples(d.radius);
    auto shade = [&](int i, int j, double& l, double& dark) {
        l = dark = 0;
        // Corners and centre in radii from the disk's centre.
        const double u0 = (i - d.x) * inv_r, u1 = (i + 1 - d.x) * inv_r;
        const double v0 = (j - d.y) * inv_r, v1 = (j + 1 - d.y) * inv_r;
        const double uc = (u0 + u1) / 2, vc = (v0 + v1) / 2;
        const double reach = std::hypot(uc, vc) * d.radius;
        if (reach > d.radius + 0.75) return;
        // A pixel well inside the disk and on one side of the terminator
        // takes its centre's shading; one the limb or the terminator may cut
        // is sampled.
        const int centre = sh.part(uc, vc);
        if (reach < d.radius - 0.75 && centre == sh.part(u0, v0) && centre == sh.part(u1, v0) &&
            centre == sh.part(u0, v1) && centre == sh.part(u1, v1)) {
            sh.sample(uc, vc, l, dark);
            return;
        }
        for (int sj = 0; sj < n; ++sj)
            for (int si = 0; si < n; ++si)
                sh.sample(u0 + (u1 - u0) * (si + 0.5) / n, v0 + (v1 - v0) * (sj + 0.5) / n, l,
                          dark);
        l /= n * n, dark /= n * n;
    };
    const int w = x1 - x0 + 1;
    std::vector<double> lit(size_t(w) * (y1 - y0 + 1), 0.0), night(lit.size(), 0.0);
    double lit_sum = 0;
    for (int j = y0; j <= y1; ++j)
        for (int i = x0; i <= x1; ++i) {
            const size_t k = size_t(j - y0) * w + (i - x0);
            shade(i, j, lit[k], night[k]);
            lit_sum += lit[k];
        }

    // The sunlit light is `light` over the whole disk, as sampled: exact
    // whatever the sampling misses. A disk the frame cuts is sampled whole
    // for that when it is small; a large one, whose sampling misses little,
    // takes the law's integral over the unit disk at full phase (π/2 for
    // Lommel–Seeliger, where μ0 = μ everywhere; π for a flat disk).
    const double area = d.radius * d.radius;
    double whole_sum = lit_sum;
    const double box = double(bx1 - bx0 + 1) * double(by1 - by0 + 1);
    if (!whole && box <= MAX_WHOLE_SAMPLING) {
        whole_sum = 0;
        for (int j = by0; j <= by1; ++j)
            for (int i = bx0; i <= bx1; ++i) {
                double l, dark;
                shade(i, j, l, dark);
                whole_sum += l;
            }
    } else if (!whole) {
        whole_sum = area * (d.law == BodyDiskLaw::flat ? PI : PI / 2) * phase;
    }
    const double lit_scale = whole_sum > 0 ? d.light / whole_sum : 0;
    // Earthshine against the full disk's mean brightness per square pixel.
    const double night_value = d.earthshine * d.light / (phase * PI * area);
    double total = 0;
    for (int j = y0; j <= y1; ++j)
        for (int i = x0; i <= x1; ++i) {
            const size_t k = size_t(j - y0) * w + (i - x0);
            const double value = lit[k] * lit_scale + night[k] * night_value;
            if (value == 0) continue;
            const long at = long(j) * fb.row_stride + long(i) * fb.pixel_stride;
            fb.r[at] += float(value * d.rgb[0]);
            fb.g[at] += float(value * d.rgb[1]);
            fb.b[at] += float(value * d.rgb[2]);
            total += value;
        }
    return total;
}

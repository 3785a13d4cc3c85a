#pragma once
// What the map tests share: star records made in memory, plain look
// settings, and measures of a map (light, centroid, second moments).
#include <cmath>
#include <cstring>
#include <vector>

#include "lib/envmap/envmap_options.h"
#include "lib/envmap/envmap_sky.h"
#include "libimgops/stars.h"

namespace envmap_testing {

struct Star {
    double ra, dec;
    float luminance;
};

// A header record, then white stars.
inline std::vector<star> records(const std::vector<Star>& stars) {
    std::vector<star> out(stars.size() + 1);
    std::memset(out.data(), 0, out.size() * sizeof(star));
    std::memcpy(&out[0], STAR_MAGIC_V1, STAR_MAGIC_SIZE);
    for (size_t i = 0; i < stars.size(); ++i) {
        star& s = out[i + 1];
        s.longitude = stars[i].ra;
        s.latitude = stars[i].dec;
        s.luminance = stars[i].luminance;
        s.color[0] = s.color[1] = s.color[2] = 255;
    }
    return out;
}

// White stars of their luminance exactly: brightness and saturation 1.
inline EnvmapOptions plain_options(SkyMapLayout layout, int size) {
    EnvmapOptions o;
    o.layout = layout;
    o.size = size;
    o.brightness = 1;
    o.saturation = 1;
    o.lum_threshold = 0;
    return o;
}

inline Vec3 map_direction_of(const EnvmapOptions& o, double ra, double dec) {
    return EnvmapSky(o.frame, o.site, o.up).map_direction(ra, dec);
}

// Pixel (x, y)'s solid angle in steradians and its centre's direction.
inline double pixel_solid_angle(const SkyMapGeometry& g, int x, int y) {
    if (g.layout == SkyMapLayout::kLatLong) {
        const int h = g.size / 2;
        return 2 * M_PI / g.size * (std::cos(M_PI * y / h) - std::cos(M_PI * (y + 1) / h));
    }
    int face, i, j;
    cube_face_cell(x, y, g.size, face, i, j);
    const double c = 2.0 / g.size;
    return cube_rect_solid_angle(-1 + c * i, -1 + c * (i + 1), -1 + c * j, -1 + c * (j + 1));
}

inline Vec3 pixel_direction(const SkyMapGeometry& g, int x, int y) {
    if (g.layout == SkyMapLayout::kLatLong) return latlong_direction(x + 0.5, y + 0.5, g.size);
    int face, i, j;
    cube_face_cell(x, y, g.size, face, i, j);
    const double c = 2.0 / g.size;
    return normalized(cube_face_point(face, -1 + c * (i + 0.5), -1 + c * (j + 0.5)));
}

struct Light {
    double rgb[3] = {0, 0, 0};
};

// Σ pixel value × pixel solid angle (square arcminutes), per channel.
inline Light total_light(const std::vector<float>& rgb, const SkyMapGeometry& g) {
    Light l;
    for (int y = 0; y < g.height(); ++y)
        for (int x = 0; x < g.width(); ++x) {
            const double omega = pixel_solid_angle(g, x, y) * SKY_MAP_ARCMIN2_PER_SR;
            for (int ch = 0; ch < 3; ++ch)
                l.rgb[ch] +=
                    double(rgb[(size_t(y) * size_t(g.width()) + size_t(x)) * 3 + size_t(ch)]) *
                    omega;
        }
    return l;
}

// The light-weighted mean direction of the pixels within `radius` radians of
// `near` (green channel).
inline Vec3 centroid(const std::vector<float>& rgb, const SkyMapGeometry& g, const Vec3& near,
                     double radius) {
    Vec3 sum;
    for (int y = 0; y < g.height(); ++y)
        for (int x = 0; x < g.width(); ++x) {
            const Vec3 d = pixel_direction(g, x, y);
            if (dot(d, near) < std::cos(radius)) continue;
            const double w = rgb[(size_t(y) * size_t(g.width()) + size_t(x)) * 3 + 1] *
                             pixel_solid_angle(g, x, y);
            sum.x += w * d.x, sum.y += w * d.y, sum.z += w * d.z;
        }
    return normalized(sum);
}

struct Moments {
    double uu = 0, vv = 0, uv = 0;  // radians²
    double offset = 0;              // of the mean from the star, radians
};

// Second moments of the green light about star direction s, in angle: each
// pixel centre at its angle from s, along its bearing (an azimuthal
// equidistant chart), pixel centres standing for pixels.
inline Moments moments(const std::vector<float>& rgb, const SkyMapGeometry& g, const Vec3& s) {
    const Vec3 ref = std::fabs(s.y) < 0.9 ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    const Vec3 e1 = normalized(cross(ref, s)), e2 = cross(s, e1);
    double w = 0, mu = 0, mv = 0, uu = 0, vv = 0, uv = 0;
    for (int y = 0; y < g.height(); ++y)
        for (int x = 0; x < g.width(); ++x) {
            const float v = rgb[(size_t(y) * size_t(g.width()) + size_t(x)) * 3 + 1];
            if (v == 0) continue;
            const Vec3 d = pixel_direction(g, x, y);
            const double p1 = dot(d, e1), p2 = dot(d, e2);
            const double sine = std::hypot(p1, p2);
            if (sine == 0) continue;
            const double angle = std::atan2(sine, dot(d, s));
            const double a = angle * p1 / sine, b = angle * p2 / sine;
            const double k = v * pixel_solid_angle(g, x, y);
            w += k, mu += k * a, mv += k * b, uu += k * a * a, vv += k * b * b, uv += k * a * b;
        }
    Moments m;
    mu /= w, mv /= w;
    m.uu = uu / w - mu * mu, m.vv = vv / w - mv * mv, m.uv = uv / w - mu * mv;
    m.offset = std::hypot(mu, mv);
    return m;
}

}  // namespace envmap_testing

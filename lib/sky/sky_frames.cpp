#include "lib/sky/sky_frames.h"

#include <cmath>

namespace {
const double DEG = M_PI / 180.0;
double wrap360(double deg) {
    deg = std::fmod(deg, 360.0);
    return deg < 0 ? deg + 360.0 : deg;
}
}  // namespace

Vec3 world_from_icrs(double ra_deg, double dec_deg) {
    const double a = ra_deg * DEG, d = dec_deg * DEG;
    return {std::cos(d) * std::cos(a), std::sin(d), -std::cos(d) * std::sin(a)};
}

void icrs_from_world(const Vec3& w, double& ra_deg, double& dec_deg) {
    ra_deg = wrap360(std::atan2(-w.z, w.x) / DEG);
    dec_deg = std::atan2(w.y, std::hypot(w.x, w.z)) / DEG;
}

Vec3 scene_from_observed(double az_deg, double alt_deg, double north_deg) {
    const double a = (az_deg - north_deg) * DEG, h = alt_deg * DEG;
    return {std::cos(h) * std::sin(a), std::sin(h), -std::cos(h) * std::cos(a)};
}

void observed_from_scene(const Vec3& s, double north_deg, double& az_deg, double& alt_deg) {
    az_deg = wrap360(std::atan2(s.x, -s.z) / DEG + north_deg);
    alt_deg = std::atan2(s.y, std::hypot(s.x, s.z)) / DEG;
}

void aim_at_observed(double az_deg, double alt_deg, double roll_deg, double north_deg,
                     double rotate[3]) {
    // The view axis −Z turned by X then Y points along
    // (−cos rx sin ry, sin rx, −cos rx cos ry); matching it with
    // scene_from_observed gives rx = alt and ry = −(az − north).
    rotate[0] = alt_deg;
    rotate[1] = -(az_deg - north_deg);
    rotate[2] = roll_deg;
}

double arcsec_between(const Vec3& a, const Vec3& b) {
    return std::atan2(std::sqrt(dot(cross(a, b), cross(a, b))), dot(a, b)) / DEG * 3600.0;
}

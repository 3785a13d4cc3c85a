#pragma once
// A direction or point in 3D, in double precision, with the few operations
// the sky frames and the whole-sky maps need.
#include <cmath>

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

inline double dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// v scaled to unit length.
inline Vec3 normalized(const Vec3& v) {
    const double n = std::sqrt(dot(v, v));
    return {v.x / n, v.y / n, v.z / n};
}

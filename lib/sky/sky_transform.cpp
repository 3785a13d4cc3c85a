#include "lib/sky/sky_transform.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "lib/common/number_text.h"
#include "lib/common/user_error.h"

namespace {

const double DEG = M_PI / 180.0;

// The rotation taking the orthonormal triad built from (a, b) in one frame to
// the one built from (a2, b2) in the other: exact for a ↦ a2, and b's plane.
Matrix3 triad_rotation(const Vec3& a, const Vec3& b, const Vec3& a2, const Vec3& b2) {
    auto triad = [](const Vec3& p, const Vec3& q, Vec3 t[3]) {
        t[0] = normalized(p);
        t[1] = normalized(cross(p, q));
        t[2] = cross(t[0], t[1]);
    };
    Vec3 from[3], to[3];
    triad(a, b, from);
    triad(a2, b2, to);
    Matrix3 r;
    const double* f[3] = {&from[0].x, &from[1].x, &from[2].x};
    const double* t[3] = {&to[0].x, &to[1].x, &to[2].x};
    // r = Σ to_k from_kᵀ.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            r.m[i][j] = 0;
            for (int k = 0; k < 3; ++k) r.m[i][j] += t[k][i] * f[k][j];
        }
    return r;
}

// Solves a·x = b for a small dense system by Gaussian elimination with
// partial pivoting.
template <int N>
void solve(double a[N][N], double b[N], double x[N]) {
    for (int c = 0; c < N; ++c) {
        int p = c;
        for (int r = c + 1; r < N; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
        for (int k = 0; k < N; ++k) std::swap(a[c][k], a[p][k]);
        std::swap(b[c], b[p]);
        for (int r = c + 1; r < N; ++r) {
            const double f = a[r][c] / a[c][c];
            for (int k = c; k < N; ++k) a[r][k] -= f * a[c][k];
            b[r] -= f * b[c];
        }
    }
    for (int r = N - 1; r >= 0; --r) {
        double s = b[r];
        for (int k = r + 1; k < N; ++k) s -= a[r][k] * x[k];
        x[r] = s / a[r][r];
    }
}

}  // namespace

Vec3 Matrix3::apply(const Vec3& v) const {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

Matrix3 Matrix3::inverse() const {
    const auto& a = m;
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    Matrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Cofactor of (j, i) over the determinant.
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            r.m[i][j] = (a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0]) / det;
        }
    return r;
}

SkyField SkyField::picture(const Vec3& axis, const Vec3& up, double tan_x, double tan_y) {
    const Vec3 a = normalized(axis);
    const Vec3 right = normalized(cross(a, up));
    const Vec3 u = cross(right, a);
    // Pictures wider than 170° are fitted as far as 85° from the centre.
    const double limit = std::tan(85.0 * DEG);
    tan_x = std::fmin(tan_x, limit), tan_y = std::fmin(tan_y, limit);
    SkyField f;
    f.directions.push_back(a);
    const int N = 4;  // a 9 × 9 grid over the picture, edges and corners included
    for (int i = -N; i <= N; ++i)
        for (int j = -N; j <= N; ++j) {
            if (!i && !j) continue;
            const double x = tan_x * i / N, y = tan_y * j / N;
            f.directions.push_back(
                normalized({a.x + x * right.x + y * u.x, a.y + x * right.y + y * u.y,
                            a.z + x * right.z + y * u.z}));
        }
    return f;
}

SkyField SkyField::cone(const Vec3& axis, double half_angle_deg) {
    const Vec3 a = normalized(axis);
    // Any direction across the axis.
    const Vec3 helper = std::fabs(a.y) < 0.9 ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    const Vec3 p = normalized(cross(a, helper)), q = cross(a, p);
    SkyField f;
    f.directions.push_back(a);
    const double half = std::fmin(std::fmax(half_angle_deg, 0.0), 90.0) * DEG;
    for (int ring = 1; ring <= 4; ++ring) {
        const double t = half * ring / 4;
        for (int k = 0; k < 16; ++k) {
            const double phi = 2 * M_PI * k / 16;
            const double c = std::cos(t), s = std::sin(t);
            f.directions.push_back({c * a.x + s * (std::cos(phi) * p.x + std::sin(phi) * q.x),
                                    c * a.y + s * (std::cos(phi) * p.y + std::sin(phi) * q.y),
                                    c * a.z + s * (std::cos(phi) * p.z + std::sin(phi) * q.z)});
        }
    }
    return f;
}

Matrix3 fit_sky_map(const ObservedSky& sky, double north_deg, const SkyField& field) {
    // Pairs of directions: each field direction taken to the catalogue and
    // back, so that the scene side is ERFA's forward observed place exactly.
    struct Pair {
        Vec3 world, scene;
        double weight;
    };
    std::vector<Pair> pairs;
    const size_t n = field.directions.size();
    for (size_t k = 0; k < n; ++k) {
        double az, alt, ra, dec;
        observed_from_scene(field.directions[k], north_deg, az, alt);
        sky.icrs_from_observed(az, alt, ra, dec);
        sky.observed_from_icrs(ra, dec, az, alt);
        // The centre weighs three times the rest of the field together: it is
        // where the eye and the tracker look first. (Over a field 60° across,
        // 0.3" at the centre and 2.6" at the edge, where an even weight
        // gives 0.65" and 2.4".)
        pairs.push_back({world_from_icrs(ra, dec), scene_from_observed(az, alt, north_deg),
                         k == 0 ? 3.0 * double(n > 1 ? n - 1 : 1) : 1.0});
    }
    // A rotation exact at the centre, oriented by the celestial pole.
    double pole_az, pole_alt;
    sky.observed_from_icrs(0.0, 90.0, pole_az, pole_alt);
    Vec3 pole_world = world_from_icrs(0.0, 90.0);
    Vec3 pole_scene = scene_from_observed(pole_az, pole_alt, north_deg);
    const Pair& c = pairs[0];
    if (arcsec_between(c.world, pole_world) < 3600.0) {  // centred on the pole: use the equinox
        double az, alt;
        sky.observed_from_icrs(0.0, 0.0, az, alt);
        pole_world = world_from_icrs(0.0, 0.0);
        pole_scene = scene_from_observed(az, alt, north_deg);
    }
    const Matrix3 r0 = triad_rotation(c.world, pole_world, c.scene, pole_scene);
    if (n < 2) return r0;

    // Then M = (I + D)·r0 with D minimising Σ w |P (I + D) q|², q = r0·world and
    // P = I − scene sceneᵀ the part of a vector across the target direction:
    // a linear least-squares problem in the nine elements of D. A faint ridge
    // fixes D's one free direction, a uniform scale, which no direction sees.
    double a[9][9] = {}, b[9] = {};
    for (const Pair& p : pairs) {
        const Vec3 q = r0.apply(p.world);
        const double qv[3] = {q.x, q.y, q.z}, o[3] = {p.scene.x, p.scene.y, p.scene.z};
        double proj[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) proj[i][j] = (i == j) - o[i] * o[j];
        // Row i of the Jacobian: J[i][3j + l] = P[i][j]·q[l]; the residual P·q.
        for (int i = 0; i < 3; ++i) {
            double jrow[9], res = 0;
            for (int j = 0; j < 3; ++j) {
                res += proj[i][j] * qv[j];
                for (int l = 0; l < 3; ++l) jrow[3 * j + l] = proj[i][j] * qv[l];
            }
            for (int u = 0; u < 9; ++u) {
                b[u] -= p.weight * jrow[u] * res;
                for (int v = 0; v < 9; ++v) a[u][v] += p.weight * jrow[u] * jrow[v];
            }
        }
    }
    double total = 0;
    for (const Pair& p : pairs) total += p.weight;
    for (int u = 0; u < 9; ++u) a[u][u] += 1e-9 * total;
    double d[9];
    solve<9>(a, b, d);
    Matrix3 m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = r0.m[i][j];
            for (int k = 0; k < 3; ++k) s += d[3 * i + k] * r0.m[k][j];
            m.m[i][j] = s;
        }
    return m;
}

void transform_knob_matrix(const Matrix3& map, double out[16]) {
    const Matrix3 t = map.inverse();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[4 * r + c] = r < 3 && c < 3 ? t.m[r][c] : double(r == c);
}

std::string transform_knob_text(const Matrix3& map) {
    double m[16];
    transform_knob_matrix(map, m);
    // The host keeps the knob in single precision.
    std::string s;
    for (int i = 0; i < 16; ++i) s += (i ? " " : "") + number_text(float(m[i]));
    return s;
}

/*
 * Basic 4x4 matrix operations on the row-major layout declared in the header: determinant,
 * inverse, Euler-angle rotations, perspective projection and affine decomposition. inverse builds
 * on determinant and on the 3x3 minors. from_euler_angles, orthonormal_to_euler and decompose_lw
 * share one angle convention, so the angles read back by the last two invert the first. Every
 * member is compiled here for float and double only.
 */
#include "base/newmatrix.h"

#include <math.h>

#include <cmath>

#include "base/xception.h"

template <typename T>
const Matrix4<T>& Matrix4<T>::the_identity() {
    // Built once on first call and shared afterwards; i % 5 == 0 hits v[0], v[5], v[10] and v[15],
    // which are the diagonal, since (r, r) is v[5r].
    static const Matrix4 identity = [] {
        Matrix4 m;
        for (int i = 0; i < 16; i++) m.v[i] = (i % 5 == 0) ? T(1) : T(0);
        return m;
    }();
    return identity;
}

// Each row of perms gives the column used by rows 0..3 and then the sign of that permutation. For
// a diagonal matrix only {0,1,2,3,+1} gives a non-zero term, so diag(2,4,8,1) yields 64.
template <typename T>
T Matrix4<T>::determinant() const {
    // The 24 permutations of the columns, each with its sign.
    static const signed char perms[24][5] = {
        {0, 1, 2, 3, +1}, {0, 1, 3, 2, -1}, {0, 2, 1, 3, -1}, {0, 2, 3, 1, +1}, {0, 3, 1, 2, +1},
        {0, 3, 2, 1, -1}, {1, 0, 2, 3, -1}, {1, 0, 3, 2, +1}, {1, 2, 0, 3, +1}, {1, 2, 3, 0, -1},
        {1, 3, 0, 2, -1}, {1, 3, 2, 0, +1}, {2, 0, 1, 3, +1}, {2, 0, 3, 1, -1}, {2, 1, 0, 3, -1},
        {2, 1, 3, 0, +1}, {2, 3, 0, 1, +1}, {2, 3, 1, 0, -1}, {3, 0, 1, 2, -1}, {3, 0, 2, 1, +1},
        {3, 1, 0, 2, +1}, {3, 1, 2, 0, -1}, {3, 2, 0, 1, -1}, {3, 2, 1, 0, +1},
    };
    const Matrix4& m = *this;
    T det = 0;
    for (const auto& p : perms) {
        T term = m(0, p[0]) * m(1, p[1]) * m(2, p[2]) * m(3, p[3]);
        if (p[4] > 0)
            det += term;
        else
            det -= term;
    }
    return det;
}

// Determinant of the 3x3 matrix left after deleting row dr and column dc.
template <typename T>
static T minor3(const Matrix4<T>& m, int dr, int dc) {
    int r[3], c[3];
    for (int i = 0, k = 0; i < 4; i++)
        if (i != dr) r[k++] = i;
    for (int i = 0, k = 0; i < 4; i++)
        if (i != dc) c[k++] = i;
    return m(r[0], c[0]) * (m(r[1], c[1]) * m(r[2], c[2]) - m(r[1], c[2]) * m(r[2], c[1])) -
           m(r[0], c[1]) * (m(r[1], c[0]) * m(r[2], c[2]) - m(r[1], c[2]) * m(r[2], c[0])) +
           m(r[0], c[2]) * (m(r[1], c[0]) * m(r[2], c[1]) - m(r[1], c[1]) * m(r[2], c[0]));
}

template <typename T>
Matrix4<T> Matrix4<T>::inverse() const {
    T det = determinant();
    if (fabs(double(det)) < 1e-10)
        XWARN("matrix appears to be singular; inverse may not be reliable");
    // A zero determinant is not stopped here, so r becomes infinite and the results are not
    // finite.
    T r = T(1) / det;
    Matrix4 inv;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            // The minor is taken at (j, i), not (i, j), which transposes the cofactors into the
            // adjugate. For diag(2,4,8,1), inv(0,0) is 4*8*1 / 64 = 0.5.
            T cof = minor3(*this, j, i);
            if ((i + j) & 1) cof = -cof;
            inv(i, j) = cof * r;
        }
    return inv;
}

template <typename T>
Matrix4<T> Matrix4<T>::from_euler_angles(const T* a) {
    T s0 = std::sin(a[0]), c0 = std::cos(a[0]);
    T s1 = std::sin(a[1]), c1 = std::cos(a[1]);
    T s2 = std::sin(a[2]), c2 = std::cos(a[2]);
    // Starting from the identity keeps row 3 and column 3 as those of the identity, because only
    // the upper-left 3x3 is written below.
    Matrix4 m = the_identity();
    m(0, 0) = s0 * s1 * s2 + c0 * c2;
    m(0, 1) = c1 * s2;
    m(0, 2) = c0 * s1 * s2 - s0 * c2;
    m(1, 0) = s0 * s1 * c2 - c0 * s2;
    m(1, 1) = c1 * c2;
    m(1, 2) = c0 * s1 * c2 + s0 * s2;
    m(2, 0) = s0 * c1;
    m(2, 1) = -s1;
    m(2, 2) = c0 * c1;
    return m;
}

template <typename T>
Matrix4<T> Matrix4<T>::perspective(T f, T n, T far) {
    // A negative focal length returns the identity. A focal length of zero is not caught by this
    // test.
    if (f < 0) return the_identity();
    // With f=2, n=1 and far=3: q = (1 - 1/3)*2 = 4/3, so m(2,2)=0.75, m(2,3)=0.5 and m(3,2)=-0.75.
    // Depth z*0.75-0.75 over z*0.5 is then 0 at z=1 and 1 at z=3.
    T q = far > 0 ? (1 - n / far) * f : f;
    Matrix4 m = the_identity();
    m(2, 2) = 1 / q;
    m(2, 3) = 1 / f;
    m(3, 2) = -n / q;
    m(3, 3) = 0;
    return m;
}

template <>
VectorN<double, 3> Matrix4<double>::orthonormal_to_euler() const {
    const Matrix4& m = *this;
    // The formula reads the angles back as a0 = atan2(s0*c1, c0*c1), a1 = asin(s1) and a2 =
    // atan2(c1*s2, c1*c2). The first and last give the original angles only while cos(a1) > 0.
    return {{atan2(m(2, 0), m(2, 2)), asin(-m(2, 1)), atan2(m(0, 1), m(1, 1))}};
}

template <>
void Matrix4<double>::decompose_lw(VectorN<double, 3>& translate, VectorN<double, 3>& rotate,
                                   VectorN<double, 3>& scale) const {
    const float EPSILON = 0.0001f;
    const Matrix4& m = *this;
    // clang-format off
    XASSERT(fabsf((float)m(0,3)) < EPSILON && fabsf((float)m(1,3)) < EPSILON && fabsf((float)m(2,3)) < EPSILON && fabsf((float)m(3,3)-1) < EPSILON);
    // clang-format on

    translate = {{m(3, 0), m(3, 1), m(3, 2)}};

    // Each scale is the length of one of the first three rows, computed in single precision
    // through sqrtf.
    for (int k = 0; k < 3; k++)
        scale[k] = sqrtf((float)(m(k, 0) * m(k, 0) + m(k, 1) * m(k, 1) + m(k, 2) * m(k, 2)));

    double rs[3][3];
    // Dividing each row by its own length leaves the pure rotation when the rows are orthogonal.
    // translate and scale have already been written when the next assertion fails.
    for (int k = 0; k < 3; k++)
        for (int c = 0; c < 3; c++) rs[k][c] = m(k, c) / scale[k];

    // clang-format off
    XASSERT(fabsf((float)(rs[0][0]*rs[1][0] + rs[0][1]*rs[1][1] + rs[0][2]*rs[1][2])) < EPSILON && fabsf((float)(rs[0][0]*rs[2][0] + rs[0][1]*rs[2][1] + rs[0][2]*rs[2][2])) < EPSILON && fabsf((float)(rs[1][0]*rs[2][0] + rs[1][1]*rs[2][1] + rs[1][2]*rs[2][2])) < EPSILON);
    // clang-format on

    rotate = {{atan2(rs[2][0], rs[2][2]), asin(-rs[2][1]), atan2(rs[0][1], rs[1][1])}};
}

// These explicit instantiations pair with the extern template declarations in the header, so that
// other files link to these two types.
template class Matrix4<float>;
template class Matrix4<double>;

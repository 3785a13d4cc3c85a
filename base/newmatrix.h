#pragma once
// Small fixed-size linear algebra: 4x4 matrices for row vectors, and short vectors.
//
// Matrices are row-major and multiply row vectors from the left: a point p
// becomes p x M, so the translation lives in row 3 and p x A x B applies A
// first. Host matrices stored column by column for column vectors have the
// same memory order and are copied value by value.

// N values of T in order, nothing else.
template <typename T, int N>
struct VectorN {
    T v[N];

    T& operator[](int i) { return v[i]; }
    const T& operator[](int i) const { return v[i]; }

    bool operator==(const VectorN& o) const {
        for (int i = 0; i < N; i++)
            if (!(v[i] == o.v[i])) return false;
        return true;
    }
    bool operator!=(const VectorN& o) const { return !(*this == o); }
};

typedef VectorN<float, 2> Vector2;  // screen position in pixels: x, y
typedef VectorN<float, 3> Color3;   // linear RGB

template <typename T = float>
class Matrix4 {
  public:
    T v[16];  // element (r, c) is v[4*r + c]

    T& operator()(int r, int c) { return v[4 * r + c]; }
    const T& operator()(int r, int c) const { return v[4 * r + c]; }

    // Ordinary product; the sum over k runs 0..3 in order.
    Matrix4 operator*(const Matrix4& b) const {
        Matrix4 p;
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) {
                T s = (*this)(r, 0) * b(0, c);
                s += (*this)(r, 1) * b(1, c);
                s += (*this)(r, 2) * b(2, c);
                s += (*this)(r, 3) * b(3, c);
                p(r, c) = s;
            }
        return p;
    }

    // Element-wise floating-point comparison: a NaN element makes matrices unequal.
    bool operator==(const Matrix4& o) const {
        for (int i = 0; i < 16; i++)
            if (!(v[i] == o.v[i])) return false;
        return true;
    }
    bool operator!=(const Matrix4& o) const { return !(*this == o); }

    // One shared identity matrix per precision.
    static const Matrix4& the_identity();

    // Full expansion over the 24 permutations, no pivoting.
    T determinant() const;

    // Adjugate divided by the determinant. A near-singular matrix (|det| < 1e-10)
    // draws a warning and is inverted anyway.
    Matrix4 inverse() const;

    // Rotation Rz(a[2]) x Rx(a[1]) x Ry(a[0]) for angles in radians.
    static Matrix4 from_euler_angles(const T* angles);

    // Projection for a camera looking along +Z at focal distance f; depth 0 at
    // znear and 1 at zfar (zfar <= 0: no far plane). A negative focal gives the identity.
    static Matrix4 perspective(T focal, T znear, T zfar);

    // Angles of a pure rotation, the inverse of from_euler_angles (double only).
    VectorN<double, 3> orthonormal_to_euler() const;

    // Splits an affine matrix into translation, rotation angles and scale (double only).
    void decompose_lw(VectorN<double, 3>& translate, VectorN<double, 3>& rotate,
                      VectorN<double, 3>& scale) const;
};

typedef Matrix4<double> DblMatrix4;

template <>
VectorN<double, 3> Matrix4<double>::orthonormal_to_euler() const;
template <>
void Matrix4<double>::decompose_lw(VectorN<double, 3>& translate, VectorN<double, 3>& rotate,
                                   VectorN<double, 3>& scale) const;

extern template class Matrix4<float>;
extern template class Matrix4<double>;

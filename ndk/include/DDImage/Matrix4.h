#pragma once
// 4x4 transforms for column vectors (p' = M p), stored column by column: the
// field a<row><col>, in the memory order a00 a10 a20 a30 a01 ... a33. The
// translation is a03, a13, a23 (memory positions 12, 13, 14).

namespace DD {
namespace Image {

template <typename T>
class Matrix4T {
  public:
    T a00, a10, a20, a30;
    T a01, a11, a21, a31;
    T a02, a12, a22, a32;
    T a03, a13, a23, a33;

    Matrix4T() { makeIdentity(); }
    explicit Matrix4T(const T* values) {
        for (int i = 0; i < 16; ++i) array()[i] = values[i];
    }

    // The 16 values in memory order.
    T* array() { return &a00; }
    const T* array() const { return &a00; }
    // Column i; m[col][row].
    T* operator[](int i) { return &a00 + 4 * i; }
    const T* operator[](int i) const { return &a00 + 4 * i; }
    // Element at row r, column c.
    T& at(int r, int c) { return (&a00)[4 * c + r]; }
    const T& at(int r, int c) const { return (&a00)[4 * c + r]; }

    void makeIdentity() {
        for (int i = 0; i < 16; ++i) array()[i] = (i % 5 == 0) ? T(1) : T(0);
    }
    static const Matrix4T& identity() {
        static const Matrix4T m;
        return m;
    }

    // The ordinary product; (A * B) p applies B first. Terms are summed in index order.
    Matrix4T operator*(const Matrix4T& b) const {
        Matrix4T p;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                T s = at(r, 0) * b.at(0, c);
                s += at(r, 1) * b.at(1, c);
                s += at(r, 2) * b.at(2, c);
                s += at(r, 3) * b.at(3, c);
                p.at(r, c) = s;
            }
        return p;
    }
    Matrix4T& operator*=(const Matrix4T& b) { return *this = *this * b; }

    void translation(T x, T y, T z) {
        makeIdentity();
        a03 = x;
        a13 = y;
        a23 = z;
    }
    void scaling(T x, T y, T z) {
        makeIdentity();
        a00 = x;
        a11 = y;
        a22 = z;
    }
    Matrix4T transpose() const {
        Matrix4T t;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) t.at(r, c) = at(c, r);
        return t;
    }

    bool operator==(const Matrix4T& o) const {
        for (int i = 0; i < 16; ++i)
            if (array()[i] != o.array()[i]) return false;
        return true;
    }
    bool operator!=(const Matrix4T& o) const { return !(*this == o); }
};

typedef Matrix4T<float> Matrix4;    // what knobs and the SDK's float API use
typedef Matrix4T<double> Matrix4d;  // world transforms as the host evaluates them

}  // namespace Image
}  // namespace DD

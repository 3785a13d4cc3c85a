/*
 * Google Test checks for Matrix4: storage layout, product order, equality with NaN, determinant,
 * inverse (including the near-singular warning written to stderr), Euler angles, perspective and
 * decompose_lw. rows fills a matrix in row-major order, and captured_inverse_warning returns
 * whatever inverse writes to stderr. kAffine and kOrthogonal repeat the asserted expressions of
 * decompose_lw character for character. Those expressions must therefore stay textually identical
 * in newmatrix.cpp for the assertion tests to pass.
 */
#include "base/newmatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/xception.h"

namespace {

// The values go to v in order, so the first four form row 0.
template <typename T>
Matrix4<T> rows(std::initializer_list<T> values) {
    Matrix4<T> m;
    int i = 0;
    for (T x : values) m.v[i++] = x;
    return m;
}

std::string captured_inverse_warning(const DblMatrix4& m, DblMatrix4* out) {
    testing::internal::CaptureStderr();
    *out = m.inverse();
    return testing::internal::GetCapturedStderr();
}

// This text is compared with AssertXception::condition, so its spacing and casts must match the
// first XASSERT in decompose_lw exactly.
const char* kAffine =
    "fabsf((float)m(0,3)) < EPSILON && fabsf((float)m(1,3)) < EPSILON && "
    "fabsf((float)m(2,3)) < EPSILON && fabsf((float)m(3,3)-1) < EPSILON";
const char* kOrthogonal =
    "fabsf((float)(rs[0][0]*rs[1][0] + rs[0][1]*rs[1][1] + rs[0][2]*rs[1][2])) < EPSILON && "
    "fabsf((float)(rs[0][0]*rs[2][0] + rs[0][1]*rs[2][1] + rs[0][2]*rs[2][2])) < EPSILON && "
    "fabsf((float)(rs[1][0]*rs[2][0] + rs[1][1]*rs[2][1] + rs[1][2]*rs[2][2])) < EPSILON";

}  // namespace

TEST(Matrix4, LayoutAndIdentity) {
    // The static_asserts check that each type holds its values and nothing else, so arrays of
    // these types can be copied as plain numbers.
    static_assert(sizeof(Matrix4<float>) == 16 * sizeof(float), "16 values, nothing else");
    static_assert(sizeof(DblMatrix4) == 16 * sizeof(double), "16 values, nothing else");
    static_assert(sizeof(Vector2) == 2 * sizeof(float) && sizeof(Color3) == 3 * sizeof(float),
                  "vectors hold their values only");
    // Two calls return the same address because the identity is one function-local static per
    // precision.
    EXPECT_EQ(&Matrix4<float>::the_identity(), &Matrix4<float>::the_identity());
    EXPECT_EQ(&DblMatrix4::the_identity(), &DblMatrix4::the_identity());
    const DblMatrix4& id = DblMatrix4::the_identity();
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) EXPECT_EQ(id(r, c), r == c ? 1.0 : 0.0);

    DblMatrix4 m = rows<double>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    // Element (1,2) is v[4*1+2] = v[6], the seventh value, which is 7.
    EXPECT_EQ(m(1, 2), 7.0);  // row-major
    EXPECT_EQ(m(3, 0), 13.0);
}

TEST(Matrix4, ProductOrderAndEquality) {
    // Translation then scale under row vectors: (1,0,0) -> (3,0,0) -> (6,0,0).
    DblMatrix4 t = DblMatrix4::the_identity(), s = DblMatrix4::the_identity();
    t(3, 0) = 2;
    s(0, 0) = 2;
    DblMatrix4 ts = t * s;
    // ts(3,0) is row 3 of t, (2,0,0,1), times column 0 of s, (2,0,0,0), giving 4. In the reverse
    // order s*t, row 3 of s, (0,0,0,1), times column 0 of t, (1,0,0,2), gives 2.
    EXPECT_EQ(ts(3, 0), 4.0);
    EXPECT_EQ((s * t)(3, 0), 2.0);
    EXPECT_TRUE(ts == ts);
    EXPECT_FALSE(ts == s * t);
    DblMatrix4 n = ts;
    n(2, 1) = NAN;
    // A NaN element makes a matrix unequal even to itself, because each element is compared with
    // ==.
    EXPECT_FALSE(n == n);  // NaN compares unequal
    EXPECT_TRUE(n != n);
}

TEST(Matrix4, Determinant) {
    DblMatrix4 m = rows<double>({2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 0, 0, 0, 1});
    // For a diagonal matrix the determinant is the product of the diagonal: 2*4*8*1 = 64.
    EXPECT_EQ(m.determinant(), 64.0);
    // Swapping two rows flips the sign; a general matrix checked against a known value.
    DblMatrix4 g = rows<double>({3, 2, 0, 1, 4, 0, 1, 2, 3, 0, 2, 1, 9, 2, 3, 1});
    EXPECT_EQ(g.determinant(), 24.0);
    // sw is g with rows 0 and 1 exchanged.
    DblMatrix4 sw = rows<double>({4, 0, 1, 2, 3, 2, 0, 1, 3, 0, 2, 1, 9, 2, 3, 1});
    EXPECT_EQ(sw.determinant(), -24.0);
    // The products are small integers, which are exact in float, so an exact comparison holds.
    EXPECT_EQ(rows<float>({3, 2, 0, 1, 4, 0, 1, 2, 3, 0, 2, 1, 9, 2, 3, 1}).determinant(), 24.0f);
}

TEST(Matrix4, Inverse) {
    DblMatrix4 out;
    // The identity has determinant 1, far above 1e-10, so nothing is written to stderr.
    EXPECT_EQ(captured_inverse_warning(DblMatrix4::the_identity(), &out), "");
    EXPECT_EQ(out, DblMatrix4::the_identity());

    DblMatrix4 d = rows<double>({2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 0, 0, 0, 1});
    EXPECT_EQ(captured_inverse_warning(d, &out), "");
    EXPECT_EQ(out, rows<double>({0.5, 0, 0, 0, 0, 0.25, 0, 0, 0, 0, 0.125, 0, 0, 0, 0, 1}));

    // A general matrix: M x M^-1 is the identity, and (i,j) comes from the cofactor of (j,i).
    DblMatrix4 g = rows<double>({3, 2, 0, 1, 4, 0, 1, 2, 3, 0, 2, 1, 9, 2, 3, 1});
    DblMatrix4 p = g * g.inverse();
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) EXPECT_NEAR(p(r, c), r == c ? 1 : 0, 1e-14);
    Matrix4<float> gf = rows<float>({3, 2, 0, 1, 4, 0, 1, 2, 3, 0, 2, 1, 9, 2, 3, 1});
    Matrix4<float> pf = gf.inverse() * gf;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) EXPECT_NEAR(pf(r, c), r == c ? 1 : 0, 1e-5);
}

TEST(Matrix4, NearSingularInverseWarnsAndContinues) {
    // det = 1e-12: warned once, still the adjugate over the determinant.
    DblMatrix4 tiny = rows<double>({1e-3, 0, 0, 0, 0, 1e-3, 0, 0, 0, 0, 1e-3, 0, 0, 0, 0, 1e-3});
    DblMatrix4 out;
    std::string w = captured_inverse_warning(tiny, &out);
    // rfind(..., 0) == 0 checks that the text starts with the given prefix.
    EXPECT_EQ(
        w.rfind("warning: matrix appears to be singular; inverse may not be reliable in <", 0), 0u)
        << w;
    EXPECT_NE(w.find("inverse"), std::string::npos);
    // The single newline is the last character, which shows the warning was written once.
    EXPECT_EQ(w.find('\n'), w.size() - 1);  // once
    EXPECT_NEAR(out(0, 0), 1e3, 1e-9);
    EXPECT_EQ(out(0, 1), 0.0);

    // Here det is 0, so r is infinite and each cofactor is 0. 0 * inf is NaN, so every element
    // fails isfinite.
    DblMatrix4 zero = rows<double>({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_NE(captured_inverse_warning(zero, &out), "");
    for (double x : out.v) EXPECT_FALSE(std::isfinite(x));

    // The float version widens |det| before comparing with 1e-10.
    Matrix4<float> f =
        rows<float>({1e-3f, 0, 0, 0, 0, 1e-3f, 0, 0, 0, 0, 1e-3f, 0, 0, 0, 0, 1e-3f});
    testing::internal::CaptureStderr();
    f.inverse();
    // The float determinant of 1e-12 is widened to double before the comparison with 1e-10, so the
    // warning still appears.
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

TEST(Matrix4, EulerAngles) {
    double zero[3] = {0, 0, 0};
    // Exact equality holds because sin(0)=0 and cos(0)=1 make every product exactly 0 or 1.
    EXPECT_EQ(DblMatrix4::from_euler_angles(zero), DblMatrix4::the_identity());

    double zq[3] = {0, 0, M_PI / 2};  // +X turns to +Y
    DblMatrix4 rz = DblMatrix4::from_euler_angles(zq);
    EXPECT_NEAR(rz(0, 0), 0, 1e-15);
    // With a[2]=pi/2, m(0,1) = c1*s2 = 1, while m(0,0) = c0*c2 is only near zero because cos(pi/2)
    // is not exactly 0 in double.
    EXPECT_NEAR(rz(0, 1), 1, 1e-15);
    double xq[3] = {0, M_PI / 2, 0};  // +Y turns to +Z
    EXPECT_NEAR(DblMatrix4::from_euler_angles(xq)(1, 2), 1, 1e-15);
    double yq[3] = {M_PI / 2, 0, 0};  // +Z turns to +X
    EXPECT_NEAR(DblMatrix4::from_euler_angles(yq)(2, 0), 1, 1e-15);

    double a[3] = {0.3, -0.7, 1.1};
    DblMatrix4 m = DblMatrix4::from_euler_angles(a);
    // Rz(a2) x Rx(a1) x Ry(a0), each built alone.
    double az[3] = {0, 0, a[2]}, ax[3] = {0, a[1], 0}, ay[3] = {a[0], 0, 0};
    DblMatrix4 composed = DblMatrix4::from_euler_angles(az) * DblMatrix4::from_euler_angles(ax) *
                          DblMatrix4::from_euler_angles(ay);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(m.v[i], composed.v[i], 1e-15);
    // The round trip holds because cos(-0.7) > 0, the range in which orthonormal_to_euler inverts
    // the construction.
    VectorN<double, 3> back = m.orthonormal_to_euler();
    for (int i = 0; i < 3; i++) EXPECT_NEAR(back[i], a[i], 1e-14);

    float af[3] = {0.3f, -0.7f, 1.1f};
    Matrix4<float> mf = Matrix4<float>::from_euler_angles(af);
    // Exact equality holds because std::sin chooses its float overload for a float argument,
    // matching what from_euler_angles computes.
    EXPECT_EQ(mf(2, 1), -std::sin(af[1]));  // single-precision sines
}

TEST(Matrix4, Perspective) {
    // With zfar <= 0, q equals f = 1, so m(2,2)=1, m(2,3)=1, m(3,2)=-0.1 and m(3,3)=0.
    DblMatrix4 p = DblMatrix4::perspective(1, 0.1, -1);  // no far plane
    EXPECT_EQ(p, rows<double>({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, -0.1, 0}));
    double pt[4] = {2, 4, 2, 1}, r[4];
    for (int c = 0; c < 4; c++)
        r[c] = pt[0] * p(0, c) + pt[1] * p(1, c) + pt[2] * p(2, c) + pt[3] * p(3, c);
    EXPECT_EQ(r[0], 2);
    EXPECT_EQ(r[1], 4);
    // For the point (2,4,2,1): z' = 2*1 + 1*(-0.1) = 1.9 and w' = 2*1 = 2, so the depth is 0.95.
    EXPECT_DOUBLE_EQ(r[2], 1.9);
    EXPECT_EQ(r[3], 2);
    EXPECT_DOUBLE_EQ(r[2] / r[3], 0.95);

    DblMatrix4 q = DblMatrix4::perspective(2, 1, 3);  // q = 4/3
    EXPECT_DOUBLE_EQ(q(2, 2), 0.75);
    EXPECT_EQ(q(2, 3), 0.5);
    EXPECT_DOUBLE_EQ(q(3, 2), -0.75);
    EXPECT_EQ(q(3, 3), 0.0);
    for (double z : {1.0, 3.0}) {
        double depth = (z * q(2, 2) + q(3, 2)) / (z * q(2, 3));
        EXPECT_DOUBLE_EQ(depth, z == 1 ? 0 : 1);
    }

    // Both precisions take the negative-focal branch and return their shared identity.
    EXPECT_EQ(DblMatrix4::perspective(-1, 0.1, 100), DblMatrix4::the_identity());
    EXPECT_EQ(Matrix4<float>::perspective(-1, 0.1f, 100), Matrix4<float>::the_identity());
}

TEST(Matrix4, DecomposeScaleAndTranslate) {
    DblMatrix4 m = rows<double>({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1});
    VectorN<double, 3> t, r, s;
    m.decompose_lw(t, r, s);
    EXPECT_EQ(t, (VectorN<double, 3>{{5, 6, 7}}));
    EXPECT_EQ(s, (VectorN<double, 3>{{2, 3, 4}}));
    // The rotation entries are atan2(0,1)=0, asin(-0)=-0 and atan2(0,1)=0. EXPECT_EQ treats -0 as
    // equal to 0, so the sign is checked separately.
    EXPECT_EQ(r, (VectorN<double, 3>{{0, 0, 0}}));
    EXPECT_TRUE(std::signbit(r[1]));  // asin(-0)
    EXPECT_FALSE(std::signbit(r[0]) || std::signbit(r[2]));

    // A rotation with scale comes back apart; the scale goes through single precision.
    double a[3] = {0.3, -0.7, 1.1};
    DblMatrix4 rot = DblMatrix4::from_euler_angles(a);
    DblMatrix4 sc = rows<double>({0.1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    (sc * rot).decompose_lw(t, r, s);
    EXPECT_EQ(s[0], double(float(s[0])));
    EXPECT_NEAR(s[0], 0.1, 1e-7);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(r[i], a[i], 1e-6);
}

TEST(Matrix4, DecomposeAssertions) {
    VectorN<double, 3> t{{-1, -1, -1}}, r{{-1, -1, -1}}, s{{-1, -1, -1}};
    DblMatrix4 m = DblMatrix4::the_identity();
    m(0, 3) = 0.001;
    try {
        // A column-3 entry of 0.001 is not below EPSILON (0.0001), so the first assertion throws
        // before any output is written.
        m.decompose_lw(t, r, s);
        FAIL();
    } catch (const AssertXception& e) {
        EXPECT_STREQ(e.condition, kAffine);
    }
    EXPECT_EQ(t[0], -1.0);  // nothing written
    EXPECT_EQ(s[0], -1.0);

    // Within single-precision EPSILON passes: 0.00009 is accepted.
    m(0, 3) = 0.00009;
    m.decompose_lw(t, r, s);

    // Rows 0 and 1 with a normalised dot product of 0.01.
    DblMatrix4 o = DblMatrix4::the_identity();
    o(1, 0) = 0.01;
    o(1, 1) = std::sqrt(1 - 0.0001);
    o(3, 0) = 9;
    t = r = s = VectorN<double, 3>{{-1, -1, -1}};
    try {
        o.decompose_lw(t, r, s);
        FAIL();
    } catch (const AssertXception& e) {
        EXPECT_STREQ(e.condition, kOrthogonal);
    }
    EXPECT_EQ(t[0], 9.0);  // translate and scale written, rotate untouched
    EXPECT_EQ(s[1], 1.0);
    EXPECT_EQ(r[0], -1.0);
}

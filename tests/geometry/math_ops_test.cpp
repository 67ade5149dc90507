// The matrix and vector operations under every geometry family, against values worked out
// by hand, with outputs that alias their inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "geometry/math_ops.h"

namespace {

// Each component must lie within tolerance of its expected value; a tolerance of 0 demands
// equality, and a NaN component always fails.
void ExpectVector(const VECTOR3& v, float x, float y, float z, float tolerance = 1e-6f) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

// Copies the literal row by row, so e[3] becomes the fourth row; the transform tests below show
// that row carrying the translation, with a point multiplied as a row vector on the left.
MATRIX4 Rows(const float (&e)[4][4]) {
  MATRIX4 m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = e[r][c];
  return m;
}

// Scales x by 2, y by 3, z by 4, translates by (1, 2, 3), and w' = z.
const MATRIX4 kProjective = Rows({{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 1}, {1, 2, 3, 0}});

// Every case runs twice, into a separate output prefilled with 9s and in place, so aliasing the
// input must not change the result; the zero vector has to come back as zero rather than NaN, and
// the 1e-30 and 3e30 cases need a unit answer although their squared components underflow or
// overflow a float.
TEST(MathOps, NormalizeKeepsTheDirectionAndLeavesZeroZero) {
  struct Case {
    VECTOR3 in, out;
  };
  const Case cases[] = {
      {{3, 4, 0}, {0.6f, 0.8f, 0}},
      {{0, 0, -2}, {0, 0, -1}},
      {{0, 0, 0}, {0, 0, 0}},
      {{1e-30f, 0, 0}, {1, 0, 0}},              // squares below the float range
      {{3e30f, -4e30f, 0}, {0.6f, -0.8f, 0}},  // squares above it
      {{1, 1, 1}, {0.57735027f, 0.57735027f, 0.57735027f}},
  };
  for (const Case& c : cases) {
    VECTOR3 out{9, 9, 9};
    tv::NormalizeVector3(&out, &c.in);
    ExpectVector(out, c.out.x, c.out.y, c.out.z);
    VECTOR3 inPlace = c.in;
    tv::NormalizeVector3(&inPlace, &inPlace);
    ExpectVector(inPlace, c.out.x, c.out.y, c.out.z);
  }
}

// Worked for p = (1, 1, 2): x' = 1·2 + 1 = 3, y' = 1·3 + 2 = 5, z' = 2·4 + 3 = 11 and w' = 2·1 =
// 2, so TransformPoint divides by 2 while TransformPointToVector4 keeps w.
TEST(MathOps, PointTransformDividesByW) {
  const VECTOR3 p{1, 1, 2};
  VECTOR3 out;
  tv::TransformPoint(&out, &p, &kProjective);
  ExpectVector(out, 1.5f, 2.5f, 5.5f, 0);  // (3, 5, 11) / 2

  VECTOR4 h;
  tv::TransformPointToVector4(&h, &p, &kProjective);
  EXPECT_EQ(h.x, 3.0f);
  EXPECT_EQ(h.y, 5.0f);
  EXPECT_EQ(h.z, 11.0f);
  EXPECT_EQ(h.w, 2.0f);

  // A VECTOR4 input weights the fourth row by its own w, here 2, instead of by 1.
  const VECTOR4 v{1, 1, 2, 2};
  VECTOR4 v4;
  tv::TransformVector4(&v4, &v, &kProjective);
  EXPECT_EQ(v4.x, 4.0f);   // 2 + 2 * 1
  EXPECT_EQ(v4.y, 7.0f);   // 3 + 2 * 2
  EXPECT_EQ(v4.z, 14.0f);  // 8 + 2 * 3
  EXPECT_EQ(v4.w, 2.0f);   // 2 * 1 + 2 * 0

  VECTOR3 inPlace = p;
  tv::TransformPoint(&inPlace, &inPlace, &kProjective);
  ExpectVector(inPlace, 1.5f, 2.5f, 5.5f, 0);
  VECTOR4 inPlace4 = v;
  tv::TransformVector4(&inPlace4, &inPlace4, &kProjective);
  EXPECT_EQ(inPlace4.z, 14.0f);
}

TEST(MathOps, PointTransformWithZeroWGivesInfinitiesOrNaN) {
  const VECTOR3 onPlane{1, 1, 0};
  VECTOR3 out;
  tv::TransformPoint(&out, &onPlane, &kProjective);
  EXPECT_TRUE(std::isinf(out.x));
  const VECTOR3 origin{-0.5f, 0, 0};  // x' = 0 and w' = 0
  tv::TransformPoint(&out, &origin, &kProjective);
  EXPECT_TRUE(std::isnan(out.x));
}

// Reference product accumulated in double and rounded once per entry, so the tolerance below
// mostly measures the inverse.
MATRIX4 Multiply(const MATRIX4& a, const MATRIX4& b) {
  MATRIX4 p{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += static_cast<double>(a.m[r][k]) * b.m[k][c];
      p.m[r][c] = static_cast<float>(sum);
    }
  return p;
}

// Well conditioned: a dominant diagonal of either sign plus entries up to 1 in size.
MATRIX4 RandomWellConditioned(std::mt19937& rng) {
  std::uniform_real_distribution<float> entry(-1.0f, 1.0f), diagonal(2.5f, 6.0f);
  std::bernoulli_distribution negative(0.5);
  MATRIX4 m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = r == c ? (negative(rng) ? -1 : 1) * diagonal(rng) : entry(rng);
  return m;
}

TEST(MathOps, InverseTimesMatrixIsTheIdentity) {
  std::mt19937 rng(3);
  for (int i = 0; i < 2000; ++i) {
    const MATRIX4 m = RandomWellConditioned(rng);
    MATRIX4 inverse;
    // On success InvertMatrix returns its output pointer; both m·inverse and inverse·m must lie
    // within 2e-6 of the identity.
    ASSERT_EQ(tv::InvertMatrix(&inverse, &m), &inverse);
    const MATRIX4 left = Multiply(m, inverse), right = Multiply(inverse, m);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        ASSERT_NEAR(left.m[r][c], r == c ? 1.0f : 0.0f, 2e-6f) << i;
        ASSERT_NEAR(right.m[r][c], r == c ? 1.0f : 0.0f, 2e-6f) << i;
      }
    // Inverting in place must give the very same bits as inverting into a separate matrix.
    MATRIX4 inPlace = m;
    ASSERT_EQ(tv::InvertMatrix(&inPlace, &inPlace), &inPlace);
    ASSERT_EQ(std::memcmp(&inPlace, &inverse, sizeof inverse), 0);
  }
}

TEST(MathOps, InverseOfKnownMatrices) {
  // Rotation about y, scale by 2, translation (1, 2, 3), in that order.
  const MATRIX4 m = Rows({{0, 0, -2, 0}, {0, 2, 0, 0}, {2, 0, 0, 0}, {1, 2, 3, 1}});
  MATRIX4 inverse;
  ASSERT_NE(tv::InvertMatrix(&inverse, &m), nullptr);
  // The translation row of the inverse is -(1, 2, 3) times the inverse 3x3 part: -(-1.5, 1, 0.5) =
  // (1.5, -1, -0.5).
  const MATRIX4 expected = Rows({{0, 0, 0.5f, 0}, {0, 0.5f, 0, 0}, {-0.5f, 0, 0, 0}, {1.5f, -1, -0.5f, 1}});
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(inverse.m[r][c], expected.m[r][c], 1e-7f) << r << c;

  VECTOR3 p{4, 5, 6}, back;
  VECTOR3 moved;
  // (4, 5, 6) moves to (13, 12, -5) and must come back within 1e-6.
  tv::TransformPoint(&moved, &p, &m);
  tv::TransformPoint(&back, &moved, &inverse);
  ExpectVector(back, 4, 5, 6, 1e-6f);
}

// Row 1 is twice row 0: a singular input returns nullptr and leaves every entry of the output as
// it was, checked through the planted 42 and, for the zero matrix, the identity's 1.
TEST(MathOps, SingularMatrixIsNotInvertedAndOutputIsUntouched) {
  const MATRIX4 singular = Rows({{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, 0, 0}, {0, 0, 0, 1}});
  MATRIX4 out = tv::IdentityMatrix();
  out.m[3][0] = 42;
  EXPECT_EQ(tv::InvertMatrix(&out, &singular), nullptr);
  EXPECT_EQ(out.m[3][0], 42.0f);
  const MATRIX4 zero{};
  EXPECT_EQ(tv::InvertMatrix(&out, &zero), nullptr);
  EXPECT_EQ(out.m[0][0], 1.0f);
}

// With row vectors the image of (1, 0, 0) is row 0 of the matrix, whose x and z are cos and -sin,
// so a quarter turn sends x to -z and z to +x.
TEST(MathOps, RotationAboutYTurnsXTowardMinusZ) {
  MATRIX4 m;
  tv::RotationAboutY(&m, 1.5707964f);
  const VECTOR3 x{1, 0, 0}, z{0, 0, 1};
  VECTOR3 out;
  tv::TransformPoint(&out, &x, &m);
  ExpectVector(out, 0, 0, -1);
  tv::TransformPoint(&out, &z, &m);
  ExpectVector(out, 1, 0, 0);

  tv::RotationAboutY(&m, 0.3f);
  EXPECT_FLOAT_EQ(m.m[0][0], std::cos(0.3f));
  EXPECT_FLOAT_EQ(m.m[0][2], -std::sin(0.3f));
  EXPECT_FLOAT_EQ(m.m[2][0], std::sin(0.3f));
  EXPECT_EQ(m.m[1][1], 1.0f);
  EXPECT_EQ(m.m[3][3], 1.0f);
  EXPECT_EQ(m.m[3][0], 0.0f);
}

// The normal is (b - a) x (c - a) made unit length and d = -n · a: here +z and -5, and swapping b
// and c negates both.
TEST(MathOps, PlaneFromPointsFollowsTheTurningOrder) {
  const VECTOR3 a{0, 0, 5}, b{1, 0, 5}, c{0, 1, 5};
  PLANE plane;
  tv::PlaneFromPoints(&plane, &a, &b, &c);  // (1,0,0) x (0,1,0) = +z
  EXPECT_EQ(plane.a, 0.0f);
  EXPECT_EQ(plane.b, 0.0f);
  EXPECT_EQ(plane.c, 1.0f);
  EXPECT_EQ(plane.d, -5.0f);
  tv::PlaneFromPoints(&plane, &a, &c, &b);
  EXPECT_EQ(plane.c, -1.0f);
  EXPECT_EQ(plane.d, 5.0f);

  // (0, 4, 0) x (3, 0, 0) = (0, 0, -12), so the normal is -z and d is 0.
  const VECTOR3 p{3, 0, 0}, q{0, 4, 0}, r{0, 0, 0};  // through the origin, normal -z
  tv::PlaneFromPoints(&plane, &r, &q, &p);
  EXPECT_EQ(plane.c, -1.0f);
  EXPECT_EQ(plane.d, 0.0f);
  // Edges (-1, 1, 0) and (-1, 0, 1) cross to (1, 1, 1); at unit length each component is 0.57735,
  // and d = -n · (1, 0, 0).
  const VECTOR3 tilted1{1, 0, 0}, tilted2{0, 1, 0}, tilted3{0, 0, 1};
  tv::PlaneFromPoints(&plane, &tilted1, &tilted2, &tilted3);
  EXPECT_NEAR(plane.a, 0.57735027f, 1e-7f);
  EXPECT_NEAR(plane.d, -0.57735027f, 1e-7f);
  EXPECT_NEAR(tv::PlaneValue(plane, VECTOR3{0, 0, 0}), -0.57735027f, 1e-7f);

  const VECTOR3 d{2, 0, 5};  // collinear with a and b: zero normal
  // A zero normal must give the all-zero plane, d included, rather than NaN from normalising.
  tv::PlaneFromPoints(&plane, &a, &b, &d);
  EXPECT_EQ(plane.a, 0.0f);
  EXPECT_EQ(plane.b, 0.0f);
  EXPECT_EQ(plane.c, 0.0f);
  EXPECT_EQ(plane.d, 0.0f);
}

}  // namespace

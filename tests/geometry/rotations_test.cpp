// Rotation matrices, quaternions, the transform record reset, yaw and pitch of a direction,
// and orbiting a position around a pivot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "geometry/math_ops.h"
#include "torvane.h"

namespace {

// These are the nearest floats to pi/2 and pi, and the expected angles below are written against
// them.
constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;

// Failures report 1-based row and column, so the message names the matrix entry directly.
void ExpectRows(const MATRIX4& m, const float (&e)[4][4], float tolerance) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(m.m[r][c], e[r][c], tolerance) << "row " << r + 1 << " column " << c + 1;
}

void ExpectQuaternion(const QUATERNION& q, float x, float y, float z, float w, float tolerance) {
  EXPECT_NEAR(q.x, x, tolerance);
  EXPECT_NEAR(q.y, y, tolerance);
  EXPECT_NEAR(q.z, z, tolerance);
  EXPECT_NEAR(q.w, w, tolerance);
}

void ExpectVector(const VECTOR3& v, float x, float y, float z, float tolerance) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

// A +pi/2 turn about y in row layout: row 1 sends x to +z and row 3 sends z to -x.
const float kQuarterTurnAboutY[4][4] = {{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 0, 1}};

TEST(Rotations, AxisAngleAndQuaternionMatricesAgree) {
  const VECTOR3 y{0, 1, 0};
  MATRIX4 m;
  // Each builder returns its output pointer, and these checks pin that down.
  EXPECT_EQ(SetRotationMatrix(&m, &y, kHalfPi), &m);
  ExpectRows(m, kQuarterTurnAboutY, 1e-7f);

  QUATERNION q;
  EXPECT_EQ(QuaternionFromRotation(&q, &y, kHalfPi), &q);
  // Half-angle form: sin(pi/4) goes on the axis component and cos(pi/4) goes in w.
  ExpectQuaternion(q, 0, 0.7071068f, 0, 0.7071068f, 1e-7f);
  // A fixed literal is used instead of q, so this matrix check does not depend on
  // QuaternionFromRotation.
  const QUATERNION published{0, 0.7071068f, 0, 0.7071068f};
  EXPECT_EQ(MatrixFromQuaternion(&m, &published), &m);
  ExpectRows(m, kQuarterTurnAboutY, 2e-7f);

  // Row vectors turn (1, 0, 0) to (0, 0, 1): opposite to the platform rotation about y.
  const VECTOR3 x{1, 0, 0};
  VECTOR3 turned;
  tv::TransformPoint(&turned, &x, &m);
  ExpectVector(turned, 0, 0, 1, 2e-7f);

  // A fixed seed keeps the 500 axis-angle pairs the same between runs, and angles up to 6 radians
  // cover almost a full turn each way.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> component(-1, 1), angle(-6, 6);
  for (int i = 0; i < 500; ++i) {
    VECTOR3 axis{component(rng), component(rng), component(rng)};
    // The axis is normalised in place because both builders take it as passed, as the next test
    // shows.
    tv::NormalizeVector3(&axis, &axis);
    const float a = angle(rng);
    MATRIX4 fromAxis, fromQuaternion;
    SetRotationMatrix(&fromAxis, &axis, a);
    QuaternionFromRotation(&q, &axis, a);
    MatrixFromQuaternion(&fromQuaternion, &q);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) ASSERT_NEAR(fromAxis.m[r][c], fromQuaternion.m[r][c], 1e-6f);
  }
}

TEST(Rotations, AxisAndQuaternionAreTakenAsPassed) {
  const VECTOR3 longAxis{0, 2, 0};  // not normalised: a scaled, non-rotation result
  MATRIX4 m;
  SetRotationMatrix(&m, &longAxis, kHalfPi);
  EXPECT_NEAR(m.m[1][1], 4.0f, 1e-6f);  // k*y*y + c = 1*4 + 0
  EXPECT_NEAR(m.m[0][2], 2.0f, 1e-6f);  // y*s
  // An all-zero quaternion must give the exact identity, so the result cannot involve dividing by
  // the length of q.
  const QUATERNION zero{0, 0, 0, 0};
  MatrixFromQuaternion(&m, &zero);
  ExpectRows(m, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, 0);
}

TEST(Rotations, QuaternionMultiplyIsTheHamiltonProductBA) {
  // a is a quarter turn about x and b a quarter turn about y. Swapping them flips only the sign of
  // z in the product.
  const QUATERNION a{0.7071068f, 0, 0, 0.7071068f}, b{0, 0.7071068f, 0, 0.7071068f};
  QUATERNION out;
  EXPECT_EQ(QuaternionMultiply(&out, &a, &b), &out);
  ExpectQuaternion(out, 0.5f, 0.5f, -0.5f, 0.5f, 1e-7f);
  QuaternionMultiply(&out, &b, &a);
  ExpectQuaternion(out, 0.5f, 0.5f, 0.5f, 0.5f, 1e-7f);

  QUATERNION inA = a, inB = b;  // the output may be either operand
  QuaternionMultiply(&inA, &inA, &b);
  ExpectQuaternion(inA, 0.5f, 0.5f, -0.5f, 0.5f, 1e-7f);
  QuaternionMultiply(&inB, &a, &inB);
  ExpectQuaternion(inB, 0.5f, 0.5f, -0.5f, 0.5f, 1e-7f);

  // As row-vector matrices: M(product) = M(b) x M(a), whatever the operands.
  std::mt19937 rng(6);
  std::uniform_real_distribution<float> component(-1, 1);
  for (int i = 0; i < 200; ++i) {
    QUATERNION qa{component(rng), component(rng), component(rng), component(rng)};
    QUATERNION qb{component(rng), component(rng), component(rng), component(rng)};
    // Normalised so each quaternion maps to a pure rotation; the functions themselves take q as
    // passed.
    for (QUATERNION* q : {&qa, &qb}) {
      const float n = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
      *q = {q->x / n, q->y / n, q->z / n, q->w / n};
    }
    MATRIX4 ma, mb, mab;
    MatrixFromQuaternion(&ma, &qa);
    MatrixFromQuaternion(&mb, &qb);
    QuaternionMultiply(&out, &qa, &qb);
    MatrixFromQuaternion(&mab, &out);
    const VECTOR3 p{1, 2, 3};
    VECTOR3 step, both;
    // Applying mb first and then ma is the order that must equal the single product matrix.
    tv::TransformPoint(&step, &p, &mb);
    tv::TransformPoint(&step, &step, &ma);
    tv::TransformPoint(&both, &p, &mab);
    ExpectVector(both, step.x, step.y, step.z, 1e-5f);
  }
}

TEST(Rotations, SlerpFollowsTheFastPolynomials) {
  // quarter is the pi/2 turn about y from the axis-angle check above.
  const QUATERNION identity{0, 0, 0, 1}, quarter{0, 0.7071068f, 0, 0.7071068f};
  QUATERNION a = identity, out;
  // Halfway between identity and a quarter turn should be a pi/4 turn. The approximation lands
  // within about 1e-3 of the exact values in the trailing comment.
  EXPECT_EQ(QuaternionSlerp(&out, &a, &quarter, 0.5f), &out);
  ExpectQuaternion(out, 0, 0.38315f, 0, 0.925005f, 1e-6f);  // exact slerp: 0.3826834, 0.9238795
  EXPECT_EQ(std::memcmp(&a, &identity, sizeof a), 0);           // a . b > 0: a untouched

  // The endpoints t = 0 and t = 1 must reproduce a and b bit for bit, hence memcmp instead of a
  // tolerance.
  QuaternionSlerp(&out, &a, &quarter, 0.0f);
  EXPECT_EQ(std::memcmp(&out, &identity, sizeof out), 0);
  QuaternionSlerp(&out, &a, &quarter, 1.0f);
  EXPECT_EQ(std::memcmp(&out, &quarter, sizeof out), 0);

  const QUATERNION near{0, 0.1f, 0, 0.995f};  // 1 - c < 0.05: linear
  QuaternionSlerp(&out, &a, &near, 0.5f);
  // Linear blend halfway: y = 0.1/2 = 0.05 and w = (1 + 0.995)/2 = 0.9975. The result, of length
  // about 0.99875, is not renormalised.
  ExpectQuaternion(out, 0, 0.05f, 0, 0.9975f, 1e-7f);
}

TEST(Rotations, SlerpNegatesTheFirstQuaternionToTakeTheShorterWay) {
  // This is the same rotation as quarter with every sign flipped, so a . b is negative.
  const QUATERNION negQuarter{0, -0.7071068f, 0, -0.7071068f};
  QUATERNION a{0, 0, 0, 1}, out;
  QuaternionSlerp(&out, &a, &negQuarter, 0.5f);
  // The negation is written back into the caller's a, not into a copy.
  EXPECT_EQ(a.w, -1.0f);
  EXPECT_TRUE(std::signbit(a.x) && std::signbit(a.y) && std::signbit(a.z));  // -0
  // The result is the positive case with every sign flipped, which is the same rotation.
  ExpectQuaternion(out, 0, -0.38315f, 0, -0.925005f, 1e-6f);

  QUATERNION inA{0, 0, 0, 1};  // out may be a
  QuaternionSlerp(&inA, &inA, &negQuarter, 0.5f);
  ExpectQuaternion(inA, 0, -0.38315f, 0, -0.925005f, 1e-6f);
  QUATERNION inB = negQuarter;  // or b
  // a was negated by the earlier call, so it is reset before reuse.
  a = {0, 0, 0, 1};
  QuaternionSlerp(&inB, &a, &inB, 0.5f);
  ExpectQuaternion(inB, 0, -0.38315f, 0, -0.925005f, 1e-6f);
}

TEST(Rotations, ResetTMWritesTheFixedValues) {
  TM_RECORD tm;
  // The filler bytes make any field the reset skips fail the exact comparisons. The 184-byte
  // record is 46 floats: 14 head values, then two 4x4 matrices at offsets 56 and 120.
  std::memset(&tm, 0x5A, sizeof tm);
  // ResetTM returns 0 instead of the record pointer.
  EXPECT_EQ(ResetTM(&tm), 0u);
  const float* f = reinterpret_cast<const float*>(&tm);
  const float head[14] = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(f[i], head[i]) << i;
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 16; ++i) EXPECT_EQ(f[14 + 16 * k + i], i % 5 == 0 ? 1.0f : 0.0f) << k << " " << i;
}

TEST(Rotations, YawPitchRollOfDirections) {
  struct Case {
    VECTOR3 direction;
    float yaw, pitch;
  };
  // Yaw matches atan2(x, z), with 2pi added when negative. For example, (-1, -1, -1) gives -3pi/4
  // + 2pi = 3.9269909. Pitch is minus the elevation, so an upward y gives a negative pitch.
  const Case cases[] = {
      {{0, 0, 1}, 0, 0},
      {{1, 0, 0}, kHalfPi, 0},
      {{0, 0, -1}, kPi, 0},
      {{-1, 0, 0}, 4.712389f, 0},  // a negative arc tangent moves up by 2pi
      {{0, 1, 1}, 0, -0.7853982f},
      {{0, 1, 0}, 0, -kHalfPi},
      {{0.01f, 1, 0}, 0, -kHalfPi},  // y above 0.999: straight up
      {{0, -1, 0}, 0, kHalfPi},
      {{0, 0, 0}, 0, 0},
      {{3, 0, 3}, 0.7853982f, 0},  // not normalised
      {{-1, -1, -1}, 3.9269909f, 0.6154797f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.direction.x << "," << c.direction.y << "," << c.direction.z);
    // Seeded with 9s so that a component left unwritten fails. Roll must come out as exactly 0.
    VECTOR3 angles{9, 9, 9};
    ConvertFromTo2YPR(&c.direction, &angles);
    EXPECT_NEAR(angles.x, c.yaw, 1e-6f);
    EXPECT_NEAR(angles.y, c.pitch, 1e-6f);
    EXPECT_EQ(angles.z, 0.0f);
  }
  // Just left of +z the yaw is just under 2pi, never 2pi itself.
  for (float x : {-1e-6f, -1e-7f, -1e-9f, -1e-30f}) {
    const VECTOR3 d{x, 0, 1};
    VECTOR3 angles;
    ConvertFromTo2YPR(&d, &angles);
    // In float, 2pi plus a negative value this small rounds to 2pi itself, so the upper bound
    // checks that this case still stays below 2pi.
    EXPECT_GE(angles.x, 0.0f) << x;
    EXPECT_LT(angles.x, 6.2831855f) << x;
  }
}

TEST(Rotations, RotatePositionWithPivotOrbits) {
  struct Case {
    VECTOR3 pivot, position, angles;
    float yaw, pitch;
    VECTOR3 expected;
  };
  // The offset is 10 along +z. Pitch 0.5 lifts it to (0, 10 sin 0.5, 10 cos 0.5) = (0, 4.79426,
  // 8.77583), and yaw pi/2 swings it onto +x.
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 10}, {0, 0, 0}, kHalfPi, 0, {10, 0, 0}},
      {{0, 0, 0}, {0, 0, 10}, {0, 0, 0}, 0, 0.5f, {0, 4.79426f, 8.77583f}},
      {{1, 2, 3}, {1, 2, 13}, {0, 0, 0}, 0, 0.5f, {1, 6.79426f, 11.77583f}},
      {{0, 0, 0}, {0, 0, 10}, {kHalfPi, 0, 0}, 0, 0.5f, {0, 0, 10}},  // at the limit: pitch ignored
      {{0, 0, 0}, {0, 0, 10}, {-2.0f, 0, 0}, 0.3f, 0.5f, {2.9552f, 0, 9.55336f}},
      {{0, 0, 0}, {10, 0, 0}, {0, kHalfPi, 0}, 0, 0.5f, {8.77583f, 4.79426f, 0}},  // facing +x
      {{0, 0, 0}, {0, 0, 10}, {0, 0, 123}, 0, 0.5f, {0, 4.79426f, 8.77583f}},      // angles.z unread
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "yaw " << c.yaw << " pitch " << c.pitch << " angles.x " << c.angles.x);
    VECTOR3 out;
    RotatePositionWithPivot(&out, &c.pivot, &c.position, &c.angles, c.yaw, c.pitch);
    ExpectVector(out, c.expected.x, c.expected.y, c.expected.z, 1e-5f);
  }
  // The output may be the position itself.
  VECTOR3 p{0, 0, 10};
  const VECTOR3 pivot{0, 0, 0}, angles{0, 0, 0};
  // Output and position share storage here, and the result must match the out-of-place case in the
  // table.
  RotatePositionWithPivot(&p, &pivot, &p, &angles, 0, 0.5f);
  ExpectVector(p, 0, 4.79426f, 8.77583f, 1e-5f);
}

}  // namespace

// Rotation matrices, quaternions, the reset of a caller's transform record, yaw and pitch
// from a direction, and orbiting a position around a pivot (torvane.h, "Transforms,
// rotations and quaternions").
//
// Rotations from an axis and angle use the runtime's accurate sine and cosine; the slerp
// uses the fast polynomials of scalar_math.h. The arithmetic runs in double and is rounded
// once when stored.
#include <cmath>

#include "geometry/math_ops.h"
#include "geometry/scalar_math.h"
#include "torvane.h"

namespace tv {

namespace {

void Store(MATRIX4* out, const double (&e)[4][4]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->m[r][c] = static_cast<float>(e[r][c]);
}

// The body of SetRotationMatrix, which the orbit's pitch step takes too.
MATRIX4* RotationAboutAxis(MATRIX4* out, const VECTOR3& axis, float angle) {
  const double x = axis.x, y = axis.y, z = axis.z;
  const double c = std::cos(static_cast<double>(angle)), s = std::sin(static_cast<double>(angle));
  const double k = 1.0 - c;
  const double e[4][4] = {
      {k * x * x + c, k * x * y - z * s, k * x * z + y * s, 0.0},
      {k * x * y + z * s, k * y * y + c, k * y * z - x * s, 0.0},
      {k * x * z - y * s, k * y * z + x * s, k * z * z + c, 0.0},
      {0.0, 0.0, 0.0, 1.0},
  };
  Store(out, e);
  return out;
}

}  // namespace

}  // namespace tv

using namespace tv;

extern "C" {

TORVANE_API MATRIX4* TORVANE_CALL SetRotationMatrix(MATRIX4* pMatrix, const VECTOR3* pv3Axis, float flAngle) {
  return RotationAboutAxis(pMatrix, *pv3Axis, flAngle);
}

TORVANE_API MATRIX4* TORVANE_CALL MatrixFromQuaternion(MATRIX4* pMatrix, const QUATERNION* pQuat) {
  const double x = pQuat->x, y = pQuat->y, z = pQuat->z, w = pQuat->w;
  const double e[4][4] = {
      {1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y - z * w), 2.0 * (x * z + y * w), 0.0},
      {2.0 * (x * y + z * w), 1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z - x * w), 0.0},
      {2.0 * (x * z - y * w), 2.0 * (y * z + x * w), 1.0 - 2.0 * (x * x + y * y), 0.0},
      {0.0, 0.0, 0.0, 1.0},
  };
  Store(pMatrix, e);
  return pMatrix;
}

TORVANE_API QUATERNION* TORVANE_CALL QuaternionFromRotation(QUATERNION* pQuat, const VECTOR3* pv3Axis, float flAngle) {
  const double half = flAngle * 0.5f;
  const double s = std::sin(half), c = std::cos(half);
  *pQuat = {static_cast<float>(pv3Axis->x * s), static_cast<float>(pv3Axis->y * s),
            static_cast<float>(pv3Axis->z * s), static_cast<float>(c)};
  return pQuat;
}

TORVANE_API QUATERNION* TORVANE_CALL QuaternionMultiply(QUATERNION* pOut, const QUATERNION* pA, const QUATERNION* pB) {
  const double ax = pA->x, ay = pA->y, az = pA->z, aw = pA->w;
  const double bx = pB->x, by = pB->y, bz = pB->z, bw = pB->w;
  *pOut = {static_cast<float>(aw * bx + ax * bw + az * by - ay * bz),
           static_cast<float>(aw * by + ay * bw + ax * bz - az * bx),
           static_cast<float>(aw * bz + az * bw + ay * bx - ax * by),
           static_cast<float>(aw * bw - ax * bx - ay * by - az * bz)};
  return pOut;
}

TORVANE_API QUATERNION* TORVANE_CALL QuaternionSlerp(QUATERNION* pOut, QUATERNION* pA, const QUATERNION* pB, float flT) {
  const double bx = pB->x, by = pB->y, bz = pB->z, bw = pB->w;
  double c = pA->x * bx + pA->y * by + pA->z * bz + pA->w * bw;
  if (c < 0.0) {  // -a is the same rotation; interpolate the shorter way
    *pA = {-pA->x, -pA->y, -pA->z, -pA->w};
    c = -c;
  }
  const double ax = pA->x, ay = pA->y, az = pA->z, aw = pA->w;

  double s0, s1;
  if (1.0 - c < static_cast<double>(0.05f)) {  // nearly equal: linear
    s0 = 1.0 - flT;
    s1 = flT;
  } else {
    const float theta = static_cast<float>(ACosPolynomial(c));
    const double r = static_cast<float>(1.0 / FastSin(theta));
    s0 = FastSin(static_cast<float>((1.0 - flT) * theta)) * r;
    s1 = FastSin(static_cast<float>(flT * static_cast<double>(theta))) * r;
  }
  *pOut = {static_cast<float>(s0 * ax + s1 * bx), static_cast<float>(s0 * ay + s1 * by),
           static_cast<float>(s0 * az + s1 * bz), static_cast<float>(s0 * aw + s1 * bw)};
  return pOut;
}

TORVANE_API uint32_t TORVANE_CALL ResetTM(TM_RECORD* pTM) {
  *pTM = TM_RECORD{};
  pTM->flField3[0] = pTM->flField3[1] = pTM->flField3[2] = 1.0f;
  pTM->matrix1 = IdentityMatrix();
  pTM->matrix2 = IdentityMatrix();
  return 0;
}

TORVANE_API void TORVANE_CALL ConvertFromTo2YPR(const VECTOR3* pv3Direction, VECTOR3* pv3Angles) {
  VECTOR3 n;
  NormalizeVector3(&n, pv3Direction);
  if (n.y > 0.999f) {  // straight up
    *pv3Angles = {0.0f, -kHalfPi, 0.0f};
    return;
  }
  if (n.y < -0.999f) {  // straight down
    *pv3Angles = {0.0f, kHalfPi, 0.0f};
    return;
  }
  float yaw = static_cast<float>(std::atan2(static_cast<double>(n.x), static_cast<double>(n.z)));
  if (yaw < 0.0f) yaw += kTwoPi;
  if (yaw >= kTwoPi) yaw -= kTwoPi;  // a tiny negative angle plus 2pi rounds to 2pi itself
  *pv3Angles = {yaw, static_cast<float>(-std::asin(static_cast<double>(n.y))), 0.0f};
}

TORVANE_API void TORVANE_CALL RotatePositionWithPivot(VECTOR3* pv3Out, const VECTOR3* pv3Pivot, const VECTOR3* pv3Position,
                                                      const VECTOR3* pv3Angles, float flYaw, float flPitch) {
  VECTOR3 d = Sub(*pv3Position, *pv3Pivot);
  MATRIX4 rotation;
  const bool pitchAtLimit = pv3Angles->x >= kHalfPi || pv3Angles->x <= -kHalfPi;
  if (!pitchAtLimit) {
    const VECTOR3 forward{0.0f, 0.0f, 1.0f};
    VECTOR3 facing;  // (sin angles.y, 0, cos angles.y)
    TransformPoint(&facing, &forward, RotationAboutY(&rotation, pv3Angles->y));
    const VECTOR3 right{facing.z, 0.0f, -facing.x};
    TransformPoint(&d, &d, RotationAboutAxis(&rotation, right, flPitch));
  }
  TransformPoint(&d, &d, RotationAboutY(&rotation, flYaw));
  *pv3Out = Add(d, *pv3Pivot);
}

}  // extern "C"

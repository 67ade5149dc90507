#include "geometry/rotations.h"

#include <cmath>

#include "geometry/math_ops.h"
#include "geometry/scalar_math.h"

namespace tv {

namespace {

void Store(MATRIX4* out, const double (&e)[4][4]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->m[r][c] = static_cast<float>(e[r][c]);
}

}  // namespace

MATRIX4* RotationMatrixFromAxis(MATRIX4* out, const VECTOR3& axis, float angle) {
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

MATRIX4* RotationMatrixFromQuaternion(MATRIX4* out, const QUATERNION& q) {
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  const double e[4][4] = {
      {1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y - z * w), 2.0 * (x * z + y * w), 0.0},
      {2.0 * (x * y + z * w), 1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z - x * w), 0.0},
      {2.0 * (x * z - y * w), 2.0 * (y * z + x * w), 1.0 - 2.0 * (x * x + y * y), 0.0},
      {0.0, 0.0, 0.0, 1.0},
  };
  Store(out, e);
  return out;
}

QUATERNION* QuaternionFromAxisAngle(QUATERNION* out, const VECTOR3& axis, float angle) {
  const double half = angle * 0.5f;
  const double s = std::sin(half), c = std::cos(half);
  *out = {static_cast<float>(axis.x * s), static_cast<float>(axis.y * s), static_cast<float>(axis.z * s),
          static_cast<float>(c)};
  return out;
}

QUATERNION* MultiplyQuaternions(QUATERNION* out, const QUATERNION* a, const QUATERNION* b) {
  const double ax = a->x, ay = a->y, az = a->z, aw = a->w;
  const double bx = b->x, by = b->y, bz = b->z, bw = b->w;
  *out = {static_cast<float>(aw * bx + ax * bw + az * by - ay * bz),
          static_cast<float>(aw * by + ay * bw + ax * bz - az * bx),
          static_cast<float>(aw * bz + az * bw + ay * bx - ax * by),
          static_cast<float>(aw * bw - ax * bx - ay * by - az * bz)};
  return out;
}

QUATERNION* SlerpQuaternions(QUATERNION* out, QUATERNION* a, const QUATERNION* b, float t) {
  const double bx = b->x, by = b->y, bz = b->z, bw = b->w;
  double c = a->x * bx + a->y * by + a->z * bz + a->w * bw;
  if (c < 0.0) {  // -a is the same rotation; interpolate the shorter way
    *a = {-a->x, -a->y, -a->z, -a->w};
    c = -c;
  }
  const double ax = a->x, ay = a->y, az = a->z, aw = a->w;

  double s0, s1;
  if (1.0 - c < static_cast<double>(0.05f)) {  // nearly equal: linear
    s0 = 1.0 - t;
    s1 = t;
  } else {
    const float theta = static_cast<float>(ACosPolynomial(c));
    const double r = static_cast<float>(1.0 / FastSin(theta));
    s0 = FastSin(static_cast<float>((1.0 - t) * theta)) * r;
    s1 = FastSin(static_cast<float>(t * static_cast<double>(theta))) * r;
  }
  *out = {static_cast<float>(s0 * ax + s1 * bx), static_cast<float>(s0 * ay + s1 * by),
          static_cast<float>(s0 * az + s1 * bz), static_cast<float>(s0 * aw + s1 * bw)};
  return out;
}

void ResetTransformRecord(TM_RECORD* tm) {
  *tm = TM_RECORD{};
  tm->flField3[0] = tm->flField3[1] = tm->flField3[2] = 1.0f;
  tm->matrix1 = IdentityMatrix();
  tm->matrix2 = IdentityMatrix();
}

VECTOR3 YawPitchRollOf(const VECTOR3& direction) {
  VECTOR3 n;
  NormalizeVector3(&n, &direction);
  if (n.y > 0.999f) return {0.0f, -kHalfPi, 0.0f};  // straight up
  if (n.y < -0.999f) return {0.0f, kHalfPi, 0.0f};  // straight down
  float yaw = static_cast<float>(std::atan2(static_cast<double>(n.x), static_cast<double>(n.z)));
  if (yaw < 0.0f) yaw += kTwoPi;
  if (yaw >= kTwoPi) yaw -= kTwoPi;  // a tiny negative angle plus 2pi rounds to 2pi itself
  return {yaw, static_cast<float>(-std::asin(static_cast<double>(n.y))), 0.0f};
}

VECTOR3 OrbitAroundPivot(const VECTOR3& pivot, const VECTOR3& position, const VECTOR3& angles, float yaw, float pitch) {
  VECTOR3 d = Sub(position, pivot);
  MATRIX4 rotation;
  const bool pitchAtLimit = angles.x >= kHalfPi || angles.x <= -kHalfPi;
  if (!pitchAtLimit) {
    const VECTOR3 forward{0.0f, 0.0f, 1.0f};
    VECTOR3 facing;  // (sin angles.y, 0, cos angles.y)
    TransformPoint(&facing, &forward, RotationAboutY(&rotation, angles.y));
    const VECTOR3 right{facing.z, 0.0f, -facing.x};
    TransformPoint(&d, &d, RotationMatrixFromAxis(&rotation, right, pitch));
  }
  TransformPoint(&d, &d, RotationAboutY(&rotation, yaw));
  return Add(d, pivot);
}

}  // namespace tv

extern "C" {

TORVANE_API MATRIX4* TORVANE_CALL SetRotationMatrix(MATRIX4* pMatrix, const VECTOR3* pv3Axis, float flAngle) {
  return tv::RotationMatrixFromAxis(pMatrix, *pv3Axis, flAngle);
}

TORVANE_API MATRIX4* TORVANE_CALL MatrixFromQuaternion(MATRIX4* pMatrix, const QUATERNION* pQuat) {
  return tv::RotationMatrixFromQuaternion(pMatrix, *pQuat);
}

TORVANE_API QUATERNION* TORVANE_CALL QuaternionFromRotation(QUATERNION* pQuat, const VECTOR3* pv3Axis, float flAngle) {
  return tv::QuaternionFromAxisAngle(pQuat, *pv3Axis, flAngle);
}

TORVANE_API QUATERNION* TORVANE_CALL QuaternionMultiply(QUATERNION* pOut, const QUATERNION* pA, const QUATERNION* pB) {
  return tv::MultiplyQuaternions(pOut, pA, pB);
}

TORVANE_API QUATERNION* TORVANE_CALL QuaternionSlerp(QUATERNION* pOut, QUATERNION* pA, const QUATERNION* pB, float flT) {
  return tv::SlerpQuaternions(pOut, pA, pB, flT);
}

TORVANE_API uint32_t TORVANE_CALL ResetTM(TM_RECORD* pTM) {
  tv::ResetTransformRecord(pTM);
  return 0;
}

TORVANE_API void TORVANE_CALL ConvertFromTo2YPR(const VECTOR3* pv3Direction, VECTOR3* pv3Angles) {
  *pv3Angles = tv::YawPitchRollOf(*pv3Direction);
}

TORVANE_API void TORVANE_CALL RotatePositionWithPivot(VECTOR3* pv3Out, const VECTOR3* pv3Pivot, const VECTOR3* pv3Position,
                                                      const VECTOR3* pv3Angles, float flYaw, float flPitch) {
  *pv3Out = tv::OrbitAroundPivot(*pv3Pivot, *pv3Position, *pv3Angles, flYaw, flPitch);
}

}  // extern "C"

// Rotation matrices, quaternions, the reset of a caller's transform record, yaw and pitch
// from a direction, and orbiting a position around a pivot.
//
// Rotations from an axis and angle use the runtime's accurate sine and cosine; the slerp
// uses the fast polynomials of scalar_math.h. Non-bulk arithmetic runs in double and is
// rounded once when stored.
#pragma once

#include "torvane.h"

namespace tv {

// Rotation about the axis as passed (not normalised) by angle, for row vectors.
MATRIX4* RotationMatrixFromAxis(MATRIX4* out, const VECTOR3& axis, float angle);
// The rotation matrix of q as passed (not normalised).
MATRIX4* RotationMatrixFromQuaternion(MATRIX4* out, const QUATERNION& q);
// (axis * sin(angle/2), cos(angle/2)); the axis is not normalised.
QUATERNION* QuaternionFromAxisAngle(QUATERNION* out, const VECTOR3& axis, float angle);
// The Hamilton product b.a; as row-vector matrices M(out) = M(b) x M(a). out may be a or b.
QUATERNION* MultiplyQuaternions(QUATERNION* out, const QUATERNION* a, const QUATERNION* b);
// Spherical interpolation from a (t = 0) to b (t = 1) the shorter way; when a . b < 0, a is
// negated in place first. Not normalised. out may be a or b.
QUATERNION* SlerpQuaternions(QUATERNION* out, QUATERNION* a, const QUATERNION* b, float t);

void ResetTransformRecord(TM_RECORD* tm);

// (yaw in [0, 2pi), pitch, 0) of a direction: yaw 0 along +z and pi/2 along +x, pitch
// negative looking up.
VECTOR3 YawPitchRollOf(const VECTOR3& direction);

// position orbited around pivot: a pitch step about the viewer's horizontal right axis
// (skipped when the current pitch angles.x is at or beyond straight up or down), then a yaw
// step about the world's y axis.
VECTOR3 OrbitAroundPivot(const VECTOR3& pivot, const VECTOR3& position, const VECTOR3& angles, float yaw, float pitch);

}  // namespace tv

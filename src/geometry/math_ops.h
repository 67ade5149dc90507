// The matrix and vector operations that every geometry family builds on, in the row-vector
// convention: a point is (x, y, z, 1) x M, the translation sits in row 4.
//
// Each operation reads all of its inputs before it writes its output, so the output may be
// one of the inputs.
//
// Precision: the point and vector transforms run in single precision, term by term in the
// order written here; the bulk transforms' SIMD paths repeat exactly these operations and
// must stay bit for bit equal to them. Normalise, plane from points and the inverse carry
// doubles and round once when they store.
#pragma once

#include "torvane.h"

namespace tv {

inline VECTOR3 Add(const VECTOR3& a, const VECTOR3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline VECTOR3 Sub(const VECTOR3& a, const VECTOR3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline VECTOR3 Scale(const VECTOR3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
inline VECTOR3 Negate(const VECTOR3& v) { return {-v.x, -v.y, -v.z}; }
inline float Dot(const VECTOR3& a, const VECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline VECTOR3 Cross(const VECTOR3& u, const VECTOR3& v) {
  return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

// The same operations in double, for the steps that must not round or overflow on the way
// (a length, a normal, a triangle test on huge coordinates); each caller rounds once when
// it stores a float.
struct Vector3d {
  double x, y, z;
};
inline Vector3d ToDouble(const VECTOR3& v) { return {v.x, v.y, v.z}; }
inline Vector3d Sub(const Vector3d& a, const Vector3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline double Dot(const Vector3d& a, const Vector3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3d Cross(const Vector3d& u, const Vector3d& v) {
  return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

// |v|, summed in double so that neither tiny nor huge components underflow or overflow.
float Length(const VECTOR3& v);

// The signed value a*x + b*y + c*z + d of a point against a plane.
inline float PlaneValue(const PLANE& plane, const VECTOR3& p) {
  return plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
}

// v / |v|; a zero vector stays zero (NaN components give NaN).
VECTOR3* NormalizeVector3(VECTOR3* out, const VECTOR3* v);

// (x, y, z, 1) x m, then x', y' and z' divided by w'. A w' of 0 gives infinities or NaN.
inline VECTOR3* TransformPoint(VECTOR3* out, const VECTOR3* v, const MATRIX4* m) {
  const float x = v->x, y = v->y, z = v->z;
  const float (*e)[4] = m->m;
  const float px = x * e[0][0] + y * e[1][0] + z * e[2][0] + e[3][0];
  const float py = x * e[0][1] + y * e[1][1] + z * e[2][1] + e[3][1];
  const float pz = x * e[0][2] + y * e[1][2] + z * e[2][2] + e[3][2];
  const float pw = x * e[0][3] + y * e[1][3] + z * e[2][3] + e[3][3];
  *out = {px / pw, py / pw, pz / pw};
  return out;
}

// (x, y, z, 1) x m, all four results kept.
inline VECTOR4* TransformPointToVector4(VECTOR4* out, const VECTOR3* v, const MATRIX4* m) {
  const float x = v->x, y = v->y, z = v->z;
  const float (*e)[4] = m->m;
  *out = {x * e[0][0] + y * e[1][0] + z * e[2][0] + e[3][0], x * e[0][1] + y * e[1][1] + z * e[2][1] + e[3][1],
          x * e[0][2] + y * e[1][2] + z * e[2][2] + e[3][2], x * e[0][3] + y * e[1][3] + z * e[2][3] + e[3][3]};
  return out;
}

// (x, y, z, w) x m.
inline VECTOR4* TransformVector4(VECTOR4* out, const VECTOR4* v, const MATRIX4* m) {
  const float x = v->x, y = v->y, z = v->z, w = v->w;
  const float (*e)[4] = m->m;
  *out = {x * e[0][0] + y * e[1][0] + z * e[2][0] + w * e[3][0], x * e[0][1] + y * e[1][1] + z * e[2][1] + w * e[3][1],
          x * e[0][2] + y * e[1][2] + z * e[2][2] + w * e[3][2], x * e[0][3] + y * e[1][3] + z * e[2][3] + w * e[3][3]};
  return out;
}

// The inverse of m, or null when m cannot be inverted (its determinant is 0 or not
// finite); out is then left untouched.
MATRIX4* InvertMatrix(MATRIX4* out, const MATRIX4* m);

// The rotation about the y axis by angle: rows (cos, 0, -sin, 0), (0, 1, 0, 0),
// (sin, 0, cos, 0), (0, 0, 0, 1). Sine and cosine are the runtime's accurate ones.
MATRIX4* RotationAboutY(MATRIX4* out, float angle);

// The plane through p1, p2, p3: normal = normalise((p2 - p1) x (p3 - p1)),
// d = -(normal . p1). Coincident or collinear points give a zero normal.
PLANE* PlaneFromPoints(PLANE* out, const VECTOR3* p1, const VECTOR3* p2, const VECTOR3* p3);

inline MATRIX4 IdentityMatrix() {
  MATRIX4 m{};
  m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
  return m;
}

}  // namespace tv

/*
 * Implements the math_ops.h operations that are not inline: length, normalise, inverse, the y
 * rotation and the plane through three points. Each widens its float inputs to double, computes
 * there and rounds to float once when it stores, so intermediate squares and products neither
 * overflow nor lose precision.
 */
#include "geometry/math_ops.h"

#include <cmath>

namespace tv {

// For example (3, 4, 0) sums 9 + 16 = 25 in double and returns 5.
float Length(const VECTOR3& v) {
  const Vector3d d = ToDouble(v);
  return static_cast<float>(std::sqrt(Dot(d, d)));
}

VECTOR3* NormalizeVector3(VECTOR3* out, const VECTOR3* v) {
  const Vector3d d = ToDouble(*v);
  const double length = std::sqrt(Dot(d, d));
  // Dividing by a zero length would give NaN, so a zero vector is written as zero. A NaN length
  // fails this test and passes NaN through.
  if (length == 0.0) {
    *out = {0.0f, 0.0f, 0.0f};
    return out;
  }
  *out = {static_cast<float>(d.x / length), static_cast<float>(d.y / length), static_cast<float>(d.z / length)};
  return out;
}

// Cofactors from the 2 x 2 minors of the upper and lower row pairs.
MATRIX4* InvertMatrix(MATRIX4* out, const MATRIX4* m) {
  double a[4][4];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) a[r][c] = m->m[r][c];

  // s0 to s5 are the 2 x 2 determinants of rows 0 and 1, and c0 to c5 those of rows 2 and 3.
  // Pairing complementary minors gives the determinant in one sum.
  const double s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
  const double s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
  const double s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
  const double s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
  const double s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
  const double s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
  const double c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
  const double c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
  const double c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
  const double c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
  const double c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
  const double c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];

  const double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  // The function returns before any write, so out keeps its old contents when there is no inverse.
  if (det == 0.0 || !std::isfinite(det)) return nullptr;
  const double inv = 1.0 / det;

  // Adjugate times 1/det. m was already copied into a, so out may be m itself.
  const double b[4][4] = {
      {(a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * inv, (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * inv,
       (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * inv, (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * inv},
      {(-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * inv, (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * inv,
       (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * inv, (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * inv},
      {(a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * inv, (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * inv,
       (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * inv, (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * inv},
      {(-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * inv, (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * inv,
       (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * inv, (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * inv},
  };
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->m[r][c] = static_cast<float>(b[r][c]);
  return out;
}

MATRIX4* RotationAboutY(MATRIX4* out, float angle) {
  const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
  const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
  *out = IdentityMatrix();
  // At angle pi/2, c is about 0 and s is 1, so row 0 maps the x axis to about (0, 0, -1).
  out->m[0][0] = c;
  out->m[0][2] = -s;
  out->m[2][0] = s;
  out->m[2][2] = c;
  return out;
}

PLANE* PlaneFromPoints(PLANE* out, const VECTOR3* p1, const VECTOR3* p2, const VECTOR3* p3) {
  const Vector3d a = ToDouble(*p1);
  // For p1 = (0,0,0), p2 = (1,0,0) and p3 = (0,1,0), the normal is (0,0,1) and d is 0. Points with
  // z > 0 then get a positive PlaneValue.
  const Vector3d normal = Cross(Sub(ToDouble(*p2), a), Sub(ToDouble(*p3), a));
  const double length = std::sqrt(Dot(normal, normal));
  // Collinear points give all-zero coefficients, so PlaneValue is 0 at every finite point, and
  // FrontFaces keeps such a face.
  const Vector3d unit = length == 0.0 ? Vector3d{0.0, 0.0, 0.0}
                                      : Vector3d{normal.x / length, normal.y / length, normal.z / length};
  *out = {static_cast<float>(unit.x), static_cast<float>(unit.y), static_cast<float>(unit.z),
          static_cast<float>(-Dot(unit, a))};
  return out;
}

}  // namespace tv

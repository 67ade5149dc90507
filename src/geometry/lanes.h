// Four points or vectors at once, one per SSE2 lane, each coordinate in a register of its
// own ("lanes"). The bulk transforms, culling, the face list and picking compute with them;
// every operation here is the scalar one of math_ops.h, operation for operation, so a lane
// gives the bits that the scalar definition gives.
#pragma once

#include <emmintrin.h>

#include "torvane.h"

namespace tv {

struct Lanes3 {
  __m128 x, y, z;
};
struct Lanes4 {
  __m128 x, y, z, w;
};

// One vector in all four lanes.
inline Lanes3 Splat(const VECTOR3& v) { return {_mm_set1_ps(v.x), _mm_set1_ps(v.y), _mm_set1_ps(v.z)}; }

// Every element of a matrix in all four lanes.
struct SplatMatrix {
  __m128 e[4][4];
};
inline SplatMatrix Splat(const MATRIX4& m) {
  SplatMatrix s;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) s.e[r][c] = _mm_set1_ps(m.m[r][c]);
  return s;
}

inline Lanes3 LaneSub(const Lanes3& a, const Lanes3& b) {
  return {_mm_sub_ps(a.x, b.x), _mm_sub_ps(a.y, b.y), _mm_sub_ps(a.z, b.z)};
}

// (a.x b.x + a.y b.y) + a.z b.z, as Dot.
inline __m128 LaneDot(const Lanes3& a, const Lanes3& b) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a.x, b.x), _mm_mul_ps(a.y, b.y)), _mm_mul_ps(a.z, b.z));
}

// As Cross.
inline Lanes3 LaneCross(const Lanes3& u, const Lanes3& v) {
  return {_mm_sub_ps(_mm_mul_ps(u.y, v.z), _mm_mul_ps(u.z, v.y)), _mm_sub_ps(_mm_mul_ps(u.z, v.x), _mm_mul_ps(u.x, v.z)),
          _mm_sub_ps(_mm_mul_ps(u.x, v.y), _mm_mul_ps(u.y, v.x))};
}

// Four records of four floats (no alignment needed) into lanes: lane i of x, y, z, w is
// record i's first, second, third and fourth float.
inline Lanes4 LoadTransposed(const float* r0, const float* r1, const float* r2, const float* r3) {
  __m128 x = _mm_loadu_ps(r0), y = _mm_loadu_ps(r1), z = _mm_loadu_ps(r2), w = _mm_loadu_ps(r3);
  _MM_TRANSPOSE4_PS(x, y, z, w);
  return {x, y, z, w};
}

// Four planes (a, b, c, d in x, y, z, w) at four points: ((a*x + b*y) + c*z) + d, as
// PlaneValue.
inline __m128 LanePlaneValue(const Lanes4& plane, const Lanes3& p) {
  return _mm_add_ps(LaneDot({plane.x, plane.y, plane.z}, p), plane.w);
}

}  // namespace tv

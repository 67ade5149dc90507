// Picking (torvane.h, "Ray picking and intersection"): a ray from a screen position and the
// camera's matrices, ray against triangle, ray against an object's bounding mesh, and the
// small line and grid operations beside them.
#include <cstdint>

#include "geometry/bounding_mesh.h"
#include "geometry/lanes.h"
#include "geometry/math_ops.h"
#include "torvane.h"

namespace tv {

namespace {

constexpr float kParallelLimit = 0.0001f;

// Hits counted by the mesh test lie nearer than this ray parameter.
constexpr float kFarthestPick = 900000.0f;

// (2 * pixel / size - 1) / scale: -1 at the viewport's first edge, 1 at its last.
double ScreenToCamera(uint32_t pixel, uint32_t size, float scale) {
  if (size == 0 || scale == 0.0f) return 0.0;
  return (2.0 * pixel / size - 1.0) / scale;
}

// The ray's line passes within the radius of the sphere's centre: |w x d|^2 <= r^2 |d|^2 for
// w = centre - origin, since the line's distance from the centre is |w x d| / |d|. In
// double and without a division; a zero direction passes (and then hits no triangle).
bool LineMayMeetSphere(const VECTOR3& o, const VECTOR3& d, const BOUNDING_SPHERE& sphere) {
  const double r = sphere.flRadius;
  if (r < 0.0) return false;
  const double wx = static_cast<double>(sphere.v3Centre.x) - o.x;
  const double wy = static_cast<double>(sphere.v3Centre.y) - o.y;
  const double wz = static_cast<double>(sphere.v3Centre.z) - o.z;
  const double dx = d.x, dy = d.y, dz = d.z;
  const double cx = wy * dz - wz * dy, cy = wz * dx - wx * dz, cz = wx * dy - wy * dx;
  return !(cx * cx + cy * cy + cz * cz > r * r * (dx * dx + dy * dy + dz * dz));
}

// True when the float is neither infinite nor NaN. With finite inputs, a value of the
// triangle test that is not finite means that a product passed the float range (near
// 1e13 units), and every value computed from it is meaningless.
inline bool IsFinite(float value) { return value - value == 0.0f; }

// Four lanes at once: all bits set in each lane whose value is not finite.
inline __m128 NotFinite(__m128 value) {
  const __m128 difference = _mm_sub_ps(value, value);
  return _mm_cmpunord_ps(difference, difference);
}

struct TriangleHit {
  float t, u, v;
  VECTOR3 point;
};

// The triangle test in double, step for step as in float, for inputs whose float products
// overflow: float coordinates cube to at most about 1e116, far inside the double range.
// A hit whose t or point does not fit a float is a miss.
[[gnu::noinline, gnu::cold]] bool IntersectTriangleInDouble(TriangleHit* hit, const VECTOR3& origin,
                                                            const VECTOR3& direction, const VECTOR3& p0,
                                                            const VECTOR3& p1, const VECTOR3& p2, bool cull) {
  const Vector3d o = ToDouble(origin), d = ToDouble(direction), a = ToDouble(p0);
  const Vector3d e1 = Sub(ToDouble(p1), a), e2 = Sub(ToDouble(p2), a);
  const Vector3d pv = Cross(d, e2);
  double det = Dot(e1, pv);
  Vector3d s;
  if (det > 0.0) {
    s = Sub(o, a);
  } else {
    if (cull) return false;
    s = Sub(a, o);
    det = -det;
  }
  if (!(det >= kParallelLimit)) return false;
  const double uu = Dot(s, pv);
  if (!(uu >= 0.0 && uu <= det)) return false;
  const Vector3d qv = Cross(s, e1);
  const double vv = Dot(d, qv);
  if (!(vv >= 0.0 && uu + vv <= det)) return false;
  const double inverse = 1.0 / det;
  const double u = uu * inverse, v = vv * inverse;
  const TriangleHit result{static_cast<float>(Dot(e2, qv) * inverse), static_cast<float>(u), static_cast<float>(v),
                           {static_cast<float>(a.x + u * e1.x + v * e2.x), static_cast<float>(a.y + u * e1.y + v * e2.y),
                            static_cast<float>(a.z + u * e1.z + v * e2.z)}};
  if (!IsFinite(result.t) || !IsFinite(result.point.x) || !IsFinite(result.point.y) || !IsFinite(result.point.z))
    return false;
  *hit = result;
  return true;
}

// Vertex `vertex` of the four box triangles that start at tri.
inline Lanes3 BoxVertices(const BOUNDING_MESH& mesh, const uint8_t* tri, int vertex) {
  const VECTOR3& a = mesh.v3Corner[tri[vertex]];
  const VECTOR3& b = mesh.v3Corner[tri[3 + vertex]];
  const VECTOR3& c = mesh.v3Corner[tri[6 + vertex]];
  const VECTOR3& d = mesh.v3Corner[tri[9 + vertex]];
  return {_mm_setr_ps(a.x, b.x, c.x, d.x), _mm_setr_ps(a.y, b.y, c.y, d.y), _mm_setr_ps(a.z, b.z, c.z, d.z)};
}

struct FourTriangles {
  int hits;       // bit k: triangle k was hit
  int counted;    // bit k: hit nearer than kFarthestPick
  int overflown;  // bit k: IntersectTriangle would decide triangle k in double
  __m128 t, u, v;
};

// IntersectTriangle with cull on for four box triangles, operation for operation.
FourTriangles IntersectFourBoxTriangles(const Lanes3& origin, const Lanes3& direction, const BOUNDING_MESH& mesh,
                                        const uint8_t* tri) {
  const Lanes3 p0 = BoxVertices(mesh, tri, 0);
  const Lanes3 e1 = LaneSub(BoxVertices(mesh, tri, 1), p0), e2 = LaneSub(BoxVertices(mesh, tri, 2), p0);
  const Lanes3 pv = LaneCross(direction, e2);
  const __m128 det = LaneDot(e1, pv);
  const Lanes3 s = LaneSub(origin, p0);
  const Lanes3 qv = LaneCross(s, e1);
  const __m128 u = LaneDot(s, pv), v = LaneDot(direction, qv);
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const __m128 passDet = _mm_cmpge_ps(det, _mm_set1_ps(kParallelLimit));
  const __m128 passU = _mm_and_ps(passDet, _mm_and_ps(_mm_cmpge_ps(u, zero), _mm_cmple_ps(u, det)));
  const __m128 hit = _mm_and_ps(passU, _mm_and_ps(_mm_cmpge_ps(v, zero), _mm_cmple_ps(_mm_add_ps(u, v), det)));
  // Lanes that missed divide by 1, not by a determinant that may be 0.
  const __m128 inverse = _mm_div_ps(one, _mm_or_ps(_mm_and_ps(hit, det), _mm_andnot_ps(hit, one)));
  const __m128 tNumerator = LaneDot(e2, qv);
  const __m128 t = _mm_mul_ps(tNumerator, inverse);
  const __m128 counted = _mm_and_ps(hit, _mm_cmplt_ps(t, _mm_set1_ps(kFarthestPick)));
  // The lanes that IntersectTriangle hands to the double test, by its own rule: a value
  // that is not finite at a test the float steps reach. Their sum is finite in every lane
  // when all four values are, which is nearly always so; only then is the rule skipped.
  int overflown = 0;
  if (_mm_movemask_ps(NotFinite(_mm_add_ps(_mm_add_ps(det, u), _mm_add_ps(v, tNumerator)))) != 0) {
    const __m128 backOrNaN = _mm_cmpnlt_ps(zero, det);  // det <= 0, or NaN
    __m128 lanes = _mm_or_ps(_mm_and_ps(backOrNaN, NotFinite(det)), _mm_and_ps(passDet, NotFinite(u)));
    lanes = _mm_or_ps(lanes, _mm_and_ps(passU, NotFinite(v)));
    lanes = _mm_or_ps(lanes, _mm_and_ps(hit, NotFinite(_mm_add_ps(det, tNumerator))));
    overflown = _mm_movemask_ps(lanes);
  }
  return {_mm_movemask_ps(hit), _mm_movemask_ps(counted), overflown, t, _mm_mul_ps(u, inverse),
          _mm_mul_ps(v, inverse)};
}

// p0 + u e1 + v e2 of box triangle k, as IntersectTriangle writes it.
VECTOR3 PointOnBoxTriangle(const BOUNDING_MESH& mesh, int k, float u, float v) {
  const VECTOR3& p0 = mesh.v3Corner[kBoxTriangles[3 * k]];
  const VECTOR3 e1 = Sub(mesh.v3Corner[kBoxTriangles[3 * k + 1]], p0);
  const VECTOR3 e2 = Sub(mesh.v3Corner[kBoxTriangles[3 * k + 2]], p0);
  return {p0.x + u * e1.x + v * e2.x, p0.y + u * e1.y + v * e2.y, p0.z + u * e1.z + v * e2.z};
}

// The double test, writing IntersectTriangle's outputs on a hit.
bool IntersectTriangleInDoubleInto(VECTOR3* point, const VECTOR3& origin, const VECTOR3& direction, const VECTOR3& p0,
                                   const VECTOR3& p1, const VECTOR3& p2, float* t, float* u, float* v, bool cull) {
  TriangleHit hit;
  if (!IntersectTriangleInDouble(&hit, origin, direction, p0, p1, p2, cull)) return false;
  if (point != nullptr) *point = hit.point;
  *t = hit.t;
  *u = hit.u;
  *v = hit.v;
  return true;
}

// The body of CalcRay, which the screen-point test builds its ray with.
void BuildPickRay(VECTOR3* origin, VECTOR3* direction, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                  const MATRIX4& projection, const MATRIX4& view) {
  const double vx = ScreenToCamera(x, width, projection.m[0][0]);
  const double vy = -ScreenToCamera(y, height, projection.m[1][1]);
  MATRIX4 w;
  if (InvertMatrix(&w, &view) == nullptr) {
    *origin = {0.0f, 0.0f, 0.0f};
    *direction = {0.0f, 0.0f, 0.0f};
    return;
  }
  const float (*e)[4] = w.m;
  *direction = {static_cast<float>(vx * e[0][0] + vy * e[1][0] + e[2][0]),
                static_cast<float>(vx * e[0][1] + vy * e[1][1] + e[2][1]),
                static_cast<float>(vx * e[0][2] + vy * e[1][2] + e[2][2])};
  *origin = {e[3][0], e[3][1], e[3][2]};
}

// The body of IsCollisionMeshAndRay, which the screen-point test ends with.
bool IntersectMeshWithRay(VECTOR3* point, float* distance, const BOUNDING_MESH& mesh, const VECTOR3& origin,
                          const VECTOR3& direction) {
  const VECTOR3 o = origin, d = direction;
  if (!LineMayMeetSphere(o, d, mesh.sphere)) return false;

  const Lanes3 originLanes = Splat(o), directionLanes = Splat(d);
  alignas(16) float t[12], u[12], v[12];
  int hits = 0, counted = 0, overflown = 0;
  for (int batch = 0; batch < 3; ++batch) {
    const FourTriangles four = IntersectFourBoxTriangles(originLanes, directionLanes, mesh, &kBoxTriangles[12 * batch]);
    _mm_store_ps(t + 4 * batch, four.t);
    _mm_store_ps(u + 4 * batch, four.u);
    _mm_store_ps(v + 4 * batch, four.v);
    hits |= four.hits << (4 * batch);
    counted |= four.counted << (4 * batch);
    overflown |= four.overflown << (4 * batch);
  }
  // Triangles whose float steps overflow are decided in double, as IntersectTriangle does.
  VECTOR3 doublePoint[12];
  for (int k = 0; overflown >> k != 0; ++k) {
    if ((overflown >> k & 1) == 0) continue;
    TriangleHit hit;
    const uint8_t* tri = &kBoxTriangles[3 * k];
    const int bit = 1 << k;
    hits &= ~bit;
    counted &= ~bit;
    if (!IntersectTriangleInDouble(&hit, o, d, mesh.v3Corner[tri[0]], mesh.v3Corner[tri[1]], mesh.v3Corner[tri[2]],
                                   true))
      continue;
    hits |= bit;
    if (hit.t < kFarthestPick) counted |= bit;
    t[k] = hit.t;
    doublePoint[k] = hit.point;
  }
  if (hits != 0 && point != nullptr) {
    int last = 11;
    while ((hits >> last & 1) == 0) --last;
    *point = (overflown >> last & 1) != 0 ? doublePoint[last] : PointOnBoxTriangle(mesh, last, u[last], v[last]);
  }
  if (counted == 0) return false;
  float nearest = kFarthestPick;
  for (int k = 0; k < 12; ++k)
    if ((counted >> k & 1) != 0 && t[k] < nearest) nearest = t[k];
  *distance = nearest;
  return true;
}

}  // namespace

}  // namespace tv

using namespace tv;

extern "C" {

TORVANE_API VECTOR3* TORVANE_CALL CalcRay(VECTOR3* pv3Origin, VECTOR3* pv3Direction, uint32_t dwX, uint32_t dwY,
                                          uint32_t dwWidth, uint32_t dwHeight, const MATRIX4* pProjection,
                                          const MATRIX4* pView) {
  BuildPickRay(pv3Origin, pv3Direction, dwX, dwY, dwWidth, dwHeight, *pProjection, *pView);
  return pv3Origin;
}

// Called once per triangle, so the test is written here in full: a second call level that
// passes the arguments on the stack costs about as much as the test itself.
TORVANE_API uint32_t TORVANE_CALL IntersectTriangle(VECTOR3* pv3Point, const VECTOR3* pv3Origin,
                                                    const VECTOR3* pv3Direction, const VECTOR3* pv3P0,
                                                    const VECTOR3* pv3P1, const VECTOR3* pv3P2, float* pflT,
                                                    float* pflU, float* pflV, uint32_t bCull) {
  const VECTOR3 &origin = *pv3Origin, &direction = *pv3Direction;
  const VECTOR3 &p0 = *pv3P0, &p1 = *pv3P1, &p2 = *pv3P2;
  const bool cull = bCull != 0;
  const VECTOR3 e1 = Sub(p1, p0), e2 = Sub(p2, p0);
  const VECTOR3 pv = Cross(direction, e2);
  float det = Dot(e1, pv);
  VECTOR3 s;
  // A value that is not finite where a test reads it means an overflow (or input that is
  // not finite): the triangle is decided again in double. The checks sit on the paths
  // that leave, so a front-facing test pays for them only when it ends: det of +inf is
  // caught with t's numerator, or by the U or V test that it makes read an infinity.
  if (det > 0.0f) {
    s = Sub(origin, p0);
  } else {
    if (!IsFinite(det)) {
      return IntersectTriangleInDoubleInto(pv3Point, origin, direction, p0, p1, p2, pflT, pflU, pflV, cull);
    }
    if (cull) return 0;
    s = Sub(p0, origin);
    det = -det;
  }
  // Each test is written so that NaN fails it. Stopping at the first failed test is the
  // fastest order: a miss usually shows before qv is needed.
  if (!(det >= kParallelLimit)) return 0;
  const float uu = Dot(s, pv);
  if (!(uu >= 0.0f && uu <= det)) {
    if (IsFinite(uu)) return 0;
    return IntersectTriangleInDoubleInto(pv3Point, origin, direction, p0, p1, p2, pflT, pflU, pflV, cull);
  }
  const VECTOR3 qv = Cross(s, e1);
  const float vv = Dot(direction, qv);
  if (!(vv >= 0.0f && uu + vv <= det)) {
    if (IsFinite(vv)) return 0;
    return IntersectTriangleInDoubleInto(pv3Point, origin, direction, p0, p1, p2, pflT, pflU, pflV, cull);
  }
  const float tNumerator = Dot(e2, qv);
  if (!IsFinite(det + tNumerator)) {
    return IntersectTriangleInDoubleInto(pv3Point, origin, direction, p0, p1, p2, pflT, pflU, pflV, cull);
  }
  const float inverse = 1.0f / det;
  const float hitT = tNumerator * inverse, hitU = uu * inverse, hitV = vv * inverse;
  // Every input is read before the first output is written.
  if (pv3Point != nullptr) {
    const VECTOR3 hit{p0.x + hitU * e1.x + hitV * e2.x, p0.y + hitU * e1.y + hitV * e2.y,
                      p0.z + hitU * e1.z + hitV * e2.z};
    *pv3Point = hit;
  }
  *pflT = hitT;
  *pflU = hitU;
  *pflV = hitV;
  return 1;
}

TORVANE_API uint32_t TORVANE_CALL IsCollisionMeshAndRay(VECTOR3* pv3Point, float* pflDistance,
                                                        const BOUNDING_MESH* pMesh, const VECTOR3* pv3Origin,
                                                        const VECTOR3* pv3Direction) {
  return IntersectMeshWithRay(pv3Point, pflDistance, *pMesh, *pv3Origin, *pv3Direction) ? 1 : 0;
}

TORVANE_API uint32_t TORVANE_CALL IsCollisionMeshWithScreenCoord(VECTOR3* pv3Point, float* pflDistance,
                                                                 const BOUNDING_MESH* pMesh, const MATRIX4* pView,
                                                                 const MATRIX4* pProjection,
                                                                 const SCREEN_POINT* pPoint,
                                                                 const SCREEN_RECT* pRect) {
  const int64_t px = pPoint->x, py = pPoint->y;  // wide enough that no difference overflows
  if (px > pRect->right || py > pRect->bottom || px - pRect->left < 0 || py - pRect->top < 0) return 0;
  const uint16_t width = static_cast<uint16_t>(pRect->right - pRect->left);
  const uint16_t height = static_cast<uint16_t>(pRect->bottom - pRect->top);
  VECTOR3 o, d;
  BuildPickRay(&o, &d, static_cast<uint32_t>(px - pRect->left), static_cast<uint32_t>(py - pRect->top), width,
               height, *pProjection, *pView);
  return IntersectMeshWithRay(pv3Point, pflDistance, *pMesh, o, d) ? 1 : 0;
}

TORVANE_API VECTOR3* TORVANE_CALL FindNearestVertexOnLine(VECTOR3* pv3Point, float* pflT, const VECTOR3* pv3A,
                                                          const VECTOR3* pv3B, const VECTOR3* pv3P) {
  const double ax = pv3A->x, ay = pv3A->y, az = pv3A->z;
  const double dx = pv3B->x - ax, dy = pv3B->y - ay, dz = pv3B->z - az;
  const double length2 = dx * dx + dy * dy + dz * dz;
  const double along =
      length2 == 0.0 ? 0.0 : ((pv3P->x - ax) * dx + (pv3P->y - ay) * dy + (pv3P->z - az) * dz) / length2;
  *pv3Point = {static_cast<float>(ax + along * dx), static_cast<float>(ay + along * dy),
               static_cast<float>(az + along * dz)};
  *pflT = static_cast<float>(along);
  return pv3Point;
}

TORVANE_API uint32_t TORVANE_CALL CalcIntersectPointLineAndPlane(VECTOR3* pv3Point, const PLANE* pPlane,
                                                                 const VECTOR3* pv3A, const VECTOR3* pv3B,
                                                                 float* pflT) {
  const PLANE& plane = *pPlane;
  const double ax = pv3A->x, ay = pv3A->y, az = pv3A->z;
  const double dx = pv3B->x - ax, dy = pv3B->y - ay, dz = pv3B->z - az;
  const double denominator = plane.a * dx + plane.b * dy + plane.c * dz;
  if (denominator == 0.0) return 0;
  const double along = -(plane.a * ax + plane.b * ay + plane.c * az + plane.d) / denominator;
  *pv3Point = {static_cast<float>(ax + along * dx), static_cast<float>(ay + along * dy),
               static_cast<float>(az + along * dz)};
  *pflT = static_cast<float>(along);
  return 1;
}

TORVANE_API void TORVANE_CALL CalcXZ(float* pflX, float* pflZ, uint32_t dwColumn, uint32_t dwRow, float flZOrigin,
                                     float flXOrigin, uint32_t dwUnused1, uint32_t dwUnused2, float flXExtent,
                                     float flZExtent, uint32_t dwColumns, uint32_t dwRows) {
  (void)dwUnused1;
  (void)dwUnused2;
  const double xStep = dwColumns == 0 ? 0.0 : static_cast<double>(flXExtent) * dwColumn / dwColumns;
  const double zStep = dwRows == 0 ? 0.0 : static_cast<double>(flZExtent) * dwRow / dwRows;
  *pflX = static_cast<float>(flXOrigin + xStep);
  *pflZ = static_cast<float>(flZOrigin + zStep);
}

}  // extern "C"

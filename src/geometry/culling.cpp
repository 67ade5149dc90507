// Plane and sphere tests, and the per-frame visibility tests against a VIEW_VOLUME (torvane.h,
// "Plane tests and view-volume clipping"): whether an object's bounding mesh may be seen,
// whether a point lies within the side walls, and which lights reach an object.
//
// A plane's signed value is PlaneValue's single precision ((a*x + b*y) + c*z) + d; distances
// between points are compared squared in double, so no square root is taken.
#include <emmintrin.h>

#include <cmath>

#include "geometry/lanes.h"
#include "geometry/math_ops.h"
#include "torvane.h"

namespace tv {

namespace {

// |b - a|^2 in double: each difference of two floats and each square is exact, so the
// comparisons below decide on the true distance to within one rounding of the sum.
double SquaredDistance(const VECTOR3& a, const VECTOR3& b) {
  const double dx = static_cast<double>(b.x) - a.x;
  const double dy = static_cast<double>(b.y) - a.y;
  const double dz = static_cast<double>(b.z) - a.z;
  return dx * dx + dy * dy + dz * dz;
}

// The body of IsCollisionSpherAndSphere, which ClipLightWithRS asks of every light.
bool SpheresOverlap(const VECTOR3& c1, float r1, const VECTOR3& c2, float r2) {
  const double reach = static_cast<double>(r1) + r2;
  return reach > 0.0 && SquaredDistance(c1, c2) < reach * reach;
}

// s(p) against all four side planes at once, lane i for plane i.
inline __m128 SideValues(const Lanes4& sidePlanes, const VECTOR3& p) { return LanePlaneValue(sidePlanes, Splat(p)); }

// |eye - centre| > far + radius. A negative reach is exceeded by every distance (NaN aside).
inline bool BeyondFarDistance(const VIEW_VOLUME& volume, const BOUNDING_SPHERE& sphere) {
  const float reach = volume.flFar + sphere.flRadius;
  const double squared = SquaredDistance(volume.v3Eye, sphere.v3Centre);
  if (reach < 0.0f) return squared == squared;
  return squared > static_cast<double>(reach) * reach;
}

// Corners 0 and 4 at distance 0: a box of no depth along its own z axis, judged by its
// sphere alone. (Each corner is read with the first float after it, which lies in the mesh.)
inline bool HasNoDepth(const BOUNDING_MESH& mesh) {
  const __m128 depth = _mm_sub_ps(_mm_loadu_ps(&mesh.v3Corner[0].x), _mm_loadu_ps(&mesh.v3Corner[4].x));
  return (_mm_movemask_ps(_mm_cmpeq_ps(depth, _mm_setzero_ps())) & 7) == 7;
}

}  // namespace

}  // namespace tv

using namespace tv;

extern "C" {

TORVANE_API uint32_t TORVANE_CALL ComparePlane(const PLANE* pPlaneP, const PLANE* pPlaneQ) {
  const float dot = pPlaneP->a * pPlaneQ->a + pPlaneP->b * pPlaneQ->b + pPlaneP->c * pPlaneQ->c;
  if (dot < 0.95f) return 0;
  return std::fabs(pPlaneP->d - pPlaneQ->d) > 1.0f ? 0 : 1;
}

TORVANE_API uint32_t TORVANE_CALL IsCollisionSphereAndPlane(const VECTOR3* pv3Centre, float flRadius,
                                                            const PLANE* pPlane) {
  return std::fabs(PlaneValue(*pPlane, *pv3Centre)) < flRadius ? 1 : 0;
}

TORVANE_API float TORVANE_CALL DistanceFromSphereAndPlane(const VECTOR3* pv3Centre, const PLANE* pPlane) {
  return PlaneValue(*pPlane, *pv3Centre);
}

TORVANE_API uint32_t TORVANE_CALL IsCollisionSpherAndSphere(const VECTOR3* pv3Centre1, float flRadius1,
                                                            const VECTOR3* pv3Centre2, float flRadius2) {
  return SpheresOverlap(*pv3Centre1, flRadius1, *pv3Centre2, flRadius2) ? 1 : 0;
}

// The planes are independent and the result is a plain yes or no, so the sphere and each
// corner are tested against all four planes at once, with as few branches as the answers
// allow.
TORVANE_API uint32_t TORVANE_CALL ClipRenderObjectWithViewVolume(const VIEW_VOLUME* pVolume,
                                                                 const BOUNDING_MESH* pMesh, uint32_t dwUnused) {
  (void)dwUnused;
  if (pMesh == nullptr) return 1;
  const PLANE* side = pVolume->planeSide;
  const Lanes4 planes = LoadTransposed(&side[0].a, &side[1].a, &side[2].a, &side[3].a);
  const __m128 sphereOutside =
      _mm_cmpgt_ps(SideValues(planes, pMesh->sphere.v3Centre), _mm_set1_ps(pMesh->sphere.flRadius));
  // One branch for both sphere tests: the answer is as often yes as no.
  if ((_mm_movemask_ps(sphereOutside) | static_cast<int>(BeyondFarDistance(*pVolume, pMesh->sphere))) != 0) return 0;
  if (HasNoDepth(*pMesh)) return 1;

  // Usually the first corner lies inside all four planes; otherwise the other seven settle it.
  const __m128 zero = _mm_setzero_ps();
  __m128 inside = _mm_cmplt_ps(SideValues(planes, pMesh->v3Corner[0]), zero);
  if (_mm_movemask_ps(inside) == 0xF) return 1;
  for (int k = 1; k < 8; ++k) inside = _mm_or_ps(inside, _mm_cmplt_ps(SideValues(planes, pMesh->v3Corner[k]), zero));
  return _mm_movemask_ps(inside) == 0xF ? 1 : 0;
}

TORVANE_API uint32_t TORVANE_CALL ClipVertexWithViewVolume(const VIEW_VOLUME* pVolume, const VECTOR3* pv3Point) {
  for (const PLANE& plane : pVolume->planeSide)
    if (PlaneValue(plane, *pv3Point) > 0.0f) return 0;
  return 1;
}

TORVANE_API uint32_t TORVANE_CALL ClipLightWithRS(LIGHT_LINK* pLinks, const BOUNDING_MESH* pMesh,
                                                  const LIGHT_RECORD* pLights, uint32_t dwLightNum,
                                                  uint32_t dwIndexBase) {
  if (pLinks == nullptr || pMesh == nullptr || pLights == nullptr) return 0;
  const BOUNDING_SPHERE sphere = pMesh->sphere;
  uint32_t written = 0;
  for (uint32_t j = 0; j < dwLightNum; ++j) {
    const LIGHT_RECORD& light = pLights[j];
    if (!SpheresOverlap(light.v3Position, light.flRange, sphere.v3Centre, sphere.flRadius)) continue;
    pLinks[written].dwLightValue = light.dwLightValue;
    pLinks[written].byLightIndex = static_cast<uint8_t>(dwIndexBase + j);
    ++written;
  }
  return written;
}

}  // extern "C"

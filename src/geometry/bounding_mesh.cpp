// The BOUNDING_MESH of an object (torvane.h, "Bounding meshes and boxes"): a box of eight
// corners around its vertices with a sphere around the box, built in the object's own space,
// carried into world space, turned into twelve triangles for picking and debug drawing, and
// tested against a sphere.
#include "geometry/bounding_mesh.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "geometry/math_ops.h"
#include "torvane.h"

namespace tv {

namespace {

constexpr float kScanStart = 1000000.0f;

// The six face planes as corner triples for the plane-from-points operation, normals out.
constexpr uint8_t kBoxFaces[18] = {
    7, 3, 2,  // largest x
    0, 4, 1,  // smallest x
    0, 3, 7,  // largest y
    1, 5, 2,  // smallest y
    0, 1, 3,  // largest z
    4, 7, 6,  // smallest z
};

struct Extremes {
  float lo[3] = {kScanStart, kScanStart, kScanStart};
  float hi[3] = {-kScanStart, -kScanStart, -kScanStart};

  // A coordinate replaces the minimum only when it is below it (so NaN never does).
  void Take(int axis, float value) {
    if (value < lo[axis]) lo[axis] = value;
    if (value > hi[axis]) hi[axis] = value;
  }
};

// Four points per pass as three 16-byte loads, x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3: each
// lane always holds the same axis, so the lanes' minima and maxima fold into the axes' at
// the end. min_ps(v, m) is v < m ? v : m, the scalar rule, NaN included.
void ScanFourAtATime(const VECTOR3* points, uint32_t groups, Extremes* e) {
  const float* p = reinterpret_cast<const float*>(points);  // packed: 3 floats per point
  __m128 lo[3], hi[3];
  for (int k = 0; k < 3; ++k) lo[k] = _mm_set1_ps(kScanStart), hi[k] = _mm_set1_ps(-kScanStart);
  for (uint32_t g = 0; g < groups; ++g, p += 12) {
    for (int k = 0; k < 3; ++k) {
      const __m128 v = _mm_loadu_ps(p + 4 * k);
      lo[k] = _mm_min_ps(v, lo[k]);
      hi[k] = _mm_max_ps(v, hi[k]);
    }
  }
  alignas(16) float lanesLo[12], lanesHi[12];
  for (int k = 0; k < 3; ++k) _mm_store_ps(lanesLo + 4 * k, lo[k]), _mm_store_ps(lanesHi + 4 * k, hi[k]);
  for (int i = 0; i < 12; ++i) {  // float i of a group belongs to axis i mod 3
    if (lanesLo[i] < e->lo[i % 3]) e->lo[i % 3] = lanesLo[i];
    if (lanesHi[i] > e->hi[i % 3]) e->hi[i % 3] = lanesHi[i];
  }
}

}  // namespace

}  // namespace tv

using namespace tv;

extern "C" {

TORVANE_API uint32_t TORVANE_CALL CalcBoundingMesh(const VECTOR3* pv3Points, uint32_t dwCount, BOUNDING_MESH* pMesh) {
  Extremes e;
  const uint32_t groups = dwCount / 4;
  ScanFourAtATime(pv3Points, groups, &e);
  for (uint32_t i = groups * 4; i < dwCount; ++i) {
    e.Take(0, pv3Points[i].x);
    e.Take(1, pv3Points[i].y);
    e.Take(2, pv3Points[i].z);
  }

  float centre[3];
  float largestHalf = -kScanStart;
  for (int axis = 0; axis < 3; ++axis) {
    const float half = (e.hi[axis] - e.lo[axis]) * 0.5f;
    centre[axis] = e.lo[axis] + half;
    if (half > largestHalf) largestHalf = half;
  }
  const double h = largestHalf;

  const float* lo = e.lo;
  const float* hi = e.hi;
  pMesh->v3Corner[0] = {lo[0], hi[1], hi[2]};
  pMesh->v3Corner[1] = {lo[0], lo[1], hi[2]};
  pMesh->v3Corner[2] = {hi[0], lo[1], hi[2]};
  pMesh->v3Corner[3] = {hi[0], hi[1], hi[2]};
  pMesh->v3Corner[4] = {lo[0], hi[1], lo[2]};
  pMesh->v3Corner[5] = {lo[0], lo[1], lo[2]};
  pMesh->v3Corner[6] = {hi[0], lo[1], lo[2]};
  pMesh->v3Corner[7] = {hi[0], hi[1], lo[2]};
  pMesh->sphere.v3Centre = {centre[0], centre[1], centre[2]};
  pMesh->sphere.flRadius = static_cast<float>(std::sqrt(3.0 * h * h));
  return 1;
}

TORVANE_API void TORVANE_CALL SetTransformBoundingMesh(BOUNDING_MESH* pMeshOut, const BOUNDING_MESH* pMeshIn,
                                                       const MATRIX4* pMatrix) {
  TransformPoint(&pMeshOut->sphere.v3Centre, &pMeshIn->sphere.v3Centre, pMatrix);
  for (int k = 0; k < 8; ++k) TransformPoint(&pMeshOut->v3Corner[k], &pMeshIn->v3Corner[k], pMatrix);
}

TORVANE_API void* TORVANE_CALL CreateVertexListWithBox(void* pOut, uint32_t dwStride, const BOUNDING_MESH* pMesh) {
  unsigned char* p = static_cast<unsigned char*>(pOut);
  for (uint8_t corner : kBoxTriangles) {
    std::memcpy(p, &pMesh->v3Corner[corner], sizeof(VECTOR3));  // the place need not be aligned
    p += dwStride;
  }
  return p;
}

TORVANE_API uint32_t TORVANE_CALL IsCollisionSphereAndBox(const BOUNDING_SPHERE* pSphere, const BOUNDING_MESH* pMesh) {
  for (int face = 0; face < 6; ++face) {
    const uint8_t* c = &kBoxFaces[3 * face];
    PLANE plane;
    PlaneFromPoints(&plane, &pMesh->v3Corner[c[0]], &pMesh->v3Corner[c[1]], &pMesh->v3Corner[c[2]]);
    if (PlaneValue(plane, pSphere->v3Centre) > pSphere->flRadius) return 0;
  }
  return 1;
}

}  // extern "C"

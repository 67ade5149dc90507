// Picking: a ray from a screen position and the camera's matrices, ray against triangle,
// ray against an object's bounding mesh, and the small line and grid operations beside them.
//
// A ray is an origin and a direction of any length; the point at parameter t is
// origin + t * direction, and t may be negative (points behind the origin count).
// The triangle and mesh tests run in single precision, except for a triangle whose float
// products overflow (coordinates near 1e13 and beyond): it is decided again by the same
// steps in double. The ray, line and grid builders carry doubles and round once when they
// store.
#pragma once

#include <cstdint>

#include "torvane.h"

namespace tv {

// Hits counted by the mesh test lie nearer than this ray parameter.
constexpr float kFarthestPick = 900000.0f;

// The ray through pixel (x, y) of a width x height viewport (no half-pixel offset): camera
// direction ((2x/width - 1) / proj11, -(2y/height - 1) / proj22, 1) turned into world space
// by the inverse of the view matrix, origin the camera position. A zero width or height
// (or a zero proj11 / proj22) takes the viewport's middle on that axis; a view matrix that
// cannot be inverted gives the zero origin and the zero direction, which hits nothing.
void BuildPickRay(VECTOR3* origin, VECTOR3* direction, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                  const MATRIX4& projection, const MATRIX4& view);

// Edge vectors and determinant. On a hit writes t, u, v (the hit is p0 + u e1 + v e2) and,
// when point is not null, the hit point; on a miss writes nothing. With cull only a ray
// whose direction opposes (p1 - p0) x (p2 - p0) can hit. Edges and corners count as hits;
// a determinant below 0.0001 (parallel ray, zero direction, degenerate triangle), input
// that is not finite, and a hit whose t or point does not fit a float are misses.
bool IntersectTriangle(VECTOR3* point, const VECTOR3& origin, const VECTOR3& direction, const VECTOR3& p0,
                       const VECTOR3& p1, const VECTOR3& p2, float* t, float* u, float* v, bool cull);

// The ray against the mesh: nothing when its line passes farther than the radius from the
// sphere's centre; otherwise the twelve box triangles with cull on, exactly as
// IntersectTriangle computes them. The distance receives the smallest t below
// kFarthestPick, only when there is one (the result); point, when not null, receives the
// hit point of the last triangle hit in table order, also for a hit at kFarthestPick or
// beyond.
bool IntersectMeshWithRay(VECTOR3* point, float* distance, const BOUNDING_MESH& mesh, const VECTOR3& origin,
                          const VECTOR3& direction);

// The pick at a screen position within the viewport rectangle (right and bottom included).
bool IntersectMeshAtScreenPoint(VECTOR3* point, float* distance, const BOUNDING_MESH& mesh, const MATRIX4& view,
                                const MATRIX4& projection, const SCREEN_POINT& pixel, const SCREEN_RECT& viewport);

// The point of the line a + t (b - a) nearest p, and t (not clamped). a = b gives t = 0 and a.
void NearestPointOnLine(VECTOR3* point, float* t, const VECTOR3& a, const VECTOR3& b, const VECTOR3& p);

// The line a + t (b - a) against the plane; false, with nothing written, when n . (b - a)
// is exactly 0.
bool IntersectLineWithPlane(VECTOR3* point, const PLANE& plane, const VECTOR3& a, const VECTOR3& b, float* t);

// x = xOrigin + xExtent * column / columns, z = zOrigin + zExtent * row / rows; a count of
// 0 gives the origin.
void GridToXZ(float* x, float* z, uint32_t column, uint32_t row, float zOrigin, float xOrigin, float xExtent,
              float zExtent, uint32_t columns, uint32_t rows);

}  // namespace tv

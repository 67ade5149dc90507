// Plane and sphere tests, and the per-frame visibility tests against a VIEW_VOLUME: whether
// an object's bounding mesh may be seen, whether a point lies within the side walls, and
// which lights reach an object.
//
// The tests are conservative: they may keep an object (or a light) that is in fact outside,
// never drop one that reaches into the volume. A plane's signed value is PlaneValue's single
// precision ((a*x + b*y) + c*z) + d; distances between points are compared exactly, squared
// in double, so no square root is taken. A NaN makes every comparison false.
#pragma once

#include <cstdint>

#include "torvane.h"

namespace tv {

// The normals' dot product is at least 0.95 and the d values differ by at most 1.
bool PlanesNearlyEqual(const PLANE& p, const PLANE& q);

// |s(centre)| < radius: the sphere cuts the plane (touching does not count).
bool SphereCutsPlane(const VECTOR3& centre, float radius, const PLANE& plane);

// r1 + r2 > |c2 - c1|: the spheres overlap (touching does not count).
bool SpheresOverlap(const VECTOR3& c1, float r1, const VECTOR3& c2, float r2);

// False when the mesh is certainly outside: its sphere lies beyond the far distance or
// wholly outside a side plane, or (unless corners 0 and 4 coincide) all eight corners lie
// outside a side plane or on it.
bool MeshMayBeVisible(const VIEW_VOLUME& volume, const BOUNDING_MESH& mesh);

// s(point) <= 0 for all four side planes; the far distance is not tested.
bool PointWithinSideWalls(const VIEW_VOLUME& volume, const VECTOR3& point);

// Writes a link for each light j whose sphere of influence overlaps the mesh's sphere, in
// the lights' order: the value of record j and the index (base + j) mod 256. Returns the
// number written; links must have room for count.
uint32_t CollectLights(LIGHT_LINK* links, const BOUNDING_MESH& mesh, const LIGHT_RECORD* lights, uint32_t count,
                       uint32_t base);

}  // namespace tv

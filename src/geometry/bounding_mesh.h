// The BOUNDING_MESH of an object: a box of eight corners around its vertices with a sphere
// around the box, built in the object's own space, carried into world space, turned into
// twelve triangles for picking and debug drawing, and tested against a sphere.
//
// Corner order (torvane_geometry.h): 0-3 on the face of largest z, 4-7 on the face of
// smallest z, each face (min x, max y), (min x, min y), (max x, min y), (max x, max y).
#pragma once

#include <cstdint>

#include "torvane.h"

namespace tv {

// The box's twelve triangles as corner indices, three per triangle, two per face; each
// (p1 - p0) x (p2 - p0) points out of the box.
inline constexpr uint8_t kBoxTriangles[36] = {
    0, 1, 2, 0, 2, 3,  // largest z
    4, 6, 5, 4, 7, 6,  // smallest z
    0, 4, 1, 4, 5, 1,  // smallest x
    2, 7, 3, 7, 2, 6,  // largest x
    0, 3, 7, 0, 7, 4,  // largest y
    1, 6, 2, 5, 6, 1,  // smallest y
};

// The six face planes as corner triples for the plane-from-points operation, normals out.
inline constexpr uint8_t kBoxFaces[18] = {
    7, 3, 2,  // largest x
    0, 4, 1,  // smallest x
    0, 3, 7,  // largest y
    1, 5, 2,  // smallest y
    0, 1, 3,  // largest z
    4, 7, 6,  // smallest z
};

// The box from the smallest and largest coordinates of the points, scanned from
// (1000000, ...) and (-1000000, ...), with the sphere of radius sqrt(3) * (largest half
// extent) around its centre. Coordinates beyond +-1000000 do not move the far side of the
// box, and NaN coordinates are skipped. A count of 0 gives the inverted box, centre 0,
// radius 1732050.75.
void BuildBoundingMesh(const VECTOR3* points, uint32_t count, BOUNDING_MESH* out);

// Every corner and the centre transformed as points by m; out's radius is left as it was.
// out may be in.
void TransformBoundingMesh(BOUNDING_MESH* out, const BOUNDING_MESH* in, const MATRIX4* m);

// Copies the corners of the 36 table entries to out, out + stride, ...; only 12 bytes are
// written at each place. Returns out + 36 * stride.
void* CreateVertexListWithBox(void* out, uint32_t stride, const BOUNDING_MESH& mesh);

// False when the sphere lies wholly outside one face plane (s(centre) > radius).
bool SphereMayTouchBox(const BOUNDING_SPHERE& sphere, const BOUNDING_MESH& mesh);

}  // namespace tv

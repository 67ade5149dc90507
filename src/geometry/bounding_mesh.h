// The box triangle table of torvane.h ("Bounding meshes and boxes"), in the corner order of
// BOUNDING_MESH: CreateVertexListWithBox copies it out and the mesh picking tests its
// triangles.
#pragma once

#include <cstdint>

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

}  // namespace tv

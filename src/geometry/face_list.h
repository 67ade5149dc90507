// The definitions of the per-frame face-list exports (torvane.h, "Face lists and index
// buffers"): one face at a time, in order. The exports' SIMD paths must give exactly what
// these give; they hand them the faces left over after the batches of four.
#pragma once

#include <cstdint>

#include "torvane.h"

namespace tv::scalar {

// Of CullBackFace, over the faces first to count - 1.
uint32_t CullBackFace(uint16_t* numbersOut, const FACE* faces, const VECTOR3& viewpoint, uint32_t first,
                      uint32_t count);
// Of BuildIndexBufferWithFaceIndexList.
uint32_t BuildIndexBuffer(uint16_t* indicesOut, const FACE* faces, const uint16_t* numbers, const VECTOR3& viewpoint,
                          uint32_t count);

}  // namespace tv::scalar

// The definition of the skinning exports (torvane.h, "Skinning"): one vertex and one
// influence at a time, in math_ops.h operations. The exports' SIMD path must give its bits.
#pragma once

#include <cstdint>

#include "torvane.h"

namespace tv::scalar {

// Every output vertex gets its position; its normal when writeNormals is set (the two
// normal variants); its texture pair when texCoords is not null (the two UV variants).
void SkinVertices(void* out, const PHYSIQUE_VERTEX* vertices, const float* texCoords, uint32_t count, uint32_t stride,
                  const MATRIX4* bones, bool writeNormals);

}  // namespace tv::scalar

// The definitions of the bulk transforms (torvane.h, "Transforms, rotations and
// quaternions"): one math_ops.h operation per element, strictly in order. The exports'
// SIMD paths must give their bits; the exports hand them the tails, and the arrays that
// overlap other than exactly in place.
#pragma once

#include <cstdint>

#include "torvane.h"

namespace tv::scalar {

// The definition of TransformVector3_VPTR1 (out = in) and TransformVector3_VPTR2.
void TransformPoints(VECTOR3* out, const VECTOR3* in, const MATRIX4* m, uint32_t count);
// Of TransformNSizeVector3_VPTR1.
void TransformPointsStrided(void* first, uint32_t stride, const MATRIX4* m, uint32_t count);
// Of TransformV3TOV4.
void TransformPointsToVector4(VECTOR4* out, const VECTOR3* in, const MATRIX4* m, uint32_t count);
// Of TransformVector4_VPTR2.
void TransformVector4s(VECTOR4* out, const VECTOR4* in, const MATRIX4* m, uint32_t count);

}  // namespace tv::scalar

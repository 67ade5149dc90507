// Bulk transforms of vertex arrays through a MATRIX4: the engine's per-frame vertex paths.
//
// Each function handles elements 0 to count - 1 in order and does nothing for a count of 0.
// Results are bit for bit those of the per-element operations of math_ops.h: the SIMD
// paths do the same single-precision operations in the same order (SSE2, no fused
// multiply-add). The scalar definitions stay callable so that tests can hold the two
// side by side.
#pragma once

#include <cstdint>

#include "torvane.h"

namespace tv {

// out[i] = in[i] transformed as a point (division by w). out may be in (in place).
void TransformPoints(VECTOR3* out, const VECTOR3* in, const MATRIX4* m, uint32_t count);

// In place: the VECTOR3 at first + i * stride bytes is transformed as a point; only its
// 12 bytes are written. Any stride works (also one that leaves the floats unaligned);
// strides below 12 make the vectors overlap and are handled strictly one after the other.
void TransformPointsStrided(void* first, uint32_t stride, const MATRIX4* m, uint32_t count);

// out[i] = (in[i], 1) x m, all four results.
void TransformPointsToVector4(VECTOR4* out, const VECTOR3* in, const MATRIX4* m, uint32_t count);

// out[i] = in[i] x m. out may be in.
void TransformVector4s(VECTOR4* out, const VECTOR4* in, const MATRIX4* m, uint32_t count);

// The definitions: one math_ops.h operation per element, strictly in order. Arrays that
// overlap in other ways than exactly in place take these paths too.
namespace scalar {
void TransformPoints(VECTOR3* out, const VECTOR3* in, const MATRIX4* m, uint32_t count);
void TransformPointsStrided(void* first, uint32_t stride, const MATRIX4* m, uint32_t count);
void TransformPointsToVector4(VECTOR4* out, const VECTOR3* in, const MATRIX4* m, uint32_t count);
void TransformVector4s(VECTOR4* out, const VECTOR4* in, const MATRIX4* m, uint32_t count);
}  // namespace scalar

}  // namespace tv

// The bulk transforms (torvane.h, "Transforms, rotations and quaternions"): the engine's
// per-frame vertex paths. The SIMD paths do the single-precision operations of math_ops.h in
// the same order (SSE2, no fused multiply-add), so they give bit for bit what the scalar
// definitions give; those definitions also take the tails and the overlaps that the
// batches of four cannot.
#include "geometry/bulk_transforms.h"

#include <cstring>

#include "geometry/lanes.h"
#include "geometry/math_ops.h"
#include "torvane.h"

namespace tv {

namespace scalar {

void TransformPoints(VECTOR3* out, const VECTOR3* in, const MATRIX4* m, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) TransformPoint(&out[i], &in[i], m);
}

void TransformPointsStrided(void* first, uint32_t stride, const MATRIX4* m, uint32_t count) {
  unsigned char* p = static_cast<unsigned char*>(first);
  for (uint32_t i = 0; i < count; ++i, p += stride) {
    VECTOR3 v;  // copied bytewise: a stride may leave the floats unaligned
    std::memcpy(&v, p, sizeof v);
    TransformPoint(&v, &v, m);
    std::memcpy(p, &v, sizeof v);
  }
}

void TransformPointsToVector4(VECTOR4* out, const VECTOR3* in, const MATRIX4* m, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) TransformPointToVector4(&out[i], &in[i], m);
}

void TransformVector4s(VECTOR4* out, const VECTOR4* in, const MATRIX4* m, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) TransformVector4(&out[i], &in[i], m);
}

}  // namespace scalar

namespace {

// Column c of (x, y, z, 1) x m for four points: ((x*m1c + y*m2c) + z*m3c) + m4c, the
// order of TransformPoint.
inline __m128 PointColumn(const SplatMatrix& s, const Lanes3& p, int c) {
  const __m128 xy = _mm_add_ps(_mm_mul_ps(p.x, s.e[0][c]), _mm_mul_ps(p.y, s.e[1][c]));
  return _mm_add_ps(_mm_add_ps(xy, _mm_mul_ps(p.z, s.e[2][c])), s.e[3][c]);
}

inline Lanes4 PointsToVector4(const SplatMatrix& s, const Lanes3& p) {
  return {PointColumn(s, p, 0), PointColumn(s, p, 1), PointColumn(s, p, 2), PointColumn(s, p, 3)};
}

// Division by w. When all four w are exactly 1 the quotients equal the dividends bit for
// bit (NaN included), so the divisions are skipped: affine matrices never pay for them.
inline Lanes3 ProjectPoints(const SplatMatrix& s, const Lanes3& p) {
  const Lanes4 h = PointsToVector4(s, p);
  if (_mm_movemask_ps(_mm_cmpeq_ps(h.w, _mm_set1_ps(1.0f))) == 0xF) return {h.x, h.y, h.z};
  return {_mm_div_ps(h.x, h.w), _mm_div_ps(h.y, h.w), _mm_div_ps(h.z, h.w)};
}

// Four packed VECTOR3 (48 bytes: x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3) into lanes.
inline Lanes3 LoadPacked(const VECTOR3* v) {
  const float* f = &v->x;
  const __m128 a = _mm_loadu_ps(f), b = _mm_loadu_ps(f + 4), c = _mm_loadu_ps(f + 8);
  const __m128 x2y2x3y3 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 1, 3, 2));
  const __m128 y0z0y1z1 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 2, 1));
  return {_mm_shuffle_ps(a, x2y2x3y3, _MM_SHUFFLE(2, 0, 3, 0)), _mm_shuffle_ps(y0z0y1z1, x2y2x3y3, _MM_SHUFFLE(3, 1, 2, 0)),
          _mm_shuffle_ps(y0z0y1z1, c, _MM_SHUFFLE(3, 0, 3, 1))};
}

// Streaming stores (16-byte aligned v only) write around the cache, for outputs far
// larger than it.
template <bool kStream>
inline void StorePacked(VECTOR3* v, const Lanes3& p) {
  const __m128 x0x2y0y2 = _mm_shuffle_ps(p.x, p.y, _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 y1y3z1z3 = _mm_shuffle_ps(p.y, p.z, _MM_SHUFFLE(3, 1, 3, 1));
  const __m128 z0z2x1x3 = _mm_shuffle_ps(p.z, p.x, _MM_SHUFFLE(3, 1, 2, 0));
  const __m128 a = _mm_shuffle_ps(x0x2y0y2, z0z2x1x3, _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 b = _mm_shuffle_ps(y1y3z1z3, x0x2y0y2, _MM_SHUFFLE(3, 1, 2, 0));
  const __m128 c = _mm_shuffle_ps(z0z2x1x3, y1y3z1z3, _MM_SHUFFLE(3, 1, 3, 1));
  float* f = &v->x;
  if (kStream) {
    _mm_stream_ps(f, a);
    _mm_stream_ps(f + 4, b);
    _mm_stream_ps(f + 8, c);
  } else {
    _mm_storeu_ps(f, a);
    _mm_storeu_ps(f + 4, b);
    _mm_storeu_ps(f + 8, c);
  }
}

// Strided vectors are touched through their 12 bytes only, with loads and stores that need
// no alignment.
inline float LoadFloat(const unsigned char* p) {
  float f;
  std::memcpy(&f, p, sizeof f);
  return f;
}

inline void StoreFloat(unsigned char* p, __m128 lane0) {
  const float f = _mm_cvtss_f32(lane0);
  std::memcpy(p, &f, sizeof f);
}

inline __m128 LoadXYPair(const unsigned char* first, const unsigned char* second) {
  const __m128 low = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(first));
  return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(second));
}

inline Lanes3 LoadStrided(unsigned char* const p[4]) {
  const __m128 xy01 = LoadXYPair(p[0], p[1]), xy23 = LoadXYPair(p[2], p[3]);
  return {_mm_shuffle_ps(xy01, xy23, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(xy01, xy23, _MM_SHUFFLE(3, 1, 3, 1)),
          _mm_setr_ps(LoadFloat(p[0] + 8), LoadFloat(p[1] + 8), LoadFloat(p[2] + 8), LoadFloat(p[3] + 8))};
}

inline void StoreStrided(unsigned char* const p[4], const Lanes3& v) {
  const __m128 xy01 = _mm_unpacklo_ps(v.x, v.y), xy23 = _mm_unpackhi_ps(v.x, v.y);
  _mm_storel_pi(reinterpret_cast<__m64*>(p[0]), xy01);
  _mm_storeh_pi(reinterpret_cast<__m64*>(p[1]), xy01);
  _mm_storel_pi(reinterpret_cast<__m64*>(p[2]), xy23);
  _mm_storeh_pi(reinterpret_cast<__m64*>(p[3]), xy23);
  StoreFloat(p[0] + 8, v.z);
  StoreFloat(p[1] + 8, _mm_shuffle_ps(v.z, v.z, _MM_SHUFFLE(1, 1, 1, 1)));
  StoreFloat(p[2] + 8, _mm_movehl_ps(v.z, v.z));
  StoreFloat(p[3] + 8, _mm_shuffle_ps(v.z, v.z, _MM_SHUFFLE(3, 3, 3, 3)));
}

// Reading four elements before writing four gives the element-by-element result when the
// output starts at or below the input (in place included) or does not overlap it at all.
bool BatchesKeepOrder(const void* out, const void* in, size_t inBytes) {
  const uintptr_t o = reinterpret_cast<uintptr_t>(out), i = reinterpret_cast<uintptr_t>(in);
  return o <= i || o - i >= inBytes;
}

bool Disjoint(const void* out, size_t outBytes, const void* in, size_t inBytes) {
  const uintptr_t o = reinterpret_cast<uintptr_t>(out), i = reinterpret_cast<uintptr_t>(in);
  return o >= i ? o - i >= inBytes : i - o >= outBytes;
}

// Arrays beyond the first-level cache ask for their input this far ahead: the hardware
// prefetcher alone lets the loop wait on memory.
constexpr uint32_t kPrefetchFromCount = 4096;
constexpr size_t kPrefetchDistance = 2048;

inline void PrefetchAhead(const void* p) {
  _mm_prefetch(static_cast<const char*>(p) + kPrefetchDistance, _MM_HINT_T0);
}

// Outputs from this size up are streamed: they would push everything else out of the
// caches anyway, and not reading their lines before writing them saves a third of the
// memory traffic.
constexpr size_t kStreamingBytes = size_t{8} << 20;

// The batches of four from element first on; returns the index after the last batch.
template <bool kPrefetch, bool kStream>
uint32_t TransformPointBatches(VECTOR3* out, const VECTOR3* in, const MATRIX4* m, uint32_t first, uint32_t count) {
  const SplatMatrix s = Splat(*m);
  uint32_t i = first;
  for (; count - i >= 4; i += 4) {
    if (kPrefetch) PrefetchAhead(in + i);
    StorePacked<kStream>(out + i, ProjectPoints(s, LoadPacked(in + i)));
  }
  if (kStream) _mm_sfence();  // the streamed lines before anything the caller stores next
  return i;
}

// Streaming needs an output apart from the input whose batches start on 16-byte
// boundaries after a head of *head single elements (12 * k meets every multiple of 4
// modulo 16 for k < 4, so a float-aligned output needs at most 3).
bool CanStream(const VECTOR3* out, const VECTOR3* in, uint32_t count, uint32_t* head) {
  const size_t bytes = size_t{count} * sizeof(VECTOR3);
  const uintptr_t address = reinterpret_cast<uintptr_t>(out);
  if (bytes < kStreamingBytes || !Disjoint(out, bytes, in, bytes) || address % 4 != 0) return false;
  uint32_t k = 0;
  while ((address + size_t{12} * k) % 16 != 0) ++k;
  *head = k;
  return true;
}

template <bool kPrefetch>
uint32_t TransformPointToVector4Batches(VECTOR4* out, const VECTOR3* in, const MATRIX4* m, uint32_t count) {
  const SplatMatrix s = Splat(*m);
  uint32_t i = 0;
  for (; count - i >= 4; i += 4) {
    if (kPrefetch) PrefetchAhead(in + i);
    Lanes4 h = PointsToVector4(s, LoadPacked(in + i));
    _MM_TRANSPOSE4_PS(h.x, h.y, h.z, h.w);  // now one vector per register
    float* f = &out[i].x;
    _mm_storeu_ps(f, h.x);
    _mm_storeu_ps(f + 4, h.y);
    _mm_storeu_ps(f + 8, h.z);
    _mm_storeu_ps(f + 12, h.w);
  }
  return i;
}

// The body of both packed point exports, in place (TransformVector3_VPTR1) or not.
void TransformPoints(VECTOR3* out, const VECTOR3* in, const MATRIX4* m, uint32_t count) {
  if (!BatchesKeepOrder(out, in, size_t{count} * sizeof(VECTOR3))) return scalar::TransformPoints(out, in, m, count);
  uint32_t i, head;
  if (count < kPrefetchFromCount) {
    i = TransformPointBatches<false, false>(out, in, m, 0, count);
  } else if (CanStream(out, in, count, &head)) {
    scalar::TransformPoints(out, in, m, head);
    i = TransformPointBatches<true, true>(out, in, m, head, count);
  } else {
    i = TransformPointBatches<true, false>(out, in, m, 0, count);
  }
  scalar::TransformPoints(out + i, in + i, m, count - i);
}

}  // namespace

}  // namespace tv

using namespace tv;

extern "C" {

TORVANE_API void TORVANE_CALL TransformVector3_VPTR1(VECTOR3* pv3InOut, const MATRIX4* pMatrix, uint32_t dwCount) {
  TransformPoints(pv3InOut, pv3InOut, pMatrix, dwCount);
}

TORVANE_API void TORVANE_CALL TransformNSizeVector3_VPTR1(VECTOR3* pv3First, uint32_t dwStride, const MATRIX4* pMatrix,
                                                          uint32_t dwCount) {
  if (dwStride < sizeof(VECTOR3)) return scalar::TransformPointsStrided(pv3First, dwStride, pMatrix, dwCount);
  const SplatMatrix s = Splat(*pMatrix);
  unsigned char* p = reinterpret_cast<unsigned char*>(pv3First);  // strides are in bytes
  uint32_t i = 0;
  for (; dwCount - i >= 4; i += 4, p += size_t{4} * dwStride) {
    unsigned char* const at[4] = {p, p + dwStride, p + size_t{2} * dwStride, p + size_t{3} * dwStride};
    StoreStrided(at, ProjectPoints(s, LoadStrided(at)));
  }
  scalar::TransformPointsStrided(p, dwStride, pMatrix, dwCount - i);
}

TORVANE_API void TORVANE_CALL TransformV3TOV4(VECTOR4* pv4Out, const VECTOR3* pv3In, const MATRIX4* pMatrix,
                                              uint32_t dwCount) {
  if (!Disjoint(pv4Out, size_t{dwCount} * sizeof(VECTOR4), pv3In, size_t{dwCount} * sizeof(VECTOR3)))
    return scalar::TransformPointsToVector4(pv4Out, pv3In, pMatrix, dwCount);
  const uint32_t i = dwCount >= kPrefetchFromCount
                         ? TransformPointToVector4Batches<true>(pv4Out, pv3In, pMatrix, dwCount)
                         : TransformPointToVector4Batches<false>(pv4Out, pv3In, pMatrix, dwCount);
  scalar::TransformPointsToVector4(pv4Out + i, pv3In + i, pMatrix, dwCount - i);
}

TORVANE_API void TORVANE_CALL TransformVector3_VPTR2(VECTOR3* pv3Out, const VECTOR3* pv3In, const MATRIX4* pMatrix,
                                                     uint32_t dwCount) {
  TransformPoints(pv3Out, pv3In, pMatrix, dwCount);
}

// One vector at a time against the four rows: ((x*row1 + y*row2) + z*row3) + w*row4 is,
// lane by lane, the order of TransformVector4. Each element is read before it is written,
// so every overlap behaves as the scalar definition.
TORVANE_API void TORVANE_CALL TransformVector4_VPTR2(VECTOR4* pv4Out, const VECTOR4* pv4In, const MATRIX4* pMatrix,
                                                     uint32_t dwCount) {
  const __m128 row1 = _mm_loadu_ps(pMatrix->m[0]), row2 = _mm_loadu_ps(pMatrix->m[1]);
  const __m128 row3 = _mm_loadu_ps(pMatrix->m[2]), row4 = _mm_loadu_ps(pMatrix->m[3]);
  for (uint32_t i = 0; i < dwCount; ++i) {
    const __m128 v = _mm_loadu_ps(&pv4In[i].x);
    const __m128 x = _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 y = _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 z = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 w = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 xy = _mm_add_ps(_mm_mul_ps(x, row1), _mm_mul_ps(y, row2));
    const __m128 xyz = _mm_add_ps(xy, _mm_mul_ps(z, row3));
    _mm_storeu_ps(&pv4Out[i].x, _mm_add_ps(xyz, _mm_mul_ps(w, row4)));
  }
}

}  // extern "C"

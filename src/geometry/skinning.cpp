// Skinning (torvane.h, "Skinning"): every frame, each skinned vertex's bone-space copies are
// moved by their bones and blended by weight into the engine's vertex buffer.
//
// The SIMD path takes one vertex at a time with the coordinates across the lanes: a vertex
// has anything from 0 to 255 influences, so lanes across vertices would need gathers of the
// bone matrices and masks for the shorter vertices, while a bone's four rows load straight
// into four registers. Lane c of ((x*row1 + y*row2) + z*row3) + row4 is column c of
// TransformPoint in its order, and one division by the splatted w' gives the three
// quotients that TransformPoint takes one by one, so the bits are the scalar definition's.
#include "geometry/skinning.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "geometry/math_ops.h"
#include "torvane.h"

namespace tv {

namespace {

// One vertex's influences, as read out of its packed PHYSIQUE_VERTEX record.
struct VertexInfluences {
  uint32_t influenceCount;
  const BONE_INFLUENCE* influences;
};

// Records are packed 5 (or 9) bytes apart, so the address is copied out bytewise.
inline VertexInfluences ReadInfluences(const PHYSIQUE_VERTEX* vertices, uint32_t i) {
  const unsigned char* record = reinterpret_cast<const unsigned char*>(vertices) + size_t{i} * sizeof(PHYSIQUE_VERTEX);
  const BONE_INFLUENCE* influences;
  std::memcpy(&influences, record + offsetof(PHYSIQUE_VERTEX, pInfluences), sizeof influences);
  return {record[offsetof(PHYSIQUE_VERTEX, byInfluenceNum)], influences};
}

// q times the upper 3 x 3 of m: normals turn with the bone but do not move.
inline VECTOR3 TurnNormal(const VECTOR3& q, const MATRIX4& m) {
  const float (*e)[4] = m.m;
  return {q.x * e[0][0] + q.y * e[1][0] + q.z * e[2][0], q.x * e[0][1] + q.y * e[1][1] + q.z * e[2][1],
          q.x * e[0][2] + q.y * e[1][2] + q.z * e[2][2]};
}

}  // namespace

namespace scalar {

void SkinVertices(void* out, const PHYSIQUE_VERTEX* vertices, const float* texCoords, uint32_t count, uint32_t stride,
                  const MATRIX4* bones, bool writeNormals) {
  unsigned char* at = static_cast<unsigned char*>(out);  // any stride, any alignment
  for (uint32_t i = 0; i < count; ++i, at += stride) {
    const VertexInfluences v = ReadInfluences(vertices, i);
    VECTOR3 position{0, 0, 0}, normal{0, 0, 0};
    for (uint32_t j = 0; j < v.influenceCount; ++j) {
      const BONE_INFLUENCE& b = v.influences[j];
      const MATRIX4& m = bones[b.dwBoneIndex];
      VECTOR3 moved;
      TransformPoint(&moved, &b.v3Position, &m);
      position = Add(position, Scale(moved, b.flWeight));
      if (writeNormals) normal = Add(normal, Scale(TurnNormal(b.v3Normal, m), b.flWeight));
    }
    std::memcpy(at, &position, sizeof position);
    if (writeNormals) {
      NormalizeVector3(&normal, &normal);
      std::memcpy(at + 12, &normal, sizeof normal);
    }
    if (texCoords) std::memcpy(at + 24, texCoords + size_t{2} * i, 2 * sizeof(float));
  }
}

}  // namespace scalar

namespace {

// pshufd copies and shuffles in one instruction, where shufps needs a copy first.
template <int kLane>
inline __m128 SplatLane(__m128 v) {
  return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), _MM_SHUFFLE(kLane, kLane, kLane, kLane)));
}

// x, y and z of a register, at an address of any alignment.
inline void StoreXYZ(unsigned char* p, __m128 v) {
  _mm_storel_pi(reinterpret_cast<__m64*>(p), v);
  const float z = _mm_cvtss_f32(_mm_movehl_ps(v, v));
  std::memcpy(p + 8, &z, sizeof z);
}

struct Blend {
  __m128 position, normal;  // lane 3 is never stored
};

template <bool kNormals>
inline Blend BlendInfluences(const VertexInfluences& v, const MATRIX4* bones) {
  __m128 position = _mm_setzero_ps(), normal = _mm_setzero_ps();
  for (const BONE_INFLUENCE *b = v.influences, *end = b + v.influenceCount; b != end; ++b) {
    const float* m = bones[b->dwBoneIndex].m[0];
    const __m128 row1 = _mm_loadu_ps(m), row2 = _mm_loadu_ps(m + 4);
    const __m128 row3 = _mm_loadu_ps(m + 8), row4 = _mm_loadu_ps(m + 12);
    // The 32-byte record as (index, weight, p.x, p.y) and (p.z, q.x, q.y, q.z).
    const float* record = reinterpret_cast<const float*>(b);
    const __m128 head = _mm_loadu_ps(record), tail = _mm_loadu_ps(record + 4);
    const __m128 weight = SplatLane<1>(head);
    const __m128 xy = _mm_add_ps(_mm_mul_ps(SplatLane<2>(head), row1), _mm_mul_ps(SplatLane<3>(head), row2));
    const __m128 h = _mm_add_ps(_mm_add_ps(xy, _mm_mul_ps(SplatLane<0>(tail), row3)), row4);
    position = _mm_add_ps(position, _mm_mul_ps(weight, _mm_div_ps(h, SplatLane<3>(h))));
    if (kNormals) {
      const __m128 qxy = _mm_add_ps(_mm_mul_ps(SplatLane<1>(tail), row1), _mm_mul_ps(SplatLane<2>(tail), row2));
      const __m128 turned = _mm_add_ps(qxy, _mm_mul_ps(SplatLane<3>(tail), row3));
      normal = _mm_add_ps(normal, _mm_mul_ps(weight, turned));
    }
  }
  return {position, normal};
}

// Two sums normalised as NormalizeVector3 does, one per double lane.
inline void NormalizePair(__m128* a, __m128* b) {
  const __m128d axy = _mm_cvtps_pd(*a), bxy = _mm_cvtps_pd(*b);
  const __m128d x = _mm_unpacklo_pd(axy, bxy), y = _mm_unpackhi_pd(axy, bxy);
  const __m128d z = _mm_cvtps_pd(_mm_unpackhi_ps(*a, *b));
  const __m128d dot = _mm_add_pd(_mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(y, y)), _mm_mul_pd(z, z));
  const __m128d length = _mm_sqrt_pd(dot);
  const __m128d zero = _mm_cmpeq_pd(length, _mm_setzero_pd());
  const __m128 nx = _mm_cvtpd_ps(_mm_andnot_pd(zero, _mm_div_pd(x, length)));
  const __m128 ny = _mm_cvtpd_ps(_mm_andnot_pd(zero, _mm_div_pd(y, length)));
  const __m128 nz = _mm_cvtpd_ps(_mm_andnot_pd(zero, _mm_div_pd(z, length)));
  const __m128 xy = _mm_unpacklo_ps(nx, ny);  // ax ay bx by
  *a = _mm_movelh_ps(xy, nz);                  // ax ay az bz
  *b = _mm_shuffle_ps(xy, nz, _MM_SHUFFLE(1, 1, 3, 2));  // bx by bz bz
}

template <bool kNormals, bool kTexCoords>
inline void WriteVertex(unsigned char* at, const Blend& blend, const float* texCoords, uint32_t i) {
  StoreXYZ(at, blend.position);
  if (kNormals) StoreXYZ(at + 12, blend.normal);
  if (kTexCoords) std::memcpy(at + 24, texCoords + size_t{2} * i, 2 * sizeof(float));
}

// The body of all four exports. Each output vertex is complete before the next is begun,
// as in the scalar definition.
template <bool kNormals, bool kTexCoords>
void Skin(void* out, const PHYSIQUE_VERTEX* vertices, const float* texCoords, uint32_t count, uint32_t stride,
          const MATRIX4* bones) {
  unsigned char* at = static_cast<unsigned char*>(out);
  uint32_t i = 0;
  if (kNormals) {
    for (; count - i >= 2; i += 2, at += size_t{2} * stride) {
      Blend a = BlendInfluences<true>(ReadInfluences(vertices, i), bones);
      Blend b = BlendInfluences<true>(ReadInfluences(vertices, i + 1), bones);
      NormalizePair(&a.normal, &b.normal);
      WriteVertex<kNormals, kTexCoords>(at, a, texCoords, i);
      WriteVertex<kNormals, kTexCoords>(at + stride, b, texCoords, i + 1);
    }
  }
  for (; i < count; ++i, at += stride) {
    Blend a = BlendInfluences<kNormals>(ReadInfluences(vertices, i), bones);
    if (kNormals) {
      __m128 unused = _mm_setzero_ps();
      NormalizePair(&a.normal, &unused);
    }
    WriteVertex<kNormals, kTexCoords>(at, a, texCoords, i);
  }
}

}  // namespace

}  // namespace tv

using namespace tv;

extern "C" {

TORVANE_API uint32_t TORVANE_CALL PhysiqueTransform(void* pOutVertices, const PHYSIQUE_VERTEX* pVertices,
                                                    uint32_t dwCount, uint32_t dwStride, const MATRIX4* pBones) {
  Skin<false, false>(pOutVertices, pVertices, nullptr, dwCount, dwStride, pBones);
  return 0;
}

TORVANE_API uint32_t TORVANE_CALL PhysiqueTransformPosAndWriteUV(void* pOutVertices, const PHYSIQUE_VERTEX* pVertices,
                                                                 const float* pflTexCoords, uint32_t dwCount,
                                                                 uint32_t dwStride, const MATRIX4* pBones) {
  Skin<false, true>(pOutVertices, pVertices, pflTexCoords, dwCount, dwStride, pBones);
  return 0;
}

TORVANE_API uint32_t TORVANE_CALL PhysiqueTransformPosAndNormal(void* pOutVertices, const PHYSIQUE_VERTEX* pVertices,
                                                                uint32_t dwCount, uint32_t dwStride,
                                                                const MATRIX4* pBones) {
  Skin<true, false>(pOutVertices, pVertices, nullptr, dwCount, dwStride, pBones);
  return 0;
}

TORVANE_API uint32_t TORVANE_CALL PhysiqueTransformPosAndNormalAndUV(void* pOutVertices,
                                                                     const PHYSIQUE_VERTEX* pVertices,
                                                                     const float* pflTexCoords, uint32_t dwCount,
                                                                     uint32_t dwStride, const MATRIX4* pBones) {
  Skin<true, true>(pOutVertices, pVertices, pflTexCoords, dwCount, dwStride, pBones);
  return 0;
}

}  // extern "C"

// Face lists and index buffers (torvane.h, "Face lists and index buffers"): the face list
// built once per mesh, and the per-frame passes that keep the faces turned to a viewpoint.
//
// The per-frame passes take four faces at a time: the four planes are gathered into lanes,
// the viewpoint's signed distances are PlaneValue's single-precision operations in its order
// (SSE2, no fused multiply-add), and one movemask says which faces to keep, so the result is
// bit for bit that of the scalar definitions. The kept faces are packed without branches
// into a block on the stack, with stores of a fixed width whatever is kept (a face that
// turns away leaves a gap that the next store covers, a random pattern costs no branch
// mispredictions); the kept part of each block is then copied to the caller's array, which
// so receives exactly the result and nothing past it.
#include "geometry/face_list.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "geometry/lanes.h"
#include "geometry/math_ops.h"
#include "torvane.h"

namespace tv {

namespace {

// The point's signed distance to the face is 0 or more (-0 too); NaN is not.
inline bool FrontFaces(const FACE& face, const VECTOR3& point) { return PlaneValue(face.plane, point) >= 0.0f; }

inline void AppendIndices(uint16_t* indicesOut, uint32_t triangle, const FACE& face) {
  std::memcpy(indicesOut + 3 * size_t{triangle}, face.wIndex, sizeof face.wIndex);
}

}  // namespace

namespace scalar {

uint32_t CullBackFace(uint16_t* numbersOut, const FACE* faces, const VECTOR3& viewpoint, uint32_t first,
                      uint32_t count) {
  uint32_t written = 0;
  for (uint32_t f = first; f < count; ++f)
    if (FrontFaces(faces[f], viewpoint)) numbersOut[written++] = static_cast<uint16_t>(f);
  return written;
}

uint32_t BuildIndexBuffer(uint16_t* indicesOut, const FACE* faces, const uint16_t* numbers, const VECTOR3& viewpoint,
                          uint32_t count) {
  uint32_t written = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const FACE& face = faces[numbers[i]];
    if (FrontFaces(face, viewpoint)) AppendIndices(indicesOut, written++, face);
  }
  return written;
}

}  // namespace scalar

namespace {

constexpr float kOneThird = 0.33333334f;
static_assert(kOneThird == 1.0f / 3.0f, "1/3 rounded to float");

// Bit k set when face k of the four turns its front to the viewpoint. The gather is four
// unaligned 16-byte loads (the planes lie 36 bytes apart) and a transpose; the compare is
// false for NaN.
inline uint32_t FrontFacingBits(const FACE* f0, const FACE* f1, const FACE* f2, const FACE* f3,
                                const Lanes3& viewpoint) {
  const Lanes4 planes = LoadTransposed(&f0->plane.a, &f1->plane.a, &f2->plane.a, &f3->plane.a);
  const __m128 distance = LanePlaneValue(planes, viewpoint);
  return static_cast<uint32_t>(_mm_movemask_ps(_mm_cmpge_ps(distance, _mm_setzero_ps())));
}

// For each 4-bit mask of kept faces: their places among the four, in order, one per 16-bit
// lane (0 in the lanes after them), and how many there are.
struct KeptPlaces {
  uint16_t place[4];
  uint32_t count;
};

constexpr std::array<KeptPlaces, 16> MakeKeptPlaces() {
  std::array<KeptPlaces, 16> table{};
  for (uint32_t mask = 0; mask < 16; ++mask) {
    KeptPlaces& kept = table[mask];
    for (uint16_t k = 0; k < 4; ++k)
      if (mask >> k & 1) kept.place[kept.count++] = k;
  }
  return table;
}

constexpr std::array<KeptPlaces, 16> kKeptPlaces = MakeKeptPlaces();

// Faces per staging block: the block lives on the stack (1.5 KiB of indices at most) and is
// copied out once per 256 faces.
constexpr uint32_t kBlockFaces = 256;

// Where the next block ends: a whole number of batches of four, at most kBlockFaces.
inline uint32_t BlockEnd(uint32_t first, uint32_t count) {
  const uint32_t batched = (count - first) & ~3u;
  return first + (batched < kBlockFaces ? batched : kBlockFaces);
}

}  // namespace

}  // namespace tv

using namespace tv;

extern "C" {

TORVANE_API void TORVANE_CALL BuildFaceList(FACE* pFaces, const VECTOR3* pv3Positions, const uint16_t* pwIndices,
                                            uint32_t dwCount) {
  for (uint32_t i = 0; i < dwCount; ++i) {
    const uint16_t* k = pwIndices + 3 * size_t{i};
    const VECTOR3 &p0 = pv3Positions[k[0]], &p1 = pv3Positions[k[1]], &p2 = pv3Positions[k[2]];
    FACE face;
    PlaneFromPoints(&face.plane, &p0, &p1, &p2);
    face.v3Centre = Scale(Add(Add(p0, p1), p2), kOneThird);
    face.wIndex[0] = k[0];
    face.wIndex[1] = k[1];
    face.wIndex[2] = k[2];
    face.wMarker = 0xFFFF;
    pFaces[i] = face;
  }
}

// Each batch stores its four face numbers, the kept ones first (from the table), at the
// block's end and moves the end on by the number kept. The numbers are 16-bit lanes that
// wrap as the 16-bit results do.
TORVANE_API uint32_t TORVANE_CALL CullBackFace(uint16_t* pwFaceNumbers, const FACE* pFaces, const VECTOR3* pv3Viewpoint,
                                               uint32_t dwCount) {
  const Lanes3 viewpoint = Splat(*pv3Viewpoint);
  const __m128i four = _mm_set1_epi16(4);
  uint16_t block[kBlockFaces];
  uint32_t written = 0, f = 0;
  while (dwCount - f >= 4) {
    const uint32_t end = BlockEnd(f, dwCount);
    __m128i batchStart = _mm_set1_epi16(static_cast<short>(f));
    uint32_t held = 0;
    for (; f < end; f += 4, batchStart = _mm_add_epi16(batchStart, four)) {
      const FACE* batch = pFaces + f;
      const KeptPlaces& kept = kKeptPlaces[FrontFacingBits(batch, batch + 1, batch + 2, batch + 3, viewpoint)];
      const __m128i places = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kept.place));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(block + held), _mm_add_epi16(batchStart, places));
      held += kept.count;
    }
    std::memcpy(pwFaceNumbers + written, block, held * sizeof(uint16_t));
    written += held;
  }
  return written + scalar::CullBackFace(pwFaceNumbers + written, pFaces, *pv3Viewpoint, f, dwCount);
}

// Each face of a batch stores its three indices with the marker after them (one 8-byte
// move from the record) at the block's end, which moves on by three indices when the face
// is kept: the next face's indices cover the marker.
TORVANE_API uint32_t TORVANE_CALL BuildIndexBufferWithFaceIndexList(uint16_t* pwIndexBuffer, const FACE* pFaces,
                                                                    const uint16_t* pwFaceNumbers,
                                                                    const VECTOR3* pv3Viewpoint, uint32_t dwCount) {
  const Lanes3 viewpoint = Splat(*pv3Viewpoint);
  uint16_t block[3 * kBlockFaces + 1];
  uint32_t written = 0, i = 0;
  while (dwCount - i >= 4) {
    const uint32_t end = BlockEnd(i, dwCount);
    uint16_t* next = block;
    for (; i < end; i += 4) {
      const FACE* const faces[4] = {pFaces + pwFaceNumbers[i], pFaces + pwFaceNumbers[i + 1],
                                    pFaces + pwFaceNumbers[i + 2], pFaces + pwFaceNumbers[i + 3]};
      const uint32_t front = FrontFacingBits(faces[0], faces[1], faces[2], faces[3], viewpoint);
#pragma GCC unroll 4
      for (uint32_t k = 0; k < 4; ++k) {
        std::memcpy(next, reinterpret_cast<const unsigned char*>(faces[k]) + offsetof(FACE, wIndex), 8);
        next += 3 * (front >> k & 1);
      }
    }
    const size_t held = static_cast<size_t>(next - block);
    std::memcpy(pwIndexBuffer + 3 * size_t{written}, block, held * sizeof(uint16_t));
    written += static_cast<uint32_t>(held / 3);
  }
  return written + scalar::BuildIndexBuffer(pwIndexBuffer + 3 * size_t{written}, pFaces, pwFaceNumbers + i,
                                            *pv3Viewpoint, dwCount - i);
}

// One face at a time: the shadow pass has no batched path.
TORVANE_API uint32_t TORVANE_CALL BuildIndexBufferWithFaceIndexListForShadow(uint16_t* pwIndexBuffer,
                                                                             const FACE* pFaces,
                                                                             const uint16_t* pwFaceNumbers,
                                                                             const VECTOR3* pv3Viewpoint,
                                                                             const BOUNDING_SPHERE* pSphere,
                                                                             uint32_t dwCount) {
  uint32_t written = 0;
  for (uint32_t i = 0; i < dwCount; ++i) {
    const FACE& face = pFaces[pwFaceNumbers[i]];
    if (!FrontFaces(face, *pv3Viewpoint)) continue;
    const float centre = PlaneValue(face.plane, pSphere->v3Centre);
    if (centre < 0.0f && centre + pSphere->flRadius < 0.0f) continue;  // the whole sphere is behind
    AppendIndices(pwIndexBuffer, written++, face);
  }
  return written;
}

}  // extern "C"

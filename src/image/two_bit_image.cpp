// Two-bit images (torvane.h, "Two-bit images"): masks of four levels packed four pixels a
// byte, converted to and from 8-bit images, expanded into 16-bit texture pixels, and edited
// one pixel at a time.
//
// The conversions run over whole masks whenever one changes, so they take sixteen groups
// of four pixels at a time in SSE2 registers (the baseline of both targets) and convert the
// groups left over one at a time with the plain formula. Every step is exact integer work
// on bits, so the vector path gives the bytes of the plain one.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "torvane.h"

namespace tv {

namespace {

constexpr uint32_t kVectorGroups = 16;  // groups of four pixels in one 16-byte packed load or store

// ---- One group of four pixels ----------------------------------------------------------------

// An 8-bit pixel's level is its top two bits; the group's first pixel goes to the low bits.
inline uint8_t PackGroup(const uint8_t* pixels) {
  return static_cast<uint8_t>(pixels[0] >> 6 | (pixels[1] >> 6) << 2 | (pixels[2] >> 6) << 4 | (pixels[3] >> 6) << 6);
}

inline uint32_t LevelAt(uint8_t packed, uint32_t place) { return packed >> (2 * place) & 3u; }

inline void ExpandGroupTo8Bit(uint8_t* pixels, uint8_t packed) {
  for (uint32_t place = 0; place < 4; ++place) pixels[place] = static_cast<uint8_t>(LevelAt(packed, place) << 6);
}

// White, with the level as alpha: 0x0FFF, 0x5FFF, 0xAFFF, 0xFFFF.
inline void ExpandGroupTo16Bit(unsigned char* pixels, uint8_t packed) {
  for (uint32_t place = 0; place < 4; ++place) {
    const uint32_t level = LevelAt(packed, place);
    const auto pixel = static_cast<uint16_t>(level << 14 | level << 12 | 0x0FFF);
    std::memcpy(pixels + 2 * place, &pixel, sizeof pixel);
  }
}

// ---- Sixteen groups at a time ------------------------------------------------------------------

inline __m128i Load(const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); }
inline void Store(void* at, __m128i value) { _mm_storeu_si128(static_cast<__m128i*>(at), value); }

// Four groups of 8-bit pixels, one group a 32-bit lane, to their packed bytes, each the
// value of its lane. In each 16-bit half (two pixels) the first pixel's level comes down to
// bits 0-1 of one register and the second's to bits 0-1 of another; a multiply-add on each
// weighs the four levels by 1, 4, 16 and 64 and sums the lane (at most 255, no carries).
inline __m128i PackLanes(__m128i pixels) {
  const __m128i even = _mm_and_si128(_mm_srli_epi16(pixels, 6), _mm_set1_epi16(3));
  const __m128i odd = _mm_srli_epi16(pixels, 14);
  return _mm_add_epi32(_mm_madd_epi16(even, _mm_set1_epi32(16 << 16 | 1)),
                       _mm_madd_epi16(odd, _mm_set1_epi32(64 << 16 | 4)));
}

// 64 pixels to 16 packed bytes. The lanes hold 0 to 255, so the signed 32-to-16 packing
// cannot saturate.
inline __m128i PackSixteenGroups(const uint8_t* pixels) {
  const __m128i first = _mm_packs_epi32(PackLanes(Load(pixels)), PackLanes(Load(pixels + 16)));
  const __m128i second = _mm_packs_epi32(PackLanes(Load(pixels + 32)), PackLanes(Load(pixels + 48)));
  return _mm_packus_epi16(first, second);
}

// Sixteen packed bytes to 64 8-bit pixels, handed to put(k, pixels) as the four registers
// of 16 in order, k = 0 to 3. For each place p in the group, one register holds every byte's
// level at p shifted to bits 6-7 (the 16-bit shifts carry bits across the bytes, but only
// into bits the mask clears); interleaving the four registers byte by byte, then pair by
// pair, puts each byte's four pixels side by side in place order.
template <typename Put>
inline void ExpandSixteenGroups(const uint8_t* packed, Put put) {
  const __m128i bytes = Load(packed), top = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i place0 = _mm_and_si128(_mm_slli_epi16(bytes, 6), top);
  const __m128i place1 = _mm_and_si128(_mm_slli_epi16(bytes, 4), top);
  const __m128i place2 = _mm_and_si128(_mm_slli_epi16(bytes, 2), top);
  const __m128i place3 = _mm_and_si128(bytes, top);
  const __m128i firstPairsLow = _mm_unpacklo_epi8(place0, place1), firstPairsHigh = _mm_unpackhi_epi8(place0, place1);
  const __m128i lastPairsLow = _mm_unpacklo_epi8(place2, place3), lastPairsHigh = _mm_unpackhi_epi8(place2, place3);
  put(0, _mm_unpacklo_epi16(firstPairsLow, lastPairsLow));
  put(1, _mm_unpackhi_epi16(firstPairsLow, lastPairsLow));
  put(2, _mm_unpacklo_epi16(firstPairsHigh, lastPairsHigh));
  put(3, _mm_unpackhi_epi16(firstPairsHigh, lastPairsHigh));
}

// Sixteen 8-bit pixels (level << 6) to sixteen 16-bit ones, written at out: the high byte
// is level << 6 | level << 4 | 0x0F, the low byte 0xFF.
inline void Store16BitPixels(unsigned char* out, __m128i pixels) {
  const __m128i high = _mm_or_si128(_mm_or_si128(pixels, _mm_and_si128(_mm_srli_epi16(pixels, 2), _mm_set1_epi8(0x30))),
                                    _mm_set1_epi8(0x0F));
  const __m128i low = _mm_set1_epi8(-1);
  Store(out, _mm_unpacklo_epi8(low, high));
  Store(out + 16, _mm_unpackhi_epi8(low, high));
}

// ---- Pixel edits ------------------------------------------------------------------------------

// The byte of pixel (x, y) and the shift of its two bits. The pixel index is taken in the
// address width, so a mask of more than 2^32 pixels is still addressed on x86-64.
struct PixelPlace {
  uint8_t* byte;
  uint32_t shift;
};

inline PixelPlace PlaceOf(uint8_t* image, uint32_t x, uint32_t y, uint32_t width) {
  return {image + (size_t{y} * width + x) / 4, 2 * (x % 4)};
}

inline uint32_t ReadLevel(const PixelPlace& place) { return *place.byte >> place.shift & 3u; }

inline void WriteLevel(const PixelPlace& place, uint32_t level) {
  *place.byte = static_cast<uint8_t>((*place.byte & ~(3u << place.shift)) | level << place.shift);
}

}  // namespace

}  // namespace tv

using namespace tv;

extern "C" {

// The pixel count is the 32-bit product of the sizes, in both conversions.
TORVANE_API void TORVANE_CALL Convert8BitTo2BitImage(uint8_t* pDest, const uint8_t* pSrc, uint32_t dwWidth,
                                                     uint32_t dwHeight) {
  const uint32_t groups = dwWidth * dwHeight / 4;
  uint32_t group = 0;
  for (; groups - group >= kVectorGroups; group += kVectorGroups)
    Store(pDest + group, PackSixteenGroups(pSrc + size_t{group} * 4));
  for (; group < groups; ++group) pDest[group] = PackGroup(pSrc + size_t{group} * 4);
}

TORVANE_API void TORVANE_CALL Convert2BitTo8BitImage(uint8_t* pDest, const uint8_t* pSrc, uint32_t dwWidth,
                                                     uint32_t dwHeight) {
  const uint32_t groups = dwWidth * dwHeight / 4;
  uint32_t group = 0;
  for (; groups - group >= kVectorGroups; group += kVectorGroups) {
    uint8_t* const out = pDest + size_t{group} * 4;
    ExpandSixteenGroups(pSrc + group, [out](uint32_t k, __m128i pixels) { Store(out + 16 * k, pixels); });
  }
  for (; group < groups; ++group) ExpandGroupTo8Bit(pDest + size_t{group} * 4, pSrc[group]);
}

// Each row is width / 4 packed bytes, read straight on from the last row; the destination
// row starts a pitch after the start of the one before.
TORVANE_API void TORVANE_CALL Convert2BitTo16BitImageWithPitch(void* pDest, const uint8_t* pSrc, uint32_t dwWidth,
                                                               uint32_t dwHeight, uint32_t dwPitch) {
  const uint32_t rowGroups = dwWidth / 4;
  unsigned char* row = static_cast<unsigned char*>(pDest);
  for (uint32_t y = 0; y < dwHeight; ++y, row += dwPitch, pSrc += rowGroups) {
    uint32_t group = 0;
    for (; rowGroups - group >= kVectorGroups; group += kVectorGroups) {
      unsigned char* const out = row + size_t{group} * 8;
      ExpandSixteenGroups(pSrc + group, [out](uint32_t k, __m128i pixels) { Store16BitPixels(out + 32 * k, pixels); });
    }
    for (; group < rowGroups; ++group) ExpandGroupTo16Bit(row + size_t{group} * 8, pSrc[group]);
  }
}

TORVANE_API void TORVANE_CALL SetPixel2BitImage(uint8_t* pImage, uint32_t dwX, uint32_t dwY, uint32_t dwWidth,
                                                uint32_t /*dwHeight*/, uint32_t dwValue) {
  WriteLevel(PlaceOf(pImage, dwX, dwY, dwWidth), dwValue & 3u);
}

TORVANE_API void TORVANE_CALL AddPixel2BitImage(uint8_t* pImage, uint32_t dwX, uint32_t dwY, uint32_t dwWidth,
                                                uint32_t /*dwHeight*/, uint32_t dwValue) {
  const PixelPlace place = PlaceOf(pImage, dwX, dwY, dwWidth);
  const uint32_t sum = ReadLevel(place) + (dwValue & 3u);
  WriteLevel(place, sum < 3 ? sum : 3);
}

TORVANE_API void TORVANE_CALL SubPixel2BitImage(uint8_t* pImage, uint32_t dwX, uint32_t dwY, uint32_t dwWidth,
                                                uint32_t /*dwHeight*/, uint32_t dwValue) {
  const PixelPlace place = PlaceOf(pImage, dwX, dwY, dwWidth);
  const uint32_t level = ReadLevel(place), amount = dwValue & 3u;
  WriteLevel(place, level > amount ? level - amount : 0);
}

}  // extern "C"

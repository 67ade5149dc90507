// Image maps and resizing (torvane.h, "Image maps and resizing"): small helpers that make
// textures in the caller's memory (a radial attenuation map, a one-pixel outline, texels of
// texture planes moved into a 16-bit bitmap, a nearest-neighbour resize) and the
// power-of-two size below a value. None of them allocates or keeps anything.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "torvane.h"

namespace tv {

namespace {

// The top 5, 6 and 5 bits of red, green and blue of 0xAARRGGBB.
inline uint16_t Pixel565(uint32_t colour) {
  return static_cast<uint16_t>((colour >> 19 & 0x1F) << 11 | (colour >> 10 & 0x3F) << 5 | (colour >> 3 & 0x1F));
}

// The frame in the documented order: top row, bottom row, first pixels, last pixels. The
// pixels go through memcpy since a caller's pitch need not keep them aligned.
template <typename Pixel>
void SetOutline(void* image, uint32_t width, uint32_t height, uint32_t pitch, Pixel pixel) {
  if (width == 0 || height == 0) return;
  unsigned char* const top = static_cast<unsigned char*>(image);
  unsigned char* const bottom = top + size_t{height - 1} * pitch;
  const size_t lastColumn = size_t{width - 1} * sizeof pixel;
  for (uint32_t x = 0; x < width; ++x) std::memcpy(top + x * sizeof pixel, &pixel, sizeof pixel);
  for (uint32_t x = 0; x < width; ++x) std::memcpy(bottom + x * sizeof pixel, &pixel, sizeof pixel);
  for (uint32_t y = 0; y < height; ++y) std::memcpy(top + size_t{y} * pitch, &pixel, sizeof pixel);
  for (uint32_t y = 0; y < height; ++y) std::memcpy(top + size_t{y} * pitch + lastColumn, &pixel, sizeof pixel);
}

// trunc(index * scale) in float, as the scales are floats. Rounding can carry the last
// source index of an enormous image (beyond 2^24) to the destination's size itself; such a
// pixel lands on the last column or row rather than past the caller's image.
inline uint32_t MappedIndex(uint32_t index, float scale, uint32_t size) {
  const float at = static_cast<float>(index) * scale;
  const uint32_t mapped = at < 4294967296.0f ? static_cast<uint32_t>(at) : UINT32_MAX;
  return mapped < size ? mapped : size - 1;
}

}  // namespace

}  // namespace tv

using namespace tv;

extern "C" {

// The squares are taken in 64 bits, where they are exact for every radius and every map a
// 32-bit size allows (each offset from the centre is below 2^31, so D2 < 2^63). A radius
// beyond 46340, whose square no 32-bit product holds, so keeps the same falloff from 255
// at the centre to 0 at the radius: one far beyond the map gives 254 or 255 throughout.
TORVANE_API void TORVANE_CALL Create8BitsAttenuationMap(uint8_t* pMap, uint32_t dwWidth, uint32_t dwHeight,
                                                        int32_t iRadius) {
  if (dwWidth < 3 || dwHeight < 3) return;
  const int64_t radius = iRadius;
  const auto r2 = static_cast<uint64_t>(radius * radius);
  const int64_t cx = dwWidth / 2, cy = dwHeight / 2;
  for (uint32_t y = 1; y < dwHeight - 1; ++y) {
    const int64_t dy = cy - y;
    uint8_t* const row = pMap + size_t{y} * dwWidth;
    for (uint32_t x = 1; x < dwWidth - 1; ++x) {
      const int64_t dx = cx - x;
      const auto d2 = static_cast<uint64_t>(dx * dx + dy * dy);
      // The ratio is at most 1, so the level is at most 255 even where the doubles round.
      row[x] = d2 < r2 ? static_cast<uint8_t>(static_cast<double>(r2 - d2) / static_cast<double>(r2) * 255.0) : 0;
    }
  }
}

TORVANE_API void TORVANE_CALL SetOutLineBorder4Bytes(void* pImage, uint32_t dwWidth, uint32_t dwHeight,
                                                     uint32_t dwPitch, uint32_t dwPixel) {
  SetOutline(pImage, dwWidth, dwHeight, dwPitch, dwPixel);
}

TORVANE_API void TORVANE_CALL SetOutLineBorder2Bytes(void* pImage, uint32_t dwWidth, uint32_t dwHeight,
                                                     uint32_t dwPitch, uint32_t dwPixel) {
  SetOutline(pImage, dwWidth, dwHeight, dwPitch, static_cast<uint16_t>(dwPixel));
}

TORVANE_API uint32_t TORVANE_CALL SetBitmapFromTexturePlane(void* pBitmap, uint32_t dwPitch,
                                                            const TEXTURE_PLANE* pPlanes, uint32_t dwPlaneNum) {
  unsigned char* const bitmap = static_cast<unsigned char*>(pBitmap);
  for (uint32_t p = 0; p < dwPlaneNum; ++p) {
    const TEXTURE_PLANE& plane = pPlanes[p];
    for (uint32_t t = 0; t < plane.dwTexelNum; ++t) {
      const PLANE_TEXEL& texel = plane.pTexels[t];
      const uint16_t pixel = Pixel565(texel.dwColour);
      std::memcpy(bitmap + size_t{texel.wY} * dwPitch + size_t{texel.wX} * 2, &pixel, sizeof pixel);
    }
  }
  return 0;
}

// The source is read once, in memory order; each row's destination row is found once.
TORVANE_API uint32_t TORVANE_CALL ResizeImage(void* pDest, uint32_t dwDestWidth, uint32_t dwDestHeight,
                                              const void* pSrc, uint32_t dwSrcWidth, uint32_t dwSrcHeight,
                                              uint32_t dwBytesPerPixel) {
  if (dwDestWidth == 0 || dwDestHeight == 0 || dwSrcWidth == 0 || dwSrcHeight == 0) return 1;
  const float scaleX = static_cast<float>(dwDestWidth) / static_cast<float>(dwSrcWidth);
  const float scaleY = static_cast<float>(dwDestHeight) / static_cast<float>(dwSrcHeight);
  const size_t destRowBytes = size_t{dwDestWidth} * dwBytesPerPixel;
  unsigned char* const dest = static_cast<unsigned char*>(pDest);
  const unsigned char* src = static_cast<const unsigned char*>(pSrc);
  for (uint32_t i = 0; i < dwSrcHeight; ++i) {
    unsigned char* const destRow = dest + MappedIndex(i, scaleY, dwDestHeight) * destRowBytes;
    for (uint32_t j = 0; j < dwSrcWidth; ++j, src += dwBytesPerPixel)
      std::memcpy(destRow + size_t{MappedIndex(j, scaleX, dwDestWidth)} * dwBytesPerPixel, src, dwBytesPerPixel);
  }
  return 1;
}

// Doubles while the double is still not above the value: 2p <= v is p <= v / 2, which
// cannot overflow, and ends at 2^31 for the values from 2^31 up.
TORVANE_API uint32_t TORVANE_CALL Set2PowValueLess(uint32_t* pdwResult, uint32_t dwValue) {
  uint32_t power = 2;
  while (power <= dwValue / 2) power *= 2;
  *pdwResult = power;
  return power;
}

}  // extern "C"

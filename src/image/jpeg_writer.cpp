// The JPEG writer (torvane.h, "Image files"): the frame becomes one buffer of RGB rows, top
// row first, which CompressJPG (jpeg_driver.c) hands to libjpeg. The whole frame is converted
// before the file is opened, so a frame whose buffer cannot be had leaves no file behind.
// The conversion is all the writer adds to libjpeg's work, so it is one load and one
// four-byte store per pixel.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "image/jpeg_driver.h"
#include "platform/general_heap.h"
#include "platform/platform.h"
#include "torvane.h"

namespace tv {

namespace {

constexpr size_t kRgbBytes = 3;  // a pixel of the buffer libjpeg reads: red, green, blue
constexpr int32_t kQuality = 100;

// Row r of the caller's frame. The offset is formed in 64 bits: row * pitch can pass 2^31.
const uint8_t* SourceRow(const void* pixels, uint32_t row, int32_t pitch) {
  return static_cast<const uint8_t*>(pixels) + static_cast<ptrdiff_t>(int64_t{row} * pitch);
}

// The converters give a pixel's red, green and blue in the low three bytes of a word, in the
// buffer's byte order (every target is little-endian).

// A 5-6-5 word's channels in the top bits of each byte, the low bits 0.
uint32_t FromWord565(const uint8_t* pixel) {
  const uint32_t word = pixel[0] | pixel[1] << 8;
  return (word >> 8 & 0xF8) | (word << 5 & 0xFC00) | (word << 19 & 0xF80000);
}

// Blue, green, red, x in memory: one load, and the byte swap puts red first.
uint32_t FromBgrx(const uint8_t* pixel) {
  uint32_t bgrx;
  std::memcpy(&bgrx, pixel, sizeof bgrx);
  return __builtin_bswap32(bgrx) >> 8;
}

// Each pixel is stored as four bytes, the fourth overwritten by the next pixel's red; the
// row's last pixel as three, so nothing lands past the row. width is at least 1.
template <uint32_t kSourceBytes, uint32_t (*ToRgb)(const uint8_t*)>
void ConvertRow(uint8_t* out, const uint8_t* row, uint32_t width) {
  const uint32_t last = width - 1;
  for (uint32_t x = 0; x < last; ++x) {
    const uint32_t rgb = ToRgb(row + size_t{x} * kSourceBytes);
    std::memcpy(out + size_t{x} * kRgbBytes, &rgb, 4);
  }
  const uint32_t rgb = ToRgb(row + size_t{last} * kSourceBytes);
  std::memcpy(out + size_t{last} * kRgbBytes, &rgb, kRgbBytes);
}

}  // namespace

}  // namespace tv

using namespace tv;

extern "C" {

TORVANE_API uint32_t TORVANE_CALL WriteJPG(const char* szFileName, const void* pPixels, uint32_t dwWidth,
                                           uint32_t dwHeight, int32_t iPitch, uint32_t dwDepth) {
  if (dwDepth != 16 && dwDepth != 32) return 0;
  // Null when the target cannot hold it.
  uint8_t* rgb = static_cast<uint8_t*>(GeneralAllocArray(uint64_t{dwWidth} * dwHeight, kRgbBytes));
  if (rgb == nullptr) return 0;
  const size_t rowBytes = size_t{dwWidth} * kRgbBytes;
  if (dwWidth != 0) {  // an empty row needs no pass over up to 2^32 rows
    for (uint32_t r = 0; r < dwHeight; ++r) {
      const uint8_t* row = SourceRow(pPixels, r, iPitch);
      if (dwDepth == 16) {
        ConvertRow<2, FromWord565>(rgb + r * rowBytes, row, dwWidth);
      } else {
        ConvertRow<4, FromBgrx>(rgb + r * rowBytes, row, dwWidth);
      }
    }
  }

  std::FILE* file = std::fopen(szFileName, "wb");
  if (file == nullptr) {
    GeneralFree(rgb);
    return 0;
  }
  // An image of no pixels is libjpeg's to refuse, after the file is created.
  JPEG_JOB job{};
  job.pPixels = rgb;
  job.dwWidth = dwWidth;
  job.dwHeight = dwHeight;
  job.pStream = file;
  job.iQuality = kQuality;
  CompressJPG(&job);
  const bool closed = platform::CloseWrittenFile(file);
  GeneralFree(rgb);
  return job.dwResult == 0 && closed ? 1 : 0;
}

}  // extern "C"

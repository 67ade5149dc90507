// The JPEG writer (torvane.h, "Image files"): CompressJPG (jpeg_driver.c) hands the frame's
// rows, read through the caller's pitch, to libjpeg. A 32-bit row goes as it is, since
// libjpeg reads blue, green, red, x itself; a 16-bit one, which libjpeg cannot read, is
// converted to red, green, blue by ConvertRow565 as the driver reaches it, into a buffer of a
// few rows. The writer allocates nothing itself: all the memory is libjpeg's, taken once the
// file is open. So a frame libjpeg would refuse only then (a side above its largest), or
// whose buffers could not even be addressed, is refused here first, before the file is
// opened and without a pixel read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "image/jpeg_driver.h"
#include "image/pixel_rows.h"
#include "platform/general_heap.h"
#include "platform/platform.h"
#include "torvane.h"

namespace tv {

namespace {

constexpr int32_t kQuality = 100;

// A 5-6-5 row as red, green, blue bytes, one load and one four-byte store per pixel: each
// pixel's store writes a fourth byte that the next pixel's red overwrites, and the row's last
// pixel is stored as three, so nothing lands past the row. width is at least 1.
void ConvertRow565(uint8_t* out, const uint8_t* row, uint32_t width) {
  const uint32_t last = width - 1;
  for (uint32_t x = 0; x < last; ++x) {
    const uint32_t pixel = Rgb565(Word565(row + size_t{x} * 2));
    std::memcpy(out + size_t{x} * kJpegRgbBytes, &pixel, 4);
  }
  const uint32_t pixel = Rgb565(Word565(row + size_t{last} * 2));
  std::memcpy(out + size_t{last} * kJpegRgbBytes, &pixel, kJpegRgbBytes);
}

}  // namespace

}  // namespace tv

using namespace tv;

extern "C" {

TORVANE_API uint32_t TORVANE_CALL WriteJPG(const char* szFileName, const void* pPixels, uint32_t dwWidth,
                                           uint32_t dwHeight, int32_t iPitch, uint32_t dwDepth) {
  if (dwDepth != 16 && dwDepth != 32) return 0;
  if (dwWidth > kJpegLargestSide || dwHeight > kJpegLargestSide) return 0;
  // libjpeg keeps the whole image's coefficients (optimised tables take two passes), about 3
  // bytes a pixel at 4:2:0; a frame for which that cannot be addressed would only fail later.
  if (!ArrayFits(uint64_t{dwWidth} * dwHeight, kJpegRgbBytes)) return 0;

  std::FILE* file = std::fopen(szFileName, "wb");
  if (file == nullptr) return 0;
  JPEG_JOB job{};
  job.pPixels = static_cast<const uint8_t*>(pPixels);
  job.iPitch = iPitch;
  job.dwPixelBytes = dwDepth == 32 ? kJpegBgrxBytes : kJpegRgbBytes;
  job.pfnConvertRow = dwDepth == 32 ? nullptr : ConvertRow565;
  job.dwWidth = dwWidth;
  job.dwHeight = dwHeight;
  job.pStream = file;
  job.iQuality = kQuality;
  // An image of no pixels is libjpeg's to refuse, after the file is created.
  CompressJPG(&job);
  const bool closed = platform::CloseWrittenFile(file);
  return job.dwResult == 0 && closed ? 1 : 0;
}

}  // extern "C"

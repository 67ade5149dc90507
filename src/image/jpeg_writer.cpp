// The JPEG writer (torvane.h, "Image files"): CompressJPG (jpeg_driver.c) hands the frame's
// rows to libjpeg. A 32-bit frame goes as it is, rows read through the caller's pitch, since
// libjpeg reads blue, green, red, x itself; a 16-bit one, which libjpeg cannot read, is first
// converted whole into one buffer of RGB rows, before the file is opened, so a frame whose
// buffer cannot be had leaves no file behind. What libjpeg refuses of a frame only once the
// file is open (a side above its largest) is refused here first, before anything is
// allocated or opened.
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
  // libjpeg keeps the whole image's coefficients (optimised tables take two passes), about as
  // many bytes as an RGB copy; a frame whose copy cannot be addressed is refused before the
  // file is opened at either depth, as the 16-bit copy itself would be.
  const uint64_t pixelCount = uint64_t{dwWidth} * dwHeight;
  if (!ArrayFits(pixelCount, kJpegRgbBytes)) return 0;

  JPEG_JOB job{};
  job.dwWidth = dwWidth;
  job.dwHeight = dwHeight;
  job.iQuality = kQuality;
  uint8_t* rgb = nullptr;
  if (dwDepth == 32) {
    job.pPixels = static_cast<const uint8_t*>(pPixels);
    job.iPitch = iPitch;
    job.dwPixelBytes = kJpegBgrxBytes;
  } else {
    rgb = static_cast<uint8_t*>(GeneralAllocArray(pixelCount, kJpegRgbBytes));
    if (rgb == nullptr) return 0;
    const size_t rowBytes = size_t{dwWidth} * kJpegRgbBytes;
    if (dwWidth != 0) {  // an empty row needs no pass over the rows
      for (uint32_t r = 0; r < dwHeight; ++r) ConvertRow565(rgb + r * rowBytes, SourceRow(pPixels, r, iPitch), dwWidth);
    }
    job.pPixels = rgb;
    job.iPitch = static_cast<int32_t>(rowBytes);  // at most 65500 * 3
    job.dwPixelBytes = kJpegRgbBytes;
  }

  std::FILE* file = std::fopen(szFileName, "wb");
  if (file == nullptr) {
    GeneralFree(rgb);
    return 0;
  }
  // An image of no pixels is libjpeg's to refuse, after the file is created.
  job.pStream = file;
  CompressJPG(&job);
  const bool closed = platform::CloseWrittenFile(file);
  GeneralFree(rgb);
  return job.dwResult == 0 && closed ? 1 : 0;
}

}  // extern "C"

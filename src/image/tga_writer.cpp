// The TGA writer (torvane.h, "Image files"): a frame in memory saved as an uncompressed 24-bit
// TGA file, bottom row first. The pixels are converted into one buffer and written with one
// call after the 18-byte header, so a frame costs two writes whatever its size.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "image/pixel_rows.h"
#include "platform/general_heap.h"
#include "platform/platform.h"
#include "torvane.h"

namespace tv {

namespace {

// One pixel of the file, in its byte order.
struct BgrPixel {
  uint8_t blue, green, red;
};
static_assert(sizeof(BgrPixel) == 3, "file pixels are three bytes");

constexpr uint32_t kLargestSide = 65535;  // the header holds sides in 16 bits
constexpr size_t kHeaderBytes = 18;
constexpr uint8_t kTrueColour = 2;  // image type: uncompressed, no colour map
constexpr uint8_t kFileDepth = 24;

// The header with every field 0 but the type, the size and the depth; descriptor 0 puts the
// origin at the lower left, with no alpha bits.
std::array<uint8_t, kHeaderBytes> Header(uint32_t width, uint32_t height) {
  std::array<uint8_t, kHeaderBytes> header{};
  header[2] = kTrueColour;
  header[12] = static_cast<uint8_t>(width);
  header[13] = static_cast<uint8_t>(width >> 8);
  header[14] = static_cast<uint8_t>(height);
  header[15] = static_cast<uint8_t>(height >> 8);
  header[16] = kFileDepth;
  return header;
}

void ConvertRow(BgrPixel* out, const uint8_t* row, uint32_t width, uint32_t depth) {
  switch (depth) {
    case 16:
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t rgb = Rgb565(Word565(row + 2 * x));
        out[x] = {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)};
      }
      break;
    case 24:
      std::memcpy(out, row, size_t{width} * sizeof(BgrPixel));
      break;
    case 32:
      for (uint32_t x = 0; x < width; ++x) out[x] = {row[4 * x], row[4 * x + 1], row[4 * x + 2]};
      break;
  }
}

}  // namespace

}  // namespace tv

using namespace tv;

extern "C" {

TORVANE_API uint32_t TORVANE_CALL WriteTGA(const char* szFileName, const void* pPixels, uint32_t dwWidth,
                                           uint32_t dwHeight, int32_t iPitch, uint32_t dwDepth) {
  if (dwDepth != 16 && dwDepth != 24 && dwDepth != 32) return 0;
  if (dwWidth > kLargestSide || dwHeight > kLargestSide) return 0;

  std::FILE* file = std::fopen(szFileName, "wb");
  if (file == nullptr) return 0;
  const std::array<uint8_t, kHeaderBytes> header = Header(dwWidth, dwHeight);
  const bool headerWritten = std::fwrite(header.data(), 1, header.size(), file) == header.size();

  const uint64_t pixelCount = uint64_t{dwWidth} * dwHeight;
  BgrPixel* data = GeneralNewArray<BgrPixel>(pixelCount);  // null when the target cannot hold it
  bool written = headerWritten && data != nullptr;
  if (data != nullptr) {
    for (uint32_t r = 0; r < dwHeight; ++r)  // the file's first row is the frame's last
      ConvertRow(data + size_t{r} * dwWidth, SourceRow(pPixels, dwHeight - 1 - r, iPitch), dwWidth, dwDepth);
    const size_t bytes = static_cast<size_t>(pixelCount) * sizeof(BgrPixel);
    written = written && std::fwrite(data, 1, bytes, file) == bytes;
    GeneralFree(data);
  }
  const bool closed = platform::CloseWrittenFile(file);
  return written && closed ? 1 : 0;
}

}  // extern "C"

// What the image-file writers' tests share: a folder of its own per test, whole-file reads
// and writes, and a caller's frame with guard bytes around it and between its rows.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace image_file_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

// Each test writes into a folder of its own, removed afterwards.
class FileFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/torvane-image-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string PathOf(const char* name) const { return (folder_ / name).string(); }

  fs::path folder_;
};

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

struct GuardedFrame {
  uint32_t width, height, bytesPerPixel;
  size_t stride;
  bool upward;
  Bytes memory;

  GuardedFrame(uint32_t w, uint32_t h, uint32_t bpp, size_t gap = 0, bool up = false)
      : width(w), height(h), bytesPerPixel(bpp), stride(size_t{w} * bpp + gap), upward(up),
        memory(2 * kGuardBytes + stride * h, kGuard) {}

  int32_t Pitch() const { return static_cast<int32_t>(upward ? -static_cast<int64_t>(stride) : stride); }
  uint8_t* Pixel(uint32_t x, uint32_t y) {
    const size_t row = upward ? height - 1 - y : y;
    return memory.data() + kGuardBytes + row * stride + size_t{x} * bytesPerPixel;
  }
  const void* Top() { return Pixel(0, 0); }

  // Stores a colour in the frame's format: blue, green, red, alpha bytes, or a 5-6-5 word.
  void Set(uint32_t x, uint32_t y, uint8_t red, uint8_t green, uint8_t blue) {
    uint8_t* p = Pixel(x, y);
    if (bytesPerPixel == 2) {
      const uint16_t word = static_cast<uint16_t>((red >> 3) << 11 | (green >> 2) << 5 | blue >> 3);
      p[0] = static_cast<uint8_t>(word);
      p[1] = static_cast<uint8_t>(word >> 8);
    } else {
      p[0] = blue, p[1] = green, p[2] = red, p[3] = static_cast<uint8_t>(x * 37 + y);  // alpha is ignored
    }
  }
  void FillRandom(uint32_t seed) {
    std::mt19937 rng(seed);
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x)
        for (uint32_t b = 0; b < bytesPerPixel; ++b) Pixel(x, y)[b] = static_cast<uint8_t>(rng());
  }};

}  // namespace image_file_test

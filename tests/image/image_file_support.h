// What the image-file writers' tests share: a folder of its own per test, whole-file reads
// and writes, and a caller's frame with guard bytes around it and between its rows.
#pragma once

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <io.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstdio>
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
  // Under the system's temporary folder: TMPDIR or /tmp, Windows' TEMP on Windows.
  void SetUp() override {
    std::random_device entropy;
    for (int attempt = 0; attempt < 100 && folder_.empty(); ++attempt) {
      const fs::path candidate = fs::temp_directory_path() / ("torvane-image-" + std::to_string(entropy()));
      if (fs::create_directory(candidate)) folder_ = candidate;
    }
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string PathOf(const char* name) const { return (folder_ / name).string(); }

  fs::path folder_;
};

// Files this process holds open: the C runtime's descriptors on Windows (the writers open
// theirs with fopen), the kernel's on Linux.
inline size_t OpenDescriptors() {
#if defined(_WIN32)
  size_t open = 0;
  for (int descriptor = 0; descriptor < 2048; ++descriptor) open += _get_osfhandle(descriptor) != -1;
  return open;
#else
  return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
#endif
}

// A file every write to fails on, as on a full disk: Linux's /dev/full, which Wine shows a
// Windows program as Z:\dev\full (opened without creating, so a real Windows has none).
// Empty where there is none.
inline std::string FullDevice() {
#if defined(_WIN32)
  const char* path = "Z:\\dev\\full";
  std::FILE* file = std::fopen(path, "rb+");
  if (file == nullptr) return {};
  std::fclose(file);
  return path;
#else
  return fs::exists("/dev/full") ? "/dev/full" : "";
#endif
}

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

// The TGA writer: the files byte for byte (the header table, the bottom row first, each
// depth's conversion) from guarded frames with gaps and negative pitches, the refusals made
// before the file is created, write, close and allocation failures, and the files read back
// by an independent reader (stb_image).
#define STB_IMAGE_IMPLEMENTATION  // stb_image is compiled here for every image test
#define STBI_ONLY_TGA
#define STBI_ONLY_JPEG
#include <stb_image.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "image_file_support.h"
#include "torvane.h"

namespace {

using namespace image_file_test;

constexpr size_t kHeaderBytes = 18;

class TgaWriter : public FileFolderTest {};

// The file's three bytes (blue, green, red) for a source pixel, by the depth table.
void AppendFilePixel(Bytes& out, const uint8_t* pixel, uint32_t depth) {
  if (depth == 16) {
    const uint32_t word = pixel[0] | pixel[1] << 8;
    out.insert(out.end(), {uint8_t((word << 3) & 0xFF), uint8_t((word >> 3) & 0xFC), uint8_t((word >> 8) & 0xF8)});
  } else {
    out.insert(out.end(), {pixel[0], pixel[1], pixel[2]});
  }
}

Bytes Header(uint32_t width, uint32_t height) {
  return {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height),
          uint8_t(height >> 8), 24, 0};
}

// The whole file a frame should give: the header, then the rows from the bottom up.
Bytes ExpectedFile(GuardedFrame& frame) {
  Bytes file = Header(frame.width, frame.height);
  for (uint32_t y = frame.height; y-- > 0;)
    for (uint32_t x = 0; x < frame.width; ++x) AppendFilePixel(file, frame.Pixel(x, y), frame.bytesPerPixel * 8);
  return file;
}

uint32_t WriteFrame(const std::string& path, GuardedFrame& frame) {
  return WriteTGA(path.c_str(), frame.Top(), frame.width, frame.height, frame.Pitch(), frame.bytesPerPixel * 8);
}

TEST_F(TgaWriter, TwoByTwoAt24BitsIsTheHeaderThenTheBottomRow) {
  GuardedFrame frame(2, 2, 3, 2);
  const uint8_t a[] = {1, 2, 3}, b[] = {4, 5, 6}, c[] = {7, 8, 9}, d[] = {10, 11, 12};
  std::copy(a, a + 3, frame.Pixel(0, 0));
  std::copy(b, b + 3, frame.Pixel(1, 0));
  std::copy(c, c + 3, frame.Pixel(0, 1));
  std::copy(d, d + 3, frame.Pixel(1, 1));
  const Bytes before = frame.memory;

  const std::string path = PathOf("2x2.tga");
  ASSERT_EQ(WriteFrame(path, frame), 1u);
  const Bytes expected = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0,
                          7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6};
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_EQ(frame.memory, before) << "the source, its gaps or its guards changed";
}

TEST_F(TgaWriter, HeaderHoldsEachSideLittleEndian) {
  struct Case {
    uint32_t width, height;
  };
  for (const Case& c : {Case{291, 2}, Case{2, 513}, Case{65535, 1}, Case{1, 65535}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    GuardedFrame frame(c.width, c.height, 4);
    frame.FillRandom(c.width);
    const std::string path = PathOf("sides.tga");
    ASSERT_EQ(WriteFrame(path, frame), 1u);
    const Bytes file = ReadFile(path);
    ASSERT_EQ(file.size(), kHeaderBytes + size_t{c.width} * c.height * 3);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + kHeaderBytes), Header(c.width, c.height));
    EXPECT_EQ(file, ExpectedFile(frame));
  }
}

TEST_F(TgaWriter, SixteenBitWordsKeepEachChannelInTheTopBits) {
  struct Case {
    uint16_t word;
    uint8_t blue, green, red;
  };
  const Case cases[] = {{0xFFFF, 0xF8, 0xFC, 0xF8}, {0xF800, 0x00, 0x00, 0xF8}, {0x07E0, 0x00, 0xFC, 0x00},
                        {0x001F, 0xF8, 0x00, 0x00}, {0x1234, 0xA0, 0x44, 0x10}, {0x0000, 0, 0, 0}};
  const uint32_t count = std::size(cases);
  GuardedFrame frame(count, 1, 2, 1);
  for (uint32_t i = 0; i < count; ++i) {
    frame.Pixel(i, 0)[0] = static_cast<uint8_t>(cases[i].word);  // little-endian
    frame.Pixel(i, 0)[1] = static_cast<uint8_t>(cases[i].word >> 8);
  }
  const std::string path = PathOf("565.tga");
  ASSERT_EQ(WriteFrame(path, frame), 1u);
  const Bytes file = ReadFile(path);
  ASSERT_EQ(file.size(), kHeaderBytes + 3 * count);
  for (uint32_t i = 0; i < count; ++i) {
    SCOPED_TRACE(testing::Message() << std::hex << cases[i].word);
    EXPECT_EQ(file[kHeaderBytes + 3 * i], cases[i].blue);
    EXPECT_EQ(file[kHeaderBytes + 3 * i + 1], cases[i].green);
    EXPECT_EQ(file[kHeaderBytes + 3 * i + 2], cases[i].red);
  }
}

TEST_F(TgaWriter, ThirtyTwoBitPixelsLoseTheirFourthByte) {
  GuardedFrame frame(2, 1, 4);
  const uint8_t bytes[] = {10, 20, 30, 40, 50, 60, 70, 80};
  std::copy(bytes, bytes + 8, frame.Pixel(0, 0));
  const std::string path = PathOf("32.tga");
  ASSERT_EQ(WriteFrame(path, frame), 1u);
  const Bytes file = ReadFile(path);
  EXPECT_EQ(Bytes(file.begin() + kHeaderBytes, file.end()), (Bytes{10, 20, 30, 50, 60, 70}));
}

// Every depth over rows with gaps (odd ones too) and over rows walked up through memory: the
// file is exactly the pixels, bottom row first, and no byte of a gap or guard is read into it
// or written.
TEST_F(TgaWriter, GappedAndNegativePitchesGiveTheFrameBottomUp) {
  struct Case {
    uint32_t bytesPerPixel;
    size_t gap;
    bool upward;
  };
  uint32_t seed = 1;
  for (uint32_t bpp : {2u, 3u, 4u}) {
    for (const Case& c : {Case{bpp, 0, false}, Case{bpp, 5, false}, Case{bpp, 0, true}, Case{bpp, 3, true}}) {
      SCOPED_TRACE(testing::Message() << "depth " << 8 * c.bytesPerPixel << ", gap " << c.gap
                                      << (c.upward ? ", negative pitch" : ""));
      GuardedFrame frame(7, 5, c.bytesPerPixel, c.gap, c.upward);
      frame.FillRandom(seed++);
      const Bytes before = frame.memory;
      const std::string path = PathOf("pitch.tga");
      ASSERT_EQ(WriteFrame(path, frame), 1u);
      EXPECT_EQ(ReadFile(path), ExpectedFile(frame));
      EXPECT_EQ(frame.memory, before);
    }
  }
}

TEST_F(TgaWriter, NoPixelsWriteTheHeaderAlone) {
  struct Case {
    uint32_t width, height;
  };
  for (const Case& c : {Case{0, 5}, Case{5, 0}, Case{0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    GuardedFrame frame(c.width, c.height, 4);
    const std::string path = PathOf("empty.tga");
    ASSERT_EQ(WriteFrame(path, frame), 1u);
    EXPECT_EQ(ReadFile(path), Header(c.width, c.height));
  }
}

// A refused call opens nothing: the file already there keeps its bytes.
TEST_F(TgaWriter, BadDepthsAndSidesAreRefusedBeforeTheFileIsCreated) {
  struct Case {
    uint32_t width, height, depth;
  };
  const Case cases[] = {{4, 4, 0},     {4, 4, 8},     {4, 4, 15},         {4, 4, 23},
                        {4, 4, 25},    {4, 4, 31},    {4, 4, 33},         {4, 4, 64},
                        {65536, 1, 32}, {1, 65536, 32}, {0xFFFFFFFF, 1, 16}, {1, 0xFFFFFFFF, 24}};
  const std::string path = PathOf("kept.tga");
  const Bytes kept = {'k', 'e', 'e', 'p'};
  GuardedFrame frame(4, 4, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at depth " << c.depth);
    WriteFile(path, kept);
    EXPECT_EQ(WriteTGA(path.c_str(), frame.Top(), c.width, c.height, frame.Pitch(), c.depth), 0u);
    EXPECT_EQ(ReadFile(path), kept);
    EXPECT_FALSE(fs::exists(PathOf("absent.tga")));
    EXPECT_EQ(WriteTGA(PathOf("absent.tga").c_str(), frame.Top(), c.width, c.height, frame.Pitch(), c.depth), 0u);
    EXPECT_FALSE(fs::exists(PathOf("absent.tga")));
  }
}

TEST_F(TgaWriter, AFolderThatDoesNotExistGivesZeroAndCreatesNothing) {
  GuardedFrame frame(3, 3, 3);
  const std::string path = PathOf("missing/frame.tga");
  EXPECT_EQ(WriteFrame(path, frame), 0u);
  EXPECT_FALSE(fs::exists(PathOf("missing")));
}

TEST_F(TgaWriter, AnExistingFileIsCutToTheNewImage) {
  const std::string path = PathOf("old.tga");
  WriteFile(path, Bytes(5000, 0x77));
  GuardedFrame frame(3, 2, 4);
  frame.FillRandom(9);
  ASSERT_EQ(WriteFrame(path, frame), 1u);
  EXPECT_EQ(ReadFile(path), ExpectedFile(frame));
}

// A full disk shows in the pixel write, or, for a header alone that the stream still holds,
// in the close.
TEST_F(TgaWriter, AFullDiskGivesZero) {
  const std::string full = FullDevice();
  if (full.empty()) GTEST_SKIP() << "no full device here";
  GuardedFrame frame(64, 64, 4), none(0, 0, 4);
  frame.FillRandom(3);
  const size_t descriptors = OpenDescriptors();
  EXPECT_EQ(WriteFrame(full, frame), 0u);
  EXPECT_EQ(WriteFrame(full, none), 0u);
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

// On a 32-bit target the pixel buffer of the largest frame (12.9 GB) cannot be addressed: the
// header is written, the file closed, and the call gives 0 without reading a pixel.
TEST_F(TgaWriter, APixelBufferThatCannotBeHadGivesZeroAndClosesTheFile) {
  if (sizeof(size_t) > 4) GTEST_SKIP() << "a 64-bit target can address this buffer";
  const uint8_t pixel[4] = {};
  const std::string path = PathOf("huge.tga");
  const size_t descriptors = OpenDescriptors();
  EXPECT_EQ(WriteTGA(path.c_str(), pixel, 65535, 65535, 0, 32), 0u);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_EQ(ReadFile(path), Header(65535, 65535));
}

// stb_image reads each depth's file back as the frame, right side up.
TEST_F(TgaWriter, AnotherReaderSeesTheFrame) {
  for (uint32_t bpp : {2u, 3u, 4u}) {
    SCOPED_TRACE(testing::Message() << "depth " << 8 * bpp);
    GuardedFrame frame(37, 23, bpp, 6);
    frame.FillRandom(100 + bpp);
    const std::string path = PathOf("read.tga");
    ASSERT_EQ(WriteFrame(path, frame), 1u);

    const Bytes file = ReadFile(path);
    int width = 0, height = 0, channels = 0;
    stbi_uc* rgb = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 3);
    ASSERT_NE(rgb, nullptr) << stbi_failure_reason();
    EXPECT_EQ(width, 37);
    EXPECT_EQ(height, 23);
    EXPECT_EQ(channels, 3);
    size_t mismatches = 0;
    for (uint32_t y = 0; y < frame.height; ++y) {
      for (uint32_t x = 0; x < frame.width; ++x) {
        Bytes bgr;
        AppendFilePixel(bgr, frame.Pixel(x, y), 8 * bpp);
        const stbi_uc* read = rgb + 3 * (size_t{y} * frame.width + x);
        mismatches += read[0] != bgr[2] || read[1] != bgr[1] || read[2] != bgr[0];
      }
    }
    stbi_image_free(rgb);
    EXPECT_EQ(mismatches, 0u);
  }
}

}  // namespace

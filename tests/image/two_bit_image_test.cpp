// Two-bit images: the packed layout on worked bytes and on every byte value, the three pixel
// edits (the place of the pixel, saturation, the value's two low bits), conversions of whole
// groups only, and the vector paths against plain transcriptions of the definitions on
// random images of odd sizes, at odd addresses and with gaps between the 16-bit rows. Every
// destination is compared whole, with guard bytes after it and in the gaps.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "torvane.h"

namespace {

constexpr size_t kGuardBytes = 24;

// ---- Plain transcriptions of the definitions, a byte at a time --------------------------------

void Plain8BitTo2Bit(uint8_t* dest, const uint8_t* src, uint32_t width, uint32_t height) {
  const uint32_t groups = width * height / 4;
  for (uint32_t g = 0; g < groups; ++g) {
    uint32_t packed = 0;
    for (uint32_t j = 0; j < 4; ++j) packed |= (src[4 * g + j] / 64u) << (2 * j);
    dest[g] = static_cast<uint8_t>(packed);
  }
}

void Plain2BitTo8Bit(uint8_t* dest, const uint8_t* src, uint32_t width, uint32_t height) {
  const uint32_t groups = width * height / 4;
  for (uint32_t g = 0; g < groups; ++g)
    for (uint32_t j = 0; j < 4; ++j) dest[4 * g + j] = static_cast<uint8_t>((src[g] >> (2 * j) & 3) * 64);
}

void Plain2BitTo16Bit(unsigned char* dest, const uint8_t* src, uint32_t width, uint32_t height, uint32_t pitch) {
  for (uint32_t y = 0; y < height; ++y) {
    unsigned char* row = dest + size_t{y} * pitch;
    for (uint32_t b = 0; b < width / 4; ++b, ++src)
      for (uint32_t j = 0; j < 4; ++j) {
        const uint32_t level = *src >> (2 * j) & 3;
        const auto pixel = static_cast<uint16_t>(level << 14 | level << 12 | 0x0FFF);
        std::memcpy(row + 8 * b + 2 * j, &pixel, 2);
      }
  }
}

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t count) {
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

std::vector<uint8_t> EveryByteValue() {
  std::vector<uint8_t> bytes(256);
  for (uint32_t v = 0; v < 256; ++v) bytes[v] = static_cast<uint8_t>(v);
  return bytes;
}

uint32_t LevelOf(const std::vector<uint8_t>& image, size_t pixel) { return image[pixel / 4] >> (2 * (pixel % 4)) & 3; }

// ---- Layout -------------------------------------------------------------------------------------

TEST(TwoBitImage, WorkedBytesConvertBothWays) {
  // 0, 64, 128, 192 and the thresholds 63, 64, 191, 255 both pack to levels 0, 1, 2, 3.
  for (const std::vector<uint8_t>& pixels : {std::vector<uint8_t>{0, 64, 128, 192}, {63, 64, 191, 255}}) {
    uint8_t packed[2] = {0x5A, 0x5A};
    Convert8BitTo2BitImage(packed, pixels.data(), 4, 1);
    EXPECT_EQ(packed[0], 0xE4);
    EXPECT_EQ(packed[1], 0x5A);
  }
  uint8_t pixels[5] = {1, 1, 1, 1, 0x5A};
  const uint8_t packed = 0xE4;
  Convert2BitTo8BitImage(pixels, &packed, 2, 2);
  EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 5), (std::vector<uint8_t>{0, 64, 128, 192, 0x5A}));

  uint16_t texels[5] = {0, 0, 0, 0, 0x5A5A};
  Convert2BitTo16BitImageWithPitch(texels, &packed, 4, 1, 8);
  EXPECT_EQ(std::vector<uint16_t>(texels, texels + 5), (std::vector<uint16_t>{0x0FFF, 0x5FFF, 0xAFFF, 0xFFFF, 0x5A5A}));
}

// Every byte value through the vector paths (1,024 pixels): packed bytes come back as they
// were, and 8-bit pixels come back with their low six bits cleared.
TEST(TwoBitImage, RoundTripsOverEveryByteValue) {
  const std::vector<uint8_t> values = EveryByteValue();
  std::vector<uint8_t> pixels(1024), packed(256);
  Convert2BitTo8BitImage(pixels.data(), values.data(), 32, 32);
  Convert8BitTo2BitImage(packed.data(), pixels.data(), 32, 32);
  EXPECT_EQ(packed, values);

  Convert8BitTo2BitImage(packed.data(), values.data(), 16, 16);
  Convert2BitTo8BitImage(pixels.data(), packed.data(), 16, 16);
  for (uint32_t v = 0; v < 256; ++v) ASSERT_EQ(pixels[v], v & 0xC0) << v;
}

// Only whole groups of four are converted: the bytes a conversion would reach for the last
// one to three pixels, and everything of an image below four pixels, keep their contents.
TEST(TwoBitImage, ConversionsLeaveThePixelsPastTheLastWholeGroup) {
  struct Case {
    uint32_t width, height, groups;
  };
  const Case cases[] = {{1, 1, 0}, {3, 1, 0}, {1, 3, 0}, {0, 9, 0}, {9, 0, 0}, {5, 3, 3}, {2, 2, 1}, {7, 1, 1}};
  std::mt19937 rng(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    const std::vector<uint8_t> source = RandomBytes(rng, 64);
    std::vector<uint8_t> out(64, 0x5A), expected(64, 0x5A);
    Convert8BitTo2BitImage(out.data(), source.data(), c.width, c.height);
    Plain8BitTo2Bit(expected.data(), source.data(), c.width, c.height);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(out[c.groups], 0x5A);

    out.assign(64, 0x5A);
    expected.assign(64, 0x5A);
    Convert2BitTo8BitImage(out.data(), source.data(), c.width, c.height);
    Plain2BitTo8Bit(expected.data(), source.data(), c.width, c.height);
    EXPECT_EQ(out, expected);
  }
}

TEST(TwoBitImage, SixteenBitExpansionOfTooNarrowOrEmptyImagesWritesNothing) {
  const uint8_t packed[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (const auto& size : {std::pair<uint32_t, uint32_t>{3, 5}, {1, 1}, {0, 2}, {4, 0}, {64, 0}}) {
    std::vector<uint8_t> out(64, 0x5A);
    Convert2BitTo16BitImageWithPitch(out.data(), packed, size.first, size.second, 8);
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0x5A)) << size.first << " x " << size.second;
  }
}

// ---- Pixel edits --------------------------------------------------------------------------------

enum class Edit { kSet, kAdd, kSub };

void Apply(Edit edit, uint8_t* image, uint32_t x, uint32_t y, uint32_t width, uint32_t value) {
  // The height is not read: 0 stands in for it.
  switch (edit) {
    case Edit::kSet:
      return SetPixel2BitImage(image, x, y, width, 0, value);
    case Edit::kAdd:
      return AddPixel2BitImage(image, x, y, width, 0, value);
    case Edit::kSub:
      return SubPixel2BitImage(image, x, y, width, 0, value);
  }
}

// Each case at every pixel of a 12 x 3 image of random levels: the pixel gets the expected
// level and every other bit of the image stays as it was.
TEST(TwoBitImage, EditsChangeOnePixelBySaturatingTheLowTwoBitsOfTheValue) {
  struct Case {
    Edit edit;
    uint32_t before, value, after;
  };
  const Case cases[] = {
      {Edit::kSet, 0, 2, 2},          {Edit::kSet, 3, 0, 0}, {Edit::kSet, 1, 5, 1}, {Edit::kSet, 2, 4, 0},
      {Edit::kSet, 0, 0xFFFFFFFF, 3}, {Edit::kAdd, 2, 3, 3}, {Edit::kAdd, 3, 3, 3}, {Edit::kAdd, 1, 1, 2},
      {Edit::kAdd, 0, 3, 3},          {Edit::kAdd, 1, 5, 2}, {Edit::kAdd, 2, 4, 2}, {Edit::kSub, 1, 3, 0},
      {Edit::kSub, 3, 1, 2},          {Edit::kSub, 3, 3, 0}, {Edit::kSub, 0, 1, 0}, {Edit::kSub, 2, 4, 2},
      {Edit::kSub, 3, 6, 1},
  };
  constexpr uint32_t kWidth = 12, kHeight = 3;
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        SCOPED_TRACE(testing::Message() << "edit " << static_cast<int>(c.edit) << ", " << c.before << " with "
                                        << c.value << ", at (" << x << ", " << y << ")");
        std::vector<uint8_t> image = RandomBytes(rng, kWidth * kHeight / 4 + kGuardBytes);
        const size_t pixel = y * kWidth + x;
        image[pixel / 4] =
            static_cast<uint8_t>((image[pixel / 4] & ~(3u << (2 * (pixel % 4)))) | c.before << (2 * (pixel % 4)));
        std::vector<uint8_t> expected = image;
        expected[pixel / 4] =
            static_cast<uint8_t>((expected[pixel / 4] & ~(3u << (2 * (pixel % 4)))) | c.after << (2 * (pixel % 4)));
        Apply(c.edit, image.data(), x, y, kWidth, c.value);
        ASSERT_EQ(LevelOf(image, pixel), c.after);
        ASSERT_EQ(image, expected);
      }
  }
}

TEST(TwoBitImage, SetPixelOfTheSecondRowFindsItsByte) {
  std::vector<uint8_t> image(4, 0);
  SetPixel2BitImage(image.data(), 5, 0, 8, 2, 2);  // pixel 5: byte 1, bits 2-3
  EXPECT_EQ(image, (std::vector<uint8_t>{0, 0x08, 0, 0}));
  SetPixel2BitImage(image.data(), 3, 1, 8, 2, 3);  // pixel 11: byte 2, bits 6-7
  EXPECT_EQ(image, (std::vector<uint8_t>{0, 0x08, 0xC0, 0}));
}

// ---- Vector paths against the plain definitions ----------------------------------------------

// Random sizes from one pixel to several vector blocks with every tail length, random bytes
// with every value present, the images at every alignment: the whole destination, guard
// bytes after it included, is the plain one's.
TEST(TwoBitImage, ConversionsMatchThePlainDefinitionOnRandomImages) {
  std::mt19937 rng(2024);
  std::uniform_int_distribution<uint32_t> width(1, 300), height(1, 6), offset(0, 15);
  for (int round = 0; round < 400; ++round) {
    const uint32_t w = width(rng), h = height(rng), pixels = w * h;
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    const uint32_t in = offset(rng), out = offset(rng);

    std::vector<uint8_t> source = RandomBytes(rng, in + pixels);
    if (round == 0) std::memcpy(source.data() + in, EveryByteValue().data(), pixels < 256 ? pixels : 256);
    std::vector<uint8_t> packed = RandomBytes(rng, out + pixels / 4 + kGuardBytes), expected = packed;
    Convert8BitTo2BitImage(packed.data() + out, source.data() + in, w, h);
    Plain8BitTo2Bit(expected.data() + out, source.data() + in, w, h);
    ASSERT_EQ(packed, expected);

    const std::vector<uint8_t> packedSource = RandomBytes(rng, in + pixels / 4);
    std::vector<uint8_t> pixelsOut = RandomBytes(rng, out + pixels + kGuardBytes);
    expected = pixelsOut;
    Convert2BitTo8BitImage(pixelsOut.data() + out, packedSource.data() + in, w, h);
    Plain2BitTo8Bit(expected.data() + out, packedSource.data() + in, w, h);
    ASSERT_EQ(pixelsOut, expected);
  }
}

// Widths in multiples of 4 up to several vector blocks a row, pitches from none to a gap of
// any length (odd ones too) and odd destination addresses: every row, and every gap byte
// between rows and after the last, is the plain one's.
TEST(TwoBitImage, SixteenBitExpansionMatchesThePlainDefinitionWithPitchGaps) {
  std::mt19937 rng(77);
  std::uniform_int_distribution<uint32_t> groups(1, 90), height(1, 5), gap(0, 40), offset(0, 15);
  for (int round = 0; round < 300; ++round) {
    const uint32_t w = 4 * groups(rng), h = height(rng);
    const uint32_t pitch = 2 * w + (round % 4 == 0 ? 0 : gap(rng)), out = offset(rng);
    SCOPED_TRACE(testing::Message() << w << " x " << h << ", pitch " << pitch);
    const std::vector<uint8_t> source = RandomBytes(rng, w * h / 4);
    std::vector<uint8_t> texels = RandomBytes(rng, out + size_t{h - 1} * pitch + 2 * w + kGuardBytes);
    std::vector<uint8_t> expected = texels;
    Convert2BitTo16BitImageWithPitch(texels.data() + out, source.data(), w, h, pitch);
    Plain2BitTo16Bit(expected.data() + out, source.data(), w, h, pitch);
    ASSERT_EQ(texels, expected);
  }
}

// A pitch shorter than the row (rows overlapping, down to all on one) writes the rows in
// order, each over the one before.
TEST(TwoBitImage, SixteenBitRowsThatOverlapAreWrittenInOrder) {
  std::mt19937 rng(5);
  const std::vector<uint8_t> source = RandomBytes(rng, 80 * 3 / 4);
  for (uint32_t pitch : {0u, 2u, 64u, 159u}) {
    std::vector<uint8_t> texels(2 * 160 + 2 * 80 + kGuardBytes, 0x5A), expected = texels;
    Convert2BitTo16BitImageWithPitch(texels.data(), source.data(), 80, 3, pitch);
    Plain2BitTo16Bit(expected.data(), source.data(), 80, 3, pitch);
    EXPECT_EQ(texels, expected) << "pitch " << pitch;
  }
}

}  // namespace

// Image maps and resizing: the attenuation map's levels, interior and refusals (huge radii
// included), the outline frames at every small size, texel colours and their places, the
// resize's mapping in float (the last pixel to land wins, gaps keep their contents, the last
// index of an enormous image clamped) and the power of two below a value. Every caller
// buffer carries guard bytes: pitch gaps and bytes after the image.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "torvane.h"

namespace {

constexpr uint8_t kGuard = 0x5A;
constexpr size_t kGuardBytes = 16;

// ---- Attenuation map ----------------------------------------------------------------------------

// The definition in exact integers, checked over whole maps: the interior only.
std::vector<uint8_t> PlainAttenuation(std::vector<uint8_t> map, uint32_t width, uint32_t height, int64_t radius) {
  const int64_t r2 = radius * radius;
  for (uint32_t y = 1; y + 1 < height; ++y)
    for (uint32_t x = 1; x + 1 < width; ++x) {
      const int64_t dx = int64_t{width / 2} - x, dy = int64_t{height / 2} - y, d2 = dx * dx + dy * dy;
      map[size_t{y} * width + x] = d2 < r2 ? static_cast<uint8_t>(double(r2 - d2) / double(r2) * 255.0) : 0;
    }
  return map;
}

TEST(AttenuationMap, WorkedLevelsOfA64By64MapOfRadius32) {
  std::vector<uint8_t> map(64 * 64 + kGuardBytes, kGuard);
  Create8BitsAttenuationMap(map.data(), 64, 64, 32);
  auto at = [&](uint32_t x, uint32_t y) { return map[y * 64 + x]; };
  EXPECT_EQ(at(32, 32), 255);
  EXPECT_EQ(at(32, 16), 191);  // 255 * 768 / 1024 = 191.25
  EXPECT_EQ(at(16, 32), 191);
  EXPECT_EQ(at(32, 1), 15);  // D2 = 961: 255 * 63 / 1024 = 15.7
  EXPECT_EQ(at(1, 1), 0);
  for (uint32_t i = 0; i < 64; ++i) {
    ASSERT_EQ(at(i, 0), kGuard) << "row 0, " << i;
    ASSERT_EQ(at(i, 63), kGuard) << "row 63, " << i;
    ASSERT_EQ(at(0, i), kGuard) << "column 0, " << i;
    ASSERT_EQ(at(63, i), kGuard) << "column 63, " << i;
  }
  for (size_t i = 64 * 64; i < map.size(); ++i) ASSERT_EQ(map[i], kGuard);
}

TEST(AttenuationMap, WholeMapsFollowTheDefinition) {
  struct Case {
    uint32_t width, height;
    int32_t radius;
  };
  const Case cases[] = {{3, 3, 1}, {3, 3, 2}, {5, 7, 2}, {8, 5, 4}, {4, 9, -3}, {17, 12, 6}, {10, 10, 0}, {9, 4, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", radius " << c.radius);
    const std::vector<uint8_t> before(size_t{c.width} * c.height + kGuardBytes, kGuard);
    std::vector<uint8_t> map = before;
    Create8BitsAttenuationMap(map.data(), c.width, c.height, c.radius);
    EXPECT_EQ(map, PlainAttenuation(before, c.width, c.height, c.radius));
  }
}

TEST(AttenuationMap, MapsWithoutAnInteriorAreLeftAsTheyAre) {
  for (const auto& size :
       {std::pair<uint32_t, uint32_t>{0, 0}, {0, 9}, {9, 0}, {1, 1}, {2, 9}, {9, 2}, {2, 2}, {1, 5}}) {
    std::vector<uint8_t> map(32, kGuard);
    Create8BitsAttenuationMap(map.data(), size.first, size.second, 4);
    EXPECT_EQ(map, std::vector<uint8_t>(32, kGuard)) << size.first << " x " << size.second;
  }
}

// Squares beyond 32 bits (46341^2 > 2^31, INT32_MIN^2 = 2^62) are exact: the map falls off
// from 255 as slowly as such a radius says, and no sanitizer sees an overflow.
TEST(AttenuationMap, RadiiBeyondA32BitSquareKeepTheirFalloff) {
  for (int32_t radius : {46341, -46341, 65536, INT32_MAX, INT32_MIN}) {
    SCOPED_TRACE(radius);
    std::vector<uint8_t> map(9 * 9, 0);
    Create8BitsAttenuationMap(map.data(), 9, 9, radius);
    EXPECT_EQ(map[4 * 9 + 4], 255);
    for (uint32_t y = 1; y < 8; ++y)
      for (uint32_t x = 1; x < 8; ++x) ASSERT_GE(map[y * 9 + x], 254) << x << ", " << y;
  }
}

// ---- Outlines -----------------------------------------------------------------------------------

using Outline = void(TORVANE_CALL*)(void*, uint32_t, uint32_t, uint32_t, uint32_t);

// Small sizes with gaps after every row: the frame pixels hold exactly the pixel, every
// other byte (interior, gaps, after the image) keeps its contents.
template <typename Pixel>
void CheckFrames(Outline outline, uint32_t value, Pixel pixel) {
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {1, 4}, {5, 1}, {2, 2}, {4, 3}, {5, 4}, {3, 6}};
  for (const auto& [width, height] : sizes)
    for (uint32_t gap : {0u, 3u, 8u}) {
      SCOPED_TRACE(testing::Message() << width << " x " << height << ", gap " << gap);
      const uint32_t pitch = width * sizeof(Pixel) + gap;
      std::vector<uint8_t> image(size_t{height} * pitch + kGuardBytes, kGuard), expected = image;
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
          if (y == 0 || y == height - 1 || x == 0 || x == width - 1)
            std::memcpy(&expected[y * pitch + x * sizeof(Pixel)], &pixel, sizeof pixel);
      outline(image.data(), width, height, pitch, value);
      EXPECT_EQ(image, expected);
    }
}

TEST(Outline, FourBytePixelsFillTheFrameOnly) { CheckFrames<uint32_t>(SetOutLineBorder4Bytes, 0xFF112233, 0xFF112233); }

TEST(Outline, TwoBytePixelsTakeTheLow16BitsOfTheValue) {
  CheckFrames<uint16_t>(SetOutLineBorder2Bytes, 0xDEAD1234, 0x1234);
}

TEST(Outline, EmptyImagesWriteNothing) {
  for (Outline outline : {Outline{SetOutLineBorder4Bytes}, Outline{SetOutLineBorder2Bytes}})
    for (const auto& size : {std::pair<uint32_t, uint32_t>{0, 0}, {0, 3}, {3, 0}}) {
      std::vector<uint8_t> image(64, kGuard);
      outline(image.data(), size.first, size.second, 16, 0xFFFFFFFF);
      EXPECT_EQ(image, std::vector<uint8_t>(64, kGuard)) << size.first << " x " << size.second;
    }
}

// ---- Texture planes -----------------------------------------------------------------------------

PLANE_TEXEL Texel(uint32_t colour, uint16_t x, uint16_t y) {
  PLANE_TEXEL texel;
  std::memset(&texel, 0xEE, sizeof texel);  // the caller's own bytes, never read
  texel.dwColour = colour;
  texel.wX = x;
  texel.wY = y;
  return texel;
}

TEXTURE_PLANE Plane(std::vector<PLANE_TEXEL>& texels) {
  TEXTURE_PLANE plane;
  std::memset(&plane, 0xEE, sizeof plane);
  plane.dwTexelNum = static_cast<uint32_t>(texels.size());
  plane.pTexels = texels.empty() ? nullptr : texels.data();
  return plane;
}

uint16_t PixelAt(const std::vector<uint8_t>& bitmap, uint32_t pitch, uint32_t x, uint32_t y) {
  uint16_t pixel;
  std::memcpy(&pixel, &bitmap[y * pitch + 2 * x], sizeof pixel);
  return pixel;
}

// The top 5, 6, 5 bits of each channel, alpha ignored; one below each step still rounds
// down.
TEST(TexturePlane, ColoursBecome565Pixels) {
  struct Case {
    uint32_t colour;
    uint16_t pixel;
  };
  const Case cases[] = {{0x12FF8040, 0xFC08}, {0x00000000, 0x0000}, {0xFFFFFFFF, 0xFFFF}, {0xFF070307, 0x0000},
                        {0x00080408, 0x0821}, {0x00F80000, 0xF800}, {0x0000FC00, 0x07E0}, {0x000000F8, 0x001F}};
  for (const Case& c : cases) {
    std::vector<PLANE_TEXEL> texels = {Texel(c.colour, 0, 0)};
    const TEXTURE_PLANE plane = Plane(texels);
    std::vector<uint8_t> bitmap(2 + kGuardBytes, kGuard);
    EXPECT_EQ(SetBitmapFromTexturePlane(bitmap.data(), 2, &plane, 1), 0u);
    EXPECT_EQ(PixelAt(bitmap, 2, 0, 0), c.pixel) << std::hex << c.colour;
    for (size_t i = 2; i < bitmap.size(); ++i) ASSERT_EQ(bitmap[i], kGuard);
  }
}

// Three planes (the middle one empty, its address null) over a 6 x 4 bitmap with a 4-byte
// gap after each row: each texel at its place, a later texel over an earlier one, the rest
// untouched.
TEST(TexturePlane, TexelsLandAtTheirPlacesInPlaneOrder) {
  constexpr uint32_t kPitch = 16;
  std::vector<PLANE_TEXEL> first = {Texel(0x00FF0000, 0, 0), Texel(0x0000FF00, 5, 3), Texel(0x000000FF, 2, 1),
                                    Texel(0x00FFFFFF, 4, 2)};
  std::vector<PLANE_TEXEL> none;
  std::vector<PLANE_TEXEL> second = {Texel(0x00FF8040, 2, 1), Texel(0x00000000, 4, 2), Texel(0x00FFFFFF, 4, 2)};
  const TEXTURE_PLANE planes[] = {Plane(first), Plane(none), Plane(second)};
  std::vector<uint8_t> bitmap(4 * kPitch + kGuardBytes, kGuard), expected = bitmap;
  auto put = [&](uint32_t x, uint32_t y, uint16_t pixel) { std::memcpy(&expected[y * kPitch + 2 * x], &pixel, 2); };
  put(0, 0, 0xF800);
  put(5, 3, 0x07E0);
  put(2, 1, 0xFC08);
  put(4, 2, 0xFFFF);
  EXPECT_EQ(SetBitmapFromTexturePlane(bitmap.data(), kPitch, planes, 3), 0u);
  EXPECT_EQ(bitmap, expected);

  // No planes: nothing written, still 0.
  EXPECT_EQ(SetBitmapFromTexturePlane(bitmap.data(), kPitch, planes, 0), 0u);
  EXPECT_EQ(bitmap, expected);
}

// ---- Resizing -----------------------------------------------------------------------------------

// Source pixels of bytesPerPixel bytes (up to 4), pixel k filled with 7 * k + (its byte
// number) + 1: every byte names its pixel and its place in it, and none is the guard.
std::vector<uint8_t> NumberedPixels(uint32_t count, uint32_t bytesPerPixel) {
  std::vector<uint8_t> pixels(size_t{count} * bytesPerPixel);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint8_t>(7 * (i / bytesPerPixel) + i % bytesPerPixel + 1);
  return pixels;
}

struct ResizeCase {
  const char* what;
  uint32_t srcWidth, srcHeight, destWidth, destHeight, bytesPerPixel;
  std::vector<int> landed;  // per destination pixel: the source pixel that stays there, or -1 for none
};

TEST(ResizeImage, EachDestinationPixelHoldsTheLastSourcePixelMappedOntoIt) {
  const ResizeCase cases[] = {
      {"4 x 1 to 2 x 1", 4, 1, 2, 1, 3, {1, 3}},
      {"2 x 1 to 4 x 1", 2, 1, 4, 1, 3, {0, -1, 1, -1}},
      {"1 x 4 to 1 x 2", 1, 4, 1, 2, 1, {1, 3}},
      // Columns 0, 1, 2 at 0, 0.667, 1.333; rows 0, 1 at 0, 2.
      {"3 x 2 to 2 x 4", 3, 2, 2, 4, 2, {1, 2, -1, -1, 4, 5, -1, -1}},
      {"same size", 3, 2, 3, 2, 4, {0, 1, 2, 3, 4, 5}},
      // The scale 0.7f is just below 0.7, but the float product 10 * 0.7f rounds to 7: source
      // column 10 lands on column 7 (column 6 keeps column 9).
      {"20 x 1 to 14 x 1", 20, 1, 14, 1, 1, {1, 2, 4, 5, 7, 8, 9, 11, 12, 14, 15, 17, 18, 19}},
  };
  for (const ResizeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> source = NumberedPixels(c.srcWidth * c.srcHeight, c.bytesPerPixel);
    const size_t destBytes = size_t{c.destWidth} * c.destHeight * c.bytesPerPixel;
    std::vector<uint8_t> dest(destBytes + kGuardBytes, kGuard), expected = dest;
    for (size_t d = 0; d < c.landed.size(); ++d)
      if (c.landed[d] >= 0)
        std::memcpy(&expected[d * c.bytesPerPixel], &source[size_t(c.landed[d]) * c.bytesPerPixel], c.bytesPerPixel);
    EXPECT_EQ(
        ResizeImage(dest.data(), c.destWidth, c.destHeight, source.data(), c.srcWidth, c.srcHeight, c.bytesPerPixel),
        1u);
    EXPECT_EQ(dest, expected);
  }
}

TEST(ResizeImage, NoPixelsOnEitherSideWritesNothing) {
  const std::vector<uint8_t> source = NumberedPixels(16, 4);
  const uint32_t sizes[][4] = {{0, 4, 4, 4}, {4, 0, 4, 4}, {4, 4, 0, 4}, {4, 4, 4, 0}, {0, 0, 0, 0}};
  for (const auto& s : sizes) {
    std::vector<uint8_t> dest(64, kGuard);
    EXPECT_EQ(ResizeImage(dest.data(), s[0], s[1], source.data(), s[2], s[3], 4), 1u);
    EXPECT_EQ(dest, std::vector<uint8_t>(64, kGuard)) << s[0] << " x " << s[1] << " from " << s[2] << " x " << s[3];
  }
}

// 8,565,692 source pixels onto 33 (the shortest source that shows it, onto 64 or fewer):
// the float scale and product round the last pixel's place up to 33.0, one past the end.
// It lands on the last pixel instead.
TEST(ResizeImage, FloatRoundingNeverCarriesAPixelPastTheDestination) {
  constexpr uint32_t kLong = 8565692, kShort = 33;
  ASSERT_EQ(static_cast<uint32_t>(static_cast<float>(kLong - 1) * (static_cast<float>(kShort) / kLong)), kShort);
  std::vector<uint8_t> source(kLong);
  for (uint32_t i = 0; i < kLong; ++i) source[i] = static_cast<uint8_t>(i % 251);
  for (bool rows : {false, true}) {
    SCOPED_TRACE(rows ? "rows" : "columns");
    std::vector<uint8_t> dest(kShort + kGuardBytes, kGuard);
    if (rows)
      ResizeImage(dest.data(), 1, kShort, source.data(), 1, kLong, 1);
    else
      ResizeImage(dest.data(), kShort, 1, source.data(), kLong, 1, 1);
    EXPECT_EQ(dest[kShort - 1], source[kLong - 1]);
    for (size_t i = kShort; i < dest.size(); ++i) ASSERT_EQ(dest[i], kGuard) << i;
  }
}

// ---- Powers of two ------------------------------------------------------------------------------

TEST(Set2PowValueLess, GivesTheLargestPowerOfTwoNotAboveTheValueAndAtLeastTwo) {
  struct Case {
    uint32_t value, power;
  };
  const Case cases[] = {{0, 2},    {1, 2},    {2, 2},      {3, 2},       {4, 4},
                        {7, 4},    {8, 8},    {1000, 512}, {1024, 1024}, {1025, 1024},
                        {0x7FFFFFFF, 0x40000000}, {0x80000000, 0x80000000}, {0x80000001, 0x80000000},
                        {0xFFFFFFFF, 0x80000000}};
  for (const Case& c : cases) {
    uint32_t stored = 0xDEADBEEF;
    EXPECT_EQ(Set2PowValueLess(&stored, c.value), c.power) << c.value;
    EXPECT_EQ(stored, c.power) << c.value;
  }
}

}  // namespace

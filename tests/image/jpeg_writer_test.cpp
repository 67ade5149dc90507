// The JPEG writer: the stream's structure (JFIF, baseline, quality 100, 4:2:0, optimised
// tables), the files byte for byte against a model (the frame expanded to RGB by the depth
// table and compressed by libjpeg with the writer's settings), the pixels as libjpeg's
// decoder and stb_image see them (within the losses stated below) from guarded frames with
// gaps and negative pitches, the refusals made before anything is allocated or opened, and
// libjpeg's failures returned as 0.
//
// Tolerances, measured against the frame the writer was given (as its depth table expands
// it). At quality 100 every quantiser is 1, so Y, Cb and Cr each come back within about a
// level; 4:2:0 then keeps one Cb and one Cr for each 2 x 2 pixels. So:
//  - luma is stored whole: within kLuma on every frame (1.9 measured). A pixel taken from the
//    wrong row, column or channel of the harsh frame is off by tens.
//  - chroma is averaged over 2 x 2: the test frames keep it smooth (gradients; grey noise
//    under a slowly changing tint for the harsh frame), and then every channel is within
//    kChannel32 of a 32-bit frame (5 measured). A 5-6-5 frame's red and blue move in steps of
//    8 between neighbours, which the averaging spreads: kChannel16 (8 measured).
//  - a flat frame loses nothing to 4:2:0: within kFlatChannel, below the 3 that tells a
//    5-6-5 channel's 0xFC from a bit-replicated 0xFF.
// Frames of independent random colours would lose up to ~200 in a channel to 4:2:0 and clip
// at 0 and 255, which spoils luma too; they would test the format, not the writer.
#include <gtest/gtest.h>
#include <stb_image.h>  // compiled in tga_writer_test.cpp
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "image_file_support.h"
#include "torvane.h"

namespace {

using namespace image_file_test;

constexpr double kLuma = 3.0;
constexpr int kChannel32 = 6;
constexpr int kChannel16 = 9;
constexpr int kFlatChannel = 2;

class JpegWriter : public FileFolderTest {};

// The RGB the writer hands to libjpeg, by the depth table.
Bytes ExpectedRgb(GuardedFrame& frame) {
  Bytes rgb;
  for (uint32_t y = 0; y < frame.height; ++y) {
    for (uint32_t x = 0; x < frame.width; ++x) {
      const uint8_t* p = frame.Pixel(x, y);
      if (frame.bytesPerPixel == 2) {
        const uint32_t word = p[0] | p[1] << 8;
        rgb.insert(rgb.end(), {uint8_t((word >> 11) * 8), uint8_t(((word >> 5) & 0x3F) * 4), uint8_t((word & 0x1F) * 8)});
      } else {
        rgb.insert(rgb.end(), {p[2], p[1], p[0]});
      }
    }
  }
  return rgb;
}

// Gradients and soft bands, as a rendered sky or a shaded wall.
void FillSmooth(GuardedFrame& frame) {
  for (uint32_t y = 0; y < frame.height; ++y)
    for (uint32_t x = 0; x < frame.width; ++x)
      frame.Set(x, y, static_cast<uint8_t>(128 + 100 * std::sin(x / 23.0)), static_cast<uint8_t>(128 + 100 * std::cos(y / 17.0)),
                static_cast<uint8_t>(128 + 90 * std::sin((x + y) / 31.0)));
}

// Grey noise, every pixel on its own, under a tint that changes slowly: as harsh as it gets
// in luma, smooth in chroma. No channel is near 0 or 255, where clipping would hide losses.
void FillHarsh(GuardedFrame& frame, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> grey(48, 207);
  for (uint32_t y = 0; y < frame.height; ++y)
    for (uint32_t x = 0; x < frame.width; ++x) {
      const int level = grey(rng);
      const int tint = static_cast<int>(40 * std::sin((x + 2 * y) / 19.0));
      frame.Set(x, y, static_cast<uint8_t>(level + tint), static_cast<uint8_t>(level), static_cast<uint8_t>(level - tint));
    }
}

uint32_t WriteFrame(const std::string& path, GuardedFrame& frame) {
  return WriteJPG(path.c_str(), frame.Top(), frame.width, frame.height, frame.Pitch(), frame.bytesPerPixel * 8);
}

// The model: the file the writer's settings give for these RGB rows (top row first, no gap),
// compressed by libjpeg from red, green, blue samples, written to path and read back.
Bytes ModelFile(const Bytes& rgb, uint32_t width, uint32_t height, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return {};
  jpeg_compress_struct compressor{};
  jpeg_error_mgr errors{};
  compressor.err = jpeg_std_error(&errors);
  jpeg_create_compress(&compressor);
  jpeg_stdio_dest(&compressor, file);
  compressor.image_width = width;
  compressor.image_height = height;
  compressor.input_components = 3;
  compressor.in_color_space = JCS_RGB;
  jpeg_set_defaults(&compressor);
  compressor.optimize_coding = TRUE;
  jpeg_set_quality(&compressor, 100, TRUE);
  jpeg_start_compress(&compressor, TRUE);
  Bytes rows = rgb;  // libjpeg takes writable rows
  while (compressor.next_scanline < height) {
    JSAMPROW row = rows.data() + size_t{compressor.next_scanline} * width * 3;
    jpeg_write_scanlines(&compressor, &row, 1);
  }
  jpeg_finish_compress(&compressor);
  jpeg_destroy_compress(&compressor);
  std::fclose(file);
  return ReadFile(path);
}

struct Decoded {
  int width = 0, height = 0;
  Bytes rgb;
};

// libjpeg's decoder as it comes (its error exit ends the program with libjpeg's message).
Decoded DecodeWithLibjpeg(const std::string& path) {
  Decoded out;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return out;
  jpeg_decompress_struct decoder{};
  jpeg_error_mgr errors{};
  decoder.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&decoder);
  jpeg_stdio_src(&decoder, file);
  jpeg_read_header(&decoder, TRUE);
  decoder.out_color_space = JCS_RGB;
  jpeg_start_decompress(&decoder);
  out.width = static_cast<int>(decoder.output_width);
  out.height = static_cast<int>(decoder.output_height);
  out.rgb.resize(size_t{decoder.output_width} * decoder.output_height * 3);
  while (decoder.output_scanline < decoder.output_height) {
    JSAMPROW row = out.rgb.data() + size_t{decoder.output_scanline} * decoder.output_width * 3;
    jpeg_read_scanlines(&decoder, &row, 1);
  }
  jpeg_finish_decompress(&decoder);
  jpeg_destroy_decompress(&decoder);
  std::fclose(file);
  return out;
}

Decoded DecodeWithStb(const std::string& path) {
  const Bytes file = ReadFile(path);
  Decoded out;
  int channels = 0;
  stbi_uc* rgb = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &out.width, &out.height, &channels, 3);
  if (rgb == nullptr) return out;
  out.rgb.assign(rgb, rgb + size_t(out.width) * out.height * 3);
  stbi_image_free(rgb);
  return out;
}

// Checks a decoded image against the frame's own pixels.
void ExpectWithinLosses(const Bytes& expected, const Decoded& decoded, int channelTolerance) {
  ASSERT_EQ(decoded.rgb.size(), expected.size());
  int channel = 0;
  double luma = 0;
  for (size_t i = 0; i < expected.size(); i += 3) {
    double lumaDifference = 0;
    for (size_t c = 0; c < 3; ++c) {
      const int difference = int(decoded.rgb[i + c]) - int(expected[i + c]);
      channel = std::max(channel, std::abs(difference));
      lumaDifference += difference * (c == 0 ? 0.299 : c == 1 ? 0.587 : 0.114);
    }
    luma = std::max(luma, std::abs(lumaDifference));
  }
  EXPECT_LE(luma, kLuma);
  EXPECT_LE(channel, channelTolerance);
}

// The segments before the scan: marker (the byte after 0xFF) and payload.
struct Segment {
  uint8_t marker;
  Bytes payload;
};

std::vector<Segment> SegmentsBeforeScan(const Bytes& file) {
  std::vector<Segment> segments;
  size_t at = 2;  // after the start of image
  while (at + 4 <= file.size() && file[at] == 0xFF) {
    const uint8_t marker = file[at + 1];
    const size_t length = size_t{file[at + 2]} << 8 | file[at + 3];
    if (length < 2 || at + 2 + length > file.size()) break;
    segments.push_back({marker, Bytes(file.begin() + at + 4, file.begin() + at + 2 + length)});
    if (marker == 0xDA) break;  // start of scan
    at += 2 + length;
  }
  return segments;
}

const Segment* Find(const std::vector<Segment>& segments, uint8_t marker) {
  for (const Segment& s : segments)
    if (s.marker == marker) return &s;
  return nullptr;
}

TEST_F(JpegWriter, StreamIsBaselineJfifAtQuality100With420AndItsOwnHuffmanTables) {
  const std::string path = PathOf("frame.jpg");
  WriteFile(path, Bytes(200000, 0x77));  // longer than the image: the file must be cut
  GuardedFrame frame(64, 48, 4);
  FillHarsh(frame, 5);
  ASSERT_EQ(WriteFrame(path, frame), 1u);
  const Bytes file = ReadFile(path);
  ASSERT_GT(file.size(), 4u);
  EXPECT_EQ(file[0], 0xFF);
  EXPECT_EQ(file[1], 0xD8);  // start of image
  EXPECT_EQ(file[file.size() - 2], 0xFF);
  EXPECT_EQ(file[file.size() - 1], 0xD9);  // end of image, and nothing after it

  const std::vector<Segment> segments = SegmentsBeforeScan(file);
  ASSERT_FALSE(segments.empty());
  EXPECT_EQ(segments[0].marker, 0xE0);
  ASSERT_GE(segments[0].payload.size(), 5u);
  EXPECT_EQ(std::memcmp(segments[0].payload.data(), "JFIF", 5), 0);

  // Baseline: no extended, progressive, lossless or arithmetic-coded frame header.
  for (uint8_t sof : {0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF})
    EXPECT_EQ(Find(segments, sof), nullptr) << std::hex << int(sof);
  const Segment* frameHeader = Find(segments, 0xC0);
  ASSERT_NE(frameHeader, nullptr) << "no baseline frame header";
  const Bytes expectedHeader = {8, 0, 48, 0, 64, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
  EXPECT_EQ(frameHeader->payload, expectedHeader) << "8 bits, 48 x 64, Y at 2 x 2, Cb and Cr at 1 x 1";

  size_t quantisers = 0;
  for (const Segment& s : segments) {
    if (s.marker != 0xDB) continue;
    for (size_t at = 0; at + 65 <= s.payload.size(); at += 65, ++quantisers) {
      EXPECT_EQ(s.payload[at] >> 4, 0) << "8-bit quantisers";
      for (size_t k = 1; k <= 64; ++k) EXPECT_EQ(s.payload[at + k], 1) << "quality 100 quantises nothing";
    }
  }
  EXPECT_EQ(quantisers, 2u);

  // The standard luminance DC table's code counts; a table built for this image differs.
  const Bytes standardCounts = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  const Segment* huffman = Find(segments, 0xC4);
  ASSERT_NE(huffman, nullptr);
  ASSERT_GE(huffman->payload.size(), 17u);
  EXPECT_EQ(huffman->payload[0], 0x00) << "the first table is the luminance DC table";
  EXPECT_NE(Bytes(huffman->payload.begin() + 1, huffman->payload.begin() + 17), standardCounts);
}

// Every byte of the file is the model's, from random frames of both depths (every byte of a
// pixel random, the fourth of a 32-bit one among them), smooth and harsh ones, with gaps and
// negative pitches, at sides that leave partial blocks and up to libjpeg's largest, 65500.
TEST_F(JpegWriter, FilesAreTheModelsByteForByte) {
  enum Fill { kRandom, kSmooth, kHarsh };
  struct Case {
    uint32_t width, height;
    size_t gap;
    bool upward;
    Fill fill;
  };
  const Case cases[] = {
      {77, 45, 0, false, kRandom}, {77, 45, 6, true, kHarsh}, {64, 48, 0, false, kSmooth},
      {33, 17, 10, false, kHarsh}, {1, 31, 3, true, kRandom}, {31, 1, 0, false, kSmooth},
      {1, 1, 0, false, kRandom},   {250, 9, 2, true, kHarsh}, {65500, 2, 0, false, kSmooth},
      {2, 65500, 0, true, kHarsh},
  };
  uint32_t seed = 100;
  for (uint32_t bpp : {2u, 4u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at depth " << 8 * bpp << ", gap " << c.gap
                                      << (c.upward ? ", negative pitch" : "") << ", fill " << c.fill);
      GuardedFrame frame(c.width, c.height, bpp, c.gap, c.upward);
      switch (c.fill) {
        case kRandom:
          frame.FillRandom(seed++);
          break;
        case kSmooth:
          FillSmooth(frame);
          break;
        case kHarsh:
          FillHarsh(frame, seed++);
          break;
      }
      const Bytes before = frame.memory;
      const std::string path = PathOf("frame.jpg");
      ASSERT_EQ(WriteFrame(path, frame), 1u);
      EXPECT_EQ(frame.memory, before) << "the source, its gaps or its guards changed";
      const Bytes model = ModelFile(ExpectedRgb(frame), c.width, c.height, PathOf("model.jpg"));
      ASSERT_FALSE(model.empty());
      EXPECT_TRUE(ReadFile(path) == model) << "the file differs from the model's";
    }
  }
}

// One colour over a whole frame comes back within kFlatChannel: the channel order and each
// 5-6-5 channel's scale (the low bits 0, not copies of the top ones).
TEST_F(JpegWriter, FlatFramesKeepTheirColour) {
  struct Case {
    uint32_t bytesPerPixel;
    uint8_t bytes[4];
    uint8_t red, green, blue;
  };
  const Case cases[] = {
      {2, {0x00, 0xF8}, 0xF8, 0x00, 0x00}, {2, {0xE0, 0x07}, 0x00, 0xFC, 0x00}, {2, {0x1F, 0x00}, 0x00, 0x00, 0xF8},
      {2, {0xFF, 0xFF}, 0xF8, 0xFC, 0xF8}, {2, {0x34, 0x12}, 0x10, 0x44, 0xA0}, {4, {10, 20, 30, 40}, 30, 20, 10},
      {4, {50, 60, 70, 80}, 70, 60, 50},    {4, {255, 0, 128, 255}, 128, 0, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << 8 * c.bytesPerPixel << ", pixel " << int(c.bytes[0]) << " "
                                    << int(c.bytes[1]) << " " << int(c.bytes[2]) << " " << int(c.bytes[3]));
    GuardedFrame frame(16, 16, c.bytesPerPixel, 2);
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 16; ++x) std::memcpy(frame.Pixel(x, y), c.bytes, c.bytesPerPixel);
    const std::string path = PathOf("flat.jpg");
    ASSERT_EQ(WriteFrame(path, frame), 1u);
    const Decoded decoded = DecodeWithLibjpeg(path);
    Bytes expected;
    for (int i = 0; i < 16 * 16; ++i) expected.insert(expected.end(), {c.red, c.green, c.blue});
    ExpectWithinLosses(expected, decoded, kFlatChannel);
  }
}

// Both depths, rows with gaps and rows walked up through memory, read back by two decoders.
// Sides that are not multiples of 16 make partial blocks at the right and bottom.
TEST_F(JpegWriter, DecodersSeeTheFrameWithinTheLossesOfQuality100And420) {
  struct Case {
    uint32_t bytesPerPixel;
    size_t gap;
    bool upward;
  };
  uint32_t seed = 1;
  for (uint32_t bpp : {2u, 4u}) {
    for (const Case& c : {Case{bpp, 0, false}, Case{bpp, 6, false}, Case{bpp, 0, true}, Case{bpp, 10, true}}) {
      for (bool harsh : {false, true}) {
        SCOPED_TRACE(testing::Message() << "depth " << 8 * c.bytesPerPixel << ", gap " << c.gap
                                        << (c.upward ? ", negative pitch" : "") << (harsh ? ", harsh" : ", smooth"));
        GuardedFrame frame(77, 45, c.bytesPerPixel, c.gap, c.upward);
        if (harsh) {
          FillHarsh(frame, seed++);
        } else {
          FillSmooth(frame);
        }
        const Bytes before = frame.memory;
        const std::string path = PathOf("frame.jpg");
        ASSERT_EQ(WriteFrame(path, frame), 1u);
        EXPECT_EQ(frame.memory, before) << "the source, its gaps or its guards changed";

        const Bytes expected = ExpectedRgb(frame);
        for (const Decoded& decoded : {DecodeWithLibjpeg(path), DecodeWithStb(path)}) {
          ASSERT_EQ(decoded.width, 77);
          ASSERT_EQ(decoded.height, 45);
          ExpectWithinLosses(expected, decoded, c.bytesPerPixel == 2 ? kChannel16 : kChannel32);
        }
      }
    }
  }
}

// A row of one pixel and a frame of one row, at both depths: the ends of the row conversion.
TEST_F(JpegWriter, OnePixelWideAndOneRowHighFrames) {
  struct Case {
    uint32_t width, height;
  };
  for (uint32_t bpp : {2u, 4u}) {
    for (const Case& c : {Case{1, 9}, Case{9, 1}, Case{1, 1}}) {
      SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at depth " << 8 * bpp);
      GuardedFrame frame(c.width, c.height, bpp, 3);
      for (uint32_t y = 0; y < c.height; ++y)
        for (uint32_t x = 0; x < c.width; ++x) frame.Set(x, y, 200, 120, 40);
      const std::string path = PathOf("thin.jpg");
      ASSERT_EQ(WriteFrame(path, frame), 1u);
      const Decoded decoded = DecodeWithLibjpeg(path);
      ASSERT_EQ(decoded.width, static_cast<int>(c.width));
      ASSERT_EQ(decoded.height, static_cast<int>(c.height));
      ExpectWithinLosses(ExpectedRgb(frame), decoded, kFlatChannel);
    }
  }
}

// libjpeg refuses an image of no pixels once the file is open: it is left empty.
TEST_F(JpegWriter, NoPixelsGiveZeroAndAnEmptyFile) {
  struct Case {
    uint32_t width, height;
  };
  GuardedFrame frame(4, 4, 4);
  for (const Case& c : {Case{0, 16}, Case{16, 0}, Case{0, 0}, Case{0, 65500}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    const std::string path = PathOf("empty.jpg");
    WriteFile(path, Bytes(100, 0x77));
    EXPECT_EQ(WriteJPG(path.c_str(), frame.Top(), c.width, c.height, frame.Pitch(), 32), 0u);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
  }
}

// Refused before anything is allocated or opened: the file already there keeps its bytes,
// and an absent one is not created. A side above 65500 is more than libjpeg takes, whatever
// the other side (0 among them); the frame given is 4 x 4, and a refused call reads none of
// it. 65500 x 65500 (12.9 GB of RGB) cannot be addressed on a 32-bit target.
TEST_F(JpegWriter, BadDepthsAndFramesTooLargeToHoldAreRefusedBeforeTheFileIsOpened) {
  struct Case {
    uint32_t width, height, depth;
  };
  std::vector<Case> cases = {{4, 4, 0}, {4, 4, 8}, {4, 4, 15}, {4, 4, 24}, {4, 4, 31}, {4, 4, 33}, {4, 4, 64},
                             {0xFFFFFFFF, 0xFFFFFFFF, 32}, {0xFFFFFFFF, 0xFFFFFFFF, 16},
                             {65501, 1, 32}, {1, 65501, 16}, {65501, 65500, 32}, {65535, 65535, 32},
                             {65535, 65535, 16}, {65536, 65536, 32}, {0, 0xFFFFFFFF, 32}, {0x10000, 0, 16}};
  if (sizeof(size_t) == 4) cases.insert(cases.end(), {{65500, 65500, 32}, {65500, 65500, 16}});
  const std::string path = PathOf("kept.jpg");
  const Bytes kept = {'k', 'e', 'e', 'p'};
  GuardedFrame frame(4, 4, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at depth " << c.depth);
    WriteFile(path, kept);
    EXPECT_EQ(WriteJPG(path.c_str(), frame.Top(), c.width, c.height, frame.Pitch(), c.depth), 0u);
    EXPECT_EQ(ReadFile(path), kept);
    EXPECT_EQ(WriteJPG(PathOf("absent.jpg").c_str(), frame.Top(), c.width, c.height, frame.Pitch(), c.depth), 0u);
    EXPECT_FALSE(fs::exists(PathOf("absent.jpg")));
  }
}

TEST_F(JpegWriter, AFolderThatDoesNotExistGivesZeroAndCreatesNothing) {
  GuardedFrame frame(8, 8, 4);
  FillSmooth(frame);
  EXPECT_EQ(WriteFrame(PathOf("missing/frame.jpg"), frame), 0u);
  EXPECT_FALSE(fs::exists(PathOf("missing")));
}

// libjpeg's fatal errors come back as 0, with the file closed and the process going on, and
// leave nothing behind: the next call writes its file. A row of no pixels is libjpeg's
// refusal; the full device fails a large image's writes within the stream (the writer hands
// the file 64 KiB at a time; that image's file is over 250 KiB), and a small image's at its
// final flush.
TEST_F(JpegWriter, LibjpegFailuresGiveZeroAndTheNextCallWorks) {
  const size_t descriptors = OpenDescriptors();
  GuardedFrame empty(1, 1, 4);
  const std::string path = PathOf("empty.jpg");
  EXPECT_EQ(WriteJPG(path.c_str(), empty.Top(), 0, 1, empty.Pitch(), 32), 0u);
  EXPECT_EQ(fs::file_size(path), 0u);

  if (const std::string full = FullDevice(); !full.empty()) {
    GuardedFrame large(512, 512, 4), small(8, 8, 2);
    FillHarsh(large, 7);
    FillSmooth(small);
    EXPECT_EQ(WriteFrame(full, large), 0u);
    EXPECT_EQ(WriteFrame(full, small), 0u);
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);

  GuardedFrame frame(32, 16, 4);
  FillSmooth(frame);
  const std::string after = PathOf("after.jpg");
  ASSERT_EQ(WriteFrame(after, frame), 1u);
  const Decoded decoded = DecodeWithLibjpeg(after);
  ExpectWithinLosses(ExpectedRgb(frame), decoded, kChannel32);
}

}  // namespace

// The image writers on one 1920 x 1080 frame of 32-bit pixels (blue, green, red, x in
// memory), a rendered scene: a sky gradient, a checkered floor in perspective fading into
// haze, three lit spheres with highlights and shadows, and the small noise of a renderer's
// dither; and on the same scene as 16-bit 5-6-5 pixels. Each call writes its whole file;
// items are pixels.
//  - JpegFile<Torvane>: WriteJPG. JpegFile<TurboJpeg>: tjCompress2 on the same pixels with the
//    same settings (BGRX input, quality 100, 4:2:0, optimised Huffman tables), its buffer
//    made once, then the file written. Both give the same bytes, compared before anything
//    is timed: a difference stops the peer's benchmark with an error and no figures.
//  - JpegFile16<Torvane>: WriteJPG on the 16-bit frame. TurboJPEG takes no 5-6-5 input, so
//    JpegFile16<TurboJpeg> is what its caller does: each word expanded to RGB the way
//    WriteJPG's depth table does (channels in the top bits, low bits 0) into a buffer made
//    once, then tjCompress2 on it; the same bytes again, compared the same way.
//    JpegFile<StbImageWrite>: stbi_write_jpg at quality 100 from RGB made beforehand; it
//    samples chroma 4:4:4 at that quality, so its file differs (its size is a counter).
//  - TgaFile<Torvane>: WriteTGA. TgaFile<StbImageWrite>: stbi_write_tga without RLE from RGB
//    made beforehand; both files are the same bytes (checked at start-up).
// Files go to /dev/shm when it is there (memory, so the disk does not time the writers), else
// to TMPDIR or /tmp; the folder used is printed once.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#include <turbojpeg.h>

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "torvane.h"

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr int kQuality = 100;

// ---- The frame ------------------------------------------------------------------------------

struct Vec {
  double x, y, z;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Normalised(Vec a) { return a * (1 / std::sqrt(Dot(a, a))); }

struct Sphere {
  Vec centre;
  double radius;
  Vec colour;
};

const Sphere kSpheres[] = {{{-1.6, 0.8, 2.0}, 0.8, {0.85, 0.18, 0.12}},
                           {{0.5, 1.0, 3.6}, 1.0, {0.15, 0.35, 0.85}},
                           {{2.1, 0.6, 1.4}, 0.6, {0.9, 0.7, 0.2}}};
const Vec kLight = Normalised({-0.5, 0.9, -0.4});

// Distance along the ray to the nearest sphere, or a negative number.
double HitSphere(Vec origin, Vec direction, const Sphere& s) {
  const Vec oc = origin - s.centre;
  const double b = Dot(oc, direction), c = Dot(oc, oc) - s.radius * s.radius, d = b * b - c;
  if (d < 0) return -1;
  const double t = -b - std::sqrt(d);
  return t > 1e-6 ? t : -1;
}

bool InShadow(Vec point) {
  for (const Sphere& s : kSpheres)
    if (HitSphere(point, kLight, s) > 0) return true;
  return false;
}

Vec Sky(Vec direction) {
  const double up = std::max(0.0, direction.y);
  return Vec{0.78, 0.86, 0.95} * (1 - up) + Vec{0.25, 0.45, 0.8} * up;
}

Vec Trace(Vec origin, Vec direction) {
  double nearest = 1e30;
  const Sphere* hit = nullptr;
  for (const Sphere& s : kSpheres) {
    const double t = HitSphere(origin, direction, s);
    if (t > 0 && t < nearest) nearest = t, hit = &s;
  }
  if (hit != nullptr) {
    const Vec point = origin + direction * nearest, normal = Normalised(point - hit->centre);
    const double diffuse = InShadow(point) ? 0 : std::max(0.0, Dot(normal, kLight));
    const Vec reflected = direction - normal * (2 * Dot(direction, normal));
    const double highlight = diffuse > 0 ? std::pow(std::max(0.0, Dot(reflected, kLight)), 40) : 0;
    return hit->colour * (0.15 + 0.85 * diffuse) + Vec{1, 1, 1} * (0.6 * highlight);
  }
  if (direction.y < 0) {  // the floor, y = 0
    const double t = -origin.y / direction.y;
    const Vec point = origin + direction * t;
    const bool dark = (static_cast<int>(std::floor(point.x)) + static_cast<int>(std::floor(point.z))) & 1;
    const Vec tile = dark ? Vec{0.35, 0.33, 0.3} : Vec{0.8, 0.78, 0.72};
    const Vec lit = tile * (InShadow(point) ? 0.35 : 0.35 + 0.65 * kLight.y);
    const double haze = 1 - std::exp(-t / 25);
    return lit * (1 - haze) + Sky(direction) * haze;
  }
  return Sky(direction);
}

std::vector<uint8_t> RenderFrame() {
  std::vector<uint8_t> bgrx(size_t{kWidth} * kHeight * 4);
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> dither(-1.5, 1.5);
  const Vec eye{0, 1.4, -4.5};
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const double u = (x + 0.5 - kWidth / 2.0) / kHeight, v = (kHeight / 2.0 - y - 0.5) / kHeight;
      const Vec colour = Trace(eye, Normalised({u, v - 0.12, 1.0}));
      uint8_t* p = &bgrx[(size_t{y} * kWidth + x) * 4];
      const double channels[3] = {colour.z, colour.y, colour.x};
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::clamp(channels[c] * 255 + dither(rng), 0.0, 255.0));
      p[3] = 0xFF;
    }
  }
  return bgrx;
}

struct Frame {
  std::vector<uint8_t> bgrx = RenderFrame();
  std::vector<uint8_t> rgb;      // the stb writers' input, made once
  std::vector<uint8_t> word565;  // the scene at 16 bits: little-endian 5-6-5 words
  Frame() {
    for (size_t i = 0; i < bgrx.size(); i += 4) {
      rgb.insert(rgb.end(), {bgrx[i + 2], bgrx[i + 1], bgrx[i]});
      const uint32_t word = (bgrx[i + 2] >> 3) << 11 | (bgrx[i + 1] >> 2) << 5 | bgrx[i] >> 3;
      word565.insert(word565.end(), {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)});
    }
  }
};

const Frame& TheFrame() {
  static const Frame frame;
  return frame;
}

const std::string& Folder() {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
    std::fprintf(stderr, "image files are written to %s\n", base.c_str());
    return base;
  }();
  return folder;
}

std::string PathOf(const char* name) { return Folder() + "/torvane-bench-" + std::to_string(getpid()) + "-" + name; }

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- The writers ----------------------------------------------------------------------------

struct Torvane {
  static bool WriteJpeg(const std::string& path) {
    return WriteJPG(path.c_str(), TheFrame().bgrx.data(), kWidth, kHeight, kWidth * 4, 32) == 1;
  }
  static bool WriteJpeg16(const std::string& path) {
    return WriteJPG(path.c_str(), TheFrame().word565.data(), kWidth, kHeight, kWidth * 2, 16) == 1;
  }
  static bool WriteTga(const std::string& path) {
    return WriteTGA(path.c_str(), TheFrame().bgrx.data(), kWidth, kHeight, kWidth * 4, 32) == 1;
  }
};

// One compressor and one output buffer of the largest size, made once as an engine would.
// This TurboJPEG (2.1) takes optimised Huffman tables from the TJ_OPTIMIZE environment
// variable, read at each compression.
class TurboJpeg {
 public:
  TurboJpeg() : handle_(tjInitCompress()), capacity_(tjBufSize(kWidth, kHeight, TJSAMP_420)) {
    setenv("TJ_OPTIMIZE", "1", 1);
    buffer_ = tjAlloc(static_cast<int>(capacity_));
  }
  ~TurboJpeg() {
    tjFree(buffer_);
    tjDestroy(handle_);
  }
  bool WriteJpeg(const std::string& path) { return Compress(path, TheFrame().bgrx.data(), kWidth * 4, TJPF_BGRX); }
  bool WriteJpeg16(const std::string& path) {
    const uint8_t* words = TheFrame().word565.data();
    for (size_t i = 0; i < size_t{kWidth} * kHeight; ++i) {
      const uint32_t word = words[2 * i] | words[2 * i + 1] << 8;
      rgb_[3 * i] = static_cast<uint8_t>(word >> 8 & 0xF8);
      rgb_[3 * i + 1] = static_cast<uint8_t>(word >> 3 & 0xFC);
      rgb_[3 * i + 2] = static_cast<uint8_t>(word << 3 & 0xF8);
    }
    return Compress(path, rgb_.data(), kWidth * 3, TJPF_RGB);
  }

 private:
  bool Compress(const std::string& path, const uint8_t* pixels, int pitch, TJPF format) {
    unsigned long size = capacity_;
    if (tjCompress2(handle_, pixels, kWidth, pitch, kHeight, format, &buffer_, &size, TJSAMP_420, kQuality,
                    TJFLAG_NOREALLOC) != 0)
      return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(buffer_, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
  }

  tjhandle handle_;
  unsigned long capacity_;
  unsigned char* buffer_ = nullptr;
  std::vector<uint8_t> rgb_ = std::vector<uint8_t>(size_t{kWidth} * kHeight * 3);  // the 16-bit frame expanded
};

struct StbImageWrite {
  static bool WriteJpeg(const std::string& path) {
    return stbi_write_jpg(path.c_str(), kWidth, kHeight, 3, TheFrame().rgb.data(), kQuality) != 0;
  }
  static bool WriteTga(const std::string& path) {
    stbi_write_tga_with_rle = 0;
    return stbi_write_tga(path.c_str(), kWidth, kHeight, 3, TheFrame().rgb.data()) != 0;
  }
};

// Same settings, same bytes: the peer's file (already at peerPath) against ours, both
// written once before anything is timed. A difference is printed as well as returned, so
// that it is seen in a run that shows aggregates only.
bool SameFiles(bool (*writeOurs)(const std::string&), const std::string& peerPath, const char* what) {
  const std::string ours = PathOf("ours");
  const bool written = writeOurs(ours);
  const std::vector<uint8_t> oursBytes = ReadFile(ours), peerBytes = ReadFile(peerPath);
  std::remove(ours.c_str());
  if (written && !peerBytes.empty() && oursBytes == peerBytes) return true;
  std::fprintf(stderr, "%s: the two files differ (ours %zu bytes%s, the peer's %zu bytes)\n", what, oursBytes.size(),
               written ? "" : ", not written", peerBytes.size());
  return false;
}

// Times one writer's call (write) on the frame; the TurboJPEG peer's file is first compared
// with that of writeOurs, the same call of WriteJPG.
template <typename Writer, typename Write>
void RunJpegFile(benchmark::State& state, Write write, bool (*writeOurs)(const std::string&)) {
  Writer writer;
  const std::string path = PathOf("frame.jpg");
  if (std::is_same_v<Writer, TurboJpeg> &&
      !(write(writer, path) && SameFiles(writeOurs, path, "WriteJPG and tjCompress2"))) {
    std::remove(path.c_str());
    state.SkipWithError("WriteJPG and tjCompress2 wrote different files: the settings differ");
    return;
  }
  for (auto _ : state)
    if (!write(writer, path)) state.SkipWithError("the JPEG file was not written");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
  state.counters["file_bytes"] = static_cast<double>(ReadFile(path).size());
  std::remove(path.c_str());
}

template <typename Writer>
void JpegFile(benchmark::State& state) {
  RunJpegFile<Writer>(
      state, [](Writer& writer, const std::string& path) { return writer.WriteJpeg(path); }, Torvane::WriteJpeg);
}

template <typename Writer>
void JpegFile16(benchmark::State& state) {
  RunJpegFile<Writer>(
      state, [](Writer& writer, const std::string& path) { return writer.WriteJpeg16(path); }, Torvane::WriteJpeg16);
}

template <typename Writer>
void TgaFile(benchmark::State& state) {
  const std::string path = PathOf("frame.tga");
  for (auto _ : state)
    if (!Writer::WriteTga(path)) state.SkipWithError("the TGA file was not written");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
  state.counters["file_bytes"] = static_cast<double>(ReadFile(path).size());
  if (std::is_same_v<Writer, StbImageWrite> && !SameFiles(Torvane::WriteTga, path, "WriteTGA and stbi_write_tga"))
    state.SkipWithError("WriteTGA and stbi_write_tga wrote different files");
  std::remove(path.c_str());
}

void Setup(const benchmark::State&) { TheFrame(), Folder(); }

BENCHMARK_TEMPLATE(JpegFile, Torvane)->Setup(Setup)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(JpegFile, TurboJpeg)->Setup(Setup)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(JpegFile, StbImageWrite)->Setup(Setup)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(JpegFile16, Torvane)->Setup(Setup)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(JpegFile16, TurboJpeg)->Setup(Setup)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(TgaFile, Torvane)->Setup(Setup)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(TgaFile, StbImageWrite)->Setup(Setup)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

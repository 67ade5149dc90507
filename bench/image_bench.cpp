// The two-bit conversions over a 2048 x 2048 mask, as an engine runs them when a mask
// changes, against memcpy of the same number of output bytes (the memory bandwidth bound:
// 1 MiB for 8 to 2 bits, 4 MiB for 2 to 8 bits, 8 MiB for the 16-bit texture) and against
// plain byte loops of the same formulas (the obvious code an engine would otherwise write,
// compiled noipa as a function in another file would be). Items are rows of 2048 pixels for
// all three, so the per-item times compare directly.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "torvane.h"

namespace {

constexpr uint32_t kSide = 2048;

std::vector<uint8_t> RandomBytes(size_t count) {
  std::mt19937 rng(9);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

// ---- The plain loops --------------------------------------------------------------------------

__attribute__((noipa)) void ScalarTo2Bit(uint8_t* dest, const uint8_t* src, uint32_t width, uint32_t height) {
  const uint32_t groups = width * height / 4;
  for (uint32_t g = 0; g < groups; ++g, src += 4)
    dest[g] = static_cast<uint8_t>(src[0] >> 6 | (src[1] >> 6) << 2 | (src[2] >> 6) << 4 | (src[3] >> 6) << 6);
}

__attribute__((noipa)) void ScalarTo8Bit(uint8_t* dest, const uint8_t* src, uint32_t width, uint32_t height) {
  const uint32_t groups = width * height / 4;
  for (uint32_t g = 0; g < groups; ++g, dest += 4)
    for (uint32_t j = 0; j < 4; ++j) dest[j] = static_cast<uint8_t>((src[g] >> (2 * j) & 3) << 6);
}

__attribute__((noipa)) void ScalarTo16Bit(void* dest, const uint8_t* src, uint32_t width, uint32_t height,
                                          uint32_t pitch) {
  for (uint32_t y = 0; y < height; ++y) {
    uint16_t* row = reinterpret_cast<uint16_t*>(static_cast<unsigned char*>(dest) + size_t{y} * pitch);
    for (uint32_t b = 0; b < width / 4; ++b, ++src)
      for (uint32_t j = 0; j < 4; ++j) {
        const uint32_t level = *src >> (2 * j) & 3;
        row[4 * b + j] = static_cast<uint16_t>(level << 14 | level << 12 | 0x0FFF);
      }
  }
}

// ---- The three ways of each conversion ---------------------------------------------------------

struct Torvane {
  static void To2Bit(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) { Convert8BitTo2BitImage(d, s, w, h); }
  static void To8Bit(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) { Convert2BitTo8BitImage(d, s, w, h); }
  static void To16Bit(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) {
    Convert2BitTo16BitImageWithPitch(d, s, w, h, 2 * w);
  }
};

struct ScalarLoop {
  static void To2Bit(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) { ScalarTo2Bit(d, s, w, h); }
  static void To8Bit(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) { ScalarTo8Bit(d, s, w, h); }
  static void To16Bit(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) { ScalarTo16Bit(d, s, w, h, 2 * w); }
};

// memcpy of the output's bytes, from a source as large as the output.
struct Memcpy {
  static void To2Bit(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) { std::memcpy(d, s, size_t{w} * h / 4); }
  static void To8Bit(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) { std::memcpy(d, s, size_t{w} * h); }
  static void To16Bit(uint8_t* d, const uint8_t* s, uint32_t w, uint32_t h) { std::memcpy(d, s, size_t{w} * h * 2); }
};

// Output bytes per pixel times 4 (a quarter byte for two bits). One input of two bytes a
// pixel serves every conversion and every memcpy.
template <void (*Convert)(uint8_t*, const uint8_t*, uint32_t, uint32_t), size_t kOutQuarters>
void Run(benchmark::State& state) {
  const size_t pixels = size_t{kSide} * kSide;
  const std::vector<uint8_t> in = RandomBytes(2 * pixels);
  std::vector<uint8_t> out(pixels * kOutQuarters / 4);
  Convert(out.data(), in.data(), kSide, kSide);  // touch every page once
  for (auto _ : state) {
    Convert(out.data(), in.data(), kSide, kSide);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSide);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

template <typename Impl>
void TwoBit8To2(benchmark::State& state) {
  Run<Impl::To2Bit, 1>(state);
}
template <typename Impl>
void TwoBit2To8(benchmark::State& state) {
  Run<Impl::To8Bit, 4>(state);
}
template <typename Impl>
void TwoBit2To16(benchmark::State& state) {
  Run<Impl::To16Bit, 8>(state);
}

void Side(benchmark::internal::Benchmark* b) { b->ArgName("side")->Arg(kSide)->Unit(benchmark::kMicrosecond); }

BENCHMARK_TEMPLATE(TwoBit8To2, Torvane)->Apply(Side);
BENCHMARK_TEMPLATE(TwoBit8To2, ScalarLoop)->Apply(Side);
BENCHMARK_TEMPLATE(TwoBit8To2, Memcpy)->Apply(Side);
BENCHMARK_TEMPLATE(TwoBit2To8, Torvane)->Apply(Side);
BENCHMARK_TEMPLATE(TwoBit2To8, ScalarLoop)->Apply(Side);
BENCHMARK_TEMPLATE(TwoBit2To8, Memcpy)->Apply(Side);
BENCHMARK_TEMPLATE(TwoBit2To16, Torvane)->Apply(Side);
BENCHMARK_TEMPLATE(TwoBit2To16, ScalarLoop)->Apply(Side);
BENCHMARK_TEMPLATE(TwoBit2To16, Memcpy)->Apply(Side);

}  // namespace

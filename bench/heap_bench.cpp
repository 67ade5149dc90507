// The variable heap with thousands of live blocks of random sizes (16 to 1024 bytes) in one
// 64 MB range, fragmented first by freeing every other block of a larger set.
//
//  - HeapMix<...>/live:10000: one iteration frees a random live block and allocates a new
//    block of a random size in its place, on VHPAlloc/VHPFree and on a best-fit allocator
//    written here on std::multimap (free blocks by size) and std::map (all blocks by
//    address), which merges free neighbours the same way. Same operations, same order.
//  - HeapMix4K<...>/live:100, 1000, 10000: the same mix with sizes of 16 bytes to 4 KiB,
//    from 100 to 10,000 live blocks: the cost per operation must not grow with the live
//    count.
//  - HeapFreeOnly/live:100 against HeapFreeOnly/live:10000: only the VHPFree calls are
//    timed, a batch of kFreeBatch random live blocks per iteration (manual time; the batch
//    is allocated again, untimed). A free must not cost more with more live blocks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <vector>

#include "torvane.h"

namespace {

constexpr uint32_t kBase = 0x10000;
constexpr uint32_t kMass = 64u << 20;
constexpr uint32_t kMaxBlockNum = 1u << 16;
constexpr uint32_t kMinSize = 16;
constexpr uint32_t kMaxSize = 1024;
constexpr uint32_t kWideMaxSize = 4096;
constexpr uint32_t kFreeBatch = 32;
constexpr size_t kScriptLength = 1u << 16;

struct TorvaneHeap {
  CHeap* heap = VHPCreateHeap();
  TorvaneHeap() { VHPInitialize(heap, kBase, kMass, kMaxBlockNum, 1, 0, 0); }
  ~TorvaneHeap() { VHPReleaseHeap(heap); }
  uint32_t Alloc(uint32_t size) { return VHPAlloc(heap, nullptr, size, 0); }
  void Free(uint32_t address) { VHPFree(heap, address); }
};

// Best fit with merging on standard containers, behind calls like the library's.
class StdMapBestFit {
 public:
  StdMapBestFit(uint32_t base, uint32_t mass) {
    blocks_.emplace(base, Block{mass, true, free_.emplace(mass, base)});
  }

  __attribute__((noinline)) uint32_t Alloc(uint32_t size) {
    const auto fit = free_.lower_bound(size);
    if (fit == free_.end()) return 0;
    const uint32_t address = fit->second;
    const uint32_t blockSize = fit->first;
    free_.erase(fit);
    const auto block = blocks_.find(address);
    block->second = Block{size, false, free_.end()};
    if (blockSize > size) {
      const uint32_t rest = blockSize - size;
      blocks_.emplace_hint(std::next(block), address + size, Block{rest, true, free_.emplace(rest, address + size)});
    }
    return address;
  }

  __attribute__((noinline)) void Free(uint32_t address) {
    auto block = blocks_.find(address);
    if (block == blocks_.end() || block->second.free) return;
    const auto upper = std::next(block);
    if (upper != blocks_.end() && upper->second.free) {
      block->second.size += upper->second.size;
      free_.erase(upper->second.freeEntry);
      blocks_.erase(upper);
    }
    if (block != blocks_.begin()) {
      const auto lower = std::prev(block);
      if (lower->second.free) {
        lower->second.size += block->second.size;
        free_.erase(lower->second.freeEntry);
        blocks_.erase(block);
        block = lower;
      }
    }
    block->second.free = true;
    block->second.freeEntry = free_.emplace(block->second.size, block->first);
  }

 private:
  using FreeBySize = std::multimap<uint32_t, uint32_t>;  // size -> address
  struct Block {
    uint32_t size;
    bool free;
    FreeBySize::iterator freeEntry;  // end() while in use
  };
  FreeBySize free_;
  std::map<uint32_t, Block> blocks_;  // every block, by address
};

struct StdMapHeap {
  StdMapBestFit heap{kBase, kMass};
  uint32_t Alloc(uint32_t size) { return heap.Alloc(size); }
  void Free(uint32_t address) { heap.Free(address); }
};

// What every run does, drawn once: sizes and which live block goes next.
struct Script {
  std::vector<uint32_t> sizes;
  std::vector<uint32_t> picks;
  explicit Script(uint32_t maxSize) : sizes(kScriptLength), picks(kScriptLength) {
    std::mt19937 random(2024);
    std::uniform_int_distribution<uint32_t> size(kMinSize, maxSize);
    for (uint32_t& s : sizes) s = size(random);
    for (uint32_t& p : picks) p = static_cast<uint32_t>(random());
  }
};

const Script& TheScript() {
  static const Script script(kMaxSize);
  return script;
}

const Script& TheWideScript() {
  static const Script script(kWideMaxSize);
  return script;
}

// liveNum live blocks over a fragmented range: twice as many allocated, every other one freed.
template <typename Subject>
std::vector<uint32_t> Populate(Subject& subject, uint32_t liveNum, const Script& script = TheScript()) {
  std::vector<uint32_t> all;
  for (uint32_t k = 0; k < 2 * liveNum; ++k) all.push_back(subject.Alloc(script.sizes[k % kScriptLength]));
  std::vector<uint32_t> live;
  for (uint32_t k = 0; k < all.size(); ++k) {
    if (k % 2 == 0) {
      subject.Free(all[k]);
    } else {
      live.push_back(all[k]);
    }
  }
  return live;
}

template <typename Subject>
void RunMix(benchmark::State& state, const Script& script) {
  Subject subject;
  std::vector<uint32_t> live = Populate(subject, static_cast<uint32_t>(state.range(0)), script);
  size_t step = 0;
  for (auto _ : state) {
    uint32_t& slot = live[script.picks[step] % live.size()];
    subject.Free(slot);
    slot = subject.Alloc(script.sizes[step]);
    benchmark::DoNotOptimize(slot);
    step = (step + 1) % kScriptLength;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

template <typename Subject>
void HeapMix(benchmark::State& state) {
  RunMix<Subject>(state, TheScript());
}

template <typename Subject>
void HeapMix4K(benchmark::State& state) {
  RunMix<Subject>(state, TheWideScript());
}

void HeapFreeOnly(benchmark::State& state) {
  const Script& script = TheScript();
  TorvaneHeap subject;
  // kFreeBatch more than the live count, so that the batch leaves liveNum live blocks.
  std::vector<uint32_t> live = Populate(subject, static_cast<uint32_t>(state.range(0)) + kFreeBatch);
  size_t step = 0;
  uint32_t batch[kFreeBatch];
  uint32_t* slots[kFreeBatch];
  for (auto _ : state) {
    for (uint32_t k = 0; k < kFreeBatch; ++k) {
      // Distinct slots: the batch takes the last kFreeBatch places after a partial shuffle.
      const size_t last = live.size() - 1 - k;
      std::swap(live[script.picks[(step + k) % kScriptLength] % (last + 1)], live[last]);
      slots[k] = &live[last];
      batch[k] = live[last];
    }
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t address : batch) VHPFree(subject.heap, address);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    for (uint32_t k = 0; k < kFreeBatch; ++k) *slots[k] = subject.Alloc(script.sizes[(step + k) % kScriptLength]);
    step = (step + kFreeBatch) % kScriptLength;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFreeBatch);
}

BENCHMARK_TEMPLATE(HeapMix, TorvaneHeap)->ArgName("live")->Arg(10000);
BENCHMARK_TEMPLATE(HeapMix, StdMapHeap)->ArgName("live")->Arg(10000);
BENCHMARK_TEMPLATE(HeapMix4K, TorvaneHeap)->ArgName("live")->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK_TEMPLATE(HeapMix4K, StdMapHeap)->ArgName("live")->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(HeapFreeOnly)->ArgName("live")->Arg(100)->Arg(10000)->UseManualTime();

}  // namespace

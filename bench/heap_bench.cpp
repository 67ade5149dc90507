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
//  - HeapReplay<...>/trace:N/cold:C: every malloc, calloc, realloc and free of a real program
//    (bench/traces, recorded by bench/traces/record), as allocations and frees in 16-byte
//    units over a 256 MiB range sized for 2^20 blocks. Warm (cold:0): the same heap replays
//    the trace again and again (each trace ends with everything freed). Cold (cold:1): each
//    iteration creates the heap, replays once and releases it, all timed. The counter
//    top_units is how far up the range the replay reached: the same for best fit on either
//    side, a measure of fragmentation.
//
// The peers: the best-fit allocator on std::multimap and std::map below, and
// bench/offset_allocator.h, a two-level segregated-fit allocator of our own (good fit in
// O(1), freed by handle), both over the same range.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "offset_allocator.h"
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

// Gives handles, not offsets: what the mix keeps to free a block with.
struct OffsetHeap {
  bench::OffsetAllocator heap{kMass, kMaxBlockNum};
  __attribute__((noinline)) uint32_t Alloc(uint32_t size) { return heap.Alloc(size).handle; }
  __attribute__((noinline)) void Free(uint32_t handle) { heap.Free(handle); }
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

// ---- Recorded traces -------------------------------------------------------------------

constexpr uint32_t kTraceUnit = 16;
constexpr uint32_t kTraceMass = 256u << 20;
constexpr uint32_t kTraceMaxBlockNum = 1u << 20;
constexpr uint32_t kFailed = 0xFFFFFFFFu;

const char* const kTraceNames[] = {"interpreter", "compiler"};

// One event of a trace: an allocation of units (at least 1) kept as id, or (units 0) the
// free of the block kept as id.
struct TraceEvent {
  uint32_t id, units;
};

struct Trace {
  std::vector<TraceEvent> events;
  uint32_t idNum = 0;
  std::string error;
};

// The file is "TVHT", four little-endian 32-bit counts (events, ids, allocations, most
// live), then one varint per event: units << 1 for an allocation, which takes the id freed
// last or else the next new one, and id << 1 | 1 for a free.
Trace LoadTrace(const char* name) {
  Trace trace;
  std::string path = __FILE__;
  path = path.substr(0, path.find_last_of('/') + 1) + "traces/" + name + ".trace";
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    trace.error = "cannot open " + path;
    return trace;
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[1 << 16];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);
  auto word = [&](size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 | uint32_t{bytes[at + 3]} << 24;
  };
  if (bytes.size() < 20 || std::string(bytes.begin(), bytes.begin() + 4) != "TVHT") {
    trace.error = path + " is not a trace";
    return trace;
  }
  const uint32_t eventNum = word(4);
  trace.idNum = word(8);
  std::vector<uint32_t> spare;
  uint32_t nextId = 0;
  for (size_t at = 20; at < bytes.size();) {
    uint32_t value = 0;
    for (uint32_t shift = 0; at < bytes.size(); shift += 7) {
      const uint8_t b = bytes[at++];
      value |= uint32_t{b & 0x7Fu} << shift;
      if ((b & 0x80) == 0) break;
    }
    if ((value & 1) != 0) {
      trace.events.push_back({value >> 1, 0});
      spare.push_back(value >> 1);
    } else {
      uint32_t id = nextId;
      if (!spare.empty()) {
        id = spare.back();
        spare.pop_back();
      } else {
        ++nextId;
      }
      trace.events.push_back({id, value >> 1});
    }
  }
  if (trace.events.size() != eventNum || nextId != trace.idNum) trace.error = path + " is cut short";
  return trace;
}

const Trace& TheTrace(int64_t index) {
  static const Trace traces[] = {LoadTrace(kTraceNames[0]), LoadTrace(kTraceNames[1])};
  return traces[index];
}

struct TorvaneUnitHeap {
  CHeap* heap = VHPCreateHeap();
  TorvaneUnitHeap() { VHPInitialize(heap, kTraceUnit, kTraceMass, kTraceMaxBlockNum, kTraceUnit, 0, 0); }
  ~TorvaneUnitHeap() { VHPReleaseHeap(heap); }
  uint32_t Alloc(uint32_t units) {
    const uint32_t address = VHPAllocUnit(heap, nullptr, units, nullptr, 0);
    return address != 0 ? address : kFailed;
  }
  void Free(uint32_t address) { VHPFree(heap, address); }
  uint32_t EndUnits(uint32_t address, uint32_t units) const { return address / kTraceUnit - 1 + units; }
};

struct StdMapUnitHeap {
  StdMapBestFit heap{kTraceUnit, kTraceMass};
  uint32_t Alloc(uint32_t units) {
    const uint32_t address = heap.Alloc(units * kTraceUnit);
    return address != 0 ? address : kFailed;
  }
  void Free(uint32_t address) { heap.Free(address); }
  uint32_t EndUnits(uint32_t address, uint32_t units) const { return address / kTraceUnit - 1 + units; }
};

struct OffsetUnitHeap {
  bench::OffsetAllocator heap{kTraceMass / kTraceUnit, kTraceMaxBlockNum};
  std::vector<uint32_t> offsets;  // by handle, for EndUnits only
  uint32_t Alloc(uint32_t units) { return heap.Alloc(units).handle; }
  void Free(uint32_t handle) { heap.Free(handle); }
  uint32_t EndUnits(uint32_t handle, uint32_t units) const { return offsets[handle] + units; }
};

// Replays the trace; false when an allocation failed.
template <typename Subject>
bool Replay(Subject& subject, const Trace& trace, std::vector<uint32_t>& handles) {
  for (const TraceEvent& e : trace.events) {
    if (e.units != 0) {
      const uint32_t handle = subject.Alloc(e.units);
      if (handle == kFailed) return false;
      handles[e.id] = handle;
    } else {
      subject.Free(handles[e.id]);
    }
  }
  return true;
}

// The highest unit any block reached, in an untimed replay.
template <typename Subject>
uint32_t TopUnits(const Trace& trace) {
  Subject subject;
  std::vector<uint32_t> handles(trace.idNum);
  uint32_t top = 0;
  for (const TraceEvent& e : trace.events) {
    if (e.units == 0) {
      subject.Free(handles[e.id]);
      continue;
    }
    const uint32_t handle = subject.Alloc(e.units);
    if (handle == kFailed) return 0;
    handles[e.id] = handle;
    if constexpr (std::is_same_v<Subject, OffsetUnitHeap>) {
      // The offset allocator frees by handle: where the block starts is asked separately.
      if (subject.offsets.size() <= handle) subject.offsets.resize(handle + 1);
      subject.offsets[handle] = subject.heap.OffsetOf(handle);
    }
    top = std::max(top, subject.EndUnits(handle, e.units));
  }
  return top;
}

template <typename Subject>
void HeapReplay(benchmark::State& state) {
  const Trace& trace = TheTrace(state.range(0));
  if (!trace.error.empty()) {
    state.SkipWithError(trace.error.c_str());
    return;
  }
  std::vector<uint32_t> handles(trace.idNum);
  const bool cold = state.range(1) != 0;
  bool replayed = true;
  if (cold) {
    for (auto _ : state) {
      Subject subject;
      replayed = Replay(subject, trace, handles) && replayed;
    }
  } else {
    Subject subject;
    replayed = Replay(subject, trace, handles);
    for (auto _ : state) replayed = Replay(subject, trace, handles) && replayed;
  }
  if (!replayed) state.SkipWithError("an allocation failed");
  state.counters["top_units"] = TopUnits<Subject>(trace);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * trace.events.size()));
}

BENCHMARK_TEMPLATE(HeapMix, TorvaneHeap)->ArgName("live")->Arg(10000);
BENCHMARK_TEMPLATE(HeapMix, StdMapHeap)->ArgName("live")->Arg(10000);
BENCHMARK_TEMPLATE(HeapMix, OffsetHeap)->ArgName("live")->Arg(10000);
BENCHMARK_TEMPLATE(HeapMix4K, TorvaneHeap)->ArgName("live")->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK_TEMPLATE(HeapMix4K, StdMapHeap)->ArgName("live")->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK_TEMPLATE(HeapMix4K, OffsetHeap)->ArgName("live")->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(HeapFreeOnly)->ArgName("live")->Arg(100)->Arg(10000)->UseManualTime();
BENCHMARK_TEMPLATE(HeapReplay, TorvaneUnitHeap)->ArgNames({"trace", "cold"})->ArgsProduct({{0, 1}, {0, 1}});
BENCHMARK_TEMPLATE(HeapReplay, StdMapUnitHeap)->ArgNames({"trace", "cold"})->ArgsProduct({{0, 1}, {0, 1}});
BENCHMARK_TEMPLATE(HeapReplay, OffsetUnitHeap)->ArgNames({"trace", "cold"})->ArgsProduct({{0, 1}, {0, 1}});

}  // namespace

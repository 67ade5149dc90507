// Pairs of take and give back on a half-full index creator and item table, one pair per
// iteration, so the reported time is the time per pair. Two patterns:
//  - same: give back the index just taken (a delete at the last packed position);
//  - rotating: give back the index taken kLive pairs earlier (the table stays half full and
//    every delete fills a gap in the packed list from its end).
// The peer is the same structure on standard containers (a std::deque of free indices),
// behind a call like the library's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "torvane.h"

namespace {

constexpr uint32_t kCapacity = 1024;
constexpr uint32_t kLive = kCapacity / 2;

// Indices from 1 to the capacity, reused first in first out, on standard containers.
class StdIndexQueue {
 public:
  explicit StdIndexQueue(uint32_t capacity) : inUse_(capacity + 1, 0) {
    for (uint32_t i = 1; i <= capacity; ++i) free_.push_back(i);
  }
  __attribute__((noinline)) uint32_t Alloc() {
    if (free_.empty()) return 0;
    const uint32_t index = free_.front();
    free_.pop_front();
    inUse_[index] = 1;
    return index;
  }
  __attribute__((noinline)) void Free(uint32_t index) {
    if (index == 0 || index >= inUse_.size() || inUse_[index] == 0) return;
    inUse_[index] = 0;
    free_.push_back(index);
  }

 private:
  std::deque<uint32_t> free_;
  std::vector<char> inUse_;
};

// The item table's layout (slots, packed list) over StdIndexQueue.
class StdItemTable {
 public:
  explicit StdItemTable(uint32_t capacity) : indices_(capacity), slots_(capacity) { packed_.reserve(capacity); }
  __attribute__((noinline)) uint32_t Add(uintptr_t item) {
    const uint32_t number = indices_.Alloc();
    if (number == 0) return 0xFFFFFFFF;
    const uint32_t index = number - 1;
    slots_[index] = {item, static_cast<uint32_t>(packed_.size())};
    packed_.push_back(index);
    return index;
  }
  __attribute__((noinline)) uint32_t Delete(uint32_t index) {
    if (index >= slots_.size()) return 0;
    const uint32_t pos = slots_[index].seqPos;
    if (pos >= packed_.size() || packed_[pos] != index) return 0;
    slots_[index].item = 0;
    packed_[pos] = packed_.back();
    slots_[packed_[pos]].seqPos = pos;
    packed_.pop_back();
    indices_.Free(index + 1);
    return 1;
  }

 private:
  struct Slot {
    uintptr_t item;
    uint32_t seqPos;
  };
  StdIndexQueue indices_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> packed_;
};

struct TorvaneCreator {
  CIndexCreator* handle = ICCreate();
  TorvaneCreator() { ICInitialize(handle, kCapacity); }
  ~TorvaneCreator() { ICRelease(handle); }
  uint32_t Take() { return ICAllocIndex(handle); }
  void GiveBack(uint32_t index) { ICFreeIndex(handle, index); }
};

struct StdCreator {
  StdIndexQueue queue{kCapacity};
  uint32_t Take() { return queue.Alloc(); }
  void GiveBack(uint32_t index) { queue.Free(index); }
};

struct TorvaneTable {
  CItemTable* handle = ITCreate();
  TorvaneTable() { ITInitialize(handle, kCapacity); }
  ~TorvaneTable() { ITRelease(handle); }
  uint32_t Take() { return ITAddItem(handle, 0x1234); }
  void GiveBack(uint32_t index) { ITDeleteItem(handle, index); }
};

struct StdTable {
  StdItemTable table{kCapacity};
  uint32_t Take() { return table.Add(0x1234); }
  void GiveBack(uint32_t index) { table.Delete(index); }
};

template <typename Subject>
void TablePairSame(benchmark::State& state) {
  Subject subject;
  for (uint32_t i = 0; i < kLive; ++i) subject.Take();
  for (auto _ : state) {
    const uint32_t index = subject.Take();
    benchmark::DoNotOptimize(index);
    subject.GiveBack(index);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

template <typename Subject>
void TablePairRotating(benchmark::State& state) {
  Subject subject;
  std::vector<uint32_t> ring(kLive);
  for (uint32_t& index : ring) index = subject.Take();
  size_t oldest = 0;
  for (auto _ : state) {
    const uint32_t index = subject.Take();
    subject.GiveBack(ring[oldest]);
    ring[oldest] = index;
    oldest = oldest + 1 == kLive ? 0 : oldest + 1;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK_TEMPLATE(TablePairSame, TorvaneCreator);
BENCHMARK_TEMPLATE(TablePairSame, StdCreator);
BENCHMARK_TEMPLATE(TablePairRotating, TorvaneCreator);
BENCHMARK_TEMPLATE(TablePairRotating, StdCreator);
BENCHMARK_TEMPLATE(TablePairSame, TorvaneTable);
BENCHMARK_TEMPLATE(TablePairSame, StdTable);
BENCHMARK_TEMPLATE(TablePairRotating, TorvaneTable);
BENCHMARK_TEMPLATE(TablePairRotating, StdTable);

}  // namespace

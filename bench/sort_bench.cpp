// Sorting a million key-value pairs: the quicksorts against std::sort with the same
// comparison on the same pairs. Each iteration sorts a fresh copy of one fixed array; the
// copy is not timed.
//  - SortPairs: random signed keys, ascending.
//  - SortInOrder, SortReversed, SortAllEqual: distinct keys already in the sort's order,
//    distinct keys in the opposite order, one key throughout, for each of the four sorts
//    (the shapes the quicksort alone takes quadratic time on).
//  - DeferredSortedRun: a frame's 2,400 draw calls, distance as priority, pushed far first
//    and made nearest first by DPCQProcessWithAscSort, against the same calls pushed
//    nearest first. The pushes are not timed; the run includes making the calls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "torvane.h"

namespace {

constexpr uint32_t kPairNum = 1000000;

const std::vector<SORT_PAIR>& RandomPairs() {
  static const std::vector<SORT_PAIR> pairs = [] {
    std::vector<SORT_PAIR> made(kPairNum);
    std::mt19937 random(12345);
    for (uint32_t k = 0; k < kPairNum; ++k) {
      made[k].iKey = static_cast<int32_t>(random());
      made[k].dwValue = k;
    }
    return made;
  }();
  return pairs;
}

template <typename Sort>
void SortCopies(benchmark::State& state, const std::vector<SORT_PAIR>& source, Sort sort) {
  std::vector<SORT_PAIR> work(source.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(source.begin(), source.end(), work.begin());
    state.ResumeTiming();
    sort(work.data(), static_cast<uint32_t>(work.size()));
    benchmark::DoNotOptimize(work.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}

void QSortIntAscending(benchmark::State& state) { SortCopies(state, RandomPairs(), QSortIntASC); }

void StdSortAscending(benchmark::State& state) {
  SortCopies(state, RandomPairs(), [](SORT_PAIR* pairs, uint32_t num) {
    std::sort(pairs, pairs + num, [](const SORT_PAIR& a, const SORT_PAIR& b) { return a.iKey < b.iKey; });
  });
}

BENCHMARK(QSortIntAscending)->Name("SortPairs/QSortIntASC")->Unit(benchmark::kMillisecond);
BENCHMARK(StdSortAscending)->Name("SortPairs/StdSort")->Unit(benchmark::kMillisecond);

// ---- Shapes ----------------------------------------------------------------------------

enum class Shape { kInOrder, kReversed, kAllEqual };

// Each sort with its key and its order, and std::sort given the same comparison.
struct IntAsc {
  static constexpr auto kSort = QSortIntASC;
  static constexpr bool kAscending = true;
  static void SetKey(SORT_PAIR& pair, int32_t key) { pair.iKey = key; }
  static bool Before(const SORT_PAIR& a, const SORT_PAIR& b) { return a.iKey < b.iKey; }
};
struct IntDsc {
  static constexpr auto kSort = QSortIntDSC;
  static constexpr bool kAscending = false;
  static void SetKey(SORT_PAIR& pair, int32_t key) { pair.iKey = key; }
  static bool Before(const SORT_PAIR& a, const SORT_PAIR& b) { return a.iKey > b.iKey; }
};
struct FloatAsc {
  static constexpr auto kSort = QSortFloatASC;
  static constexpr bool kAscending = true;
  static void SetKey(SORT_PAIR& pair, int32_t key) { pair.flKey = static_cast<float>(key) * 0.5f; }
  static bool Before(const SORT_PAIR& a, const SORT_PAIR& b) { return a.flKey < b.flKey; }
};
struct FloatDsc {
  static constexpr auto kSort = QSortFloatDSC;
  static constexpr bool kAscending = false;
  static void SetKey(SORT_PAIR& pair, int32_t key) { pair.flKey = static_cast<float>(key) * 0.5f; }
  static bool Before(const SORT_PAIR& a, const SORT_PAIR& b) { return a.flKey > b.flKey; }
};

// Keys through zero, negative and positive; for the all-equal shape a key that is not 0.
template <typename Order>
std::vector<SORT_PAIR> ShapedPairs(Shape shape) {
  std::vector<SORT_PAIR> pairs(kPairNum);
  for (uint32_t k = 0; k < kPairNum; ++k) {
    const int32_t rank = static_cast<int32_t>(k) - static_cast<int32_t>(kPairNum / 2);
    const bool wanted = shape == Shape::kInOrder;
    const int32_t key = shape == Shape::kAllEqual ? 7 : (wanted == Order::kAscending ? rank : -rank);
    Order::SetKey(pairs[k], key);
    pairs[k].dwValue = k;
  }
  return pairs;
}

template <typename Order>
void QSortShaped(benchmark::State& state, Shape shape) {
  SortCopies(state, ShapedPairs<Order>(shape), Order::kSort);
}

template <typename Order>
void StdSortShaped(benchmark::State& state, Shape shape) {
  SortCopies(state, ShapedPairs<Order>(shape),
             [](SORT_PAIR* pairs, uint32_t num) { std::sort(pairs, pairs + num, Order::Before); });
}

template <typename Order>
int RegisterShapes(const char* sortName) {
  const struct {
    const char* group;
    Shape shape;
  } shapes[] = {{"SortInOrder", Shape::kInOrder}, {"SortReversed", Shape::kReversed}, {"SortAllEqual", Shape::kAllEqual}};
  for (const auto& s : shapes) {
    const std::string subject = std::string(s.group) + "/" + sortName;
    const std::string peer = std::string(s.group) + "/StdSort/" + sortName;
    benchmark::RegisterBenchmark(subject.c_str(), QSortShaped<Order>, s.shape)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(peer.c_str(), StdSortShaped<Order>, s.shape)->Unit(benchmark::kMillisecond);
  }
  return 0;
}

[[maybe_unused]] const int kShapesRegistered = RegisterShapes<IntAsc>("QSortIntASC") + RegisterShapes<IntDsc>("QSortIntDSC") +
                              RegisterShapes<FloatAsc>("QSortFloatASC") + RegisterShapes<FloatDsc>("QSortFloatDSC");

// ---- The deferred call queue's sorted run ----------------------------------------------

constexpr uint32_t kDrawCallNum = 2400;

__attribute__((noinline)) uintptr_t TORVANE_CALL DrawCall(uintptr_t mesh) { return mesh * 3; }

void DeferredSortedRun(benchmark::State& state, bool farFirst) {
  CDeferredCallQueue* queue = DPCQCreate();
  DPCQInitialize(queue, TorvaneDPCQBufferSize(kDrawCallNum, 1));
  uintptr_t result = 0;
  for (auto _ : state) {
    // A run leaves its calls sorted, so each iteration queues the frame afresh.
    state.PauseTiming();
    DPCQClear(queue);
    for (uint32_t k = 0; k < kDrawCallNum; ++k) {
      const uint32_t place = farFirst ? kDrawCallNum - 1 - k : k;
      const uintptr_t mesh = place;
      DPCQPushDPC(queue, reinterpret_cast<DPC_FUNCTION>(&DrawCall), 1, &mesh, &result,
                  static_cast<int32_t>(place * 16));  // the distance
    }
    state.ResumeTiming();
    DPCQProcessWithAscSort(queue);
    benchmark::DoNotOptimize(result);
  }
  DPCQRelease(queue);
  state.SetItemsProcessed(state.iterations() * kDrawCallNum);
}

BENCHMARK_CAPTURE(DeferredSortedRun, far_first, true)->Name("DeferredSortedRun/far_first");
BENCHMARK_CAPTURE(DeferredSortedRun, near_first, false)->Name("DeferredSortedRun/near_first");

}  // namespace

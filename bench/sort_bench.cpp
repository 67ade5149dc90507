// Sorting a million key-value pairs with random signed keys, ascending: QSortIntASC
// against std::sort with the same comparison on the same pairs. Each iteration sorts a
// fresh copy of one fixed random array; the copy is not timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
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
void SortPairs(benchmark::State& state, Sort sort) {
  const std::vector<SORT_PAIR>& source = RandomPairs();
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

void QSortIntAscending(benchmark::State& state) { SortPairs(state, QSortIntASC); }

void StdSortAscending(benchmark::State& state) {
  SortPairs(state, [](SORT_PAIR* pairs, uint32_t num) {
    std::sort(pairs, pairs + num, [](const SORT_PAIR& a, const SORT_PAIR& b) { return a.iKey < b.iKey; });
  });
}

BENCHMARK(QSortIntAscending)->Name("SortPairs/QSortIntASC")->Unit(benchmark::kMillisecond);
BENCHMARK(StdSortAscending)->Name("SortPairs/StdSort")->Unit(benchmark::kMillisecond);

}  // namespace

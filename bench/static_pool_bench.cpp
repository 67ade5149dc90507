// Pairs of allocation and release on a warm allocator, blocks of 16 and 256 bytes:
// the pool against glibc malloc/free, mimalloc, and a bare intrusive free list (the
// practical limit of any allocator behind a call).
//
// Each round allocates kLive blocks, then frees them all, either in reverse order (LIFO)
// or in a fixed shuffled order, so the next round's allocations come back shuffled too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

#include "torvane.h"
#ifdef TORVANE_BENCH_MIMALLOC
#include <mimalloc.h>
#endif

namespace {

constexpr size_t kLive = 1024;

struct TorvanePool {
  CStaticMemoryPool* pool = CreateStaticMemoryPool();
  explicit TorvanePool(uint32_t size) { InitializeStaticMemoryPool(pool, size, 256, 4 * kLive); }
  ~TorvanePool() { ReleaseStaticMemoryPool(pool); }
  void* Alloc() { return LALAlloc(pool); }
  void Free(void* p) { LALFree(pool, p); }
};

struct Glibc {
  uint32_t size;
  explicit Glibc(uint32_t s) : size(s) {}
  void* Alloc() { return std::malloc(size); }
  void Free(void* p) { std::free(p); }
};

#ifdef TORVANE_BENCH_MIMALLOC
struct Mimalloc {
  uint32_t size;
  explicit Mimalloc(uint32_t s) : size(s) {}
  void* Alloc() { return mi_malloc(size); }
  void Free(void* p) { mi_free(p); }
};
#endif

// The simplest fixed-size allocator there is: a singly linked list threaded through the
// free blocks themselves, behind a call like any library allocator.
struct BareFreeList {
  std::vector<unsigned char> storage;
  void* head = nullptr;
  explicit BareFreeList(uint32_t size) : storage(size_t{size} * 4 * kLive) {
    for (size_t i = 4 * kLive; i-- > 0;) Push(&storage[i * size]);
  }
  __attribute__((noinline)) void* Alloc() {
    void* block = head;
    if (block != nullptr) head = *static_cast<void**>(block);
    return block;
  }
  __attribute__((noinline)) void Free(void* block) { Push(block); }
  void Push(void* block) {
    *static_cast<void**>(block) = head;
    head = block;
  }
};

template <typename Allocator>
void AllocFreePairs(benchmark::State& state) {
  const bool shuffled = state.range(0) != 0;
  const auto size = static_cast<uint32_t>(state.range(1));
  Allocator allocator(size);
  std::vector<void*> blocks(kLive);
  std::vector<size_t> freeOrder(kLive);
  std::iota(freeOrder.begin(), freeOrder.end(), 0);
  if (shuffled) {
    std::shuffle(freeOrder.begin(), freeOrder.end(), std::mt19937(42));
  } else {
    std::reverse(freeOrder.begin(), freeOrder.end());
  }
  // Warm up: every block the rounds need has been handed out and returned once.
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < kLive; ++i) blocks[i] = allocator.Alloc();
    for (size_t i : freeOrder) allocator.Free(blocks[i]);
  }
  for (auto _ : state) {
    for (size_t i = 0; i < kLive; ++i) blocks[i] = allocator.Alloc();
    benchmark::DoNotOptimize(blocks.data());
    for (size_t i : freeOrder) allocator.Free(blocks[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLive));
}

void PairArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"shuffled", "size"});
  for (int shuffled : {0, 1})
    for (int size : {16, 256}) b->Args({shuffled, size});
}

BENCHMARK_TEMPLATE(AllocFreePairs, TorvanePool)->Apply(PairArgs);
BENCHMARK_TEMPLATE(AllocFreePairs, Glibc)->Apply(PairArgs);
#ifdef TORVANE_BENCH_MIMALLOC
BENCHMARK_TEMPLATE(AllocFreePairs, Mimalloc)->Apply(PairArgs);
#endif
BENCHMARK_TEMPLATE(AllocFreePairs, BareFreeList)->Apply(PairArgs);

}  // namespace

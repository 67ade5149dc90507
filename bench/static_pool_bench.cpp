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
#include <type_traits>
#include <vector>

#include <dlfcn.h>

#include "torvane.h"

// glibc's own entry points: the benchmark program must measure glibc even if some library
// in the process replaces malloc.
extern "C" void* __libc_malloc(size_t);
extern "C" void __libc_free(void*);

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
  void* Alloc() { return __libc_malloc(size); }
  void Free(void* p) { __libc_free(p); }
};

// mimalloc is opened privately (RTLD_LOCAL) so that it does not replace malloc for the
// whole program: every other peer in these benchmarks runs on glibc's allocator.
struct Mimalloc {
  using AllocFn = void* (*)(size_t);
  using FreeFn = void (*)(void*);
  uint32_t size;
  AllocFn alloc = nullptr;
  FreeFn free = nullptr;
  explicit Mimalloc(uint32_t s) : size(s) {
    if (void* library = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL)) {
      alloc = reinterpret_cast<AllocFn>(dlsym(library, "mi_malloc"));
      free = reinterpret_cast<FreeFn>(dlsym(library, "mi_free"));
    }
  }
  bool Available() const { return alloc != nullptr && free != nullptr; }
  void* Alloc() { return alloc(size); }
  void Free(void* p) { free(p); }
};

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
  if constexpr (std::is_same_v<Allocator, Mimalloc>) {
    if (!allocator.Available()) return state.SkipWithError("libmimalloc.so.2 is not installed");
  }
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
BENCHMARK_TEMPLATE(AllocFreePairs, Mimalloc)->Apply(PairArgs);
BENCHMARK_TEMPLATE(AllocFreePairs, BareFreeList)->Apply(PairArgs);

}  // namespace

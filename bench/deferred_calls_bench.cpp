// Queuing and making deferred calls of three arguments: the deferred call queue against a
// std::vector of std::function, each element a lambda that captures the function, the
// three arguments and the result address (too much for std::function's inline storage,
// so every element allocates, as a per-frame list of closures does).
//  - DeferredPush: 1024 calls queued, then the queue cleared, once per iteration; the time
//    per call includes its share of the clear (the closures' destruction for the peer).
//  - DeferredRun: the 1024 queued calls made in push order, each result stored.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "torvane.h"

namespace {

constexpr uint32_t kCallNum = 1024;

__attribute__((noinline)) uintptr_t TORVANE_CALL AddThree(uintptr_t a, uintptr_t b, uintptr_t c) {
  return a + b * 3 + c * 5;
}

DPC_FUNCTION AddThreeAsDpc() { return reinterpret_cast<DPC_FUNCTION>(&AddThree); }

class Dpcq {
 public:
  Dpcq() : queue_(DPCQCreate()) { DPCQInitialize(queue_, kCallNum * 32); }
  ~Dpcq() { DPCQRelease(queue_); }
  void PushAll(uintptr_t* result) {
    for (uint32_t k = 0; k < kCallNum; ++k) {
      const uintptr_t args[3] = {k, k + 1, k + 2};
      DPCQPushDPC(queue_, AddThreeAsDpc(), 3, args, result, 0);
    }
  }
  void Clear() { DPCQClear(queue_); }
  void Run() { DPCQProcess(queue_); }

 private:
  CDeferredCallQueue* queue_;
};

class StdFunctions {
 public:
  StdFunctions() { calls_.reserve(kCallNum); }
  __attribute__((noinline)) void Push(uintptr_t (TORVANE_CALL* function)(uintptr_t, uintptr_t, uintptr_t),
                                      uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t* result) {
    calls_.emplace_back([function, a, b, c, result] { *result = function(a, b, c); });
  }
  void PushAll(uintptr_t* result) {
    for (uint32_t k = 0; k < kCallNum; ++k) Push(&AddThree, k, k + 1, k + 2, result);
  }
  void Clear() { calls_.clear(); }
  __attribute__((noinline)) void Run() {
    for (const std::function<void()>& call : calls_) call();
  }

 private:
  std::vector<std::function<void()>> calls_;
};

template <typename Queue>
void DeferredPush(benchmark::State& state) {
  Queue queue;
  uintptr_t result = 0;
  for (auto _ : state) {
    queue.PushAll(&result);
    queue.Clear();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCallNum);
}

template <typename Queue>
void DeferredRun(benchmark::State& state) {
  Queue queue;
  uintptr_t result = 0;
  queue.PushAll(&result);
  for (auto _ : state) {
    queue.Run();
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * kCallNum);
}

BENCHMARK(DeferredPush<Dpcq>)->Name("DeferredPush/DPCQ");
BENCHMARK(DeferredPush<StdFunctions>)->Name("DeferredPush/StdFunction");
BENCHMARK(DeferredRun<Dpcq>)->Name("DeferredRun/DPCQ");
BENCHMARK(DeferredRun<StdFunctions>)->Name("DeferredRun/StdFunction");

}  // namespace

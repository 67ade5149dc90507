// Deferred call queue: calls of every width (stack and register words, the widest record),
// results, the two run orders, the capacity limits, records and their packing, clearing,
// a queued function that pushes, clears, runs or releases the queue running it, and no
// allocation after initialisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "containers/deferred_calls.h"
#include "deferred_calls_model.h"
#include "platform/general_heap.h"
#include "test_support.h"

namespace {

using tv::test::DeferredCallsModel;

template <typename Fn>
DPC_FUNCTION AsDpc(Fn* function) {
  return reinterpret_cast<DPC_FUNCTION>(function);
}

uintptr_t Handle(CDeferredCallQueue* queue) { return reinterpret_cast<uintptr_t>(queue); }
CDeferredCallQueue* QueueOf(uintptr_t word) { return reinterpret_cast<CDeferredCallQueue*>(word); }

// Every call made, in order: the first argument of the small functions below.
std::vector<uintptr_t> g_made;

// A result that fills the whole word on every target.
constexpr uintptr_t ResultOf(uintptr_t id) { return static_cast<uintptr_t>(0xC3C3C3C3C3C3C3C3ull) ^ id; }

uintptr_t TORVANE_CALL Note(uintptr_t id) {
  g_made.push_back(id);
  return ResultOf(id);
}

uintptr_t TORVANE_CALL NoteNothing() {
  g_made.push_back(0);
  return ResultOf(0);
}

// ---- Calls of any width ------------------------------------------------------------------

// Argument word k of a wide call: distinct words, all bits used on x86-64.
uintptr_t ArgWord(size_t k) {
  return static_cast<uintptr_t>(0xA5A5A5A5A5A5A5A5ull ^ (uint64_t{k} * 0x9E3779B97F4A7C15ull));
}

struct WideCall {
  std::vector<uintptr_t> args;
  bool alignedStack;
};
std::vector<WideCall> g_wideCalls;

uintptr_t RecordWideCall(const uintptr_t* words, size_t num, const void* frame) {
  // Whatever the target, the stack was 16-byte aligned at the call when the frame pointer
  // (return address and saved frame pointer above it) is.
  const bool aligned = (reinterpret_cast<uintptr_t>(frame) + 2 * sizeof(void*)) % 16 == 0;
  g_wideCalls.push_back({std::vector<uintptr_t>(words, words + num), aligned});
  uintptr_t result = ResultOf(num);
  for (size_t k = 0; k < num; ++k) result = result * 31 + words[k];
  return result;
}

uintptr_t ExpectedWideResult(size_t num) {
  uintptr_t result = ResultOf(num);
  for (size_t k = 0; k < num; ++k) result = result * 31 + ArgWord(k);
  return result;
}

template <size_t>
using Word = uintptr_t;

template <typename Sequence>
struct WideProbe;

// Built without optimisation or sanitizers: either takes minutes on 16,380 parameters.
#if defined(__clang__)
#define TORVANE_UNOPTIMISED __attribute__((optnone, no_sanitize("address", "undefined")))
#else
#define TORVANE_UNOPTIMISED __attribute__((optimize("O0"), no_sanitize("address", "undefined")))
#endif

// A function of as many word parameters as the sequence has entries.
template <size_t... I>
struct WideProbe<std::index_sequence<I...>> {
  TORVANE_UNOPTIMISED static uintptr_t TORVANE_CALL Call(Word<I>... args) {
    const uintptr_t words[] = {args..., 0};
    return RecordWideCall(words, sizeof...(I), __builtin_frame_address(0));
  }
};

template <size_t N>
DPC_FUNCTION WideFunction() {
  return AsDpc(&WideProbe<std::make_index_sequence<N>>::Call);
}

constexpr size_t kWidths[] = {0, 1, 6, 7, 20, 16380};

TEST(DeferredCallWidth, EveryArgumentCountArrivesInOrderInBothRuns) {
  const DPC_FUNCTION functions[] = {WideFunction<0>(), WideFunction<1>(),  WideFunction<6>(),
                                    WideFunction<7>(), WideFunction<20>(), WideFunction<16380>()};
  std::vector<uintptr_t> args(16380);
  for (size_t k = 0; k < args.size(); ++k) args[k] = ArgWord(k);

  CDeferredCallQueue* queue = DPCQCreate();
  ASSERT_NE(queue, nullptr);
  ASSERT_EQ(DPCQInitialize(queue, 70000), 1u);
  uintptr_t results[6] = {};
  for (size_t w = 0; w < 6; ++w) {
    ASSERT_EQ(DPCQPushDPC(queue, functions[w], static_cast<uint32_t>(kWidths[w]), args.data(), &results[w],
                          -static_cast<int32_t>(w)),
              1u);
  }
  std::fill(args.begin(), args.end(), 0);  // the queue holds copies

  // Push order, then lowest priority first: the same calls in reverse.
  g_wideCalls.clear();
  DPCQProcess(queue);
  for (uintptr_t& result : results) result = 0;
  DPCQProcessWithAscSort(queue);
  ASSERT_EQ(g_wideCalls.size(), 12u);
  for (size_t c = 0; c < 12; ++c) {
    const size_t width = kWidths[c < 6 ? c : 11 - c];
    SCOPED_TRACE(testing::Message() << "call " << c << ", " << width << " arguments");
    const WideCall& call = g_wideCalls[c];
    ASSERT_EQ(call.args.size(), width);
    for (size_t k = 0; k < width; ++k) ASSERT_EQ(call.args[k], ArgWord(k)) << "argument " << k;
    EXPECT_TRUE(call.alignedStack);
  }
  for (size_t w = 0; w < 6; ++w) EXPECT_EQ(results[w], ExpectedWideResult(kWidths[w])) << kWidths[w];
  DPCQRelease(queue);
}

TEST(DeferredCallWidth, TheWidestRecordFillsItsBudgetExactly) {
  std::vector<uintptr_t> args(16381, 1);
  CDeferredCallQueue* queue = DPCQCreate();
  ASSERT_EQ(DPCQInitialize(queue, 12 + 4 * 16380), 1u);
  EXPECT_EQ(DPCQPushDPC(queue, WideFunction<16380>(), 16381, args.data(), nullptr, 0), 0u);
  EXPECT_EQ(queue->dwRecordNum, 0u);
  EXPECT_EQ(queue->dwUsedSize, 0u);
  ASSERT_EQ(DPCQPushDPC(queue, WideFunction<16380>(), 16380, args.data(), nullptr, 0), 1u);
  EXPECT_EQ(queue->dwUsedSize, queue->dwBufferSize);
  EXPECT_EQ(DPCQPushDPC(queue, AsDpc(&NoteNothing), 0, nullptr, nullptr, 0), 0u);
  g_wideCalls.clear();
  DPCQProcess(queue);
  ASSERT_EQ(g_wideCalls.size(), 1u);
  EXPECT_EQ(g_wideCalls[0].args, std::vector<uintptr_t>(16380, 1));
  DPCQRelease(queue);
}

// TorvaneDPCQBufferSize gives the least buffer for its calls, whichever of the two limits
// binds: that many calls fit it and one more does not, and one byte less holds one call less.
TEST(DeferredCallCapacity, TheBufferSizeForCallsOfSomeWordsIsExact) {
  struct Case {
    uint32_t calls, words, size;
  };
  const Case cases[] = {
      {1, 0, 32},            // the count limit binds up to 5 words
      {32, 5, 1024},
      {19, 10, 988},         // the budget binds from 6 words
      {3, 6, 108},
      {2, 16380, 131064},    // the widest call
  };
  const std::vector<uintptr_t> args(16380, 1);
  for (const Case& c : cases) {
    ASSERT_EQ(TorvaneDPCQBufferSize(c.calls, c.words), c.size) << c.calls << " x " << c.words;
    for (const uint32_t size : {c.size, c.size - 1}) {
      CDeferredCallQueue* queue = DPCQCreate();
      DeferredCallsModel model;
      ASSERT_EQ(DPCQInitialize(queue, size), 1u);
      ASSERT_EQ(model.Initialize(size), 1u);
      const uint32_t fitting = size == c.size ? c.calls : c.calls - 1;
      for (uint32_t i = 0; i < fitting; ++i) {
        ASSERT_EQ(DPCQPushDPC(queue, AsDpc(&NoteNothing), c.words, args.data(), nullptr, 0), 1u) << size << ": " << i;
        ASSERT_TRUE(model.Push(i, true, c.words, true, 0)) << "the model, " << size << ": " << i;
      }
      EXPECT_EQ(DPCQPushDPC(queue, AsDpc(&NoteNothing), c.words, args.data(), nullptr, 0), 0u) << size;
      EXPECT_FALSE(model.Push(fitting, true, c.words, true, 0)) << "the model, " << size;
      DPCQRelease(queue);
    }
  }
  EXPECT_EQ(TorvaneDPCQBufferSize(0, 3), 0u);
  EXPECT_EQ(TorvaneDPCQBufferSize(1, TORVANE_DPCQ_MAX_ARG_NUM + 1), 0u);  // no queue takes such a call
  EXPECT_EQ(TorvaneDPCQBufferSize(0x08000000u, 0), 0u);                  // 2^32 bytes
  EXPECT_EQ(TorvaneDPCQBufferSize(0x07FFFFFFu, 0), 0xFFFFFFE0u);
}

#ifdef TORVANE_32BIT
// Leaves its arguments on the stack for the caller to remove.
uintptr_t __attribute__((cdecl)) NoteCdecl(uintptr_t id, uintptr_t a, uintptr_t b) {
  g_made.push_back(id + a + b);
  return id;
}

TEST(DeferredCallWidth, ACdeclFunctionLeavesTheStackBalanced) {
  CDeferredCallQueue* queue = DPCQCreate();
  ASSERT_EQ(DPCQInitialize(queue, 32 * 100), 1u);
  for (uintptr_t k = 0; k < 100; ++k) {
    const uintptr_t args[3] = {k, 1000, 20000};
    ASSERT_EQ(DPCQPushDPC(queue, AsDpc(&NoteCdecl), 3, args, nullptr, 0), 1u);
  }
  g_made.clear();
  for (int run = 0; run < 10; ++run) DPCQProcess(queue);  // 1000 calls, 12 bytes each left behind
  ASSERT_EQ(g_made.size(), 1000u);
  EXPECT_EQ(g_made[999], 99u + 21000);
  DPCQRelease(queue);
}
#endif

// ---- One queue of 1024 bytes -------------------------------------------------------------

class DeferredCallQueueTest : public ::testing::Test {
 protected:
  CDeferredCallQueue* queue = DPCQCreate();

  void SetUp() override {
    ASSERT_NE(queue, nullptr);
    ASSERT_EQ(DPCQInitialize(queue, 1024), 1u);
    g_made.clear();
  }
  void TearDown() override { DPCQRelease(queue); }

  uint32_t PushNote(uintptr_t id, int32_t priority = 0, uintptr_t* result = nullptr) {
    return DPCQPushDPC(queue, AsDpc(&Note), 1, &id, result, priority);
  }
};

TEST_F(DeferredCallQueueTest, StartsEmptyWithItsLimits) {
  EXPECT_EQ(queue->dwMaxRecordNum, 32u);
  EXPECT_EQ(queue->dwBufferSize, 1024u);
  EXPECT_EQ(queue->dwUsedSize, 0u);
  EXPECT_EQ(queue->dwRecordNum, 0u);
  DPCQProcess(queue);
  DPCQProcessWithAscSort(queue);
  EXPECT_TRUE(g_made.empty());
}

TEST_F(DeferredCallQueueTest, WhicheverLimitComesFirstStopsThePushes) {
  struct Case {
    uint32_t argNum;
    uint32_t acceptedNum;
    uint32_t usedSize;
  };
  const Case cases[] = {{0, 32, 384}, {2, 32, 640}, {5, 32, 1024}, {10, 19, 988}, {250, 1, 1012}};
  const std::vector<uintptr_t> args(250, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.argNum << " arguments");
    DPCQClear(queue);
    uint32_t accepted = 0;
    while (DPCQPushDPC(queue, AsDpc(&NoteNothing), c.argNum, args.data(), nullptr, 0) == 1) ++accepted;
    EXPECT_EQ(accepted, c.acceptedNum);
    EXPECT_EQ(queue->dwRecordNum, c.acceptedNum);
    EXPECT_EQ(queue->dwUsedSize, c.usedSize);
    // The model of the stress program and the fuzzer meets the same limits.
    DeferredCallsModel model;
    model.Initialize(1024);
    uint32_t modelled = 0;
    while (model.Push(modelled, true, c.argNum, true, 0)) ++modelled;
    EXPECT_EQ(modelled, c.acceptedNum);
    EXPECT_EQ(model.UsedBytes(), c.usedSize);
  }
}

TEST_F(DeferredCallQueueTest, BadPushesAreRefusedAndChangeNothing) {
  ASSERT_EQ(PushNote(1), 1u);
  const uintptr_t args[1] = {5};
  EXPECT_EQ(DPCQPushDPC(queue, nullptr, 1, args, nullptr, 0), 0u);
  EXPECT_EQ(DPCQPushDPC(queue, AsDpc(&Note), 1, nullptr, nullptr, 0), 0u);
  EXPECT_EQ(DPCQPushDPC(queue, AsDpc(&Note), 16381, args, nullptr, 0), 0u);
  EXPECT_EQ(DPCQPushDPC(queue, AsDpc(&Note), 0xFFFFFFFF, args, nullptr, 0), 0u);
  EXPECT_EQ(queue->dwRecordNum, 1u);
  EXPECT_EQ(queue->dwUsedSize, 16u);
  DeferredCallsModel model;
  model.Initialize(1024);
  EXPECT_FALSE(model.Push(0, false, 1, true, 0));
  EXPECT_FALSE(model.Push(0, true, 1, false, 0));
  EXPECT_FALSE(model.Push(0, true, 16381, true, 0));
  EXPECT_FALSE(model.Push(0, true, 0xFFFFFFFF, true, 0));
  EXPECT_TRUE(model.Push(0, true, 0, false, 0));
  EXPECT_EQ(DPCQPushDPC(queue, AsDpc(&NoteNothing), 0, nullptr, nullptr, 0), 1u);  // no words, no array
  DPCQProcess(queue);
  EXPECT_EQ(g_made, (std::vector<uintptr_t>{1, 0}));
}

TEST_F(DeferredCallQueueTest, RecordsAreCopiedPackedAndInPushOrder) {
  uintptr_t result = 0;
  const uintptr_t two[2] = {ArgWord(0), ArgWord(1)};
  ASSERT_EQ(DPCQPushDPC(queue, AsDpc(&Note), 2, two, &result, -4), 1u);
  ASSERT_EQ(PushNote(9, 3), 1u);

  const uint8_t* first = queue->pBuffer;
  DPC_RECORD header;
  std::memcpy(&header, first, sizeof header);
  // Packed fields are read by value, never bound to a reference (as the test macros would).
  const DPC_FUNCTION function = header.pfnFunction;
  uintptr_t* resultAddress = header.pdwResult;
  EXPECT_EQ(header.wRecordSize + 0, 20);
  EXPECT_EQ(header.wArgNum + 0, 2);
  EXPECT_EQ(function, AsDpc(&Note));
  EXPECT_EQ(resultAddress, &result);
  uintptr_t words[2];
  std::memcpy(words, first + sizeof(DPC_RECORD), sizeof words);
  EXPECT_EQ(words[0], two[0]);
  EXPECT_EQ(words[1], two[1]);

  // The second record follows the first without a gap: 12 + 8 bytes with 32-bit words,
  // 20 + 16 with 64-bit ones.
  const uint8_t* second = first + sizeof(DPC_RECORD) + 2 * sizeof(uintptr_t);
  EXPECT_EQ(static_cast<size_t>(second - first), sizeof(void*) == 4 ? 20u : 36u);
  std::memcpy(&header, second, sizeof header);
  resultAddress = header.pdwResult;
  EXPECT_EQ(header.wRecordSize + 0, 16);
  EXPECT_EQ(header.wArgNum + 0, 1);
  EXPECT_EQ(resultAddress, nullptr);

  EXPECT_EQ(queue->pOrder[0].iKey, -4);
  EXPECT_EQ(queue->pOrder[0].dwValue, reinterpret_cast<uintptr_t>(first));
  EXPECT_EQ(queue->pOrder[1].iKey, 3);
  EXPECT_EQ(queue->pOrder[1].dwValue, reinterpret_cast<uintptr_t>(second));
  EXPECT_EQ(queue->dwUsedSize, 36u);
  EXPECT_EQ(queue->dwRecordNum, 2u);
}

TEST_F(DeferredCallQueueTest, ResultsAreStoredInBothRunsAndNullDropsThem) {
  uintptr_t result = 0;
  ASSERT_EQ(PushNote(1, 0, &result), 1u);
  ASSERT_EQ(PushNote(2, 0, nullptr), 1u);
  DPCQProcess(queue);
  EXPECT_EQ(result, ResultOf(1));
  result = 0;
  DPCQProcessWithAscSort(queue);
  EXPECT_EQ(result, ResultOf(1));
  EXPECT_EQ(g_made.size(), 4u);  // the call without a result address was made too
}

TEST_F(DeferredCallQueueTest, RunsKeepTheCallsAndPushesGoBehind) {
  ASSERT_EQ(PushNote(1), 1u);
  ASSERT_EQ(PushNote(2), 1u);
  DPCQProcess(queue);
  DPCQProcess(queue);
  ASSERT_EQ(PushNote(3), 1u);
  DPCQProcess(queue);
  EXPECT_EQ(g_made, (std::vector<uintptr_t>{1, 2, 1, 2, 1, 2, 3}));
}

TEST_F(DeferredCallQueueTest, TheSortedRunGoesByAscendingSignedPriority) {
  const int32_t priorities[3] = {-1, 0, 7};
  int order[3] = {0, 1, 2};
  do {
    DPCQClear(queue);
    g_made.clear();
    for (int k : order) ASSERT_EQ(PushNote(static_cast<uintptr_t>(k), priorities[k]), 1u);
    ASSERT_EQ(PushNote(99, INT32_MIN), 1u);
    DPCQProcessWithAscSort(queue);
    EXPECT_EQ(g_made, (std::vector<uintptr_t>{99, 0, 1, 2}));
  } while (std::next_permutation(order, order + 3));
}

TEST_F(DeferredCallQueueTest, EqualPrioritiesRunInTheOrderTheSortLeaves) {
  ASSERT_EQ(PushNote('A', 5), 1u);
  ASSERT_EQ(PushNote('B', 5), 1u);
  ASSERT_EQ(PushNote('C', 3), 1u);
  DPCQProcessWithAscSort(queue);
  EXPECT_EQ(g_made, (std::vector<uintptr_t>{'C', 'B', 'A'}));
  // The order array stays sorted; the plain run still walks the buffer in push order.
  EXPECT_EQ(queue->pOrder[0].iKey, 3);
  EXPECT_EQ(queue->pOrder[2].iKey, 5);
  g_made.clear();
  DPCQProcess(queue);
  EXPECT_EQ(g_made, (std::vector<uintptr_t>{'A', 'B', 'C'}));

  // The model's sorted run, the stress program's and the fuzzer's, makes them in that order too.
  DeferredCallsModel model;
  model.Initialize(1024);
  model.Push('A', true, 1, true, 5);
  model.Push('B', true, 1, true, 5);
  model.Push('C', true, 1, true, 3);
  model.BeginRun(true);
  std::vector<uintptr_t> modelled;
  while (model.UnexpectedCall() == nullptr) modelled.push_back(model.TakeCall());
  EXPECT_FALSE(model.RunEndedEarly(model.EndRun()));
  EXPECT_EQ(modelled, (std::vector<uintptr_t>{'C', 'B', 'A'}));
}

TEST_F(DeferredCallQueueTest, ClearForgetsTheCallsAndFreesTheRoom) {
  for (uintptr_t k = 0; k < 32; ++k) ASSERT_EQ(PushNote(k), 1u);
  EXPECT_EQ(PushNote(32), 0u);
  DPCQClear(queue);
  DPCQProcess(queue);
  DPCQProcessWithAscSort(queue);
  EXPECT_TRUE(g_made.empty());
  for (uintptr_t k = 0; k < 32; ++k) ASSERT_EQ(PushNote(k), 1u);
  EXPECT_EQ(PushNote(32), 0u);
  DPCQProcess(queue);
  EXPECT_EQ(g_made.size(), 32u);
}

TEST_F(DeferredCallQueueTest, NothingIsAllocatedAfterInitialisation) {
  const uint64_t before = tv::GeneralAllocCount();
  uintptr_t result = 0;
  for (uintptr_t k = 0; k < 20; ++k) ASSERT_EQ(PushNote(k, static_cast<int32_t>(k % 3), &result), 1u);
  DPCQProcess(queue);
  DPCQProcessWithAscSort(queue);
  DPCQClear(queue);
  ASSERT_EQ(PushNote(1), 1u);
  DPCQProcess(queue);
  EXPECT_EQ(tv::GeneralAllocCount(), before);
}

// ---- A queued function that uses the queue running it ------------------------------------

uintptr_t TORVANE_CALL PushAnother(uintptr_t id, uintptr_t queue) {
  g_made.push_back(id);
  const uintptr_t next = id + 1;
  DPCQPushDPC(QueueOf(queue), AsDpc(&Note), 1, &next, nullptr, INT32_MIN);
  return 0;
}

// Clears the queue and queues two calls whose records straddle the old boundaries.
uintptr_t TORVANE_CALL ClearAndRefill(uintptr_t id, uintptr_t queue) {
  g_made.push_back(id);
  DPCQClear(QueueOf(queue));
  const std::vector<uintptr_t> args(7, 0);
  DPCQPushDPC(QueueOf(queue), AsDpc(&NoteNothing), 7, args.data(), nullptr, 0);
  const uintptr_t later = 50;
  DPCQPushDPC(QueueOf(queue), AsDpc(&Note), 1, &later, nullptr, 0);
  return 0;
}

// Clears the queue and queues a call of four zero words with a result slot of its own. Its
// record starts where the first record was, so its header, or its zero words, lie over the
// record of a running call in the first or second place.
uintptr_t g_refillResult;
uintptr_t TORVANE_CALL ClearAndRefillWithResult(uintptr_t id, uintptr_t queue) {
  g_made.push_back(id);
  DPCQClear(QueueOf(queue));
  const uintptr_t zeros[4] = {};
  DPCQPushDPC(QueueOf(queue), AsDpc(&NoteNothing), 4, zeros, &g_refillResult, 0);
  return ResultOf(id);
}

uintptr_t TORVANE_CALL Release(uintptr_t id, uintptr_t queue) {
  g_made.push_back(id);
  DPCQRelease(QueueOf(queue));
  return 0;
}

uintptr_t TORVANE_CALL RunAgain(uintptr_t id, uintptr_t queue) {
  g_made.push_back(id);
  if (g_made.size() < 3) DPCQProcess(QueueOf(queue));  // once
  return 0;
}

using Run = void(TORVANE_CALL*)(CDeferredCallQueue*);

class DeferredCallReentryTest : public DeferredCallQueueTest, public ::testing::WithParamInterface<Run> {
 protected:
  // Queues Note(1), then function(2, queue), then Note(3), in ascending priority.
  void PushAround(uintptr_t(TORVANE_CALL* function)(uintptr_t, uintptr_t)) {
    ASSERT_EQ(PushNote(1, 0), 1u);
    const uintptr_t args[2] = {2, Handle(queue)};
    ASSERT_EQ(DPCQPushDPC(queue, AsDpc(function), 2, args, nullptr, 1), 1u);
    ASSERT_EQ(PushNote(3, 2), 1u);
  }
};

TEST_P(DeferredCallReentryTest, CallsPushedDuringARunWaitForTheNextRun) {
  PushAround(&PushAnother);
  GetParam()(queue);
  EXPECT_EQ(g_made, (std::vector<uintptr_t>{1, 2, 3}));
  EXPECT_EQ(queue->dwRecordNum, 4u);
}

TEST_P(DeferredCallReentryTest, AClearEndsTheRunAndKeepsLaterPushes) {
  PushAround(&ClearAndRefill);
  GetParam()(queue);
  EXPECT_EQ(g_made, (std::vector<uintptr_t>{1, 2}));
  g_made.clear();
  GetParam()(queue);
  EXPECT_EQ(g_made, (std::vector<uintptr_t>{0, 50}));
}

TEST_P(DeferredCallReentryTest, ACallThatClearsAndRefillsGetsItsResultInItsOwnSlot) {
  for (const bool runningCallFirst : {true, false}) {
    SCOPED_TRACE(runningCallFirst ? "running call first" : "running call second");
    DPCQClear(queue);
    g_made.clear();
    if (!runningCallFirst) {
      ASSERT_EQ(PushNote(1, 0), 1u);
    }
    uintptr_t result = 0;
    g_refillResult = 0;
    const uintptr_t args[2] = {2, Handle(queue)};
    ASSERT_EQ(DPCQPushDPC(queue, AsDpc(&ClearAndRefillWithResult), 2, args, &result, 1), 1u);
    GetParam()(queue);
    EXPECT_EQ(result, ResultOf(2));
    EXPECT_EQ(g_refillResult, 0u);  // the new call has not run
    GetParam()(queue);
    EXPECT_EQ(g_refillResult, ResultOf(0));
  }
}

TEST_P(DeferredCallReentryTest, AReleaseEndsTheRunAndFreesTheQueueAfterIt) {
  PushAround(&Release);
  GetParam()(queue);
  EXPECT_EQ(g_made, (std::vector<uintptr_t>{1, 2}));
  queue = nullptr;  // freed by the run (the sanitizers see a leak or a late use)
}

TEST_P(DeferredCallReentryTest, ARunInsideARunMakesItsCallsAndReturns) {
  PushAround(&RunAgain);
  GetParam()(queue);
  // The inner run is always in push order; it makes RunAgain once more, which stops.
  EXPECT_EQ(g_made, (std::vector<uintptr_t>{1, 2, 1, 2, 3, 3}));
}

INSTANTIATE_TEST_SUITE_P(BothRuns, DeferredCallReentryTest, ::testing::Values(&DPCQProcess, &DPCQProcessWithAscSort),
                         [](const ::testing::TestParamInfo<Run>& info) {
                           return info.param == &DPCQProcess ? std::string("InPushOrder") : std::string("Sorted");
                         });

// ---- Creation and initialisation ---------------------------------------------------------

TEST(DeferredCallQueueLifecycle, CreateIsTheIndexCreatorsCreate) {
  EXPECT_EQ(tv::test::CodeAddress(&DPCQCreate), tv::test::CodeAddress(&ICCreate));
  CDeferredCallQueue* queue = DPCQCreate();
  ASSERT_NE(queue, nullptr);
  const CDeferredCallQueue zero{};
  EXPECT_EQ(std::memcmp(queue, &zero, sizeof zero), 0);
  DPCQRelease(queue);
  DPCQRelease(nullptr);
}

TEST(DeferredCallQueueLifecycle, AQueueNeverInitialisedHoldsNothing) {
  CDeferredCallQueue* queue = DPCQCreate();
  g_made.clear();
  EXPECT_EQ(DPCQPushDPC(queue, AsDpc(&NoteNothing), 0, nullptr, nullptr, 0), 0u);
  DPCQProcess(queue);
  DPCQProcessWithAscSort(queue);
  DPCQClear(queue);
  EXPECT_TRUE(g_made.empty());
  DPCQRelease(queue);
}

TEST(DeferredCallQueueLifecycle, ABufferBelow32BytesHoldsNoCallAndMayBeInitialisedAgain) {
  CDeferredCallQueue* queue = DPCQCreate();
  const uint64_t before = tv::GeneralAllocCount();
  EXPECT_EQ(DPCQInitialize(queue, 31), 1u);
  EXPECT_EQ(tv::GeneralAllocCount(), before);
  EXPECT_EQ(DPCQPushDPC(queue, AsDpc(&NoteNothing), 0, nullptr, nullptr, 0), 0u);
  EXPECT_EQ(DPCQInitialize(queue, 32), 1u);
  EXPECT_EQ(DPCQPushDPC(queue, AsDpc(&NoteNothing), 0, nullptr, nullptr, 0), 1u);
  EXPECT_EQ(DPCQPushDPC(queue, AsDpc(&NoteNothing), 0, nullptr, nullptr, 0), 0u);
  DPCQRelease(queue);

  DeferredCallsModel model;
  EXPECT_EQ(model.Initialize(31), 1u);
  EXPECT_FALSE(model.Push(0, true, 0, false, 0));
  EXPECT_EQ(model.Initialize(32), 1u);
  EXPECT_TRUE(model.Push(0, true, 0, false, 0));
  EXPECT_FALSE(model.Push(1, true, 0, false, 0));
  EXPECT_EQ(model.Initialize(4096), 0u);
}

TEST(DeferredCallQueueLifecycle, ASecondInitialisationKeepsTheFirst) {
  CDeferredCallQueue* queue = DPCQCreate();
  ASSERT_EQ(DPCQInitialize(queue, 64), 1u);
  ASSERT_EQ(DPCQPushDPC(queue, AsDpc(&NoteNothing), 0, nullptr, nullptr, 0), 1u);
  const CDeferredCallQueue before = *queue;
  EXPECT_EQ(DPCQInitialize(queue, 4096), 0u);
  EXPECT_EQ(std::memcmp(queue, &before, sizeof before), 0);
  DPCQRelease(queue);
}

}  // namespace

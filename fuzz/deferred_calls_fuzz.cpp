// Deferred call queue (DPCQ*) against the model of tests/support: the queued calls in push
// order, the order array that sorted runs leave behind, and the runs in progress.
//
// Every queued function is one of a set of functions of 0 to 100 word parameters that
// reports its words to the harness. There the harness checks that the call is the one the
// model's innermost run must make next, that its words arrived as pushed, that no run goes
// on after a clear or release, and that every finished call's result landed in its own
// slot. Queued calls use the queue as torvane.h allows: they push calls, clear it (and push
// again), release it, and start runs of either kind inside the run that made them. Pushes
// meet the capacity rules and the refusals of null functions, null arguments and too many
// words.
#include <cstring>
#include <utility>
#include <vector>

#include "deferred_calls_model.h"
#include "fuzz_support.h"
#include "torvane.h"

namespace {

uintptr_t OnQueuedCall(uint32_t argNum, const uintptr_t* words);

template <size_t>
using Word = uintptr_t;

// A function of sizeof...(I) word parameters, as DPCQPushDPC expects them.
template <size_t... I>
uintptr_t TORVANE_CALL Queued(Word<I>... words) {
  const uintptr_t list[] = {words..., 0};
  return OnQueuedCall(sizeof...(I), list);
}

template <size_t... I>
DPC_FUNCTION QueuedOf(std::index_sequence<I...>) {
  return reinterpret_cast<DPC_FUNCTION>(&Queued<I...>);
}

// Word counts on either side of the six register arguments of x86-64 and of the short
// copy of eight words, and two long ones.
constexpr uint32_t kArgNums[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 13, 40, 100};
const DPC_FUNCTION kFunctions[] = {
    QueuedOf(std::make_index_sequence<0>()),  QueuedOf(std::make_index_sequence<1>()),
    QueuedOf(std::make_index_sequence<2>()),  QueuedOf(std::make_index_sequence<3>()),
    QueuedOf(std::make_index_sequence<5>()),  QueuedOf(std::make_index_sequence<6>()),
    QueuedOf(std::make_index_sequence<7>()),  QueuedOf(std::make_index_sequence<8>()),
    QueuedOf(std::make_index_sequence<9>()),  QueuedOf(std::make_index_sequence<13>()),
    QueuedOf(std::make_index_sequence<40>()), QueuedOf(std::make_index_sequence<100>()),
};
static_assert(sizeof kArgNums / sizeof kArgNums[0] == sizeof kFunctions / sizeof kFunctions[0],
              "one function per count");

using tv::test::DeferredCallsModel;

constexpr uint32_t kMaxArgNum = DeferredCallsModel::kMaxArgNum;
constexpr int kSlotNum = 6;
constexpr int kMaxCallbacks = 400;
constexpr size_t kMaxRunDepth = 3;

// What a queued function does with the queue when it is made.
enum class Action : uint8_t { kNothing, kPush, kClear, kClearAndPush, kRun, kRunSorted, kRelease, kClearPushRun };

struct Call {
  uint32_t argNum;
  std::vector<uintptr_t> words;
  int slot;  // result slot, or -1 for none
  Action action;
};

uintptr_t Mix(uint64_t a, uint64_t b) {
  uint64_t x = a * 0x9E3779B97F4A7C15ull + b;
  x ^= x >> 29;
  return static_cast<uintptr_t>(x * 0xBF58476D1CE4E5B9ull);
}

// The operations an input chooses from; the more often one is listed, the likelier it is.
enum class Op { kInitialize, kPush, kRun, kRunSorted, kClear, kRelease, kInitializeAndPush };
constexpr Op kOps[] = {
    Op::kInitialize, Op::kPush, Op::kPush, Op::kPush,
    Op::kPush, Op::kRun, Op::kRun, Op::kRunSorted,
    Op::kRunSorted, Op::kClear, Op::kRelease, Op::kInitializeAndPush};

struct Harness {
  fuzz::ByteReader in{nullptr, 0};
  CDeferredCallQueue* queue = nullptr;
  DeferredCallsModel model;  // released by a queued call: replaced when the outermost run returns
  std::vector<Call> calls;   // every call pushed in this input, by id
  uintptr_t slots[kSlotNum] = {};
  uintptr_t expectedSlots[kSlotNum] = {};
  int callbacks = 0;
  uint64_t madeCount = 0;

  int Indent() const { return static_cast<int>(2 * model.RunDepth()); }

  void CheckSlots() const {
    for (int k = 0; k < kSlotNum; ++k) {
      if (slots[k] != expectedSlots[k]) fuzz::Fail("result slot %d holds another call's result", k);
    }
  }

  // ---- Operations -----------------------------------------------------------------------

  void Initialize() {
    const uint32_t size = in.Below(4) == 0 ? in.Below(32) : 32 + in.Below(600);
    const uint32_t result = DPCQInitialize(queue, size);
    fuzz::Trace("%*sDPCQInitialize(%u) = %u", Indent(), "", size, result);
    if (result != model.Initialize(size)) {
      fuzz::Fail(result != 0 ? "DPCQInitialize accepted a second initialisation" : "DPCQInitialize refused");
    }
  }

  Action PickAction() {
    const uint32_t pick = in.Below(24);
    return pick < 8 ? static_cast<Action>(pick) : Action::kNothing;
  }

  void Push() {
    static uintptr_t manyWords[kMaxArgNum + 2];
    static const int32_t kPriorities[] = {-2, -1, 0, 0, 1, 2, INT32_MIN, INT32_MAX};
    const uint32_t id = static_cast<uint32_t>(calls.size());
    const uint32_t pick = in.Below(sizeof kArgNums / sizeof kArgNums[0]);
    Call call{kArgNums[pick], {}, static_cast<int>(in.Below(kSlotNum + 1)) - 1, PickAction()};
    for (uint32_t k = 0; k < call.argNum; ++k) call.words.push_back(k == 0 ? id : Mix(id, k));
    const int32_t priority = in.OneOf(kPriorities);
    DPC_FUNCTION function = kFunctions[pick];
    const uintptr_t* args = call.words.data();
    uint32_t argNum = call.argNum;
    switch (in.Below(16)) {  // now and then a call that must be refused
      case 0: function = nullptr; break;
      case 1: args = nullptr; break;
      case 2:
        argNum = kMaxArgNum + 1 + in.Below(3);
        args = manyWords;
        break;
      default: break;
    }
    uintptr_t* result = call.slot < 0 ? nullptr : &slots[call.slot];
    const uint32_t accepted = DPCQPushDPC(queue, function, argNum, args, result, priority);
    fuzz::Trace("%*sDPCQPushDPC(call %u, %s, %u words%s, slot %d, priority %d, action %d) = %u", Indent(), "", id,
                function != nullptr ? "function" : "null", argNum, args != nullptr ? "" : " at null", call.slot,
                priority, static_cast<int>(call.action), accepted);

    if (!model.Push(id, function != nullptr, argNum, args != nullptr, priority)) {
      fuzz::Expect(accepted == 0, "DPCQPushDPC accepted a call it must refuse");
      return;
    }
    fuzz::Expect(accepted == 1, "DPCQPushDPC refused a call that fits");
    calls.push_back(call);
  }

  void Clear() {
    fuzz::Trace("%*sDPCQClear", Indent(), "");
    DPCQClear(queue);
    model.Clear();
  }

  void Replace() {
    queue = DPCQCreate();
    fuzz::Expect(queue != nullptr, "DPCQCreate failed");
    model = DeferredCallsModel();
  }

  void RunQueue(bool sorted) {
    fuzz::Trace("%*s%s begins (%zu calls)", Indent(), "", sorted ? "DPCQProcessWithAscSort" : "DPCQProcess",
                model.CallNum());
    model.BeginRun(sorted);
    if (sorted) {
      DPCQProcessWithAscSort(queue);
    } else {
      DPCQProcess(queue);
    }
    const DeferredCallsModel::Run done = model.EndRun();
    if (model.RunEndedEarly(done)) {
      fuzz::Fail("a run made %u of its %u calls", done.made, done.callNum);
    }
  }

  // One queued function, made by the innermost run in progress.
  uintptr_t OnCall(uint32_t argNum, const uintptr_t* words) {
    if (const char* fault = model.UnexpectedCall()) fuzz::Fail("%s", fault);
    const uint32_t id = model.TakeCall();
    const Call call = calls[id];  // a copy: the call's own pushes may move the list
    fuzz::Trace("%*scall %u made (%u words)", Indent(), "", id, argNum);
    if (argNum != call.argNum) fuzz::Fail("call %u made the function of %u words, not %u", id, argNum, call.argNum);
    for (uint32_t k = 0; k < argNum; ++k) {
      if (words[k] != call.words[k]) fuzz::Fail("call %u got another word %u than was pushed", id, k);
    }
    CheckSlots();  // every call that returned so far has stored its result
    if (++callbacks <= kMaxCallbacks) Act(call.action);
    const uintptr_t result = Mix(id, ++madeCount);
    if (call.slot >= 0) expectedSlots[call.slot] = result;
    return result;
  }

  void Act(Action action) {
    const bool mayRun = model.RunDepth() < kMaxRunDepth;
    switch (action) {
      case Action::kNothing: break;
      case Action::kPush: Push(); break;
      case Action::kClear: Clear(); break;
      case Action::kClearAndPush:
        Clear();
        for (uint32_t k = in.Below(3); k < 3; ++k) Push();
        break;
      case Action::kRun:
        if (mayRun) RunQueue(false);
        break;
      case Action::kRunSorted:
        if (mayRun) RunQueue(true);
        break;
      case Action::kRelease:
        fuzz::Trace("%*sDPCQRelease", Indent(), "");
        DPCQRelease(queue);
        model.Release();
        break;
      case Action::kClearPushRun:
        Clear();
        Push();
        if (mayRun) RunQueue(in.Below(2) == 0);
        break;
    }
  }

  void Run() {
    Replace();
    for (int op = 0; op < fuzz::kMaxOperations && !in.AtEnd(); ++op) {
      switch (in.OneOf(kOps)) {
        case Op::kInitialize: Initialize(); break;
        case Op::kPush: Push(); break;
        case Op::kRun: RunQueue(false); break;
        case Op::kRunSorted: RunQueue(true); break;
        case Op::kClear: Clear(); break;
        case Op::kRelease:
          fuzz::Trace("DPCQRelease, DPCQCreate");
          DPCQRelease(queue);
          Replace();
          break;
        case Op::kInitializeAndPush:
          Initialize();
          Push();
          break;
      }
      if (model.Released()) Replace();  // the outermost run has freed the released queue
      CheckSlots();
    }
    DPCQRelease(queue);
  }
};

Harness* g_harness = nullptr;

uintptr_t OnQueuedCall(uint32_t argNum, const uintptr_t* words) { return g_harness->OnCall(argNum, words); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::RunInput<Harness>(data, size, &g_harness);
}

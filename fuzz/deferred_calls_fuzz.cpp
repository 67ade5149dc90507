// Deferred call queue (DPCQ*) against a model: the queued calls in push order, the order
// array that sorted runs leave behind, and the runs in progress.
//
// Every queued function is one of a set of functions of 0 to 100 word parameters that
// reports its words to the harness. There the harness checks that the call is the one the
// innermost run must make next (push order, or the order array after the documented
// QSortIntASC sort), that its words arrived as pushed, that no run goes on after a clear
// or release, and that every finished call's result landed in its own slot. Queued calls
// use the queue as torvane.h allows: they push calls, clear it (and push again), release
// it, and start runs of either kind inside the run that made them. Pushes check the
// capacity rules: the budget of 12 + 4 x n bytes per call, dwBufferSize / 32 calls, and the
// refusals of null functions, null arguments and too many words.
#include <cstring>
#include <utility>
#include <vector>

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

constexpr uint32_t kMaxArgNum = 16380;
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

struct QueueModel {
  bool ready = false;
  uint32_t bufferSize = 0;
  uint32_t used = 0;             // charges of the queued calls
  std::vector<uint32_t> ids;     // queued calls in push order
  std::vector<SORT_PAIR> order;  // (priority, id): as the last sorted run left it, then later pushes
};

struct RunInProgress {
  bool sorted;
  uint32_t callNum;  // calls queued when it began: all it may make
  uint32_t made = 0;
  uint32_t interruptsAtStart;
  std::vector<uint32_t> ids;  // push order at its start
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
  QueueModel model;
  std::vector<Call> calls;          // every call pushed in this input, by id
  std::vector<RunInProgress> runs;  // runs in progress, innermost last
  uint32_t interrupts = 0;          // clears and releases so far
  bool released = false;            // released by a queued call; replaced when the outermost run returns
  uintptr_t slots[kSlotNum] = {};
  uintptr_t expectedSlots[kSlotNum] = {};
  int callbacks = 0;
  uint64_t madeCount = 0;

  int Indent() const { return static_cast<int>(2 * runs.size()); }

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
    if (model.ready) {
      fuzz::Expect(result == 0, "DPCQInitialize accepted a second initialisation");
      return;
    }
    fuzz::Expect(result == 1, "DPCQInitialize refused");
    model.ready = size >= 32;
    model.bufferSize = size;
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
    bool valid = true;
    switch (in.Below(16)) {  // now and then a call that must be refused
      case 0:
        function = nullptr;
        valid = false;
        break;
      case 1:
        args = nullptr;
        valid = argNum == 0;
        break;
      case 2:
        argNum = kMaxArgNum + 1 + in.Below(3);
        args = manyWords;
        valid = false;
        break;
      default: break;
    }
    uintptr_t* result = call.slot < 0 ? nullptr : &slots[call.slot];
    const uint32_t accepted = DPCQPushDPC(queue, function, argNum, args, result, priority);
    fuzz::Trace("%*sDPCQPushDPC(call %u, %s, %u words%s, slot %d, priority %d, action %d) = %u", Indent(), "", id,
                function != nullptr ? "function" : "null", argNum, args != nullptr ? "" : " at null", call.slot,
                priority, static_cast<int>(call.action), accepted);

    const uint32_t charge = 12 + 4 * argNum;
    const bool fits = model.ready && model.ids.size() < model.bufferSize / 32 && argNum <= kMaxArgNum &&
                      charge <= model.bufferSize - model.used;
    if (!(valid && fits)) {
      fuzz::Expect(accepted == 0, "DPCQPushDPC accepted a call it must refuse");
      return;
    }
    fuzz::Expect(accepted == 1, "DPCQPushDPC refused a call that fits");
    calls.push_back(call);
    model.ids.push_back(id);
    model.order.push_back(SORT_PAIR{{priority}, id});
    model.used += charge;
  }

  void Clear() {
    fuzz::Trace("%*sDPCQClear", Indent(), "");
    DPCQClear(queue);
    model.ids.clear();
    model.order.clear();
    model.used = 0;
    ++interrupts;
  }

  void Replace() {
    queue = DPCQCreate();
    fuzz::Expect(queue != nullptr, "DPCQCreate failed");
    model = QueueModel{};
    released = false;
  }

  void RunQueue(bool sorted) {
    RunInProgress run{sorted, static_cast<uint32_t>(model.ids.size()), 0, interrupts, model.ids};
    // The sorted run sorts the order array with QSortIntASC: the same sort of the same
    // keys from the same arrangement moves the pairs the same way.
    if (sorted && run.callNum > 1) QSortIntASC(model.order.data(), run.callNum);
    fuzz::Trace("%*s%s begins (%u calls)", Indent(), "", sorted ? "DPCQProcessWithAscSort" : "DPCQProcess",
                run.callNum);
    runs.push_back(run);
    if (sorted) {
      DPCQProcessWithAscSort(queue);
    } else {
      DPCQProcess(queue);
    }
    const RunInProgress done = runs.back();
    runs.pop_back();
    if (done.interruptsAtStart == interrupts && done.made != done.callNum) {
      fuzz::Fail("a run made %u of its %u calls", done.made, done.callNum);
    }
  }

  // One queued function, made by the innermost run in progress.
  uintptr_t OnCall(uint32_t argNum, const uintptr_t* words) {
    if (runs.empty()) fuzz::Fail("a queued function was called outside any run");
    RunInProgress& run = runs.back();
    if (run.interruptsAtStart != interrupts) fuzz::Fail("a run went on after the queue was cleared or released");
    if (run.made >= run.callNum) fuzz::Fail("a run made more calls than were queued when it began");
    const uint32_t id = run.sorted ? static_cast<uint32_t>(model.order[run.made].dwValue) : run.ids[run.made];
    ++run.made;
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
    const bool mayRun = runs.size() < kMaxRunDepth;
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
        released = true;
        ++interrupts;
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
      if (released) Replace();  // the outermost run has freed the released queue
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

// Deferred call queue against the model of tests/support, with queued functions that use
// the queue running them at random: pushing (with result slots), clearing and pushing
// again, running it nested in either order, releasing it. Each call's words are checked as
// its function receives them, and every result slot after every step.
#include <climits>
#include <utility>

#include "deferred_calls_model.h"
#include "stress.h"

namespace stress {

namespace {

// The number of result slots. A push names one of them or none, and after every step Step compares
// each slot the queue writes (slots_) with the value the calls returned (slotValues_).
constexpr int kSlotNum = 24;
// Marks a call pushed with a null result pointer, so OnCall records no result for it.
constexpr int kNoSlot = -1;
// Act starts a nested run only while the model's run depth is below this, so Step's run plus
// nested runs stack at most three deep.
constexpr int kMaxRunDepth = 3;

using tv::test::DeferredCallsModel;

// The words and result slot of one accepted push. Push appends it at the index it gave the model
// as the id, and TakeCall hands that id back when the queue makes the call.
struct QueuedCall {
  std::vector<uintptr_t> words;
  int slot;
};

// Mixing in the word count keeps calls whose words differ only by trailing zeros apart: {} gives
// the constant itself, and {0} gives (constant ^ 1) * 31.
uintptr_t ResultOf(const std::vector<uintptr_t>& words) {
  uintptr_t result = static_cast<uintptr_t>(0xC3C3C3C3C3C3C3C3ull) ^ words.size();
  for (uintptr_t w : words) result = result * 31 + w;
  return result;
}

// DPCQPushDPC's result for a push the model takes or refuses.
uint32_t Accepted(bool taken) { return taken ? 1u : 0u; }

// Declared here so that Probe::Call can reach the family before the class is defined. The
// definition at the end forwards to g_family.
uintptr_t OnQueuedCall(const uintptr_t* words, size_t num);

// Maps every index to uintptr_t, so the pack Word<I>... becomes N word parameters.
template <size_t>
using Word = uintptr_t;

template <typename Sequence>
struct Probe;

// A queued function of as many word parameters as the sequence has entries.
template <size_t... I>
struct Probe<std::index_sequence<I...>> {
  // The trailing 0 keeps the array non-empty when the pack is empty, because a zero-length array
  // is ill-formed. sizeof...(I) still passes the real count.
  static uintptr_t TORVANE_CALL Call(Word<I>... args) {
    const uintptr_t words[] = {args..., 0};
    return OnQueuedCall(words, sizeof...(I));
  }
};

// Every width is cast to the one DPC_FUNCTION type the queue accepts. OnCall then checks that the
// queue passed as many words as were pushed.
template <size_t N>
DPC_FUNCTION FunctionOf() {
  return reinterpret_cast<DPC_FUNCTION>(&Probe<std::make_index_sequence<N>>::Call);
}

// Widths in registers and on the stack, and some that eat into the byte budget quickly.
constexpr uint32_t kArgNums[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 13, 24, 60};
// Entry i takes kArgNums[i] words. Push indexes both arrays with the same width, so the two lists
// must stay in the same order.
const DPC_FUNCTION kFunctions[] = {FunctionOf<0>(), FunctionOf<1>(),  FunctionOf<2>(),  FunctionOf<3>(),
                                   FunctionOf<4>(), FunctionOf<5>(),  FunctionOf<6>(),  FunctionOf<7>(),
                                   FunctionOf<8>(), FunctionOf<13>(), FunctionOf<24>(), FunctionOf<60>()};
constexpr uint32_t kWidthNum = sizeof kArgNums / sizeof kArgNums[0];

class DeferredCallFamily;
// Only one family can receive queued calls: the constructor overwrites this pointer and the
// destructor clears it.
DeferredCallFamily* g_family = nullptr;

class DeferredCallFamily : public Family {
 public:
  DeferredCallFamily() {
    g_family = this;
    Recreate();
  }
  ~DeferredCallFamily() override {
    DPCQRelease(queue_);
    g_family = nullptr;
  }
  const char* Name() const override { return "deferred call queue"; }

  // Out of 100: 2 recreate, 48 push one to four calls, 20 unsorted run, 20 sorted run, 6 clear, 2
  // repeated initialisation, 2 refused push.
  void Step() override {
    Rng& r = Random();
    const uint32_t op = r.Below(100);
    if (op < 2) {
      OpScope scope("recreate");
      DPCQRelease(queue_);
      Recreate();
    } else if (op < 50) {
      for (uint32_t n = r.Range(1, 4); n > 0; --n) Push();
    } else if (op < 70) {
      Run(false);
    } else if (op < 90) {
      Run(true);
    } else if (op < 96) {
      Clear();
    } else if (op < 98) {
      OpScope scope("DPCQInitialize again");
      // The model gives the expected result, and the check runs only once the model counts the
      // queue as initialised.
      if (model_.Ready())
        ExpectEq("a second initialisation is refused", model_.Initialize(1024), DPCQInitialize(queue_, 1024));
    } else {
      OpScope scope("DPCQPushDPC refused");
      PushRefused();
    }
    // A queued call may release the queue, and the outermost run then frees it. The queue is
    // replaced here before the slot check, so the next step works on a live queue.
    if (model_.Released()) {
      OpScope scope("recreate after a release from a queued call");
      Recreate();
    }
    OpScope scope("check");
    Expect(model_.RunDepth() == 0, "no run in progress between steps");
    // slotValues_ takes exactly what OnCall returned. A mismatch means the queue stored some other
    // value or wrote a slot no run called for.
    for (int s = 0; s < kSlotNum; ++s) {
      if (slots_[s] != slotValues_[s]) Fail("result slot " + std::to_string(s), Text(slotValues_[s]), Text(slots_[s]));
    }
  }

  // ---- A queued function, made by a run ------------------------------------------------

  uintptr_t OnCall(const uintptr_t* words, size_t num) {
    OpScope scope("queued call of " + std::to_string(num) + " words");
    // The model names the reason when it expected no call at this point, for example after a clear
    // emptied the run's remaining calls.
    if (const char* fault = model_.UnexpectedCall()) Fail(fault, "no call", "a call");
    const bool sorted = model_.InnermostRun().sorted;
    const uint32_t place = model_.InnermostRun().made;
    // A Push inside Act may also grow calls_ and move its elements, so a reference would not
    // survive.
    const QueuedCall call = calls_[model_.TakeCall()];  // a copy: the call may clear the queue
    if (num != call.words.size()) {
      Fail("width of call " + std::to_string(place) + " of the run (" + (sorted ? "sorted" : "push order") + ")",
           std::to_string(call.words.size()) + " words", std::to_string(num) + " words");
    }
    for (size_t k = 0; k < num; ++k) ExpectEq("argument word", call.words[k], words[k]);
    // Act runs before the result is recorded. Nested runs may write other slots first, and the
    // queue stores this call's result only after the function returns.
    Act();
    const uintptr_t result = ResultOf(call.words);
    if (call.slot != kNoSlot) slotValues_[call.slot] = result;
    return result;
  }

 private:
  // First an initialisation too small for any call, judged by the model. In one case of ten the
  // queue then stays that way, and the model expects every push to be refused.
  void Recreate() {
    Rng& r = Random();
    queue_ = DPCQCreate();
    Expect(queue_ != nullptr, "DPCQCreate gives a queue");
    calls_.clear();
    model_ = DeferredCallsModel();
    const uint32_t noRoom = r.Below(32);
    ExpectEq("DPCQInitialize with room for no call", model_.Initialize(noRoom), DPCQInitialize(queue_, noRoom));
    if (!r.OneIn(10)) {
      // One time in three the budget is 32–299 bytes and fills after a few calls. Otherwise it is
      // 300–2999 bytes.
      const uint32_t bufferSize = r.OneIn(3) ? r.Range(32, 300) : r.Range(300, 3000);
      OpScope scope("DPCQInitialize(" + std::to_string(bufferSize) + ")");
      ExpectEq("initialisation", model_.Initialize(bufferSize), DPCQInitialize(queue_, bufferSize));
    }
  }

  void Push() {
    Rng& r = Random();
    const uint32_t width = r.Below(kWidthNum);
    const uint32_t argNum = kArgNums[width];
    std::vector<uintptr_t> words(argNum);
    for (uintptr_t& w : words) w = r.Word();
    // Several calls may share a slot. Both the queue and OnCall write in call order, so the last
    // call made decides the value.
    const int slot = r.Percent(30) ? kNoSlot : static_cast<int>(r.Below(kSlotNum));
    int32_t priority = static_cast<int32_t>(r.Below(7)) - 3;  // equal priorities are common
    // The priority extremes check that sorting neither overflows nor misorders at the ends of the
    // range.
    if (r.OneIn(10)) priority = r.OneIn(2) ? INT32_MIN : INT32_MAX;
    // Only accepted pushes are appended, so a refused push's id is reused by the next push and ids
    // stay dense.
    const uint32_t id = static_cast<uint32_t>(calls_.size());
    const bool fits = model_.Push(id, true, argNum, true, priority);
    OpScope scope("DPCQPushDPC(" + std::to_string(argNum) + " words, priority " + std::to_string(priority) + ")");
    const uint32_t pushed = DPCQPushDPC(queue_, kFunctions[width], argNum, words.data(),
                                        slot == kNoSlot ? nullptr : &slots_[slot], priority);
    ExpectEq(fits ? "a push that fits" : "a push over the record count or the byte budget", Accepted(fits), pushed);
    if (fits) calls_.push_back({std::move(words), slot});
  }

  // The 16381-word buffer is built whatever the case, so each refused push that passes words has a
  // readable pointer.
  void PushRefused() {
    Rng& r = Random();
    std::vector<uintptr_t> words(16381, 1);
    switch (r.Below(3)) {
      case 0:
        ExpectEq("a null function is refused", Accepted(model_.Push(0, false, 1, true, 0)),
                 DPCQPushDPC(queue_, nullptr, 1, words.data(), nullptr, 0));
        break;
      case 1:
        ExpectEq("null words are refused", Accepted(model_.Push(0, true, 2, false, 0)),
                 DPCQPushDPC(queue_, kFunctions[2], 2, nullptr, nullptr, 0));
        break;
      default:
        ExpectEq("16381 words are refused", Accepted(model_.Push(0, true, 16381, true, 0)),
                 DPCQPushDPC(queue_, kFunctions[1], 16381, words.data(), nullptr, 0));
        break;
    }
  }

  // BeginRun must come first, because the queued calls reach OnCall during the process call and
  // consult the innermost run. EndRun then reports whether calls went missing.
  void Run(bool sorted) {
    OpScope scope(sorted ? "DPCQProcessWithAscSort" : "DPCQProcess");
    model_.BeginRun(sorted);
    if (sorted) {
      DPCQProcessWithAscSort(queue_);
    } else {
      DPCQProcess(queue_);
    }
    const DeferredCallsModel::Run run = model_.EndRun();
    if (model_.RunEndedEarly(run)) {
      Fail("calls made by a run that nothing cleared", std::to_string(run.callNum), std::to_string(run.made));
    }
  }

  // Called from a queued call, this also drops the calls the current run has not yet made, as far
  // as the model counts them.
  void Clear() {
    OpScope scope("DPCQClear");
    DPCQClear(queue_);
    model_.Clear();
  }

  // What a queued function does with the queue running it.
  void Act() {
    Rng& r = Random();
    // The loop stops once the queue is released, so nothing touches it after DPCQRelease.
    for (uint32_t n = r.Range(1, 2); n > 0 && !model_.Released(); --n) {
      const uint32_t op = r.Below(100);
      if (op < 55) {
        // nothing
      } else if (op < 72) {
        for (uint32_t k = r.Range(1, 3); k > 0; --k) Push();
      } else if (op < 84) {
        Clear();
        for (uint32_t k = r.Below(4); k > 0; --k) Push();
      } else if (op < 87) {
        Clear();
      } else if (op < 95) {
        if (model_.RunDepth() < kMaxRunDepth) Run(r.OneIn(2));
      } else if (op < 98) {
        PushRefused();
      } else if (r.OneIn(3)) {
        OpScope scope("DPCQRelease");
        DPCQRelease(queue_);  // freed when the outermost run returns
        model_.Release();
      }
    }
  }

  CDeferredCallQueue* queue_ = nullptr;
  DeferredCallsModel model_;
  std::vector<QueuedCall> calls_;  // every call the queue took, by the id the model knows it by
  // Written by the queue through the pointers given to DPCQPushDPC.
  uintptr_t slots_[kSlotNum] = {};
  // The results OnCall returned, by slot.
  uintptr_t slotValues_[kSlotNum] = {};
};

// Used by every Probe::Call and assumes a live family in g_family.
uintptr_t OnQueuedCall(const uintptr_t* words, size_t num) { return g_family->OnCall(words, num); }

}  // namespace

std::unique_ptr<Family> MakeDeferredCallFamily() { return std::make_unique<DeferredCallFamily>(); }

}  // namespace stress

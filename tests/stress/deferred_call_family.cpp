// Deferred call queue against a list of queued calls, with queued functions that use the
// queue running them at random: pushing (with result slots), clearing and pushing again,
// running it nested in either order, releasing it.
//
// The model follows each run as it happens: a run makes the calls queued when it began, in
// push order or in the order the priority sort leaves (the model sorts its own pairs with
// QSortIntASC, as the header says the queue does), reading each place as it reaches it.
// A clear or a release ends every run in progress once the call that made it returns.
// Each call's words are checked as its function receives them, and every result slot
// after every step.
#include <climits>
#include <utility>

#include "stress.h"

namespace stress {

namespace {

constexpr int kSlotNum = 24;
constexpr int kNoSlot = -1;
constexpr int kMaxRunDepth = 3;

struct QueuedCall {
  std::vector<uintptr_t> words;
  int slot;
};

// A run in progress, as the model sees it.
struct ModelRun {
  bool sorted;
  uint32_t callNum;  // calls queued when it began
  uint32_t made;     // calls made so far
  uint32_t epoch;    // clears and releases before it began
};

uintptr_t ResultOf(const std::vector<uintptr_t>& words) {
  uintptr_t result = static_cast<uintptr_t>(0xC3C3C3C3C3C3C3C3ull) ^ words.size();
  for (uintptr_t w : words) result = result * 31 + w;
  return result;
}

uintptr_t OnQueuedCall(const uintptr_t* words, size_t num);

template <size_t>
using Word = uintptr_t;

template <typename Sequence>
struct Probe;

// A queued function of as many word parameters as the sequence has entries.
template <size_t... I>
struct Probe<std::index_sequence<I...>> {
  static uintptr_t TORVANE_CALL Call(Word<I>... args) {
    const uintptr_t words[] = {args..., 0};
    return OnQueuedCall(words, sizeof...(I));
  }
};

template <size_t N>
DPC_FUNCTION FunctionOf() {
  return reinterpret_cast<DPC_FUNCTION>(&Probe<std::make_index_sequence<N>>::Call);
}

// Widths in registers and on the stack, and some that eat into the byte budget quickly.
constexpr uint32_t kArgNums[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 13, 24, 60};
const DPC_FUNCTION kFunctions[] = {FunctionOf<0>(), FunctionOf<1>(),  FunctionOf<2>(),  FunctionOf<3>(),
                                   FunctionOf<4>(), FunctionOf<5>(),  FunctionOf<6>(),  FunctionOf<7>(),
                                   FunctionOf<8>(), FunctionOf<13>(), FunctionOf<24>(), FunctionOf<60>()};
constexpr uint32_t kWidthNum = sizeof kArgNums / sizeof kArgNums[0];

class DeferredCallFamily;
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
      if (bufferSize_ >= 32) ExpectEq("a second initialisation is refused", 0u, DPCQInitialize(queue_, 1024));
    } else {
      OpScope scope("DPCQPushDPC refused");
      PushRefused();
    }
    if (released_) {
      OpScope scope("recreate after a release from a queued call");
      Recreate();
    }
    OpScope scope("check");
    Expect(runs_.empty(), "no run in progress between steps");
    for (int s = 0; s < kSlotNum; ++s) {
      if (slots_[s] != slotValues_[s]) Fail("result slot " + std::to_string(s), Text(slotValues_[s]), Text(slots_[s]));
    }
  }

  // ---- A queued function, made by a run ------------------------------------------------

  uintptr_t OnCall(const uintptr_t* words, size_t num) {
    OpScope scope("queued call of " + std::to_string(num) + " words");
    Expect(!runs_.empty(), "a queued function is called only by a run");
    ModelRun& run = runs_.back();
    if (run.epoch != epoch_) Fail("a run goes on after a clear or release", "the run ended", "another call");
    if (run.made == run.callNum) {
      Fail("calls made by one run", "the " + std::to_string(run.callNum) + " queued when it began", "one more");
    }
    const uint32_t place = run.made++;
    const size_t index = run.sorted ? static_cast<size_t>(order_[place].dwValue) : place;
    const QueuedCall call = calls_[index];  // a copy: the call may clear the queue
    if (num != call.words.size()) {
      Fail("width of call " + std::to_string(place) + " of the run (" + (run.sorted ? "sorted" : "push order") + ")",
           std::to_string(call.words.size()) + " words", std::to_string(num) + " words");
    }
    for (size_t k = 0; k < num; ++k) ExpectEq("argument word", call.words[k], words[k]);
    Act();
    const uintptr_t result = ResultOf(call.words);
    if (call.slot != kNoSlot) slotValues_[call.slot] = result;
    return result;
  }

 private:
  void Recreate() {
    Rng& r = Random();
    queue_ = DPCQCreate();
    Expect(queue_ != nullptr, "DPCQCreate gives a queue");
    calls_.clear();
    order_.clear();
    used_ = 0;
    released_ = false;
    bufferSize_ = r.Below(32);
    ExpectEq("DPCQInitialize with room for no call", 1u, DPCQInitialize(queue_, bufferSize_));
    if (!r.OneIn(10)) {
      bufferSize_ = r.OneIn(3) ? r.Range(32, 300) : r.Range(300, 3000);
      OpScope scope("DPCQInitialize(" + std::to_string(bufferSize_) + ")");
      ExpectEq("initialisation", 1u, DPCQInitialize(queue_, bufferSize_));
    }
  }

  void Push() {
    Rng& r = Random();
    const uint32_t width = r.Below(kWidthNum);
    const uint32_t argNum = kArgNums[width];
    std::vector<uintptr_t> words(argNum);
    for (uintptr_t& w : words) w = r.Word();
    const int slot = r.Percent(30) ? kNoSlot : static_cast<int>(r.Below(kSlotNum));
    int32_t priority = static_cast<int32_t>(r.Below(7)) - 3;  // equal priorities are common
    if (r.OneIn(10)) priority = r.OneIn(2) ? INT32_MIN : INT32_MAX;
    const uint32_t charge = 12 + 4 * argNum;
    const bool fits = calls_.size() < bufferSize_ / 32 && used_ + charge <= bufferSize_;
    OpScope scope("DPCQPushDPC(" + std::to_string(argNum) + " words, priority " + std::to_string(priority) + ")");
    const uint32_t pushed = DPCQPushDPC(queue_, kFunctions[width], argNum, words.data(),
                                        slot == kNoSlot ? nullptr : &slots_[slot], priority);
    ExpectEq(fits ? "a push that fits" : "a push over the record count or the byte budget", fits ? 1u : 0u, pushed);
    if (!fits) return;
    SORT_PAIR pair;
    pair.iKey = priority;
    pair.dwValue = calls_.size();
    order_.push_back(pair);
    calls_.push_back({std::move(words), slot});
    used_ += charge;
  }

  void PushRefused() {
    Rng& r = Random();
    std::vector<uintptr_t> words(16381, 1);
    switch (r.Below(3)) {
      case 0:
        ExpectEq("a null function is refused", 0u, DPCQPushDPC(queue_, nullptr, 1, words.data(), nullptr, 0));
        break;
      case 1:
        ExpectEq("null words are refused", 0u, DPCQPushDPC(queue_, kFunctions[2], 2, nullptr, nullptr, 0));
        break;
      default:
        ExpectEq("16381 words are refused", 0u, DPCQPushDPC(queue_, kFunctions[1], 16381, words.data(), nullptr, 0));
        break;
    }
  }

  void Run(bool sorted) {
    OpScope scope(sorted ? "DPCQProcessWithAscSort" : "DPCQProcess");
    runs_.push_back({sorted, static_cast<uint32_t>(calls_.size()), 0, epoch_});
    if (sorted) QSortIntASC(order_.data(), static_cast<uint32_t>(order_.size()));
    if (sorted) {
      DPCQProcessWithAscSort(queue_);
    } else {
      DPCQProcess(queue_);
    }
    const ModelRun run = runs_.back();
    runs_.pop_back();
    if (run.epoch == epoch_ && run.made != run.callNum) {
      Fail("calls made by a run that nothing cleared", std::to_string(run.callNum), std::to_string(run.made));
    }
  }

  void Clear() {
    OpScope scope("DPCQClear");
    DPCQClear(queue_);
    calls_.clear();
    order_.clear();
    used_ = 0;
    ++epoch_;
  }

  // What a queued function does with the queue running it.
  void Act() {
    Rng& r = Random();
    for (uint32_t n = r.Range(1, 2); n > 0 && !released_; --n) {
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
        if (runs_.size() < kMaxRunDepth) Run(r.OneIn(2));
      } else if (op < 98) {
        PushRefused();
      } else if (r.OneIn(3)) {
        OpScope scope("DPCQRelease");
        DPCQRelease(queue_);  // freed when the outermost run returns
        released_ = true;
        ++epoch_;
      }
    }
  }

  CDeferredCallQueue* queue_ = nullptr;
  uint32_t bufferSize_ = 0;
  uint32_t used_ = 0;
  std::vector<QueuedCall> calls_;  // push order
  std::vector<SORT_PAIR> order_;   // (priority, index into calls_) as the last sorted run left them
  std::vector<ModelRun> runs_;     // innermost last
  uint32_t epoch_ = 0;
  bool released_ = false;
  uintptr_t slots_[kSlotNum] = {};
  uintptr_t slotValues_[kSlotNum] = {};
};

uintptr_t OnQueuedCall(const uintptr_t* words, size_t num) { return g_family->OnCall(words, num); }

}  // namespace

std::unique_ptr<Family> MakeDeferredCallFamily() { return std::make_unique<DeferredCallFamily>(); }

}  // namespace stress

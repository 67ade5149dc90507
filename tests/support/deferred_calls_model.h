// The deferred call queue (DPCQ*) as plainly as possible: the queued calls in push order,
// the order array that sorted runs sort and leave behind, and the runs in progress.
//
// A call is known here by an id its harness gives it; the harness keeps what the call
// carries (its words, its result slot, what it does when made). A sorted run sorts the
// model's own (priority, id) pairs with QSortIntASC, as torvane.h says the queue does: the
// same sort of the same keys from the same arrangement moves the pairs the same way. A run
// reads each place as it reaches it, so a sorted inner run reorders what an outer sorted
// run has still to make, while a run in push order makes the calls queued when it began.
// A clear or a release ends every run in progress once the call that made it returns.
//
// The unit test, the stress program and the fuzz harness all check the queue against this
// one model. No GoogleTest here: the fuzz build has none.
#pragma once

#include <cstdint>
#include <vector>

#include "torvane.h"

namespace tv::test {

class DeferredCallsModel {
 public:
  // Each call takes 12 + 4 x n bytes of the budget for n words, and the queue holds one call
  // per 32 bytes of its buffer, whichever limit comes first.
  static constexpr uint32_t kBytesPerCall = 32;
  static constexpr uint32_t kMaxArgNum = TORVANE_DPCQ_MAX_ARG_NUM;
  static constexpr uint32_t Charge(uint32_t argNum) { return 12 + 4 * argNum; }

  // A run in progress.
  struct Run {
    bool sorted;
    uint32_t callNum;            // calls queued when it began: all it may make
    uint32_t made;               // calls made so far
    uint32_t interruptsAtStart;  // clears and releases before it began
    std::vector<uint32_t> ids;   // push order at its start
  };

  // DPCQInitialize's result. A buffer below 32 bytes sets nothing up (the queue holds no
  // call and may be initialised again); any other is the queue's for good.
  uint32_t Initialize(uint32_t bufferSize) {
    if (ready_) return 0;
    ready_ = bufferSize >= kBytesPerCall;
    bufferSize_ = bufferSize;
    return 1;
  }

  // Whether DPCQPushDPC takes the call; if it does, the call is queued under id.
  bool Push(uint32_t id, bool functionGiven, uint32_t argNum, bool argsGiven, int32_t priority) {
    const bool valid = functionGiven && (argsGiven || argNum == 0) && argNum <= kMaxArgNum;
    const bool fits = ready_ && ids_.size() < bufferSize_ / kBytesPerCall && Charge(argNum) <= bufferSize_ - used_;
    if (!valid || !fits) return false;
    ids_.push_back(id);
    SORT_PAIR pair;
    pair.iKey = priority;
    pair.dwValue = id;
    order_.push_back(pair);
    used_ += Charge(argNum);
    return true;
  }

  void Clear() {
    ids_.clear();
    order_.clear();
    used_ = 0;
    ++interrupts_;
  }

  // The queue is gone for the caller; inside a run it is freed when the outermost run returns.
  void Release() {
    released_ = true;
    ++interrupts_;
  }

  void BeginRun(bool sorted) {
    const uint32_t callNum = static_cast<uint32_t>(ids_.size());
    if (sorted && callNum > 1) QSortIntASC(order_.data(), callNum);
    runs_.push_back({sorted, callNum, 0, interrupts_, ids_});
  }

  // Why no queued function may be called now, or nullptr when the innermost run has a call
  // due; then TakeCall gives that call's id.
  const char* UnexpectedCall() const {
    if (runs_.empty()) return "a queued function was called outside any run";
    const Run& run = runs_.back();
    if (run.interruptsAtStart != interrupts_) return "a run went on after the queue was cleared or released";
    if (run.made >= run.callNum) return "a run made more calls than were queued when it began";
    return nullptr;
  }

  uint32_t TakeCall() {
    Run& run = runs_.back();
    const uint32_t place = run.made++;
    return run.sorted ? static_cast<uint32_t>(order_[place].dwValue) : run.ids[place];
  }

  // Ends the innermost run. A run that nothing cleared or released must have made every call
  // queued when it began: RunEndedEarly says when it did not.
  Run EndRun() {
    Run run = runs_.back();
    runs_.pop_back();
    return run;
  }
  bool RunEndedEarly(const Run& run) const { return run.interruptsAtStart == interrupts_ && run.made != run.callNum; }

  bool Ready() const { return ready_; }
  bool Released() const { return released_; }
  uint32_t BufferSize() const { return bufferSize_; }
  uint32_t UsedBytes() const { return used_; }
  size_t CallNum() const { return ids_.size(); }
  size_t RunDepth() const { return runs_.size(); }
  const Run& InnermostRun() const { return runs_.back(); }

 private:
  bool ready_ = false;
  bool released_ = false;
  uint32_t bufferSize_ = 0;
  uint32_t used_ = 0;             // charges of the queued calls
  uint32_t interrupts_ = 0;       // clears and releases so far
  std::vector<uint32_t> ids_;     // queued calls in push order
  std::vector<SORT_PAIR> order_;  // (priority, id): as the last sorted run left it, then later pushes
  std::vector<Run> runs_;         // innermost last
};

}  // namespace tv::test

// Index creator and item table, each against a queue of free indices: a fresh object hands
// out its indices in order and a freed index waits behind those already waiting. The item
// table's packed list is a vector in which a deleted item's place is taken by the last.
#include <algorithm>
#include <cinttypes>
#include <deque>
#include <map>

#include "stress.h"

namespace stress {

namespace {

// ---- Index creator -------------------------------------------------------------------

class IndexCreatorFamily : public Family {
 public:
  IndexCreatorFamily() { Recreate(); }
  ~IndexCreatorFamily() override { ICRelease(creator_); }
  const char* Name() const override { return "index creator"; }

  // Out of 100: 3 recreate, 82 allocate or free (weighted by fillPercent_), 12 free an index not
  // in use, 3 repeated initialisation. After each step the count in use is checked.
  void Step() override {
    Rng& r = Random();
    const uint32_t op = r.Below(100);
    if (op < 3) {
      OpScope scope("recreate");
      ICRelease(creator_);
      Recreate();
    } else if (op < 85) {
      // This also allocates when nothing is in use, so Free always gets a valid position.
      if (r.Percent(fillPercent_) || inUse_.empty()) {
        Alloc();
      } else {
        Free(r.Below(static_cast<uint32_t>(inUse_.size())));
      }
    } else if (op < 97) {
      // Not in use: ignored. 0, one above the maximum, one waiting in the queue.
      OpScope scope("ICFreeIndex of an index not in use");
      // None of these is in use, so free_ stays untouched. If the creator queued one of them
      // anyway, a later allocation would hand out an index other than the front of free_.
      const uint32_t choices[] = {0, max_ + 1, free_.empty() ? 0 : free_[r.Below(static_cast<uint32_t>(free_.size()))],
                                  0xFFFFFFFFu};
      ICFreeIndex(creator_, choices[r.Below(4)]);
    } else {
      OpScope scope("ICInitialize again");
      if (max_ != 0) ExpectEq("a second initialisation is refused", 0u, ICInitialize(creator_, 5));
    }
    ExpectEq("ICGetIndexNum", static_cast<uint32_t>(inUse_.size()), ICGetIndexNum(creator_));
  }

 private:
  // Indices start at 1, so 0 means none is left. On 0 the model does not change.
  void Alloc() {
    OpScope scope("ICAllocIndex");
    const uint32_t expected = free_.empty() ? 0 : free_.front();
    ExpectEq("index handed out", expected, ICAllocIndex(creator_));
    if (expected != 0) {
      free_.pop_front();
      inUse_.push_back(expected);
    }
  }

  // The freed index goes behind those already waiting. For example, with maximum 3, allocating 1
  // and freeing it leaves the queue as {2,3,1}, so the next allocation gives 2.
  void Free(size_t k) {
    const uint32_t index = inUse_[k];
    OpScope scope("ICFreeIndex(" + std::to_string(index) + ")");
    inUse_.erase(inUse_.begin() + static_cast<long>(k));
    ICFreeIndex(creator_, index);
    free_.push_back(index);
  }

  // Allocation must give 0 before initialisation. Sometimes ICInitialize(0) comes first: it is
  // accepted and hands out nothing, and the later initialisation is still expected to succeed.
  void Recreate() {
    Rng& r = Random();
    creator_ = ICCreate();
    Expect(creator_ != nullptr, "ICCreate gives a creator");
    ExpectEq("ICAllocIndex before initialisation", 0u, ICAllocIndex(creator_));
    if (r.OneIn(6)) {
      OpScope scope("ICInitialize(0)");
      ExpectEq("a maximum of 0 is accepted", 1u, ICInitialize(creator_, 0));
      ExpectEq("and hands out nothing", 0u, ICAllocIndex(creator_));
    }
    // One time in ten the maximum is 0, and every allocation then expects 0.
    max_ = r.OneIn(10) ? 0 : SmallCapacity(40);
    fillPercent_ = FillPercent();
    OpScope scope("ICInitialize(" + std::to_string(max_) + ")");
    ExpectEq("initialisation", 1u, ICInitialize(creator_, max_));
    free_.clear();
    inUse_.clear();
    for (uint32_t i = 1; i <= max_; ++i) free_.push_back(i);
  }

  CIndexCreator* creator_ = nullptr;
  uint32_t max_ = 0;
  uint32_t fillPercent_ = 50;
  // Indices waiting to be handed out, in the order the creator should hand them out.
  std::deque<uint32_t> free_;
  // Indices currently handed out, in allocation order.
  std::vector<uint32_t> inUse_;
};

// ---- Item table ------------------------------------------------------------------------

class ItemTableFamily : public Family {
 public:
  ItemTableFamily() { Recreate(); }
  ~ItemTableFamily() override { ITRelease(table_); }
  const char* Name() const override { return "item table"; }

  // Out of 100: 3 recreate, 85 add or delete, 9 invalid delete, 3 repeated initialisation. The
  // full content is checked after each step.
  void Step() override {
    Rng& r = Random();
    const uint32_t op = r.Below(100);
    if (op < 3) {
      OpScope scope("recreate");
      ITRelease(table_);
      Recreate();
    } else if (op < 88) {
      if (r.Percent(fillPercent_) || packed_.empty()) {
        Add();
      } else {
        Delete(packed_[r.Below(static_cast<uint32_t>(packed_.size()))]);
      }
    } else if (op < 97) {
      DeleteInvalid();
    } else if (capacity_ != 0) {
      OpScope scope("ITInitialize again");
      ExpectEq("a second initialisation is refused", 0u, ITInitialize(table_, 3));
    }
    CheckAll();
  }

 private:
  // Unlike the index creator, table indices start at 0 and run to capacity − 1, and ITAddItem must
  // refuse before initialisation.
  void Recreate() {
    Rng& r = Random();
    table_ = ITCreate();
    Expect(table_ != nullptr, "ITCreate gives a table");
    ExpectEq("ITAddItem before initialisation", TORVANE_IT_NO_INDEX, ITAddItem(table_, 5));
    capacity_ = r.OneIn(10) ? 0 : SmallCapacity(40);
    fillPercent_ = FillPercent();
    OpScope scope("ITInitialize(" + std::to_string(capacity_) + ")");
    ExpectEq("initialisation", 1u, ITInitialize(table_, capacity_));
    free_.clear();
    items_.clear();
    packed_.clear();
    for (uint32_t i = 0; i < capacity_; ++i) free_.push_back(i);
  }

  void Add() {
    OpScope scope("ITAddItem");
    Rng& r = Random();
    // CheckAll reads an absent index as 0, so a stored 0 looks the same there. ITGetItemNum and
    // ITGetItemSequential still count it.
    const uintptr_t item = r.OneIn(10) ? 0 : r.Word();
    const uint32_t index = ITAddItem(table_, item);
    if (free_.empty()) {
      ExpectEq("a full table refuses", TORVANE_IT_NO_INDEX, index);
      return;
    }
    ExpectEq("index handed out", free_.front(), index);
    free_.pop_front();
    items_[index] = item;
    packed_.push_back(index);
  }

  // The last packed entry moves into the deleted one's place. For example, packed {4,7,9} becomes
  // {9,7} after deleting 4.
  void Delete(uint32_t index) {
    OpScope scope("ITDeleteItem(" + std::to_string(index) + ")");
    ExpectEq("deleting an index in use", 1u, ITDeleteItem(table_, index));
    items_.erase(index);
    auto at = std::find(packed_.begin(), packed_.end(), index);
    *at = packed_.back();
    packed_.pop_back();
    free_.push_back(index);
  }

  // An index not below the capacity or not in use: 0, nothing changes, one report.
  void DeleteInvalid() {
    Rng& r = Random();
    // Indices from capacity to capacity + 2, or, half the time when any wait, an index that is
    // free.
    uint32_t index = capacity_ + r.Below(3);
    if (!free_.empty() && r.OneIn(2)) index = free_[r.Below(static_cast<uint32_t>(free_.size()))];
    OpScope scope("ITDeleteItem of invalid " + std::to_string(index));
    uint32_t result = 0;
    // The delete's debug output is captured so that exactly one report naming this index can be
    // checked.
    const std::string report = tv::test::CaptureDebugOutput([&] { result = ITDeleteItem(table_, index); });
    ExpectEq("an invalid delete is refused", 0u, result);
    char line[96];
    // 96 bytes hold the fixed text plus the ten digits of any uint32_t.
    std::snprintf(line, sizeof line, "Fail to ITDeleteItem,%" PRIu32 " is invalid dwItemIndex", index);
    ExpectEq("the report of an invalid delete", size_t{1}, CountOf(report, line));
  }

  void CheckAll() {
    OpScope scope("check");
    ExpectEq("ITGetItemNum", static_cast<uint32_t>(packed_.size()), ITGetItemNum(table_));
    // The two indices past the capacity must read as 0.
    for (uint32_t index = 0; index < capacity_ + 2; ++index) {
      const auto it = items_.find(index);
      const uintptr_t expected = it == items_.end() ? 0 : it->second;
      if (ITGetItem(table_, index) != expected) {
        Fail("ITGetItem(" + std::to_string(index) + ")", Text(expected), Text(ITGetItem(table_, index)));
      }
    }
    // Positions up to two past the count: those beyond it must read as 0.
    for (uint32_t seq = 0; seq < packed_.size() + 2; ++seq) {
      const uintptr_t expected = seq < packed_.size() ? items_[packed_[seq]] : 0;
      if (ITGetItemSequential(table_, seq) != expected) {
        Fail("ITGetItemSequential(" + std::to_string(seq) + ")", Text(expected),
             Text(ITGetItemSequential(table_, seq)));
      }
    }
  }

  CItemTable* table_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t fillPercent_ = 50;
  std::deque<uint32_t> free_;
  // The item stored at each index in use.
  std::map<uint32_t, uintptr_t> items_;
  // The order ITGetItemSequential must follow.
  std::vector<uint32_t> packed_;
};

}  // namespace

std::unique_ptr<Family> MakeIndexCreatorFamily() { return std::make_unique<IndexCreatorFamily>(); }
std::unique_ptr<Family> MakeItemTableFamily() { return std::make_unique<ItemTableFamily>(); }

}  // namespace stress

// Quick bucket hash against a list of live entries in insertion order. Checks: inserts up
// to the whole growth steps and no further, selects newest first with the handle of the
// last item written, deletes by live, stale and foreign handles, and after every step the
// whole content in bucket order, each bucket newest first.
#include <algorithm>

#include "pool_capacity.h"
#include "stress.h"

namespace stress {

namespace {

struct QuickEntry {
  uint64_t seq;
  uint32_t key;
  uintptr_t item;
  QBH_ENTRY* handle;
};

class QuickHashFamily : public Family {
 public:
  QuickHashFamily() {
    // A second hash whose entries this one must refuse.
    other_ = QBHCreate();
    QBHInitialize(other_, 3, 4);
    for (uint32_t k = 0; k < 3; ++k) otherHandles_.push_back(QBHInsert(other_, k, k));
    Recreate();
  }
  ~QuickHashFamily() override {
    QBHRelease(hash_);
    QBHRelease(other_);
  }
  const char* Name() const override { return "quick bucket hash"; }

  void Step() override {
    Rng& r = Random();
    const uint32_t op = r.Below(100);
    if (op < 2) {
      OpScope scope("recreate");
      QBHRelease(hash_);
      Recreate();
    } else if (op < 65) {
      if (r.Percent(fillPercent_) || entries_.empty()) {
        Insert();
      } else {
        Delete(entries_[r.Below(static_cast<uint32_t>(entries_.size()))].handle);
      }
    } else if (op < 72) {
      DeleteOther();
    } else if (op < 92) {
      Select();
    } else if (op < 94) {
      OpScope scope("QBDeleteAll");
      QBDeleteAll(hash_);
      for (const QuickEntry& e : entries_) stale_.push_back(e.handle);
      if (stale_.size() > 64) stale_.erase(stale_.begin(), stale_.end() - 64);
      entries_.clear();
    } else if (op < 96) {
      OpScope scope("QBHInitialize again");
      if (buckets_ != 0) ExpectEq("a second initialisation is refused", 0u, QBHInitialize(hash_, 5, 5));
    } else {
      OpScope scope("QBHGetAllItem, short");
      ExpectFirstItems(AllItems(), r.Below(static_cast<uint32_t>(entries_.size()) + 1),
                       [&](uintptr_t* items, uint32_t maxNum) { return QBHGetAllItem(hash_, items, maxNum); });
    }
    CheckAll();
  }

 private:
  void Recreate() {
    Rng& r = Random();
    hash_ = QBHCreate();
    Expect(hash_ != nullptr, "QBHCreate gives a hash");
    entries_.clear();
    stale_.clear();
    if (r.OneIn(8)) {
      OpScope scope("QBHInitialize with no buckets");
      ExpectEq("no buckets are refused", 0u, QBHInitialize(hash_, 0, 8));
      ExpectEq("and set up nothing", 0u, QBHGetMaxBucketNum(hash_));
    }
    buckets_ = r.Range(1, 17);
    const uint32_t maxNum = r.OneIn(12) ? 0 : SmallCapacity(48);
    fillPercent_ = FillPercent();
    capacity_ = static_cast<uint32_t>(tv::test::QuarterStepPoolCapacity(maxNum));
    OpScope scope("QBHInitialize(" + std::to_string(buckets_) + ", " + std::to_string(maxNum) + ")");
    ExpectEq("initialisation", maxNum == 0 ? 0u : 1u, QBHInitialize(hash_, buckets_, maxNum));
    // Keys that crowd into few buckets and keys from anywhere.
    keys_.clear();
    for (uint32_t k = 0; k < 6; ++k) keys_.push_back(r.Below(4) + buckets_ * r.Below(3));
    keys_.push_back(0xFFFFFFFFu);
    keys_.push_back(r.Next() & 0xFFFFFFFFu);
  }

  uint32_t AnyKey() {
    Rng& r = Random();
    return r.OneIn(6) ? static_cast<uint32_t>(r.Next()) : keys_[r.Below(static_cast<uint32_t>(keys_.size()))];
  }

  void Insert() {
    const uint32_t key = AnyKey();
    const uintptr_t item = DistinctWord(nextSeq_);
    OpScope scope("QBHInsert(key " + std::to_string(key) + ")");
    QBH_ENTRY* handle = QBHInsert(hash_, item, key);
    if (entries_.size() == capacity_) {
      ExpectEq("a full hash refuses", static_cast<QBH_ENTRY*>(nullptr), handle);
      return;
    }
    Expect(handle != nullptr, "a hash below its capacity stores the entry");
    for (const QuickEntry& e : entries_) {
      if (e.handle == handle) Fail("a new entry's handle is a live entry's", "a new handle", Text(handle));
    }
    entries_.push_back({nextSeq_++, key, item, handle});
  }

  // A live entry's handle, or a stale one: a handle names the live entry whose block it is.
  void Delete(QBH_ENTRY* handle) {
    OpScope scope("QBHDelete");
    const auto it =
        std::find_if(entries_.begin(), entries_.end(), [&](const QuickEntry& e) { return e.handle == handle; });
    const uint32_t expected = it == entries_.end() ? 0 : 1;
    ExpectEq("result of QBHDelete", expected, QBHDelete(hash_, handle));
    if (it != entries_.end()) {
      entries_.erase(it);
      stale_.push_back(handle);
      if (stale_.size() > 64) stale_.erase(stale_.begin());
    }
  }

  void DeleteOther() {
    Rng& r = Random();
    const uint32_t choice = r.Below(3);
    if (choice == 0 && !stale_.empty()) {
      Delete(stale_[r.Below(static_cast<uint32_t>(stale_.size()))]);
    } else if (choice == 1) {
      OpScope scope("QBHDelete of another hash's entry");
      ExpectEq("another hash's entry is refused", 0u, QBHDelete(hash_, otherHandles_[r.Below(3)]));
    } else {
      OpScope scope("QBHDelete(null)");
      ExpectEq("null is refused", 0u, QBHDelete(hash_, nullptr));
    }
  }

  void Select() {
    Rng& r = Random();
    const uint32_t key = AnyKey();
    std::vector<const QuickEntry*> matching;  // newest first
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (it->key == key) matching.push_back(&*it);
    }
    const uint32_t maxNum = r.Below(static_cast<uint32_t>(matching.size()) + 2);
    OpScope scope("QBHSelect(key " + std::to_string(key) + ", max " + std::to_string(maxNum) + ")");
    std::vector<uintptr_t> items(maxNum + 1, 0);
    QBH_ENTRY* sentinel = reinterpret_cast<QBH_ENTRY*>(uintptr_t{0x5E11});
    QBH_ENTRY* last = sentinel;
    const bool wantHandle = !r.OneIn(4);
    const uint32_t n = QBHSelect(hash_, wantHandle ? &last : nullptr, items.data(), maxNum, key);
    const size_t expectedNum = std::min<size_t>(matching.size(), maxNum);
    ExpectEq("items written", static_cast<uint32_t>(expectedNum), n);
    for (size_t k = 0; k < expectedNum; ++k) ExpectEq("item, newest first", matching[k]->item, items[k]);
    if (wantHandle) {
      ExpectEq("handle of the last item written", expectedNum == 0 ? sentinel : matching[expectedNum - 1]->handle,
               last);
    }
  }

  std::vector<uintptr_t> AllItems() const {
    return ItemsInBucketOrder(entries_, [&](const QuickEntry& e) { return e.key % buckets_; });
  }

  void CheckAll() {
    OpScope scope("check");
    ExpectEq("QBHGetMaxBucketNum", buckets_, QBHGetMaxBucketNum(hash_));
    std::vector<uintptr_t> items(entries_.size() + 2, 0);
    const uint32_t n = QBHGetAllItem(hash_, items.data(), static_cast<uint32_t>(items.size()));
    items.resize(n);
    ExpectEq("QBHGetAllItem: every item in bucket order, newest first", AllItems(), items);
  }

  CQuickBucketHash* hash_ = nullptr;
  CQuickBucketHash* other_ = nullptr;
  std::vector<QBH_ENTRY*> otherHandles_;
  uint32_t buckets_ = 0;
  uint32_t capacity_ = 0;
  uint32_t fillPercent_ = 50;
  std::vector<uint32_t> keys_;
  std::vector<QuickEntry> entries_;
  std::vector<QBH_ENTRY*> stale_;  // handles of deleted entries
  uint64_t nextSeq_ = 0;
};

}  // namespace

std::unique_ptr<Family> MakeQuickHashFamily() { return std::make_unique<QuickHashFamily>(); }

}  // namespace stress

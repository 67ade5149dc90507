// Quick bucket hash against the model of tests/support. Checks: inserts up to the whole
// growth steps and no further, each in the block the model names, selects newest first
// with the handle of the last item written, deletes by live, stale and foreign handles,
// and after every step the whole content in bucket order, each bucket newest first.
#include <algorithm>

#include "hash_model.h"
#include "stress.h"

namespace stress {

namespace {

using tv::test::QuickHashModel;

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
      if (r.Percent(fillPercent_) || model_.Size() == 0) {
        Insert();
      } else {
        Delete(model_.Entries()[r.Below(static_cast<uint32_t>(model_.Size()))].handle);
      }
    } else if (op < 72) {
      DeleteOther();
    } else if (op < 92) {
      Select();
    } else if (op < 94) {
      OpScope scope("QBDeleteAll");
      QBDeleteAll(hash_);
      model_.DeleteAll();
    } else if (op < 96) {
      OpScope scope("QBHInitialize again");
      if (model_.BucketNum() != 0) {
        ExpectEq("a second initialisation is refused", model_.Initialize(5, 5), QBHInitialize(hash_, 5, 5));
      }
    } else {
      OpScope scope("QBHGetAllItem, short");
      ExpectFirstItems(model_.AllItems(), r.Below(static_cast<uint32_t>(model_.Size()) + 1),
                       [&](uintptr_t* items, uint32_t maxNum) { return QBHGetAllItem(hash_, items, maxNum); });
    }
    CheckAll();
  }

 private:
  void Recreate() {
    Rng& r = Random();
    hash_ = QBHCreate();
    Expect(hash_ != nullptr, "QBHCreate gives a hash");
    model_ = QuickHashModel();
    if (r.OneIn(8)) {
      OpScope scope("QBHInitialize with no buckets");
      ExpectEq("no buckets are refused", model_.Initialize(0, 8), QBHInitialize(hash_, 0, 8));
      ExpectEq("and set up nothing", model_.BucketNum(), QBHGetMaxBucketNum(hash_));
    }
    const uint32_t buckets = r.Range(1, 17);
    const uint32_t maxNum = r.OneIn(12) ? 0 : SmallCapacity(48);
    fillPercent_ = FillPercent();
    OpScope scope("QBHInitialize(" + std::to_string(buckets) + ", " + std::to_string(maxNum) + ")");
    ExpectEq("initialisation", model_.Initialize(buckets, maxNum), QBHInitialize(hash_, buckets, maxNum));
    // Keys that crowd into few buckets and keys from anywhere.
    keys_.clear();
    for (uint32_t k = 0; k < 6; ++k) keys_.push_back(r.Below(4) + buckets * r.Below(3));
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
    if (model_.InsertRefused(key)) {
      ExpectEq("a full hash refuses", static_cast<QBH_ENTRY*>(nullptr), handle);
      return;
    }
    Expect(handle != nullptr, "a hash below its capacity stores the entry");
    if (const char* fault = model_.Insert(handle, key, item)) Fail(fault, "the block the model names", Text(handle));
    ++nextSeq_;
  }

  // A live entry's handle, or a stale one: a handle names the live entry whose block it is.
  void Delete(QBH_ENTRY* handle) {
    OpScope scope("QBHDelete");
    ExpectEq("result of QBHDelete", model_.Delete(handle), QBHDelete(hash_, handle));
  }

  // The handles of the last 64 entries deleted; one whose block was handed out again names
  // its new entry.
  std::vector<QBH_ENTRY*> Stale() const {
    const std::vector<QBH_ENTRY*>& freed = model_.FreedInOrder();
    return std::vector<QBH_ENTRY*>(freed.end() - static_cast<long>(std::min<size_t>(freed.size(), 64)), freed.end());
  }

  void DeleteOther() {
    Rng& r = Random();
    const uint32_t choice = r.Below(3);
    const std::vector<QBH_ENTRY*> stale = Stale();
    if (choice == 0 && !stale.empty()) {
      Delete(stale[r.Below(static_cast<uint32_t>(stale.size()))]);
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
    const uint32_t maxNum = r.Below(static_cast<uint32_t>(model_.EntriesOf(key).size()) + 2);
    OpScope scope("QBHSelect(key " + std::to_string(key) + ", max " + std::to_string(maxNum) + ")");
    std::vector<uintptr_t> items(maxNum + 1, 0);
    QBH_ENTRY* sentinel = reinterpret_cast<QBH_ENTRY*>(uintptr_t{0x5E11});
    QBH_ENTRY* last = sentinel;
    const bool wantHandle = !r.OneIn(4);
    const uint32_t n = QBHSelect(hash_, wantHandle ? &last : nullptr, items.data(), maxNum, key);
    const std::vector<uintptr_t> expected = model_.ItemsOf(key, maxNum);
    ExpectEq("items written", static_cast<uint32_t>(expected.size()), n);
    for (size_t k = 0; k < expected.size(); ++k) ExpectEq("item, newest first", expected[k], items[k]);
    if (wantHandle) {
      QBH_ENTRY* const lastWritten = model_.LastWritten(key, maxNum);
      ExpectEq("handle of the last item written", lastWritten == nullptr ? sentinel : lastWritten, last);
    }
  }

  void CheckAll() {
    OpScope scope("check");
    ExpectEq("QBHGetMaxBucketNum", model_.BucketNum(), QBHGetMaxBucketNum(hash_));
    std::vector<uintptr_t> items(model_.Size() + 2, 0);
    const uint32_t n = QBHGetAllItem(hash_, items.data(), static_cast<uint32_t>(items.size()));
    items.resize(n);
    ExpectEq("QBHGetAllItem: every item in bucket order, newest first", model_.AllItems(), items);
  }

  CQuickBucketHash* hash_ = nullptr;
  CQuickBucketHash* other_ = nullptr;
  std::vector<QBH_ENTRY*> otherHandles_;
  QuickHashModel model_;
  uint32_t fillPercent_ = 50;
  std::vector<uint32_t> keys_;
  uint64_t nextSeq_ = 0;  // entries stored so far: each gets a distinct item
};

}  // namespace

std::unique_ptr<Family> MakeQuickHashFamily() { return std::make_unique<QuickHashFamily>(); }

}  // namespace stress

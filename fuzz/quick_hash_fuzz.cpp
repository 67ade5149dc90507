// Quick bucket hash (QBH*) against a model: the live entries in insertion order.
//
// The model predicts everything torvane.h promises: the entry capacity from the growth
// steps, the refusals, every key's items newest first, QBHGetAllItem's bucket order (the
// bucket of a key is key mod bucket count), which handle QBHSelect stores, and which
// QBHDelete calls succeed: exactly those given the address of a live entry, so a stale
// handle whose block a later insert reused deletes that newer entry.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "pool_capacity.h"
#include "torvane.h"

namespace {

struct Entry {
  QBH_ENTRY* handle;
  uint32_t key;
  uintptr_t item;
};

struct HashModel {
  uint32_t bucketNum = 0;      // 0 until an initialisation attaches buckets
  uint32_t capacity = 0;       // entries the pool can hold
  std::vector<Entry> entries;  // live entries, oldest first
};

// The items of key, newest first.
std::vector<uintptr_t> ItemsOf(const HashModel& model, uint32_t key) {
  std::vector<uintptr_t> items;
  for (auto it = model.entries.rbegin(); it != model.entries.rend(); ++it) {
    if (it->key == key) items.push_back(it->item);
  }
  return items;
}

// Every item bucket by bucket, each bucket newest first.
std::vector<uintptr_t> AllItems(const HashModel& model) {
  std::vector<uintptr_t> items;
  for (uint32_t bucket = 0; bucket < model.bucketNum; ++bucket) {
    for (auto it = model.entries.rbegin(); it != model.entries.rend(); ++it) {
      if (it->key % model.bucketNum == bucket) items.push_back(it->item);
    }
  }
  return items;
}

int LiveIndexOf(const HashModel& model, const void* pointer) {
  for (size_t i = 0; i < model.entries.size(); ++i) {
    if (model.entries[i].handle == pointer) return static_cast<int>(i);
  }
  return -1;
}

// Calls QBHSelect with room for maxNum items plus a guard, and checks the items, the count,
// that nothing past the count was written, and the stored handle.
void CheckSelect(CQuickBucketHash* hash, const HashModel& model, uint32_t key, uint32_t maxNum, bool wantEntry) {
  std::vector<uintptr_t> got(maxNum + 2, fuzz::kUnwrittenWord);
  auto* const untouched = reinterpret_cast<QBH_ENTRY*>(uintptr_t{0x1234});
  QBH_ENTRY* entry = untouched;
  const uint32_t count = QBHSelect(hash, wantEntry ? &entry : nullptr, got.data(), maxNum, key);
  std::vector<uintptr_t> want = ItemsOf(model, key);
  if (want.size() > maxNum) want.resize(maxNum);
  if (count != want.size())
    fuzz::Fail("QBHSelect(key %u, max %u) gave %u items, model %zu", key, maxNum, count, want.size());
  for (uint32_t k = 0; k < count; ++k) fuzz::Expect(got[k] == want[k], "QBHSelect item or order differs");
  for (size_t k = count; k < got.size(); ++k) {
    fuzz::Expect(got[k] == fuzz::kUnwrittenWord, "QBHSelect wrote past its count");
  }
  if (!wantEntry) return;
  if (count == 0) {
    fuzz::Expect(entry == untouched, "QBHSelect stored a handle though it wrote nothing");
    return;
  }
  // The handle of the last entry written: the count-th newest of the key.
  uint32_t seen = 0;
  for (auto it = model.entries.rbegin(); it != model.entries.rend(); ++it) {
    if (it->key == key && ++seen == count) {
      fuzz::Expect(entry == it->handle, "QBHSelect stored the wrong handle");
      return;
    }
  }
}

// The whole observable state: bucket count, every item in bucket order, every stored key.
void CheckAll(CQuickBucketHash* hash, const HashModel& model) {
  fuzz::Expect(QBHGetMaxBucketNum(hash) == model.bucketNum, "QBHGetMaxBucketNum differs");
  const std::vector<uintptr_t> want = AllItems(model);
  std::vector<uintptr_t> got(want.size() + 2, fuzz::kUnwrittenWord);
  const uint32_t count = QBHGetAllItem(hash, got.data(), static_cast<uint32_t>(got.size()));
  if (count != want.size()) fuzz::Fail("QBHGetAllItem gave %u items, model %zu", count, want.size());
  for (uint32_t k = 0; k < count; ++k) fuzz::Expect(got[k] == want[k], "QBHGetAllItem item or bucket order differs");
  for (const Entry& entry : model.entries) {
    CheckSelect(hash, model, entry.key, static_cast<uint32_t>(model.entries.size()) + 1, true);
  }
}

uint32_t PickKey(fuzz::ByteReader& in) {
  const uint8_t b = in.Byte();
  return b < 224 ? b % 12 : 0xFFFFFF00u | b;  // mostly a few small keys, some near the top
}

// The operations an input chooses from; the more often one is listed, the likelier it is.
enum class Op { kInitialize, kInsert, kDelete, kSelect, kGetAllItem, kDeleteAll, kRecreate, kInitializeAndInsert };
constexpr Op kOps[] = {
    Op::kInitialize, Op::kInsert, Op::kInsert, Op::kInsert,
    Op::kInsert, Op::kInsert, Op::kDelete, Op::kDelete,
    Op::kDelete, Op::kSelect, Op::kSelect, Op::kGetAllItem,
    Op::kDeleteAll, Op::kRecreate, Op::kInitializeAndInsert, Op::kInitializeAndInsert};

struct Harness {
  fuzz::ByteReader in{nullptr, 0};
  CQuickBucketHash* hash = nullptr;
  HashModel model;
  std::vector<QBH_ENTRY*> history;    // every handle handed out, live or not
  CQuickBucketHash* other = nullptr;  // a second hash, whose entries this one must refuse
  std::vector<QBH_ENTRY*> otherHandles;
  uintptr_t nextItem = 1;

  void Initialize() {
    static const uint32_t kBucketNums[] = {0, 1, 2, 3, 4, 5, 7, 8, 16};
    const uint32_t bucketNum = in.OneOf(kBucketNums);
    const uint32_t maxItemNum = in.Below(42);
    const uint32_t result = QBHInitialize(hash, bucketNum, maxItemNum);
    fuzz::Trace("QBHInitialize(buckets %u, items %u) = %u", bucketNum, maxItemNum, result);
    if (model.bucketNum != 0 || bucketNum == 0) {
      fuzz::Expect(result == 0, "QBHInitialize accepted a second initialisation or no buckets");
      return;
    }
    model.bucketNum = bucketNum;
    model.capacity = tv::test::QuarterStepPoolCapacity(maxItemNum);
    fuzz::Expect(result == (maxItemNum != 0 ? 1u : 0u), "QBHInitialize result differs");
  }

  void Insert() {
    const uint32_t key = PickKey(in);
    const uintptr_t item = in.Below(8) == 0 ? 0 : nextItem++ * 0x10001;
    QBH_ENTRY* handle = QBHInsert(hash, item, key);
    fuzz::Trace("QBHInsert(item %#zx, key %#x) = handle %p", static_cast<size_t>(item), key,
                static_cast<void*>(handle));
    if (model.bucketNum == 0 || model.entries.size() >= model.capacity) {
      fuzz::Expect(handle == nullptr, "QBHInsert succeeded past the capacity or without buckets");
      return;
    }
    fuzz::Expect(handle != nullptr, "QBHInsert refused an entry the pool has room for");
    fuzz::Expect(LiveIndexOf(model, handle) < 0, "QBHInsert handed out the handle of a live entry");
    model.entries.push_back({handle, key, item});
    history.push_back(handle);
  }

  // Any pointer a caller might pass: live and stale handles, another hash's entries, null,
  // a pointer inside an entry, an address outside every pool.
  QBH_ENTRY* PickPointer() {
    static uint32_t notAnEntry;
    switch (in.Below(6)) {
      case 0: return model.entries.empty() ? nullptr : model.entries[in.Below(model.entries.size())].handle;
      case 1: return history.empty() ? nullptr : history[in.Below(history.size())];
      case 2: return otherHandles.empty() ? nullptr : otherHandles[in.Below(otherHandles.size())];
      case 3: return nullptr;
      case 4:
        return history.empty()
                   ? nullptr
                   : reinterpret_cast<QBH_ENTRY*>(reinterpret_cast<uint8_t*>(history.back()) + 1 + in.Below(7));
      default: return reinterpret_cast<QBH_ENTRY*>(&notAnEntry);
    }
  }

  void Delete() {
    QBH_ENTRY* pointer = PickPointer();
    const int live = LiveIndexOf(model, pointer);
    const uint32_t result = QBHDelete(hash, pointer);
    fuzz::Trace("QBHDelete(%p%s) = %u", static_cast<void*>(pointer), live >= 0 ? ", a live entry" : "", result);
    if (live < 0) {
      fuzz::Expect(result == 0, "QBHDelete accepted a pointer that is no live entry");
      return;
    }
    fuzz::Expect(result == 1, "QBHDelete refused a live entry");
    model.entries.erase(model.entries.begin() + live);
  }

  void Select() {
    const uint32_t key = in.Below(4) == 0        ? PickKey(in)
                         : model.entries.empty() ? 0
                                                 : model.entries[in.Below(model.entries.size())].key;
    const uint32_t maxNum = in.Below(5);
    fuzz::Trace("QBHSelect(key %#x, max %u)", key, maxNum);
    CheckSelect(hash, model, key, maxNum, in.Below(2) == 0);
  }

  void GetAllItemLimited() {
    fuzz::ExpectFirstItems("QBHGetAllItem", AllItems(model), in.Below(6),
                           [&](uintptr_t* items, uint32_t maxNum) { return QBHGetAllItem(hash, items, maxNum); });
  }

  void Recreate() {
    fuzz::Trace("QBHRelease, QBHCreate");
    QBHRelease(hash);
    hash = QBHCreate();
    fuzz::Expect(hash != nullptr, "QBHCreate failed");
    model = HashModel{};
    history.clear();
  }

  void SetUpOther() {
    other = QBHCreate();
    fuzz::Expect(other != nullptr && QBHInitialize(other, 3, 4) == 1, "second hash setup failed");
    for (uint32_t key = 0; key < 3; ++key) otherHandles.push_back(QBHInsert(other, key, key));
  }

  void Run() {
    hash = QBHCreate();
    fuzz::Expect(hash != nullptr, "QBHCreate failed");
    SetUpOther();
    for (int op = 0; op < fuzz::kMaxOperations && !in.AtEnd(); ++op) {
      switch (in.OneOf(kOps)) {
        case Op::kInitialize: Initialize(); break;
        case Op::kInsert: Insert(); break;
        case Op::kDelete: Delete(); break;
        case Op::kSelect: Select(); break;
        case Op::kGetAllItem: GetAllItemLimited(); break;
        case Op::kDeleteAll:
          fuzz::Trace("QBDeleteAll");
          QBDeleteAll(hash);
          model.entries.clear();
          break;
        case Op::kRecreate:
          if (in.Below(4) == 0) Recreate();
          break;
        case Op::kInitializeAndInsert:
          Initialize();
          Insert();
          break;
      }
      CheckAll(hash, model);
    }
    // The other hash still holds its own entries.
    uintptr_t items[4];
    fuzz::Expect(QBHGetAllItem(other, items, 4) == 3, "the second hash lost entries");
    QBHRelease(hash);
    QBHRelease(other);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::RunInput<Harness>(data, size);
}

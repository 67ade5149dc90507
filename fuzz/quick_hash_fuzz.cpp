// Quick bucket hash (QBH*) against the model of tests/support: the live entries in
// insertion order and the blocks freed.
//
// The model predicts everything torvane.h promises: the entry capacity from the growth
// steps, the refusals, the block each insert gets, every key's items newest first,
// QBHGetAllItem's bucket order, which handle QBHSelect stores, and which QBHDelete calls
// succeed: exactly those given the address of a live entry, so a stale handle whose block
// a later insert reused deletes that newer entry.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "hash_model.h"
#include "torvane.h"

namespace {

using tv::test::QuickHashModel;

// Calls QBHSelect with room for maxNum items plus a guard, and checks the items, the count,
// that nothing past the count was written, and the stored handle.
void CheckSelect(CQuickBucketHash* hash, const QuickHashModel& model, uint32_t key, uint32_t maxNum, bool wantEntry) {
  std::vector<uintptr_t> got(maxNum + 2, fuzz::kUnwrittenWord);
  auto* const untouched = reinterpret_cast<QBH_ENTRY*>(uintptr_t{0x1234});
  QBH_ENTRY* entry = untouched;
  const uint32_t count = QBHSelect(hash, wantEntry ? &entry : nullptr, got.data(), maxNum, key);
  const std::vector<uintptr_t> want = model.ItemsOf(key, maxNum);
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
  fuzz::Expect(entry == model.LastWritten(key, maxNum), "QBHSelect stored the wrong handle");
}

// The whole observable state: bucket count, every item in bucket order, every stored key.
void CheckAll(CQuickBucketHash* hash, const QuickHashModel& model) {
  fuzz::Expect(QBHGetMaxBucketNum(hash) == model.BucketNum(), "QBHGetMaxBucketNum differs");
  const std::vector<uintptr_t> want = model.AllItems();
  std::vector<uintptr_t> got(want.size() + 2, fuzz::kUnwrittenWord);
  const uint32_t count = QBHGetAllItem(hash, got.data(), static_cast<uint32_t>(got.size()));
  if (count != want.size()) fuzz::Fail("QBHGetAllItem gave %u items, model %zu", count, want.size());
  for (uint32_t k = 0; k < count; ++k) fuzz::Expect(got[k] == want[k], "QBHGetAllItem item or bucket order differs");
  for (const QuickHashModel::Entry& entry : model.Entries()) {
    CheckSelect(hash, model, entry.key, static_cast<uint32_t>(model.Size()) + 1, true);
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
  QuickHashModel model;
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
    const bool attached = model.BucketNum() == 0;
    const uint32_t want = model.Initialize(bucketNum, maxItemNum);
    if (result != want) {
      fuzz::Fail(attached && bucketNum != 0 ? "QBHInitialize result differs"
                                            : "QBHInitialize accepted a second initialisation or no buckets");
    }
  }

  void Insert() {
    const uint32_t key = PickKey(in);
    const uintptr_t item = in.Below(8) == 0 ? 0 : nextItem++ * 0x10001;
    QBH_ENTRY* handle = QBHInsert(hash, item, key);
    fuzz::Trace("QBHInsert(item %#zx, key %#x) = handle %p", static_cast<size_t>(item), key,
                static_cast<void*>(handle));
    if (model.InsertRefused(key)) {
      fuzz::Expect(handle == nullptr, "QBHInsert succeeded past the capacity or without buckets");
      return;
    }
    fuzz::Expect(handle != nullptr, "QBHInsert refused an entry the pool has room for");
    if (const char* fault = model.Insert(handle, key, item)) fuzz::Fail("QBHInsert: %s", fault);
    history.push_back(handle);
  }

  // Any pointer a caller might pass: live and stale handles, another hash's entries, null,
  // a pointer inside an entry, an address outside every pool.
  QBH_ENTRY* PickPointer() {
    static uint32_t notAnEntry;
    switch (in.Below(6)) {
      case 0: return model.Size() == 0 ? nullptr : model.Entries()[in.Below(model.Size())].handle;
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
    const bool live = model.Live(pointer) != nullptr;
    const uint32_t result = QBHDelete(hash, pointer);
    fuzz::Trace("QBHDelete(%p%s) = %u", static_cast<void*>(pointer), live ? ", a live entry" : "", result);
    if (result != model.Delete(pointer)) {
      fuzz::Fail(live ? "QBHDelete refused a live entry" : "QBHDelete accepted a pointer that is no live entry");
    }
  }

  void Select() {
    const uint32_t key = in.Below(4) == 0    ? PickKey(in)
                         : model.Size() == 0 ? 0
                                             : model.Entries()[in.Below(model.Size())].key;
    const uint32_t maxNum = in.Below(5);
    fuzz::Trace("QBHSelect(key %#x, max %u)", key, maxNum);
    CheckSelect(hash, model, key, maxNum, in.Below(2) == 0);
  }

  void GetAllItemLimited() {
    fuzz::ExpectFirstItems("QBHGetAllItem", model.AllItems(), in.Below(6),
                           [&](uintptr_t* items, uint32_t maxNum) { return QBHGetAllItem(hash, items, maxNum); });
  }

  void Recreate() {
    fuzz::Trace("QBHRelease, QBHCreate");
    QBHRelease(hash);
    hash = QBHCreate();
    fuzz::Expect(hash != nullptr, "QBHCreate failed");
    model = QuickHashModel();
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
          model.DeleteAll();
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

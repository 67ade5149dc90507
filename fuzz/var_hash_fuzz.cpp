// Variable-key bucket hash (VBH*) against the model of tests/support: the live entries in
// insertion order, each with its key bytes and a unique item, and the blocks freed.
//
// Besides what the quick hash's harness checks (capacity, refusals, the block each insert
// gets, items newest first, bucket order from the key hash, handles and stale handles),
// this one drives VBHDeleteWithKey with callbacks that use the hash while the call runs:
// deleting their own or other entries, inserting the same or other keys, deleting their
// entry and inserting its key again, clearing the hash, and starting a VBHDeleteWithKey of
// their own; the model holds each call to the rule it states. The whole state is compared
// inside every callback (the entry being removed is still stored then) and after every
// operation. Keys are passed in buffers of exactly their length, so a read past a key's end
// is caught, and, while no callback inserts, as the VBHGetKeyPtr of a stored entry.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "hash_model.h"
#include "torvane.h"

namespace {

using Key = std::vector<uint8_t>;

using VarHashModel = tv::test::VarHashModel<Key>;
using Entry = VarHashModel::Entry;

// A key in a heap block of exactly its length; null for the empty key.
struct KeyCopy {
  std::unique_ptr<uint8_t[]> bytes;
  explicit KeyCopy(const Key& key) : bytes(key.empty() ? nullptr : new uint8_t[key.size()]) {
    if (!key.empty()) std::memcpy(bytes.get(), key.data(), key.size());
  }
  const void* get() const { return bytes.get(); }
};

void OnDelete(uintptr_t item);

constexpr int kMaxCallbacks = 300;
constexpr size_t kMaxNesting = 3;

// The operations an input chooses from; the more often one is listed, the likelier it is.
enum class Op { kInitialize, kInsert, kDelete, kDeleteWithKey, kSelect, kGetAllItem, kEmpty, kInitializeAndInsert };
constexpr Op kOps[] = {
    Op::kInitialize, Op::kInsert, Op::kInsert, Op::kInsert,
    Op::kInsert, Op::kInsert, Op::kDelete, Op::kDelete,
    Op::kDeleteWithKey, Op::kDeleteWithKey, Op::kDeleteWithKey, Op::kSelect,
    Op::kGetAllItem, Op::kEmpty, Op::kInitializeAndInsert, Op::kInitializeAndInsert};

struct Harness {
  fuzz::ByteReader in{nullptr, 0};
  CVarKeyBucketHash* hash = nullptr;
  VarHashModel model;
  std::vector<Key> keys;               // the keys this input plays with
  std::vector<VBH_ENTRY*> history;     // every handle handed out, live or not
  CVarKeyBucketHash* other = nullptr;  // a second hash, whose entries this one must refuse
  std::vector<VBH_ENTRY*> otherHandles;
  int insertsBarred = 0;  // delete-by-key calls in progress whose key pointer is a stored key
  int callbacks = 0;
  uintptr_t nextItem = 1;

  bool Accepts(const Key& key) const { return model.Accepts(key); }

  // ---- Checks ---------------------------------------------------------------------------

  void CheckSelect(const Key& key, uint32_t maxNum) const {
    std::vector<uintptr_t> got(maxNum + 2, fuzz::kUnwrittenWord);
    const KeyCopy copy(key);
    // A key the hash cannot hold is not read: pass none at all.
    const void* pointer = Accepts(key) ? copy.get() : nullptr;
    const uint32_t count = VBHSelect(hash, got.data(), maxNum, pointer, static_cast<uint32_t>(key.size()));
    const std::vector<const Entry*> want = model.EntriesOf(key);
    const size_t wantNum = want.size() < maxNum ? want.size() : maxNum;
    if (count != wantNum)
      fuzz::Fail("VBHSelect(length %zu, max %u) gave %u items, model %zu", key.size(), maxNum, count, wantNum);
    for (uint32_t k = 0; k < count; ++k) fuzz::Expect(got[k] == want[k]->item, "VBHSelect item or order differs");
    for (size_t k = count; k < got.size(); ++k) {
      fuzz::Expect(got[k] == fuzz::kUnwrittenWord, "VBHSelect wrote past its count");
    }
    VBH_ENTRY* newest = VBHGetSearchHandle(hash, pointer, static_cast<uint32_t>(key.size()));
    fuzz::Expect(newest == (want.empty() ? nullptr : want[0]->handle), "VBHGetSearchHandle is not the newest entry");
  }

  void CheckAll() const {
    fuzz::Expect(VBHGetMaxBucketNum(hash) == model.BucketNum(), "VBHGetMaxBucketNum differs");
    const std::vector<uintptr_t> want = model.AllItems();
    std::vector<uintptr_t> got(want.size() + 2, fuzz::kUnwrittenWord);
    const uint32_t count = VBHGetAllItem(hash, got.data(), static_cast<uint32_t>(got.size()));
    if (count != want.size()) fuzz::Fail("VBHGetAllItem gave %u items, model %zu", count, want.size());
    for (uint32_t k = 0; k < count; ++k) fuzz::Expect(got[k] == want[k], "VBHGetAllItem item or bucket order differs");
    for (const Entry& entry : model.Entries()) {
      fuzz::Expect(std::memcmp(VBHGetKeyPtr(entry.handle), entry.key.data(), entry.key.size()) == 0,
                   "VBHGetKeyPtr bytes differ from the inserted key");
    }
    for (const Key& key : keys) CheckSelect(key, static_cast<uint32_t>(model.Size()) + 1);
  }

  // ---- Operations -----------------------------------------------------------------------

  void Initialize() {
    static const uint32_t kBucketNums[] = {0, 1, 2, 3, 5, 8, 13};
    static const uint32_t kKeyLengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 12, 12, 0xFFFFFFE1u, 0xFFFFFFFFu};
    const uint32_t bucketNum = in.OneOf(kBucketNums);
    const uint32_t maxKeyLength = in.OneOf(kKeyLengths);
    const uint32_t maxItemNum = in.Below(42);
    const uint32_t result = VBHInitialize(hash, bucketNum, maxKeyLength, maxItemNum);
    fuzz::Trace("VBHInitialize(buckets %u, key length %u, items %u) = %u", bucketNum, maxKeyLength, maxItemNum, result);
    const uint32_t bucketsBefore = model.BucketNum();
    if (result != model.Initialize(bucketNum, maxItemNum, maxKeyLength)) {
      fuzz::Fail(model.BucketNum() != bucketsBefore
                     ? "VBHInitialize result differs"
                     : "VBHInitialize accepted a second initialisation or an impossible shape");
    }
  }

  const Key& PickKey() { return keys[in.Below(keys.size())]; }

  // Trace helpers: calls nested in callbacks are indented, keys are shown as hex bytes.
  int Indent() const { return static_cast<int>(2 * model.DeleteWithKeyDepth()); }
  static std::string Text(const Key& key) {
    std::string text = "\"";
    char byte[4];
    for (uint8_t b : key) {
      std::snprintf(byte, sizeof byte, "%02x", b);
      text += byte;
    }
    return text + "\"";
  }

  void Insert(const Key& key) {
    const uintptr_t item = nextItem++ * 0x10001;
    const KeyCopy copy(key);
    uint8_t one = 0;
    VBH_ENTRY* handle = VBHInsert(hash, item, key.empty() ? &one : copy.get(), static_cast<uint32_t>(key.size()));
    fuzz::Trace("%*sVBHInsert(item %#zx, key %s) = handle %p", Indent(), "", static_cast<size_t>(item),
                Text(key).c_str(), static_cast<void*>(handle));
    if (model.InsertRefused(key)) {
      fuzz::Expect(handle == nullptr, "VBHInsert took a key it cannot hold, or passed the capacity");
      return;
    }
    fuzz::Expect(handle != nullptr, "VBHInsert refused an entry the pool has room for");
    if (const char* fault = model.Insert(handle, key, item)) fuzz::Fail("VBHInsert: %s", fault);
    history.push_back(handle);
  }

  VBH_ENTRY* PickPointer() {
    static uint32_t notAnEntry;
    switch (in.Below(6)) {
      case 0: return model.Size() == 0 ? nullptr : model.Entries()[in.Below(model.Size())].handle;
      case 1: return history.empty() ? nullptr : history[in.Below(history.size())];
      case 2: return otherHandles[in.Below(otherHandles.size())];
      case 3: return nullptr;
      case 4:
        return history.empty()
                   ? nullptr
                   : reinterpret_cast<VBH_ENTRY*>(reinterpret_cast<uint8_t*>(history.back()) + 1 + in.Below(7));
      default: return reinterpret_cast<VBH_ENTRY*>(&notAnEntry);
    }
  }

  void DeleteByPointer(VBH_ENTRY* pointer) {
    const bool live = model.Live(pointer) != nullptr;
    const uint32_t result = VBHDelete(hash, pointer);
    fuzz::Trace("%*sVBHDelete(%p%s) = %u", Indent(), "", static_cast<void*>(pointer), live ? ", a live entry" : "",
                result);
    if (result != model.Delete(pointer)) {
      fuzz::Fail(live ? "VBHDelete refused a live entry" : "VBHDelete accepted a pointer that is no live entry");
    }
  }

  void DeleteWithKey(const Key& key) {
    const bool withCallback = in.Below(5) != 0;
    // While no callback inserts, the key may be read from a stored entry.
    const std::vector<const Entry*> stored = model.EntriesOf(key);
    const bool storedKey = !stored.empty() && in.Below(3) == 0;
    const KeyCopy copy(key);
    uint8_t one = 0;
    const void* pointer = key.empty() ? &one : copy.get();
    if (storedKey) pointer = VBHGetKeyPtr(stored[in.Below(stored.size())]->handle);

    model.BeginDeleteWithKey(key);
    insertsBarred += storedKey ? 1 : 0;
    fuzz::Trace("%*sVBHDeleteWithKey(key %s%s, %s) begins", Indent(), "", Text(key).c_str(),
                storedKey ? " read from a stored entry" : "", withCallback ? "callback" : "no callback");
    const uint32_t result =
        VBHDeleteWithKey(hash, pointer, static_cast<uint32_t>(key.size()), withCallback ? OnDelete : nullptr);
    insertsBarred -= storedKey ? 1 : 0;
    const char* fault = nullptr;
    const uint32_t removed = model.EndDeleteWithKey(withCallback, &fault);
    fuzz::Trace("%*sVBHDeleteWithKey = %u", Indent(), "", result);
    if (fault != nullptr) fuzz::Fail("%s", fault);
    if (result != removed) fuzz::Fail("VBHDeleteWithKey returned %u, model removed %u", result, removed);
  }

  // One callback of the innermost VBHDeleteWithKey.
  void OnDeleteCallback(uintptr_t item) {
    const char* fault = nullptr;
    const Entry* entry = model.CallBack(item, &fault);
    if (fault != nullptr) fuzz::Fail("%s", fault);
    fuzz::Trace("%*scallback(item %#zx)", Indent(), "", static_cast<size_t>(item));
    const Key key = entry->key;
    VBH_ENTRY* own = entry->handle;
    CheckAll();  // the entry is still stored while its callback runs
    if (++callbacks > kMaxCallbacks) return;

    const bool mayInsert = insertsBarred == 0;
    switch (in.Below(10)) {
      case 0:
      case 1: break;
      case 2: DeleteByPointer(own); break;
      case 3: DeleteByPointer(PickPointer()); break;
      case 4:
        if (mayInsert) Insert(key);
        break;
      case 5:
        DeleteByPointer(own);
        if (mayInsert) Insert(key);  // likely in the block just freed
        break;
      case 6:
        if (mayInsert) Insert(PickKey());
        break;
      case 7:
        if (model.DeleteWithKeyDepth() < kMaxNesting) DeleteWithKey(in.Below(2) == 0 ? key : PickKey());
        break;
      case 8:
        fuzz::Trace("%*sVBHDeleteAll", Indent(), "");
        VBHDeleteAll(hash);
        model.DeleteAll();
        break;
      default:
        if (mayInsert) {
          Insert(key);
          Insert(key);
        }
        break;
    }
    CheckAll();
  }

  void GetAllItemLimited() {
    fuzz::ExpectFirstItems("VBHGetAllItem", model.AllItems(), in.Below(6),
                           [&](uintptr_t* items, uint32_t maxNum) { return VBHGetAllItem(hash, items, maxNum); });
  }

  void Recreate() {
    fuzz::Trace("VBHRelease, VBHCreate");
    VBHRelease(hash);
    hash = VBHCreate();
    fuzz::Expect(hash != nullptr, "VBHCreate failed");
    model = VarHashModel();
    history.clear();
  }

  // Six keys from the input: lengths 0 to 13 (some beyond any maximum), bytes raw, a prefix
  // of the first key padded with zeros (equal bytes, other length), or one repeated byte.
  void DecodeKeys() {
    for (int i = 0; i < 6; ++i) {
      Key key(in.Below(14));
      const uint32_t shape = in.Below(3);
      const uint8_t fill = in.Byte();
      for (size_t k = 0; k < key.size(); ++k) {
        if (shape == 0) key[k] = in.Byte();
        if (shape == 1) key[k] = i > 0 && k < keys[0].size() ? keys[0][k] : 0;
        if (shape == 2) key[k] = fill;
      }
      keys.push_back(key);
    }
  }

  void SetUpOther() {
    other = VBHCreate();
    fuzz::Expect(other != nullptr && VBHInitialize(other, 3, 4, 4) == 1, "second hash setup failed");
    const uint8_t key[4] = {1, 2, 3, 4};
    for (uint32_t length = 1; length <= 3; ++length) otherHandles.push_back(VBHInsert(other, length, key, length));
  }

  void Run() {
    hash = VBHCreate();
    fuzz::Expect(hash != nullptr, "VBHCreate failed");
    SetUpOther();
    DecodeKeys();
    for (int op = 0; op < fuzz::kMaxOperations && !in.AtEnd(); ++op) {
      switch (in.OneOf(kOps)) {
        case Op::kInitialize: Initialize(); break;
        case Op::kInsert: Insert(PickKey()); break;
        case Op::kDelete: DeleteByPointer(PickPointer()); break;
        case Op::kDeleteWithKey: DeleteWithKey(PickKey()); break;
        case Op::kSelect: CheckSelect(PickKey(), in.Below(4)); break;
        case Op::kGetAllItem: GetAllItemLimited(); break;
        case Op::kEmpty:
          if (in.Below(2) == 0) {
            fuzz::Trace("VBHDeleteAll");
            VBHDeleteAll(hash);
            model.DeleteAll();
          } else if (in.Below(4) == 0) {
            Recreate();
          }
          break;
        case Op::kInitializeAndInsert:
          Initialize();
          Insert(PickKey());
          break;
      }
      CheckAll();
    }
    uintptr_t items[4];
    fuzz::Expect(VBHGetAllItem(other, items, 4) == 3, "the second hash lost entries");
    VBHRelease(hash);
    VBHRelease(other);
  }
};

Harness* g_harness = nullptr;

void OnDelete(uintptr_t item) { g_harness->OnDeleteCallback(item); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::RunInput<Harness>(data, size, &g_harness);
}

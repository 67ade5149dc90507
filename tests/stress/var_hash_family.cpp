// Variable-key bucket hash against the model of tests/support, with VBHDeleteWithKey
// callbacks that call back into the hash at random: deleting their own entry or others,
// inserting the same key or another, selecting, clearing the hash, deleting by key again.
// The model states what a delete by key must do while its callbacks do all that.
#include <algorithm>
#include <cstring>

#include "hash_model.h"
#include "stress.h"

namespace stress {

namespace {

using VarHashModel = tv::test::VarHashModel<std::string>;
using VarEntry = VarHashModel::Entry;

// Keeps a to z and writes any other byte as \xNN, so keys with zero or 0xFF bytes print readably:
// {0, 'a'} gives "\x00a".
std::string Printable(const std::string& key) {
  std::string text;
  for (unsigned char c : key) {
    if (c >= 'a' && c <= 'z') {
      text += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      text += hex;
    }
  }
  return text;
}

class VarHashFamily;
// OnDelete receives only an item, so it reaches the family through this pointer, which the
// constructor sets.
VarHashFamily* g_family = nullptr;  // for the delete callback
void TORVANE_CDECL OnDelete(uintptr_t item);

class VarHashFamily : public Family {
 public:
  VarHashFamily() {
    g_family = this;
    // A second hash whose three entries, all keyed "key", give handles that VBHDelete on hash_
    // must refuse.
    other_ = VBHCreate();
    VBHInitialize(other_, 2, 4, 4);
    for (uint32_t k = 0; k < 3; ++k) otherHandles_.push_back(VBHInsert(other_, k, "key", 3));
    Recreate();
  }
  ~VarHashFamily() override {
    VBHRelease(hash_);
    VBHRelease(other_);
    g_family = nullptr;
  }
  const char* Name() const override { return "variable-key hash"; }

  void Step() override {
    Rng& r = Random();
    const uint32_t op = r.Below(100);
    // Out of 100: 2 recreate, 50 insert or delete, 10 select, 6 search handle, 25 delete by key, 2
    // delete all, 2 second initialisation, 3 short item listing.
    if (op < 2) {
      OpScope scope("recreate");
      VBHRelease(hash_);
      Recreate();
    } else if (op < 52) {
      if (r.Percent(fillPercent_)) {
        Insert(AnyKey());
      } else {
        DeleteSomething();
      }
    } else if (op < 62) {
      Select(AnyKey());
    } else if (op < 68) {
      SearchHandle(AnyKey());
    } else if (op < 93) {
      DeleteWithKey(AnyKey());
    } else if (op < 95) {
      DeleteAll();
    } else if (op < 97) {
      OpScope scope("VBHInitialize again");
      // Only when the model counts the hash as initialised; the model supplies the expected
      // result.
      if (model_.BucketNum() != 0) {
        ExpectEq("a second initialisation is refused", model_.Initialize(3, 3, 3), VBHInitialize(hash_, 3, 3, 3));
      }
    } else {
      OpScope scope("VBHGetAllItem, short");
      // maxNum ranges from 0 to the entry count, so the listing is cut short or exactly full.
      ExpectFirstItems(model_.AllItems(), r.Below(static_cast<uint32_t>(model_.Size()) + 1),
                       [&](uintptr_t* items, uint32_t maxNum) { return VBHGetAllItem(hash_, items, maxNum); });
    }
    CheckAll();
  }

  // ---- The delete callback ------------------------------------------------------------

  void OnDeleteCallback(uintptr_t item) {
    OpScope scope("callback");
    const char* fault = nullptr;
    // The model checks that this item is the next one it expects for the key in progress, and sets
    // fault otherwise.
    const VarEntry* entry = model_.CallBack(item, &fault);
    if (fault != nullptr) Fail(fault, "the item of the next entry of the key, newest first", Text(item));
    // Copied now, because the operations below change the model that entry points into.
    const uint64_t seq = entry->seq;
    VBH_ENTRY* handle = entry->handle;
    const std::string key = entry->key;

    // The entry is still stored while its callback runs.
    CheckAll();
    Rng& r = Random();
    // Zero to two operations, each of which may call back in again.
    for (uint32_t n = r.Below(3); n > 0; --n) {
      const uint32_t op = r.Below(100);
      if (op < 15) {
        OpScope s("delete own entry");
        // The handle is used only while the model still holds the entry with this seq.
        if (model_.Find(seq) != nullptr) Delete(handle);
      } else if (op < 33) {
        DeleteSomething();
      } else if (op < 46) {
        if (InsertsAllowed()) Insert(key);
      } else if (op < 58) {
        if (InsertsAllowed()) Insert(AnyKey());
      } else if (op < 75) {
        Select(r.OneIn(2) ? key : AnyKey());
      } else if (op < 83) {
        SearchHandle(key);
      } else if (op < 96) {
        // Caps the nesting of delete-by-key calls at three.
        if (model_.DeleteWithKeyDepth() < 3) DeleteWithKey(r.OneIn(2) ? key : AnyKey());
      } else {
        DeleteAll();
      }
    }
    CheckAll();
  }

 private:
  // No inserts while a delete by key in progress reads its key from a stored entry.
  bool InsertsAllowed() const { return storedKeyCalls_ == 0; }

  void Recreate() {
    Rng& r = Random();
    hash_ = VBHCreate();
    Expect(hash_ != nullptr, "VBHCreate gives a hash");
    model_ = VarHashModel();
    if (r.OneIn(8)) {
      OpScope scope("VBHInitialize with no buckets");
      ExpectEq("no buckets are refused", model_.Initialize(0, 8, 8), VBHInitialize(hash_, 0, 8, 8));
    }
    const uint32_t buckets = r.Range(1, 13);
    maxKeyLength_ = r.Range(1, 20);
    // One hash in twelve gets a maximum of 0.
    const uint32_t maxNum = r.OneIn(12) ? 0 : SmallCapacity(40);
    // Gives 45 to 95 percent.
    fillPercent_ = FillPercent() + 15;  // deletes by key take many at once
    OpScope scope("VBHInitialize(" + std::to_string(buckets) + ", " + std::to_string(maxKeyLength_) + ", " +
                  std::to_string(maxNum) + ")");
    // The model takes the maximum before the key length, while VBHInitialize takes the key length
    // first.
    ExpectEq("initialisation", model_.Initialize(buckets, maxNum, maxKeyLength_),
             VBHInitialize(hash_, buckets, maxKeyLength_, maxNum));
    // Keys over a small alphabet with zero bytes; some differ only in their length.
    const char alphabet[] = {0, 1, 'a', 'b', static_cast<char>(0xFF)};
    keys_.clear();
    // Six keys; each that fits gets, half the time, a twin with a trailing zero byte, so keys_
    // holds 6 to 12 keys, possibly with repeats.
    for (uint32_t k = 0; k < 6; ++k) {
      std::string key;
      for (uint32_t n = r.Range(1, maxKeyLength_); n > 0; --n) key += alphabet[r.Below(5)];
      keys_.push_back(key);
      if (key.size() < maxKeyLength_ && r.OneIn(2)) keys_.push_back(key + '\0');
    }
  }

  std::string AnyKey() {
    Rng& r = Random();
    // Seven times in eight a known key; otherwise random bytes of length 0 to maxKeyLength_ + 2,
    // so empty and over-long keys occur.
    if (!r.OneIn(8)) return keys_[r.Below(static_cast<uint32_t>(keys_.size()))];
    std::string key;  // any length, refused ones included
    for (uint32_t n = r.Below(maxKeyLength_ + 3); n > 0; --n) key += static_cast<char>(r.Below(256));
    return key;
  }

  void Insert(const std::string& key) {
    // nextSeq_ advances only on a stored insert, so a refused insert's item is used again by the
    // next insert.
    const uintptr_t item = DistinctWord(nextSeq_);
    OpScope scope("VBHInsert(\"" + Printable(key) + "\")");
    VBH_ENTRY* handle = VBHInsert(hash_, item, key.data(), static_cast<uint32_t>(key.size()));
    if (model_.InsertRefused(key)) {
      ExpectEq("a refused insert gives null", static_cast<VBH_ENTRY*>(nullptr), handle);
      return;
    }
    Expect(handle != nullptr, "a hash below its capacity stores the entry");
    if (const char* fault = model_.Insert(handle, key, item)) Fail(fault, "the block the model names", Text(handle));
    ++nextSeq_;
  }

  // A handle names the live entry whose block it is; any other is refused.
  void Delete(VBH_ENTRY* handle) {
    OpScope scope("VBHDelete");
    ExpectEq("result of VBHDelete", model_.Delete(handle), VBHDelete(hash_, handle));
  }

  // The handles of the last 64 entries removed; one whose block was handed out again names
  // its new entry.
  std::vector<VBH_ENTRY*> Stale() const {
    const std::vector<VBH_ENTRY*>& freed = model_.FreedInOrder();
    // The last 64 entries the model freed, or fewer if it has freed fewer.
    return std::vector<VBH_ENTRY*>(freed.end() - static_cast<long>(std::min<size_t>(freed.size(), 64)), freed.end());
  }

  void DeleteSomething() {
    Rng& r = Random();
    const uint32_t choice = r.Below(10);
    const std::vector<VBH_ENTRY*> stale = Stale();
    // Seven in ten a live entry, one a stale handle, one another hash's, one null; when a case has
    // nothing to work on, the next one is taken.
    if (choice < 7 && model_.Size() != 0) {
      Delete(model_.Entries()[r.Below(static_cast<uint32_t>(model_.Size()))].handle);
    } else if (choice < 8 && !stale.empty()) {
      Delete(stale[r.Below(static_cast<uint32_t>(stale.size()))]);
    } else if (choice < 9) {
      OpScope scope("VBHDelete of another hash's entry");
      ExpectEq("another hash's entry is refused", 0u, VBHDelete(hash_, otherHandles_[r.Below(3)]));
    } else {
      OpScope scope("VBHDelete(null)");
      ExpectEq("null is refused", 0u, VBHDelete(hash_, nullptr));
    }
  }

  void Select(const std::string& key) {
    Rng& r = Random();
    // From 0 to one more than the key's entry count, so the select is both cut short and given
    // room to spare.
    const uint32_t maxNum = r.Below(static_cast<uint32_t>(model_.EntriesOf(key).size()) + 2);
    OpScope scope("VBHSelect(\"" + Printable(key) + "\", max " + std::to_string(maxNum) + ")");
    // One spare slot, so a result longer than maxNum is held in the vector and fails the
    // comparison.
    std::vector<uintptr_t> items(maxNum + 1, 0);
    items.resize(VBHSelect(hash_, items.data(), maxNum, key.data(), static_cast<uint32_t>(key.size())));
    ExpectEq("items of the key, newest first", model_.ItemsOf(key, maxNum), items);
  }

  void SearchHandle(const std::string& key) {
    OpScope scope("VBHGetSearchHandle(\"" + Printable(key) + "\")");
    ExpectEq("handle of the key's newest entry", model_.Newest(key),
             VBHGetSearchHandle(hash_, key.data(), static_cast<uint32_t>(key.size())));
  }

  void DeleteAll() {
    OpScope scope("VBHDeleteAll");
    VBHDeleteAll(hash_);
    model_.DeleteAll();
  }

  void DeleteWithKey(std::string key) {
    Rng& r = Random();
    // The local copy's bytes by default; the branch below may replace them with the hash's own key
    // bytes.
    const void* keyAddress = key.data();
    bool storedKey = false;
    // Sometimes the key as the hash stores it; the callbacks then insert nothing.
    if (model_.Size() != 0 && r.OneIn(4)) {
      const VarEntry& e = model_.Entries()[r.Below(static_cast<uint32_t>(model_.Size()))];
      key = e.key;
      keyAddress = VBHGetKeyPtr(e.handle);
      storedKey = true;
    }
    const bool withCallback = !r.OneIn(4);
    OpScope scope(std::string("VBHDeleteWithKey(\"") + Printable(key) + "\"" +
                  (withCallback ? ", callback)" : ", null)"));
    // The model is told before the call, so each callback can be checked against it while the call
    // runs.
    model_.BeginDeleteWithKey(key);
    // A counter rather than a flag, because delete-by-key calls nest through the callbacks.
    storedKeyCalls_ += storedKey ? 1 : 0;
    const uint32_t removed =
        VBHDeleteWithKey(hash_, keyAddress, static_cast<uint32_t>(key.size()), withCallback ? OnDelete : nullptr);
    storedKeyCalls_ -= storedKey ? 1 : 0;
    const char* fault = nullptr;
    // The model gives the expected count of removed entries and reports any entry of the key still
    // stored.
    const uint32_t expected = model_.EndDeleteWithKey(withCallback, &fault);
    if (fault != nullptr) Fail(fault, "every entry of the key removed after its callback", "one left stored");
    ExpectEq("entries the call removed", expected, removed);
  }

  void CheckAll() {
    OpScope scope("check");
    ExpectEq("VBHGetMaxBucketNum", model_.BucketNum(), VBHGetMaxBucketNum(hash_));
    // Two spare slots, so any item beyond the model's count would be held and fail the comparison.
    std::vector<uintptr_t> items(model_.Size() + 2, 0);
    items.resize(VBHGetAllItem(hash_, items.data(), static_cast<uint32_t>(items.size())));
    ExpectEq("VBHGetAllItem: every item in bucket order, newest first", model_.AllItems(), items);
    for (const VarEntry& e : model_.Entries()) {
      // Compares the stored key bytes with the model's key for every entry, including zero bytes.
      if (std::memcmp(VBHGetKeyPtr(e.handle), e.key.data(), e.key.size()) != 0) {
        Fail("stored key bytes of the entry of item " + Text(e.item), Printable(e.key),
             Printable(std::string(static_cast<const char*>(VBHGetKeyPtr(e.handle)), e.key.size())));
      }
    }
  }

  CVarKeyBucketHash* hash_ = nullptr;
  CVarKeyBucketHash* other_ = nullptr;
  std::vector<VBH_ENTRY*> otherHandles_;
  VarHashModel model_;
  uint32_t maxKeyLength_ = 0;
  uint32_t fillPercent_ = 50;
  std::vector<std::string> keys_;
  uint64_t nextSeq_ = 0;    // entries stored so far: each gets a distinct item
  int storedKeyCalls_ = 0;  // delete-by-key calls in progress that read a stored key
};

// Passes the hash's callback on to the family that is currently set.
void TORVANE_CDECL OnDelete(uintptr_t item) { g_family->OnDeleteCallback(item); }

}  // namespace

std::unique_ptr<Family> MakeVarHashFamily() { return std::make_unique<VarHashFamily>(); }

}  // namespace stress

// Variable-key bucket hash against a list of live entries in insertion order, with
// VBHDeleteWithKey callbacks that call back into the hash at random: deleting their own
// entry or others, inserting the same key or another, selecting, clearing the hash,
// deleting by key again.
//
// The rules the model follows for a delete by key: the entries that hold the key when the
// call begins, except those whose callback is running (their calls remove them), are
// visited newest first; each one still stored gets its callback (while it is still
// stored) and is then removed and counted, unless a callback deleted it. An entry deleted
// before its turn gets no callback; entries inserted during the call stay. The result
// counts the entries the call itself removed.
#include <algorithm>
#include <cstring>

#include "pool_capacity.h"
#include "stress.h"

namespace stress {

namespace {

struct VarEntry {
  uint64_t seq;
  std::string key;
  uintptr_t item;
  VBH_ENTRY* handle;
};

// The bucket hash as the header defines it: the odd first byte, then a 16-bit pair, then
// 32-bit words, all little-endian and ORed together.
uint32_t KeyHash(const std::string& key) {
  auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(key[k])); };
  size_t at = 0;
  uint32_t h = 0;
  if (key.size() & 1) h |= byte(at++);
  if ((key.size() - at) & 2) {
    h |= byte(at) | byte(at + 1) << 8;
    at += 2;
  }
  for (; at < key.size(); at += 4) h |= byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24;
  return h;
}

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
VarHashFamily* g_family = nullptr;  // for the delete callback
void TORVANE_CDECL OnDelete(uintptr_t item);

class VarHashFamily : public Family {
 public:
  VarHashFamily() {
    g_family = this;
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
      if (buckets_ != 0) ExpectEq("a second initialisation is refused", 0u, VBHInitialize(hash_, 3, 3, 3));
    } else {
      OpScope scope("VBHGetAllItem, short");
      ExpectFirstItems(AllItems(), r.Below(static_cast<uint32_t>(entries_.size()) + 1),
                       [&](uintptr_t* items, uint32_t maxNum) { return VBHGetAllItem(hash_, items, maxNum); });
    }
    CheckAll();
  }

  // ---- The delete callback ------------------------------------------------------------

  void OnDeleteCallback(uintptr_t item) {
    OpScope scope("callback");
    Expect(!scans_.empty(), "a delete callback comes only from VBHDeleteWithKey");
    KeyScan& scan = scans_.back();  // not used once the callback's own calls begin
    FinishCurrent(scan);
    while (scan.next < scan.pending.size() && Find(scan.pending[scan.next]) == nullptr) ++scan.next;
    if (scan.next == scan.pending.size()) {
      Fail("a callback after every entry of the key was dealt with", "no more callbacks", Text(item));
    }
    const VarEntry* entry = Find(scan.pending[scan.next++]);
    ExpectEq("item called back (entries of the key, newest first)", entry->item, item);
    scan.current = entry->seq;
    const uint64_t seq = entry->seq;
    VBH_ENTRY* handle = entry->handle;
    const std::string key = entry->key;

    // The entry is still stored while its callback runs.
    CheckAll();
    Rng& r = Random();
    for (uint32_t n = r.Below(3); n > 0; --n) {
      const uint32_t op = r.Below(100);
      if (op < 15) {
        OpScope s("delete own entry");
        if (Find(seq) != nullptr) Delete(handle);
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
        if (scans_.size() < 3) DeleteWithKey(r.OneIn(2) ? key : AnyKey());
      } else {
        DeleteAll();
      }
    }
    CheckAll();
  }

 private:
  // A delete by key in progress.
  struct KeyScan {
    std::vector<uint64_t> pending;  // entries of the key at the call, newest first
    size_t next = 0;                // the next of them to call back
    uint64_t current = 0;           // the one called back last, 0 for none
    uint32_t removed = 0;
    bool storedKey = false;  // the key lies in a stored entry: no inserts meanwhile
  };

  bool InsertsAllowed() const {
    return std::none_of(scans_.begin(), scans_.end(), [](const KeyScan& s) { return s.storedKey; });
  }

  bool IsCalledBack(uint64_t seq) const {
    return std::any_of(scans_.begin(), scans_.end(), [&](const KeyScan& s) { return s.current == seq; });
  }

  void Recreate() {
    Rng& r = Random();
    hash_ = VBHCreate();
    Expect(hash_ != nullptr, "VBHCreate gives a hash");
    entries_.clear();
    stale_.clear();
    if (r.OneIn(8)) {
      OpScope scope("VBHInitialize with no buckets");
      ExpectEq("no buckets are refused", 0u, VBHInitialize(hash_, 0, 8, 8));
    }
    buckets_ = r.Range(1, 13);
    maxKeyLength_ = r.Range(1, 20);
    const uint32_t maxNum = r.OneIn(12) ? 0 : SmallCapacity(40);
    fillPercent_ = FillPercent() + 15;  // deletes by key take many at once
    capacity_ = static_cast<uint32_t>(tv::test::QuarterStepPoolCapacity(maxNum));
    OpScope scope("VBHInitialize(" + std::to_string(buckets_) + ", " + std::to_string(maxKeyLength_) + ", " +
                  std::to_string(maxNum) + ")");
    ExpectEq("initialisation", maxNum == 0 ? 0u : 1u, VBHInitialize(hash_, buckets_, maxKeyLength_, maxNum));
    // Keys over a small alphabet with zero bytes; some differ only in their length.
    const char alphabet[] = {0, 1, 'a', 'b', static_cast<char>(0xFF)};
    keys_.clear();
    for (uint32_t k = 0; k < 6; ++k) {
      std::string key;
      for (uint32_t n = r.Range(1, maxKeyLength_); n > 0; --n) key += alphabet[r.Below(5)];
      keys_.push_back(key);
      if (key.size() < maxKeyLength_ && r.OneIn(2)) keys_.push_back(key + '\0');
    }
  }

  std::string AnyKey() {
    Rng& r = Random();
    if (!r.OneIn(8)) return keys_[r.Below(static_cast<uint32_t>(keys_.size()))];
    std::string key;  // any length, refused ones included
    for (uint32_t n = r.Below(maxKeyLength_ + 3); n > 0; --n) key += static_cast<char>(r.Below(256));
    return key;
  }

  VarEntry* Find(uint64_t seq) {
    for (VarEntry& e : entries_) {
      if (e.seq == seq) return &e;
    }
    return nullptr;
  }

  bool Accepts(const std::string& key) const { return !key.empty() && key.size() <= maxKeyLength_; }

  void Insert(const std::string& key) {
    const uintptr_t item = DistinctWord(nextSeq_);
    OpScope scope("VBHInsert(\"" + Printable(key) + "\")");
    VBH_ENTRY* handle = VBHInsert(hash_, item, key.data(), static_cast<uint32_t>(key.size()));
    if (!Accepts(key) || entries_.size() == capacity_) {
      ExpectEq("a refused insert gives null", static_cast<VBH_ENTRY*>(nullptr), handle);
      return;
    }
    Expect(handle != nullptr, "a hash below its capacity stores the entry");
    for (const VarEntry& e : entries_) {
      if (e.handle == handle) Fail("a new entry's handle is a live entry's", "a new handle", Text(handle));
    }
    entries_.push_back({++nextSeq_, key, item, handle});
  }

  // A handle names the live entry whose block it is; any other is refused.
  void Delete(VBH_ENTRY* handle) {
    OpScope scope("VBHDelete");
    const auto it =
        std::find_if(entries_.begin(), entries_.end(), [&](const VarEntry& e) { return e.handle == handle; });
    ExpectEq("result of VBHDelete", it == entries_.end() ? 0u : 1u, VBHDelete(hash_, handle));
    if (it != entries_.end()) {
      entries_.erase(it);
      stale_.push_back(handle);
      if (stale_.size() > 64) stale_.erase(stale_.begin());
    }
  }

  void DeleteSomething() {
    Rng& r = Random();
    const uint32_t choice = r.Below(10);
    if (choice < 7 && !entries_.empty()) {
      Delete(entries_[r.Below(static_cast<uint32_t>(entries_.size()))].handle);
    } else if (choice < 8 && !stale_.empty()) {
      Delete(stale_[r.Below(static_cast<uint32_t>(stale_.size()))]);
    } else if (choice < 9) {
      OpScope scope("VBHDelete of another hash's entry");
      ExpectEq("another hash's entry is refused", 0u, VBHDelete(hash_, otherHandles_[r.Below(3)]));
    } else {
      OpScope scope("VBHDelete(null)");
      ExpectEq("null is refused", 0u, VBHDelete(hash_, nullptr));
    }
  }

  std::vector<const VarEntry*> EntriesOf(const std::string& key) const {  // newest first
    std::vector<const VarEntry*> matching;
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (it->key == key) matching.push_back(&*it);
    }
    return matching;
  }

  void Select(const std::string& key) {
    Rng& r = Random();
    const std::vector<const VarEntry*> matching = Accepts(key) ? EntriesOf(key) : std::vector<const VarEntry*>{};
    const uint32_t maxNum = r.Below(static_cast<uint32_t>(matching.size()) + 2);
    OpScope scope("VBHSelect(\"" + Printable(key) + "\", max " + std::to_string(maxNum) + ")");
    std::vector<uintptr_t> items(maxNum + 1, 0);
    items.resize(VBHSelect(hash_, items.data(), maxNum, key.data(), static_cast<uint32_t>(key.size())));
    std::vector<uintptr_t> expected;
    for (size_t k = 0; k < matching.size() && k < maxNum; ++k) expected.push_back(matching[k]->item);
    ExpectEq("items of the key, newest first", expected, items);
  }

  void SearchHandle(const std::string& key) {
    OpScope scope("VBHGetSearchHandle(\"" + Printable(key) + "\")");
    const std::vector<const VarEntry*> matching = Accepts(key) ? EntriesOf(key) : std::vector<const VarEntry*>{};
    ExpectEq("handle of the key's newest entry", matching.empty() ? nullptr : matching[0]->handle,
             VBHGetSearchHandle(hash_, key.data(), static_cast<uint32_t>(key.size())));
  }

  void DeleteAll() {
    OpScope scope("VBHDeleteAll");
    VBHDeleteAll(hash_);
    for (const VarEntry& e : entries_) stale_.push_back(e.handle);
    if (stale_.size() > 64) stale_.erase(stale_.begin(), stale_.end() - 64);
    entries_.clear();
  }

  // The entry called back last is removed by the call once its callback has returned,
  // unless a callback deleted it.
  void FinishCurrent(KeyScan& scan) {
    if (scan.current == 0) return;
    const auto it =
        std::find_if(entries_.begin(), entries_.end(), [&](const VarEntry& e) { return e.seq == scan.current; });
    if (it != entries_.end()) {
      stale_.push_back(it->handle);
      entries_.erase(it);
      ++scan.removed;
    }
    scan.current = 0;
  }

  void DeleteWithKey(std::string key) {
    Rng& r = Random();
    const void* keyAddress = key.data();
    KeyScan scan;
    // Sometimes the key as the hash stores it; the callbacks then insert nothing.
    if (!entries_.empty() && r.OneIn(4)) {
      const VarEntry& e = entries_[r.Below(static_cast<uint32_t>(entries_.size()))];
      key = e.key;
      keyAddress = VBHGetKeyPtr(e.handle);
      scan.storedKey = true;
    }
    const bool withCallback = !r.OneIn(4);
    OpScope scope(std::string("VBHDeleteWithKey(\"") + Printable(key) + "\"" +
                  (withCallback ? ", callback)" : ", null)"));
    if (Accepts(key)) {
      for (const VarEntry* e : EntriesOf(key)) {
        if (!IsCalledBack(e->seq)) scan.pending.push_back(e->seq);
      }
    }
    scans_.push_back(scan);
    const uint32_t removed =
        VBHDeleteWithKey(hash_, keyAddress, static_cast<uint32_t>(key.size()), withCallback ? OnDelete : nullptr);
    KeyScan& done = scans_.back();
    if (withCallback) {
      FinishCurrent(done);
      for (size_t k = done.next; k < done.pending.size(); ++k) {
        if (const VarEntry* e = Find(done.pending[k])) {
          Fail("an entry of the key left stored without its callback", "removed after a callback", Text(e->item));
        }
      }
    } else {
      for (uint64_t seq : done.pending) {
        done.current = seq;
        FinishCurrent(done);
      }
    }
    const uint32_t expected = done.removed;
    scans_.pop_back();
    ExpectEq("entries the call removed", expected, removed);
  }

  std::vector<uintptr_t> AllItems() const {
    return ItemsInBucketOrder(entries_, [&](const VarEntry& e) { return KeyHash(e.key) % buckets_; });
  }

  void CheckAll() {
    OpScope scope("check");
    ExpectEq("VBHGetMaxBucketNum", buckets_, VBHGetMaxBucketNum(hash_));
    std::vector<uintptr_t> items(entries_.size() + 2, 0);
    items.resize(VBHGetAllItem(hash_, items.data(), static_cast<uint32_t>(items.size())));
    ExpectEq("VBHGetAllItem: every item in bucket order, newest first", AllItems(), items);
    for (const VarEntry& e : entries_) {
      if (std::memcmp(VBHGetKeyPtr(e.handle), e.key.data(), e.key.size()) != 0) {
        Fail("stored key bytes of the entry of item " + Text(e.item), Printable(e.key),
             Printable(std::string(static_cast<const char*>(VBHGetKeyPtr(e.handle)), e.key.size())));
      }
    }
  }

  CVarKeyBucketHash* hash_ = nullptr;
  CVarKeyBucketHash* other_ = nullptr;
  std::vector<VBH_ENTRY*> otherHandles_;
  uint32_t buckets_ = 0, maxKeyLength_ = 0, capacity_ = 0;
  uint32_t fillPercent_ = 50;
  std::vector<std::string> keys_;
  std::vector<VarEntry> entries_;  // insertion order
  std::vector<VBH_ENTRY*> stale_;  // handles of deleted entries
  uint64_t nextSeq_ = 0;
  std::vector<KeyScan> scans_;  // delete-by-key calls in progress, innermost last
};

void TORVANE_CDECL OnDelete(uintptr_t item) { g_family->OnDeleteCallback(item); }

}  // namespace

std::unique_ptr<Family> MakeVarHashFamily() { return std::make_unique<VarHashFamily>(); }

}  // namespace stress

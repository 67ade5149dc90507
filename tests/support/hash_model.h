// The two bucket hashes (QBH*, VBH*) as plainly as possible: the live entries in insertion
// order, each with its handle, key, item and insertion number, and the pool blocks freed.
//
// What the chains promise: a key's items come newest first, and the item listing goes
// bucket by bucket (the quick hash's bucket is the key mod the bucket count, the
// variable-key hash's the key hash of torvane.h mod the count), each bucket newest first.
// An insert is refused once the pool's whole growth steps are full, and gets the block
// freed last, or else a fresh block above every block handed out before. A handle deletes
// exactly the live entry whose block it is. Clearing gives the live blocks back from the
// highest address down, so they return lowest first.
//
// A delete by key (VBHDeleteWithKey) visits the entries that hold the key when it begins,
// newest first, except any whose callback is running (the call running that callback
// removes it, even when a nested call deletes its key). Each one still stored gets its
// callback, while it is still stored, and is then removed and counted; one that a callback
// deleted before its turn gets no callback and is not counted, and entries inserted during
// the call stay. The result counts the entries the call itself removed.
//
// The unit test, the stress program and the fuzz harnesses all check the hashes against
// this one model. No GoogleTest here: the fuzz build has none.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pool_capacity.h"
#include "torvane.h"

namespace tv::test {

// The variable-key hash's key hash as torvane.h spells it out: the first byte if the length
// is odd, then a little-endian pair if the remaining length has bit 1 set, then the
// little-endian words, all ORed together. Bytes is any container of char or uint8_t.
template <typename Bytes>
uint32_t VarHashKeyHashOf(const Bytes& key) {
  auto byte = [&](size_t i) { return uint32_t{static_cast<uint8_t>(key[i])}; };
  uint32_t h = 0;
  size_t at = 0;
  if (key.size() % 2 == 1) h |= byte(at++);
  if ((key.size() - at) & 2) {
    h |= byte(at) | byte(at + 1) << 8;
    at += 2;
  }
  for (; at < key.size(); at += 4) h |= byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24;
  return h;
}

// What sets the two hashes apart: their keys, the hash that picks a key's bucket, and which
// keys they take.
struct QuickHashKeys {
  using Key = uint32_t;
  using Handle = QBH_ENTRY;
  static uint32_t Hash(Key key) { return key; }
  static bool Accepts(Key, uint32_t) { return true; }
};

template <typename Bytes>
struct VarHashKeys {
  using Key = Bytes;
  using Handle = VBH_ENTRY;
  static uint32_t Hash(const Key& key) { return VarHashKeyHashOf(key); }
  static bool Accepts(const Key& key, uint32_t maxKeyLength) { return !key.empty() && key.size() <= maxKeyLength; }
};

template <typename Keys>
class BucketHashModel {
 public:
  using Key = typename Keys::Key;
  using Handle = typename Keys::Handle;

  // A key length whose entry would pass 4 GiB is refused like a bucket count of 0.
  static constexpr uint32_t kLongestKey = 0xFFFFFF00u;

  struct Entry {
    Handle* handle;
    Key key;
    uintptr_t item;
    uint64_t seq;  // insertion number, from 1: names the entry whatever its block and item
  };

  // The initialisation's result. Buckets are attached whenever the shape is possible and
  // the hash has none yet, even when a maximum of 0 items makes the call return 0.
  uint32_t Initialize(uint32_t bucketNum, uint32_t maxItemNum, uint32_t maxKeyLength = 1) {
    if (bucketNum_ != 0 || bucketNum == 0 || maxKeyLength > kLongestKey) return 0;
    bucketNum_ = bucketNum;
    maxKeyLength_ = maxKeyLength;
    capacity_ = static_cast<uint32_t>(QuarterStepPoolCapacity(maxItemNum));
    return maxItemNum != 0 ? 1 : 0;
  }

  uint32_t BucketNum() const { return bucketNum_; }  // 0 until buckets are attached
  uint32_t Capacity() const { return capacity_; }
  bool Accepts(const Key& key) const { return Keys::Accepts(key, maxKeyLength_); }
  uint32_t BucketOf(const Key& key) const { return Keys::Hash(key) % bucketNum_; }

  // Whether an insert of the key must give null: no buckets, a key the hash cannot hold, or
  // a full pool.
  bool InsertRefused(const Key& key) const { return bucketNum_ == 0 || !Accepts(key) || entries_.size() >= capacity_; }

  // Stores an insert the hash took under handle. Gives what is wrong with the handle, or
  // nullptr: it must be the block freed last, or else a fresh block above all before.
  const char* Insert(Handle* handle, const Key& key, uintptr_t item) {
    const char* fault = nullptr;
    if (Live(handle) != nullptr) {
      fault = "an insert handed out the block of a live entry";
    } else if (!freed_.empty()) {
      if (handle != freed_.back()) fault = "an insert did not get the block freed last";
      freed_.pop_back();
    } else {
      if (highest_ != nullptr && !std::less<Handle*>{}(highest_, handle)) {
        fault = "an insert's fresh block does not lie above every block handed out before";
      }
      highest_ = handle;
    }
    entries_.push_back({handle, key, item, ++lastSeq_});
    return fault;
  }

  // VBHDelete or QBHDelete: 1 when the pointer is a live entry's handle, which is removed;
  // 0 for anything else (stale handles, other hashes' entries, null), which changes nothing.
  uint32_t Delete(const void* handle) {
    const Entry* entry = Live(handle);
    if (entry == nullptr) return 0;
    Remove(entry->seq);
    return 1;
  }

  void DeleteAll() {
    const std::vector<const Entry*> order = ByAddress();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      freed_.push_back((*it)->handle);
      freedInOrder_.push_back((*it)->handle);
    }
    entries_.clear();
  }

  // The key's entries, newest first.
  std::vector<const Entry*> EntriesOf(const Key& key) const {
    std::vector<const Entry*> found;
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (it->key == key) found.push_back(&*it);
    }
    return found;
  }

  // What a select writes: the key's first maxNum items, newest first.
  std::vector<uintptr_t> ItemsOf(const Key& key, size_t maxNum = SIZE_MAX) const {
    std::vector<uintptr_t> items;
    for (const Entry* e : EntriesOf(key)) {
      if (items.size() == maxNum) break;
      items.push_back(e->item);
    }
    return items;
  }

  // The handle QBHSelect leaves: the last entry it wrote; null when it wrote none.
  Handle* LastWritten(const Key& key, size_t maxNum) const {
    const std::vector<const Entry*> found = EntriesOf(key);
    const size_t count = std::min(found.size(), maxNum);
    return count == 0 ? nullptr : found[count - 1]->handle;
  }

  // VBHGetSearchHandle: the key's newest entry.
  Handle* Newest(const Key& key) const {
    const std::vector<const Entry*> found = EntriesOf(key);
    return found.empty() ? nullptr : found[0]->handle;
  }

  // The item listing: bucket by bucket, each bucket newest first.
  std::vector<uintptr_t> AllItems() const {
    std::vector<const Entry*> order;
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) order.push_back(&*it);
    std::stable_sort(order.begin(), order.end(),
                     [&](const Entry* a, const Entry* b) { return BucketOf(a->key) < BucketOf(b->key); });
    std::vector<uintptr_t> items;
    for (const Entry* e : order) items.push_back(e->item);
    return items;
  }

  // ---- Delete by key ---------------------------------------------------------------------

  // A VBHDeleteWithKey begins: the entries it is due to remove are fixed now.
  void BeginDeleteWithKey(const Key& key) {
    DeleteCall call;
    for (const Entry* e : EntriesOf(key)) {
      if (!IsCalledBack(e->seq)) call.due.push_back(e->seq);
    }
    calls_.push_back(call);
  }

  // A callback of the innermost call, for item. Gives the entry it is for, still stored, or
  // null and what is wrong in *fault.
  const Entry* CallBack(uintptr_t item, const char** fault) {
    *fault = nullptr;
    if (calls_.empty()) {
      *fault = "a delete callback outside VBHDeleteWithKey";
      return nullptr;
    }
    DeleteCall& call = calls_.back();
    Settle(call);
    while (call.next < call.due.size() && Find(call.due[call.next]) == nullptr) ++call.next;
    if (call.next == call.due.size()) {
      *fault = "a delete callback after every entry of the key was dealt with";
      return nullptr;
    }
    const Entry* entry = Find(call.due[call.next++]);
    if (entry->item != item) {
      *fault = "a delete callback out of order (newest first) or for an entry the call keeps";
      return nullptr;
    }
    call.current = entry->seq;
    return entry;
  }

  // The innermost call returns: gives the count it must return, or what is wrong in *fault.
  uint32_t EndDeleteWithKey(bool withCallback, const char** fault) {
    *fault = nullptr;
    DeleteCall call = calls_.back();
    calls_.pop_back();
    if (!withCallback) {
      for (uint64_t seq : call.due) {
        call.current = seq;
        Settle(call);
      }
      return call.removed;
    }
    Settle(call);
    for (size_t k = call.next; k < call.due.size(); ++k) {
      if (Find(call.due[k]) != nullptr) *fault = "VBHDeleteWithKey left an entry of its key stored without a callback";
    }
    return call.removed;
  }

  size_t DeleteWithKeyDepth() const { return calls_.size(); }

  // ---- The state -------------------------------------------------------------------------

  const std::vector<Entry>& Entries() const { return entries_; }  // oldest first
  size_t Size() const { return entries_.size(); }

  // The live entries by block address, the order in which the pool carves blocks.
  std::vector<const Entry*> ByAddress() const {
    std::vector<const Entry*> order;
    for (const Entry& e : entries_) order.push_back(&e);
    std::sort(order.begin(), order.end(),
              [](const Entry* a, const Entry* b) { return std::less<Handle*>{}(a->handle, b->handle); });
    return order;
  }

  // The blocks freed and not handed out again, the next to be at the end: stale handles.
  const std::vector<Handle*>& Freed() const { return freed_; }
  // Every block freed so far, in the order of the frees: stale handles, unless handed out again.
  const std::vector<Handle*>& FreedInOrder() const { return freedInOrder_; }

  const Entry* Live(const void* handle) const {
    for (const Entry& e : entries_) {
      if (e.handle == handle) return &e;
    }
    return nullptr;
  }

  const Entry* Find(uint64_t seq) const {
    for (const Entry& e : entries_) {
      if (e.seq == seq) return &e;
    }
    return nullptr;
  }

 private:
  struct DeleteCall {
    std::vector<uint64_t> due;  // entries of the key when it began, newest first
    size_t next = 0;            // the first of due not called back yet
    uint64_t current = 0;       // the one whose callback ran last, 0 for none
    uint32_t removed = 0;       // entries the call itself removed
  };

  bool IsCalledBack(uint64_t seq) const {
    return std::any_of(calls_.begin(), calls_.end(), [&](const DeleteCall& c) { return c.current == seq; });
  }

  // The call removes the entry whose callback ran last once the callback has returned,
  // unless a callback deleted it.
  void Settle(DeleteCall& call) {
    if (call.current == 0) return;
    if (Find(call.current) != nullptr) {
      Remove(call.current);
      ++call.removed;
    }
    call.current = 0;
  }

  void Remove(uint64_t seq) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->seq != seq) continue;
      freed_.push_back(it->handle);
      freedInOrder_.push_back(it->handle);
      entries_.erase(it);
      return;
    }
  }

  uint32_t bucketNum_ = 0, maxKeyLength_ = 0, capacity_ = 0;
  std::vector<Entry> entries_;         // live, oldest first
  std::vector<Handle*> freed_;         // blocks to hand out again, the next at the end
  std::vector<Handle*> freedInOrder_;  // every block freed, in order
  Handle* highest_ = nullptr;          // the highest fresh block handed out
  uint64_t lastSeq_ = 0;
  std::vector<DeleteCall> calls_;  // delete-by-key calls in progress, innermost last
};

using QuickHashModel = BucketHashModel<QuickHashKeys>;
template <typename Bytes = std::string>
using VarHashModel = BucketHashModel<VarHashKeys<Bytes>>;

}  // namespace tv::test

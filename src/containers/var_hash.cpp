#include "containers/var_hash.h"

#include <cstring>
#include <new>

#include "platform/general_heap.h"

namespace {

uint8_t* KeyOf(VBH_ENTRY* entry) { return reinterpret_cast<uint8_t*>(entry) + sizeof(VBH_ENTRY); }

// Compares eight bytes at a time and the last eight again, overlapping, as the index hash
// reads them: no branch depends on the low bits of the length, which vary from key to key
// in text. Shorter keys take two overlapping words, or three bytes.
[[gnu::always_inline]] inline bool SameKeyBytes(const uint8_t* a, const uint8_t* b, uint32_t length) {
  using tv::LoadKeyWord;
  if (length >= 8) {
    uint64_t differ = LoadKeyWord<uint64_t>(a + length - 8) ^ LoadKeyWord<uint64_t>(b + length - 8);
    for (uint32_t at = 0; at + 8 < length; at += 8) {
      differ |= LoadKeyWord<uint64_t>(a + at) ^ LoadKeyWord<uint64_t>(b + at);
    }
    return differ == 0;
  }
  if (length >= 4) {
    return ((LoadKeyWord<uint32_t>(a) ^ LoadKeyWord<uint32_t>(b)) |
            (LoadKeyWord<uint32_t>(a + length - 4) ^ LoadKeyWord<uint32_t>(b + length - 4))) == 0;
  }
  return ((a[0] ^ b[0]) | (a[length / 2] ^ b[length / 2]) | (a[length - 1] ^ b[length - 1])) == 0;
}

[[gnu::always_inline]] inline bool HoldsKey(VBH_ENTRY* entry, const uint8_t* key, uint32_t length) {
  return entry->dwKeyLength == length && SameKeyBytes(KeyOf(entry), key, length);
}

// A key the hash can hold: 1 to dwMaxKeyLength bytes. Nothing before initialisation,
// where dwMaxKeyLength is 0; so the exports need no separate bucket-count test.
inline bool AcceptsKey(const CVarKeyBucketHash* hash, uint32_t length) {
  return length != 0 && length <= hash->dwMaxKeyLength;
}

[[gnu::always_inline]] inline VBH_ENTRY** BucketOf(const CVarKeyBucketHash* hash, const uint8_t* key, uint32_t length) {
  return &hash->pBuckets[tv::BucketIndex(tv::VarHashKeyHash(key, length), hash->dwMaxBucketNum)];
}

// ---- The index by the whole key ----
//
// Entries are named in the index by their pool slot plus one, so that 0 (zeroed memory)
// means none. Each index chain starts in heads[index hash & headMask] and links the
// newest entries of its keys; each key's entries link from its newest to its oldest.

struct KeyLinks {
  uint32_t hash;     // the index hash of the entry's key
  uint32_t older;    // the key's next older entry, or 0
  uint32_t newer;    // the key's next newer entry, or 0 for its newest, which the index chain holds
  uint32_t nextKey;  // newest entries only: the newest entry of the next key in the index chain
};

// A delete-by-key whose callback is running, on that call's stack. Deletions made by the
// callback keep it up to date, so the scan never takes an entry the callback removed for
// one still stored (the pool hands a freed block straight back to the next insert) and
// resumes behind the entry it called back for. Scans nest when a callback deletes by key.
struct KeyScan {
  VBH_ENTRY* current;  // the entry called back for; null once something deleted it
  VBH_ENTRY* next;     // the key's next older entry; moves on past deleted entries
  KeyScan* outer;      // the scan of an enclosing delete-by-key, or null
};

// What the hash keeps behind its buckets (tv::TailOf, general_heap.h).
struct BucketTail {
  KeyScan* scans;     // the running delete-by-key scans, innermost first
  uint32_t* heads;    // first newest entry of each index chain; null while there is no index
  KeyLinks* links;    // by pool slot
  uint32_t headMask;  // index chains - 1, a power of two less one
};

BucketTail& TailOf(const CVarKeyBucketHash* hash) {
  return *tv::TailOf<BucketTail>(hash->pBuckets, hash->dwMaxBucketNum);
}

// At least two index chains per item, so that even in a full hash most keys come first in
// their chain and a lookup's first guess is right.
uint32_t IndexChainNum(uint32_t maxItemNum) {
  uint32_t num = 2;
  while (num / 2 < maxItemNum && num < (1u << 31)) num <<= 1;
  return num;
}

// The entry in a slot of the entry pool.
VBH_ENTRY* EntryAt(const CStaticMemoryPool* pool, uint32_t slot) {
  return static_cast<VBH_ENTRY*>(tv::PoolBlockAt(pool, slot));
}

// The key's newest entry (0 when the key is absent) and the link in its index chain that holds it.
struct KeyHead {
  uint32_t* link;
  uint32_t number;
};

// Compares the entries' keys straight away rather than their stored hashes first: most
// keys come first in their chain, and the key is in the entry that a hit reads anyway.
[[gnu::always_inline]] inline KeyHead FindKey(const CVarKeyBucketHash* hash, uint32_t indexHash, const uint8_t* key,
                                              uint32_t length) {
  const BucketTail& tail = TailOf(hash);
  uint32_t* link = &tail.heads[indexHash & tail.headMask];
  for (uint32_t number = *link; number != 0; link = &tail.links[number - 1].nextKey, number = *link) {
    if (HoldsKey(EntryAt(hash->pPool, number - 1), key, length)) return {link, number};
  }
  return {link, 0};
}

// The key's newest entry, or null: the lookup of VBHGetSearchHandle, which VBHDeleteWithKey
// starts its scan from.
VBH_ENTRY* VarHashFind(const CVarKeyBucketHash* hash, const uint8_t* key, uint32_t length) {
  if (!AcceptsKey(hash, length)) return nullptr;
  const uint32_t number = FindKey(hash, tv::VarHashIndexHash(key, length), key, length).number;
  return number != 0 ? EntryAt(hash->pPool, number - 1) : nullptr;
}

VBH_ENTRY* OlderOf(const CVarKeyBucketHash* hash, const VBH_ENTRY* entry) {
  const uint32_t older = TailOf(hash).links[tv::PoolSlotOf(hash->pPool, entry)].older;
  return older != 0 ? EntryAt(hash->pPool, older - 1) : nullptr;
}

// Makes a new entry, which already holds its key, the key's newest.
void LinkNewest(CVarKeyBucketHash* hash, VBH_ENTRY* entry, uint32_t indexHash, const uint8_t* key, uint32_t length) {
  BucketTail& tail = TailOf(hash);
  const uint32_t number = tv::PoolSlotOf(hash->pPool, entry) + 1;
  KeyLinks& links = tail.links[number - 1];
  const KeyHead head = FindKey(hash, indexHash, key, length);
  links.hash = indexHash;
  links.newer = 0;
  if (head.number != 0) {  // it takes the place of the key's newest so far
    KeyLinks& previous = tail.links[head.number - 1];
    links.older = head.number;
    links.nextKey = previous.nextKey;
    previous.newer = number;
    *head.link = number;
  } else {  // a new key, first in its chain
    uint32_t& first = tail.heads[indexHash & tail.headMask];
    links.older = 0;
    links.nextKey = first;
    first = number;
  }
}

// Takes an entry out of its key's chain; the next older entry, if any, becomes the newest.
void UnlinkKey(CVarKeyBucketHash* hash, const VBH_ENTRY* entry) {
  BucketTail& tail = TailOf(hash);
  const uint32_t number = tv::PoolSlotOf(hash->pPool, entry) + 1;
  const KeyLinks& links = tail.links[number - 1];
  if (links.older != 0) tail.links[links.older - 1].newer = links.newer;
  if (links.newer != 0) {
    tail.links[links.newer - 1].older = links.older;
    return;
  }
  uint32_t* link = &tail.heads[links.hash & tail.headMask];
  while (*link != number) link = &tail.links[*link - 1].nextKey;
  if (links.older != 0) {
    tail.links[links.older - 1].nextKey = links.nextKey;
    *link = links.older;
  } else {
    *link = links.nextKey;
  }
}

// For a clear, which frees every entry: empties the index chain that holds a live entry's
// key, so that a clear costs what its entries cost, not the size of the index.
void ForgetKey(CVarKeyBucketHash* hash, const VBH_ENTRY* entry) {
  BucketTail& tail = TailOf(hash);
  tail.heads[tail.links[tv::PoolSlotOf(hash->pPool, entry)].hash & tail.headMask] = 0;
}

KeyScan*& ScansOf(const CVarKeyBucketHash* hash) { return TailOf(hash).scans; }

// True while the entry's callback runs: the delete-by-key that called it removes it afterwards.
bool IsBeingCalledBack(const CVarKeyBucketHash* hash, const VBH_ENTRY* entry) {
  for (const KeyScan* scan = ScansOf(hash); scan != nullptr; scan = scan->outer) {
    if (scan->current == entry) return true;
  }
  return false;
}

// Unlinks a live entry and gives its block back, telling the running scans.
void RemoveEntry(CVarKeyBucketHash* hash, VBH_ENTRY* entry) {
  for (KeyScan* scan = ScansOf(hash); scan != nullptr; scan = scan->outer) {
    if (scan->current == entry) scan->current = nullptr;
    if (scan->next == entry) scan->next = OlderOf(hash, entry);
  }
  UnlinkKey(hash, entry);
  tv::ChainUnlink(entry);
  tv::PoolFree(hash->pPool, entry);
}

}  // namespace

extern "C" {

TORVANE_API CVarKeyBucketHash* TORVANE_CALL VBHCreate(void) { return tv::GeneralNew<CVarKeyBucketHash>(); }

TORVANE_API uint32_t TORVANE_CALL VBHInitialize(CVarKeyBucketHash* hVBH, uint32_t dwMaxBucketNum,
                                                uint32_t dwMaxKeyLength, uint32_t dwMaxItemNum) {
  // As for the quick hash: no buckets would divide by zero, and a second initialisation
  // would orphan the live entries.
  if (hVBH == nullptr || dwMaxBucketNum == 0 || hVBH->pBuckets != nullptr) return 0;
  // Room for the longest key behind the header, rounded up so that every entry in the pool
  // stays aligned for its pointers.
  constexpr uint64_t kAlign = alignof(VBH_ENTRY);
  const uint64_t blockSize = (sizeof(VBH_ENTRY) + uint64_t{dwMaxKeyLength} + kAlign - 1) / kAlign * kAlign;
  if (blockSize > UINT32_MAX) return 0;
  auto* buckets = tv::GeneralNewArray<VBH_ENTRY*>(tv::ArrayWithTail<BucketTail, VBH_ENTRY*>(dwMaxBucketNum));
  if (buckets == nullptr) return 0;
  hVBH->pBuckets = buckets;
  hVBH->dwMaxBucketNum = dwMaxBucketNum;
  BucketTail& tail = *new (tv::TailOf<BucketTail>(buckets, dwMaxBucketNum)) BucketTail{};

  // The index is memory per entry, like the pool: without it the hash stays as when its
  // pool fails, and it accepts no key, so no lookup reaches the missing index.
  const uint32_t chainNum = IndexChainNum(dwMaxItemNum);
  if (!tv::GeneralNewArrays(tv::Request(tail.heads, chainNum), tv::Request(tail.links, dwMaxItemNum))) return 0;
  tail.headMask = chainNum - 1;
  hVBH->dwMaxKeyLength = dwMaxKeyLength;

  hVBH->pPool = tv::PoolCreate();
  if (hVBH->pPool == nullptr) return 0;
  return tv::PoolInitialize(hVBH->pPool, static_cast<uint32_t>(blockSize), dwMaxItemNum / 4, dwMaxItemNum) ? 1 : 0;
}

TORVANE_API VBH_ENTRY* TORVANE_CALL VBHInsert(CVarKeyBucketHash* hVBH, uintptr_t dwItem, const void* pKey,
                                              uint32_t dwKeyLength) {
  if (hVBH == nullptr || !AcceptsKey(hVBH, dwKeyLength)) return nullptr;
  auto* entry = static_cast<VBH_ENTRY*>(tv::PoolAlloc(hVBH->pPool));
  if (entry == nullptr) return nullptr;
  const auto* key = static_cast<const uint8_t*>(pKey);
  // The key's index chain is fetched while the entry is filled in and put in its bucket.
  const uint32_t indexHash = tv::VarHashIndexHash(key, dwKeyLength);
  __builtin_prefetch(&TailOf(hVBH).heads[indexHash & TailOf(hVBH).headMask]);
  entry->dwItem = dwItem;
  entry->dwKeyLength = dwKeyLength;
  std::memcpy(KeyOf(entry), key, dwKeyLength);
  tv::ChainPushFront(BucketOf(hVBH, key, dwKeyLength), entry);
  LinkNewest(hVBH, entry, indexHash, key, dwKeyLength);
  return entry;
}

TORVANE_API uint32_t TORVANE_CALL VBHSelect(CVarKeyBucketHash* hVBH, uintptr_t* pdwItems, uint32_t dwMaxNum,
                                            const void* pKey, uint32_t dwKeyLength) {
  if (hVBH == nullptr || dwMaxNum == 0 || !AcceptsKey(hVBH, dwKeyLength)) return 0;
  const auto* key = static_cast<const uint8_t*>(pKey);
  const BucketTail& tail = TailOf(hVBH);
  uint32_t count = 0;
  uint32_t number = FindKey(hVBH, tv::VarHashIndexHash(key, dwKeyLength), key, dwKeyLength).number;
  while (number != 0) {
    pdwItems[count++] = EntryAt(hVBH->pPool, number - 1)->dwItem;
    if (count == dwMaxNum) break;  // before the links are read: a lookup of one item needs none
    number = tail.links[number - 1].older;
  }
  return count;
}

TORVANE_API VBH_ENTRY* TORVANE_CALL VBHGetSearchHandle(CVarKeyBucketHash* hVBH, const void* pKey,
                                                       uint32_t dwKeyLength) {
  if (hVBH == nullptr) return nullptr;
  return VarHashFind(hVBH, static_cast<const uint8_t*>(pKey), dwKeyLength);
}

TORVANE_API uint32_t TORVANE_CALL VBHDelete(CVarKeyBucketHash* hVBH, VBH_ENTRY* pEntry) {
  if (hVBH == nullptr || !tv::IsLiveEntryOf(hVBH->pPool, pEntry)) return 0;
  RemoveEntry(hVBH, pEntry);
  return 1;
}

// Walks the key's own chain once, from its newest entry to its oldest; the key is read
// only to find the chain. New entries become their key's newest, so the entries a callback
// inserts lie ahead of the scan and stay.
TORVANE_API uint32_t TORVANE_CALL VBHDeleteWithKey(CVarKeyBucketHash* hVBH, const void* pKey, uint32_t dwKeyLength,
                                                   VBH_DELETE_CALLBACK pfnOnDelete) {
  if (hVBH == nullptr) return 0;
  uint32_t count = 0;
  VBH_ENTRY* entry = VarHashFind(hVBH, static_cast<const uint8_t*>(pKey), dwKeyLength);
  while (entry != nullptr) {
    if (IsBeingCalledBack(hVBH, entry)) {  // a callback deletes its own key
      entry = OlderOf(hVBH, entry);
      continue;
    }
    if (pfnOnDelete != nullptr) {
      KeyScan scan{entry, OlderOf(hVBH, entry), ScansOf(hVBH)};
      ScansOf(hVBH) = &scan;
      pfnOnDelete(entry->dwItem);
      ScansOf(hVBH) = scan.outer;
      if (scan.current == nullptr) {  // the callback deleted it
        entry = scan.next;
        continue;
      }
    }
    VBH_ENTRY* const next = OlderOf(hVBH, entry);
    RemoveEntry(hVBH, entry);
    ++count;
    entry = next;
  }
  return count;
}

TORVANE_API void TORVANE_CALL VBHDeleteAll(CVarKeyBucketHash* hVBH) {
  if (hVBH == nullptr || hVBH->pBuckets == nullptr) return;
  tv::ChainsFreeAll(hVBH->pBuckets, hVBH->dwMaxBucketNum, hVBH->pPool,
                    [hVBH](const VBH_ENTRY* entry) { ForgetKey(hVBH, entry); });
  for (KeyScan* scan = ScansOf(hVBH); scan != nullptr; scan = scan->outer) {
    scan->current = nullptr;
    scan->next = nullptr;
  }
}

TORVANE_API uint32_t TORVANE_CALL VBHGetAllItem(CVarKeyBucketHash* hVBH, uintptr_t* pdwItems, uint32_t dwMaxNum) {
  if (hVBH == nullptr) return 0;
  return tv::ChainsCopyItems(hVBH->pBuckets, hVBH->dwMaxBucketNum, pdwItems, dwMaxNum);
}

TORVANE_API void* TORVANE_CALL VBHGetKeyPtr(VBH_ENTRY* pEntry) { return pEntry != nullptr ? KeyOf(pEntry) : nullptr; }

// VBHGetMaxBucketNum is QBHGetMaxBucketNum under a second name (exports/shared.cpp).

TORVANE_API void TORVANE_CALL VBHRelease(CVarKeyBucketHash* hVBH) {
  if (hVBH == nullptr) return;
  if (hVBH->pBuckets != nullptr) {
    tv::GeneralFree(TailOf(hVBH).heads);
    tv::GeneralFree(TailOf(hVBH).links);
  }
  tv::HashRelease(hVBH);
}

}  // extern "C"

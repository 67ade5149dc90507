#include "containers/byte_key_hash.h"

#include <cstring>

#include "platform/general_heap.h"

namespace tv {

namespace {

// Compares in the order the key hash reads (the odd byte, the pair, then the words), two
// words at a time; stops at the first difference.
[[gnu::always_inline]] inline bool SameKeyBytes(const uint8_t* a, const uint8_t* b, uint32_t length) {
  if (length & 1) {
    if (*a++ != *b++) return false;
  }
  if (length & 2) {
    if (LoadKeyWord<uint16_t>(a) != LoadKeyWord<uint16_t>(b)) return false;
    a += 2;
    b += 2;
  }
  uint32_t words = length >> 2;
  for (; words >= 2; words -= 2, a += 8, b += 8) {
    if (LoadKeyWord<uint64_t>(a) != LoadKeyWord<uint64_t>(b)) return false;
  }
  return words == 0 || LoadKeyWord<uint32_t>(a) == LoadKeyWord<uint32_t>(b);
}

[[gnu::always_inline]] inline bool HoldsKey(VBH_ENTRY* entry, const uint8_t* key, uint32_t length) {
  return entry->dwKeyLength == length && SameKeyBytes(VarHashKeyOf(entry), key, length);
}

// A key the hash can hold: 1 to dwMaxKeyLength bytes. Nothing before initialisation,
// where dwMaxKeyLength is 0; so the callers below need no separate bucket-count test.
inline bool AcceptsKey(const CVarKeyBucketHash* hash, uint32_t length) {
  return length != 0 && length <= hash->dwMaxKeyLength;
}

[[gnu::always_inline]] inline VBH_ENTRY** BucketOf(const CVarKeyBucketHash* hash, const uint8_t* key, uint32_t length) {
  return &hash->pBuckets[BucketIndex(VarHashKeyHash(key, length), hash->dwMaxBucketNum)];
}

// The first entry from `from` on (inclusive) that holds the key.
VBH_ENTRY* NextWithKey(VBH_ENTRY* from, const uint8_t* key, uint32_t length) {
  while (from != nullptr && !HoldsKey(from, key, length)) from = from->pNext;
  return from;
}

// A delete-by-key whose callback is running, on that call's stack. Deletions made by the
// callback keep it up to date, so the scan never takes an entry the callback removed for
// one still stored (the pool hands a freed block straight back to the next insert) and
// resumes behind the entry it called back for. Scans nest when a callback deletes by key.
struct KeyScan {
  VBH_ENTRY* current;  // the entry called back for; null once something deleted it
  VBH_ENTRY* next;     // the entry behind it in its chain; moves on past deleted entries
  KeyScan* outer;      // the scan of an enclosing delete-by-key, or null
};

// The running scans, innermost first. Their head lives in one slot behind the buckets.
KeyScan*& ScansOf(const CVarKeyBucketHash* hash) {
  return *reinterpret_cast<KeyScan**>(hash->pBuckets + hash->dwMaxBucketNum);
}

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
    if (scan->next == entry) scan->next = entry->pNext;
  }
  ChainUnlink(entry);
  PoolFree(hash->pPool, entry);
}

}  // namespace

CVarKeyBucketHash* VarHashCreate() { return GeneralNew<CVarKeyBucketHash>(); }

bool VarHashInitialize(CVarKeyBucketHash* hash, uint32_t bucketNum, uint32_t maxKeyLength, uint32_t maxItemNum) {
  // As for the quick hash: no buckets would divide by zero, and a second initialisation
  // would orphan the live entries.
  if (bucketNum == 0 || hash->pBuckets != nullptr) return false;
  // Room for the longest key behind the header, rounded up so that every entry in the pool
  // stays aligned for its pointers.
  constexpr uint64_t kAlign = alignof(VBH_ENTRY);
  const uint64_t blockSize = (sizeof(VBH_ENTRY) + uint64_t{maxKeyLength} + kAlign - 1) / kAlign * kAlign;
  if (blockSize > UINT32_MAX) return false;
  // One more slot behind the buckets holds the running delete-by-key scans (none: null).
  auto* buckets = GeneralNewArray<VBH_ENTRY*>(uint64_t{bucketNum} + 1);
  if (buckets == nullptr) return false;
  hash->pBuckets = buckets;
  hash->dwMaxBucketNum = bucketNum;
  hash->dwMaxKeyLength = maxKeyLength;

  hash->pPool = PoolCreate();
  if (hash->pPool == nullptr) return false;
  return PoolInitialize(hash->pPool, static_cast<uint32_t>(blockSize), maxItemNum / 4, maxItemNum);
}

VBH_ENTRY* VarHashInsert(CVarKeyBucketHash* hash, uintptr_t item, const uint8_t* key, uint32_t length) {
  if (!AcceptsKey(hash, length)) return nullptr;
  auto* entry = static_cast<VBH_ENTRY*>(PoolAlloc(hash->pPool));
  if (entry == nullptr) return nullptr;
  entry->dwItem = item;
  entry->dwKeyLength = length;
  std::memcpy(VarHashKeyOf(entry), key, length);
  ChainPushFront(BucketOf(hash, key, length), entry);
  return entry;
}

uint32_t VarHashSelect(const CVarKeyBucketHash* hash, uintptr_t* items, uint32_t maxNum, const uint8_t* key,
                       uint32_t length) {
  if (maxNum == 0 || !AcceptsKey(hash, length)) return 0;
  uint32_t count = 0;
  for (VBH_ENTRY* entry = *BucketOf(hash, key, length); entry != nullptr; entry = entry->pNext) {
    if (!HoldsKey(entry, key, length)) continue;
    items[count++] = entry->dwItem;
    if (count == maxNum) break;
  }
  return count;
}

VBH_ENTRY* VarHashFind(const CVarKeyBucketHash* hash, const uint8_t* key, uint32_t length) {
  if (!AcceptsKey(hash, length)) return nullptr;
  for (VBH_ENTRY* entry = *BucketOf(hash, key, length); entry != nullptr; entry = entry->pNext) {
    if (HoldsKey(entry, key, length)) return entry;
  }
  return nullptr;
}

bool VarHashDelete(CVarKeyBucketHash* hash, VBH_ENTRY* entry) {
  if (!IsLiveEntryOf(hash->pPool, entry)) return false;
  RemoveEntry(hash, entry);
  return true;
}

// Walks the key's chain once from its newest entry. New entries go to the front of a
// chain, so the entries a callback inserts lie behind the scan and stay.
uint32_t VarHashDeleteWithKey(CVarKeyBucketHash* hash, const uint8_t* key, uint32_t length,
                              VBH_DELETE_CALLBACK onDelete) {
  uint32_t count = 0;
  VBH_ENTRY* entry = VarHashFind(hash, key, length);
  while (entry != nullptr) {
    if (IsBeingCalledBack(hash, entry)) {  // a callback deletes its own key
      entry = NextWithKey(entry->pNext, key, length);
      continue;
    }
    if (onDelete != nullptr) {
      KeyScan scan{entry, entry->pNext, ScansOf(hash)};
      ScansOf(hash) = &scan;
      onDelete(entry->dwItem);
      ScansOf(hash) = scan.outer;
      if (scan.current == nullptr) {  // the callback deleted it
        entry = NextWithKey(scan.next, key, length);
        continue;
      }
    }
    VBH_ENTRY* const next = entry->pNext;
    RemoveEntry(hash, entry);
    ++count;
    entry = NextWithKey(next, key, length);
  }
  return count;
}

void VarHashDeleteAll(CVarKeyBucketHash* hash) {
  ChainsFreeAll(hash->pBuckets, hash->dwMaxBucketNum, hash->pPool);
  if (hash->pBuckets == nullptr) return;
  for (KeyScan* scan = ScansOf(hash); scan != nullptr; scan = scan->outer) {
    scan->current = nullptr;
    scan->next = nullptr;
  }
}

uint32_t VarHashGetAllItem(const CVarKeyBucketHash* hash, uintptr_t* items, uint32_t maxNum) {
  return ChainsCopyItems(hash->pBuckets, hash->dwMaxBucketNum, items, maxNum);
}

void VarHashRelease(CVarKeyBucketHash* hash) { HashRelease(hash); }

}  // namespace tv

extern "C" {

TORVANE_API CVarKeyBucketHash* TORVANE_CALL VBHCreate(void) { return tv::VarHashCreate(); }

TORVANE_API uint32_t TORVANE_CALL VBHInitialize(CVarKeyBucketHash* hVBH, uint32_t dwMaxBucketNum,
                                                uint32_t dwMaxKeyLength, uint32_t dwMaxItemNum) {
  return tv::VarHashInitialize(hVBH, dwMaxBucketNum, dwMaxKeyLength, dwMaxItemNum) ? 1 : 0;
}

TORVANE_API VBH_ENTRY* TORVANE_CALL VBHInsert(CVarKeyBucketHash* hVBH, uintptr_t dwItem, const void* pKey,
                                              uint32_t dwKeyLength) {
  return tv::VarHashInsert(hVBH, dwItem, static_cast<const uint8_t*>(pKey), dwKeyLength);
}

TORVANE_API uint32_t TORVANE_CALL VBHSelect(CVarKeyBucketHash* hVBH, uintptr_t* pdwItems, uint32_t dwMaxNum,
                                            const void* pKey, uint32_t dwKeyLength) {
  return tv::VarHashSelect(hVBH, pdwItems, dwMaxNum, static_cast<const uint8_t*>(pKey), dwKeyLength);
}

TORVANE_API VBH_ENTRY* TORVANE_CALL VBHGetSearchHandle(CVarKeyBucketHash* hVBH, const void* pKey,
                                                       uint32_t dwKeyLength) {
  return tv::VarHashFind(hVBH, static_cast<const uint8_t*>(pKey), dwKeyLength);
}

TORVANE_API uint32_t TORVANE_CALL VBHDelete(CVarKeyBucketHash* hVBH, VBH_ENTRY* pEntry) {
  return tv::VarHashDelete(hVBH, pEntry) ? 1 : 0;
}

TORVANE_API uint32_t TORVANE_CALL VBHDeleteWithKey(CVarKeyBucketHash* hVBH, const void* pKey, uint32_t dwKeyLength,
                                                   VBH_DELETE_CALLBACK pfnOnDelete) {
  return tv::VarHashDeleteWithKey(hVBH, static_cast<const uint8_t*>(pKey), dwKeyLength, pfnOnDelete);
}

TORVANE_API void TORVANE_CALL VBHDeleteAll(CVarKeyBucketHash* hVBH) { tv::VarHashDeleteAll(hVBH); }

TORVANE_API uint32_t TORVANE_CALL VBHGetAllItem(CVarKeyBucketHash* hVBH, uintptr_t* pdwItems, uint32_t dwMaxNum) {
  return tv::VarHashGetAllItem(hVBH, pdwItems, dwMaxNum);
}

TORVANE_API void* TORVANE_CALL VBHGetKeyPtr(VBH_ENTRY* pEntry) { return tv::VarHashKeyOf(pEntry); }

// VBHGetMaxBucketNum is defined in quick_hash.cpp, as a second name of QBHGetMaxBucketNum.

TORVANE_API void TORVANE_CALL VBHRelease(CVarKeyBucketHash* hVBH) {
  if (hVBH != nullptr) tv::VarHashRelease(hVBH);
}

}  // extern "C"

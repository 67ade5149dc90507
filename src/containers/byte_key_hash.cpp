#include "containers/byte_key_hash.h"

#include <cstring>

#include "platform/general_heap.h"

namespace {

uint8_t* KeyOf(VBH_ENTRY* entry) { return reinterpret_cast<uint8_t*>(entry) + sizeof(VBH_ENTRY); }

// Compares in the order the key hash reads (the odd byte, the pair, then the words), two
// words at a time; stops at the first difference.
[[gnu::always_inline]] inline bool SameKeyBytes(const uint8_t* a, const uint8_t* b, uint32_t length) {
  if (length & 1) {
    if (*a++ != *b++) return false;
  }
  if (length & 2) {
    if (tv::LoadKeyWord<uint16_t>(a) != tv::LoadKeyWord<uint16_t>(b)) return false;
    a += 2;
    b += 2;
  }
  uint32_t words = length >> 2;
  for (; words >= 2; words -= 2, a += 8, b += 8) {
    if (tv::LoadKeyWord<uint64_t>(a) != tv::LoadKeyWord<uint64_t>(b)) return false;
  }
  return words == 0 || tv::LoadKeyWord<uint32_t>(a) == tv::LoadKeyWord<uint32_t>(b);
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

// The key's newest entry, or null: the lookup of VBHGetSearchHandle, which
// VBHDeleteWithKey starts its scan from.
VBH_ENTRY* VarHashFind(const CVarKeyBucketHash* hash, const uint8_t* key, uint32_t length) {
  if (!AcceptsKey(hash, length)) return nullptr;
  for (VBH_ENTRY* entry = *BucketOf(hash, key, length); entry != nullptr; entry = entry->pNext) {
    if (HoldsKey(entry, key, length)) return entry;
  }
  return nullptr;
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
  // One more slot behind the buckets holds the running delete-by-key scans (none: null).
  auto* buckets = tv::GeneralNewArray<VBH_ENTRY*>(uint64_t{dwMaxBucketNum} + 1);
  if (buckets == nullptr) return 0;
  hVBH->pBuckets = buckets;
  hVBH->dwMaxBucketNum = dwMaxBucketNum;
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
  entry->dwItem = dwItem;
  entry->dwKeyLength = dwKeyLength;
  std::memcpy(KeyOf(entry), key, dwKeyLength);
  tv::ChainPushFront(BucketOf(hVBH, key, dwKeyLength), entry);
  return entry;
}

TORVANE_API uint32_t TORVANE_CALL VBHSelect(CVarKeyBucketHash* hVBH, uintptr_t* pdwItems, uint32_t dwMaxNum,
                                            const void* pKey, uint32_t dwKeyLength) {
  if (hVBH == nullptr || dwMaxNum == 0 || !AcceptsKey(hVBH, dwKeyLength)) return 0;
  const auto* key = static_cast<const uint8_t*>(pKey);
  uint32_t count = 0;
  for (VBH_ENTRY* entry = *BucketOf(hVBH, key, dwKeyLength); entry != nullptr; entry = entry->pNext) {
    if (!HoldsKey(entry, key, dwKeyLength)) continue;
    pdwItems[count++] = entry->dwItem;
    if (count == dwMaxNum) break;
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

// Walks the key's chain once from its newest entry. New entries go to the front of a
// chain, so the entries a callback inserts lie behind the scan and stay.
TORVANE_API uint32_t TORVANE_CALL VBHDeleteWithKey(CVarKeyBucketHash* hVBH, const void* pKey, uint32_t dwKeyLength,
                                                   VBH_DELETE_CALLBACK pfnOnDelete) {
  if (hVBH == nullptr) return 0;
  const auto* key = static_cast<const uint8_t*>(pKey);
  uint32_t count = 0;
  VBH_ENTRY* entry = VarHashFind(hVBH, key, dwKeyLength);
  while (entry != nullptr) {
    if (IsBeingCalledBack(hVBH, entry)) {  // a callback deletes its own key
      entry = NextWithKey(entry->pNext, key, dwKeyLength);
      continue;
    }
    if (pfnOnDelete != nullptr) {
      KeyScan scan{entry, entry->pNext, ScansOf(hVBH)};
      ScansOf(hVBH) = &scan;
      pfnOnDelete(entry->dwItem);
      ScansOf(hVBH) = scan.outer;
      if (scan.current == nullptr) {  // the callback deleted it
        entry = NextWithKey(scan.next, key, dwKeyLength);
        continue;
      }
    }
    VBH_ENTRY* const next = entry->pNext;
    RemoveEntry(hVBH, entry);
    ++count;
    entry = NextWithKey(next, key, dwKeyLength);
  }
  return count;
}

TORVANE_API void TORVANE_CALL VBHDeleteAll(CVarKeyBucketHash* hVBH) {
  if (hVBH == nullptr) return;
  tv::ChainsFreeAll(hVBH->pBuckets, hVBH->dwMaxBucketNum, hVBH->pPool);
  if (hVBH->pBuckets == nullptr) return;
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
  if (hVBH != nullptr) tv::HashRelease(hVBH);
}

}  // extern "C"

/*
 * The quick bucket hash's C exports, written directly on the hash, each refusing a null handle
 * before touching it. Initialisation must come first: it allocates the bucket links and creates
 * the entry pool. Until then the bucket count is zero, so inserts and selects give nothing.
 * Entries are pool blocks chained per bucket, and a delete hands its entry back to that pool.
 */
#include "containers/quick_hash.h"

#include "platform/general_heap.h"

extern "C" {

TORVANE_API CQuickBucketHash* TORVANE_CALL QBHCreate(void) { return tv::GeneralNew<CQuickBucketHash>(); }

TORVANE_API uint32_t TORVANE_CALL QBHInitialize(CQuickBucketHash* hQBH, uint32_t dwMaxBucketNum,
                                                uint32_t dwMaxItemNum) {
  // No buckets would make every key's bucket a division by zero; a second initialisation
  // would orphan the live entries. Both leave the hash as it is.
  if (hQBH == nullptr || dwMaxBucketNum == 0 || hQBH->pBuckets != nullptr) return 0;
  auto* buckets = tv::GeneralNewArray<QBH_ENTRY*>(dwMaxBucketNum);
  if (buckets == nullptr) return 0;
  hQBH->pBuckets = buckets;
  hQBH->dwMaxBucketNum = dwMaxBucketNum;

  hQBH->pPool = tv::PoolCreate();
  if (hQBH->pPool == nullptr) return 0;
  // The pool's blocks are entry-sized; dwMaxItemNum 1000 gives it the counts 250 and 1000.
  return tv::PoolInitialize(hQBH->pPool, sizeof(QBH_ENTRY), dwMaxItemNum / 4, dwMaxItemNum) ? 1 : 0;
}

TORVANE_API QBH_ENTRY* TORVANE_CALL QBHInsert(CQuickBucketHash* hQBH, uintptr_t dwItem, uint32_t dwKey) {
  if (hQBH == nullptr) return nullptr;
  const uint32_t bucketNum = hQBH->dwMaxBucketNum;
  if (bucketNum == 0) return nullptr;  // never initialised
  auto* entry = static_cast<QBH_ENTRY*>(tv::PoolAlloc(hQBH->pPool));
  if (entry == nullptr) return nullptr;
  entry->dwKey = dwKey;
  entry->dwItem = dwItem;
  // Pushed onto the front of its chain, so selects meet a key's newest entry first.
  tv::ChainPushFront(&hQBH->pBuckets[tv::BucketIndex(dwKey, bucketNum)], entry);
  return entry;
}

TORVANE_API uint32_t TORVANE_CALL QBHSelect(CQuickBucketHash* hQBH, QBH_ENTRY** ppEntry, uintptr_t* pdwItems,
                                            uint32_t dwMaxNum, uint32_t dwKey) {
  if (hQBH == nullptr) return 0;
  const uint32_t bucketNum = hQBH->dwMaxBucketNum;
  if (dwMaxNum == 0 || bucketNum == 0) return 0;
  uint32_t count = 0;
  QBH_ENTRY* last = nullptr;
  for (QBH_ENTRY* entry = hQBH->pBuckets[tv::BucketIndex(dwKey, bucketNum)]; entry != nullptr; entry = entry->pNext) {
    if (entry->dwKey != dwKey) continue;
    pdwItems[count++] = entry->dwItem;
    last = entry;
    if (count == dwMaxNum) break;
  }
  // ppEntry gets the last entry copied, which is the oldest of those returned; it is left
  // untouched when nothing matched.
  if (last != nullptr && ppEntry != nullptr) *ppEntry = last;
  return count;
}

TORVANE_API uint32_t TORVANE_CALL QBHDelete(CQuickBucketHash* hQBH, QBH_ENTRY* pEntry) {
  // Only a live block of this hash's pool is unlinked and freed, so a second delete of the same
  // entry gives 0.
  if (hQBH == nullptr || !tv::IsLiveEntryOf(hQBH->pPool, pEntry)) return 0;
  tv::ChainUnlink(pEntry);
  tv::PoolFree(hQBH->pPool, pEntry);
  return 1;
}

TORVANE_API void TORVANE_CALL QBDeleteAll(CQuickBucketHash* hQBH) {
  if (hQBH == nullptr) return;
  tv::ChainsFreeAll(hQBH->pBuckets, hQBH->dwMaxBucketNum, hQBH->pPool);
}

TORVANE_API uint32_t TORVANE_CALL QBHGetAllItem(CQuickBucketHash* hQBH, uintptr_t* pdwItems, uint32_t dwMaxNum) {
  if (hQBH == nullptr) return 0;
  return tv::ChainsCopyItems(hQBH->pBuckets, hQBH->dwMaxBucketNum, pdwItems, dwMaxNum);
}

// QBHGetMaxBucketNum serves three families and is defined in exports/shared.cpp.

TORVANE_API void TORVANE_CALL QBHRelease(CQuickBucketHash* hQBH) {
  if (hQBH != nullptr) tv::HashRelease(hQBH);
}

}  // extern "C"

/*
 * Quick bucket hash operations written as tv functions on the hash, with C exports that only
 * forward to them, turn their bool into 1 or 0 and, for release, skip a null handle.
 * Initialisation fixes the bucket count and creates the entry pool. An insert takes a pool block
 * and pushes it onto the front of its key's chain, a select walks that one chain, and a delete
 * unlinks a block and hands it back to the pool. Before initialisation the bucket count is zero,
 * so inserts and selects give nothing.
 */
#include "containers/int_key_hash.h"

#include <cstring>

#include "platform/general_heap.h"

namespace tv {

CQuickBucketHash* QuickHashCreate() { return GeneralNew<CQuickBucketHash>(); }

bool QuickHashInitialize(CQuickBucketHash* hash, uint32_t bucketNum, uint32_t maxItemNum) {
  // No buckets would make every key's bucket a division by zero; a second initialisation
  // would orphan the live entries. Both leave the hash as it is.
  if (bucketNum == 0 || hash->pBuckets != nullptr) return false;
  auto* buckets = GeneralNewArray<QBH_ENTRY*>(bucketNum);
  if (buckets == nullptr) return false;
  hash->pBuckets = buckets;
  hash->dwMaxBucketNum = bucketNum;

  hash->pPool = PoolCreate();
  if (hash->pPool == nullptr) return false;
  // The pool's blocks are entry-sized; with maxItemNum 1000 its two counts are 250 and 1000.
  return PoolInitialize(hash->pPool, sizeof(QBH_ENTRY), maxItemNum / 4, maxItemNum);
}

QBH_ENTRY* QuickHashInsert(CQuickBucketHash* hash, uintptr_t item, uint32_t key) {
  const uint32_t bucketNum = hash->dwMaxBucketNum;
  if (bucketNum == 0) return nullptr;  // never initialised
  auto* entry = static_cast<QBH_ENTRY*>(PoolAlloc(hash->pPool));
  if (entry == nullptr) return nullptr;
  entry->dwKey = key;
  entry->dwItem = item;
  // Pushing onto the front of the chain means a select meets a key's newest entry first.
  ChainPushFront(&hash->pBuckets[BucketIndex(key, bucketNum)], entry);
  return entry;
}

// Copies up to maxNum items whose key matches, newest first, and points entryOut at the last one
// copied. Say a chain holds key 7 twice, with A newer than B. Then maxNum 1 gives A, with entryOut
// A; maxNum 5 gives A and B, with entryOut B. When nothing matches, entryOut is left untouched.
uint32_t QuickHashSelect(const CQuickBucketHash* hash, QBH_ENTRY** entryOut, uintptr_t* items, uint32_t maxNum,
                         uint32_t key) {
  const uint32_t bucketNum = hash->dwMaxBucketNum;
  if (maxNum == 0 || bucketNum == 0) return 0;
  uint32_t count = 0;
  QBH_ENTRY* last = nullptr;
  for (QBH_ENTRY* entry = hash->pBuckets[BucketIndex(key, bucketNum)]; entry != nullptr; entry = entry->pNext) {
    if (entry->dwKey != key) continue;
    items[count++] = entry->dwItem;
    last = entry;
    if (count == maxNum) break;
  }
  if (last != nullptr && entryOut != nullptr) *entryOut = last;
  return count;
}

bool QuickHashDelete(CQuickBucketHash* hash, QBH_ENTRY* entry) {
  // Only a live block of this hash's own pool is unlinked, so an entry already deleted, or one
  // from another hash, gives false.
  if (!IsLiveEntryOf(hash->pPool, entry)) return false;
  ChainUnlink(entry);
  PoolFree(hash->pPool, entry);
  return true;
}

void QuickHashDeleteAll(CQuickBucketHash* hash) { ChainsFreeAll(hash->pBuckets, hash->dwMaxBucketNum, hash->pPool); }

uint32_t QuickHashGetAllItem(const CQuickBucketHash* hash, uintptr_t* items, uint32_t maxNum) {
  return ChainsCopyItems(hash->pBuckets, hash->dwMaxBucketNum, items, maxNum);
}

void QuickHashRelease(CQuickBucketHash* hash) { HashRelease(hash); }

}  // namespace tv

extern "C" {

TORVANE_API CQuickBucketHash* TORVANE_CALL QBHCreate(void) { return tv::QuickHashCreate(); }

TORVANE_API uint32_t TORVANE_CALL QBHInitialize(CQuickBucketHash* hQBH, uint32_t dwMaxBucketNum,
                                                uint32_t dwMaxItemNum) {
  return tv::QuickHashInitialize(hQBH, dwMaxBucketNum, dwMaxItemNum) ? 1 : 0;
}

TORVANE_API QBH_ENTRY* TORVANE_CALL QBHInsert(CQuickBucketHash* hQBH, uintptr_t dwItem, uint32_t dwKey) {
  return tv::QuickHashInsert(hQBH, dwItem, dwKey);
}

TORVANE_API uint32_t TORVANE_CALL QBHSelect(CQuickBucketHash* hQBH, QBH_ENTRY** ppEntry, uintptr_t* pdwItems,
                                            uint32_t dwMaxNum, uint32_t dwKey) {
  return tv::QuickHashSelect(hQBH, ppEntry, pdwItems, dwMaxNum, dwKey);
}

TORVANE_API uint32_t TORVANE_CALL QBHDelete(CQuickBucketHash* hQBH, QBH_ENTRY* pEntry) {
  return tv::QuickHashDelete(hQBH, pEntry) ? 1 : 0;
}

TORVANE_API void TORVANE_CALL QBDeleteAll(CQuickBucketHash* hQBH) { tv::QuickHashDeleteAll(hQBH); }

TORVANE_API uint32_t TORVANE_CALL QBHGetAllItem(CQuickBucketHash* hQBH, uintptr_t* pdwItems, uint32_t dwMaxNum) {
  return tv::QuickHashGetAllItem(hQBH, pdwItems, dwMaxNum);
}

TORVANE_API void TORVANE_CALL QBHRelease(CQuickBucketHash* hQBH) {
  if (hQBH != nullptr) tv::QuickHashRelease(hQBH);
}

}  // extern "C"

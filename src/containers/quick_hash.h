// Quick bucket hash: 32-bit keys to pointer-sized items in a chained table whose bucket
// count is fixed at initialisation. Equal keys may be stored any number of times; chains
// keep the newest entry first. Entries are blocks of the hash's own static memory pool,
// so inserting and deleting never touch the general heap.
//
// The chain helpers below serve the variable-key hash as well. A bucket is just the link
// to its first entry, and each entry's ppPrev holds the address of the link that points at
// it (the bucket, or the previous entry's pNext), so unlinking is the same two steps
// anywhere in a chain while the bucket array stays one pointer per bucket: small enough to
// stay in cache, which is what decides the speed of an insert. A deleted entry has a null
// ppPrev (the pool never writes a free block), which lets a stale handle be refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memory/static_pool.h"
#include "platform/general_heap.h"
#include "torvane.h"

// One entry, one pool block.
struct QBH_ENTRY {
  uint32_t dwKey;
  uintptr_t dwItem;
  QBH_ENTRY** ppPrev;  // the link that points here (bucket or previous pNext); null once deleted
  QBH_ENTRY* pNext;    // next entry, or null at the end of the chain
};

struct CQuickBucketHash {
  uint32_t dwReserved;       // zero, read by nothing
  QBH_ENTRY** pBuckets;      // dwMaxBucketNum links to the first entry of each chain; null before initialisation
  uint32_t dwMaxBucketNum;   // zero before initialisation
  CStaticMemoryPool* pPool;  // where the entries come from; null before initialisation
};

#ifdef TORVANE_32BIT
static_assert(sizeof(QBH_ENTRY) == 16, "QBH_ENTRY is four 32-bit fields");
static_assert(sizeof(CQuickBucketHash) == 16, "CQuickBucketHash is four 32-bit fields");
#endif

namespace tv {

// Power-of-two bucket counts (the usual choice) take a mask instead of a division; the
// result is the same as hash mod bucketNum either way.
inline uint32_t BucketIndex(uint32_t hash, uint32_t bucketNum) {
  return (bucketNum & (bucketNum - 1)) == 0 ? hash & (bucketNum - 1) : hash % bucketNum;
}

// Links entry at the front of the chain that starts at bucket.
template <typename Entry>
inline void ChainPushFront(Entry** bucket, Entry* entry) {
  Entry* first = *bucket;
  entry->pNext = first;
  if (first != nullptr) first->ppPrev = &entry->pNext;
  entry->ppPrev = bucket;
  *bucket = entry;
}

// Takes entry out of its chain and marks it deleted.
template <typename Entry>
inline void ChainUnlink(Entry* entry) {
  *entry->ppPrev = entry->pNext;
  if (entry->pNext != nullptr) entry->pNext->ppPrev = entry->ppPrev;
  entry->ppPrev = nullptr;
}

// True when block is the start of a committed block of pool.
inline bool PoolHoldsBlock(const CStaticMemoryPool* pool, const void* block) {
  if (pool == nullptr || pool->pBlockArea == nullptr) return false;
  const auto address = reinterpret_cast<uintptr_t>(block);
  const auto first = reinterpret_cast<uintptr_t>(pool->pBlockArea) + kBlockHeaderSize;
  const uint64_t slotSize = kBlockHeaderSize + uint64_t{pool->dwBlockSize};
  if (address < first || address - first >= pool->dwCommittedNum * slotSize) return false;
  return (address - first) % slotSize == 0;
}

// True when entry is a live entry of the hash that owns pool: deleted entries and
// entries of other hashes are refused before they can corrupt a chain or a free list.
template <typename Entry>
inline bool IsLiveEntryOf(const CStaticMemoryPool* pool, const Entry* entry) {
  return entry != nullptr && PoolHoldsBlock(pool, entry) && entry->ppPrev != nullptr;
}

// Gives every live entry back to pool and leaves the buckets empty. The pool's slots are
// visited from the highest down rather than chain by chain, so the free list hands them out
// again from the lowest address up and a refill writes memory in order instead of jumping
// about. A slot holds a live entry exactly when its ppPrev is set: committed memory starts
// zeroed, and unlinking clears ppPrev. Only slots handed out at some time are visited, so
// a hash sized far beyond its use empties in the time its use takes.
template <typename Entry>
void ChainsFreeAll(Entry** buckets, uint32_t bucketNum, CStaticMemoryPool* pool) {
  if (pool != nullptr && pool->pBlockArea != nullptr) {
    const size_t slotSize = kBlockHeaderSize + size_t{pool->dwBlockSize};
    uint8_t* slot = pool->pBlockArea + size_t{PoolCarvedNum(pool)} * slotSize;
    while (slot != pool->pBlockArea) {
      slot -= slotSize;
      auto* entry = reinterpret_cast<Entry*>(slot + kBlockHeaderSize);
      if (entry->ppPrev == nullptr) continue;
      entry->ppPrev = nullptr;
      PoolFree(pool, entry);
    }
  }
  for (uint32_t i = 0; i < bucketNum; ++i) buckets[i] = nullptr;
}

// Writes up to maxNum items, bucket by bucket and each chain newest first.
template <typename Entry>
uint32_t ChainsCopyItems(Entry* const* buckets, uint32_t bucketNum, uintptr_t* items, uint32_t maxNum) {
  uint32_t count = 0;
  if (maxNum == 0) return 0;
  for (uint32_t i = 0; i < bucketNum; ++i) {
    for (const Entry* entry = buckets[i]; entry != nullptr; entry = entry->pNext) {
      items[count++] = entry->dwItem;
      if (count == maxNum) return count;
    }
  }
  return count;
}

// Gives every entry back, then frees the bucket array, the entry pool and the object.
// Serves both hashes, which keep their chains and pool in fields of the same names.
template <typename Hash>
void HashRelease(Hash* hash) {
  ChainsFreeAll(hash->pBuckets, hash->dwMaxBucketNum, hash->pPool);
  GeneralFree(hash->pBuckets);
  if (hash->pPool != nullptr) PoolRelease(hash->pPool);
  GeneralFree(hash);
}

CQuickBucketHash* QuickHashCreate();
bool QuickHashInitialize(CQuickBucketHash* hash, uint32_t bucketNum, uint32_t maxItemNum);
QBH_ENTRY* QuickHashInsert(CQuickBucketHash* hash, uintptr_t item, uint32_t key);
uint32_t QuickHashSelect(const CQuickBucketHash* hash, QBH_ENTRY** entryOut, uintptr_t* items, uint32_t maxNum,
                         uint32_t key);
bool QuickHashDelete(CQuickBucketHash* hash, QBH_ENTRY* entry);
void QuickHashDeleteAll(CQuickBucketHash* hash);
uint32_t QuickHashGetAllItem(const CQuickBucketHash* hash, uintptr_t* items, uint32_t maxNum);
void QuickHashRelease(CQuickBucketHash* hash);

}  // namespace tv

// Quick bucket hash: 32-bit keys to pointer-sized items in a chained table whose bucket
// count is fixed at initialisation. Equal keys may be stored any number of times; chains
// keep the newest entry first. Entries are blocks of the hash's own static memory pool,
// so inserting and deleting never touch the general heap.
//
// The chain helpers below serve the variable-key hash as well: both hashes keep a bucket
// record of the same shape as an entry header, so the first entry's pPrev can point at its
// bucket and unlinking is the same two steps anywhere in a chain. A deleted entry has a
// null pPrev (the pool never writes a free block), which lets a stale handle be refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "containers/shared_layout.h"
#include "memory/static_pool.h"
#include "torvane.h"

// One entry, one pool block. A bucket record has the same fields; only its pNext is used.
struct QBH_ENTRY {
  uint32_t dwKey;
  uintptr_t dwItem;
  QBH_ENTRY* pPrev;  // previous entry or the bucket record; null once the entry is deleted
  QBH_ENTRY* pNext;  // next entry, or null at the end of the chain
};

struct CQuickBucketHash {
  uint32_t dwReserved;       // zero, read by nothing
  QBH_ENTRY* pBuckets;       // dwMaxBucketNum bucket records; null before initialisation
  uint32_t dwMaxBucketNum;   // zero before initialisation
  CStaticMemoryPool* pPool;  // where the entries come from; null before initialisation
};

// QBHGetMaxBucketNum reads the third field of any object it is given.
static_assert(offsetof(CQuickBucketHash, dwMaxBucketNum) == tv::kThirdFieldOffset,
              "the bucket count must lie where the shared getter reads it");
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
inline void ChainPushFront(Entry* bucket, Entry* entry) {
  Entry* first = bucket->pNext;
  entry->pNext = first;
  if (first != nullptr) first->pPrev = entry;
  entry->pPrev = bucket;
  bucket->pNext = entry;
}

// Takes entry out of its chain and marks it deleted.
template <typename Entry>
inline void ChainUnlink(Entry* entry) {
  entry->pPrev->pNext = entry->pNext;
  if (entry->pNext != nullptr) entry->pNext->pPrev = entry->pPrev;
  entry->pPrev = nullptr;
}

// True when block lies in a committed slot of pool's block area.
inline bool PoolHoldsBlock(const CStaticMemoryPool* pool, const void* block) {
  if (pool == nullptr || pool->pBlockArea == nullptr) return false;
  const auto address = reinterpret_cast<uintptr_t>(block);
  const auto first = reinterpret_cast<uintptr_t>(pool->pBlockArea) + kBlockHeaderSize;
  const uint64_t committedBytes = uint64_t{pool->dwCommittedNum} * (kBlockHeaderSize + pool->dwBlockSize);
  return address >= first && address - first < committedBytes;
}

// True when entry is a live entry of the hash that owns pool: deleted entries and
// entries of other hashes are refused before they can corrupt a chain or a free list.
template <typename Entry>
inline bool IsLiveEntryOf(const CStaticMemoryPool* pool, const Entry* entry) {
  return entry != nullptr && PoolHoldsBlock(pool, entry) && entry->pPrev != nullptr;
}

// Gives every entry of every chain back to pool and leaves the buckets empty.
template <typename Entry>
void ChainsFreeAll(Entry* buckets, uint32_t bucketNum, CStaticMemoryPool* pool) {
  for (uint32_t i = 0; i < bucketNum; ++i) {
    Entry* entry = buckets[i].pNext;
    while (entry != nullptr) {
      Entry* next = entry->pNext;
      entry->pPrev = nullptr;
      PoolFree(pool, entry);
      entry = next;
    }
    buckets[i].pNext = nullptr;
  }
}

// Writes up to maxNum items, bucket by bucket and each chain newest first.
template <typename Entry>
uint32_t ChainsCopyItems(const Entry* buckets, uint32_t bucketNum, uintptr_t* items, uint32_t maxNum) {
  uint32_t count = 0;
  if (maxNum == 0) return 0;
  for (uint32_t i = 0; i < bucketNum; ++i) {
    for (const Entry* entry = buckets[i].pNext; entry != nullptr; entry = entry->pNext) {
      items[count++] = entry->dwItem;
      if (count == maxNum) return count;
    }
  }
  return count;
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

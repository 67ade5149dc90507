// Bucket chains, shared by the two hashes (QBH, VBH). A bucket is just the link to its first
// entry, and each entry's ppPrev holds the address of the link that points at it (the
// bucket, or the previous entry's pNext), so unlinking is the same two steps anywhere in a
// chain while the bucket array stays one pointer per bucket: small enough to stay in cache,
// which is what decides the speed of an insert. A deleted entry has a null ppPrev (the pool
// never writes a free block), which lets a stale handle be refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memory/static_pool.h"
#include "platform/general_heap.h"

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

// True when entry is a live entry of the hash that owns pool: deleted entries and
// entries of other hashes are refused before they can corrupt a chain or a free list.
template <typename Entry>
inline bool IsLiveEntryOf(const CStaticMemoryPool* pool, const Entry* entry) {
  return entry != nullptr && PoolHoldsBlock(pool, entry) && entry->ppPrev != nullptr;
}

// Gives every live entry back to pool and leaves the buckets empty; forget(entry) is called
// for each live entry before its block goes back. The pool's slots are visited from the
// highest down rather than chain by chain, so the free list hands them out again from the
// lowest address up and a refill writes memory in order instead of jumping about. A slot
// holds a live entry exactly when its ppPrev is set: committed memory starts zeroed, and
// unlinking clears ppPrev. Only slots handed out at some time are visited, so a hash sized
// far beyond its use empties in the time its use takes.
template <typename Entry, typename Forget>
void ChainsFreeAll(Entry** buckets, uint32_t bucketNum, CStaticMemoryPool* pool, Forget forget) {
  PoolVisitUsedBlocksFromTop(pool, [pool, &forget](void* block) {
    auto* entry = static_cast<Entry*>(block);
    if (entry->ppPrev == nullptr) return;
    forget(entry);
    entry->ppPrev = nullptr;
    PoolFree(pool, entry);
  });
  for (uint32_t i = 0; i < bucketNum; ++i) buckets[i] = nullptr;
}

template <typename Entry>
void ChainsFreeAll(Entry** buckets, uint32_t bucketNum, CStaticMemoryPool* pool) {
  ChainsFreeAll(buckets, bucketNum, pool, [](Entry*) {});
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

}  // namespace tv

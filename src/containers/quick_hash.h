// Quick bucket hash (QBH): 32-bit keys to pointer-sized items in a chained table whose
// bucket count is fixed at initialisation; what each export does is told in torvane.h.
// Chains keep the newest entry first (bucket_chain.h). Entries are blocks of the hash's
// own static memory pool, so inserting and deleting never touch the general heap.
//
// The chains give the listing order and the delete by handle, but a lookup that walks one
// waits on each entry it compares. So lookups go through an index by key instead: one
// slot per distinct key stored, holding the key, its newest entry's pool slot and that
// entry's item, in an open-addressed table of twice the item maximum plus one (at most
// half full, so a search mostly ends in the key's home slot) that is searched linearly.
// A lookup of a key's newest item reads the index alone; older entries of a key are
// reached through the chain from its newest. Deletes shift the slots behind a freed slot
// back, so there are no tombstones and a search ends at the first empty slot. The index
// is allocated at initialisation behind the buckets' record, like the variable-key hash's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "containers/bucket_chain.h"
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

// In a key slot's number: the key may have older entries than the one named. Set when a
// key gets a second entry and kept until the key leaves the index, so a clear bit means
// the key has one entry and nothing needs to walk its chain.
constexpr uint32_t kQuickKeyMayHaveOlder = 0x80000000u;

struct QuickKeySlot {
  uint32_t key;
  uint32_t number;  // pool slot + 1 of the key's newest entry (0: an empty slot), with kQuickKeyMayHaveOlder
  uintptr_t item;   // that entry's item
};

// What the hash keeps behind its buckets, in the same allocation.
struct QuickHashTail {
  QuickKeySlot* slots;  // null until the index is allocated; the pool exists only once it is
  uint32_t slotNum;     // twice the item maximum, plus one so that one slot is always empty
};

constexpr uint64_t kQuickTailLinks = (sizeof(QuickHashTail) + sizeof(QBH_ENTRY*) - 1) / sizeof(QBH_ENTRY*);

// Only for a hash whose buckets are attached.
inline QuickHashTail& QuickHashTailOf(const CQuickBucketHash* hash) {
  return *reinterpret_cast<QuickHashTail*>(hash->pBuckets + hash->dwMaxBucketNum);
}

}  // namespace tv

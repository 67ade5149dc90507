// Quick bucket hash (QBH): 32-bit keys to pointer-sized items in a chained table whose
// bucket count is fixed at initialisation; what each export does is told in torvane.h.
// Chains keep the newest entry first (bucket_chain.h). Entries are blocks of the hash's
// own static memory pool, so inserting and deleting never touch the general heap.
//
// The chains give the listing order and the delete by handle, but a lookup that walks one
// waits on each entry it compares, and mispredicts where the chain ends. So lookups go
// through an index by key instead: one slot per distinct key stored, holding the key, its
// newest entry's pool slot and that entry's item, in groups of four slots that fill one
// cache line on 64-bit targets. A key's home group comes from a mix of the key, and its four
// keys are compared at once, so a lookup of a key's newest item reads one line of the index
// and no entry, with branches that almost always go the same way. At most half of the slots
// are in use (two per item), so a group seldom fills; a key that finds its home group full
// goes to the next group with room, and the full group is marked as overflowed so that
// searches go on past it. The mark stays until the index is cleared whole, which costs at
// most a longer search, and a delete just empties its slot. The key's older entries are
// reached through the chain from its newest.
//
// An insert that waited for its key's line of the index could not overlap with the next
// one as an insert that only writes its entry does. So inserts queue their keys, and the
// queue goes into the index when it is full and before anything reads the index: many keys
// at once, their lines fetched ahead, so that the waits overlap. What this costs: the index
// is 32 bytes per entry (24 on 32-bit targets), and an insert or a delete now touches a line
// of it besides the entry and its chain, so both are slower than over the chains alone
// (bench/ratios.tsv, QBHInsert and QBHDeleteByKey). The index is allocated at
// initialisation; its record and the queue lie behind the buckets, like the variable-key
// hash's record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "containers/bucket_chain.h"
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

// In a key slot's number: the key may have entries older than the one named. Set when a
// key gets a second entry and kept until the key leaves the index, so a clear bit means
// the key has one entry and nothing needs to walk its chain.
constexpr uint32_t kQuickKeyMayHaveOlder = 0x80000000u;
constexpr uint32_t kQuickGroupSlots = 4;
constexpr uint32_t kQuickQueueLength = 64;  // inserts whose keys wait for the index

struct QuickKeyGroup {
  uint32_t keys[kQuickGroupSlots];
  // Pool slot + 1 of the key's newest entry (0: an empty slot), with the flag above.
  uint32_t numbers[kQuickGroupSlots];
  uintptr_t items[kQuickGroupSlots];  // that entry's item
};

// An insert whose key is not in the index yet.
struct QuickQueuedKey {
  uint32_t key;
  uint32_t number;
  uintptr_t item;
};

// What the hash keeps behind its buckets, in the same allocation.
struct QuickHashTail {
  // Line-aligned, within storage; null until the index is allocated, and the pool exists
  // only once it is.
  QuickKeyGroup* groups;
  uint8_t* overflowed;  // per group, non-zero once a key found it full
  uint8_t* storage;     // the groups' allocation, one group larger for the line alignment
  uint32_t groupNum;
  uint32_t queuedNum;
  QuickQueuedKey queue[kQuickQueueLength];  // oldest first
};

// Only for a hash whose buckets are attached.
inline QuickHashTail& QuickHashTailOf(const CQuickBucketHash* hash) {
  return *TailOf<QuickHashTail>(hash->pBuckets, hash->dwMaxBucketNum);
}

// Groups for an item maximum: two slots per item, and one group more, so that a slot is
// always free.
inline uint64_t QuickGroupNum(uint32_t maxItemNum) { return uint64_t{maxItemNum} / 2 + 1; }

// A key's home group: the high bits of a multiplicative mix, scaled to the group count, so
// that runs of keys (ids, multiples of a stride) spread over the whole index.
constexpr uint32_t kQuickKeyMix = 0x9E3779B1u;  // 2^32 divided by the golden ratio, made odd

inline uint32_t QuickHomeOf(uint32_t key, uint32_t groupNum) {
  return static_cast<uint32_t>((uint64_t{key * kQuickKeyMix} * groupNum) >> 32);
}

}  // namespace tv

// Quick bucket hash (QBH): 32-bit keys to pointer-sized items in a chained table whose
// bucket count is fixed at initialisation; what each export does is told in torvane.h.
// Chains keep the newest entry first (bucket_chain.h). Entries are blocks of the hash's
// own static memory pool, so inserting and deleting never touch the general heap.
//
// Why a one-pointer bucket and nothing more: a lookup loses most of its time when the
// key's newest entry is not first in its chain (over a third of lookups at one key per
// bucket), since the mispredicted walk stops the lookups the processor had started behind
// it (with the first entry's key and item copied into its bucket, 100,000 lookups of
// first-in-chain keys ran as fast as an open-addressed table's). An insert touches one
// line that is not in cache, the old first entry, and only writes it; the bucket array
// stays in a core's cache (800 KB for 100,000 buckets). Every remedy measured so far adds a
// second such line per insert, or makes the insert read one:
//  - a side index by key (16 bytes an item): lookups 1.3x to 1.8x faster, inserts 1.9x
//    and deletes 1.6x slower;
//  - four chains per bucket split by a second hash, with an insertion number to merge
//    them for QBHGetAllItem: lookups 1.5x faster at 100,000 keys but no faster at
//    1,000,000, where inserts were 1.6x slower (a 32 MB bucket array);
//  - heads holding copies of each chain's first three entries (a cache line a chain):
//    lookups 1.9x faster at 100,000 keys and 1.3x at 1,000,000, inserts 2.2x and deletes
//    1.8x slower;
//  - the same copies in a line of their own beside a one-pointer bucket, written without
//    reading (a ring whose newest slot rides in the pointer's low bits): inserts 1.9x and
//    deletes 5x slower, lookups no faster (more instructions per lookup let fewer of them
//    wait on memory at once);
//  - the first entry's key beside the bucket, or a branch-free pick between the first two
//    entries: at best 1.3x faster at 100,000 keys, and slower at 1,000,000.
// (x64, one key per bucket, against the chains as they are.)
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

// Quick bucket hash (QBH): 32-bit keys to pointer-sized items in a chained table whose
// bucket count is fixed at initialisation; what each export does is told in torvane.h.
// Chains keep the newest entry first (bucket_chain.h). Entries are blocks of the hash's
// own static memory pool, so inserting and deleting never touch the general heap.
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

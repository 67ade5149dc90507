// Address index of the variable heap: address -> the first block in use at that address
// in its chunk's list.
//
// Several records can share an address (blocks of size 0, then the block that really
// starts there), and a free must find the first of them that is in use, so the index
// keeps exactly that one. A hash table of buckets whose chains run through the indexed
// blocks' own link records (a block in use is in no free-size list, so its pNextFree is
// free to chain), grown by linear hashing: whenever the entries outnumber the buckets, one
// bucket splits into two, so the table stays as small as the most blocks in use so far and
// a lookup touches one bucket word and, on average, about one record, which the caller
// reads anyway. The bucket array is allocated at initialisation for as many buckets as the
// heap has block records, so nothing is allocated afterwards; only its first buckets are
// ever touched, so its pages cost nothing until the heap holds that many blocks (a table
// sized and hashed for the maximum would spread a few blocks over all of its pages).
#pragma once

#include <cstdint>

#include "torvane.h"

struct HEAP_BLOCK_LINK;

struct HEAP_ADDRESS_INDEX {
  HEAP_BLOCK_LINK** ppBuckets;  // each bucket's first record, null when empty
  uint32_t dwLowMask;           // 2^level - 1: buckets below dwSplit use one bit more
  uint32_t dwSplit;             // the next bucket to split; the buckets are 2^level + dwSplit
  uint32_t dwEntryNum;          // addresses stored
};

namespace tv {

// Allocates room for maxEntryNum addresses. False, leaving the index empty, when the
// buckets cannot be allocated. Works on a zeroed index.
bool AddressIndexInitialize(HEAP_ADDRESS_INDEX* index, uint32_t maxEntryNum);
void AddressIndexFreeArrays(HEAP_ADDRESS_INDEX* index);

// The record stored for address, or null.
HEAP_BLOCK_LINK* AddressIndexFind(const HEAP_ADDRESS_INDEX* index, uint32_t address);

// Stores link for address, replacing what was stored for it. link is a HEAP_LINK_RECORD's,
// its dwAddress is address and stays so while it is stored. The caller never holds more
// addresses than the index was initialised for.
void AddressIndexSet(HEAP_ADDRESS_INDEX* index, uint32_t address, HEAP_BLOCK_LINK* link);

// Removes address; an address not stored changes nothing.
void AddressIndexErase(HEAP_ADDRESS_INDEX* index, uint32_t address);

}  // namespace tv

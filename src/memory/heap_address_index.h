// Address index of the variable heap: address -> the first block in use at that address
// in its chunk's list.
//
// Several records can share an address (blocks of size 0, then the block that really
// starts there), and a free must find the first of them that is in use, so the index
// keeps exactly that one. A hash table of buckets grown by linear hashing: whenever the
// entries outnumber the buckets, one bucket splits into two, so the table stays as small
// as the most blocks in use so far. An entry is an address and the number of its block's
// record; a bucket holds its first entry, and each indexed record holds the entry after
// its own (a block in use is in no free-size tree, so that room is free). A lookup whose
// address is its bucket's first, the common case at one entry per bucket, reads the bucket
// word and then only the record it found; only a collision reads another block's record.
// The bucket array is reserved and committed at initialisation for as many buckets as the
// heap has block records, so nothing is allocated afterwards; only its first buckets are
// ever touched, so its pages cost nothing until the heap holds that many blocks (a table sized
// and hashed for the maximum would spread a few blocks over all of its pages).
#pragma once

#include <cstddef>
#include <cstdint>

#include "torvane.h"

struct HEAP_BLOCK_LINK;

// An address and its block's record number; address 0 (never a block's) ends a chain.
struct HEAP_ADDRESS_ENTRY {
  uint32_t dwAddress;
  uint32_t dwRecord;
};

// Where the records are: record n is n strides above the first. A record's number is in
// its link (HEAP_BLOCK_LINK::dwRecord).
struct HEAP_RECORD_ARRAY {
  uint8_t* pFirst;
  size_t nStride;
};

struct HEAP_ADDRESS_INDEX {
  HEAP_ADDRESS_ENTRY* pBuckets;  // each bucket's first entry
  uint32_t dwLowMask;            // 2^level - 1: buckets below dwSplit use one bit more
  uint32_t dwSplit;              // the next bucket to split; the buckets are 2^level + dwSplit
  uint32_t dwEntryNum;           // addresses stored
};

namespace tv {

inline HEAP_BLOCK_LINK* RecordAt(const HEAP_RECORD_ARRAY* records, uint32_t number) {
  return reinterpret_cast<HEAP_BLOCK_LINK*>(records->pFirst + number * records->nStride);
}

// Reserves room for maxEntryNum addresses. False, leaving the index empty, when the
// buckets cannot be had. Works on a zeroed index.
bool AddressIndexInitialize(HEAP_ADDRESS_INDEX* index, uint32_t maxEntryNum);
void AddressIndexFreeArrays(HEAP_ADDRESS_INDEX* index);

// The entry of address, or the empty entry (address 0) that ends its chain when address
// is not stored. Valid until the index next changes. Only for an initialised index.
HEAP_ADDRESS_ENTRY* AddressIndexPlace(const HEAP_ADDRESS_INDEX* index, const HEAP_RECORD_ARRAY* records,
                                      uint32_t address);

// The record stored for address, or null.
HEAP_BLOCK_LINK* AddressIndexFind(const HEAP_ADDRESS_INDEX* index, const HEAP_RECORD_ARRAY* records,
                                  uint32_t address);

// Stores link for the address of place (AddressIndexPlace's answer for link's address),
// replacing what was stored for it. link is a HEAP_LINK_RECORD's. The caller never holds
// more addresses than the index was initialised for.
void AddressIndexPut(HEAP_ADDRESS_INDEX* index, const HEAP_RECORD_ARRAY* records, HEAP_ADDRESS_ENTRY* place,
                     HEAP_BLOCK_LINK* link);

// Stores link for its address, which is not stored, as the first entry of its bucket: no
// chain is walked, so an allocation that knows its address is new reads no other record.
void AddressIndexAdd(HEAP_ADDRESS_INDEX* index, const HEAP_RECORD_ARRAY* records, HEAP_BLOCK_LINK* link);

// Removes the address of place, which is stored.
void AddressIndexRemove(HEAP_ADDRESS_INDEX* index, const HEAP_RECORD_ARRAY* records, HEAP_ADDRESS_ENTRY* place);

}  // namespace tv

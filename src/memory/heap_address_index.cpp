#include "memory/heap_address_index.h"

#include "diag/diag.h"
#include "memory/variable_heap.h"
#include "platform/general_heap.h"

namespace tv {

namespace {

HEAP_BLOCK_LINK*& ChainOf(HEAP_BLOCK_LINK* link) { return reinterpret_cast<HEAP_LINK_RECORD*>(link)->pNextFree; }

// Block addresses are often multiples of a large power of two: the multiplication spreads
// them over the top bits, and the shift brings those down to the low bits the buckets use.
uint32_t HashOf(uint32_t address) {
  const uint32_t h = address * 0x9E3779B9u;
  return h ^ (h >> 16);
}

uint32_t BucketOf(const HEAP_ADDRESS_INDEX* index, uint32_t hash) {
  const uint32_t bucket = hash & index->dwLowMask;
  return bucket < index->dwSplit ? hash & (index->dwLowMask * 2 + 1) : bucket;
}

// One more bucket: the entries of bucket dwSplit go to it or to 2^level + dwSplit by one
// more bit of their hash. Each takes its order along, so the chains stay as they were.
void SplitOneBucket(HEAP_ADDRESS_INDEX* index) {
  const uint32_t low = index->dwSplit;
  const uint32_t high = low + index->dwLowMask + 1;
  const uint32_t wideMask = index->dwLowMask * 2 + 1;
  HEAP_BLOCK_LINK** lowEnd = &index->ppBuckets[low];
  HEAP_BLOCK_LINK** highEnd = &index->ppBuckets[high];
  for (HEAP_BLOCK_LINK* link = *lowEnd; link != nullptr;) {
    HEAP_BLOCK_LINK* next = ChainOf(link);
    HEAP_BLOCK_LINK**& end = (HashOf(link->dwAddress) & wideMask) == high ? highEnd : lowEnd;
    *end = link;
    end = &ChainOf(link);
    link = next;
  }
  *lowEnd = nullptr;
  *highEnd = nullptr;
  if (++index->dwSplit > index->dwLowMask) {
    index->dwLowMask = wideMask;
    index->dwSplit = 0;
  }
}

// Where the chain of address's bucket points at its record (or ends, when none is stored).
HEAP_BLOCK_LINK** PlaceOf(const HEAP_ADDRESS_INDEX* index, uint32_t address) {
  HEAP_BLOCK_LINK** place = &index->ppBuckets[BucketOf(index, HashOf(address))];
  while (*place != nullptr && (*place)->dwAddress != address) place = &ChainOf(*place);
  return place;
}

}  // namespace

bool AddressIndexInitialize(HEAP_ADDRESS_INDEX* index, uint32_t maxEntryNum) {
  if (index->ppBuckets != nullptr) return false;
  // Buckets split only while the entries outnumber them, so there are never more buckets
  // than entries (and at least the first).
  auto* buckets = GeneralNewArray<HEAP_BLOCK_LINK*>(maxEntryNum > 1 ? maxEntryNum : 1);
  if (buckets == nullptr) return false;
  *index = HEAP_ADDRESS_INDEX{buckets, 0, 0, 0};
  return true;
}

void AddressIndexFreeArrays(HEAP_ADDRESS_INDEX* index) {
  GeneralFree(index->ppBuckets);
  *index = HEAP_ADDRESS_INDEX{};
}

HEAP_BLOCK_LINK* AddressIndexFind(const HEAP_ADDRESS_INDEX* index, uint32_t address) {
  if (index->ppBuckets == nullptr) return nullptr;
  return *PlaceOf(index, address);
}

void AddressIndexSet(HEAP_ADDRESS_INDEX* index, uint32_t address, HEAP_BLOCK_LINK* link) {
  TORVANE_ASSERT(index->ppBuckets != nullptr && link->dwAddress == address);
  HEAP_BLOCK_LINK** place = PlaceOf(index, address);
  if (HEAP_BLOCK_LINK* old = *place) {
    ChainOf(link) = ChainOf(old);
    *place = link;
    return;
  }
  ChainOf(link) = nullptr;
  *place = link;
  if (++index->dwEntryNum > index->dwLowMask + 1 + index->dwSplit) SplitOneBucket(index);
}

void AddressIndexErase(HEAP_ADDRESS_INDEX* index, uint32_t address) {
  if (index->ppBuckets == nullptr) return;
  HEAP_BLOCK_LINK** place = PlaceOf(index, address);
  if (*place == nullptr) return;  // not stored
  *place = ChainOf(*place);
  --index->dwEntryNum;
}

}  // namespace tv

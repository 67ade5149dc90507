#include "memory/heap_address_index.h"

#include "diag/diag.h"
#include "memory/variable_heap.h"
#include "platform/general_heap.h"
#include "platform/platform.h"

namespace tv {

namespace {

HEAP_ADDRESS_ENTRY& ChainOf(HEAP_BLOCK_LINK* link) { return reinterpret_cast<HEAP_LINK_RECORD*>(link)->nextInBucket; }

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
void SplitOneBucket(HEAP_ADDRESS_INDEX* index, const HEAP_RECORD_ARRAY* records) {
  const uint32_t low = index->dwSplit;
  const uint32_t high = low + index->dwLowMask + 1;
  const uint32_t wideMask = index->dwLowMask * 2 + 1;
  HEAP_ADDRESS_ENTRY* lowEnd = &index->pBuckets[low];
  HEAP_ADDRESS_ENTRY* highEnd = &index->pBuckets[high];
  for (HEAP_ADDRESS_ENTRY entry = *lowEnd; entry.dwAddress != 0;) {
    HEAP_BLOCK_LINK* link = RecordAt(records, entry.dwRecord);
    const HEAP_ADDRESS_ENTRY next = ChainOf(link);
    HEAP_ADDRESS_ENTRY*& end = (HashOf(entry.dwAddress) & wideMask) == high ? highEnd : lowEnd;
    *end = entry;
    end = &ChainOf(link);
    entry = next;
  }
  *lowEnd = HEAP_ADDRESS_ENTRY{};
  *highEnd = HEAP_ADDRESS_ENTRY{};
  if (++index->dwSplit > index->dwLowMask) {
    index->dwLowMask = wideMask;
    index->dwSplit = 0;
  }
}

// One address more: a bucket splits whenever the entries outnumber the buckets.
void CountNewEntry(HEAP_ADDRESS_INDEX* index, const HEAP_RECORD_ARRAY* records) {
  if (++index->dwEntryNum > index->dwLowMask + 1 + index->dwSplit) SplitOneBucket(index, records);
}

// Buckets split only while the entries outnumber them, so there are never more buckets
// than entries (and at least the first). One entry more, in front of the buckets, keeps
// their number for the release. 0 when the array cannot be addressed here.
size_t ReservedBytes(uint32_t bucketNum) {
  const uint64_t entryNum = uint64_t{bucketNum} + 1;
  return ArrayFits(entryNum, sizeof(HEAP_ADDRESS_ENTRY)) ? static_cast<size_t>(entryNum * sizeof(HEAP_ADDRESS_ENTRY)) : 0;
}

}  // namespace

// The buckets are pages of their own, committed whole at once but zero until touched: an
// array from the general heap would be cleared in full on every initialisation that reuses
// memory (evicting the caches with it), though a heap touches only as many buckets as it
// has held blocks.
bool AddressIndexInitialize(HEAP_ADDRESS_INDEX* index, uint32_t maxEntryNum) {
  if (index->pBuckets != nullptr) return false;
  const uint32_t bucketNum = maxEntryNum > 1 ? maxEntryNum : 1;
  const size_t bytes = ReservedBytes(bucketNum);
  if (bytes == 0) return false;
  auto* area = static_cast<HEAP_ADDRESS_ENTRY*>(platform::ReserveAddressSpace(bytes));
  if (area == nullptr) return false;
  if (!platform::CommitPages(area, bytes)) {
    platform::ReleaseAddressSpace(area, bytes);
    return false;
  }
  area->dwRecord = bucketNum;
  *index = HEAP_ADDRESS_INDEX{area + 1, 0, 0, 0};
  return true;
}

void AddressIndexFreeArrays(HEAP_ADDRESS_INDEX* index) {
  if (index->pBuckets != nullptr) {
    HEAP_ADDRESS_ENTRY* area = index->pBuckets - 1;
    platform::ReleaseAddressSpace(area, ReservedBytes(area->dwRecord));
  }
  *index = HEAP_ADDRESS_INDEX{};
}

HEAP_ADDRESS_ENTRY* AddressIndexPlace(const HEAP_ADDRESS_INDEX* index, const HEAP_RECORD_ARRAY* records,
                                      uint32_t address) {
  HEAP_ADDRESS_ENTRY* place = &index->pBuckets[BucketOf(index, HashOf(address))];
  while (place->dwAddress != address && place->dwAddress != 0) place = &ChainOf(RecordAt(records, place->dwRecord));
  return place;
}

HEAP_BLOCK_LINK* AddressIndexFind(const HEAP_ADDRESS_INDEX* index, const HEAP_RECORD_ARRAY* records,
                                  uint32_t address) {
  if (index->pBuckets == nullptr || address == 0) return nullptr;
  const HEAP_ADDRESS_ENTRY* place = AddressIndexPlace(index, records, address);
  return place->dwAddress != 0 ? RecordAt(records, place->dwRecord) : nullptr;
}

void AddressIndexPut(HEAP_ADDRESS_INDEX* index, const HEAP_RECORD_ARRAY* records, HEAP_ADDRESS_ENTRY* place,
                     HEAP_BLOCK_LINK* link) {
  TORVANE_ASSERT(link->dwAddress != 0 && (place->dwAddress == 0 || place->dwAddress == link->dwAddress));
  if (place->dwAddress != 0) {
    ChainOf(link) = ChainOf(RecordAt(records, place->dwRecord));
    place->dwRecord = link->dwRecord;
    return;
  }
  ChainOf(link) = HEAP_ADDRESS_ENTRY{};
  *place = HEAP_ADDRESS_ENTRY{link->dwAddress, link->dwRecord};
  CountNewEntry(index, records);
}

void AddressIndexAdd(HEAP_ADDRESS_INDEX* index, const HEAP_RECORD_ARRAY* records, HEAP_BLOCK_LINK* link) {
  TORVANE_ASSERT(link->dwAddress != 0);
  HEAP_ADDRESS_ENTRY* bucket = &index->pBuckets[BucketOf(index, HashOf(link->dwAddress))];
  ChainOf(link) = *bucket;
  *bucket = HEAP_ADDRESS_ENTRY{link->dwAddress, link->dwRecord};
  CountNewEntry(index, records);
}

void AddressIndexRemove(HEAP_ADDRESS_INDEX* index, const HEAP_RECORD_ARRAY* records, HEAP_ADDRESS_ENTRY* place) {
  TORVANE_ASSERT(place->dwAddress != 0);
  *place = ChainOf(RecordAt(records, place->dwRecord));
  --index->dwEntryNum;
}

}  // namespace tv

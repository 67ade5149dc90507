// Address index of the variable heap: address -> the first block in use at that address
// in its chunk's list.
//
// Several records can share an address (blocks of size 0, then the block that really
// starts there), and a free must find the first of them that is in use, so the index
// keeps exactly that one. An open-addressing table with linear probing, sized at
// initialisation to at least twice the number of block records the heap can ever hold: it
// is never more than half full, every probe ends at an empty slot, and nothing is
// allocated afterwards. Deletion shifts the following entries back instead of leaving
// markers, so lookups stay short however long the heap runs.
#pragma once

#include <cstdint>

#include "diag/diag.h"
#include "torvane.h"

struct HEAP_BLOCK_LINK;

struct HEAP_ADDRESS_SLOT {
  uint32_t dwAddress;
  HEAP_BLOCK_LINK* pLink;  // null: the slot is empty
};

struct HEAP_ADDRESS_INDEX {
  HEAP_ADDRESS_SLOT* pSlots;  // dwSlotMask + 1 slots, a power of two
  uint32_t dwSlotMask;
  uint32_t dwHashShift;       // 32 - log2(slot count): the top bits of the hash pick the slot
  uint32_t dwEntryNum;        // slots in use
};

namespace tv {

// Allocates room for maxEntryNum addresses. False, leaving the index empty, when the
// table cannot be allocated or addressed. Works on a zeroed index.
bool AddressIndexInitialize(HEAP_ADDRESS_INDEX* index, uint32_t maxEntryNum);
void AddressIndexFreeArrays(HEAP_ADDRESS_INDEX* index);

// Fibonacci hashing: block addresses are often multiples of a large power of two, and the
// multiplication spreads them over the top bits.
inline uint32_t AddressIndexHome(const HEAP_ADDRESS_INDEX* index, uint32_t address) {
  return (address * 0x9E3779B9u) >> index->dwHashShift;
}

// The record stored for address, or null.
inline HEAP_BLOCK_LINK* AddressIndexFind(const HEAP_ADDRESS_INDEX* index, uint32_t address) {
  if (index->pSlots == nullptr) return nullptr;
  for (uint32_t i = AddressIndexHome(index, address);; i = (i + 1) & index->dwSlotMask) {
    const HEAP_ADDRESS_SLOT& slot = index->pSlots[i];
    if (slot.pLink == nullptr) return nullptr;
    if (slot.dwAddress == address) return slot.pLink;
  }
}

// Starts loading the home slot of address, for a Set or Erase that comes later.
inline void AddressIndexPrefetch(const HEAP_ADDRESS_INDEX* index, uint32_t address) {
  __builtin_prefetch(index->pSlots + AddressIndexHome(index, address), 1);
}

// Stores link for address, replacing what was stored for it. The caller never holds more
// addresses than the index was initialised for, so an empty slot always ends the probe.
inline void AddressIndexSet(HEAP_ADDRESS_INDEX* index, uint32_t address, HEAP_BLOCK_LINK* link) {
  TORVANE_ASSERT(index->pSlots != nullptr && index->dwEntryNum < index->dwSlotMask);
  for (uint32_t i = AddressIndexHome(index, address);; i = (i + 1) & index->dwSlotMask) {
    HEAP_ADDRESS_SLOT& slot = index->pSlots[i];
    if (slot.pLink == nullptr) {
      slot.dwAddress = address;
      slot.pLink = link;
      ++index->dwEntryNum;
      return;
    }
    if (slot.dwAddress == address) {
      slot.pLink = link;
      return;
    }
  }
}

// Removes address; an address not stored changes nothing.
void AddressIndexErase(HEAP_ADDRESS_INDEX* index, uint32_t address);

}  // namespace tv

// Item table: items with small stable indices, plus a packed list of the indices in use.
//
// Slot i holds the item of index i and its position in the packed list; the packed list's
// first dwItemNum entries are exactly the indices in use, so the live items can be visited
// by position. A delete fills the gap with the last entry, and a slot in use is one whose
// packed position leads back to it. Indices come from an index creator (its number n is
// item index n - 1), which reuses them in the order they were deleted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memory/index_creator.h"
#include "torvane.h"

struct IT_SLOT {
  uintptr_t dwItem;   // the item; 0 in a slot that is not in use
  uint32_t dwSeqPos;  // while in use: the position in pdwSeqList that holds this slot's index
};

struct CItemTable {
  uint32_t dwMaxItemNum;          // capacity; 0 before initialisation
  uint32_t* pdwSeqList;           // dwMaxItemNum indices; the first dwItemNum are those in use
  uint32_t dwItemNum;             // items in use; read by the shared third-field getter
  IT_SLOT* pSlots;                // dwMaxItemNum slots
  CIndexCreator* pIndexCreator;   // hands out numbers 1..dwMaxItemNum
};

#ifdef TORVANE_32BIT
static_assert(sizeof(IT_SLOT) == 8, "IT_SLOT is two 32-bit fields");
static_assert(sizeof(CItemTable) == 20, "CItemTable is five 32-bit fields");
#endif

namespace tv {

// What ITAddItem gives when the table is full.
constexpr uint32_t kNoItemIndex = 0xFFFFFFFF;

// Sets up the arrays and the index creator. False, with the table left as it was, when it
// already has a capacity or the arrays cannot be allocated. Capacity 0 sets up nothing.
bool ItemTableInitialize(CItemTable* table, uint32_t maxItemNum);

// Frees the index creator, the arrays and the object.
void ItemTableRelease(CItemTable* table);

// Reports an index that is not below the capacity or not in use; always false.
[[gnu::noinline, gnu::cold]] bool ItemDeleteRefused(uint32_t itemIndex);

inline uint32_t ItemAdd(CItemTable* table, uintptr_t item) {
  const uint32_t count = table->dwItemNum;
  if (count >= table->dwMaxItemNum) return kNoItemIndex;
  const INDEX_ENTRY* entry = IndexTake(table->pIndexCreator);
  if (entry == nullptr) return kNoItemIndex;
  const uint32_t index = entry->dwIndex - 1;  // the creator counts from 1
  IT_SLOT& slot = table->pSlots[index];
  slot.dwItem = item;
  slot.dwSeqPos = count;
  table->pdwSeqList[count] = index;
  table->dwItemNum = count + 1;
  return index;
}

// True when the index is in use: its slot's packed position leads back to it. (A slot not
// in use keeps a stale position, which is either past the count or holds another index.)
inline bool ItemInUse(const CItemTable* table, uint32_t itemIndex) {
  if (itemIndex >= table->dwMaxItemNum) return false;
  const uint32_t pos = table->pSlots[itemIndex].dwSeqPos;
  return pos < table->dwItemNum && table->pdwSeqList[pos] == itemIndex;
}

inline bool ItemDelete(CItemTable* table, uint32_t itemIndex) {
  // Only an index in use may change the packed list and the count.
  if (!ItemInUse(table, itemIndex)) return ItemDeleteRefused(itemIndex);
  IT_SLOT* slots = table->pSlots;
  uint32_t* seqList = table->pdwSeqList;
  const uint32_t pos = slots[itemIndex].dwSeqPos;
  const uint32_t lastPos = table->dwItemNum - 1;
  const uint32_t last = seqList[lastPos];
  slots[itemIndex].dwItem = 0;
  seqList[pos] = last;
  slots[last].dwSeqPos = pos;
  seqList[lastPos] = 0;
  table->dwItemNum = lastPos;
  IndexRelease(table->pIndexCreator, itemIndex + 1);
  return true;
}

inline uintptr_t ItemGet(const CItemTable* table, uint32_t itemIndex) {
  return itemIndex < table->dwMaxItemNum ? table->pSlots[itemIndex].dwItem : 0;
}

inline uintptr_t ItemGetSequential(const CItemTable* table, uint32_t seq) {
  return seq < table->dwItemNum ? table->pSlots[table->pdwSeqList[seq]].dwItem : 0;
}

}  // namespace tv

// Item table: items with small stable indices, plus a packed list of the indices in use.
//
// Slot i holds the item of index i and its position in the packed list; the packed list's
// first dwItemNum entries are exactly the indices in use, so the live items can be visited
// by position. A delete fills the gap with the last entry. Indices come from an index
// creator (its number n is item index n - 1), which also says whether an index is in use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "containers/shared_layout.h"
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

// ITCreate makes the five-field object that CreateResourcePool shares, and ITGetItemNum is
// the function that reads the third field of a hash.
static_assert(sizeof(CItemTable) <= tv::kFiveFieldObjectSize, "CItemTable must fit the shared five-field object");
static_assert(offsetof(CItemTable, dwItemNum) == tv::kThirdFieldOffset, "dwItemNum must be the shared third field");
#ifdef TORVANE_32BIT
static_assert(sizeof(IT_SLOT) == 8, "IT_SLOT is two 32-bit fields");
static_assert(sizeof(CItemTable) == 20, "CItemTable is five 32-bit fields");
#endif

namespace tv {

// What ITAddItem gives when the table is full.
constexpr uint32_t kNoItemIndex = 0xFFFFFFFF;

// A zeroed object of kFiveFieldObjectSize bytes, or null when memory runs out.
CItemTable* ItemTableCreate();

// Sets up the arrays and the index creator. False, with the table left as it was, when it
// already has a capacity or the arrays cannot be allocated. Capacity 0 sets up nothing.
bool ItemTableInitialize(CItemTable* table, uint32_t maxItemNum);

// Frees the index creator, the arrays and the object.
void ItemTableRelease(CItemTable* table);

// Reports an index that is not below the capacity or not in use; always false.
[[gnu::noinline, gnu::cold]] bool ItemDeleteRefused(uint32_t itemIndex);

inline uint32_t ItemAdd(CItemTable* table, uintptr_t item) {
  if (table->dwItemNum >= table->dwMaxItemNum) return kNoItemIndex;
  const uint32_t number = IndexAlloc(table->pIndexCreator);
  if (number == 0) return kNoItemIndex;
  const uint32_t index = number - 1;
  IT_SLOT& slot = table->pSlots[index];
  slot.dwItem = item;
  slot.dwSeqPos = table->dwItemNum;
  table->pdwSeqList[table->dwItemNum++] = index;
  return index;
}

inline bool ItemDelete(CItemTable* table, uint32_t itemIndex) {
  if (itemIndex >= table->dwMaxItemNum) return ItemDeleteRefused(itemIndex);
  // The creator knows whether the index is in use; only then may the packed list change.
  if (!IndexFree(table->pIndexCreator, itemIndex + 1)) return ItemDeleteRefused(itemIndex);
  IT_SLOT& slot = table->pSlots[itemIndex];
  slot.dwItem = 0;
  const uint32_t lastPos = --table->dwItemNum;
  const uint32_t last = table->pdwSeqList[lastPos];
  table->pdwSeqList[slot.dwSeqPos] = last;
  table->pSlots[last].dwSeqPos = slot.dwSeqPos;
  table->pdwSeqList[lastPos] = 0;
  return true;
}

inline uintptr_t ItemGet(const CItemTable* table, uint32_t itemIndex) {
  return itemIndex < table->dwMaxItemNum ? table->pSlots[itemIndex].dwItem : 0;
}

inline uintptr_t ItemGetSequential(const CItemTable* table, uint32_t seq) {
  return seq < table->dwItemNum ? table->pSlots[table->pdwSeqList[seq]].dwItem : 0;
}

}  // namespace tv

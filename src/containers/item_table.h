// Item table: items with small stable indices, plus a packed list of the indices in use;
// what each export does is told in torvane.h.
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

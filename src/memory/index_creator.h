// Index creator: small integer indices 1..dwMaxIndexNum handed out and taken back in
// constant time. What each export does is in torvane.h (IC); this header holds the record
// and the steps the item table takes its indices through.
//
// One INDEX_ENTRY per index, allocated once. Free entries form a first-in first-out queue
// (pFreeHead..pFreeTail), so an index that was just returned is the last to come back;
// the slot table maps each index in use to its entry and is how a free is validated.
// Index 0 means "none" and is never handed out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "torvane.h"

struct INDEX_ENTRY {
  uint32_t dwIndex;     // the index this entry stands for, fixed at initialisation
  INDEX_ENTRY* pNext;   // next entry of the free queue; null at its end
};

struct CIndexCreator {
  INDEX_ENTRY* pEntries;    // dwMaxIndexNum entries; entry i stands for index i + 1
  INDEX_ENTRY* pFreeHead;   // next entry to hand out; null when every index is in use
  INDEX_ENTRY** ppSlots;    // dwMaxIndexNum + 1 slots: the entry of each index in use, else null
  uint32_t dwIndexNum;      // indices in use
  uint32_t dwMaxIndexNum;   // the largest index
  INDEX_ENTRY* pFreeTail;   // last entry of the free queue; null when the queue is empty
};

#ifdef TORVANE_32BIT
static_assert(sizeof(INDEX_ENTRY) == 8, "INDEX_ENTRY is two 32-bit words");
static_assert(sizeof(CIndexCreator) == 24, "CIndexCreator is six 32-bit fields");
static_assert(offsetof(CIndexCreator, pFreeTail) == 20, "CIndexCreator layout");
#endif

namespace tv {

// A zeroed creator for the item table, or null when memory runs out.
CIndexCreator* IndexCreatorCreate();

// What ICInitialize and ICRelease do; the creator passed is not null.
bool IndexCreatorInitialize(CIndexCreator* creator, uint32_t maxIndexNum);
void IndexCreatorRelease(CIndexCreator* creator);

// Takes the entry of the next free index, or null when every index is in use (or the
// creator was never set up).
inline INDEX_ENTRY* IndexTake(CIndexCreator* creator) {
  INDEX_ENTRY* entry = creator->pFreeHead;
  if (entry == nullptr) return nullptr;
  creator->pFreeHead = entry->pNext;
  if (entry->pNext == nullptr) creator->pFreeTail = nullptr;
  creator->ppSlots[entry->dwIndex] = entry;
  ++creator->dwIndexNum;
  return entry;
}

// Puts an index that the caller knows to be in use at the end of the free queue.
inline void IndexRelease(CIndexCreator* creator, uint32_t index) {
  INDEX_ENTRY* entry = &creator->pEntries[index - 1];
  creator->ppSlots[index] = nullptr;
  entry->pNext = nullptr;
  if (creator->pFreeTail != nullptr) {
    creator->pFreeTail->pNext = entry;
  } else {
    creator->pFreeHead = entry;
  }
  creator->pFreeTail = entry;
  --creator->dwIndexNum;
}

}  // namespace tv

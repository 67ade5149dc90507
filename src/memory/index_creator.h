// Index creator: small integer indices 1..dwMaxIndexNum handed out and taken back in
// constant time.
//
// One INDEX_ENTRY per index, allocated once. Free entries form a first-in first-out queue
// (pFreeHead..pFreeTail), so an index that was just returned is the last to come back;
// the slot table maps each index in use to its entry and is how a free is validated.
// Index 0 means "none" and is never handed out.
//
// The item table takes its indices through IndexTake and IndexRelease directly.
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

// A zeroed creator for another family (the item table), or null when memory runs out.
CIndexCreator* IndexCreatorCreate();

// Sets up maxIndexNum free indices. False, with the creator left as it was, when it is
// already set up or its arrays cannot be allocated. A maximum of 0 sets up nothing and
// succeeds: every allocation then gives 0.
bool IndexCreatorInitialize(CIndexCreator* creator, uint32_t maxIndexNum);

// Frees the arrays and the object.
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

// The next free index, or 0 when every index is in use (or the creator was never set up).
inline uint32_t IndexAlloc(CIndexCreator* creator) {
  const INDEX_ENTRY* entry = IndexTake(creator);
  return entry != nullptr ? entry->dwIndex : 0;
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

// True when the index is handed out and not yet given back.
inline bool IndexInUse(const CIndexCreator* creator, uint32_t index) {
  return index - 1 < creator->dwMaxIndexNum && creator->ppSlots[index] != nullptr;  // 0 wraps to the top
}

// Gives an index back. False, changing nothing, for an index that is not in use: 0, one
// above the maximum, or one already free.
inline bool IndexFree(CIndexCreator* creator, uint32_t index) {
  if (!IndexInUse(creator, index)) return false;
  IndexRelease(creator, index);
  return true;
}

}  // namespace tv

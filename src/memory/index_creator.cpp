#include "memory/index_creator.h"

#include "diag/diag.h"
#include "platform/general_heap.h"

namespace tv {

CIndexCreator* IndexCreatorCreate() { return GeneralNew<CIndexCreator>(); }

bool IndexCreatorInitialize(CIndexCreator* creator, uint32_t maxIndexNum) {
  TORVANE_ASSERT(creator != nullptr);
  if (creator->pEntries != nullptr || creator->ppSlots != nullptr) return false;  // already set up
  if (maxIndexNum == 0) return true;

  INDEX_ENTRY* entries;
  INDEX_ENTRY** slots;  // zeroed: nothing in use
  if (!GeneralNewArrays(Request(entries, maxIndexNum), Request(slots, uint64_t{maxIndexNum} + 1))) return false;

  // The queue starts as 1, 2, ..., maxIndexNum.
  for (uint32_t i = 0; i < maxIndexNum; ++i) {
    entries[i].dwIndex = i + 1;
    entries[i].pNext = i + 1 < maxIndexNum ? &entries[i + 1] : nullptr;
  }
  creator->pEntries = entries;
  creator->ppSlots = slots;
  creator->pFreeHead = &entries[0];
  creator->pFreeTail = &entries[maxIndexNum - 1];
  creator->dwIndexNum = 0;
  creator->dwMaxIndexNum = maxIndexNum;
  return true;
}

void IndexCreatorRelease(CIndexCreator* creator) {
  TORVANE_ASSERT(creator != nullptr);
  GeneralFree(creator->pEntries);
  GeneralFree(creator->ppSlots);
  creator->pEntries = nullptr;
  creator->ppSlots = nullptr;
  GeneralFree(creator);
}

}  // namespace tv

extern "C" {

// ICCreate is DPCQCreate (exports/shared.cpp).

TORVANE_API uint32_t TORVANE_CALL ICInitialize(CIndexCreator* pIC, uint32_t dwMaxIndexNum) {
  if (pIC == nullptr) return 0;
  return tv::IndexCreatorInitialize(pIC, dwMaxIndexNum) ? 1 : 0;
}

TORVANE_API uint32_t TORVANE_CALL ICAllocIndex(CIndexCreator* pIC) {
  if (pIC == nullptr) return 0;
  const INDEX_ENTRY* entry = tv::IndexTake(pIC);
  return entry != nullptr ? entry->dwIndex : 0;
}

TORVANE_API void TORVANE_CALL ICFreeIndex(CIndexCreator* pIC, uint32_t dwIndex) {
  if (pIC == nullptr) return;
  // Only an index in use goes back. 0 wraps to the top, so one compare refuses it along
  // with every index above the maximum.
  if (dwIndex - 1 >= pIC->dwMaxIndexNum || pIC->ppSlots[dwIndex] == nullptr) return;
  tv::IndexRelease(pIC, dwIndex);
}

TORVANE_API uint32_t TORVANE_CALL ICGetIndexNum(CIndexCreator* pIC) { return pIC != nullptr ? pIC->dwIndexNum : 0; }

TORVANE_API void TORVANE_CALL ICRelease(CIndexCreator* pIC) {
  if (pIC != nullptr) tv::IndexCreatorRelease(pIC);
}

}  // extern "C"

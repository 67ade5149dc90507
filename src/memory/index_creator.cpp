#include "memory/index_creator.h"

#include "platform/general_heap.h"

namespace tv {

CIndexCreator* IndexCreatorCreate() { return static_cast<CIndexCreator*>(GeneralAlloc(kSixFieldObjectSize)); }

bool IndexCreatorInitialize(CIndexCreator* creator, uint32_t maxIndexNum) {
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
  GeneralFree(creator->pEntries);
  GeneralFree(creator->ppSlots);
  creator->pEntries = nullptr;
  creator->ppSlots = nullptr;
  GeneralFree(creator);
}

}  // namespace tv

extern "C" {

// Also exported as DPCQCreate: both objects are six fields, zeroed.
TORVANE_API CIndexCreator* TORVANE_CALL ICCreate(void) { return tv::IndexCreatorCreate(); }

#if !defined(_WIN32)
// The deferred call queue's create (torvane.def maps it on Windows). Its handle type differs
// from ICCreate's, which is what -Wattribute-alias objects to; nothrow matches what GCC
// knows of the target. Clang compares neither, and would take nothrow for an exception
// specification that the header's declaration lacks.
#if defined(__clang__)
TORVANE_API CDeferredCallQueue* TORVANE_CALL DPCQCreate(void) __attribute__((alias("ICCreate")));
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattribute-alias"
TORVANE_API CDeferredCallQueue* TORVANE_CALL DPCQCreate(void) __attribute__((nothrow, alias("ICCreate")));
#pragma GCC diagnostic pop
#endif
#endif

TORVANE_API uint32_t TORVANE_CALL ICInitialize(CIndexCreator* pIC, uint32_t dwMaxIndexNum) {
  return tv::IndexCreatorInitialize(pIC, dwMaxIndexNum) ? 1 : 0;
}

TORVANE_API uint32_t TORVANE_CALL ICAllocIndex(CIndexCreator* pIC) { return tv::IndexAlloc(pIC); }

TORVANE_API void TORVANE_CALL ICFreeIndex(CIndexCreator* pIC, uint32_t dwIndex) { tv::IndexFree(pIC, dwIndex); }

TORVANE_API uint32_t TORVANE_CALL ICGetIndexNum(CIndexCreator* pIC) { return pIC->dwIndexNum; }

TORVANE_API void TORVANE_CALL ICRelease(CIndexCreator* pIC) {
  if (pIC != nullptr) tv::IndexCreatorRelease(pIC);
}

}  // extern "C"

#include "containers/item_table.h"

#include "diag/diag.h"
#include "platform/general_heap.h"

namespace {

// What ITAddItem gives when the table is full.
constexpr uint32_t kNoItemIndex = TORVANE_IT_NO_INDEX;

// Reports an index that is not below the capacity or not in use; kept out of the delete,
// which it would otherwise slow down.
[[gnu::noinline, gnu::cold]] uint32_t RefuseDelete(uint32_t itemIndex) {
  tv::DebugReport(tv::kReportBufferSize, true, "Fail to ITDeleteItem,%u is invalid dwItemIndex", itemIndex);
  return 0;
}

}  // namespace

extern "C" {

// ITCreate is CreateResourcePool (exports/shared.cpp).

TORVANE_API uint32_t TORVANE_CALL ITInitialize(CItemTable* hIT, uint32_t dwMaxItemNum) {
  if (hIT == nullptr || hIT->dwMaxItemNum != 0) return 0;  // none, or already set up
  if (dwMaxItemNum == 0) return 1;

  uint32_t* seqList;
  IT_SLOT* slots;
  if (!tv::GeneralNewArrays(tv::Request(seqList, dwMaxItemNum), tv::Request(slots, dwMaxItemNum))) return 0;
  CIndexCreator* creator = tv::IndexCreatorCreate();
  if (creator == nullptr || !tv::IndexCreatorInitialize(creator, dwMaxItemNum)) {
    tv::GeneralFree(seqList);
    tv::GeneralFree(slots);
    if (creator != nullptr) tv::IndexCreatorRelease(creator);
    return 0;
  }
  hIT->pdwSeqList = seqList;
  hIT->pSlots = slots;
  hIT->pIndexCreator = creator;
  hIT->dwItemNum = 0;
  hIT->dwMaxItemNum = dwMaxItemNum;
  return 1;
}

TORVANE_API uint32_t TORVANE_CALL ITAddItem(CItemTable* hIT, uintptr_t dwItem) {
  if (hIT == nullptr) return kNoItemIndex;
  const uint32_t count = hIT->dwItemNum;
  if (count >= hIT->dwMaxItemNum) return kNoItemIndex;
  const INDEX_ENTRY* entry = tv::IndexTake(hIT->pIndexCreator);
  if (entry == nullptr) return kNoItemIndex;
  const uint32_t index = entry->dwIndex - 1;  // the creator counts from 1
  IT_SLOT& slot = hIT->pSlots[index];
  slot.dwItem = dwItem;
  slot.dwSeqPos = count;
  hIT->pdwSeqList[count] = index;
  hIT->dwItemNum = count + 1;
  return index;
}

TORVANE_API uint32_t TORVANE_CALL ITDeleteItem(CItemTable* hIT, uint32_t dwItemIndex) {
  if (hIT == nullptr) return 0;
  // Only an index in use may change the packed list and the count: one whose slot's packed
  // position leads back to it. (A slot not in use keeps a stale position, which is either
  // past the count or holds another index.)
  if (dwItemIndex >= hIT->dwMaxItemNum) return RefuseDelete(dwItemIndex);
  IT_SLOT* slots = hIT->pSlots;
  uint32_t* seqList = hIT->pdwSeqList;
  const uint32_t pos = slots[dwItemIndex].dwSeqPos;
  if (pos >= hIT->dwItemNum || seqList[pos] != dwItemIndex) return RefuseDelete(dwItemIndex);

  const uint32_t lastPos = hIT->dwItemNum - 1;
  const uint32_t last = seqList[lastPos];
  slots[dwItemIndex].dwItem = 0;
  seqList[pos] = last;
  slots[last].dwSeqPos = pos;
  seqList[lastPos] = 0;
  hIT->dwItemNum = lastPos;
  tv::IndexRelease(hIT->pIndexCreator, dwItemIndex + 1);
  return 1;
}

TORVANE_API uintptr_t TORVANE_CALL ITGetItem(CItemTable* hIT, uint32_t dwItemIndex) {
  if (hIT == nullptr || dwItemIndex >= hIT->dwMaxItemNum) return 0;
  return hIT->pSlots[dwItemIndex].dwItem;
}

TORVANE_API uintptr_t TORVANE_CALL ITGetItemSequential(CItemTable* hIT, uint32_t dwSeq) {
  if (hIT == nullptr || dwSeq >= hIT->dwItemNum) return 0;
  return hIT->pSlots[hIT->pdwSeqList[dwSeq]].dwItem;
}

// ITGetItemNum is QBHGetMaxBucketNum under a second name (exports/shared.cpp).

TORVANE_API void TORVANE_CALL ITRelease(CItemTable* hIT) {
  if (hIT == nullptr) return;
  if (hIT->pIndexCreator != nullptr) tv::IndexCreatorRelease(hIT->pIndexCreator);
  tv::GeneralFree(hIT->pdwSeqList);
  tv::GeneralFree(hIT->pSlots);
  tv::GeneralFree(hIT);
}

}  // extern "C"

#include "containers/item_table.h"

#include "diag/diag.h"
#include "memory/resource_cache.h"
#include "platform/general_heap.h"

namespace tv {

bool ItemTableInitialize(CItemTable* table, uint32_t maxItemNum) {
  if (table->dwMaxItemNum != 0) return false;  // already set up
  if (maxItemNum == 0) return true;

  uint32_t* seqList;
  IT_SLOT* slots;
  if (!GeneralNewArrays(Request(seqList, maxItemNum), Request(slots, maxItemNum))) return false;
  CIndexCreator* creator = IndexCreatorCreate();
  if (creator == nullptr || !IndexCreatorInitialize(creator, maxItemNum)) {
    GeneralFree(seqList);
    GeneralFree(slots);
    if (creator != nullptr) IndexCreatorRelease(creator);
    return false;
  }
  table->pdwSeqList = seqList;
  table->pSlots = slots;
  table->pIndexCreator = creator;
  table->dwItemNum = 0;
  table->dwMaxItemNum = maxItemNum;
  return true;
}

void ItemTableRelease(CItemTable* table) {
  if (table->pIndexCreator != nullptr) IndexCreatorRelease(table->pIndexCreator);
  GeneralFree(table->pdwSeqList);
  GeneralFree(table->pSlots);
  GeneralFree(table);
}

bool ItemDeleteRefused(uint32_t itemIndex) {
  DebugReport(kReportBufferSize, true, "Fail to ITDeleteItem,%u is invalid dwItemIndex", itemIndex);
  return false;
}

}  // namespace tv

extern "C" {

TORVANE_API uint32_t TORVANE_CALL ITInitialize(CItemTable* hIT, uint32_t dwMaxItemNum) {
  return tv::ItemTableInitialize(hIT, dwMaxItemNum) ? 1 : 0;
}

TORVANE_API uint32_t TORVANE_CALL ITAddItem(CItemTable* hIT, uintptr_t dwItem) { return tv::ItemAdd(hIT, dwItem); }

TORVANE_API uint32_t TORVANE_CALL ITDeleteItem(CItemTable* hIT, uint32_t dwItemIndex) {
  return tv::ItemDelete(hIT, dwItemIndex) ? 1 : 0;
}

TORVANE_API uintptr_t TORVANE_CALL ITGetItem(CItemTable* hIT, uint32_t dwItemIndex) {
  return tv::ItemGet(hIT, dwItemIndex);
}

TORVANE_API uintptr_t TORVANE_CALL ITGetItemSequential(CItemTable* hIT, uint32_t dwSeq) {
  return tv::ItemGetSequential(hIT, dwSeq);
}

TORVANE_API void TORVANE_CALL ITRelease(CItemTable* hIT) {
  if (hIT != nullptr) tv::ItemTableRelease(hIT);
}

}  // extern "C"

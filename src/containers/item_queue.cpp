#include "containers/item_queue.h"

#include "platform/general_heap.h"

namespace tv {

CItemQueue* ItemQueueCreate() { return GeneralNew<CItemQueue>(); }

bool ItemQueueBeginInitialize(CItemQueue* queue, uint32_t typeNum) {
  if (queue->pTypes != nullptr || queue->pBuffer != nullptr) return false;
  auto* types = GeneralNewArray<ITEM_TYPE>(typeNum);  // zeroed: every type undefined
  if (types == nullptr) return false;
  queue->pTypes = types;
  queue->dwTypeNum = typeNum;
  return true;
}

bool ItemQueueSetType(CItemQueue* queue, uint32_t typeIndex, uint32_t itemSize, uint32_t userValue,
                      uint32_t maxItemNum) {
  if (typeIndex >= queue->dwTypeNum || queue->pBuffer != nullptr) return false;
  auto* items = GeneralNewArray<uint8_t*>(maxItemNum);
  if (items == nullptr) return false;

  ITEM_TYPE& type = queue->pTypes[typeIndex];
  GeneralFree(type.ppItems);  // an earlier definition of this type
  type.dwTypeIndex = typeIndex;
  type.ppItems = items;
  type.dwMaxItemNum = maxItemNum;
  type.dwItemSize = itemSize;
  type.dwUserValue = userValue;
  return true;
}

uint8_t* ItemQueueEndInitialize(CItemQueue* queue) {
  if (queue->pBuffer != nullptr) return queue->pBuffer;
  uint64_t bufferSize = 0;
  for (uint32_t i = 0; i < queue->dwTypeNum; ++i) {
    // Positions are 32-bit. The product is checked before it is formed: near 2^32 items of
    // near 2^32 bytes, it would pass 2^64 and wrap to a small size.
    const ITEM_TYPE& type = queue->pTypes[i];
    const uint64_t recordSize = uint64_t{type.dwItemSize} + kItemRecordHeaderSize;
    if (type.dwMaxItemNum != 0 && recordSize > (UINT32_MAX - bufferSize) / type.dwMaxItemNum) return nullptr;
    bufferSize += recordSize * type.dwMaxItemNum;
  }
  // A queue of no room still gets a buffer: its address marks the queue ready.
  auto* buffer = GeneralNewArray<uint8_t>(bufferSize);
  if (buffer == nullptr) return nullptr;
  queue->pBuffer = buffer;
  queue->dwBufferSize = static_cast<uint32_t>(bufferSize);
  return buffer;
}

void ItemQueueClear(CItemQueue* queue) {
  queue->dwReadPos = 0;
  queue->dwWritePos = 0;
  queue->dwItemNum = 0;
  queue->dwReadNum = 0;
  for (uint32_t i = 0; i < queue->dwTypeNum; ++i) queue->pTypes[i].dwItemNum = 0;
}

void ItemQueueRelease(CItemQueue* queue) {
  GeneralFree(queue->pBuffer);
  for (uint32_t i = 0; i < queue->dwTypeNum; ++i) GeneralFree(queue->pTypes[i].ppItems);
  GeneralFree(queue->pTypes);
  GeneralFree(queue);
}

}  // namespace tv

extern "C" {

TORVANE_API CItemQueue* TORVANE_CALL CreateItemQueue(void) { return tv::ItemQueueCreate(); }

TORVANE_API uint32_t TORVANE_CALL BeginInitialize(CItemQueue* hItemQueue, uint32_t dwTypeNum) {
  return tv::ItemQueueBeginInitialize(hItemQueue, dwTypeNum) ? 1 : 0;
}

TORVANE_API uint32_t TORVANE_CALL SetType(CItemQueue* hItemQueue, uint32_t dwTypeIndex, uint32_t dwItemSize,
                                          uint32_t dwUserValue, uint32_t dwMaxItemNum) {
  return tv::ItemQueueSetType(hItemQueue, dwTypeIndex, dwItemSize, dwUserValue, dwMaxItemNum) ? 1 : 0;
}

TORVANE_API void* TORVANE_CALL EndInitialize(CItemQueue* hItemQueue) { return tv::ItemQueueEndInitialize(hItemQueue); }

TORVANE_API uint32_t TORVANE_CALL PushItem(CItemQueue* hItemQueue, uint32_t dwTypeIndex, const void* pItemData) {
  return tv::ItemQueuePush(hItemQueue, dwTypeIndex, pItemData) ? 1 : 0;
}

TORVANE_API void* TORVANE_CALL GetItemSeq(CItemQueue* hItemQueue, uint32_t* pdwTypeIndex, uint32_t* pdwUserValue) {
  return tv::ItemQueueReadNext(hItemQueue, pdwTypeIndex, pdwUserValue);
}

TORVANE_API void* TORVANE_CALL GetItem(CItemQueue* hItemQueue, uint32_t* pdwUserValue, uint32_t dwTypeIndex,
                                       uint32_t dwIndex) {
  return tv::ItemQueueGet(hItemQueue, pdwUserValue, dwTypeIndex, dwIndex);
}

TORVANE_API uint32_t TORVANE_CALL GetItemNum(CItemQueue* hItemQueue) { return hItemQueue->dwItemNum; }

TORVANE_API uint32_t TORVANE_CALL GetItemNumWithType(CItemQueue* hItemQueue, uint32_t dwTypeIndex) {
  return dwTypeIndex < hItemQueue->dwTypeNum ? hItemQueue->pTypes[dwTypeIndex].dwItemNum : 0;
}

TORVANE_API void TORVANE_CALL ResetReadPosition(CItemQueue* hItemQueue) {
  hItemQueue->dwReadNum = 0;
  hItemQueue->dwReadPos = 0;
}

TORVANE_API void TORVANE_CALL Clear(CItemQueue* hItemQueue) { tv::ItemQueueClear(hItemQueue); }

TORVANE_API void TORVANE_CALL ReleaseItemQueue(CItemQueue* hItemQueue) {
  if (hItemQueue != nullptr) tv::ItemQueueRelease(hItemQueue);
}

}  // extern "C"

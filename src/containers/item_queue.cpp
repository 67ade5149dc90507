/*
 * Types are declared in three steps: BeginInitialize with the type count, SetType for each type,
 * then EndInitialize, which sizes one buffer from every type's maximum and allocates it. The
 * buffer's presence closes the type steps and opens pushing. A push appends a record at the write
 * offset and stores its item's address in the type's pointer array. Items can then be read in push
 * order by GetItemSeq, or by type and number by GetItem. Clear rewinds offsets and counts without
 * freeing anything; ReleaseItemQueue frees it all.
 */
#include "containers/item_queue.h"

#include <cstring>

#include "platform/general_heap.h"

namespace {

// Bytes in front of every item in the buffer: its type number.
constexpr uint32_t kItemRecordHeaderSize = sizeof(uint32_t);

}  // namespace

extern "C" {

TORVANE_API CItemQueue* TORVANE_CALL CreateItemQueue(void) { return tv::GeneralNew<CItemQueue>(); }

TORVANE_API uint32_t TORVANE_CALL BeginInitialize(CItemQueue* hItemQueue, uint32_t dwTypeNum) {
  if (hItemQueue == nullptr || hItemQueue->pTypes != nullptr || hItemQueue->pBuffer != nullptr) return 0;
  auto* types = tv::GeneralNewArray<ITEM_TYPE>(dwTypeNum);  // zeroed: every type undefined
  if (types == nullptr) return 0;
  hItemQueue->pTypes = types;
  hItemQueue->dwTypeNum = dwTypeNum;
  return 1;
}

TORVANE_API uint32_t TORVANE_CALL SetType(CItemQueue* hItemQueue, uint32_t dwTypeIndex, uint32_t dwItemSize,
                                          uint32_t dwUserValue, uint32_t dwMaxItemNum) {
  // Refused once the buffer exists, since the buffer's size was summed from the types as they
  // stood.
  if (hItemQueue == nullptr || dwTypeIndex >= hItemQueue->dwTypeNum || hItemQueue->pBuffer != nullptr) return 0;
  auto* items = tv::GeneralNewArray<uint8_t*>(dwMaxItemNum);
  if (items == nullptr) return 0;

  ITEM_TYPE& type = hItemQueue->pTypes[dwTypeIndex];
  // Redefining a type replaces all its fields and frees its old pointer array; on a first
  // definition this field is still zero from the zeroed type array.
  tv::GeneralFree(type.ppItems);  // an earlier definition of this type
  type.dwTypeIndex = dwTypeIndex;
  type.ppItems = items;
  type.dwMaxItemNum = dwMaxItemNum;
  type.dwItemSize = dwItemSize;
  type.dwUserValue = dwUserValue;
  return 1;
}

TORVANE_API void* TORVANE_CALL EndInitialize(CItemQueue* hItemQueue) {
  if (hItemQueue == nullptr) return nullptr;
  if (hItemQueue->pBuffer != nullptr) return hItemQueue->pBuffer;
  uint64_t bufferSize = 0;
  for (uint32_t i = 0; i < hItemQueue->dwTypeNum; ++i) {
    // Positions are 32-bit. The product is checked before it is formed: near 2^32 items of
    // near 2^32 bytes, it would pass 2^64 and wrap to a small size.
    const ITEM_TYPE& type = hItemQueue->pTypes[i];
    const uint64_t recordSize = uint64_t{type.dwItemSize} + kItemRecordHeaderSize;
    // Take items of 2^31 bytes (records of 2^31 + 4) with a maximum of 2: they fail against (2^32
    // - 1) / 2 and are refused. Types with a maximum of 0 add nothing.
    if (type.dwMaxItemNum != 0 && recordSize > (UINT32_MAX - bufferSize) / type.dwMaxItemNum) return nullptr;
    bufferSize += recordSize * type.dwMaxItemNum;
  }
  // A queue of no room still gets a buffer: its address marks the queue ready.
  auto* buffer = tv::GeneralNewArray<uint8_t>(bufferSize);
  if (buffer == nullptr) return nullptr;
  hItemQueue->pBuffer = buffer;
  hItemQueue->dwBufferSize = static_cast<uint32_t>(bufferSize);
  return buffer;
}

TORVANE_API uint32_t TORVANE_CALL PushItem(CItemQueue* hItemQueue, uint32_t dwTypeIndex, const void* pItemData) {
  if (hItemQueue == nullptr || dwTypeIndex >= hItemQueue->dwTypeNum || hItemQueue->pBuffer == nullptr) return 0;
  ITEM_TYPE& type = hItemQueue->pTypes[dwTypeIndex];
  // A full type is refused. Every type is capped at the maximum the buffer was sized for, so
  // records never pass its end.
  if (type.dwItemNum >= type.dwMaxItemNum) return 0;
  uint8_t* record = hItemQueue->pBuffer + hItemQueue->dwWritePos;
  std::memcpy(record, &dwTypeIndex, kItemRecordHeaderSize);
  uint8_t* bytes = record + kItemRecordHeaderSize;
  // A zero-size type copies nothing, so pItemData is not read.
  if (type.dwItemSize != 0) std::memcpy(bytes, pItemData, type.dwItemSize);
  hItemQueue->dwWritePos += kItemRecordHeaderSize + type.dwItemSize;
  // The stored address is past the 4-byte header. With types of 8 and 2 bytes, pushing one of each
  // puts the first record at 0 (item at 4) and the second at 12 (item at 16). That leaves the
  // write offset at 18.
  type.ppItems[type.dwItemNum++] = bytes;
  ++hItemQueue->dwItemNum;
  return 1;
}

TORVANE_API void* TORVANE_CALL GetItemSeq(CItemQueue* hItemQueue, uint32_t* pdwTypeIndex, uint32_t* pdwUserValue) {
  if (hItemQueue == nullptr || hItemQueue->dwReadNum >= hItemQueue->dwItemNum) return nullptr;
  uint8_t* record = hItemQueue->pBuffer + hItemQueue->dwReadPos;
  uint32_t recordType;
  std::memcpy(&recordType, record, kItemRecordHeaderSize);
  // The record's type gives its length, which is how the next record is found; the count check
  // above, not the offset, ends the walk.
  const ITEM_TYPE& type = hItemQueue->pTypes[recordType];
  hItemQueue->dwReadPos += kItemRecordHeaderSize + type.dwItemSize;
  ++hItemQueue->dwReadNum;
  if (pdwTypeIndex != nullptr) *pdwTypeIndex = recordType;
  if (pdwUserValue != nullptr) *pdwUserValue = type.dwUserValue;
  return record + kItemRecordHeaderSize;
}

TORVANE_API void* TORVANE_CALL GetItem(CItemQueue* hItemQueue, uint32_t* pdwUserValue, uint32_t dwTypeIndex,
                                       uint32_t dwIndex) {
  if (hItemQueue == nullptr || dwTypeIndex >= hItemQueue->dwTypeNum) return nullptr;
  const ITEM_TYPE& type = hItemQueue->pTypes[dwTypeIndex];
  if (dwIndex >= type.dwItemNum) return nullptr;
  if (pdwUserValue != nullptr) *pdwUserValue = type.dwUserValue;
  return type.ppItems[dwIndex];
}

TORVANE_API uint32_t TORVANE_CALL GetItemNum(CItemQueue* hItemQueue) {
  return hItemQueue != nullptr ? hItemQueue->dwItemNum : 0;
}

TORVANE_API uint32_t TORVANE_CALL GetItemNumWithType(CItemQueue* hItemQueue, uint32_t dwTypeIndex) {
  if (hItemQueue == nullptr || dwTypeIndex >= hItemQueue->dwTypeNum) return 0;
  return hItemQueue->pTypes[dwTypeIndex].dwItemNum;
}

TORVANE_API void TORVANE_CALL ResetReadPosition(CItemQueue* hItemQueue) {
  if (hItemQueue == nullptr) return;
  hItemQueue->dwReadNum = 0;
  hItemQueue->dwReadPos = 0;
}

// The buffer and types stay, so pushes start again at offset 0 and overwrite the bytes behind
// pointers handed out earlier.
TORVANE_API void TORVANE_CALL Clear(CItemQueue* hItemQueue) {
  if (hItemQueue == nullptr) return;
  hItemQueue->dwReadPos = 0;
  hItemQueue->dwWritePos = 0;
  hItemQueue->dwItemNum = 0;
  hItemQueue->dwReadNum = 0;
  for (uint32_t i = 0; i < hItemQueue->dwTypeNum; ++i) hItemQueue->pTypes[i].dwItemNum = 0;
}

TORVANE_API void TORVANE_CALL ReleaseItemQueue(CItemQueue* hItemQueue) {
  if (hItemQueue == nullptr) return;
  tv::GeneralFree(hItemQueue->pBuffer);
  for (uint32_t i = 0; i < hItemQueue->dwTypeNum; ++i) tv::GeneralFree(hItemQueue->pTypes[i].ppItems);
  tv::GeneralFree(hItemQueue->pTypes);
  tv::GeneralFree(hItemQueue);
}

}  // extern "C"

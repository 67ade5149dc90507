// Typed item queue: fixed-size records of several types in one buffer, in push order.
//
// Every type has an item size, a maximum item count, the caller's 32-bit value, and an
// array of pointers to its items in the buffer (entry k: its k-th item), so an item is
// found either by walking the buffer or by type and number. The buffer is sized at
// initialisation for every type at its maximum, and a push is refused once its type is
// full, so records never run past the buffer and nothing is allocated afterwards.
//
// Buffer records: a 32-bit type number, then the item's bytes; back to back, unaligned.
// The queue's own records keep 4-byte packing, so on x86-64 too their fields lie without
// gaps in the order given here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "torvane.h"

#pragma pack(push, 4)
struct ITEM_TYPE {
  uint32_t dwTypeIndex;    // the type's own number; 0 in a type never defined
  uint32_t dwItemNum;      // items of this type pushed since the last clear
  uint32_t dwMaxItemNum;   // most items of this type; 0 in a type never defined
  uint32_t dwItemSize;     // bytes of one item
  uint32_t dwUserValue;    // the caller's value, returned with every item of the type
  uint8_t** ppItems;       // dwMaxItemNum entries: address of the k-th item in the buffer
};

struct CItemQueue {
  uint32_t dwTypeNum;      // number of types
  ITEM_TYPE* pTypes;       // dwTypeNum types
  uint8_t* pBuffer;        // the records; null until EndInitialize succeeds
  uint32_t dwBufferSize;   // bytes of pBuffer
  uint32_t dwWritePos;     // bytes filled by pushed records
  uint32_t dwReadPos;      // offset of the record GetItemSeq reads next
  uint32_t dwItemNum;      // items pushed since the last clear, all types
  uint32_t dwReadNum;      // items read by GetItemSeq since the last reset or clear
};
#pragma pack(pop)

static_assert(sizeof(ITEM_TYPE) == 5 * sizeof(uint32_t) + sizeof(void*), "ITEM_TYPE has no gaps");
static_assert(sizeof(CItemQueue) == 6 * sizeof(uint32_t) + 2 * sizeof(void*), "CItemQueue has no gaps");
#ifdef TORVANE_32BIT
static_assert(sizeof(ITEM_TYPE) == 24, "ITEM_TYPE is six 32-bit fields");
static_assert(sizeof(CItemQueue) == 32, "CItemQueue is eight 32-bit fields");
static_assert(offsetof(CItemQueue, dwBufferSize) == 12, "CItemQueue layout");
#endif

namespace tv {

// Bytes in front of every item in the buffer: its type number.
constexpr uint32_t kItemRecordHeaderSize = sizeof(uint32_t);

// A zeroed queue, or null when memory runs out.
CItemQueue* ItemQueueCreate();

// Allocates typeNum undefined types. False, changing nothing, when the queue already has
// its types or a buffer, or the array cannot be allocated.
bool ItemQueueBeginInitialize(CItemQueue* queue, uint32_t typeNum);

// Defines (or, before the buffer exists, redefines) one type. False, changing nothing, for
// a type not below the type count, once the buffer exists, or when the type's pointer
// array cannot be allocated.
bool ItemQueueSetType(CItemQueue* queue, uint32_t typeIndex, uint32_t itemSize, uint32_t userValue,
                      uint32_t maxItemNum);

// Allocates the buffer for every type at its maximum and returns it; the existing buffer
// on a second call. Null when the size does not fit 32 bits or the allocation fails.
uint8_t* ItemQueueEndInitialize(CItemQueue* queue);

// Frees the buffer, the types' arrays, the type array and the object.
void ItemQueueRelease(CItemQueue* queue);

// Forgets every item; types and buffer stay.
void ItemQueueClear(CItemQueue* queue);

inline bool ItemQueuePush(CItemQueue* queue, uint32_t typeIndex, const void* itemData) {
  if (typeIndex >= queue->dwTypeNum || queue->pBuffer == nullptr) return false;
  ITEM_TYPE& type = queue->pTypes[typeIndex];
  if (type.dwItemNum >= type.dwMaxItemNum) return false;
  uint8_t* record = queue->pBuffer + queue->dwWritePos;
  std::memcpy(record, &typeIndex, kItemRecordHeaderSize);
  uint8_t* bytes = record + kItemRecordHeaderSize;
  if (type.dwItemSize != 0) std::memcpy(bytes, itemData, type.dwItemSize);
  queue->dwWritePos += kItemRecordHeaderSize + type.dwItemSize;
  type.ppItems[type.dwItemNum++] = bytes;
  ++queue->dwItemNum;
  return true;
}

// The next item in push order with its type and the type's value (either output may be
// null); null, writing nothing, when every item has been read.
inline void* ItemQueueReadNext(CItemQueue* queue, uint32_t* typeIndex, uint32_t* userValue) {
  if (queue->dwReadNum >= queue->dwItemNum) return nullptr;
  uint8_t* record = queue->pBuffer + queue->dwReadPos;
  uint32_t recordType;
  std::memcpy(&recordType, record, kItemRecordHeaderSize);
  const ITEM_TYPE& type = queue->pTypes[recordType];
  queue->dwReadPos += kItemRecordHeaderSize + type.dwItemSize;
  ++queue->dwReadNum;
  if (typeIndex != nullptr) *typeIndex = recordType;
  if (userValue != nullptr) *userValue = type.dwUserValue;
  return record + kItemRecordHeaderSize;
}

// Item number index of a type, with the type's value; null, writing nothing, when the type
// is not below the type count or the index not below its item count.
inline void* ItemQueueGet(const CItemQueue* queue, uint32_t* userValue, uint32_t typeIndex, uint32_t index) {
  if (typeIndex >= queue->dwTypeNum) return nullptr;
  const ITEM_TYPE& type = queue->pTypes[typeIndex];
  if (index >= type.dwItemNum) return nullptr;
  if (userValue != nullptr) *userValue = type.dwUserValue;
  return type.ppItems[index];
}

}  // namespace tv

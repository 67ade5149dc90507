// Typed item queue: fixed-size records of several types in one buffer, in push order;
// what each export does is told in torvane.h.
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

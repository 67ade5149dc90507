// Deferred call queue: function calls recorded now and made later, in push order or by
// ascending priority; what each export does is told in torvane.h.
//
// Records lie back to back in one buffer: a DPC_RECORD header, then the call's argument
// words. A parallel array of SORT_PAIRs (priority, record address) is what the sorted run
// sorts. Both are allocated at initialisation; a push is one bounded copy and one store.
//
// Capacity is counted the same on every target: each call takes 12 + 4 x n bytes of
// dwBufferSize (its size with 32-bit words), and there is room for dwBufferSize / 32 calls.
// On x86-64 the words are 8 bytes, so a record really takes 20 + 8 x n bytes and the
// buffer is allocated kBufferScale times dwBufferSize; a record's place in it follows from
// the charges and the record count (RecordOffset, deferred_calls.cpp).
//
// A queued function may clear, run or release the queue that is running it. A count of
// clears and releases kept behind the order array (the six-field object has no room for it)
// tells a run to stop; a release during a run is left to the outermost run to carry out.
//
// The calls are made by a small assembly routine (deferred_calls.cpp) that copies the
// argument words onto the machine stack and calls the function.
#pragma once

#include <cstddef>
#include <cstdint>

#include "torvane.h"

struct CDeferredCallQueue {
  SORT_PAIR* pOrder;         // dwMaxRecordNum (priority, record) pairs, then a DPC_RUN_STATE
  uint32_t dwMaxRecordNum;   // most calls: dwBufferSize / 32
  uint32_t dwBufferSize;     // bytes of calls the queue holds, counted with 32-bit words
  uint8_t* pBuffer;          // the records; kBufferScale x dwBufferSize bytes
  uint32_t dwUsedSize;       // the charges of the queued records
  uint32_t dwRecordNum;      // calls queued
};

// One queued call. Its wArgNum argument words (uintptr_t, first argument first) follow it
// directly. Records keep 4-byte packing, so on x86-64 too they lie without gaps.
#pragma pack(push, 4)
struct DPC_RECORD {
  uint16_t wRecordSize;      // 12 + 4 x wArgNum: what the record takes of dwBufferSize
  uint16_t wArgNum;          // argument words
  DPC_FUNCTION pfnFunction;  // the function to call
  uintptr_t* pdwResult;      // where the result goes; null drops it
};
#pragma pack(pop)

// Kept right behind the order array.
struct DPC_RUN_STATE {
  uint32_t dwInterruptNum;   // clears and releases so far: a run stops when this changes
  uint32_t dwRunDepth;       // runs in progress (a queued function may start one)
  uint32_t bReleasePending;  // released during a run: the outermost run frees the queue
};

static_assert(sizeof(DPC_RECORD) == 2 * sizeof(uint16_t) + 2 * sizeof(void*), "DPC_RECORD has no gaps");
#ifdef TORVANE_32BIT
static_assert(sizeof(CDeferredCallQueue) == 24, "CDeferredCallQueue is six 32-bit fields");
static_assert(offsetof(CDeferredCallQueue, pBuffer) == 12, "CDeferredCallQueue layout");
static_assert(offsetof(CDeferredCallQueue, dwRecordNum) == 20, "CDeferredCallQueue layout");
static_assert(sizeof(DPC_RECORD) == 12, "DPC_RECORD is 12 bytes before its arguments");
static_assert(offsetof(DPC_RECORD, pfnFunction) == 4, "DPC_RECORD layout");
static_assert(offsetof(DPC_RECORD, pdwResult) == 8, "DPC_RECORD layout");
#endif

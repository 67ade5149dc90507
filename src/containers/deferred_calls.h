// Deferred call queue: function calls recorded now and made later, in push order or by
// ascending priority.
//
// Records lie back to back in one buffer: a DPC_RECORD header, then the call's argument
// words. A parallel array of SORT_PAIRs (priority, record address) is what the sorted run
// sorts. Both are allocated at initialisation; a push is one bounded copy and one store.
//
// Capacity is counted the same on every target: each call takes 12 + 4 x n bytes of
// dwBufferSize (its size with 32-bit words), and there is room for dwBufferSize / 32 calls.
// On x86-64 the words are 8 bytes, so a record really takes 20 + 8 x n bytes and the
// buffer is allocated kBufferScale times dwBufferSize; a record's place in it follows from
// the charges and the record count (RecordOffset).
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
#include <cstring>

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

namespace tv {

// Most arguments of one call: the charge 12 + 4 x n must fit wRecordSize.
constexpr uint32_t kMaxDeferredArgNum = 16380;
// What a record takes of dwBufferSize: its size with 32-bit words.
constexpr uint32_t kRecordBaseCharge = 12;
constexpr uint32_t kArgCharge = 4;
// dwBufferSize / kChargePerRecordSlot calls at most.
constexpr uint32_t kChargePerRecordSlot = 32;
// Bytes of record buffer per byte of charge: 2 on x86-64, whose words are twice as wide.
constexpr size_t kBufferScale = sizeof(uintptr_t) / kArgCharge;

static_assert(kRecordBaseCharge + kArgCharge * kMaxDeferredArgNum <= UINT16_MAX, "charges fit wRecordSize");
static_assert(sizeof(DPC_RECORD) <= kBufferScale * kRecordBaseCharge &&
                  sizeof(uintptr_t) == kBufferScale * kArgCharge,
              "every record fits kBufferScale times its charge");

// Where the next record goes, given the charges and the count of the records before it.
// With 32-bit words this is usedSize itself.
constexpr size_t RecordOffset(uint32_t usedSize, uint32_t recordNum) {
  return size_t{recordNum} * sizeof(DPC_RECORD) +
         kBufferScale * (size_t{usedSize} - size_t{recordNum} * kRecordBaseCharge);
}

inline DPC_RUN_STATE* RunStateOf(const CDeferredCallQueue* queue) {
  return reinterpret_cast<DPC_RUN_STATE*>(queue->pOrder + queue->dwMaxRecordNum);
}

// Allocates the buffer and the order array for bufferSize bytes of calls. False, changing
// nothing, when the queue is already set up or memory runs out. A size below 32 holds no
// call: nothing is allocated and the call succeeds.
bool DeferredQueueInitialize(CDeferredCallQueue* queue, uint32_t bufferSize);

// Calls of more words than this are queued out of line, with a call of memcpy; the words
// of the others are copied by a few moves, and the push stays a leaf function.
constexpr uint32_t kInlineCopyWordNum = 8;

// True when the queue can take a record of argNum words (at most kMaxDeferredArgNum): it
// holds fewer than its most calls, the record fits the rest of the buffer, and function and
// (with arguments) args are not null.
inline bool CanTakeRecord(const CDeferredCallQueue* queue, DPC_FUNCTION function, uint32_t argNum,
                          const uintptr_t* args) {
  const uint32_t charge = kRecordBaseCharge + kArgCharge * argNum;
  if (queue->dwRecordNum >= queue->dwMaxRecordNum || charge > queue->dwBufferSize - queue->dwUsedSize) return false;
  return function != nullptr && (argNum == 0 || args != nullptr);
}

// Where the next record goes.
inline uint8_t* NextRecord(const CDeferredCallQueue* queue) {
  return queue->pBuffer + RecordOffset(queue->dwUsedSize, queue->dwRecordNum);
}

// Fills in the header of the record at its place (whose words are copied already), names
// it in the order array and counts it. The header is written field by field: the record
// is packed, and assembling it elsewhere first would stall the stores on every push.
inline void CommitRecord(CDeferredCallQueue* queue, uint8_t* record, DPC_FUNCTION function, uint32_t argNum,
                         uintptr_t* result, int32_t priority) {
  const uint32_t charge = kRecordBaseCharge + kArgCharge * argNum;
  const uint16_t sizes[2] = {static_cast<uint16_t>(charge), static_cast<uint16_t>(argNum)};
  std::memcpy(record + offsetof(DPC_RECORD, wRecordSize), sizes, sizeof sizes);
  std::memcpy(record + offsetof(DPC_RECORD, pfnFunction), &function, sizeof function);
  std::memcpy(record + offsetof(DPC_RECORD, pdwResult), &result, sizeof result);
  const uint32_t recordNum = queue->dwRecordNum;
  SORT_PAIR* entry = queue->pOrder + recordNum;
  entry->iKey = priority;
  entry->dwValue = reinterpret_cast<uintptr_t>(record);
  queue->dwUsedSize += charge;
  queue->dwRecordNum = recordNum + 1;
}

// Word k of from to word k of to.
inline void CopyWord(uint8_t* to, const uintptr_t* from, uint32_t k) {
  std::memcpy(to + k * sizeof(uintptr_t), &from[k], sizeof(uintptr_t));
}

// Copies up to kInlineCopyWordNum words one by one, unrolled: word loads, since the caller
// has usually just stored them word by word (a wider load would stall on that).
inline void CopyFewWords(uint8_t* to, const uintptr_t* from, uint32_t num) {
  switch (num) {
    case 8: CopyWord(to, from, 7); [[fallthrough]];
    case 7: CopyWord(to, from, 6); [[fallthrough]];
    case 6: CopyWord(to, from, 5); [[fallthrough]];
    case 5: CopyWord(to, from, 4); [[fallthrough]];
    case 4: CopyWord(to, from, 3); [[fallthrough]];
    case 3: CopyWord(to, from, 2); [[fallthrough]];
    case 2: CopyWord(to, from, 1); [[fallthrough]];
    case 1: CopyWord(to, from, 0); [[fallthrough]];
    default: break;
  }
}
static_assert(kInlineCopyWordNum == 8, "CopyFewWords copies the words of a short call");

// DeferredQueuePush for calls of more than kInlineCopyWordNum words.
bool DeferredQueuePushMany(CDeferredCallQueue* queue, DPC_FUNCTION function, uint32_t argNum, const uintptr_t* args,
                           uintptr_t* result, int32_t priority);

// Queues a call. False, changing nothing, when the queue holds its most calls, the record
// does not fit the rest of the buffer, argNum is above kMaxDeferredArgNum, or function or
// (with arguments) args is null.
inline bool DeferredQueuePush(CDeferredCallQueue* queue, DPC_FUNCTION function, uint32_t argNum,
                              const uintptr_t* args, uintptr_t* result, int32_t priority) {
  if (argNum > kInlineCopyWordNum) return DeferredQueuePushMany(queue, function, argNum, args, result, priority);
  if (!CanTakeRecord(queue, function, argNum, args)) return false;
  uint8_t* record = NextRecord(queue);
  CopyFewWords(record + sizeof(DPC_RECORD), args, argNum);
  CommitRecord(queue, record, function, argNum, result, priority);
  return true;
}

// Makes the calls queued when the run begins, in push order.
void DeferredQueueRun(CDeferredCallQueue* queue);

// Sorts the order array by ascending priority and makes the calls in its order.
void DeferredQueueRunSorted(CDeferredCallQueue* queue);

// Forgets every call and stops any run in progress after its current call.
inline void DeferredQueueClear(CDeferredCallQueue* queue) {
  queue->dwUsedSize = 0;
  queue->dwRecordNum = 0;
  if (queue->pOrder != nullptr) ++RunStateOf(queue)->dwInterruptNum;
}

// Frees the arrays and the object; during a run, leaves that to the outermost run.
void DeferredQueueRelease(CDeferredCallQueue* queue);

}  // namespace tv

#include "containers/deferred_calls.h"

#include <cstring>
#include <new>

#include "containers/sort.h"
#include "platform/general_heap.h"
#include "platform/linkage.h"

// Calls function with wordNum pointer-sized words from words as its parameters, first word
// first, and returns its result. A queued call's argument count is known only at run time,
// so this routine lays the words out on the machine stack itself:
//  - i386: every word on the stack (stdcall and cdecl agree on that). The stack pointer is
//    put back from the frame afterwards, so it does not matter whether the function removed
//    its arguments (stdcall) or left them (cdecl).
//  - x86-64 (System V): the first six words in registers, the rest on the stack; al = 0
//    says that no vector registers carry arguments, should the function be variadic.
// The stack is 16-byte aligned at the call. Up to 16,380 words take 64 or 128 KiB, so the
// pages below the stack pointer are touched in order on the way down, as a stack that
// grows through a guard page requires (Windows).
//
// A naked function: the compiler supplies the symbol, section and unwind frame for the
// target's object format, and the body is all assembly. External linkage keeps the
// compiler from giving it a local calling convention of its own.
extern "C" __attribute__((naked)) TORVANE_HIDDEN uintptr_t TORVANE_CDECL
torvane_deferred_call(DPC_FUNCTION /*function*/, const void* /*words*/, uint32_t /*wordNum*/) {
#if defined(__x86_64__)
  __asm__(
#if defined(__CET__)
      "  endbr64\n"
#endif
      "  pushq %rbp\n"
#if defined(__GCC_HAVE_DWARF2_CFI_ASM)
      ".cfi_def_cfa_offset 16\n"
      ".cfi_offset %rbp, -16\n"
#endif
      "  movq %rsp, %rbp\n"
#if defined(__GCC_HAVE_DWARF2_CFI_ASM)
      ".cfi_def_cfa_register %rbp\n"
#endif
      "  movq %rdi, %r11\n"              // the function
      "  movq %rsi, %r10\n"              // the words
      "  movl %edx, %r9d\n"              // their count
      "  xorl %ecx, %ecx\n"              // words past the sixth go on the stack
      "  cmpl $6, %r9d\n"
      "  jbe 1f\n"
      "  leal -6(%r9), %ecx\n"
      "1:\n"
      "  leaq 0(,%rcx,8), %rax\n"
      "  movq %rsp, %rdx\n"
      "  subq %rax, %rdx\n"
      "  andq $-16, %rdx\n"              // the stack pointer at the call
      "2:\n"                             // touch each page on the way down
      "  leaq -4096(%rsp), %rax\n"
      "  cmpq %rdx, %rax\n"
      "  jbe 3f\n"
      "  movq %rax, %rsp\n"
      "  orl $0, (%rsp)\n"
      "  jmp 2b\n"
      "3:\n"
      "  movq %rdx, %rsp\n"
      "  testl %ecx, %ecx\n"
      "  jz 4f\n"
      "  leaq 48(%r10), %rsi\n"
      "  movq %rsp, %rdi\n"
      "  rep movsq\n"
      "4:\n"                             // the register words, as many as there are
      "  testl %r9d, %r9d\n"
      "  jz 5f\n"
      "  movq (%r10), %rdi\n"
      "  cmpl $1, %r9d\n"
      "  je 5f\n"
      "  movq 8(%r10), %rsi\n"
      "  cmpl $2, %r9d\n"
      "  je 5f\n"
      "  movq 16(%r10), %rdx\n"
      "  cmpl $3, %r9d\n"
      "  je 5f\n"
      "  movq 24(%r10), %rcx\n"
      "  cmpl $4, %r9d\n"
      "  je 5f\n"
      "  movq 32(%r10), %r8\n"
      "  cmpl $5, %r9d\n"
      "  je 5f\n"
      "  movq 40(%r10), %r9\n"
      "5:\n"
      "  xorl %eax, %eax\n"
      "  call *%r11\n"
      "  leave\n"
#if defined(__GCC_HAVE_DWARF2_CFI_ASM)
      ".cfi_def_cfa %rsp, 8\n"
#endif
      "  ret\n");
#elif defined(__i386__)
  __asm__(
      "  pushl %ebp\n"
#if defined(__GCC_HAVE_DWARF2_CFI_ASM)
      ".cfi_def_cfa_offset 8\n"
      ".cfi_offset %ebp, -8\n"
#endif
      "  movl %esp, %ebp\n"
#if defined(__GCC_HAVE_DWARF2_CFI_ASM)
      ".cfi_def_cfa_register %ebp\n"
#endif
      "  pushl %esi\n"
      "  pushl %edi\n"
#if defined(__GCC_HAVE_DWARF2_CFI_ASM)
      ".cfi_offset %esi, -12\n"
      ".cfi_offset %edi, -16\n"
#endif
      "  movl 16(%ebp), %ecx\n"          // the word count
      "  leal 0(,%ecx,4), %eax\n"
      "  movl %esp, %edx\n"
      "  subl %eax, %edx\n"
      "  andl $-16, %edx\n"              // the stack pointer at the call
      "1:\n"                             // touch each page on the way down
      "  leal -4096(%esp), %eax\n"
      "  cmpl %edx, %eax\n"
      "  jbe 2f\n"
      "  movl %eax, %esp\n"
      "  orl $0, (%esp)\n"
      "  jmp 1b\n"
      "2:\n"
      "  movl %edx, %esp\n"
      "  testl %ecx, %ecx\n"
      "  jz 3f\n"
      "  movl 12(%ebp), %esi\n"
      "  movl %esp, %edi\n"
      "  rep movsl\n"
      "3:\n"
      "  call *8(%ebp)\n"
      "  leal -8(%ebp), %esp\n"          // whatever the function removed
      "  popl %edi\n"
      "  popl %esi\n"
      "  popl %ebp\n"
#if defined(__GCC_HAVE_DWARF2_CFI_ASM)
      ".cfi_def_cfa %esp, 4\n"
#endif
      "  ret\n");
#else
#error "deferred calls are made for x86 and x86-64 only"
#endif
}

namespace {

// Most arguments of one call: the charge 12 + 4 x n must fit wRecordSize.
constexpr uint32_t kMaxDeferredArgNum = TORVANE_DPCQ_MAX_ARG_NUM;
// What a record takes of dwBufferSize: its size with 32-bit words.
constexpr uint32_t kRecordBaseCharge = 12;
constexpr uint32_t kArgCharge = 4;
// dwBufferSize / kChargePerRecordSlot calls at most.
constexpr uint32_t kChargePerRecordSlot = 32;
// Bytes of record buffer per byte of charge: 2 on x86-64, whose words are twice as wide.
constexpr size_t kBufferScale = sizeof(uintptr_t) / kArgCharge;
// Calls of more words than this are queued out of line, with a call of memcpy; the words
// of the others are copied by a few moves, and the push stays a leaf function.
constexpr uint32_t kInlineCopyWordNum = 8;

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

DPC_RUN_STATE* RunStateOf(const CDeferredCallQueue* queue) {
  return tv::TailOf<DPC_RUN_STATE>(queue->pOrder, queue->dwMaxRecordNum);
}

// ---- Pushing -------------------------------------------------------------------------------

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

// DPCQPushDPC for calls of more than kInlineCopyWordNum words. Kept out of line, so that
// the push of a few words saves no registers.
[[gnu::noinline]] uint32_t PushManyWords(CDeferredCallQueue* queue, DPC_FUNCTION function, uint32_t argNum,
                                         const uintptr_t* args, uintptr_t* result, int32_t priority) {
  if (argNum > kMaxDeferredArgNum) return 0;
  if (!CanTakeRecord(queue, function, argNum, args)) return 0;
  uint8_t* record = NextRecord(queue);
  std::memcpy(record + sizeof(DPC_RECORD), args, size_t{argNum} * sizeof(uintptr_t));
  CommitRecord(queue, record, function, argNum, result, priority);
  return 1;
}

// ---- Running -------------------------------------------------------------------------------

// A field of a packed record, read in place.
template <typename Field>
Field ReadField(const uint8_t* record, size_t offset) {
  Field value;
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}

// Bytes of a record with its argument words.
size_t RecordBytes(const uint8_t* record) {
  return sizeof(DPC_RECORD) + size_t{ReadField<uint16_t>(record, offsetof(DPC_RECORD, wArgNum))} * sizeof(uintptr_t);
}

// Everything the call needs is read from its record before the function runs: a function
// that clears the queue and pushes again writes new records over its own.
void MakeCall(const uint8_t* record) {
  auto* resultAddress = ReadField<uintptr_t*>(record, offsetof(DPC_RECORD, pdwResult));
  const uintptr_t result =
      torvane_deferred_call(ReadField<DPC_FUNCTION>(record, offsetof(DPC_RECORD, pfnFunction)),
                            record + sizeof(DPC_RECORD), ReadField<uint16_t>(record, offsetof(DPC_RECORD, wArgNum)));
  if (resultAddress != nullptr) *resultAddress = result;
}

void FreeQueue(CDeferredCallQueue* queue) {
  tv::GeneralFree(queue->pOrder);
  tv::GeneralFree(queue->pBuffer);
  tv::GeneralFree(queue);
}

// Registers a run; returns the interrupt count that it must keep seeing to go on.
uint32_t BeginRun(DPC_RUN_STATE* state) {
  ++state->dwRunDepth;
  return state->dwInterruptNum;
}

void EndRun(CDeferredCallQueue* queue, DPC_RUN_STATE* state) {
  if (--state->dwRunDepth == 0 && state->bReleasePending != 0) FreeQueue(queue);
}

}  // namespace

extern "C" {

// DPCQCreate is ICCreate (exports/shared.cpp).

TORVANE_API uint32_t TORVANE_CALL DPCQInitialize(CDeferredCallQueue* hDPCQ, uint32_t dwBufferSize) {
  if (hDPCQ == nullptr || hDPCQ->pBuffer != nullptr) return 0;
  const uint32_t maxRecordNum = dwBufferSize / kChargePerRecordSlot;
  if (maxRecordNum == 0) return 1;

  SORT_PAIR* order;
  uint8_t* buffer;
  if (!tv::GeneralNewArrays(tv::Request(order, tv::ArrayWithTail<DPC_RUN_STATE, SORT_PAIR>(maxRecordNum)),
                            tv::Request(buffer, uint64_t{dwBufferSize} * kBufferScale)))
    return 0;
  new (tv::TailOf<DPC_RUN_STATE>(order, maxRecordNum)) DPC_RUN_STATE{};
  hDPCQ->pOrder = order;
  hDPCQ->dwMaxRecordNum = maxRecordNum;
  hDPCQ->dwBufferSize = dwBufferSize;
  hDPCQ->pBuffer = buffer;
  hDPCQ->dwUsedSize = 0;
  hDPCQ->dwRecordNum = 0;
  return 1;
}

TORVANE_API uint32_t TORVANE_CALL DPCQPushDPC(CDeferredCallQueue* hDPCQ, DPC_FUNCTION pfnFunction, uint32_t dwArgNum,
                                              const uintptr_t* pdwArgs, uintptr_t* pdwResult, int32_t dwPriority) {
  if (hDPCQ == nullptr) return 0;
  if (dwArgNum > kInlineCopyWordNum) return PushManyWords(hDPCQ, pfnFunction, dwArgNum, pdwArgs, pdwResult, dwPriority);
  if (!CanTakeRecord(hDPCQ, pfnFunction, dwArgNum, pdwArgs)) return 0;
  uint8_t* record = NextRecord(hDPCQ);
  CopyFewWords(record + sizeof(DPC_RECORD), pdwArgs, dwArgNum);
  CommitRecord(hDPCQ, record, pfnFunction, dwArgNum, pdwResult, dwPriority);
  return 1;
}

TORVANE_API void TORVANE_CALL DPCQProcess(CDeferredCallQueue* hDPCQ) {
  if (hDPCQ == nullptr) return;
  const uint32_t recordNum = hDPCQ->dwRecordNum;
  if (recordNum == 0) return;
  DPC_RUN_STATE* state = RunStateOf(hDPCQ);
  const uint32_t interruptNum = BeginRun(state);
  const uint8_t* record = hDPCQ->pBuffer;
  for (uint32_t k = 0; k < recordNum; ++k) {
    const uint8_t* next = record + RecordBytes(record);
    MakeCall(record);
    if (state->dwInterruptNum != interruptNum) break;  // cleared or released by that call
    record = next;
  }
  EndRun(hDPCQ, state);
}

TORVANE_API void TORVANE_CALL DPCQProcessWithAscSort(CDeferredCallQueue* hDPCQ) {
  if (hDPCQ == nullptr) return;
  const uint32_t recordNum = hDPCQ->dwRecordNum;
  if (recordNum == 0) return;
  tv::SortIntAscending(hDPCQ->pOrder, recordNum);
  DPC_RUN_STATE* state = RunStateOf(hDPCQ);
  const uint32_t interruptNum = BeginRun(state);
  for (uint32_t k = 0; k < recordNum; ++k) {
    MakeCall(reinterpret_cast<const uint8_t*>(hDPCQ->pOrder[k].dwValue));
    if (state->dwInterruptNum != interruptNum) break;  // cleared or released by that call
  }
  EndRun(hDPCQ, state);
}

// Also stops any run in progress after its current call.
TORVANE_API void TORVANE_CALL DPCQClear(CDeferredCallQueue* hDPCQ) {
  if (hDPCQ == nullptr) return;
  hDPCQ->dwUsedSize = 0;
  hDPCQ->dwRecordNum = 0;
  if (hDPCQ->pOrder != nullptr) ++RunStateOf(hDPCQ)->dwInterruptNum;
}

// During a run, the freeing is left to the outermost run.
TORVANE_API void TORVANE_CALL DPCQRelease(CDeferredCallQueue* hDPCQ) {
  if (hDPCQ == nullptr) return;
  if (hDPCQ->pOrder != nullptr) {
    DPC_RUN_STATE* state = RunStateOf(hDPCQ);
    if (state->dwRunDepth != 0) {
      state->bReleasePending = 1;
      ++state->dwInterruptNum;
      return;
    }
  }
  FreeQueue(hDPCQ);
}

}  // extern "C"

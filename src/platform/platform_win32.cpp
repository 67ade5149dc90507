/*
 * Maps the platform interface straight onto Windows calls: VirtualAlloc reserves and then commits,
 * VirtualFree decommits and then releases, and the debugger, message and timing calls pass through
 * unchanged.
 */
#include "platform/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <intrin.h>

namespace tv::platform {

void* ReserveAddressSpace(size_t bytes) {
  if (bytes == 0) return nullptr;
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_READWRITE);
}

bool CommitPages(void* address, size_t bytes) {
  if (bytes == 0) return true;
  return VirtualAlloc(address, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void ReleaseAddressSpace(void* base, size_t bytes) {
  if (base == nullptr) return;
  // Release takes size 0 and the reservation's base and frees the whole range, so it comes after
  // the decommit of the given bytes.
  VirtualFree(base, bytes, MEM_DECOMMIT);
  VirtualFree(base, 0, MEM_RELEASE);
}

void WriteDebugString(const char* text) { OutputDebugStringA(text); }

void BreakIfDebuggerAttached() {
  if (IsDebuggerPresent()) DebugBreak();
}

void ShowMessageBox(const char* text, const char* caption) {
  MessageBoxA(nullptr, text, caption, MB_OK);
}

uint32_t TickCountMs() { return GetTickCount(); }

uint64_t ReadCycleCounter() { return __rdtsc(); }

}  // namespace tv::platform

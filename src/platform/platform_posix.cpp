#include "platform/platform.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/mman.h>
#include <unistd.h>
#include <x86intrin.h>

namespace tv::platform {

static uintptr_t PageSize() {
  static const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// The reservation is inaccessible and charges nothing. It is not marked MAP_NORESERVE:
// then making pages writable (the commit) charges them, and a commit the system cannot
// back fails here, as it does on Windows, instead of the process dying on first touch.
void* ReserveAddressSpace(size_t bytes) {
  if (bytes == 0) return nullptr;
  void* base = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return base == MAP_FAILED ? nullptr : base;
}

// Committed pages read as zero until first written (the pools rely on it). No transparent
// huge pages are asked for: they would spare a large pool most of its first-touch faults,
// but the first touch of a huge page may wait milliseconds while the kernel compacts
// memory, and a pool would hold 2 MB as soon as it is touched; a frame loop can afford
// neither.
bool CommitPages(void* address, size_t bytes) {
  if (bytes == 0) return true;
  const uintptr_t page = PageSize();
  const uintptr_t first = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(address) + bytes + page - 1) & ~(page - 1);
  return mprotect(reinterpret_cast<void*>(first), end - first, PROT_READ | PROT_WRITE) == 0;
}

void ReleaseAddressSpace(void* base, size_t bytes) {
  if (base != nullptr && bytes != 0) munmap(base, bytes);
}

void WriteDebugString(const char* text) {
  const size_t length = std::strlen(text);
  std::fwrite(text, 1, length, stderr);
  if (length == 0 || text[length - 1] != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
}

// A debugger on Linux is a tracer; the kernel names it in /proc/self/status.
static bool DebuggerAttached() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return false;
  char line[256];
  long tracer = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      tracer = std::strtol(line + 10, nullptr, 10);
      break;
    }
  }
  std::fclose(status);
  return tracer != 0;
}

void BreakIfDebuggerAttached() {
  if (DebuggerAttached()) std::raise(SIGTRAP);
}

void ShowMessageBox(const char* text, const char* /*caption*/) {
  std::fprintf(stderr, "Error: %s\n", text);
  std::fflush(stderr);
}

uint32_t TickCountMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

uint64_t ReadCycleCounter() { return __rdtsc(); }

}  // namespace tv::platform

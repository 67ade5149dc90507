// The few operating-system services the library needs, behind one small interface.
// Windows gets the native calls; other systems get close equivalents (see each function).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tv::platform {

// Virtual memory. A reservation takes address space only; pages become usable once
// committed, and the reservation never moves, so blocks carved from it never move either.
void* ReserveAddressSpace(size_t bytes);                // null on failure
bool CommitPages(void* address, size_t bytes);          // whole pages, zero until written; false when not backed
void ReleaseAddressSpace(void* base, size_t bytes);     // decommits and releases it all

// Debugger channel: one message per call (standard error here, one line per message).
void WriteDebugString(const char* text);
// Stops an attached debugger once; does nothing when no debugger is attached.
void BreakIfDebuggerAttached();

// A modal message with an OK button; here a line on standard error, and the caller goes on.
void ShowMessageBox(const char* text, const char* caption);

uint32_t TickCountMs();        // milliseconds, monotonic, wrapping at 32 bits
uint64_t ReadCycleCounter();   // processor time-stamp counter

// Flushes and closes a file written through the C runtime: false when any of its bytes did
// not reach the file. The flush is a step of its own, since a close may report success for a
// buffer it failed to write (Windows' C runtime does so under Wine on a full disk).
inline bool CloseWrittenFile(std::FILE* file) {
  const bool flushed = std::fflush(file) == 0;
  const bool closed = std::fclose(file) == 0;
  return flushed && closed;
}

}  // namespace tv::platform

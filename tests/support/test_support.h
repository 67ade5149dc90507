// Helpers shared by the tests and the stress program (no GoogleTest here).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tv::test {

// Runs fn and returns what it wrote to the debugger channel and showed in message boxes, as a
// Linux run shows both on standard error: each message followed by a line feed unless it ends
// with one, each box as "Error: " and its text on a line. On Windows the channel is
// OutputDebugStringA, whose messages a vectored exception handler takes before a debugger
// would, and a hook reads each message box as it opens and closes it as OK would.
template <typename Fn>
std::string CaptureDebugOutput(Fn&& fn);

void BeginCapture();
std::string EndCapture();

template <typename Fn>
std::string CaptureDebugOutput(Fn&& fn) {
  BeginCapture();
  fn();
  return EndCapture();
}

#if defined(_WIN32)
// What fn sent to the debugger channel and showed in message boxes, exactly as sent and in
// the order it happened.
struct Shown {
  enum Kind { kDebugMessage, kMessageBox };
  Kind kind;
  std::string text;
  std::string caption;  // a message box's
};

template <typename Fn>
std::vector<Shown> CaptureShown(Fn&& fn);

std::vector<Shown> EndCaptureShown();

template <typename Fn>
std::vector<Shown> CaptureShown(Fn&& fn) {
  BeginCapture();
  fn();
  return EndCaptureShown();
}
#endif

// A function's address as the program has it at run time. Two names of one function (an
// alias) have one address, but a compiler may take two declarations to be distinct functions
// and fold a comparison of their addresses to false; it cannot see through the volatile.
template <typename Function>
uintptr_t CodeAddress(Function* function) {
  const volatile uintptr_t address = reinterpret_cast<uintptr_t>(function);
  return address;
}

// Writes a test program's own report where the terminal sees it, also while a capture runs.
void WriteReport(const std::string& text);

// FNV-1a over the bytes of every record added: a digest of results, taken on one target and
// compared on another.
struct Digest {
  uint64_t value = 1469598103934665603ull;
  template <typename T>
  void Add(const T& record) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&record);
    for (size_t i = 0; i < sizeof record; ++i) value = (value ^ p[i]) * 1099511628211ull;
  }
};

// Bytes of this process held in memory now (resident set, Windows' working set), or 0 when
// the system does not say.
uint64_t ResidentBytes();

// The system's overcommit policy (0 guesses, 1 always grants, 2 counts strictly), or -1
// where there is none to read (Windows).
int OvercommitPolicy();

// Formats a pointer as the reports do: lower-case hexadecimal, no prefix, no leading zeros.
std::string Hex(const void* address);

}  // namespace tv::test

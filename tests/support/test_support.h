// Helpers shared by the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tv::test {

// Runs fn and returns what it wrote to the debugger channel (standard error here).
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

// Bytes of this process held in memory now (VmRSS), or 0 when the system does not say.
uint64_t ResidentBytes();

// The system's overcommit policy (0 guesses, 1 always grants, 2 counts strictly), or -1.
int OvercommitPolicy();

// Formats a pointer as the reports do: lower-case hexadecimal, no prefix, no leading zeros.
std::string Hex(const void* address);

}  // namespace tv::test

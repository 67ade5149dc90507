// Helpers shared by the tests.
#pragma once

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

// Formats a pointer as the reports do: lower-case hexadecimal, no prefix, no leading zeros.
std::string Hex(const void* address);

}  // namespace tv::test

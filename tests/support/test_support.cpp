#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tv::test {

void BeginCapture() { testing::internal::CaptureStderr(); }

std::string EndCapture() { return testing::internal::GetCapturedStderr(); }

std::string Hex(const void* address) {
  char text[32];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
  return text;
}

}  // namespace tv::test

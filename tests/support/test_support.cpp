#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tv::test {

void BeginCapture() { testing::internal::CaptureStderr(); }

std::string EndCapture() { return testing::internal::GetCapturedStderr(); }

uint64_t ResidentBytes() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  unsigned long long kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmRSS: %llu kB", &kib) == 1) break;
  }
  std::fclose(status);
  return uint64_t{kib} * 1024;
}

int OvercommitPolicy() {
  FILE* file = std::fopen("/proc/sys/vm/overcommit_memory", "r");
  if (file == nullptr) return -1;
  int policy = -1;
  if (std::fscanf(file, "%d", &policy) != 1) policy = -1;
  std::fclose(file);
  return policy;
}

std::string Hex(const void* address) {
  char text[32];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
  return text;
}

}  // namespace tv::test

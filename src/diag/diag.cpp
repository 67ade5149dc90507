#include "diag/diag.h"

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace tv {

constexpr uint32_t kWindowMs = 1000;

uint32_t EndAnalyzeAt(ANALYZE_INFO* info, uint64_t counter, uint32_t tick) {
  info->qwElapsedCount = counter - info->qwStartCount;
  // Signed difference, so that a wrap of the 32-bit tick still reads as a short interval.
  const int32_t sinceWindowStart = static_cast<int32_t>(tick - info->dwWindowStartTick);
  if (sinceWindowStart < static_cast<int32_t>(kWindowMs)) {
    ++info->dwCallNum;
    return 0;
  }
  info->dwWindowStartTick = tick;
  info->dwCallsPerSecond = info->dwCallNum;
  info->dwCallNum = 0;
  return 1;
}

void PreconditionFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: internal precondition failed: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

uint32_t FormatBounded(char* buffer, size_t size, const char* format, va_list args) {
  if (size == 0 || size > 0x7FFFFFFF) return kStatusInvalidParameter;
  const int length = std::vsnprintf(buffer, size, format, args);
  buffer[size - 1] = '\0';  // vsnprintf terminates too; this also covers an encoding error
  if (length < 0 || static_cast<size_t>(length) > size - 1) return kStatusInsufficientBuffer;
  return kStatusOk;
}

void DebugReport(uint32_t bufferSize, bool bBreak, const char* format, ...) {
  char buffer[kLeakReportBufferSize];
  const size_t size = bufferSize < sizeof buffer ? bufferSize : sizeof buffer;
  va_list args;
  va_start(args, format);
  const uint32_t status = FormatBounded(buffer, size, format, args);
  va_end(args);
  if (status == kStatusInvalidParameter) return;  // nothing was formatted
  platform::WriteDebugString(buffer);
  if (bBreak) platform::BreakIfDebuggerAttached();
}

}  // namespace tv

extern "C" {

TORVANE_API void TORVANE_CDECL BeginAnalyze(ANALYZE_INFO* pInfo) {
  pInfo->qwStartCount = tv::platform::ReadCycleCounter();
}

TORVANE_API uint32_t TORVANE_CDECL EndAnalyze(ANALYZE_INFO* pInfo) {
  const uint64_t counter = tv::platform::ReadCycleCounter();
  return tv::EndAnalyzeAt(pInfo, counter, tv::platform::TickCountMs());
}

// Must stay a real call: the return address is the caller's next instruction.
TORVANE_API __attribute__((noinline)) void TORVANE_CALL GetEIP(uintptr_t* pdwEIP) {
  *pdwEIP = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
}

}  // extern "C"

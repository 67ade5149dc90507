// Profiling and the debug report through which pools and tables tell a developer about
// misuse. Reports go to the debugger channel and never end the program.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "torvane.h"

namespace tv {

constexpr uint32_t kStatusOk = 0;
constexpr uint32_t kStatusInvalidParameter = 0x80070057;
constexpr uint32_t kStatusInsufficientBuffer = 0x8007007A;

// Stack buffer sizes of the reports: misuse reports, and the heap's leak lines.
constexpr uint32_t kReportBufferSize = 128;
constexpr uint32_t kLeakReportBufferSize = 512;

// Formats into buffer, writing at most size - 1 characters and always a terminator.
// Returns kStatusInvalidParameter (buffer untouched) for a size of 0 or above 0x7FFFFFFF,
// kStatusInsufficientBuffer when the text was cut, otherwise kStatusOk.
uint32_t FormatBounded(char* buffer, size_t size, const char* format, va_list args);

// Formats into a stack buffer of bufferSize bytes (at most kLeakReportBufferSize), writes
// it to the debugger channel, and with bBreak stops an attached debugger once.
void DebugReport(uint32_t bufferSize, bool bBreak, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// Internal preconditions, stated where a function relies on them: checked in the test
// builds (TORVANE_ASSERTS, which the x64-asan and x86 presets set), nothing in release. They
// are never used on the exports' documented inputs, which keep their failure values.
#if defined(TORVANE_ASSERTS)
#define TORVANE_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : ::tv::PreconditionFailed(#condition, __FILE__, __LINE__))
#else
#define TORVANE_ASSERT(condition) static_cast<void>(0)
#endif

// Writes which precondition failed, and where, to standard error and aborts.
[[noreturn]] void PreconditionFailed(const char* condition, const char* file, int line);

// EndAnalyze with the counter and tick given, so that the window logic can be driven
// with chosen values.
uint32_t EndAnalyzeAt(ANALYZE_INFO* info, uint64_t counter, uint32_t tick);

}  // namespace tv

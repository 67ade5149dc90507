// What every harness shares: the fuzzer's bytes read as small choices, and a loud stop
// when the library and the harness's model disagree.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Operations one input may run: enough to fill the small containers several times over,
// few enough that every input takes well under a millisecond.
constexpr int kMaxOperations = 160;

// Reads the input front to back. Past its end every read gives 0, so any input decodes
// to some sequence of operations.
struct ByteReader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;

  bool AtEnd() const { return pos >= size; }
  uint8_t Byte() { return pos < size ? data[pos++] : 0; }
  // A value from 0 to n - 1; n may be up to 2^16.
  uint32_t Below(uint32_t n) {
    const uint32_t raw = n <= 256 ? Byte() : (uint32_t{Byte()} | uint32_t{Byte()} << 8);
    return raw % n;
  }
  uint32_t Word() {
    uint32_t value = 0;
    for (int k = 0; k < 4; ++k) value |= uint32_t{Byte()} << (8 * k);
    return value;
  }
  // A pick from a short list of values.
  template <typename T, size_t N>
  T OneOf(const T (&values)[N]) {
    return values[Below(N)];
  }
};

// Prints what went wrong and stops the run, so libFuzzer keeps the input as a crash.
[[noreturn]] __attribute__((format(printf, 1, 2))) inline void Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fputs("model mismatch: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  std::abort();
}

// With TORVANE_FUZZ_TRACE set in the environment, the harnesses print every call they make
// as they make it: run one saved input that way to read it as a sequence of calls.
inline bool Tracing() {
  static const bool on = std::getenv("TORVANE_FUZZ_TRACE") != nullptr;
  return on;
}

__attribute__((format(printf, 1, 2))) inline void Trace(const char* format, ...) {
  if (!Tracing()) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
}

inline void Expect(bool holds, const char* what) {
  if (!holds) Fail("%s", what);
}

}  // namespace fuzz

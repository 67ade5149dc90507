// What every harness shares: the fuzzer's bytes read as small choices, a loud stop when
// the library and the harness's model disagree, and the run of one input.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

// Fills the words of a buffer that a call must leave alone.
constexpr uintptr_t kUnwrittenWord = 0x5A5A5A5A;

// For the calls that write up to maxNum items into a buffer and return how many they wrote,
// made as list(buffer, maxNum): runs one on a buffer with two words to spare, all
// kUnwrittenWord, and checks that it wrote the first maxNum items of want in order and
// nothing past them.
template <typename List>
void ExpectFirstItems(const char* call, const std::vector<uintptr_t>& want, uint32_t maxNum, List list) {
  std::vector<uintptr_t> got(maxNum + size_t{2}, kUnwrittenWord);
  const uint32_t count = list(got.data(), maxNum);
  Trace("%s(max %u) = %u", call, maxNum, count);
  const size_t wantNum = std::min<size_t>(want.size(), maxNum);
  if (count != wantNum) Fail("%s(max %u) gave %u items, model %zu", call, maxNum, count, wantNum);
  for (uint32_t k = 0; k < count; ++k) {
    if (got[k] != want[k]) Fail("%s(max %u): item %u differs from the model's", call, maxNum, k);
  }
  for (size_t k = count; k < got.size(); ++k) {
    if (got[k] != kUnwrittenWord) Fail("%s(max %u) wrote past its count", call, maxNum);
  }
}

// Runs one input through a new harness: the harness reads the input through its member in
// and makes its calls in Run. A harness that the library calls back finds it through
// *current, set for the length of the run.
template <typename Harness>
int RunInput(const uint8_t* data, size_t size, Harness** current = nullptr) {
  Harness harness;
  harness.in = ByteReader{data, size};
  if (current != nullptr) *current = &harness;
  harness.Run();
  if (current != nullptr) *current = nullptr;
  return 0;
}

}  // namespace fuzz

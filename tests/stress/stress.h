// Shared pieces of the stress program: the one random stream of a run, the failure report
// (seed, step, family, the operations in progress, expected and seen), and the interface
// every family implements.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "test_support.h"
#include "torvane.h"

namespace stress {

// xoshiro256** seeded through splitmix64: the same numbers on every target, so a seed
// printed by a failing run replays the same operations.
class Rng {
 public:
  explicit Rng(uint64_t seed);
  uint64_t Next();
  uint32_t Below(uint32_t bound);  // uniform enough in [0, bound); bound > 0
  uint32_t Range(uint32_t low, uint32_t high) { return low + Below(high - low + 1); }
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  bool Percent(uint32_t p) { return Below(100) < p; }
  uintptr_t Word() { return static_cast<uintptr_t>(Next()); }

 private:
  uint64_t state_[4];
};

// The stream every family and every callback draws from.
Rng& Random();
void SeedRandom(uint64_t seed);

// Where the run is, for the failure report.
struct RunContext {
  uint64_t seed = 0;
  uint64_t step = 0;
  const char* family = "";
  std::vector<std::string> operations;  // outermost first; callbacks add theirs
};
RunContext& Context();

// Names an operation for the length of a scope; nested scopes show the path through
// callbacks ("VBHDeleteWithKey > callback > VBHInsert").
class OpScope {
 public:
  explicit OpScope(std::string name) { Context().operations.push_back(std::move(name)); }
  ~OpScope() { Context().operations.pop_back(); }
  OpScope(const OpScope&) = delete;
  OpScope& operator=(const OpScope&) = delete;
};

// Prints the report and ends the program with status 1.
[[noreturn]] void Fail(const std::string& what, const std::string& expected, const std::string& seen);

template <typename T>
std::string Text(const T& value);

template <typename T>
std::string TextOfVector(const std::vector<T>& values) {
  std::string text = "[";
  for (size_t k = 0; k < values.size(); ++k) {
    if (k == 32) {
      text += ", ... (" + std::to_string(values.size()) + " in all)";
      break;
    }
    if (k != 0) text += ", ";
    text += Text(values[k]);
  }
  return text + "]";
}

template <typename T>
std::string Text(const T& value) {
  std::ostringstream out;
  if constexpr (std::is_same_v<T, bool>) {
    out << (value ? "true" : "false");
  } else if constexpr (std::is_integral_v<T>) {
    if constexpr (std::is_signed_v<T>) {
      out << static_cast<long long>(value);
    } else {
      out << static_cast<unsigned long long>(value) << " (0x" << std::hex << static_cast<unsigned long long>(value)
          << ")";
    }
  } else if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
    out << "address 0x" << std::hex << reinterpret_cast<uintptr_t>(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    out << '"' << value << '"';
  } else {
    return TextOfVector(value);
  }
  return out.str();
}

template <typename A, typename B>
void ExpectEq(const char* what, const A& expected, const B& seen) {
  if (!(expected == seen)) Fail(what, Text(expected), Text(seen));
}

inline void Expect(bool holds, const char* what) {
  if (!holds) Fail(what, "true", "false");
}

// How often a text occurs in another.
size_t CountOf(const std::string& text, const std::string& part);

// A capacity for a new object: half the time at most 8, so that limits are met often.
inline uint32_t SmallCapacity(uint32_t most) {
  return Random().OneIn(2) ? Random().Range(1, 8) : Random().Range(1, most);
}

// How often an object's adds win over its removals, drawn once per object: some fill up
// and meet their limits, others drain.
inline uint32_t FillPercent() { return Random().Range(30, 80); }

// A value that fills the whole word on every target and differs for every n.
inline uintptr_t DistinctWord(uint64_t n) {
  return static_cast<uintptr_t>((n + 1) * 0x9E3779B97F4A7C15ull ^ 0x5A5A000000000000ull);
}

// ---- The two bucket hashes ------------------------------------------------------------

// An item listing cut short: list(buffer, maxNum) writes the first maxNum items and returns
// how many it wrote, which must be the first of all.
template <typename List>
void ExpectFirstItems(std::vector<uintptr_t> all, uint32_t maxNum, List list) {
  std::vector<uintptr_t> items(maxNum + 1, 0);
  items.resize(list(items.data(), maxNum));
  all.resize(std::min<size_t>(all.size(), maxNum));
  ExpectEq("the first items in bucket order", all, items);
}

// One family of the library driven against its model. Step picks an operation, runs it
// and checks the family's whole state against the model afterwards.
class Family {
 public:
  virtual ~Family() = default;
  virtual const char* Name() const = 0;
  virtual void Step() = 0;
};

std::unique_ptr<Family> MakeStaticPoolFamily();
std::unique_ptr<Family> MakeIndexCreatorFamily();
std::unique_ptr<Family> MakeItemTableFamily();
std::unique_ptr<Family> MakeQuickHashFamily();
std::unique_ptr<Family> MakeVarHashFamily();
std::unique_ptr<Family> MakeResourceCacheFamily();
std::unique_ptr<Family> MakeItemQueueFamily();
std::unique_ptr<Family> MakeSearchTreeFamily();
std::unique_ptr<Family> MakeDeferredCallFamily();
std::unique_ptr<Family> MakeVariableHeapFamily();
std::unique_ptr<Family> MakeSortFamily();
std::unique_ptr<Family> MakeSortLinkFamily();

}  // namespace stress

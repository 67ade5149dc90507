// The quicksort of QSort* step by step, as the engine's callers know it: push (lo, hi);
// pop; the i and j scans; push the right part and then the left part, which is taken next.
// The stack grows as it likes, and nothing is skipped: an array in order or reversed takes
// its quadratic run of scans here. The order of equal keys that the library leaves is the
// one this model leaves, so the unit test and the stress program hold every sort to it,
// pair for pair. No GoogleTest here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "torvane.h"

namespace tv::test {

// The left test of each order: a pair that passes it stays left of the pivot. A NaN key
// passes none.
inline bool IntAscendingLeft(const SORT_PAIR& pair, const SORT_PAIR& pivot) { return pair.iKey <= pivot.iKey; }
inline bool IntDescendingLeft(const SORT_PAIR& pair, const SORT_PAIR& pivot) { return pair.iKey >= pivot.iKey; }
inline bool FloatAscendingLeft(const SORT_PAIR& pair, const SORT_PAIR& pivot) { return pair.flKey <= pivot.flKey; }
inline bool FloatDescendingLeft(const SORT_PAIR& pair, const SORT_PAIR& pivot) { return pair.flKey >= pivot.flKey; }

// Sorts pairs with the left test left(pair, pivot). Returns the most ranges that were
// pending at once.
template <typename Left>
size_t SortModel(std::vector<SORT_PAIR>& pairs, Left left) {
  struct Range {
    uint32_t lo, hi;
  };
  if (pairs.size() < 2) return 0;
  std::vector<Range> stack{{0, static_cast<uint32_t>(pairs.size()) - 1}};
  size_t deepest = 1;
  while (!stack.empty()) {
    const Range range = stack.back();
    stack.pop_back();
    const uint32_t lo = range.lo, hi = range.hi;
    if (hi - lo + 1 <= 1) continue;
    const SORT_PAIR pivot = pairs[hi];
    uint32_t i = lo, j = hi - 1;
    bool pivotIsLast = false;
    for (;;) {
      while (left(pairs[i], pivot)) {
        if (i == hi - 1) {
          pivotIsLast = true;
          break;
        }
        ++i;
      }
      if (pivotIsLast) break;
      bool met = false;
      while (!met) {
        if (!left(pairs[j], pivot)) {  // passes the right test
          if (i >= j) {
            met = true;
          } else {
            --j;
          }
        } else {
          break;
        }
      }
      if (met) break;
      std::swap(pairs[i], pairs[j]);
    }
    if (pivotIsLast) {
      stack.push_back({lo, hi - 1});
    } else {
      std::swap(pairs[i], pairs[hi]);
      stack.push_back({i + 1, hi});
      if (i != 0) stack.push_back({lo, i - 1});
    }
    deepest = std::max(deepest, stack.size());
  }
  return deepest;
}

}  // namespace tv::test

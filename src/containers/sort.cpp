// The four sorts are one quicksort: the last pair of a range is the pivot, an i scan from
// the left and a j scan from the right swap pairs across it, and the pivot then moves to
// where the scans met. The order of equal keys that comes out of this is visible to
// callers (the deferred call queue runs equal priorities in it), so every target must
// produce exactly the same array.
//
// The partitions of a range are disjoint and each is sorted by what lies inside it alone,
// so the order in which pending ranges are taken does not change the result. The smaller
// part is always taken first and the larger one waits, which bounds the pending ranges at
// log2 of the pair count; they live in a fixed array on the machine stack. A range whose
// pivot stays last is checked for being in order already, in which case the quicksort
// would move nothing in it and it is done at once.
//
// Before the quicksort starts, one look at the whole array settles the shapes whose result
// is known without its steps: in order (all keys equal included), nothing moves; distinct
// keys in the opposite order, the array reversed. These are the quicksort's quadratic
// inputs that callers meet (a frame's calls pushed far first and sorted nearest first);
// the look costs a random array about three comparisons, as each pair rules one shape out.
#include "containers/sort.h"

#include <algorithm>
#include <utility>

namespace {

// Most ranges that can be pending at once: each waiting range is at least as large as the
// one taken in its place, and a split leaves two ranges of two or more pairs only in a
// range of five or more, so 2^32 pairs give at most 30.
constexpr uint32_t kMaxPendingRanges = 32;

// Each order names its key and its left test: the test a key must pass to stay left of
// the pivot. The right test is its negation, so every key passes exactly one of them and
// the scans always make progress, NaN keys included (a NaN passes no left test). Before is
// strictly before in the order: false for equal keys (-0.0 and +0.0 too) and for NaN.
struct IntAscending {
  static int32_t Key(const SORT_PAIR& pair) { return pair.iKey; }
  static bool Left(int32_t key, int32_t pivot) { return key <= pivot; }
  static bool Before(int32_t a, int32_t b) { return a < b; }
};
struct IntDescending {
  static int32_t Key(const SORT_PAIR& pair) { return pair.iKey; }
  static bool Left(int32_t key, int32_t pivot) { return key >= pivot; }
  static bool Before(int32_t a, int32_t b) { return a > b; }
};
struct FloatAscending {
  static float Key(const SORT_PAIR& pair) { return pair.flKey; }
  static bool Left(float key, float pivot) { return key <= pivot; }
  static bool Before(float a, float b) { return a < b; }
};
struct FloatDescending {
  static float Key(const SORT_PAIR& pair) { return pair.flKey; }
  static bool Left(float key, float pivot) { return key >= pivot; }
  static bool Before(float a, float b) { return a > b; }
};

struct Range {
  uint32_t lo, hi;  // both inclusive
};

// True when every pair of [lo, hi] passes the left test against the pair after it. The
// quicksort moves nothing in such a range: its pivot is its largest key (in the order's
// sense), so the i scan runs to the end, and the range one shorter is again in order.
// Recognising it here saves the quadratic run of scans that would find exactly that.
template <typename Order>
[[gnu::noinline]] bool InOrder(const SORT_PAIR* pairs, uint32_t lo, uint32_t hi) {
  for (uint32_t k = lo; k < hi; ++k) {
    if (!Order::Left(Order::Key(pairs[k]), Order::Key(pairs[k + 1]))) return false;
  }
  return true;
}

// True when every pair of [lo, hi] is strictly after the pair after it. The keys are then
// all different under the order's comparison, so the range has one sorted order, which is
// the range reversed; the quicksort reaches it in quadratic time.
template <typename Order>
[[gnu::noinline]] bool StrictlyReversed(const SORT_PAIR* pairs, uint32_t lo, uint32_t hi) {
  for (uint32_t k = lo; k < hi; ++k) {
    if (!Order::Before(Order::Key(pairs[k + 1]), Order::Key(pairs[k]))) return false;
  }
  return true;
}

// Sorts [0, num) and returns true when the whole array is in order or strictly reversed;
// otherwise returns false having moved nothing. Kept out of line, so that the quicksort's
// loop is compiled as it would be without it.
template <typename Order>
[[gnu::noinline]] bool SortedWithoutQuickSort(SORT_PAIR* pairs, uint32_t num) {
  // The first two keys leave at most one of the two shapes possible.
  if (Order::Left(Order::Key(pairs[0]), Order::Key(pairs[1]))) return InOrder<Order>(pairs, 1, num - 1);
  if (!StrictlyReversed<Order>(pairs, 0, num - 1)) return false;
  std::reverse(pairs, pairs + num);
  return true;
}

// One partition step on [lo, hi], which holds at least two pairs. Returns where the pivot
// (the pair at hi) ends up; hi itself means every key before it passed the left test, so
// nothing moved.
//
// The i scan stops at the first key that fails the left test, the j scan (from hi - 1
// down) at a key that passes it, and the two keys swap until the scans meet. Only the
// first scans need to watch the range's ends: after a swap the key just placed at j stops
// the next i scan, and once i is past lo the key at i - 1 (which passed) stops every j scan
// just below i, where a scan ending below i means the scans met.
template <typename Order>
[[gnu::always_inline]] inline uint32_t Partition(SORT_PAIR* pairs, uint32_t lo, uint32_t hi) {
  const auto pivot = Order::Key(pairs[hi]);
  const auto left = [pivot](const SORT_PAIR& pair) { return Order::Left(Order::Key(pair), pivot); };
  uint32_t i = lo;
  while (left(pairs[i])) {
    if (i == hi - 1) return hi;
    ++i;
  }
  uint32_t j = hi - 1;
  if (i == lo) {
    while (j > i && !left(pairs[j])) --j;
  } else {
    while (!left(pairs[j])) --j;
  }
  while (j > i) {
    std::swap(pairs[i], pairs[j]);
    do ++i; while (left(pairs[i]));
    do --j; while (!left(pairs[j]));
  }
  std::swap(pairs[i], pairs[hi]);  // the pivot lands where the scans met
  return i;
}

template <typename Order>
void QuickSort(SORT_PAIR* pairs, uint32_t num) {
  if (pairs == nullptr || num < 2 || SortedWithoutQuickSort<Order>(pairs, num)) return;
  Range pending[kMaxPendingRanges];
  uint32_t pendingNum = 0;
  uint32_t lo = 0;
  uint32_t hi = num - 1;

  for (;;) {
    // [lo, hi] holds at least two pairs here.
    const uint32_t pivotAt = Partition<Order>(pairs, lo, hi);
    if (pivotAt == hi) {
      if (hi - 1 > lo && !InOrder<Order>(pairs, lo, hi - 1)) {
        --hi;
        continue;
      }
    } else {
      const uint32_t leftNum = pivotAt - lo;
      const uint32_t rightNum = hi - pivotAt;
      if (leftNum >= 2 && rightNum >= 2) {
        // Take the smaller part now; the larger one waits.
        if (leftNum <= rightNum) {
          pending[pendingNum++] = Range{pivotAt + 1, hi};
          hi = pivotAt - 1;
        } else {
          pending[pendingNum++] = Range{lo, pivotAt - 1};
          lo = pivotAt + 1;
        }
        continue;
      }
      if (leftNum >= 2) {
        hi = pivotAt - 1;
        continue;
      }
      if (rightNum >= 2) {
        lo = pivotAt + 1;
        continue;
      }
    }
    if (pendingNum == 0) return;
    --pendingNum;
    lo = pending[pendingNum].lo;
    hi = pending[pendingNum].hi;
  }
}

}  // namespace

namespace tv {

void SortIntAscending(SORT_PAIR* pairs, uint32_t num) { QuickSort<IntAscending>(pairs, num); }

}  // namespace tv

extern "C" {

TORVANE_API void TORVANE_CALL QSortIntASC(SORT_PAIR* pPairs, uint32_t dwNum) { tv::SortIntAscending(pPairs, dwNum); }

TORVANE_API void TORVANE_CALL QSortIntDSC(SORT_PAIR* pPairs, uint32_t dwNum) {
  QuickSort<IntDescending>(pPairs, dwNum);
}

TORVANE_API void TORVANE_CALL QSortFloatASC(SORT_PAIR* pPairs, uint32_t dwNum) {
  QuickSort<FloatAscending>(pPairs, dwNum);
}

TORVANE_API void TORVANE_CALL QSortFloatDSC(SORT_PAIR* pPairs, uint32_t dwNum) {
  QuickSort<FloatDescending>(pPairs, dwNum);
}

TORVANE_API void TORVANE_CALL LinktToSortLink(SORT_LINK** ppHead, SORT_LINK** ppTail, SORT_LINK* pLink) {
  if (ppHead == nullptr || ppTail == nullptr || pLink == nullptr) return;
  if (*ppHead == nullptr) {
    *ppHead = pLink;
    *ppTail = pLink;
    pLink->pNext = nullptr;
    pLink->pPrev = nullptr;
    return;
  }
  pLink->pNext = *ppHead;
  (*ppHead)->pPrev = pLink;
  *ppHead = pLink;
  pLink->pPrev = nullptr;
}

// A link whose neighbours (or the list's ends, where it has no neighbour) do not point
// back at it is not in this list: nothing changes then, so that unlinking a node twice
// cannot cut the list off.
TORVANE_API void TORVANE_CALL UnLinkFromSortLink(SORT_LINK** ppHead, SORT_LINK** ppTail, SORT_LINK* pLink) {
  if (ppHead == nullptr || ppTail == nullptr || pLink == nullptr) return;
  SORT_LINK* prev = pLink->pPrev;
  SORT_LINK* next = pLink->pNext;
  if (prev != nullptr ? prev->pNext != pLink : *ppHead != pLink) return;
  if (next != nullptr ? next->pPrev != pLink : *ppTail != pLink) return;
  if (prev != nullptr) {
    prev->pNext = next;
  } else {
    *ppHead = next;
  }
  if (next != nullptr) {
    next->pPrev = prev;
  } else {
    *ppTail = prev;
  }
  pLink->pPrev = nullptr;
  pLink->pNext = nullptr;
}

}  // extern "C"

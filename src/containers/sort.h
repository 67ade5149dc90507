// Sorts of key-value pairs and the intrusive sort-link list.
//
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
// would move nothing in it and it is done at once (in-order and all-equal arrays are
// linear instead of quadratic).
//
// The deferred call queue calls SortIntAscending directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "torvane.h"

namespace tv {

// Most ranges that can be pending at once: each waiting range is at least as large as the
// one taken in its place, and a split leaves two ranges of two or more pairs only in a
// range of five or more, so 2^32 pairs give at most 30.
constexpr uint32_t kMaxPendingRanges = 32;

// In place, by signed integer key, smallest first. Null pairs or a count below 2 do nothing.
void SortIntAscending(SORT_PAIR* pairs, uint32_t num);
// In place, by signed integer key, largest first.
void SortIntDescending(SORT_PAIR* pairs, uint32_t num);
// In place, by float key, smallest first; -0.0 equals +0.0.
void SortFloatAscending(SORT_PAIR* pairs, uint32_t num);
// In place, by float key, largest first.
void SortFloatDescending(SORT_PAIR* pairs, uint32_t num);

// Puts link at the head of the list whose ends are *head and *tail.
inline void LinkAtHead(SORT_LINK** head, SORT_LINK** tail, SORT_LINK* link) {
  if (link == nullptr) return;
  if (*head == nullptr) {
    *head = link;
    *tail = link;
    link->pNext = nullptr;
    link->pPrev = nullptr;
    return;
  }
  link->pNext = *head;
  (*head)->pPrev = link;
  *head = link;
  link->pPrev = nullptr;
}

// Takes link out of the list. A link whose neighbours (or the list's ends, where it has no
// neighbour) do not point back at it is not in this list: nothing changes then, so that
// unlinking a node twice cannot cut the list off.
inline void UnlinkFromList(SORT_LINK** head, SORT_LINK** tail, SORT_LINK* link) {
  if (link == nullptr) return;
  SORT_LINK* prev = link->pPrev;
  SORT_LINK* next = link->pNext;
  if (prev != nullptr ? prev->pNext != link : *head != link) return;
  if (next != nullptr ? next->pPrev != link : *tail != link) return;
  if (prev != nullptr) {
    prev->pNext = next;
  } else {
    *head = next;
  }
  if (next != nullptr) {
    next->pPrev = prev;
  } else {
    *tail = prev;
  }
  link->pPrev = nullptr;
  link->pNext = nullptr;
}

}  // namespace tv

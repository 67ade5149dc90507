// Sorts of key-value pairs and the intrusive sort-link list; what each export does is told
// in torvane.h, and how the quicksort goes in sort.cpp.
#pragma once

#include <cstdint>

#include "torvane.h"

namespace tv {

// QSortIntASC, which the deferred call queue's sorted run sorts its calls with.
void SortIntAscending(SORT_PAIR* pairs, uint32_t num);

}  // namespace tv

/*
 * Allocates zero-filled memory through calloc and counts every call on the calling thread.
 */
#include "platform/general_heap.h"

#include <cstdlib>

namespace tv {

static thread_local uint64_t t_allocCount = 0;

void* GeneralAlloc(size_t bytes) {
  ++t_allocCount;
  // A zero-byte request becomes one byte, so it still gets an address.
  return std::calloc(1, bytes == 0 ? 1 : bytes);
}

void* GeneralAllocArray(uint64_t count, size_t itemSize) {
  if (!ArrayFits(count, itemSize)) return nullptr;
  return GeneralAlloc(static_cast<size_t>(count * itemSize));
}

void GeneralFree(void* memory) { std::free(memory); }

uint64_t GeneralAllocCount() { return t_allocCount; }

}  // namespace tv

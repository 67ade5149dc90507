// The library's one door to the general heap. Objects and their arrays are allocated here
// at create and initialise time; after that the pools and containers take nothing more,
// and tests prove it by reading the allocation count around their operations.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv {

// Zero-filled memory, or null when the heap is exhausted.
void* GeneralAlloc(size_t bytes);
void GeneralFree(void* memory);  // null is ignored

// Allocations made by the calling thread so far. Per thread, so that objects used on
// different threads never share a counter.
uint64_t GeneralAllocCount();

template <typename T>
T* GeneralNew() {
  return static_cast<T*>(GeneralAlloc(sizeof(T)));
}

}  // namespace tv

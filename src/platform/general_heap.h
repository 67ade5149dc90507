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

// True when count items of itemSize bytes can be addressed on this target; checked without
// forming the product, which could wrap.
constexpr bool ArrayFits(uint64_t count, size_t itemSize) { return itemSize == 0 || count <= SIZE_MAX / itemSize; }

// count items of itemSize bytes, zero-filled (at least one byte, so even an empty array has
// an address). Null when the size cannot be addressed on this target, checked before the
// product is formed, or when the heap is exhausted.
void* GeneralAllocArray(uint64_t count, size_t itemSize);

template <typename T>
T* GeneralNewArray(uint64_t count) {
  return static_cast<T*>(GeneralAllocArray(count, sizeof(T)));
}

// One array of an all-or-nothing allocation: where it goes and how many items it holds.
template <typename T>
struct ArrayRequest {
  T*& array;
  uint64_t count;
};

template <typename T>
ArrayRequest<T> Request(T*& array, uint64_t count) {
  return {array, count};
}

// Allocates every requested array, or none: on failure each is freed and left null.
template <typename... T>
bool GeneralNewArrays(ArrayRequest<T>... requests) {
  ((requests.array = GeneralNewArray<T>(requests.count)), ...);
  if ((... && (requests.array != nullptr))) return true;
  ((GeneralFree(requests.array), requests.array = nullptr), ...);
  return false;
}

// State kept behind the end of an array, in the array's own allocation. Some objects'
// records have a layout that callers may see and no field to spare (the variable-key hash,
// the deferred call queue); what they need besides lives behind an array they already own,
// so it comes and goes with that array and costs no second allocation. The array is
// allocated ArrayWithTail<Tail, Element>(count) items long; TailOf(array, count) is the
// state, zero-filled as the array is.
template <typename Tail, typename Element>
constexpr uint64_t ArrayWithTail(uint64_t count) {
  static_assert(alignof(Tail) <= alignof(Element), "the tail starts on an element's boundary");
  return count + (sizeof(Tail) + sizeof(Element) - 1) / sizeof(Element);
}

template <typename Tail, typename Element>
Tail* TailOf(Element* array, uint32_t count) {
  return reinterpret_cast<Tail*>(array + count);
}

}  // namespace tv

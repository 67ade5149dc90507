// Free-size index of the variable heap: every free block by size, answering "the newest
// block of the smallest size not below n" in a bounded number of steps, however many blocks
// are free.
//
// Sizes fall into classes: below 4096 bytes each size is a class of its own; above, each
// power of two 2^t is cut into 64 classes of equal width 2^(t-6). A class below 4096 keeps
// its blocks in one list, the newest first, so every step on it is one. A class above
// keeps one node per distinct size, the newest block of that size, in a bitwise digital
// tree over the size's t-6 bits below the class (a node at depth d holds a size whose top d
// of those bits lead there; its children split on the next bit), and the older blocks of
// that size in a list behind their node. So an insertion, a removal and a search each walk
// at most t-6 levels (6 at 4 KiB, 24 at 1 GiB) plus one list step: the cost depends on the
// size's class, never on how many blocks are free. A bit per class says whether it holds
// anything, and a bit per word of those bits says whether the word does, so the next class
// that holds a block is two word scans away.
//
// The lists and trees run through the blocks' own link records (HEAP_LINK_RECORD,
// variable_heap.h), and the heads and bits are allocated at initialisation for the largest
// block the heap can have, so nothing is allocated afterwards.
#pragma once

#include <cstdint>

#include "memory/heap_address_index.h"
#include "torvane.h"

struct HEAP_BLOCK_LINK;

struct HEAP_FREE_INDEX {
  HEAP_BLOCK_LINK** ppClassHeads;  // dwClassNum lists (below 4096) or tree roots, null when empty
  uint64_t* pClassBits;            // bit c % 64 of word c / 64: class c holds a block
  uint64_t* pWordBits;             // bit w % 64 of word w / 64: pClassBits[w] is not zero
  uint32_t dwClassNum;             // enough for the largest block; 0 before initialisation
  uint32_t dwBlockNum;             // free blocks in the index
  HEAP_RECORD_ARRAY records;       // where the tree links (record numbers) lead
};

namespace tv {

constexpr uint32_t kFreeIndexExactBits = 12;  // sizes below 2^12 have a class each
constexpr uint32_t kFreeIndexStepBits = 6;    // each larger power of two has 2^6 classes

// The class of a size: classes ascend with the sizes they hold.
inline uint32_t FreeIndexClassOf(uint32_t size) {
  constexpr uint32_t exactSizes = 1u << kFreeIndexExactBits;
  if (size < exactSizes) return size;
  const uint32_t topBit = 31 - static_cast<uint32_t>(__builtin_clz(size));
  const uint32_t step = (size >> (topBit - kFreeIndexStepBits)) & ((1u << kFreeIndexStepBits) - 1);
  return exactSizes + ((topBit - kFreeIndexExactBits) << kFreeIndexStepBits) + step;
}

// Allocates the heads and bits for blocks up to largestSize bytes, whose records are in
// records. False, leaving the index empty, when they cannot be allocated. Works on a zeroed
// index.
bool FreeIndexInitialize(HEAP_FREE_INDEX* index, uint32_t largestSize, const HEAP_RECORD_ARRAY* records);
void FreeIndexFreeArrays(HEAP_FREE_INDEX* index);

// Adds a free block as the newest of its size; its size may not change until it is
// removed. The caller never adds a block larger than the index was initialised for. Every
// block added is the link of a HEAP_LINK_RECORD.
void FreeIndexInsert(HEAP_FREE_INDEX* index, HEAP_BLOCK_LINK* block);
void FreeIndexRemove(HEAP_FREE_INDEX* index, HEAP_BLOCK_LINK* block);

// The newest block of the smallest size not below size, or null.
HEAP_BLOCK_LINK* FreeIndexFind(const HEAP_FREE_INDEX* index, uint32_t size);

}  // namespace tv

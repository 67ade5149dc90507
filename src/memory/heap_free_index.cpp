#include "memory/heap_free_index.h"

#include "memory/variable_heap.h"
#include "platform/general_heap.h"

namespace tv {

namespace {

constexpr uint32_t kWordBits = 64;

uint32_t WordsFor(uint32_t bitNum) { return (bitNum + kWordBits - 1) / kWordBits; }

uint32_t LowestBit(uint64_t word) { return static_cast<uint32_t>(__builtin_ctzll(word)); }

HEAP_BLOCK_LINK*& NextOf(HEAP_BLOCK_LINK* block) { return reinterpret_cast<HEAP_LINK_RECORD*>(block)->pNextFree; }
HEAP_BLOCK_LINK*& PrevOf(HEAP_BLOCK_LINK* block) { return reinterpret_cast<HEAP_LINK_RECORD*>(block)->pPrevFree; }

void MarkClass(HEAP_FREE_INDEX* index, uint32_t sizeClass) {
  const uint32_t word = sizeClass / kWordBits;
  index->pClassBits[word] |= uint64_t{1} << (sizeClass % kWordBits);
  index->pWordBits[word / kWordBits] |= uint64_t{1} << (word % kWordBits);
}

void ClearClass(HEAP_FREE_INDEX* index, uint32_t sizeClass) {
  const uint32_t word = sizeClass / kWordBits;
  index->pClassBits[word] &= ~(uint64_t{1} << (sizeClass % kWordBits));
  if (index->pClassBits[word] == 0) index->pWordBits[word / kWordBits] &= ~(uint64_t{1} << (word % kWordBits));
}

// The first class from sizeClass up that holds a block, or dwClassNum when none does.
uint32_t FirstHeldClassFrom(const HEAP_FREE_INDEX* index, uint32_t sizeClass) {
  if (sizeClass >= index->dwClassNum) return index->dwClassNum;
  uint32_t word = sizeClass / kWordBits;
  uint64_t bits = index->pClassBits[word] & (~uint64_t{0} << (sizeClass % kWordBits));
  if (bits == 0) {
    // The next word with a bit, through the word bits.
    const uint32_t wordNum = WordsFor(index->dwClassNum);
    if (++word == wordNum) return index->dwClassNum;
    uint32_t group = word / kWordBits;
    uint64_t words = index->pWordBits[group] & (~uint64_t{0} << (word % kWordBits));
    const uint32_t groupNum = WordsFor(wordNum);
    while (words == 0) {
      if (++group == groupNum) return index->dwClassNum;
      words = index->pWordBits[group];
    }
    word = group * kWordBits + LowestBit(words);
    bits = index->pClassBits[word];
  }
  return word * kWordBits + LowestBit(bits);
}

}  // namespace

bool FreeIndexInitialize(HEAP_FREE_INDEX* index, uint32_t largestSize) {
  if (index->ppClassHeads != nullptr) return false;
  const uint32_t classNum = FreeIndexClassOf(largestSize) + 1;
  const uint32_t wordNum = WordsFor(classNum);
  if (!GeneralNewArrays(Request(index->ppClassHeads, classNum), Request(index->pClassBits, wordNum),
                        Request(index->pWordBits, WordsFor(wordNum))))
    return false;
  index->dwClassNum = classNum;
  index->dwBlockNum = 0;
  return true;
}

void FreeIndexFreeArrays(HEAP_FREE_INDEX* index) {
  GeneralFree(index->ppClassHeads);
  GeneralFree(index->pClassBits);
  GeneralFree(index->pWordBits);
  *index = HEAP_FREE_INDEX{};
}

void FreeIndexInsert(HEAP_FREE_INDEX* index, HEAP_BLOCK_LINK* block) {
  const uint32_t size = block->dwSize;
  const uint32_t sizeClass = FreeIndexClassOf(size);
  HEAP_BLOCK_LINK* lower = nullptr;
  HEAP_BLOCK_LINK* upper = index->ppClassHeads[sizeClass];
  while (upper != nullptr && upper->dwSize < size) {
    lower = upper;
    upper = NextOf(upper);
  }
  NextOf(block) = upper;
  PrevOf(block) = lower;
  if (upper != nullptr) PrevOf(upper) = block;
  if (lower != nullptr) {
    NextOf(lower) = block;
  } else {
    if (upper == nullptr) MarkClass(index, sizeClass);
    index->ppClassHeads[sizeClass] = block;
  }
  ++index->dwBlockNum;
}

// A head leaves its successor's back link as it is: the successor becomes the head, whose
// back link is never read, and so the most common removal (the best fit of a size below
// 4096 is always a head) touches no other block.
void FreeIndexRemove(HEAP_FREE_INDEX* index, HEAP_BLOCK_LINK* block) {
  HEAP_BLOCK_LINK* upper = NextOf(block);
  const uint32_t sizeClass = FreeIndexClassOf(block->dwSize);
  if (index->ppClassHeads[sizeClass] == block) {
    index->ppClassHeads[sizeClass] = upper;
    if (upper == nullptr) ClearClass(index, sizeClass);
  } else {
    HEAP_BLOCK_LINK* lower = PrevOf(block);
    NextOf(lower) = upper;
    if (upper != nullptr) PrevOf(upper) = lower;
  }
  --index->dwBlockNum;
}

HEAP_BLOCK_LINK* FreeIndexFind(const HEAP_FREE_INDEX* index, uint32_t size) {
  const uint32_t sizeClass = FreeIndexClassOf(size);
  if (sizeClass >= index->dwClassNum) return nullptr;
  // In the request's own class, smaller sizes may come first.
  for (HEAP_BLOCK_LINK* block = index->ppClassHeads[sizeClass]; block != nullptr; block = NextOf(block)) {
    if (block->dwSize >= size) return block;
  }
  const uint32_t held = FirstHeldClassFrom(index, sizeClass + 1);
  return held < index->dwClassNum ? index->ppClassHeads[held] : nullptr;
}

}  // namespace tv

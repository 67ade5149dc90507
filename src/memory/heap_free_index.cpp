#include "memory/heap_free_index.h"

#include "diag/diag.h"
#include "memory/variable_heap.h"
#include "platform/general_heap.h"

namespace tv {

namespace {

constexpr uint32_t kWordBits = 64;

uint32_t WordsFor(uint32_t bitNum) { return (bitNum + kWordBits - 1) / kWordBits; }

uint32_t LowestBit(uint64_t word) { return static_cast<uint32_t>(__builtin_ctzll(word)); }

HEAP_LINK_RECORD* RecordOf(HEAP_BLOCK_LINK* block) { return reinterpret_cast<HEAP_LINK_RECORD*>(block); }
HEAP_BLOCK_LINK*& NextOf(HEAP_BLOCK_LINK* block) { return RecordOf(block)->pNextFree; }
HEAP_BLOCK_LINK*& PrevOf(HEAP_BLOCK_LINK* block) { return RecordOf(block)->pPrevFree; }
HEAP_BLOCK_LINK*& ChildOf(HEAP_BLOCK_LINK* node, uint32_t side) { return RecordOf(node)->pChild[side]; }
HEAP_BLOCK_LINK*& ParentOf(HEAP_BLOCK_LINK* node) { return RecordOf(node)->pParent; }

bool IsTreeClass(uint32_t sizeClass) { return sizeClass >= (1u << kFreeIndexExactBits); }

// The bit of a size that picks the child at the root of its class's tree: the highest of
// the bits below the class's own. Each level down takes the next lower bit.
uint32_t RootBitOf(uint32_t size) {
  const uint32_t topBit = 31 - static_cast<uint32_t>(__builtin_clz(size));
  return uint32_t{1} << (topBit - kFreeIndexStepBits - 1);
}

// Puts node in the tree where old is; old's parent and children become node's.
void TakePlace(HEAP_FREE_INDEX* index, uint32_t sizeClass, HEAP_BLOCK_LINK* old, HEAP_BLOCK_LINK* node) {
  HEAP_BLOCK_LINK* parent = ParentOf(old);
  ParentOf(node) = parent;
  for (uint32_t side = 0; side < 2; ++side) {
    HEAP_BLOCK_LINK* child = ChildOf(old, side);
    ChildOf(node, side) = child;
    if (child != nullptr) ParentOf(child) = node;
  }
  if (parent == nullptr) {
    index->ppClassHeads[sizeClass] = node;
  } else {
    ChildOf(parent, ChildOf(parent, 1) == old ? 1 : 0) = node;
  }
}

// The smallest size in the subtree of node, the node holding it. Sizes on the side of bit
// 0 are below those on the side of bit 1, and the node itself may hold any size of its
// subtree, so the smallest lies on the path that keeps to side 0 where it can.
HEAP_BLOCK_LINK* SmallestIn(HEAP_BLOCK_LINK* node) {
  HEAP_BLOCK_LINK* smallest = node;
  for (;;) {
    HEAP_BLOCK_LINK* next = ChildOf(node, 0) != nullptr ? ChildOf(node, 0) : ChildOf(node, 1);
    if (next == nullptr) return smallest;
    node = next;
    if (node->dwSize < smallest->dwSize) smallest = node;
  }
}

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
  HEAP_BLOCK_LINK* head = index->ppClassHeads[sizeClass];
  ++index->dwBlockNum;
  PrevOf(block) = nullptr;
  if (head == nullptr) MarkClass(index, sizeClass);
  if (!IsTreeClass(sizeClass) || head == nullptr) {
    // A list of one size, or the root of an empty tree.
    NextOf(block) = head;
    if (head != nullptr) PrevOf(head) = block;
    index->ppClassHeads[sizeClass] = block;
    if (IsTreeClass(sizeClass)) ParentOf(block) = ChildOf(block, 0) = ChildOf(block, 1) = nullptr;
    return;
  }
  HEAP_BLOCK_LINK* node = head;
  for (uint32_t bit = RootBitOf(size);; bit >>= 1) {
    if (node->dwSize == size) {
      // The newest of its size takes the node's place; the node leads the older ones.
      TakePlace(index, sizeClass, node, block);
      NextOf(block) = node;
      PrevOf(node) = block;
      return;
    }
    // A walk that used every bit would have reached the size itself.
    TORVANE_ASSERT(bit != 0);
    HEAP_BLOCK_LINK*& child = ChildOf(node, (size & bit) != 0 ? 1 : 0);
    if (child == nullptr) {
      child = block;
      ParentOf(block) = node;
      ChildOf(block, 0) = ChildOf(block, 1) = nullptr;
      NextOf(block) = nullptr;
      return;
    }
    node = child;
  }
}

// A list head leaves its successor's back link as it is below 4096: the successor becomes
// the head, whose back link is never read there, and so the most common removal (the best
// fit of a small size is always a head) touches no other block. In a tree class the back
// link tells a node (null) from an older block behind one.
void FreeIndexRemove(HEAP_FREE_INDEX* index, HEAP_BLOCK_LINK* block) {
  HEAP_BLOCK_LINK* older = NextOf(block);
  const uint32_t sizeClass = FreeIndexClassOf(block->dwSize);
  --index->dwBlockNum;
  if (!IsTreeClass(sizeClass)) {
    if (index->ppClassHeads[sizeClass] == block) {
      index->ppClassHeads[sizeClass] = older;
      if (older == nullptr) ClearClass(index, sizeClass);
    } else {
      HEAP_BLOCK_LINK* newer = PrevOf(block);
      NextOf(newer) = older;
      if (older != nullptr) PrevOf(older) = newer;
    }
    return;
  }
  if (HEAP_BLOCK_LINK* newer = PrevOf(block)) {
    NextOf(newer) = older;
    if (older != nullptr) PrevOf(older) = newer;
    return;
  }
  if (older != nullptr) {
    // The next newest of the size becomes the node.
    TakePlace(index, sizeClass, block, older);
    PrevOf(older) = nullptr;
    return;
  }
  // The size leaves the tree: any leaf below the node may take its place.
  HEAP_BLOCK_LINK* leaf = block;
  while (HEAP_BLOCK_LINK* child = ChildOf(leaf, 1) != nullptr ? ChildOf(leaf, 1) : ChildOf(leaf, 0)) leaf = child;
  HEAP_BLOCK_LINK* leafParent = ParentOf(leaf);
  if (leafParent == nullptr) {
    index->ppClassHeads[sizeClass] = nullptr;  // the block was the only node
    ClearClass(index, sizeClass);
    return;
  }
  ChildOf(leafParent, ChildOf(leafParent, 1) == leaf ? 1 : 0) = nullptr;
  if (leaf != block) TakePlace(index, sizeClass, block, leaf);
}

HEAP_BLOCK_LINK* FreeIndexFind(const HEAP_FREE_INDEX* index, uint32_t size) {
  const uint32_t sizeClass = FreeIndexClassOf(size);
  if (sizeClass >= index->dwClassNum) return nullptr;
  HEAP_BLOCK_LINK* head = index->ppClassHeads[sizeClass];
  if (!IsTreeClass(sizeClass)) {
    if (head != nullptr) return head;
  } else if (head != nullptr) {
    // In the request's own class: the best size met on the path that follows the size's
    // bits, or else the smallest of the deepest subtree passed on side 1 where the size
    // goes to side 0 (every size there is larger, and the deeper the smaller).
    HEAP_BLOCK_LINK* best = nullptr;
    HEAP_BLOCK_LINK* larger = nullptr;
    HEAP_BLOCK_LINK* node = head;
    for (uint32_t bit = RootBitOf(size); node != nullptr; bit >>= 1) {
      const uint32_t nodeSize = node->dwSize;
      if (nodeSize >= size && (best == nullptr || nodeSize < best->dwSize)) {
        best = node;
        if (nodeSize == size) return node;
      }
      TORVANE_ASSERT(bit != 0);
      if ((size & bit) != 0) {
        node = ChildOf(node, 1);
      } else {
        if (ChildOf(node, 1) != nullptr) larger = ChildOf(node, 1);
        node = ChildOf(node, 0);
      }
    }
    if (larger != nullptr) {
      HEAP_BLOCK_LINK* smallest = SmallestIn(larger);
      if (best == nullptr || smallest->dwSize < best->dwSize) best = smallest;
    }
    if (best != nullptr) return best;
  }
  const uint32_t held = FirstHeldClassFrom(index, sizeClass + 1);
  if (held >= index->dwClassNum) return nullptr;
  HEAP_BLOCK_LINK* first = index->ppClassHeads[held];
  return IsTreeClass(held) ? SmallestIn(first) : first;
}

}  // namespace tv

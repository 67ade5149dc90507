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

// Tree links are record numbers, 0 for none (record 0 is a chunk mark, never a node).
HEAP_BLOCK_LINK* NodeAt(const HEAP_FREE_INDEX* index, uint32_t number) { return RecordAt(&index->records, number); }

bool IsTreeClass(uint32_t sizeClass) { return sizeClass >= (1u << kFreeIndexExactBits); }

// The bit of a size that picks the child at the root of its class's tree: the highest of
// the bits below the class's own. Each level down takes the next lower bit.
uint32_t RootBitOf(uint32_t size) {
  const uint32_t topBit = 31 - static_cast<uint32_t>(__builtin_clz(size));
  return uint32_t{1} << (topBit - kFreeIndexStepBits - 1);
}

// Puts node in the tree where old is; old's parent and children become node's.
void TakePlace(HEAP_FREE_INDEX* index, uint32_t sizeClass, HEAP_BLOCK_LINK* old, HEAP_BLOCK_LINK* node) {
  const HEAP_LINK_RECORD* oldRecord = RecordOf(old);
  HEAP_LINK_RECORD* nodeRecord = RecordOf(node);
  const uint32_t parent = oldRecord->dwParent;
  nodeRecord->dwParent = parent;
  for (uint32_t side = 0; side < 2; ++side) {
    const uint32_t child = oldRecord->dwChild[side];
    nodeRecord->dwChild[side] = child;
    if (child != 0) RecordOf(NodeAt(index, child))->dwParent = node->dwRecord;
  }
  if (parent == 0) {
    index->ppClassHeads[sizeClass] = node;
  } else {
    HEAP_LINK_RECORD* parentRecord = RecordOf(NodeAt(index, parent));
    parentRecord->dwChild[parentRecord->dwChild[1] == old->dwRecord ? 1 : 0] = node->dwRecord;
  }
}

// The smallest size in the subtree of node, the node holding it. Sizes on the side of bit
// 0 are below those on the side of bit 1, and the node itself may hold any size of its
// subtree, so the smallest lies on the path that keeps to side 0 where it can.
HEAP_BLOCK_LINK* SmallestIn(const HEAP_FREE_INDEX* index, HEAP_BLOCK_LINK* node) {
  HEAP_BLOCK_LINK* smallest = node;
  for (;;) {
    const HEAP_LINK_RECORD* record = RecordOf(node);
    const uint32_t next = record->dwChild[0] != 0 ? record->dwChild[0] : record->dwChild[1];
    if (next == 0) return smallest;
    node = NodeAt(index, next);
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

bool FreeIndexInitialize(HEAP_FREE_INDEX* index, uint32_t largestSize, const HEAP_RECORD_ARRAY* records) {
  if (index->ppClassHeads != nullptr) return false;
  const uint32_t classNum = FreeIndexClassOf(largestSize) + 1;
  const uint32_t wordNum = WordsFor(classNum);
  if (!GeneralNewArrays(Request(index->ppClassHeads, classNum), Request(index->pClassBits, wordNum),
                        Request(index->pWordBits, WordsFor(wordNum))))
    return false;
  index->dwClassNum = classNum;
  index->dwBlockNum = 0;
  index->records = *records;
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
    if (IsTreeClass(sizeClass)) {
      HEAP_LINK_RECORD* record = RecordOf(block);
      record->dwParent = record->dwChild[0] = record->dwChild[1] = 0;
    }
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
    uint32_t& child = RecordOf(node)->dwChild[(size & bit) != 0 ? 1 : 0];
    if (child == 0) {
      child = block->dwRecord;
      HEAP_LINK_RECORD* record = RecordOf(block);
      record->dwParent = node->dwRecord;
      record->dwChild[0] = record->dwChild[1] = 0;
      record->pNextFree = nullptr;
      return;
    }
    node = NodeAt(index, child);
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
  for (;;) {
    const HEAP_LINK_RECORD* record = RecordOf(leaf);
    const uint32_t child = record->dwChild[1] != 0 ? record->dwChild[1] : record->dwChild[0];
    if (child == 0) break;
    leaf = NodeAt(index, child);
  }
  const uint32_t leafParent = RecordOf(leaf)->dwParent;
  if (leafParent == 0) {
    index->ppClassHeads[sizeClass] = nullptr;  // the block was the only node
    ClearClass(index, sizeClass);
    return;
  }
  HEAP_LINK_RECORD* parentRecord = RecordOf(NodeAt(index, leafParent));
  parentRecord->dwChild[parentRecord->dwChild[1] == leaf->dwRecord ? 1 : 0] = 0;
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
    uint32_t larger = 0;
    HEAP_BLOCK_LINK* node = head;
    for (uint32_t bit = RootBitOf(size);; bit >>= 1) {
      const uint32_t nodeSize = node->dwSize;
      if (nodeSize >= size && (best == nullptr || nodeSize < best->dwSize)) {
        best = node;
        if (nodeSize == size) return node;
      }
      TORVANE_ASSERT(bit != 0);
      const HEAP_LINK_RECORD* record = RecordOf(node);
      uint32_t next;
      if ((size & bit) != 0) {
        next = record->dwChild[1];
      } else {
        if (record->dwChild[1] != 0) larger = record->dwChild[1];
        next = record->dwChild[0];
      }
      if (next == 0) break;
      node = NodeAt(index, next);
    }
    if (larger != 0) {
      HEAP_BLOCK_LINK* smallest = SmallestIn(index, NodeAt(index, larger));
      if (best == nullptr || smallest->dwSize < best->dwSize) best = smallest;
    }
    if (best != nullptr) return best;
  }
  const uint32_t held = FirstHeldClassFrom(index, sizeClass + 1);
  if (held >= index->dwClassNum) return nullptr;
  HEAP_BLOCK_LINK* first = index->ppClassHeads[held];
  return IsTreeClass(held) ? SmallestIn(index, first) : first;
}

}  // namespace tv

// Variable heap: chunk layout after initialisation, best fit and its tie rule (also across
// the free-size index's classes), splits and merges, status codes, blocks of size 0, the
// leak report and the message box word for word, refused initialisations and frees that
// must change nothing, the address index against the walk over the chunks, randomized runs
// from a few to 10,000 live blocks against a best-fit model (results, blocks and the free
// blocks' best-fit order), and no allocation after initialisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "memory/variable_heap.h"
#include "platform/general_heap.h"
#include "test_support.h"
#include "variable_heap_model.h"

namespace {

constexpr uint32_t kInUse = tv::kBlockInUse;
constexpr uint32_t kFree = tv::kBlockFree;

struct Block {
  uint32_t address, size, state;
  bool operator==(const Block& o) const {
    return std::tie(address, size, state) == std::tie(o.address, o.size, o.state);
  }
};
std::ostream& operator<<(std::ostream& out, const Block& b) {
  return out << "{" << b.address << "," << b.size << "," << (b.state == kInUse ? "used" : "free") << "}";
}

using Layout = std::vector<std::vector<Block>>;  // per chunk, lowest chunk first

// The blocks of every chunk in address order, lowest chunk first.
Layout LayoutOf(const CHeap* heap) {
  Layout layout;
  for (const HEAP_CHUNK* chunk = heap->pChunkHead; chunk != nullptr; chunk = chunk->pNext) {
    std::vector<Block> blocks;
    for (const HEAP_BLOCK_LINK* l = chunk->pStartMark->pNext; l != chunk->pEndMark; l = l->pNext) {
      blocks.push_back({l->dwAddress, l->dwSize, l->byState});
    }
    layout.insert(layout.begin(), blocks);
  }
  return layout;
}

// The free-size index class by class, checking its structure on the way: below 4096 each
// class list with its back links right (but the head's); above, each class a digital tree
// whose nodes hold distinct sizes, each reached by the bits of its size, with parent links
// right and the older blocks of the size listed behind it; every block in the class of its
// size, and the bits saying exactly which classes and words hold blocks. Gives the blocks
// in the order best fit prefers them: ascending sizes, the newest first among equal ones.
std::vector<const HEAP_BLOCK_LINK*> FreeIndexOrder(const HEAP_FREE_INDEX& index) {
  std::vector<const HEAP_BLOCK_LINK*> order;
  auto recordOf = [](const HEAP_BLOCK_LINK* block) { return reinterpret_cast<const HEAP_LINK_RECORD*>(block); };
  // Appends the blocks of one size behind the first, checking the back links.
  auto appendList = [&](const HEAP_BLOCK_LINK* first, uint32_t c) {
    const HEAP_BLOCK_LINK* newer = nullptr;
    for (const HEAP_BLOCK_LINK* block = first; block != nullptr; block = recordOf(block)->pNextFree) {
      if (order.size() >= index.dwBlockNum) {
        ADD_FAILURE() << "more blocks in the lists than counted, or a cycle";
        return;
      }
      EXPECT_EQ(tv::FreeIndexClassOf(block->dwSize), c);
      if (newer != nullptr) {  // a head's back link is never read below 4096; a tree node's is null
        EXPECT_EQ(recordOf(block)->pPrevFree, newer);
        EXPECT_EQ(block->dwSize, first->dwSize);
      }
      order.push_back(block);
      newer = block;
    }
  };
  for (uint32_t c = 0; c < index.dwClassNum; ++c) {
    const HEAP_BLOCK_LINK* head = index.ppClassHeads[c];
    EXPECT_EQ((index.pClassBits[c / 64] >> (c % 64)) & 1, head != nullptr ? 1u : 0u) << "class " << c;
    if (c < (1u << tv::kFreeIndexExactBits)) {
      appendList(head, c);
      continue;
    }
    // Tree nodes with the bit each one's children split on.
    std::vector<std::pair<const HEAP_BLOCK_LINK*, uint32_t>> nodes;
    if (head != nullptr) {
      EXPECT_EQ(recordOf(head)->dwParent, 0u);
      const uint32_t topBit = 31 - static_cast<uint32_t>(__builtin_clz(head->dwSize));
      nodes.push_back({head, 1u << (topBit - tv::kFreeIndexStepBits - 1)});
    }
    std::vector<const HEAP_BLOCK_LINK*> sizeHeads;
    for (size_t k = 0; k < nodes.size() && nodes.size() <= index.dwBlockNum; ++k) {
      const auto [node, bit] = nodes[k];
      EXPECT_EQ(recordOf(node)->pPrevFree, nullptr) << "a tree node is the newest of its size";
      sizeHeads.push_back(node);
      for (uint32_t side = 0; side < 2; ++side) {
        if (recordOf(node)->dwChild[side] == 0) continue;
        const HEAP_BLOCK_LINK* child = tv::RecordAt(&index.records, recordOf(node)->dwChild[side]);
        EXPECT_EQ(recordOf(child)->dwParent, node->dwRecord);
        EXPECT_NE(bit, 0u);
        // A child's size has the bit its side stands for.
        EXPECT_EQ((child->dwSize & bit) != 0, side == 1) << "size " << child->dwSize << " class " << c;
        nodes.push_back({child, bit >> 1});
      }
    }
    // The prefix rule, for every node against each of its ancestors.
    for (const auto& [node, bit] : nodes) {
      const HEAP_BLOCK_LINK* child = node;
      const auto parentOf = [&](const HEAP_BLOCK_LINK* n) {
        const uint32_t parent = recordOf(n)->dwParent;
        return parent == 0 ? nullptr : tv::RecordAt(&index.records, parent);
      };
      for (const HEAP_BLOCK_LINK* up = parentOf(node); up != nullptr; up = parentOf(up)) {
        const uint32_t side = recordOf(up)->dwChild[1] == child->dwRecord ? 1 : 0;
        uint32_t upBit = 0;
        for (const auto& [n, b] : nodes) upBit = n == up ? b : upBit;
        EXPECT_EQ((node->dwSize & upBit) != 0, side == 1) << "size " << node->dwSize << " class " << c;
        child = up;
      }
    }
    std::sort(sizeHeads.begin(), sizeHeads.end(),
              [](const HEAP_BLOCK_LINK* a, const HEAP_BLOCK_LINK* b) { return a->dwSize < b->dwSize; });
    for (size_t k = 1; k < sizeHeads.size(); ++k) EXPECT_LT(sizeHeads[k - 1]->dwSize, sizeHeads[k]->dwSize) << "a size held twice";
    for (const HEAP_BLOCK_LINK* first : sizeHeads) appendList(first, c);
  }
  for (uint32_t w = 0; w < (index.dwClassNum + 63) / 64; ++w) {
    EXPECT_EQ((index.pWordBits[w / 64] >> (w % 64)) & 1, index.pClassBits[w] != 0 ? 1u : 0u) << "word " << w;
  }
  EXPECT_EQ(order.size(), index.dwBlockNum);
  return order;
}

// Link records handed out by the pool and not on the heap's spare list.
uint32_t RecordsHeld(const CHeap* heap) {
  uint32_t spare = 0;
  for (const HEAP_BLOCK_LINK* link = heap->pSpareRecords; link != nullptr && spare <= heap->pLinkPool->dwAllocatedNum;
       link = reinterpret_cast<const HEAP_LINK_RECORD*>(link)->pNextFree) {
    ++spare;
  }
  return heap->pLinkPool->dwAllocatedNum - spare;
}

// Everything a call could change, as text: blocks, counters, record counts, the free-size
// index in best-fit order (newest first among equal sizes), and the address index.
std::string Describe(const CHeap* heap) {
  std::ostringstream out;
  for (const auto& chunk : LayoutOf(heap)) {
    for (const Block& b : chunk) out << b;
    out << "|";
  }
  out << " used " << heap->dwUsedBlockNum << "/" << heap->dwUsedBytes << " free " << heap->indexFree.dwBlockNum
      << " index " << heap->indexAddress.dwEntryNum;
  if (heap->pInfoPool != nullptr) out << " records " << heap->dwBlockNum << "/" << RecordsHeld(heap);
  out << " fit order:";
  for (const HEAP_BLOCK_LINK* block : FreeIndexOrder(heap->indexFree)) out << " " << block->dwSize << "@" << block->dwAddress;
  return out.str();
}

// Checks every invariant of the heap; returns the number of blocks.
uint32_t CheckInvariants(const CHeap* heap) {
  uint32_t chunkIndex = heap->dwChunkNum;
  uint32_t blocks = 0, used = 0, usedBytes = 0;
  std::map<uint32_t, const HEAP_BLOCK_LINK*> firstInUse;
  std::set<const HEAP_BLOCK_LINK*> freeLinks;
  for (const HEAP_CHUNK* chunk = heap->pChunkHead; chunk != nullptr; chunk = chunk->pNext) {
    --chunkIndex;
    const uint32_t start = heap->dwBaseAddress + chunkIndex * heap->dwAlignBytes;
    EXPECT_EQ(chunk->pStartMark->byState, tv::kBlockChunkMark);
    EXPECT_EQ(chunk->pStartMark->pPrev, nullptr);
    EXPECT_EQ(chunk->pEndMark->byState, tv::kBlockChunkMark);
    EXPECT_EQ(chunk->pEndMark->pNext, nullptr);
    uint32_t next = start;
    bool lowerFree = false;
    for (const HEAP_BLOCK_LINK* l = chunk->pStartMark->pNext; l != chunk->pEndMark; l = l->pNext) {
      EXPECT_EQ(l->pPrev->pNext, l);
      EXPECT_EQ(l->dwAddress, next) << "gap or overlap";
      next += l->dwSize;
      EXPECT_EQ(tv::RecordAt(&heap->records, l->dwRecord), l) << "a record's number leads to it";
      ++blocks;
      if (l->byState == kInUse) {
        ++used;
        usedBytes += l->dwSize;
        firstInUse.emplace(l->dwAddress, l);
        lowerFree = false;
      } else {
        EXPECT_EQ(l->byState, kFree);
        EXPECT_FALSE(lowerFree) << "two free neighbours at " << l->dwAddress;
        lowerFree = true;
        freeLinks.insert(l);
      }
    }
    EXPECT_EQ(next, start + heap->dwAlignBytes) << "chunk not covered";
  }
  EXPECT_EQ(chunkIndex, 0u);
  EXPECT_EQ(heap->dwUsedBlockNum, used);
  EXPECT_EQ(heap->dwUsedBytes, usedBytes);
  const std::vector<const HEAP_BLOCK_LINK*> indexed = FreeIndexOrder(heap->indexFree);
  EXPECT_EQ(std::set<const HEAP_BLOCK_LINK*>(indexed.begin(), indexed.end()), freeLinks)
      << "the free-size index must hold every free block once, and nothing else";
  EXPECT_EQ(heap->indexAddress.dwEntryNum, firstInUse.size());
  for (const auto& [address, link] : firstInUse) EXPECT_EQ(tv::VarHeapFindBlock(heap, address), link);
  if (heap->pInfoPool != nullptr) {
    EXPECT_EQ(heap->dwBlockNum, blocks);
    EXPECT_EQ(RecordsHeld(heap), blocks + 2 * heap->dwChunkNum);
    EXPECT_EQ(heap->pInfoPool->dwAllocatedNum, 0u) << "the info pool is only a reservation";
  }
  return blocks;
}

struct Result {
  uint32_t address, status;
  bool operator==(const Result& o) const { return address == o.address && status == o.status; }
};
std::ostream& operator<<(std::ostream& out, const Result& r) {
  return out << "{address " << r.address << ", status " << r.status << "}";
}

// A created and initialised heap, released at the end of the test.
struct Heap {
  CHeap* handle = VHPCreateHeap();
  uint32_t initialised = 0;
  Heap(uint32_t base, uint32_t mass, uint32_t maxBlockNum, uint32_t unitSize, uint32_t alignUnitNum) {
    initialised = VHPInitialize(handle, base, mass, maxBlockNum, unitSize, alignUnitNum, 0x5EED);
  }
  ~Heap() { VHPReleaseHeap(handle); }
  Result Alloc(uint32_t size, bool checkSize = false) {
    uint32_t status = 0xEEEE;
    const uint32_t address = VHPAlloc(handle, &status, size, checkSize ? 1 : 0);
    return {address, status};
  }
  uint32_t Take(uint32_t size) {
    const Result r = Alloc(size);
    EXPECT_EQ(r.status, 0u) << "size " << size;
    return r.address;
  }
  void Free(uint32_t address) { VHPFree(handle, address); }
  Layout Blocks() const { return LayoutOf(handle); }
  std::string LeakReport() {
    return tv::test::CaptureDebugOutput([this] { VHPLeakCheck(handle); });
  }
};

std::string LeakLine(uint32_t address, uint32_t size) {
  char line[128];
  std::snprintf(line, sizeof line, "heap block not freed!!! address: %X , size : %d \n", address, static_cast<int>(size));
  return line;
}

// ---- Creation and initialisation --------------------------------------------------------

TEST(VariableHeap, CreateGivesAZeroHeapThatRefusesEverything) {
  CHeap* heap = VHPCreateHeap();
  ASSERT_NE(heap, nullptr);
  const CHeap zero{};
  EXPECT_EQ(std::memcmp(heap, &zero, sizeof zero), 0);
  uint32_t status = 0;
  EXPECT_EQ(VHPAlloc(heap, &status, 16, 0), 0u);
  EXPECT_EQ(status, TORVANE_VHP_NO_FIT);
  VHPFree(heap, 16);
  VHPHeapCheck(heap);
  EXPECT_EQ(tv::test::CaptureDebugOutput([heap] { VHPLeakCheck(heap); }), "Begin LeakCheck\nEnd LeakCheck\n");
  VHPReleaseHeap(heap);
  VHPReleaseHeap(nullptr);
}

TEST(VariableHeap, InitialisationCutsTheRangeIntoChunks) {
  struct Case {
    uint32_t base, mass, unitSize, alignUnitNum;
    uint32_t wantBase, wantUnit, wantAlign, wantChunks;
  };
  const Case cases[] = {
      {0, 4096, 16, 64, 16, 16, 1024, 4},          // base 0 becomes the unit size
      {0x1000, 4096, 0, 1024, 0x1000, 1, 1024, 4},  // unit size 0 is taken as 1
      {0x1000, 5000, 16, 0, 0x1000, 16, 5000, 1},   // no align units: one chunk of the whole range
      {0x1000, 4000, 16, 64, 0x1000, 16, 1024, 3},  // the rest of 928 is never used
      {0x1000, 1024, 1, 1024, 0x1000, 1, 1024, 1},
      {0xFFFFF000, 0x1000, 16, 64, 0xFFFFF000, 16, 1024, 4},  // up to the last 32-bit address
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "base " << c.base << " mass " << c.mass << " unit " << c.unitSize << " align "
                                    << c.alignUnitNum);
    Heap heap(c.base, c.mass, 64, c.unitSize, c.alignUnitNum);
    EXPECT_EQ(heap.initialised, 1u);
    const CHeap& h = *heap.handle;
    EXPECT_EQ(h.dwBaseAddress, c.wantBase);
    EXPECT_EQ(h.dwUnitSize, c.wantUnit);
    EXPECT_EQ(h.dwAlignBytes, c.wantAlign);
    EXPECT_EQ(h.dwChunkNum, c.wantChunks);
    EXPECT_EQ(h.dwMassMemorySize, c.mass);
    EXPECT_EQ(h.dwMaxBlockNum, 64u);
    EXPECT_EQ(h.dwUserData, 0x5EEDu);
    Layout want;
    for (uint32_t k = 0; k < c.wantChunks; ++k) want.push_back({{c.wantBase + k * c.wantAlign, c.wantAlign, kFree}});
    EXPECT_EQ(heap.Blocks(), want);
    CheckInvariants(heap.handle);
    // Every chunk can be taken whole, highest first, and then nothing is left.
    for (uint32_t k = c.wantChunks; k-- > 0;) EXPECT_EQ(heap.Take(c.wantAlign), c.wantBase + k * c.wantAlign);
    EXPECT_EQ(heap.Alloc(1).status, TORVANE_VHP_NO_FIT);
  }
}

TEST(VariableHeap, AChunkLargerThanTheRangeShowsTheMessageBoxOnceAndBuildsNoChunk) {
  struct Case {
    uint32_t mass, unitSize, alignUnitNum;
    uint32_t statusOfAllChecked;  // VHPAlloc of 0xFFFFFFFF with bCheckSize
  };
  const Case cases[] = {
      {1000, 16, 64, TORVANE_VHP_SIZE_ABOVE_CHUNK},
      {0x1000, 0x10000, 0x10000, TORVANE_VHP_NO_FIT},  // 2^32: the chunk size saturates at 0xFFFFFFFF
  };
  for (const Case& c : cases) {
    CHeap* heap = VHPCreateHeap();
    uint32_t result = 0;
    const std::string shown = tv::test::CaptureDebugOutput(
        [&] { result = VHPInitialize(heap, 0x1000, c.mass, 64, c.unitSize, c.alignUnitNum, 0); });
    EXPECT_EQ(shown, "Error: CHeap::Initialize, dwAlignBytes > dwMassMemorySize\n");
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(heap->dwChunkNum, 0u);
    EXPECT_GT(heap->dwAlignBytes, c.mass);
    uint32_t status = 0;
    EXPECT_EQ(VHPAlloc(heap, &status, 1, 0), 0u);
    EXPECT_EQ(status, TORVANE_VHP_NO_FIT);
    EXPECT_EQ(VHPAlloc(heap, &status, 0xFFFFFFFF, 1), 0u);
    EXPECT_EQ(status, c.statusOfAllChecked);
    VHPReleaseHeap(heap);
  }
}

TEST(VariableHeap, RangesThatCannotBeManagedBuildNoChunk) {
  struct Case {
    const char* what;
    uint32_t base, mass, maxBlockNum, unitSize, alignUnitNum, result;
  };
  const Case cases[] = {
      {"size 0 as one chunk: a chunk size of 0", 0x1000, 0, 64, 16, 0, 1},
      {"a range of 2^31", 0x1000, 0x80000000, 64, 16, 0x1000, 0},
      {"a range of 2^32 - 1", 0x1000, 0xFFFFFFFF, 64, 1, 0, 0},
      {"chunks past address 0xFFFFFFFF", 0xFFFFF001, 0x1000, 64, 16, 64, 0},
      {"no block records", 0x1000, 4096, 0, 16, 64, 0},
      {"too few records for every chunk", 0x1000, 4096, 3, 16, 64, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CHeap* heap = VHPCreateHeap();
    uint32_t result = 9;
    const std::string shown = tv::test::CaptureDebugOutput(
        [&] { result = VHPInitialize(heap, c.base, c.mass, c.maxBlockNum, c.unitSize, c.alignUnitNum, 0); });
    EXPECT_EQ(shown, "");
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(heap->dwChunkNum, 0u);
    EXPECT_EQ(heap->pChunkHead, nullptr);
    CheckInvariants(heap);  // records of chunks built before the failure went back
    uint32_t status = 0;
    EXPECT_EQ(VHPAlloc(heap, &status, 0, 0), 0u);
    EXPECT_EQ(status, TORVANE_VHP_NO_FIT);
    VHPReleaseHeap(heap);
  }
}

TEST(VariableHeap, ASecondInitialisationChangesNothing) {
  Heap heap(0x1000, 4096, 64, 16, 64);
  const uint32_t a = heap.Take(100);
  const std::string before = Describe(heap.handle);
  const uint64_t allocations = tv::GeneralAllocCount();
  EXPECT_EQ(VHPInitialize(heap.handle, 0x9000, 8192, 128, 1, 0, 7), 0u);
  EXPECT_EQ(tv::GeneralAllocCount(), allocations);
  EXPECT_EQ(Describe(heap.handle), before);
  EXPECT_EQ(heap.handle->dwUserData, 0x5EEDu);
  heap.Free(a);
  EXPECT_EQ(heap.Blocks()[3], (std::vector<Block>{{0x1000 + 3072, 1024, kFree}}));
}

// ---- Allocation ---------------------------------------------------------------------

TEST(VariableHeap, BestFitTakesTheLowEndOfTheSmallestFittingBlock) {
  Heap heap(0x1000, 4096, 64, 16, 64);
  const uint32_t base = 0x1000;
  EXPECT_EQ(heap.Take(100), base + 3072);  // the highest chunk went into the tree last
  EXPECT_EQ(heap.Blocks()[3], (std::vector<Block>{{base + 3072, 100, kInUse}, {base + 3172, 924, kFree}}));
  EXPECT_EQ(heap.Take(100), base + 3172);  // the 924 rest fits better than a whole chunk
  EXPECT_EQ(heap.Blocks()[3],
            (std::vector<Block>{{base + 3072, 100, kInUse}, {base + 3172, 100, kInUse}, {base + 3272, 824, kFree}}));
  EXPECT_EQ(heap.Take(1024), base + 2048);  // an exact fit takes a whole chunk without a split
  EXPECT_EQ(heap.Blocks()[2], (std::vector<Block>{{base + 2048, 1024, kInUse}}));
  EXPECT_EQ(heap.handle->dwUsedBlockNum, 3u);
  EXPECT_EQ(heap.handle->dwUsedBytes, 1224u);
  CheckInvariants(heap.handle);
}

TEST(VariableHeap, AmongEqualSizesTheNewestFreeBlockWins) {
  Heap heap(0x1000, 1000, 64, 1, 0);
  // Blocks of 100 separated by blocks in use, so that freeing them leaves equal free sizes.
  std::vector<uint32_t> blocks;
  for (int k = 0; k < 9; ++k) blocks.push_back(heap.Take(100));
  heap.Take(100);  // exact fit of the rest
  heap.Free(blocks[2]);
  heap.Free(blocks[6]);
  heap.Free(blocks[4]);
  EXPECT_EQ(heap.Take(50), blocks[4]);  // freed last
  EXPECT_EQ(heap.Take(100), blocks[6]);  // the 50 rest does not fit; blocks[6] is newer than blocks[2]
  EXPECT_EQ(heap.Take(50), blocks[4] + 50);
  EXPECT_EQ(heap.Take(100), blocks[2]);
  CheckInvariants(heap.handle);
}

// Above 4 KiB a size class spans several sizes: within the request's own class a smaller
// size is passed over, a larger one wins over every larger class, and an empty class
// sends the request on to the next class that holds a block.
TEST(VariableHeap, BestFitWithinAndAcrossSizeClasses) {
  Heap heap(0x10000, 1 << 20, 256, 1, 0);
  // Classes: 4095 alone; 4100 and both 4150 share one; 4160 the next; 8191 the last of its
  // power of two; 8192 the first of the next.
  const uint32_t freedSizes[] = {4100, 4150, 4150, 4160, 8191, 8192, 4095};
  uint32_t at[std::size(freedSizes)];
  for (size_t k = 0; k < std::size(freedSizes); ++k) {
    at[k] = heap.Take(freedSizes[k]);
    heap.Take(16);  // in use between them: no merges
  }
  for (uint32_t address : at) heap.Free(address);  // in this order: a larger size freed after a smaller
  ASSERT_EQ(heap.handle->indexFree.dwBlockNum, std::size(freedSizes) + 1);
  struct Case {
    uint32_t size, address;
  };
  const Case cases[] = {
      {4096, at[0]},  // 4100, the smallest of its class, not the newer 4150s
      {4101, at[2]},  // the newer 4150
      {4101, at[1]},  // the older 4150
      {4096, at[3]},  // its class is empty now: 4160 from the next
      {8000, at[4]},  // its class and the next are empty: 8191
      {4095, at[6]},
      {8192, at[5]},
  };
  for (const Case& c : cases) EXPECT_EQ(heap.Take(c.size), c.address) << "size " << c.size;
  EXPECT_EQ(heap.Take(8193), at[6] + 4095 + 16);  // only the rest of the chunk is left that large
  CheckInvariants(heap.handle);
}

TEST(VariableHeap, StatusCodesOfFailedAllocations) {
  Heap heap(0x1000, 4096, 64, 16, 64);
  const std::string before = Describe(heap.handle);
  struct Case {
    uint32_t size;
    bool checkSize;
    uint32_t status;
  };
  const Case cases[] = {
      {2000, true, TORVANE_VHP_SIZE_ABOVE_CHUNK}, {2000, false, TORVANE_VHP_NO_FIT},
      {0x80000000, false, TORVANE_VHP_NO_FIT},   {0x80000000, true, TORVANE_VHP_SIZE_ABOVE_CHUNK},
      {0xFFFFFFFF, false, TORVANE_VHP_NO_FIT},   {1025, false, TORVANE_VHP_NO_FIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " check " << c.checkSize);
    EXPECT_EQ(heap.Alloc(c.size, c.checkSize), (Result{0, c.status}));
    EXPECT_EQ(VHPAlloc(heap.handle, nullptr, c.size, c.checkSize), 0u);  // no status wanted
    EXPECT_EQ(Describe(heap.handle), before);
  }
  EXPECT_EQ(heap.Alloc(1024, true), (Result{0x1000 + 3072, 0}));
}

TEST(VariableHeap, AllocUnitStoresTheSizeBeforeTheAttempt) {
  Heap heap(0x1000, 4096, 64, 16, 64);
  uint32_t size = 0, status = 9;
  EXPECT_EQ(VHPAllocUnit(heap.handle, &status, 3, &size, 0), 0x1000u + 3072);
  EXPECT_EQ(size, 48u);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(heap.Blocks()[3][0], (Block{0x1000 + 3072, 48, kInUse}));

  EXPECT_EQ(VHPAllocUnit(heap.handle, &status, 100, &size, 1), 0u);  // 1600 > 1024
  EXPECT_EQ(size, 1600u);
  EXPECT_EQ(status, TORVANE_VHP_SIZE_ABOVE_CHUNK);
  EXPECT_EQ(VHPAllocUnit(heap.handle, &status, 0x10000000, &size, 0), 0u);  // 2^32 bytes: saturated
  EXPECT_EQ(size, 0xFFFFFFFFu);
  EXPECT_EQ(status, TORVANE_VHP_NO_FIT);
  EXPECT_EQ(VHPAllocUnit(heap.handle, &status, 2, nullptr, 0), 0x1000u + 3072 + 48);
  EXPECT_EQ(VHPDBGAllocUnit(heap.handle, nullptr, 1, &size, 0), 0x1000u + 3072 + 80);
  EXPECT_EQ(size, 16u);
}

TEST(VariableHeap, ASplitWithoutRecordsFailsWithStatus4AndChangesNothing) {
  // Four info records (steps of 1) and twelve link records (steps of 3): the chunk takes
  // one info and three links, so three splits are possible.
  Heap heap(0x1000, 1000, 4, 1, 0);
  ASSERT_EQ(heap.initialised, 1u);
  const uint32_t a = heap.Take(100);
  heap.Take(100);
  const uint32_t c = heap.Take(100);
  const std::string before = Describe(heap.handle);
  EXPECT_EQ(heap.Alloc(100), (Result{0, TORVANE_VHP_NO_RECORD}));
  EXPECT_EQ(Describe(heap.handle), before);
  EXPECT_EQ(heap.Alloc(700), (Result{c + 100, 0}));  // an exact fit needs no record
  heap.Free(a);
  EXPECT_EQ(heap.Alloc(100), (Result{a, 0}));
  CheckInvariants(heap.handle);
}

// ---- Free and merge ------------------------------------------------------------------

TEST(VariableHeap, FreeMergesWithFreeNeighbours) {
  Heap heap(0x1000, 1000, 64, 1, 0);
  const uint32_t a = heap.Take(100), b = heap.Take(100), c = heap.Take(100), d = heap.Take(700);
  heap.Free(a);
  heap.Free(c);
  EXPECT_EQ(heap.Blocks()[0], (std::vector<Block>{{a, 100, kFree}, {b, 100, kInUse}, {c, 100, kFree}, {d, 700, kInUse}}));
  heap.Free(b);  // both neighbours free: one block of all three, at the lowest address
  EXPECT_EQ(heap.Blocks()[0], (std::vector<Block>{{a, 300, kFree}, {d, 700, kInUse}}));
  EXPECT_EQ(heap.handle->indexFree.dwBlockNum, 1u);
  CheckInvariants(heap.handle);
  heap.Free(d);
  EXPECT_EQ(heap.Blocks()[0], (std::vector<Block>{{a, 1000, kFree}}));
  EXPECT_EQ(heap.handle->dwUsedBlockNum, 0u);
  EXPECT_EQ(heap.handle->dwUsedBytes, 0u);
  EXPECT_EQ(heap.handle->dwBlockNum, 1u);
  EXPECT_EQ(RecordsHeld(heap.handle), 3u);
}

TEST(VariableHeap, MergingStopsAtChunkEdges) {
  Heap heap(0x1000, 2048, 64, 1, 1024);
  const uint32_t high = heap.Take(1024);
  const uint32_t low = heap.Take(1024);
  heap.Free(low);
  heap.Free(high);
  EXPECT_EQ(heap.Blocks(), (Layout{{{low, 1024, kFree}}, {{high, 1024, kFree}}}));
}

TEST(VariableHeap, AFreeOfAnAddressThatIsNoBlockInUseChangesNothing) {
  Heap heap(0x1000, 4096, 64, 16, 64);
  const uint32_t a = heap.Take(100);
  const uint32_t b = heap.Take(200);
  heap.Free(a);
  const std::string before = Describe(heap.handle);
  const uint32_t addresses[] = {
      a,             // already freed (now a free block's address)
      b + 200,       // the free rest above b
      b + 1,         // inside a block
      0x1000,        // a free chunk
      0,             // never an address
      0x1000 + 4096, // past the range
      0xFFFFFFFF,
  };
  for (uint32_t address : addresses) {
    SCOPED_TRACE(address);
    heap.Free(address);
    VHPDBGFree(heap.handle, address);
    EXPECT_EQ(Describe(heap.handle), before);
  }
}

TEST(VariableHeap, BlocksOfSizeZeroShareTheAddressOfTheFreeBlockTheyCameFrom) {
  Heap heap(0x1000, 1000, 64, 1, 0);
  const uint32_t a = heap.Take(100);
  const uint32_t zero = heap.Take(0);
  EXPECT_EQ(zero, a + 100);  // the smallest free block is the rest of 900
  EXPECT_EQ(heap.Blocks()[0], (std::vector<Block>{{a, 100, kInUse}, {zero, 0, kInUse}, {zero, 900, kFree}}));
  EXPECT_EQ(heap.handle->dwUsedBlockNum, 2u);
  heap.Free(zero);  // merges with the rest again
  EXPECT_EQ(heap.Blocks()[0], (std::vector<Block>{{a, 100, kInUse}, {zero, 900, kFree}}));
  CheckInvariants(heap.handle);
}

// Freed blocks of size 0 stay in the chunk as free blocks of size 0. The shared address
// must still reach the blocks in use behind them: a walk that stopped at the first record
// of the address would find the freed one and free it again.
TEST(VariableHeap, EveryBlockAtASharedAddressCanBeFreed) {
  Heap heap(0x1000, 1000, 64, 1, 0);
  const uint32_t z1 = heap.Take(0);
  const uint32_t z2 = heap.Take(0);
  const uint32_t real = heap.Take(300);
  ASSERT_EQ(z1, 0x1000u);
  ASSERT_EQ(z2, z1);
  ASSERT_EQ(real, z1);
  heap.Take(0);  // at the rest, 0x1000 + 300
  EXPECT_EQ(heap.Blocks()[0], (std::vector<Block>{{z1, 0, kInUse},
                                                 {z1, 0, kInUse},
                                                 {z1, 300, kInUse},
                                                 {z1 + 300, 0, kInUse},
                                                 {z1 + 300, 700, kFree}}));
  heap.Free(z1);
  EXPECT_EQ(heap.Blocks()[0][0], (Block{z1, 0, kFree}));
  EXPECT_EQ(tv::VarHeapFindBlock(heap.handle, z1), tv::VarHeapFindBlockByWalk(heap.handle, z1));
  heap.Free(z1);
  EXPECT_EQ(heap.Blocks()[0][0], (Block{z1, 0, kFree}));  // the two size-0 blocks merged
  EXPECT_EQ(heap.Blocks()[0][1], (Block{z1, 300, kInUse}));
  heap.Free(z1);
  EXPECT_EQ(heap.Blocks()[0][0], (Block{z1, 300, kFree}));
  heap.Free(z1);  // nothing in use is left there
  EXPECT_EQ(heap.Blocks()[0][0], (Block{z1, 300, kFree}));
  heap.Free(z1 + 300);
  EXPECT_EQ(heap.Blocks()[0], (std::vector<Block>{{z1, 1000, kFree}}));
  CheckInvariants(heap.handle);
}

TEST(VariableHeap, TheDebugNamesAreTheSameFunctions) {
  EXPECT_EQ(tv::test::CodeAddress(&VHPDBGAlloc), tv::test::CodeAddress(&VHPAlloc));
  EXPECT_EQ(tv::test::CodeAddress(&VHPDBGAllocUnit), tv::test::CodeAddress(&VHPAllocUnit));
  EXPECT_EQ(tv::test::CodeAddress(&VHPDBGFree), tv::test::CodeAddress(&VHPFree));
}

// ---- Leak report --------------------------------------------------------------------

TEST(VariableHeap, TheLeakReportListsEveryPieceOfASplitChunk) {
  Heap heap(0x1A0, 1000, 64, 1, 0);
  EXPECT_EQ(heap.LeakReport(), "Begin LeakCheck\nEnd LeakCheck\n");
  const uint32_t a = heap.Take(100);
  EXPECT_EQ(heap.LeakReport(),
            "Begin LeakCheck\n" + LeakLine(0x1A0, 100) + LeakLine(0x204, 900) + "End LeakCheck\nLeak\r\n");
  EXPECT_EQ(LeakLine(0x1A0, 100), "heap block not freed!!! address: 1A0 , size : 100 \n");
  heap.Free(a);
  EXPECT_EQ(heap.LeakReport(), "Begin LeakCheck\nEnd LeakCheck\n");
}

TEST(VariableHeap, TheLeakReportGoesHighestChunkFirstAndSkipsWholeChunks) {
  Heap heap(0x1000, 3072, 64, 1, 1024);
  heap.Take(1024);                         // the chunk at 0x1800, whole and in use
  const uint32_t mid = heap.Take(1000);    // 0x1400
  const uint32_t low = heap.Take(1024);    // 0x1000
  heap.Free(low);
  VHPAlloc(heap.handle, nullptr, 24, 0);   // the 24 rest above mid
  heap.Take(10);                           // from the free chunk at 0x1000
  EXPECT_EQ(heap.LeakReport(), "Begin LeakCheck\n" + LeakLine(mid, 1000) + LeakLine(mid + 1000, 24) +
                                   LeakLine(0x1000, 10) + LeakLine(0x100A, 1014) + "End LeakCheck\nLeak\r\n");
}

// ---- Address index ------------------------------------------------------------------

TEST(VariableHeap, TheAddressIndexKeepsEveryEntryReachableThroughSplitsAndDeletions) {
  HEAP_ADDRESS_INDEX index{};
  ASSERT_TRUE(tv::AddressIndexInitialize(&index, 64));
  // The index chains through the records by their numbers: two records for each address,
  // so that a replacement has another to store.
  constexpr uint32_t kAddressNum = 96;
  std::vector<HEAP_LINK_RECORD> records(2 * kAddressNum);
  for (uint32_t k = 0; k < records.size(); ++k) {
    records[k].link.dwAddress = (k / 2 + 1) * 0x100;  // never 0, as a block's
    records[k].link.dwRecord = k;
  }
  const HEAP_RECORD_ARRAY array{reinterpret_cast<uint8_t*>(records.data()), sizeof(HEAP_LINK_RECORD)};
  std::map<uint32_t, HEAP_BLOCK_LINK*> model;
  std::mt19937 random(7);
  size_t mostStored = 0;
  // Few distinct addresses, all multiples of a power of two; the table grows bucket by
  // bucket up to 64 entries and every bucket's chain is split and emptied on the way.
  for (int step = 0; step < 20000; ++step) {
    const uint32_t k = random() % kAddressNum;
    const uint32_t address = (k + 1) * 0x100;
    HEAP_ADDRESS_ENTRY* place = tv::AddressIndexPlace(&index, &array, address);
    ASSERT_EQ(place->dwAddress != 0, model.count(address) != 0);
    if (random() % 2 == 0 && (model.size() < 64 || model.count(address) != 0)) {
      HEAP_BLOCK_LINK* link = &records[2 * k + random() % 2].link;
      if (place->dwAddress == 0 && random() % 2 == 0) {
        tv::AddressIndexAdd(&index, &array, link);  // a new address, stored without a lookup
      } else {
        tv::AddressIndexPut(&index, &array, place, link);
      }
      model[address] = link;
    } else if (place->dwAddress != 0) {
      tv::AddressIndexRemove(&index, &array, place);
      model.erase(address);
    }
    ASSERT_EQ(index.dwEntryNum, model.size());
    ASSERT_LE(index.dwLowMask + 1 + index.dwSplit, 64u) << "never more buckets than entries allowed";
    mostStored = std::max(mostStored, model.size());
    if (step % 64 == 0) {
      for (uint32_t a = 0x100; a <= kAddressNum * 0x100; a += 0x100) {
        const auto it = model.find(a);
        ASSERT_EQ(tv::AddressIndexFind(&index, &array, a), it == model.end() ? nullptr : it->second) << "step " << step;
      }
    }
  }
  EXPECT_EQ(mostStored, 64u);
  tv::AddressIndexFreeArrays(&index);
  EXPECT_EQ(index.pBuckets, nullptr);
}

// ---- Randomized run against a model and the walk ------------------------------------

// The model lives in tests/support; it reports the heap's statuses.
using tv::test::VariableHeapModel;
static_assert(VariableHeapModel::kSizeAboveChunk == TORVANE_VHP_SIZE_ABOVE_CHUNK &&
                  VariableHeapModel::kNoFit == TORVANE_VHP_NO_FIT && VariableHeapModel::kNoRecord == TORVANE_VHP_NO_RECORD,
              "the model's statuses are the heap's");

// The model's blocks in the form LayoutOf gives a heap's.
Layout LayoutOf(const VariableHeapModel& model) {
  Layout layout;
  for (const auto& chunk : model.Chunks()) {
    layout.emplace_back();
    for (const auto& b : chunk) layout.back().push_back({b.address, b.size, b.inUse ? kInUse : kFree});
  }
  return layout;
}

// The heap's free blocks in best-fit order against the model's, as "size@address".
std::vector<std::string> FitOrderOf(const CHeap* heap) {
  std::vector<std::string> order;
  for (const HEAP_BLOCK_LINK* block : FreeIndexOrder(heap->indexFree)) {
    order.push_back(std::to_string(block->dwSize) + "@" + std::to_string(block->dwAddress));
  }
  return order;
}

std::vector<std::string> FitOrderOf(const VariableHeapModel& model) {
  std::vector<std::string> order;
  for (const auto& b : model.FreeBlocksInFitOrder()) order.push_back(std::to_string(b.size) + "@" + std::to_string(b.address));
  return order;
}

// Small heaps compared in full after every step; then heaps that hold about 100, 1,000
// and 10,000 blocks, compared call by call and in full now and then. Few distinct sizes
// make ties between equal free sizes common; sizes above 4 KiB share size classes; the
// small ranges and record pools run out (statuses 2 and 4), and the frees merge.
TEST(VariableHeap, RandomOperationsMatchTheModelAndTheWalk) {
  struct Config {
    const char* what;
    uint32_t base, mass, maxBlockNum, unitSize, alignUnitNum;
    uint32_t spread;      // the sizes drawn reach about this far above sizeBase; 0: a chunk
    uint32_t sizeBase;    // added to every size drawn but 0
    uint32_t liveTarget;  // allocations lean towards this many blocks in use; 0: no lean
    int steps;
    int fullCheckEvery;   // steps between comparisons of every block and the index
  };
  const Config configs[] = {
      {"four chunks; 16 info records, so splits often fail", 0x10000, 4096, 16, 16, 64, 0, 0, 0, 3000, 1},
      {"one chunk; pools of 28 info and 88 link records", 0x100, 4096, 30, 1, 0, 0, 0, 0, 3000, 1},
      {"32 chunks of 256, plenty of records", 0x7FFF0000, 8192, 400, 8, 32, 0, 0, 0, 3000, 1},
      {"about 100 live in a range that runs out", 0x1000, 96 << 10, 400, 1, 16 << 10, 4096, 0, 100, 4000, 5},
      {"about 1,000 live, record pools that run out", 0x20000, 4 << 20, 1200, 1, 0, 8192, 0, 1000, 8000, 50},
      {"about 10,000 live over 16 chunks", 0x100000, 16 << 20, 24000, 1, 1 << 20, 8192, 0, 10000, 24000, 4000},
      // Hundreds of free blocks in the one size class of 4096 to 4159 bytes (and the next),
      // many of them of equal sizes: the class's tree of sizes and the lists behind its nodes.
      {"about 800 live of 4096 to 4172 bytes", 0x40000, 8 << 20, 1100, 1, 0, 64, 4096, 800, 12000, 200},
      // Sizes over several classes of 8 KiB to 16 KiB and 1 MiB.
      {"about 500 live of 8 KiB to 16 KiB", 0x10, 5 << 20, 2000, 16, 1 << 16, 8192, 8192, 500, 8000, 200},
  };
  for (const Config& cfg : configs) {
    SCOPED_TRACE(cfg.what);
    Heap indexed(cfg.base, cfg.mass, cfg.maxBlockNum, cfg.unitSize, cfg.alignUnitNum);
    Heap walked(cfg.base, cfg.mass, cfg.maxBlockNum, cfg.unitSize, cfg.alignUnitNum);
    ASSERT_EQ(indexed.initialised, 1u);
    const CHeap& h = *indexed.handle;
    VariableHeapModel model(h.dwBaseAddress, h.dwAlignBytes, h.dwChunkNum, cfg.maxBlockNum);
    ASSERT_EQ(indexed.Blocks(), LayoutOf(model));

    std::mt19937 random(1234 + cfg.maxBlockNum);
    const uint32_t chunkBytes = h.dwAlignBytes;
    const uint32_t spread = cfg.spread != 0 ? cfg.spread : chunkBytes;
    // Few distinct sizes, so that ties between equal free sizes are common.
    const uint32_t sizes[] = {0, 0, 1, 16, 16, 32, 48, 48, 100, spread / 4, spread / 2, spread, spread + 1};
    std::vector<uint32_t> live;
    uint32_t statusCount[8] = {};
    size_t mostLive = 0;
    const uint64_t allocations = tv::GeneralAllocCount();
    for (int step = 0; step < cfg.steps; ++step) {
      const uint32_t choice = random() % 10;
      const uint32_t allocBelow = cfg.liveTarget == 0 ? 5 : live.size() < cfg.liveTarget ? 8 : 4;
      if (choice < allocBelow || live.empty()) {
        uint32_t size = random() % 4 == 0 ? random() % (spread + 8) : sizes[random() % std::size(sizes)];
        if (size != 0) size += cfg.sizeBase;
        const bool checkSize = random() % 2 == 0;
        const VariableHeapModel::Result modelled = model.Alloc(size, checkSize);
        const Result want{modelled.address, modelled.status};
        ASSERT_EQ(indexed.Alloc(size, checkSize), want) << "step " << step << " size " << size;
        ASSERT_EQ(walked.Alloc(size, checkSize), want) << "step " << step;
        if (want.status == 0) live.push_back(want.address);
        ++statusCount[want.status % 8];
      } else {
        // Mostly addresses in use; sometimes one freed before, or any address of the range.
        uint32_t address;
        if (choice < 9) {
          const size_t k = random() % live.size();
          address = live[k];
          live[k] = live.back();
          live.pop_back();
        } else {
          address = h.dwBaseAddress + random() % (h.dwChunkNum * chunkBytes + 16);
        }
        ASSERT_EQ(tv::VarHeapFindBlock(indexed.handle, address), tv::VarHeapFindBlockByWalk(indexed.handle, address))
            << "step " << step << " address " << address;
        model.Free(address);
        indexed.Free(address);
        tv::VarHeapFreeBlock(walked.handle, tv::VarHeapFindBlockByWalk(walked.handle, address));
      }
      mostLive = std::max(mostLive, live.size());
      if (step % cfg.fullCheckEvery == 0 || step == cfg.steps - 1) {
        ASSERT_EQ(indexed.Blocks(), LayoutOf(model)) << "step " << step;
        ASSERT_EQ(FitOrderOf(indexed.handle), FitOrderOf(model)) << "step " << step;
        ASSERT_EQ(Describe(indexed.handle), Describe(walked.handle)) << "step " << step;
      }
      if (step % (16 * cfg.fullCheckEvery) == 0) {
        CheckInvariants(indexed.handle);
        if (HasFailure()) FAIL() << "step " << step;
      }
    }
    EXPECT_EQ(tv::GeneralAllocCount(), allocations);
    if (cfg.liveTarget != 0) {
      // The run reached its size, and ran out of room or records on the way.
      EXPECT_GE(mostLive, cfg.liveTarget);
      EXPECT_GT(statusCount[TORVANE_VHP_NO_FIT] + statusCount[TORVANE_VHP_NO_RECORD], 0u);
    }
    // Everything freed: each chunk is whole and free again.
    for (uint32_t address : live) indexed.Free(address);
    for (const auto& chunk : indexed.Blocks()) EXPECT_EQ(chunk.size(), 1u);
    EXPECT_EQ(indexed.handle->indexAddress.dwEntryNum, 0u);
    EXPECT_EQ(indexed.LeakReport(), "Begin LeakCheck\nEnd LeakCheck\n");
    CheckInvariants(indexed.handle);
  }
}

TEST(VariableHeap, NothingIsAllocatedAfterInitialisation) {
  Heap heap(0x1000, 1 << 20, 4096, 16, 256);
  const uint64_t before = tv::GeneralAllocCount();
  std::mt19937 random(5);
  std::vector<uint32_t> live;
  for (int step = 0; step < 4000; ++step) {
    if (live.empty() || random() % 3 != 0) {
      uint32_t status = 0;
      const uint32_t address = VHPAlloc(heap.handle, &status, random() % 2048, 1);
      if (status == 0) live.push_back(address);
    } else {
      const size_t k = random() % live.size();
      VHPFree(heap.handle, live[k]);
      live[k] = live.back();
      live.pop_back();
    }
  }
  VHPHeapCheck(heap.handle);
  tv::test::CaptureDebugOutput([&] { VHPLeakCheck(heap.handle); });
  EXPECT_EQ(tv::GeneralAllocCount(), before);
  CheckInvariants(heap.handle);
}

}  // namespace

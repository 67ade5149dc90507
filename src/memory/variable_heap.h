// Variable heap: blocks of any size carved from one range of 32-bit addresses, best fit,
// with free neighbours merged. What each export does is in torvane.h (VHP).
//
// The heap manages numbers only and never touches the memory the addresses stand for.
// The range is cut into equal chunks and a block never spans two of them. Each chunk keeps
// its blocks in an address-ordered list between two marks; every free block sits in the
// free-size index (heap_free_index.h), which finds the best fit (the newest free block of
// the smallest fitting size) in a bounded number of steps. A free finds its block through
// the address index in constant time instead of walking the chunks.
//
// Each block is one record, from a static pool, so after initialisation nothing touches the
// general heap and the pool commits pages as the blocks grow in number. A record given back
// goes onto the heap's own list of spare records and is taken again, the last first, before
// the pool hands out another: the records in use stay few and recently touched. Since no
// record ever goes back to the pool, the pool's records are carved in slot order without
// its descriptors (PoolCarveUntied), so a fresh heap touches only the records. The info
// pool of the documented record rules (one info record per block) is reserved but hands out
// nothing: its capacity is kept as a count of blocks, so that an allocation runs out of
// records exactly where it did.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memory/heap_address_index.h"
#include "memory/heap_free_index.h"
#include "memory/static_pool.h"
#include "torvane.h"

// One per block, and two per chunk as its start and end marks; keeps a chunk in address
// order, and a free block's link is what the free-size index holds.
struct HEAP_BLOCK_LINK {
  uint32_t dwAddress;
  uint32_t dwSize;
  uint8_t byState;
  uint32_t dwRecord;        // the record's number in the link pool: what the address index stores
  HEAP_BLOCK_LINK* pPrev;   // the block below; null in the start mark
  HEAP_BLOCK_LINK* pNext;   // the block above; null in the end mark
};

// The one record of a block: its link and its place in the free-size index or the address
// index. A block in use is in no free-size list or tree, so the first one in use at an
// address keeps the next entry of its address bucket where a tree node keeps its children,
// and a record given back keeps the next spare record in pNextFree. The tree links are
// record numbers, so that on 64-bit targets a record is one 64-byte cache line; record 0
// is the first chunk's start mark, never a tree node, so 0 stands for none.
struct HEAP_LINK_RECORD {
  HEAP_BLOCK_LINK link;
  HEAP_BLOCK_LINK* pNextFree;   // while free: the next older block of its size (below 4096: of its class);
                                // while spare: the next spare record
  HEAP_BLOCK_LINK* pPrevFree;   // while free: the newer block before it; null for a tree node (and
                                // not read at the head of a list below 4096)
  union {
    uint32_t dwChild[2];               // while a free-size tree node: the subtrees of bit 0 and bit 1
    HEAP_ADDRESS_ENTRY nextInBucket;   // while first in use at its address: the next entry of its bucket
  };
  uint32_t dwParent;            // while a free-size tree node: 0 at the root
};

struct HEAP_CHUNK {
  HEAP_BLOCK_LINK* pStartMark;
  HEAP_BLOCK_LINK* pEndMark;
  HEAP_CHUNK* pNext;  // the chunk below; the list starts at the highest address
};

struct CHeap {
  HEAP_CHUNK* pChunkHead;
  uint32_t dwChunkNum;
  void* pReserved[5];           // zero; keeps the layout of the fields that follow
  uint32_t dwReserved[5];       // zero
  uint32_t dwUnitSize;          // bytes per unit of VHPAllocUnit, at least 1 once initialised
  uint32_t dwAlignBytes;        // bytes per chunk
  CStaticMemoryPool* pInfoPool; // reserved for as many blocks as the heap may hold; none taken (see records)
  CStaticMemoryPool* pLinkPool; // HEAP_LINK_RECORD records
  uint32_t dwBaseAddress;       // never 0 once initialised
  uint32_t dwMassMemorySize;
  uint32_t dwUsedBlockNum;
  uint32_t dwUsedBytes;
  uint32_t dwMaxBlockNum;       // sizes the pools and the address index
  uint32_t dwUserData;          // the caller's; stored only
  HEAP_ADDRESS_INDEX indexAddress;  // address -> first block in use there
  HEAP_FREE_INDEX indexFree;        // every free block by size
  HEAP_RECORD_ARRAY records;        // the link pool's records, by number
  HEAP_BLOCK_LINK* pSpareRecords;   // records given back, the last first: taken again before the pool's
  uint32_t dwBlockNum;              // blocks, free or in use (marks are not blocks)
  uint32_t dwBlockMax;              // the most blocks at once: what the info pool could hand out
};

#ifndef TORVANE_32BIT
static_assert(sizeof(HEAP_LINK_RECORD) == 64, "a link record is one cache line");
#endif

#ifdef TORVANE_32BIT
static_assert(sizeof(HEAP_BLOCK_LINK) == 24, "HEAP_BLOCK_LINK is six 32-bit fields");
static_assert(sizeof(HEAP_LINK_RECORD) == 44, "HEAP_LINK_RECORD is eleven 32-bit fields");
static_assert(sizeof(HEAP_CHUNK) == 12, "HEAP_CHUNK is three 32-bit fields");
static_assert(offsetof(CHeap, pReserved) == 8, "CHeap layout");
static_assert(offsetof(CHeap, dwUnitSize) == 48, "CHeap layout");
static_assert(offsetof(CHeap, dwBaseAddress) == 64, "CHeap layout");
static_assert(offsetof(CHeap, dwUserData) == 84, "CHeap layout");
static_assert(offsetof(CHeap, indexAddress) == 88, "the address index follows the heap's own fields");
static_assert(offsetof(CHeap, indexFree) == 104, "the free-size index follows the address index");
#endif

namespace tv {

// Block states.
constexpr uint8_t kBlockInUse = 1;
constexpr uint8_t kBlockFree = 2;
constexpr uint8_t kBlockChunkMark = 4;   // never free, so merging stops at chunk edges

// An allocation's statuses are torvane_types.h's TORVANE_VHP_*.

// The first block in use at address (blocks of size 0 come before the one with a size
// there), through the address index; null when no block in use starts at address.
inline HEAP_BLOCK_LINK* VarHeapFindBlock(const CHeap* heap, uint32_t address) {
  return AddressIndexFind(&heap->indexAddress, &heap->records, address);
}

// The same answer by walking every chunk's list: linear in the number of blocks. The
// tests hold the index to it.
HEAP_BLOCK_LINK* VarHeapFindBlockByWalk(const CHeap* heap, uint32_t address);

// VHPFree once its block is found: frees a block in use, the first in use at its address,
// and merges it with free neighbours. False, changing nothing, for null or a record that
// is not a block in use.
bool VarHeapFreeBlock(CHeap* heap, HEAP_BLOCK_LINK* block);

}  // namespace tv

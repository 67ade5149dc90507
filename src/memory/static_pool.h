// Static memory pool: fixed-size blocks over reserved virtual memory. What each export
// does is in torvane.h (LAL, *StaticMemoryPool); this header holds the record and the
// steps that the families built on pools call directly: the hashes, the resource cache
// and the variable heap create, initialise and release their pools, take and give back
// blocks, and check and visit the blocks they hold.
//
// Two reserved ranges of dwMaxBlockNum entries each: the block area, whose slots are a
// one-pointer header (the address of the slot's descriptor) followed by the caller's block,
// and the descriptor area, one BLOCK_DESC per slot. The free list threads through the
// descriptors only, so a free block's bytes are never written. Both ranges are committed in
// whole growth steps and never shrink before release.
//
// A committed step is carved lazily: committed memory reads as zero, so a descriptor whose
// pSlot is null has never been handed out. Such fresh descriptors form the committed tail
// of the descriptor area, and the first of them ends the free list; taking it ties it to
// its slot and makes the next fresh descriptor (if any is committed) the head. A large
// step therefore costs nothing but its commit charge until its blocks are used.
#pragma once

#include <cstdint>
#include <cstring>

#include "diag/diag.h"
#include "torvane.h"

struct BLOCK_DESC {
  void* pSlot;         // this descriptor's slot in the block area; null while fresh
  BLOCK_DESC* pNext;   // next free descriptor; null at the end of the free list (and while fresh)
};

struct CStaticMemoryPool {
  BLOCK_DESC* pFreeHead;    // top of the free list; null when no committed block is free
  uint32_t dwCommittedNum;  // slots (and descriptors) committed so far
  uint32_t dwGrowNum;       // blocks committed per growth step, at least 1 once initialised
  uint32_t dwBlockSize;     // caller's bytes per block
  uint32_t dwMaxBlockNum;   // size of both reservations, in blocks
  uint32_t dwAllocatedNum;  // blocks handed out and not yet returned
  uint8_t* pBlockArea;      // base of the reserved block area
  BLOCK_DESC* pDescArea;    // base of the reserved descriptor area
  uint32_t bBlockCheck;     // non-zero: every free runs the block check first
};

#ifdef TORVANE_32BIT
static_assert(sizeof(BLOCK_DESC) == 8, "BLOCK_DESC is two 32-bit words");
static_assert(sizeof(CStaticMemoryPool) == 36, "CStaticMemoryPool is nine 32-bit fields");
static_assert(offsetof(CStaticMemoryPool, pBlockArea) == 24, "CStaticMemoryPool layout");
#endif

namespace tv {

// Bytes in front of every block: the address of its descriptor.
constexpr uint32_t kBlockHeaderSize = sizeof(BLOCK_DESC*);

// The slot arithmetic, for the pool and the families that number its blocks. Slot n holds
// descriptor n's block; both areas start with slot 0.

// Bytes of one slot: the header, then the caller's block. Only for an initialised pool, whose
// slots fit its reservation.
inline size_t PoolSlotBytes(const CStaticMemoryPool* pool) { return kBlockHeaderSize + size_t{pool->dwBlockSize}; }

inline BLOCK_DESC* PoolDescriptorOf(const void* block) {
  // Blocks need not be pointer-aligned, so the header is read bytewise.
  BLOCK_DESC* desc;
  std::memcpy(&desc, static_cast<const uint8_t*>(block) - kBlockHeaderSize, sizeof desc);
  return desc;
}

// The number of the slot of a block the pool handed out.
inline uint32_t PoolSlotOf(const CStaticMemoryPool* pool, const void* block) {
  return static_cast<uint32_t>(PoolDescriptorOf(block) - pool->pDescArea);
}

// The block of a committed slot.
inline void* PoolBlockAt(const CStaticMemoryPool* pool, uint32_t slot) {
  return pool->pBlockArea + size_t{slot} * PoolSlotBytes(pool) + kBlockHeaderSize;
}

// What CreateStaticMemoryPool, InitializeStaticMemoryPool and ReleaseStaticMemoryPool do;
// the pool passed is not null.
CStaticMemoryPool* PoolCreate();
bool PoolInitialize(CStaticMemoryPool* pool, uint32_t blockSize, uint32_t growNum, uint32_t maxBlockNum);
void PoolRelease(CStaticMemoryPool* pool);

// Slots handed out at least once since initialisation: always the lowest ones, since fresh
// descriptors are taken in ascending order. Found by bisection over the descriptors.
uint32_t PoolCarvedNum(const CStaticMemoryPool* pool);

// True when block is where a committed slot's block starts (held or free): how the families
// that build on the pool refuse a pointer that is none of their entries.
inline bool PoolHoldsBlock(const CStaticMemoryPool* pool, const void* block) {
  if (pool == nullptr || pool->pBlockArea == nullptr) return false;
  const auto address = reinterpret_cast<uintptr_t>(block);
  const auto first = reinterpret_cast<uintptr_t>(PoolBlockAt(pool, 0));
  const size_t slotBytes = PoolSlotBytes(pool);
  if (address < first || address - first >= size_t{pool->dwCommittedNum} * slotBytes) return false;
  return (address - first) % slotBytes == 0;
}

// Calls visit(block) for the block of every slot handed out at some time (held or free now),
// from the highest address down. Blocks never handed out read as zero.
template <typename Visit>
void PoolVisitUsedBlocksFromTop(const CStaticMemoryPool* pool, Visit visit) {
  if (pool == nullptr || pool->pBlockArea == nullptr) return;
  for (uint32_t slot = PoolCarvedNum(pool); slot-- > 0;) visit(PoolBlockAt(pool, slot));
}

// Slow paths, kept out of line so that the fast paths stay a handful of instructions.
[[gnu::noinline, gnu::cold]] void* PoolAllocGrowing(CStaticMemoryPool* pool);       // grows, then takes a block
[[gnu::noinline]] void* PoolTakeFresh(CStaticMemoryPool* pool);                    // carves the head, then takes it
[[gnu::noinline, gnu::cold]] void PoolFreeChecked(CStaticMemoryPool* pool, void* block);  // the block check is on

// Takes the next slot never handed out, for a pool whose caller never gives a block back:
// with nothing ever freed, the free list is the fresh tail in slot order, so neither the
// descriptor nor the slot's header is read or written, and a slot costs its caller's first
// touch only. The caller lays its blocks out in the committed slots as it likes: block n
// may be n times its own size above pBlockArea, for a size not above the slot's
// (PoolSlotBytes). Such a slot is not tied to its descriptor, so the block check,
// PoolCarvedNum and the visits do not see it. Grows like PoolAlloc; the slot's number, or
// UINT32_MAX when the pool is full.
[[gnu::noinline]] uint32_t PoolCarveUntied(CStaticMemoryPool* pool);

// Takes the head of a free list that is not empty.
inline void* PoolTake(CStaticMemoryPool* pool) {
  TORVANE_ASSERT(pool->pFreeHead != nullptr);
  BLOCK_DESC* desc = pool->pFreeHead;
  auto* slot = static_cast<uint8_t*>(desc->pSlot);
  if (__builtin_expect(slot == nullptr, 0)) return PoolTakeFresh(pool);
  pool->pFreeHead = desc->pNext;
  ++pool->dwAllocatedNum;
  return slot + kBlockHeaderSize;
}

// What LALAlloc does, inline for the families that take blocks on their own fast paths.
inline void* PoolAlloc(CStaticMemoryPool* pool) {
  if (pool == nullptr) return nullptr;
  if (__builtin_expect(pool->pFreeHead == nullptr, 0)) return PoolAllocGrowing(pool);
  return PoolTake(pool);
}

// Links the block back without any check.
inline void PoolPush(CStaticMemoryPool* pool, void* block) {
  BLOCK_DESC* desc = PoolDescriptorOf(block);
  desc->pNext = pool->pFreeHead;
  pool->pFreeHead = desc;
  --pool->dwAllocatedNum;
}

// What LALFree does, inline for the same families.
inline void PoolFree(CStaticMemoryPool* pool, void* block) {
  if (pool == nullptr || block == nullptr) return;
  if (__builtin_expect(pool->bBlockCheck != 0, 0)) return PoolFreeChecked(pool, block);
  PoolPush(pool, block);
}

}  // namespace tv

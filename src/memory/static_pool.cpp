#include "memory/static_pool.h"

#include <cinttypes>
#include <cstddef>

#include "diag/diag.h"
#include "platform/general_heap.h"
#include "platform/platform.h"

namespace tv {

namespace {

// Size of a reservation of count items, or 0 when it cannot be addressed on this target.
size_t AreaBytes(uint64_t count, uint64_t itemSize) {
  if (count == 0 || itemSize > SIZE_MAX || !ArrayFits(count, static_cast<size_t>(itemSize))) return 0;
  return static_cast<size_t>(count * itemSize);
}

// Counted in 64 bits: on a 32-bit target a slot of the largest blocks is beyond size_t.
size_t BlockAreaBytes(const CStaticMemoryPool* pool) {
  return AreaBytes(pool->dwMaxBlockNum, uint64_t{kBlockHeaderSize} + pool->dwBlockSize);
}
size_t DescAreaBytes(const CStaticMemoryPool* pool) { return AreaBytes(pool->dwMaxBlockNum, sizeof(BLOCK_DESC)); }

uint8_t* SlotAt(const CStaticMemoryPool* pool, uint32_t index) {
  return static_cast<uint8_t*>(PoolBlockAt(pool, index)) - kBlockHeaderSize;
}

// Commits slots and descriptors [first, first + count). Slots first, then descriptors.
bool CommitRange(CStaticMemoryPool* pool, uint32_t first, uint32_t count) {
  if (!platform::CommitPages(SlotAt(pool, first), size_t{count} * PoolSlotBytes(pool))) return false;
  return platform::CommitPages(pool->pDescArea + first, static_cast<size_t>(count) * sizeof(BLOCK_DESC));
}

// Commits one more growth step and puts it on the free list; false when the step would
// pass the maximum or the commit fails (the pool is then unchanged).
bool Grow(CStaticMemoryPool* pool) {
  // An uninitialised pool has no reservation to grow into.
  if (pool->pBlockArea == nullptr || pool->pDescArea == nullptr || pool->dwGrowNum == 0) return false;
  const uint64_t wanted = uint64_t{pool->dwCommittedNum} + pool->dwGrowNum;
  if (wanted > pool->dwMaxBlockNum) return false;  // a partial last step is never committed
  if (!CommitRange(pool, pool->dwCommittedNum, pool->dwGrowNum)) return false;
  // The pool grows only when its free list is empty, so the new step is the whole list,
  // handed out from its lowest address up.
  pool->pFreeHead = pool->pDescArea + pool->dwCommittedNum;  // fresh
  pool->dwCommittedNum += pool->dwGrowNum;
  return true;
}

// Walks the free list and reports every descriptor that holds this block's slot.
// True when the block is already free.
bool CheckBlock(const CStaticMemoryPool* pool, const void* block) {
  const void* slot = static_cast<const uint8_t*>(block) - kBlockHeaderSize;
  bool found = false;
  for (const BLOCK_DESC* desc = pool->pFreeHead; desc != nullptr; desc = desc->pNext) {
    if (desc->pSlot != slot) continue;
    DebugReport(kReportBufferSize, true, "Fail to LALFree,%" PRIxPTR " is invalid block",
                reinterpret_cast<uintptr_t>(slot));
    found = true;
  }
  return found;
}

}  // namespace

CStaticMemoryPool* PoolCreate() { return GeneralNew<CStaticMemoryPool>(); }

bool PoolInitialize(CStaticMemoryPool* pool, uint32_t blockSize, uint32_t growNum, uint32_t maxBlockNum) {
  TORVANE_ASSERT(pool != nullptr);
  if (pool->pBlockArea != nullptr || pool->pDescArea != nullptr) return false;  // already initialised

  uint32_t initialNum = 0;
  if (growNum == 0) {
    pool->dwGrowNum = 1;
  } else {
    pool->dwGrowNum = growNum;
    initialNum = growNum < maxBlockNum ? growNum : maxBlockNum;
  }
  pool->dwBlockSize = blockSize;
  pool->dwMaxBlockNum = maxBlockNum;

  const size_t blockBytes = BlockAreaBytes(pool);
  const size_t descBytes = DescAreaBytes(pool);
  if (blockBytes == 0 || descBytes == 0) return false;
  pool->pBlockArea = static_cast<uint8_t*>(platform::ReserveAddressSpace(blockBytes));
  if (pool->pBlockArea == nullptr) return false;
  pool->pDescArea = static_cast<BLOCK_DESC*>(platform::ReserveAddressSpace(descBytes));
  if (pool->pDescArea == nullptr) return false;

  if (initialNum == 0) return true;  // the first allocation commits
  if (!CommitRange(pool, 0, initialNum)) return false;
  pool->dwCommittedNum = initialNum;
  pool->pFreeHead = pool->pDescArea;  // fresh
  return true;
}

void PoolRelease(CStaticMemoryPool* pool) {
  TORVANE_ASSERT(pool != nullptr);
  platform::ReleaseAddressSpace(pool->pBlockArea, BlockAreaBytes(pool));
  platform::ReleaseAddressSpace(pool->pDescArea, DescAreaBytes(pool));
  GeneralFree(pool);
}

void* PoolAllocGrowing(CStaticMemoryPool* pool) { return Grow(pool) ? PoolTake(pool) : nullptr; }

// The head is fresh: tie it to its slot (each knows the other) and let the next committed
// descriptor, also fresh, follow it.
void* PoolTakeFresh(CStaticMemoryPool* pool) {
  BLOCK_DESC* desc = pool->pFreeHead;
  const auto index = static_cast<uint32_t>(desc - pool->pDescArea);
  uint8_t* slot = SlotAt(pool, index);
  desc->pSlot = slot;
  std::memcpy(slot, &desc, sizeof desc);
  pool->pFreeHead = index + 1 < pool->dwCommittedNum ? desc + 1 : nullptr;
  ++pool->dwAllocatedNum;
  return slot + kBlockHeaderSize;
}

uint32_t PoolCarveUntied(CStaticMemoryPool* pool) {
  if (pool->pFreeHead == nullptr && !Grow(pool)) return UINT32_MAX;
  BLOCK_DESC* desc = pool->pFreeHead;
  const auto index = static_cast<uint32_t>(desc - pool->pDescArea);
  pool->pFreeHead = index + 1 < pool->dwCommittedNum ? desc + 1 : nullptr;
  ++pool->dwAllocatedNum;
  return index;
}

// A block the check finds already free stays where it is: linking it twice would hand it
// to two callers.
void PoolFreeChecked(CStaticMemoryPool* pool, void* block) {
  if (!CheckBlock(pool, block)) PoolPush(pool, block);
}

uint32_t PoolCarvedNum(const CStaticMemoryPool* pool) {
  uint32_t low = 0, high = pool->dwCommittedNum;  // carved below low, fresh from high on
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    if (pool->pDescArea[middle].pSlot != nullptr) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

}  // namespace tv

extern "C" {

TORVANE_API CStaticMemoryPool* TORVANE_CALL CreateStaticMemoryPool(void) { return tv::PoolCreate(); }

TORVANE_API uint32_t TORVANE_CALL InitializeStaticMemoryPool(CStaticMemoryPool* pPool, uint32_t dwBlockSize,
                                                             uint32_t dwGrowNum, uint32_t dwMaxBlockNum) {
  if (pPool == nullptr) return 0;
  return tv::PoolInitialize(pPool, dwBlockSize, dwGrowNum, dwMaxBlockNum) ? 1 : 0;
}

TORVANE_API void TORVANE_CALL ReleaseStaticMemoryPool(CStaticMemoryPool* pPool) {
  if (pPool != nullptr) tv::PoolRelease(pPool);
}

TORVANE_API void* TORVANE_CALL LALAlloc(CStaticMemoryPool* pPool) { return tv::PoolAlloc(pPool); }

TORVANE_API void TORVANE_CALL LALFree(CStaticMemoryPool* pPool, void* pBlock) { tv::PoolFree(pPool, pBlock); }

TORVANE_API void TORVANE_CALL LALFreeWithCheck(CStaticMemoryPool* pPool, void* pBlock) {
  if (pPool == nullptr || pBlock == nullptr) return;
  bool alreadyFree = tv::CheckBlock(pPool, pBlock);
  if (pPool->bBlockCheck != 0) alreadyFree = tv::CheckBlock(pPool, pBlock) || alreadyFree;
  if (!alreadyFree) tv::PoolPush(pPool, pBlock);
}

TORVANE_API void TORVANE_CALL LALEnableBlockCheck(CStaticMemoryPool* pPool, uint32_t bEnable) {
  if (pPool != nullptr) pPool->bBlockCheck = bEnable;
}

TORVANE_API uint32_t TORVANE_CALL LALGetAllocatedNum(CStaticMemoryPool* pPool) {
  return pPool != nullptr ? pPool->dwAllocatedNum : 0;
}

}  // extern "C"

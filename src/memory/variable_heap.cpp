#include "memory/variable_heap.h"

#include "diag/diag.h"
#include "platform/linkage.h"
#include "platform/general_heap.h"
#include "platform/platform.h"

// Pool blocks are pointer-aligned only when their size is a multiple of the pointer size.
static_assert(sizeof(HEAP_LINK_RECORD) % alignof(HEAP_LINK_RECORD) == 0 &&
                  alignof(HEAP_LINK_RECORD) <= sizeof(void*),
              "link records must stay aligned in their pool");
static_assert(offsetof(HEAP_LINK_RECORD, link) == 0, "a record is found by its link's address");

namespace tv {

namespace {

// The split arithmetic and the chunk loop are signed 32-bit; larger sizes are refused.
constexpr uint32_t kHeapSizeLimit = 0x80000000u;

constexpr const char* kHeapAlignMessage = "CHeap::Initialize, dwAlignBytes > dwMassMemorySize";
constexpr const char* kHeapAlignCaption = "Error";

void LinkAfter(HEAP_BLOCK_LINK* lower, HEAP_BLOCK_LINK* link) {
  link->pPrev = lower;
  link->pNext = lower->pNext;
  lower->pNext->pPrev = link;
  lower->pNext = link;
}

void Unlink(HEAP_BLOCK_LINK* link) {
  link->pPrev->pNext = link->pNext;
  link->pNext->pPrev = link->pPrev;
}

// The address index holds, for each address, the first block in use there. Records that
// share an address are blocks of size 0 followed by at most one larger block, and no two
// free blocks are neighbours, so a block's neighbours tell everything:
//  - a block just taken into use is the first in use at its address unless the record
//    below it (never free: the block itself was) is a block in use at the same address;
//    when the block has a size, no record above shares its address, so that record alone
//    also tells whether the address is stored at all, and a new one needs no lookup;
//  - a block being freed hands its address on to the record that will be above it after
//    its merges (the one above, or the one above a free upper neighbour) when that one is
//    in use at the same address. It is done before the merges change the block's address,
//    which the index reads while the block is stored.
bool IsInUseAt(const HEAP_BLOCK_LINK* link, uint32_t address) {
  return link->byState == kBlockInUse && link->dwAddress == address;
}

void IndexTakenBlock(CHeap* heap, HEAP_BLOCK_LINK* block) {
  const uint32_t address = block->dwAddress;
  if (__builtin_expect(block->dwSize != 0, 1)) {
    if (!IsInUseAt(block->pPrev, address)) AddressIndexAdd(&heap->indexAddress, &heap->records, block);
    return;
  }
  // With nothing in use at the address, the record below is not either: it need not be read.
  HEAP_ADDRESS_ENTRY* place = AddressIndexPlace(&heap->indexAddress, &heap->records, address);
  if (place->dwAddress == 0 || !IsInUseAt(block->pPrev, address)) {
    AddressIndexPut(&heap->indexAddress, &heap->records, place, block);
  }
}

// place is the block's entry in the address index.
void IndexFreedBlock(CHeap* heap, HEAP_ADDRESS_ENTRY* place, HEAP_BLOCK_LINK* block) {
  HEAP_BLOCK_LINK* above = block->pNext;
  if (above->byState == kBlockFree) above = above->pNext;
  if (IsInUseAt(above, block->dwAddress)) {
    AddressIndexPut(&heap->indexAddress, &heap->records, place, above);
  } else {
    AddressIndexRemove(&heap->indexAddress, &heap->records, place);
  }
}

void FillBlock(HEAP_BLOCK_LINK* link, uint32_t address, uint32_t size, uint8_t state) {
  link->dwAddress = address;
  link->dwSize = size;
  link->byState = state;
}

// ---- Records --------------------------------------------------------------------------

HEAP_BLOCK_LINK*& NextSpareOf(HEAP_BLOCK_LINK* link) { return reinterpret_cast<HEAP_LINK_RECORD*>(link)->pNextFree; }

// A record the pool has never handed out, numbered by its slot; null when the pool is full.
// Records never go back to the pool, so they are carved in slot order without the pool's
// descriptors, and packed at their own size from the start of the pool's range (heap->
// records): a fresh heap's first touch of a record is the record itself, one cache line.
HEAP_BLOCK_LINK* TakeRecordFromPool(CHeap* heap) {
  if (heap->pLinkPool == nullptr) return nullptr;
  const uint32_t slot = PoolCarveUntied(heap->pLinkPool);
  if (slot == UINT32_MAX) return nullptr;
  HEAP_BLOCK_LINK* link = RecordAt(&heap->records, slot);
  link->dwRecord = slot;
  return link;
}

HEAP_BLOCK_LINK* TakeRecord(CHeap* heap) {
  HEAP_BLOCK_LINK* link = heap->pSpareRecords;
  if (__builtin_expect(link == nullptr, 0)) return TakeRecordFromPool(heap);
  heap->pSpareRecords = NextSpareOf(link);
  return link;
}

void GiveBackRecord(CHeap* heap, HEAP_BLOCK_LINK* link) {
  NextSpareOf(link) = heap->pSpareRecords;
  heap->pSpareRecords = link;
}

// A record for a new block, or null when the heap holds as many blocks as it may or the
// pool is full (the two limits of the documented info and link records).
HEAP_BLOCK_LINK* TakeBlockRecord(CHeap* heap) {
  if (heap->dwBlockNum == heap->dwBlockMax) return nullptr;
  HEAP_BLOCK_LINK* link = TakeRecord(heap);
  if (link != nullptr) ++heap->dwBlockNum;
  return link;
}

void GiveBackBlockRecord(CHeap* heap, HEAP_BLOCK_LINK* link) {
  --heap->dwBlockNum;
  GiveBackRecord(heap, link);
}

// ---- Initialisation -------------------------------------------------------------------

// What the free-size index must hold: a chunk, when any is built (BuildChunks' rules).
uint32_t LargestBlockSize(const CHeap* heap) {
  const bool chunksBuilt = heap->dwAlignBytes <= heap->dwMassMemorySize && heap->dwMassMemorySize < kHeapSizeLimit;
  return chunksBuilt ? heap->dwAlignBytes : 0;
}

uint32_t ChunkSize(uint32_t unitSize, uint32_t alignUnitNum, uint32_t massMemorySize) {
  if (alignUnitNum == 0) return massMemorySize;
  // A product past 32 bits is larger than any range: kept as the largest size rather
  // than wrapped to a small or zero chunk.
  const uint64_t bytes = uint64_t{unitSize} * alignUnitNum;
  return bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
}

// The info records of the documented rules: a pool of maxBlockNum records that grows in
// whole steps of maxBlockNum / 4 (one at a time below 4) never holds more than this.
uint32_t InfoRecordCapacity(uint32_t maxBlockNum) {
  const uint32_t step = maxBlockNum / 4;
  return step == 0 ? maxBlockNum : maxBlockNum / step * step;
}

// The info pool is reserved as it always was, so that an initialisation fails or counts
// as done exactly where it did, though it hands out nothing.
bool SetUpPools(CHeap* heap, uint32_t maxBlockNum) {
  heap->pInfoPool = PoolCreate();
  heap->pLinkPool = PoolCreate();
  if (heap->pInfoPool == nullptr || heap->pLinkPool == nullptr) return false;
  const uint64_t linkMax = uint64_t{maxBlockNum} * 3;
  // Its record size: three 32-bit fields and two pointers, as it was when it handed them out.
  constexpr uint32_t kInfoRecordSize = (3 * sizeof(uint32_t) + 2 * sizeof(void*) + sizeof(void*) - 1) / sizeof(void*) * sizeof(void*);
  const bool infoReady = PoolInitialize(heap->pInfoPool, kInfoRecordSize, maxBlockNum / 4, maxBlockNum);
  const bool linkReady = PoolInitialize(heap->pLinkPool, sizeof(HEAP_LINK_RECORD), static_cast<uint32_t>(linkMax / 4),
                                        linkMax > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(linkMax));
  if (!infoReady || !linkReady) return false;
  heap->records = HEAP_RECORD_ARRAY{heap->pLinkPool->pBlockArea, sizeof(HEAP_LINK_RECORD)};
  heap->dwBlockMax = InfoRecordCapacity(maxBlockNum);
  return true;
}

void GiveBackChunkRecords(CHeap* heap, HEAP_CHUNK* chunk) {
  for (HEAP_BLOCK_LINK* link = chunk->pStartMark; link != nullptr;) {
    HEAP_BLOCK_LINK* upper = link->pNext;
    if (link->byState == kBlockFree) FreeIndexRemove(&heap->indexFree, link);
    if (link->byState == kBlockChunkMark) {
      GiveBackRecord(heap, link);
    } else {
      GiveBackBlockRecord(heap, link);
    }
    link = upper;
  }
}

// Takes a chunk back to nothing: a failed initialisation leaves no chunk at all.
void RemoveAllChunks(CHeap* heap) {
  while (HEAP_CHUNK* chunk = heap->pChunkHead) {
    heap->pChunkHead = chunk->pNext;
    GiveBackChunkRecords(heap, chunk);
    GeneralFree(chunk);
  }
  heap->dwChunkNum = 0;
}

HEAP_BLOCK_LINK* TakeMark(CHeap* heap) {
  HEAP_BLOCK_LINK* mark = TakeRecord(heap);
  if (mark != nullptr) *mark = HEAP_BLOCK_LINK{0, 0, kBlockChunkMark, mark->dwRecord, nullptr, nullptr};
  return mark;
}

// One chunk of a single free block at address, put at the head of the list.
bool AddChunk(CHeap* heap, uint32_t address) {
  auto* chunk = GeneralNew<HEAP_CHUNK>();
  if (chunk == nullptr) return false;
  chunk->pNext = heap->pChunkHead;
  heap->pChunkHead = chunk;  // from here RemoveAllChunks gives back whatever it holds
  chunk->pStartMark = TakeMark(heap);
  if (chunk->pStartMark == nullptr) return false;
  chunk->pEndMark = TakeMark(heap);
  if (chunk->pEndMark == nullptr) return false;
  chunk->pStartMark->pNext = chunk->pEndMark;
  chunk->pEndMark->pPrev = chunk->pStartMark;
  ++heap->dwChunkNum;

  HEAP_BLOCK_LINK* link = TakeBlockRecord(heap);
  if (link == nullptr) return false;
  FillBlock(link, address, heap->dwAlignBytes, kBlockFree);
  LinkAfter(chunk->pStartMark, link);
  FreeIndexInsert(&heap->indexFree, link);
  return true;
}

// Chunks in ascending address order, each put at the head of the list and into the index,
// so the highest chunk comes first in the list and is the newest free block.
bool BuildChunks(CHeap* heap) {
  const uint32_t chunkBytes = heap->dwAlignBytes;
  if (chunkBytes == 0 || chunkBytes > heap->dwMassMemorySize) return true;  // nothing to cut
  if (heap->dwMassMemorySize >= kHeapSizeLimit) return false;
  const uint32_t chunkNum = heap->dwMassMemorySize / chunkBytes;
  // Every address handed out must stay a non-zero 32-bit value.
  if (uint64_t{heap->dwBaseAddress} + uint64_t{chunkNum} * chunkBytes > (uint64_t{1} << 32)) return false;
  for (uint32_t k = 0; k < chunkNum; ++k) {
    if (!AddChunk(heap, heap->dwBaseAddress + k * chunkBytes)) {
      RemoveAllChunks(heap);
      return false;
    }
  }
  return true;
}

// ---- Allocation -----------------------------------------------------------------------

// Cuts rest bytes off the top of a block just taken from the index, as a free block of its
// own. False, taking nothing, when the records for it cannot be had.
bool SplitOffRest(CHeap* heap, HEAP_BLOCK_LINK* link, uint32_t size, uint32_t rest) {
  HEAP_BLOCK_LINK* restLink = TakeBlockRecord(heap);
  if (restLink == nullptr) return false;
  FillBlock(restLink, link->dwAddress + size, rest, kBlockFree);
  LinkAfter(link, restLink);
  FreeIndexInsert(&heap->indexFree, restLink);
  return true;
}

// The found block goes back into the index, as the newest block of its size.
[[gnu::noinline, gnu::cold]] void PutBackUnsplit(CHeap* heap, HEAP_BLOCK_LINK* link) {
  FreeIndexInsert(&heap->indexFree, link);
}

// ---- Free -----------------------------------------------------------------------------

void MergeLower(CHeap* heap, HEAP_BLOCK_LINK* block) {
  HEAP_BLOCK_LINK* lower = block->pPrev;
  FreeIndexRemove(&heap->indexFree, lower);
  block->dwSize += lower->dwSize;
  block->dwAddress = lower->dwAddress;
  Unlink(lower);
  GiveBackBlockRecord(heap, lower);
}

void MergeUpper(CHeap* heap, HEAP_BLOCK_LINK* block) {
  HEAP_BLOCK_LINK* upper = block->pNext;
  FreeIndexRemove(&heap->indexFree, upper);
  block->dwSize += upper->dwSize;
  Unlink(upper);
  GiveBackBlockRecord(heap, upper);
}

// Frees the block whose address-index entry is place.
bool FreeAt(CHeap* heap, HEAP_ADDRESS_ENTRY* place) {
  HEAP_BLOCK_LINK* block = RecordAt(&heap->records, place->dwRecord);
  if (block->byState != kBlockInUse) return false;
  const uint32_t freedSize = block->dwSize;
  IndexFreedBlock(heap, place, block);
  if (block->pPrev->byState == kBlockFree) MergeLower(heap, block);
  if (block->pNext->byState == kBlockFree) MergeUpper(heap, block);
  block->byState = kBlockFree;
  FreeIndexInsert(&heap->indexFree, block);
  --heap->dwUsedBlockNum;
  heap->dwUsedBytes -= freedSize;
  return true;
}

}  // namespace

HEAP_BLOCK_LINK* VarHeapFindBlockByWalk(const CHeap* heap, uint32_t address) {
  for (const HEAP_CHUNK* chunk = heap->pChunkHead; chunk != nullptr; chunk = chunk->pNext) {
    for (HEAP_BLOCK_LINK* link = chunk->pStartMark->pNext; link != chunk->pEndMark; link = link->pNext) {
      if (link->dwAddress == address && link->byState == kBlockInUse) return link;
    }
  }
  return nullptr;
}

bool VarHeapFreeBlock(CHeap* heap, HEAP_BLOCK_LINK* block) {
  if (block == nullptr || block->byState != kBlockInUse) return false;
  return FreeAt(heap, AddressIndexPlace(&heap->indexAddress, &heap->records, block->dwAddress));
}

}  // namespace tv

extern "C" {

TORVANE_API CHeap* TORVANE_CALL VHPCreateHeap(void) { return tv::GeneralNew<CHeap>(); }

TORVANE_API uint32_t TORVANE_CALL VHPInitialize(CHeap* pHeap, uint32_t dwBaseAddress, uint32_t dwMassMemorySize,
                                                uint32_t dwMaxBlockNum, uint32_t dwUnitSize, uint32_t dwAlignUnitNum,
                                                uint32_t dwUserData) {
  if (pHeap == nullptr) return 0;
  // Once only: the blocks of the first initialisation stay valid.
  if (pHeap->pInfoPool != nullptr || pHeap->pLinkPool != nullptr) return 0;
  pHeap->dwUsedBlockNum = 0;
  pHeap->dwUsedBytes = 0;
  pHeap->dwUnitSize = dwUnitSize != 0 ? dwUnitSize : 1;
  pHeap->dwBaseAddress = dwBaseAddress != 0 ? dwBaseAddress : pHeap->dwUnitSize;
  pHeap->dwMaxBlockNum = dwMaxBlockNum;
  const bool poolsReady = tv::SetUpPools(pHeap, dwMaxBlockNum);
  pHeap->dwMassMemorySize = dwMassMemorySize;
  pHeap->dwAlignBytes = tv::ChunkSize(pHeap->dwUnitSize, dwAlignUnitNum, dwMassMemorySize);
  if (pHeap->dwAlignBytes > pHeap->dwMassMemorySize) {
    tv::platform::ShowMessageBox(tv::kHeapAlignMessage, tv::kHeapAlignCaption);
  }
  pHeap->dwUserData = dwUserData;
  const bool freeIndexReady = tv::FreeIndexInitialize(&pHeap->indexFree, tv::LargestBlockSize(pHeap), &pHeap->records);
  // Every block counts against the info records, so their maximum bounds the addresses to index.
  const bool indexReady = tv::AddressIndexInitialize(&pHeap->indexAddress, dwMaxBlockNum);
  if (!poolsReady || !freeIndexReady || !indexReady) return 0;
  return tv::BuildChunks(pHeap) ? 1 : 0;
}

TORVANE_API uint32_t TORVANE_CALL VHPAlloc(CHeap* pHeap, uint32_t* pdwError, uint32_t dwSize, uint32_t bCheckSize) {
  if (pHeap == nullptr) return 0;
  uint32_t status = TORVANE_VHP_OK;
  uint32_t address = 0;
  HEAP_BLOCK_LINK* link = nullptr;
  if (bCheckSize != 0 && dwSize > pHeap->dwAlignBytes) {
    status = TORVANE_VHP_SIZE_ABOVE_CHUNK;
  } else if (dwSize >= tv::kHeapSizeLimit || (link = tv::FreeIndexFind(&pHeap->indexFree, dwSize)) == nullptr) {
    status = TORVANE_VHP_NO_FIT;
  } else {
    tv::FreeIndexRemove(&pHeap->indexFree, link);
    const uint32_t rest = link->dwSize - dwSize;  // the index found a size not below dwSize
    if (rest > 0 && !tv::SplitOffRest(pHeap, link, dwSize, rest)) {
      tv::PutBackUnsplit(pHeap, link);
      status = TORVANE_VHP_NO_RECORD;
    } else {
      link->dwSize = dwSize;
      link->byState = tv::kBlockInUse;
      tv::IndexTakenBlock(pHeap, link);
      ++pHeap->dwUsedBlockNum;
      pHeap->dwUsedBytes += dwSize;
      address = link->dwAddress;
    }
  }
  if (pdwError != nullptr) *pdwError = status;
  return address;
}

TORVANE_API uint32_t TORVANE_CALL VHPAllocUnit(CHeap* pHeap, uint32_t* pdwError, uint32_t dwUnitNum, uint32_t* pdwSize,
                                               uint32_t bCheckSize) {
  if (pHeap == nullptr) return 0;
  const uint64_t bytes = uint64_t{dwUnitNum} * pHeap->dwUnitSize;
  const uint32_t size = bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
  if (pdwSize != nullptr) *pdwSize = size;
  return VHPAlloc(pHeap, pdwError, size, bCheckSize);
}

TORVANE_API void TORVANE_CALL VHPFree(CHeap* pHeap, uint32_t dwAddress) {
  if (pHeap == nullptr || pHeap->indexAddress.pBuckets == nullptr || dwAddress == 0) return;
  HEAP_ADDRESS_ENTRY* place = tv::AddressIndexPlace(&pHeap->indexAddress, &pHeap->records, dwAddress);
  if (place->dwAddress != 0) tv::FreeAt(pHeap, place);
}

// The debug names are the same functions.
TORVANE_API uint32_t TORVANE_CALL VHPDBGAlloc(CHeap* pHeap, uint32_t* pdwError, uint32_t dwSize, uint32_t bCheckSize)
    TORVANE_ALIAS_OF(VHPAlloc, 16);
TORVANE_API uint32_t TORVANE_CALL VHPDBGAllocUnit(CHeap* pHeap, uint32_t* pdwError, uint32_t dwUnitNum,
                                                  uint32_t* pdwSize, uint32_t bCheckSize)
    TORVANE_ALIAS_OF(VHPAllocUnit, 20);
TORVANE_API void TORVANE_CALL VHPDBGFree(CHeap* pHeap, uint32_t dwAddress) TORVANE_ALIAS_OF(VHPFree, 8);

TORVANE_API void TORVANE_CALL VHPHeapCheck(CHeap* /*pHeap*/) {}

TORVANE_API void TORVANE_CALL VHPLeakCheck(CHeap* pHeap) {
  if (pHeap == nullptr) return;
  tv::platform::WriteDebugString("Begin LeakCheck\n");
  bool reported = false;
  for (const HEAP_CHUNK* chunk = pHeap->pChunkHead; chunk != nullptr; chunk = chunk->pNext) {
    for (const HEAP_BLOCK_LINK* link = chunk->pStartMark; link != nullptr; link = link->pNext) {
      if (link->byState == tv::kBlockChunkMark || link->dwSize == pHeap->dwAlignBytes) continue;
      tv::DebugReport(tv::kLeakReportBufferSize, false, "heap block not freed!!! address: %X , size : %d \n",
                      static_cast<unsigned>(link->dwAddress), static_cast<int>(link->dwSize));
      reported = true;
    }
  }
  tv::platform::WriteDebugString("End LeakCheck\n");
  if (reported) tv::platform::WriteDebugString("Leak\r\n");
}

TORVANE_API void TORVANE_CALL VHPReleaseHeap(CHeap* pHeap) {
  if (pHeap == nullptr) return;
  while (HEAP_CHUNK* chunk = pHeap->pChunkHead) {
    pHeap->pChunkHead = chunk->pNext;
    tv::GeneralFree(chunk);
  }
  if (pHeap->pInfoPool != nullptr) tv::PoolRelease(pHeap->pInfoPool);
  if (pHeap->pLinkPool != nullptr) tv::PoolRelease(pHeap->pLinkPool);
  tv::FreeIndexFreeArrays(&pHeap->indexFree);
  tv::AddressIndexFreeArrays(&pHeap->indexAddress);
  tv::GeneralFree(pHeap);
}

}  // extern "C"

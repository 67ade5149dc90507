// Variable heap against a best-fit model over the same chunks: a vector of blocks per chunk
// and a stamp that tells which free block entered the free set last. Checks: the address
// and status of every allocation (no fit, size above the chunk, no record for a split),
// frees that merge or change nothing, and now and then the whole layout through the leak
// report.
#include <cinttypes>

#include "stress.h"

namespace stress {

namespace {

struct Piece {
  uint32_t address, size;
  bool inUse;
  uint64_t stamp;
};

struct AllocResult {
  uint32_t address, status;
};

uint64_t PoolCapacity(uint64_t growNum, uint64_t maxNum) { return growNum == 0 ? maxNum : maxNum / growNum * growNum; }

class HeapModel {
 public:
  HeapModel() = default;
  HeapModel(uint32_t base, uint32_t chunkBytes, uint32_t chunkNum, uint32_t maxBlockNum)
      : chunkBytes_(chunkBytes), chunkNum_(chunkNum) {
    infoCapacity_ = PoolCapacity(maxBlockNum / 4, maxBlockNum);
    linkCapacity_ = PoolCapacity(uint64_t{maxBlockNum} * 3 / 4, uint64_t{maxBlockNum} * 3);
    // The highest chunk serves first: it enters the free set last.
    for (uint32_t k = 0; k < chunkNum; ++k) chunks_.push_back({{base + k * chunkBytes, chunkBytes, false, ++clock_}});
  }

  AllocResult Alloc(uint32_t size, bool checkSize) {
    if (checkSize && size > chunkBytes_) return {0, 1};
    Piece* best = nullptr;
    size_t bestChunk = 0, bestIndex = 0;
    for (size_t c = 0; c < chunks_.size(); ++c) {
      for (size_t i = 0; i < chunks_[c].size(); ++i) {
        Piece& p = chunks_[c][i];
        if (p.inUse || p.size < size) continue;
        if (best == nullptr || p.size < best->size || (p.size == best->size && p.stamp > best->stamp)) {
          best = &p;
          bestChunk = c;
          bestIndex = i;
        }
      }
    }
    if (best == nullptr) return {0, 2};
    const uint32_t rest = best->size - size;
    if (rest == 0) {
      best->inUse = true;
      return {best->address, 0};
    }
    if (BlockCount() + 1 > infoCapacity_ || BlockCount() + 1 + 2 * chunkNum_ > linkCapacity_) {
      best->stamp = ++clock_;  // stays free, as the newest of its size
      return {0, 4};
    }
    const Piece restPiece{best->address + size, rest, false, ++clock_};
    best->size = size;
    best->inUse = true;
    const uint32_t address = best->address;
    chunks_[bestChunk].insert(chunks_[bestChunk].begin() + static_cast<long>(bestIndex) + 1, restPiece);
    return {address, 0};
  }

  // The first block in use at the address (size-0 blocks there come first); merges with
  // free neighbours in its chunk. Any other address changes nothing.
  void Free(uint32_t address) {
    for (auto& chunk : chunks_) {
      for (size_t i = 0; i < chunk.size(); ++i) {
        if (chunk[i].address != address || !chunk[i].inUse) continue;
        if (i + 1 < chunk.size() && !chunk[i + 1].inUse) {
          chunk[i].size += chunk[i + 1].size;
          chunk.erase(chunk.begin() + static_cast<long>(i) + 1);
        }
        if (i > 0 && !chunk[i - 1].inUse) {
          chunk[i - 1].size += chunk[i].size;
          chunk.erase(chunk.begin() + static_cast<long>(i));
          --i;
        }
        chunk[i].inUse = false;
        chunk[i].stamp = ++clock_;
        return;
      }
    }
  }

  // The leak report as the header words it: highest chunk first, ascending addresses.
  std::string LeakReport() const {
    std::string text = "Begin LeakCheck\n";
    bool listed = false;
    for (auto chunk = chunks_.rbegin(); chunk != chunks_.rend(); ++chunk) {
      for (const Piece& p : *chunk) {
        if (p.size == chunkBytes_) continue;
        char line[96];
        std::snprintf(line, sizeof line, "heap block not freed!!! address: %" PRIX32 " , size : %d \n", p.address,
                      static_cast<int>(p.size));
        text += line;
        listed = true;
      }
    }
    text += "End LeakCheck\n";
    if (listed) text += "Leak\r\n";
    return text;
  }

  std::vector<uint32_t> UsedAddresses() const {
    std::vector<uint32_t> addresses;
    for (const auto& chunk : chunks_) {
      for (const Piece& p : chunk) {
        if (p.inUse) addresses.push_back(p.address);
      }
    }
    return addresses;
  }

  uint32_t ChunkBytes() const { return chunkBytes_; }

 private:
  uint64_t BlockCount() const {
    uint64_t n = 0;
    for (const auto& chunk : chunks_) n += chunk.size();
    return n;
  }

  uint32_t chunkBytes_ = 0, chunkNum_ = 0;
  uint64_t infoCapacity_ = 0, linkCapacity_ = 0;
  uint64_t clock_ = 0;
  std::vector<std::vector<Piece>> chunks_;  // lowest chunk first
};

class VariableHeapFamily : public Family {
 public:
  VariableHeapFamily() { Recreate(); }
  ~VariableHeapFamily() override { VHPReleaseHeap(heap_); }
  const char* Name() const override { return "variable heap"; }

  void Step() override {
    Rng& r = Random();
    const uint32_t op = r.Below(100);
    if (op < 2) {
      OpScope scope("recreate");
      VHPReleaseHeap(heap_);
      Recreate();
    } else if (op < 55) {
      Alloc();
    } else if (op < 92) {
      Free();
    } else if (op < 94) {
      OpScope scope("VHPInitialize again");
      ExpectEq("a second initialisation is refused", 0u, VHPInitialize(heap_, 0x100, 4096, 64, 1, 0, 0));
    } else {
      LeakCheck();
    }
  }

 private:
  void Recreate() {
    Rng& r = Random();
    heap_ = VHPCreateHeap();
    Expect(heap_ != nullptr, "VHPCreateHeap gives a heap");
    const uint32_t units[] = {0, 1, 4, 16};
    const uint32_t unitSize = units[r.Below(4)];
    const uint32_t unit = unitSize == 0 ? 1 : unitSize;
    const uint32_t chunkNum = r.Range(1, 12);
    const uint32_t alignUnitNum = chunkNum == 1 && r.OneIn(2) ? 0 : r.Range(16, 256) / unit * 4 + 1;
    const uint32_t chunkBytes = alignUnitNum == 0 ? 0 : unit * alignUnitNum;
    // A whole chunk's worth of spare bytes now and then: never handed out.
    const uint32_t mass =
        alignUnitNum == 0 ? r.Range(64, 4096) : chunkNum * chunkBytes + (r.OneIn(3) ? r.Below(chunkBytes) : 0);
    const uint32_t maxBlockNum = r.Range(2 * chunkNum + 4, 2 * chunkNum + 60);
    uint32_t base = r.OneIn(4) ? 0 : r.Range(1, 0x10000) * 16;
    if (r.OneIn(8)) base = 0xFFFFFFFFu - mass - r.Below(64);  // the range ends at the top of the space
    const uint32_t takenBase = base == 0 ? unit : base;
    const uint32_t takenChunkBytes = alignUnitNum == 0 ? mass : chunkBytes;
    const uint32_t takenChunkNum = alignUnitNum == 0 ? 1 : chunkNum;
    OpScope scope("VHPInitialize(base " + std::to_string(base) + ", mass " + std::to_string(mass) + ", max " +
                  std::to_string(maxBlockNum) + ", unit " + std::to_string(unitSize) + ", align units " +
                  std::to_string(alignUnitNum) + ")");
    ExpectEq("initialisation", 1u, VHPInitialize(heap_, base, mass, maxBlockNum, unitSize, alignUnitNum, 7));
    model_ = HeapModel(takenBase, takenChunkBytes, takenChunkNum, maxBlockNum);
    unit_ = unit;
  }

  void Alloc() {
    Rng& r = Random();
    const uint32_t chunk = model_.ChunkBytes();
    // Few distinct sizes, so that ties between equal free sizes are common.
    const uint32_t sizes[] = {0, 1, unit_, 16, 16, 48, chunk / 8, chunk / 4, chunk / 2, chunk, chunk + 1, 0x80000000u};
    uint32_t size = r.OneIn(3) ? r.Below(chunk + 8) : sizes[r.Below(sizeof sizes / sizeof sizes[0])];
    const bool checkSize = r.OneIn(2);
    uint32_t status = 0xEEEE;
    uint32_t* statusAddress = r.OneIn(8) ? nullptr : &status;
    uint32_t address = 0;
    if (r.OneIn(4)) {
      // By units: the size is stored before the attempt.
      const uint32_t unitNum = size / unit_;
      size = unitNum * unit_;
      uint32_t storedSize = 0xEEEE;
      OpScope scope("VHPAllocUnit(" + std::to_string(unitNum) + " units)");
      address = r.OneIn(2) ? VHPAllocUnit(heap_, statusAddress, unitNum, &storedSize, checkSize)
                           : VHPDBGAllocUnit(heap_, statusAddress, unitNum, &storedSize, checkSize);
      ExpectEq("size stored by VHPAllocUnit", size, storedSize);
    } else {
      OpScope scope("VHPAlloc(" + std::to_string(size) + ")");
      address = r.OneIn(2) ? VHPAlloc(heap_, statusAddress, size, checkSize)
                           : VHPDBGAlloc(heap_, statusAddress, size, checkSize);
    }
    OpScope scope("VHPAlloc(" + std::to_string(size) + (checkSize ? ", check size)" : ")"));
    const AllocResult expected = model_.Alloc(size, checkSize);
    ExpectEq("address", expected.address, address);
    if (statusAddress != nullptr) ExpectEq("status", expected.status, status);
  }

  void Free() {
    Rng& r = Random();
    const std::vector<uint32_t> used = model_.UsedAddresses();
    uint32_t address;
    if (!used.empty() && !r.OneIn(8)) {
      address = used[r.Below(static_cast<uint32_t>(used.size()))];
    } else {
      address = r.OneIn(4) ? 0 : static_cast<uint32_t>(r.Next());  // mostly not a block: nothing changes
      if (!used.empty() && r.OneIn(2)) address = used[r.Below(static_cast<uint32_t>(used.size()))] + 1;
    }
    OpScope scope("VHPFree(" + std::to_string(address) + ")");
    if (r.OneIn(2)) {
      VHPFree(heap_, address);
    } else {
      VHPDBGFree(heap_, address);
    }
    model_.Free(address);
  }

  void LeakCheck() {
    OpScope scope("VHPLeakCheck");
    VHPHeapCheck(heap_);
    ExpectEq("the leak report: every block of a chunk not whole", model_.LeakReport(),
             CaptureStderr([&] { VHPLeakCheck(heap_); }));
  }

  CHeap* heap_ = nullptr;
  HeapModel model_;
  uint32_t unit_ = 1;
};

}  // namespace

std::unique_ptr<Family> MakeVariableHeapFamily() { return std::make_unique<VariableHeapFamily>(); }

}  // namespace stress

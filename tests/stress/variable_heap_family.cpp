// Variable heap against the best-fit model of tests/support over the same chunks. Checks:
// the address and status of every allocation (no fit, size above the chunk, no record for a
// split), frees that merge or change nothing, and now and then the whole layout through
// the leak report.
#include "variable_heap_model.h"
#include "stress.h"

namespace stress {

namespace {

using tv::test::VariableHeapModel;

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
    model_ = VariableHeapModel(takenBase, takenChunkBytes, takenChunkNum, maxBlockNum);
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
    const VariableHeapModel::Result expected = model_.Alloc(size, checkSize);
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
             tv::test::CaptureDebugOutput([&] { VHPLeakCheck(heap_); }));
  }

  CHeap* heap_ = nullptr;
  VariableHeapModel model_;
  uint32_t unit_ = 1;
};

}  // namespace

std::unique_ptr<Family> MakeVariableHeapFamily() { return std::make_unique<VariableHeapFamily>(); }

}  // namespace stress

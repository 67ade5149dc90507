// Variable heap (VHP*) against the best-fit model of tests/support: every chunk's blocks
// in address order, free or in use, each free block with the time it became free.
//
// The allocation rule of torvane.h decides every result: the low end of the smallest free
// block not below the request, the newest among equal sizes, the rest split off as a new
// free block when a record for it can be had (status 4 otherwise, the block then the
// newest of its size); a free merges with free neighbours in its chunk. The model counts
// the block records as torvane.h counts them. So the harness knows each address and status
// in advance, and after every operation compares the leak report, which lists every block
// that is not a whole chunk, with the model's blocks. Independently of the model, the
// blocks handed out must lie inside the range, each within one chunk, and never overlap.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "torvane.h"
#include "variable_heap_model.h"

namespace {

using tv::test::VariableHeapModel;

struct Placed {
  uint32_t address;
  uint32_t size;
};

constexpr uint32_t kSizeLimit = VariableHeapModel::kSizeLimit;
constexpr uint32_t kUnwritten = 0xA5A5A5A5u;
const char kAlignMessage[] = "Error: CHeap::Initialize, dwAlignBytes > dwMassMemorySize\n";

// What the call writes to standard error, where the library's reports go on Linux. The
// reports here are a few kilobytes at most, well within a pipe's buffer.
template <typename Call>
std::string CapturedStderr(Call call) {
  std::fflush(stderr);
  int ends[2];
  if (pipe(ends) != 0) fuzz::Fail("pipe failed");
  const int saved = dup(2);
  dup2(ends[1], 2);
  close(ends[1]);
  call();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(n));
  close(ends[0]);
  return text;
}

// The operations an input chooses on a heap; the more often one is listed, the likelier it is.
enum class Op { kAlloc, kAllocUnit, kFree, kInitializeAgain, kHeapCheck, kNewHeap };
constexpr Op kOps[] = {
    Op::kAlloc, Op::kAlloc, Op::kAlloc, Op::kAlloc,
    Op::kAlloc, Op::kAlloc, Op::kAllocUnit, Op::kAllocUnit,
    Op::kFree, Op::kFree, Op::kFree, Op::kFree,
    Op::kFree, Op::kInitializeAgain, Op::kHeapCheck, Op::kNewHeap};

struct Harness {
  fuzz::ByteReader in{nullptr, 0};
  CHeap* heap = nullptr;
  VariableHeapModel model;
  uint32_t unitBytes = 1;         // the unit size as the heap takes it: 0 counts as 1
  std::vector<Placed> live;       // blocks in use, as the heap handed them out
  std::vector<uint32_t> history;  // every address handed out
  int operations = 0;

  // ---- Checks ---------------------------------------------------------------------------

  void CheckLeakReport() const {
    const std::string want = model.LeakReport();
    const std::string got = CapturedStderr([&] { VHPLeakCheck(heap); });
    if (got != want)
      fuzz::Fail("the leak report differs from the model's blocks:\n%s--- model:\n%s", got.c_str(), want.c_str());
  }

  // What holds whatever the model says: the blocks in use lie in the range, each within
  // one chunk, and blocks with a size never overlap.
  void CheckPlacement() const {
    const uint32_t base = model.Base();
    const uint32_t chunkBytes = model.ChunkBytes();
    const uint64_t end = uint64_t{base} + uint64_t{chunkBytes} * model.Chunks().size();
    std::vector<Placed> sized;
    for (const Placed& p : live) {
      if (p.address < base || p.address + uint64_t{p.size} > end || p.address >= end) {
        fuzz::Fail("block %" PRIx32 "+%" PRIu32 " lies outside the range", p.address, p.size);
      }
      const uint64_t first = (p.address - base) / chunkBytes;
      const uint64_t last = (p.address - base + uint64_t{p.size == 0 ? 0 : p.size - 1}) / chunkBytes;
      if (first != last) fuzz::Fail("block %" PRIx32 "+%" PRIu32 " spans two chunks", p.address, p.size);
      if (p.size != 0) sized.push_back(p);
    }
    std::sort(sized.begin(), sized.end(), [](const Placed& a, const Placed& b) { return a.address < b.address; });
    for (size_t i = 1; i < sized.size(); ++i) {
      if (sized[i - 1].address + uint64_t{sized[i - 1].size} > sized[i].address) fuzz::Fail("blocks in use overlap");
    }
  }

  // ---- Operations -----------------------------------------------------------------------

  // Sets up a new heap from the input; false when it was refused (the heap is released).
  bool Initialize() {
    static const uint32_t kBases[] = {0, 1, 16, 0x1000, 0x7FFFFFF0u, 0xFFFFF000u, 0xFFFFFF00u};
    static const uint32_t kLargeMasses[] = {0, 1, 0x80000000u, 0xFFFFFFFFu, 0x100000, 0x1000};
    const uint32_t base = in.Below(4) == 0 ? in.Word() : in.OneOf(kBases);
    const uint32_t mass = in.Below(6) == 0 ? in.OneOf(kLargeMasses) : in.Below(2048);
    const uint32_t unitSize = in.Below(9);
    uint32_t alignUnitNum = in.Below(3) == 0 ? 0 : in.Below(40) == 0 ? 0xFFFFFFFFu : in.Below(600);
    const uint32_t maxBlockNum = in.Below(65);
    const uint32_t userData = in.Word();

    const uint32_t unit = unitSize != 0 ? unitSize : 1;
    uint64_t align = alignUnitNum != 0 ? std::min<uint64_t>(uint64_t{unit} * alignUnitNum, 0xFFFFFFFFu) : mass;
    // A chunk larger than a range of 2 GiB or more is both refused and accepted by the
    // documented rules; leave that pairing alone.
    if (mass >= kSizeLimit && align > mass) {
      alignUnitNum = 0;
      align = mass;
    }
    heap = VHPCreateHeap();
    fuzz::Expect(heap != nullptr, "VHPCreateHeap failed");
    uint32_t result = 0;
    const std::string report = CapturedStderr(
        [&] { result = VHPInitialize(heap, base, mass, maxBlockNum, unitSize, alignUnitNum, userData); });
    fuzz::Trace("VHPInitialize(base %#x, size %u, blocks %u, unit %u, align units %u) = %u", base, mass, maxBlockNum,
                unitSize, alignUnitNum, result);
    fuzz::Expect(report == (align > mass ? kAlignMessage : ""), "VHPInitialize's message differs");

    live.clear();
    history.clear();

    const uint32_t takenBase = base != 0 ? base : unit;
    const uint32_t chunkBytes = static_cast<uint32_t>(align);
    bool accepted = maxBlockNum != 0;
    uint32_t chunkNum = 0;
    if (accepted && align != 0 && align <= mass) {
      chunkNum = mass / chunkBytes;
      accepted = mass < kSizeLimit && uint64_t{takenBase} + uint64_t{chunkNum} * align <= (uint64_t{1} << 32) &&
                 chunkNum <= VariableHeapModel::InfoCapacity(maxBlockNum) &&
                 3 * uint64_t{chunkNum} <= VariableHeapModel::LinkCapacity(maxBlockNum);
    }
    if (result != (accepted ? 1u : 0u)) {
      fuzz::Fail("VHPInitialize(base %" PRIx32 ", size %" PRIu32 ", blocks %" PRIu32 ", unit %" PRIu32
                 ", align units %" PRIu32 ") returned %" PRIu32,
                 base, mass, maxBlockNum, unitSize, alignUnitNum, result);
    }
    if (!accepted) {
      VHPReleaseHeap(heap);
      heap = nullptr;
      return false;
    }
    model = VariableHeapModel(takenBase, chunkBytes, chunkNum, maxBlockNum);
    unitBytes = unit;
    return true;
  }

  uint32_t PickSize() {
    static const uint32_t kHugeSizes[] = {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    switch (in.Below(8)) {
      case 0: return in.OneOf(kHugeSizes);
      case 1:
      case 2: {  // near a free block's size, so exact fits and ties happen
        std::vector<uint32_t> sizes;
        for (const auto& chunk : model.Chunks()) {
          for (const VariableHeapModel::Block& b : chunk) {
            if (!b.inUse) sizes.push_back(b.size);
          }
        }
        if (sizes.empty()) return 0;
        return sizes[in.Below(sizes.size())] + in.Below(3) - 1;
      }
      case 3: return 0;
      default: return in.Below(model.ChunkBytes() < 1024 ? model.ChunkBytes() + 2 : 1024);
    }
  }

  void Allocate(bool byUnits) {
    const bool checkSize = in.Below(2) == 0;
    const bool debugName = in.Below(2) == 0;
    const bool withError = in.Below(8) != 0;
    uint32_t error = kUnwritten;
    uint32_t size = 0;
    uint32_t address = 0;
    if (byUnits) {
      const uint32_t unitNum = in.Below(10) == 0 ? 0xFFFFFFFFu : in.Below(64);
      const bool withSize = in.Below(4) != 0;
      uint32_t sizeOut = kUnwritten;
      auto alloc = debugName ? VHPDBGAllocUnit : VHPAllocUnit;
      address = alloc(heap, withError ? &error : nullptr, unitNum, withSize ? &sizeOut : nullptr, checkSize);
      size = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{unitNum} * unitBytes, 0xFFFFFFFFu));
      if (withSize) fuzz::Expect(sizeOut == size, "VHPAllocUnit stored another size");
    } else {
      size = PickSize();
      auto alloc = debugName ? VHPDBGAlloc : VHPAlloc;
      address = alloc(heap, withError ? &error : nullptr, size, checkSize);
    }
    fuzz::Trace("VHP%sAlloc%s(%u bytes, check %d) = %#x, status %u", debugName ? "DBG" : "", byUnits ? "Unit" : "",
                size, checkSize, address, error);
    const VariableHeapModel::Result want = model.Alloc(size, checkSize);
    if (address != want.address || (withError && error != want.status)) {
      fuzz::Fail("allocation of %" PRIu32 " bytes (check %d) gave %" PRIx32 " status %" PRIu32 ", model %" PRIx32
                 " status %" PRIu32,
                 size, checkSize, address, error, want.address, want.status);
    }
    if (want.status == VariableHeapModel::kOk) {
      live.push_back({address, size});
      history.push_back(address);
    }
  }

  void Free() {
    const uint64_t span = uint64_t{model.ChunkBytes()} * model.Chunks().size();
    uint32_t address = 0;
    switch (in.Below(5)) {
      case 0:
      case 1:
        if (!live.empty()) address = live[in.Below(live.size())].address;
        break;
      case 2:
        if (!history.empty()) address = history[in.Below(history.size())];
        break;
      case 3: address = model.Base() + static_cast<uint32_t>(span == 0 ? 0 : in.Word() % span); break;
      default: break;  // 0, never an address
    }
    (in.Below(2) == 0 ? VHPDBGFree : VHPFree)(heap, address);
    fuzz::Trace("VHPFree(%#x)", address);
    const std::optional<uint32_t> freedSize = model.Free(address);
    if (!freedSize) return;
    for (size_t i = 0; i < live.size(); ++i) {
      if (live[i].address == address && live[i].size == *freedSize) {
        live.erase(live.begin() + i);
        return;
      }
    }
    fuzz::Fail("the model freed a block the heap never handed out");
  }

  void InitializeAgain() {
    const uint32_t result = VHPInitialize(heap, in.Word(), in.Below(4096), in.Below(65), in.Below(9), in.Below(64), 0);
    fuzz::Trace("VHPInitialize again = %u", result);
    fuzz::Expect(result == 0, "VHPInitialize accepted a second initialisation");
  }

  void Run() {
    while (operations < fuzz::kMaxOperations && !in.AtEnd()) {
      ++operations;
      if (!Initialize()) continue;
      CheckLeakReport();
      while (operations < fuzz::kMaxOperations && !in.AtEnd()) {
        ++operations;
        const Op op = in.OneOf(kOps);
        if (op == Op::kNewHeap) break;
        switch (op) {
          case Op::kAlloc: Allocate(false); break;
          case Op::kAllocUnit: Allocate(true); break;
          case Op::kFree: Free(); break;
          case Op::kInitializeAgain: InitializeAgain(); break;
          case Op::kHeapCheck: VHPHeapCheck(heap); break;
          case Op::kNewHeap: break;
        }
        CheckPlacement();
        CheckLeakReport();
      }
      VHPReleaseHeap(heap);
      heap = nullptr;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::RunInput<Harness>(data, size);
}

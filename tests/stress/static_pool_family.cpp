// Static memory pool: two pools at once, each against a model of its live blocks and its
// free stack. Checks: the block handed out (the one freed last, else one never seen),
// exhaustion at the whole growth steps, counts, alignment, blocks that never overlap, a
// pattern in every live block that survives everything else, and the block check's report
// of a double free.
#include <map>

#include "pool_capacity.h"
#include "stress.h"

namespace stress {

namespace {

// Only the sizes that are a multiple of sizeof(void*) get the alignment check in Alloc; with
// 8-byte pointers those are 8, 16, 24, 64 and 96.
constexpr uint32_t kBlockSizes[] = {1, 3, 4, 7, 8, 12, 16, 24, 33, 64, 96};

// Each live block has its own seed, so CheckAll can recompute every byte from the seed and the
// position alone, and a write into a live block from anywhere shows up as a mismatch.
uint8_t PatternByte(uint64_t seed, uint32_t k) { return static_cast<uint8_t>((seed * 0x9E37u) >> 8 ^ (k * 131u)); }

// Mirror of one pool: what it must hold and hand out next, kept in step with every call made on
// it.
struct PoolModel {
  CStaticMemoryPool* pool = nullptr;
  uint32_t blockSize = 0;
  // Alloc expects null exactly when this many blocks are live.
  uint32_t capacity = 0;
  // Whether the last LALEnableBlockCheck turned the check on; FreeTwice derives the number of
  // reports from it.
  bool blockCheck = false;
  uint32_t fillPercent = 50;
  std::map<uint8_t*, uint64_t> live;  // block -> pattern seed
  // A double free leaves its block here, so ExpectNew still compares new blocks against it.
  std::vector<uint8_t*> freed;        // returned blocks; the last one freed on top
  uint64_t nextSeed = 1;
};

// Two pools run side by side so that ExpectNew can also catch a block that overlaps the other
// pool's memory.
class StaticPoolFamily : public Family {
 public:
  StaticPoolFamily() {
    for (PoolModel& m : pools_) Recreate(m);
  }
  ~StaticPoolFamily() override {
    for (PoolModel& m : pools_) ReleaseStaticMemoryPool(m.pool);
  }
  const char* Name() const override { return "static memory pool"; }

  void Step() override {
    Rng& r = Random();
    // Each step works on one of the two pools, picked at random.
    PoolModel& m = pools_[r.Below(2)];
    const uint32_t op = r.Below(100);
    // Out of 100: 2 recreate, 83 alloc or free, 5 double free, 4 block check, 3 null arguments, 3
    // second initialisation.
    if (op < 2) {
      OpScope scope("recreate");
      // Released before Recreate, because Recreate overwrites the whole model and with it the only
      // pointer to the old pool.
      ReleaseStaticMemoryPool(m.pool);
      Recreate(m);
    } else if (op < 85) {
      // An empty pool always allocates, since FreeLive needs a live block to pick.
      if (r.Percent(m.fillPercent) || m.live.empty()) {
        Alloc(m);
      } else {
        FreeLive(m);
      }
    } else if (op < 90) {
      if (!m.freed.empty()) FreeTwice(m);
    } else if (op < 94) {
      OpScope scope("LALEnableBlockCheck");
      // Level 1 to 5 when on, 0 when off; the model only records on or off.
      m.blockCheck = r.OneIn(2);
      LALEnableBlockCheck(m.pool, m.blockCheck ? 1 + r.Below(5) : 0);
    } else if (op < 97) {
      NullArguments(m);
    } else {
      OpScope scope("InitializeStaticMemoryPool again");
      // The pool was already initialised in Recreate, so this call must fail whatever its
      // arguments.
      ExpectEq("a second initialisation is refused", 0u, InitializeStaticMemoryPool(m.pool, 8, 1, 8));
    }
    // Both pools are checked after every step, not only the one that was touched.
    CheckAll();
  }

 private:
  void Recreate(PoolModel& m) {
    Rng& r = Random();
    // Resets the free stack, the live map and the seed counter along with the pointer.
    m = PoolModel{};
    m.pool = CreateStaticMemoryPool();
    Expect(m.pool != nullptr, "CreateStaticMemoryPool gives a pool");
    ExpectEq("LALAlloc before initialisation", static_cast<void*>(nullptr), LALAlloc(m.pool));
    // One pool in eight first gets a refused call with a maximum of 0; the call at the end must
    // still succeed afterwards.
    if (r.OneIn(8)) {
      OpScope scope("InitializeStaticMemoryPool with no blocks");
      ExpectEq("a maximum of 0 is refused", 0u, InitializeStaticMemoryPool(m.pool, 8, 0, 0));
    }
    m.blockSize = kBlockSizes[r.Below(sizeof kBlockSizes / sizeof kBlockSizes[0])];
    m.fillPercent = FillPercent();
    const uint32_t maxNum = SmallCapacity(64);
    // One pool in four gets a growth step of 0.
    const uint32_t growNum = r.OneIn(4) ? 0 : r.Range(1, maxNum);
    // The pool's limit as PoolCapacity derives it from the growth step and the maximum.
    m.capacity = static_cast<uint32_t>(tv::test::PoolCapacity(growNum, maxNum));
    OpScope scope("InitializeStaticMemoryPool(size " + std::to_string(m.blockSize) + ", grow " +
                  std::to_string(growNum) + ", max " + std::to_string(maxNum) + ")");
    ExpectEq("initialisation succeeds", 1u, InitializeStaticMemoryPool(m.pool, m.blockSize, growNum, maxNum));
  }

  void Alloc(PoolModel& m) {
    OpScope scope("LALAlloc");
    uint8_t* block = static_cast<uint8_t*>(LALAlloc(m.pool));
    // The full case is tested first: at capacity the pool must give null even with blocks on the
    // free stack.
    if (m.live.size() == m.capacity) {
      ExpectEq("a full pool gives null", static_cast<uint8_t*>(nullptr), block);
      return;
    }
    // The free stack is last in, first out: the most recently freed block must be the one
    // returned.
    if (!m.freed.empty()) {
      ExpectEq("the block freed last comes back first", m.freed.back(), block);
      m.freed.pop_back();
    } else {
      Expect(block != nullptr, "a pool below its capacity gives a block");
      ExpectNew(block);
    }
    if (m.blockSize % sizeof(void*) == 0) {
      ExpectEq("block alignment", uintptr_t{0}, reinterpret_cast<uintptr_t>(block) % sizeof(void*));
    }
    const uint64_t seed = m.nextSeed++;
    // Fills the whole block, so CheckAll sees any later change to any byte.
    for (uint32_t k = 0; k < m.blockSize; ++k) block[k] = PatternByte(seed, k);
    m.live[block] = seed;
  }

  // A block never handed out must not overlap any block of either pool seen so far.
  void ExpectNew(uint8_t* block) {
    for (const PoolModel& p : pools_) {
      // A half-open range test. For example, with other at 100 and a block size of 8, this holds
      // for any block from 93 to 107.
      auto overlaps = [&](uint8_t* other) { return block < other + p.blockSize && other < block + p.blockSize; };
      for (const auto& entry : p.live) {
        if (overlaps(entry.first)) Fail("a new block overlaps a live one", Text(entry.first), Text(block));
      }
      for (uint8_t* other : p.freed) {
        if (overlaps(other)) Fail("a new block overlaps a freed one", Text(other), Text(block));
      }
    }
  }

  void FreeLive(PoolModel& m) {
    Rng& r = Random();
    auto it = m.live.begin();
    // Walks the map iterator to a random live block.
    std::advance(it, r.Below(static_cast<uint32_t>(m.live.size())));
    uint8_t* block = it->first;
    // The model moves the block to the free stack before the pool is called.
    m.live.erase(it);
    m.freed.push_back(block);
    // One free in four goes through the checked call, which must print nothing for a live block.
    if (r.OneIn(4)) {
      OpScope scope("LALFreeWithCheck");
      const std::string report = tv::test::CaptureDebugOutput([&] { LALFreeWithCheck(m.pool, block); });
      ExpectEq("a valid free reports nothing", std::string(), report);
    } else {
      OpScope scope("LALFree");
      LALFree(m.pool, block);
    }
  }

  // A block that is free already, with the check on: reported (twice when the check runs
  // twice) and the pool unchanged.
  void FreeTwice(PoolModel& m) {
    Rng& r = Random();
    // Any freed block, not only the top one; the model is not changed, so the pool must stay as it
    // was.
    uint8_t* block = m.freed[r.Below(static_cast<uint32_t>(m.freed.size()))];
    size_t reports;
    std::string text;
    // A plain LALFree reports only when the check is on, so this branch is taken only then.
    if (m.blockCheck && r.OneIn(2)) {
      OpScope scope("LALFree of a free block, check on");
      text = tv::test::CaptureDebugOutput([&] { LALFree(m.pool, block); });
      reports = 1;
    } else {
      OpScope scope("LALFreeWithCheck of a free block");
      text = tv::test::CaptureDebugOutput([&] { LALFreeWithCheck(m.pool, block); });
      reports = m.blockCheck ? 2 : 1;
    }
    ExpectEq("reports of the double free", reports, CountOf(text, "Fail to LALFree,"));
    ExpectEq("report lines", reports, CountOf(text, " is invalid block"));
  }

  void NullArguments(PoolModel& m) {
    OpScope scope("null pool or block");
    LALFree(m.pool, nullptr);
    LALFreeWithCheck(m.pool, nullptr);
    // The block must stay live; CheckAll then confirms its count and its pattern.
    if (!m.live.empty()) LALFree(nullptr, m.live.begin()->first);
    ExpectEq("LALAlloc of a null pool", static_cast<void*>(nullptr), LALAlloc(nullptr));
  }

  void CheckAll() {
    OpScope scope("check");
    for (PoolModel& m : pools_) {
      // The pool's own count of allocated blocks must equal the number of live blocks in the
      // model.
      ExpectEq("LALGetAllocatedNum", static_cast<uint32_t>(m.live.size()), LALGetAllocatedNum(m.pool));
      for (const auto& [block, seed] : m.live) {
        for (uint32_t k = 0; k < m.blockSize; ++k) {
          if (block[k] != PatternByte(seed, k)) {
            Fail("pattern of live block " + Text(block) + " at byte " + std::to_string(k), Text(PatternByte(seed, k)),
                 Text(block[k]));
          }
        }
      }
    }
  }

  PoolModel pools_[2];
};

}  // namespace

std::unique_ptr<Family> MakeStaticPoolFamily() { return std::make_unique<StaticPoolFamily>(); }

}  // namespace stress

// Static memory pool: growth in whole steps, stack order of the free list, the block
// check, bad input, and that nothing touches the general heap after initialisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "memory/static_pool.h"
#include "platform/general_heap.h"
#include "test_support.h"

namespace {

constexpr uint32_t kHeader = sizeof(void*);

// A created and initialised pool, released at the end of the test.
struct Pool {
  CStaticMemoryPool* handle = CreateStaticMemoryPool();
  uint32_t initialised = 0;
  Pool(uint32_t blockSize, uint32_t growNum, uint32_t maxBlockNum) {
    initialised = InitializeStaticMemoryPool(handle, blockSize, growNum, maxBlockNum);
  }
  ~Pool() { ReleaseStaticMemoryPool(handle); }
  std::vector<void*> AllocAll() {
    std::vector<void*> blocks;
    while (void* block = LALAlloc(handle)) blocks.push_back(block);
    return blocks;
  }
};

TEST(StaticPool, CreateGivesAZeroPool) {
  CStaticMemoryPool* pool = CreateStaticMemoryPool();
  ASSERT_NE(pool, nullptr);
  const CStaticMemoryPool zero{};
  EXPECT_EQ(std::memcmp(pool, &zero, sizeof zero), 0);
  EXPECT_EQ(LALAlloc(pool), nullptr);  // never initialised: nothing to grow into
  ReleaseStaticMemoryPool(pool);
}

TEST(StaticPool, CapacityIsTheLargestWholeNumberOfGrowthSteps) {
  struct Case {
    uint32_t growNum, maxBlockNum, initialCommit, capacity;
  };
  const Case cases[] = {
      {26, 100, 26, 78}, {3, 10, 3, 9}, {0, 5, 0, 5}, {1, 4, 1, 4},
      {200, 100, 100, 100}, {100, 100, 100, 100}, {7, 6, 6, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "grow " << c.growNum << " max " << c.maxBlockNum);
    Pool pool(16, c.growNum, c.maxBlockNum);
    ASSERT_EQ(pool.initialised, 1u);
    EXPECT_EQ(pool.handle->dwCommittedNum, c.initialCommit);
    EXPECT_EQ(pool.handle->dwGrowNum, c.growNum == 0 ? 1u : c.growNum);
    EXPECT_EQ(pool.AllocAll().size(), c.capacity);
    EXPECT_EQ(pool.handle->dwCommittedNum, c.capacity);
    EXPECT_EQ(LALGetAllocatedNum(pool.handle), c.capacity);
  }
}

TEST(StaticPool, GrowthStepZeroCommitsOneBlockAtATime) {
  Pool pool(8, 0, 4);
  for (uint32_t n = 1; n <= 4; ++n) {
    ASSERT_NE(LALAlloc(pool.handle), nullptr);
    EXPECT_EQ(pool.handle->dwCommittedNum, n);
  }
  EXPECT_EQ(LALAlloc(pool.handle), nullptr);
}

TEST(StaticPool, FreshBlocksAscendOneSlotApart) {
  for (uint32_t blockSize : {16u, 5u, 1u}) {  // 5 and 1: blocks are not pointer-aligned
    Pool pool(blockSize, 1000, 50);  // growth step above the maximum: all committed at once
    ASSERT_EQ(pool.handle->dwCommittedNum, 50u);
    const std::vector<void*> blocks = pool.AllocAll();
    ASSERT_EQ(blocks.size(), 50u);
    EXPECT_EQ(static_cast<uint8_t*>(blocks[0]), pool.handle->pBlockArea + kHeader);
    for (size_t i = 1; i < blocks.size(); ++i) {
      EXPECT_EQ(static_cast<uint8_t*>(blocks[i]) - static_cast<uint8_t*>(blocks[i - 1]),
                static_cast<ptrdiff_t>(blockSize + kHeader));
    }
  }
}

TEST(StaticPool, FreeListIsAStackAndKeepsContents) {
  Pool pool(32, 4, 16);
  void* a = LALAlloc(pool.handle);
  void* b = LALAlloc(pool.handle);
  std::memset(a, 0xA5, 32);
  std::memset(b, 0x5A, 32);
  EXPECT_EQ(LALGetAllocatedNum(pool.handle), 2u);
  LALFree(pool.handle, a);
  LALFree(pool.handle, b);
  EXPECT_EQ(LALGetAllocatedNum(pool.handle), 0u);
  EXPECT_EQ(LALAlloc(pool.handle), b);
  EXPECT_EQ(LALAlloc(pool.handle), a);
  const std::vector<uint8_t> expected(32, 0xA5);
  EXPECT_EQ(std::memcmp(a, expected.data(), 32), 0) << "the pool wrote into a free block";
  EXPECT_EQ(static_cast<uint8_t*>(b)[31], 0x5A);
}

TEST(StaticPool, ExhaustedPoolServesAgainAfterAFree) {
  Pool pool(8, 26, 100);
  std::vector<void*> blocks = pool.AllocAll();
  ASSERT_EQ(blocks.size(), 78u);
  EXPECT_EQ(LALAlloc(pool.handle), nullptr);
  EXPECT_EQ(LALGetAllocatedNum(pool.handle), 78u);  // a failed allocation changes nothing
  LALFree(pool.handle, blocks[40]);
  EXPECT_EQ(LALAlloc(pool.handle), blocks[40]);
}

TEST(StaticPool, BlockCheckReportsADoubleFreeAndChangesNothing) {
  Pool pool(24, 8, 8);
  LALEnableBlockCheck(pool.handle, 1);
  void* a = LALAlloc(pool.handle);
  void* b = LALAlloc(pool.handle);
  LALFree(pool.handle, a);
  const std::string expected = "Fail to LALFree," + tv::test::Hex(static_cast<uint8_t*>(a) - kHeader) + " is invalid block\n";

  std::string out = tv::test::CaptureDebugOutput([&] { LALFree(pool.handle, a); });
  EXPECT_EQ(out, expected);
  EXPECT_EQ(LALGetAllocatedNum(pool.handle), 1u);

  // With the check on as well, LALFreeWithCheck checks twice and reports twice.
  out = tv::test::CaptureDebugOutput([&] { LALFreeWithCheck(pool.handle, a); });
  EXPECT_EQ(out, expected + expected);
  EXPECT_EQ(LALGetAllocatedNum(pool.handle), 1u);

  // The block went to the free list once: it is handed out once, then the fresh ones.
  EXPECT_EQ(LALAlloc(pool.handle), a);
  void* next = LALAlloc(pool.handle);
  EXPECT_NE(next, a);
  EXPECT_NE(next, b);

  // A block in use passes the check silently.
  out = tv::test::CaptureDebugOutput([&] { LALFree(pool.handle, b); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(LALGetAllocatedNum(pool.handle), 2u);
}

TEST(StaticPool, FreeWithCheckChecksEvenWhenTheCheckIsOff) {
  Pool pool(24, 8, 8);
  void* a = LALAlloc(pool.handle);
  std::string out = tv::test::CaptureDebugOutput([&] { LALFreeWithCheck(pool.handle, a); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(LALGetAllocatedNum(pool.handle), 0u);
  out = tv::test::CaptureDebugOutput([&] { LALFreeWithCheck(pool.handle, a); });
  EXPECT_EQ(out, "Fail to LALFree," + tv::test::Hex(static_cast<uint8_t*>(a) - kHeader) + " is invalid block\n");
  EXPECT_EQ(LALGetAllocatedNum(pool.handle), 0u);
}

TEST(StaticPool, NullHandlesAndBlocksDoNothing) {
  EXPECT_EQ(LALAlloc(nullptr), nullptr);
  int dummy = 0;
  LALFree(nullptr, &dummy);
  LALFreeWithCheck(nullptr, &dummy);
  ReleaseStaticMemoryPool(nullptr);
  Pool pool(8, 2, 4);
  void* a = LALAlloc(pool.handle);
  LALFree(pool.handle, nullptr);
  LALFreeWithCheck(pool.handle, nullptr);
  EXPECT_EQ(LALGetAllocatedNum(pool.handle), 1u);
  EXPECT_NE(a, nullptr);
}

TEST(StaticPool, RefusesAMaximumOfZeroAndUnaddressableSizes) {
  Pool empty(16, 4, 0);
  EXPECT_EQ(empty.initialised, 0u);
  EXPECT_EQ(LALAlloc(empty.handle), nullptr);

  Pool huge(0xFFFFFFF0u, 1, 0xFFFFFFFFu);  // more than any address space of this target
  EXPECT_EQ(huge.initialised, 0u);
  EXPECT_EQ(LALAlloc(huge.handle), nullptr);
}

// A committed step is charged to the system at once, but its pages are only touched as its
// blocks are handed out: a pool sized for the worst case costs what it holds.
TEST(StaticPool, AGrowthStepTouchesOnlyThePagesOfBlocksHandedOut) {
  constexpr uint32_t kPageBlock = 4096 - kHeader;  // one slot a page
  const uint64_t before = tv::test::ResidentBytes();
  Pool pool(kPageBlock, 65536, 65536);  // a 256 MiB step
  ASSERT_EQ(pool.initialised, 1u);
  std::vector<uint8_t*> blocks;
  for (int i = 0; i < 64; ++i) blocks.push_back(static_cast<uint8_t*>(LALAlloc(pool.handle)));
  for (uint8_t* block : blocks) std::memset(block, 0xAB, kPageBlock);
  EXPECT_LT(tv::test::ResidentBytes() - before, uint64_t{32} << 20);
  EXPECT_EQ(blocks[63], blocks[0] + 63 * 4096);
  // Freed and fresh blocks interleave as a stack over the untouched rest of the step.
  LALFree(pool.handle, blocks[5]);
  EXPECT_EQ(LALAlloc(pool.handle), blocks[5]);
  EXPECT_EQ(LALAlloc(pool.handle), blocks[63] + 4096);
  EXPECT_EQ(LALGetAllocatedNum(pool.handle), 65u);
}

// x86-64 only: a 32-bit address space cannot hold a step larger than the machine's memory.
TEST(StaticPool, ACommitTheSystemCannotBackFails) {
  if (sizeof(void*) == 4) GTEST_SKIP() << "needs a step larger than the machine's memory";
  if (tv::test::OvercommitPolicy() == 1) GTEST_SKIP() << "the system grants every commit";
  Pool pool(1u << 20, 1u << 20, 1u << 20);  // a step of 1 TiB
  EXPECT_EQ(pool.initialised, 0u);
  EXPECT_EQ(LALAlloc(pool.handle), nullptr);
}

TEST(StaticPool, SecondInitialisationIsRefusedAndChangesNothing) {
  Pool pool(16, 2, 8);
  void* a = LALAlloc(pool.handle);
  const CStaticMemoryPool before = *pool.handle;
  EXPECT_EQ(InitializeStaticMemoryPool(pool.handle, 64, 4, 100), 0u);
  EXPECT_EQ(std::memcmp(pool.handle, &before, sizeof before), 0);
  LALFree(pool.handle, a);
  EXPECT_EQ(LALAlloc(pool.handle), a);

  // A pool whose first initialisation reserved nothing can still be set up.
  Pool retry(16, 2, 0);
  ASSERT_EQ(retry.initialised, 0u);
  EXPECT_EQ(InitializeStaticMemoryPool(retry.handle, 16, 2, 8), 1u);
  EXPECT_EQ(retry.AllocAll().size(), 8u);
}

TEST(StaticPool, TakesNothingFromTheGeneralHeapAfterInitialisation) {
  Pool pool(48, 16, 4096);
  const uint64_t before = tv::GeneralAllocCount();
  std::vector<void*> blocks = pool.AllocAll();  // grows 255 times
  for (void* block : blocks) LALFree(pool.handle, block);
  LALEnableBlockCheck(pool.handle, 1);
  for (int i = 0; i < 100; ++i) LALFree(pool.handle, LALAlloc(pool.handle));
  EXPECT_EQ(tv::GeneralAllocCount(), before);
  EXPECT_EQ(blocks.size(), 4096u);
}

// Random allocations and frees: live blocks never overlap, each lies in the pool's area,
// contents written by their owner stay intact, and the count always matches.
TEST(StaticPool, RandomUseKeepsBlocksDisjointAndIntact) {
  constexpr uint32_t kBlockSize = 13;
  Pool pool(kBlockSize, 7, 500);
  std::mt19937 random(1234);
  std::vector<std::pair<uint8_t*, uint8_t>> live;
  std::set<uint8_t*> liveSet;
  for (int step = 0; step < 20000; ++step) {
    const bool alloc = live.empty() || (random() % 100) < 55;
    if (alloc) {
      auto* block = static_cast<uint8_t*>(LALAlloc(pool.handle));
      if (block == nullptr) {
        EXPECT_EQ(live.size(), 497u);  // 71 whole steps of 7
        continue;
      }
      ASSERT_TRUE(liveSet.insert(block).second) << "block handed out twice";
      ASSERT_GE(block, pool.handle->pBlockArea + kHeader);
      ASSERT_EQ((block - pool.handle->pBlockArea - kHeader) % (kBlockSize + kHeader), 0);
      const auto tag = static_cast<uint8_t>(random());
      std::memset(block, tag, kBlockSize);
      live.emplace_back(block, tag);
    } else {
      const size_t index = random() % live.size();
      auto [block, tag] = live[index];
      for (uint32_t i = 0; i < kBlockSize; ++i) ASSERT_EQ(block[i], tag) << "block overwritten";
      LALFree(pool.handle, block);
      liveSet.erase(block);
      live[index] = live.back();
      live.pop_back();
    }
    ASSERT_EQ(LALGetAllocatedNum(pool.handle), live.size());
  }
}

}  // namespace

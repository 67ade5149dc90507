// Index creator: the first-in first-out reuse order, the count, frees that must be ignored,
// the refused second initialisation, and that nothing is allocated after initialisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "memory/index_creator.h"
#include "platform/general_heap.h"

namespace {

// A created creator, initialised with the given maximum, released at the end of the test.
struct Creator {
  // The handle is created in the member initialiser, so it already exists when the constructor
  // body initialises it. The destructor releases it even when ICInitialize returned 0.
  CIndexCreator* handle = ICCreate();
  uint32_t initialised = 0;
  explicit Creator(uint32_t maxIndexNum) { initialised = ICInitialize(handle, maxIndexNum); }
  ~Creator() { ICRelease(handle); }
};

TEST(IndexCreator, CreateGivesAZeroedSixFieldObject) {
  CIndexCreator* creator = ICCreate();
  ASSERT_NE(creator, nullptr);
  // Right after ICCreate, the object must equal six pointer-sized zeros byte for byte, which is 48
  // bytes on a 64-bit target.
  const std::vector<unsigned char> zero(6 * sizeof(void*), 0);
  EXPECT_EQ(std::memcmp(creator, zero.data(), zero.size()), 0);
  // Never initialised: nothing to hand out, and frees are ignored.
  EXPECT_EQ(ICAllocIndex(creator), 0u);
  // On a creator that was never initialised, frees of 0 and of 1 must leave the count at 0, as the
  // next check shows.
  ICFreeIndex(creator, 0);
  ICFreeIndex(creator, 1);
  EXPECT_EQ(ICGetIndexNum(creator), 0u);
  ICRelease(creator);
  // Releasing a null creator is only required to return without effect.
  ICRelease(nullptr);
}

// A step allocates and expects the index given, or frees the index given.
struct Step {
  bool alloc;
  uint32_t index;
};
constexpr Step Alloc(uint32_t expected) { return {true, expected}; }
constexpr Step Free(uint32_t index) { return {false, index}; }

TEST(IndexCreator, HandsOutAscendingThenInTheOrderOfRelease) {
  struct Case {
    const char* name;
    uint32_t maxIndexNum;
    std::vector<Step> steps;
  };
  // Fresh indices come out from 1 up to the maximum, and 0 means none is left. A freed index joins
  // the back of a queue and is handed out only after the fresh ones run out. In the second case
  // (maximum 5), 1, 2 and 3 go out and 2 is freed, so the next calls give 4, then 5, then 2, then
  // 0. In the last case the double free queues 1 only once, and 0 and 4 are ignored.
  const Case cases[] = {
      {"three then none", 3, {Alloc(1), Alloc(2), Alloc(3), Alloc(0)}},
      {"a freed index waits behind the fresh ones", 5,
       {Alloc(1), Alloc(2), Alloc(3), Free(2), Alloc(4), Alloc(5), Alloc(2), Alloc(0)}},
      {"freed in the order 3, 1", 3, {Alloc(1), Alloc(2), Alloc(3), Free(3), Free(1), Alloc(3), Alloc(1), Alloc(0)}},
      {"capacity one", 1, {Alloc(1), Alloc(0), Alloc(0), Free(1), Alloc(1), Alloc(0)}},
      {"queue emptied and refilled", 2,
       {Alloc(1), Alloc(2), Free(2), Free(1), Alloc(2), Alloc(1), Free(1), Alloc(1), Alloc(0)}},
      {"ignored frees do not enter the queue", 3,
       {Alloc(1), Free(1), Free(1), Free(0), Free(4), Alloc(2), Alloc(3), Alloc(1), Alloc(0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Creator creator(c.maxIndexNum);
    ASSERT_EQ(creator.initialised, 1u);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      // The case name and the step number are both traced, so a failure names the exact step.
      SCOPED_TRACE(testing::Message() << "step " << i);
      if (c.steps[i].alloc) {
        EXPECT_EQ(ICAllocIndex(creator.handle), c.steps[i].index);
      } else {
        ICFreeIndex(creator.handle, c.steps[i].index);
      }
    }
  }
}

// All 1000 indices are taken, then freed in an order shuffled with the fixed seed 7 so the run
// repeats. Each must come back in exactly that order, which shows the reuse queue is first in,
// first out at full size.
TEST(IndexCreator, ReusesInTheExactOrderOfAShuffledRelease) {
  constexpr uint32_t kMax = 1000;
  Creator creator(kMax);
  for (uint32_t i = 1; i <= kMax; ++i) ASSERT_EQ(ICAllocIndex(creator.handle), i);
  std::vector<uint32_t> order(kMax);
  std::iota(order.begin(), order.end(), 1u);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (uint32_t index : order) ICFreeIndex(creator.handle, index);
  for (uint32_t index : order) ASSERT_EQ(ICAllocIndex(creator.handle), index);
  EXPECT_EQ(ICAllocIndex(creator.handle), 0u);
}

TEST(IndexCreator, CountChangesOnlyWithIndicesReallyTakenOrGivenBack) {
  Creator creator(3);
  EXPECT_EQ(ICGetIndexNum(creator.handle), 0u);
  EXPECT_EQ(ICAllocIndex(creator.handle), 1u);
  EXPECT_EQ(ICAllocIndex(creator.handle), 2u);
  EXPECT_EQ(ICGetIndexNum(creator.handle), 2u);
  // The count is the number of indices currently handed out. Frees of an index never handed out,
  // of 0 and of one above the maximum all leave it at 2.
  ICFreeIndex(creator.handle, 3);  // never handed out
  ICFreeIndex(creator.handle, 0);
  ICFreeIndex(creator.handle, 4);  // above the maximum
  EXPECT_EQ(ICGetIndexNum(creator.handle), 2u);
  ICFreeIndex(creator.handle, 1);
  ICFreeIndex(creator.handle, 1);  // a second free is harmless
  EXPECT_EQ(ICGetIndexNum(creator.handle), 1u);
  // 3 is still fresh, so it comes out before 1, which was freed earlier.
  EXPECT_EQ(ICAllocIndex(creator.handle), 3u);
  EXPECT_EQ(ICAllocIndex(creator.handle), 1u);
  EXPECT_EQ(ICGetIndexNum(creator.handle), 3u);
  EXPECT_EQ(ICAllocIndex(creator.handle), 0u);  // a failed allocation changes nothing
  EXPECT_EQ(ICGetIndexNum(creator.handle), 3u);
}

// A maximum of 0 reports success but hands out nothing. A later ICInitialize with 2 is still
// accepted, so this setup does not block a second initialisation.
TEST(IndexCreator, MaximumOfZeroHandsOutNothingAndMayBeSetUpLater) {
  Creator creator(0);
  EXPECT_EQ(creator.initialised, 1u);
  EXPECT_EQ(ICAllocIndex(creator.handle), 0u);
  ICFreeIndex(creator.handle, 0);
  ICFreeIndex(creator.handle, 1);
  EXPECT_EQ(ICGetIndexNum(creator.handle), 0u);
  EXPECT_EQ(ICInitialize(creator.handle, 2), 1u);
  EXPECT_EQ(ICAllocIndex(creator.handle), 1u);
}

TEST(IndexCreator, MaximumBeyondTheAddressSpaceIsRefused) {
  if (sizeof(void*) != 4) GTEST_SKIP() << "only a 32-bit target cannot address the arrays";
  // On a 32-bit target this maximum is refused with 0, and the creator stays open to a later
  // initialisation.
  Creator creator(0xFFFFFFFF);
  EXPECT_EQ(creator.initialised, 0u);
  EXPECT_EQ(ICAllocIndex(creator.handle), 0u);
  EXPECT_EQ(ICInitialize(creator.handle, 2), 1u);  // nothing was kept from the refused call
  EXPECT_EQ(ICAllocIndex(creator.handle), 1u);
}

TEST(IndexCreator, SecondInitialisationIsRefusedAndKeepsTheIndices) {
  Creator creator(3);
  EXPECT_EQ(ICAllocIndex(creator.handle), 1u);
  // The refused call keeps both the maximum of 3 and the index already handed out.
  EXPECT_EQ(ICInitialize(creator.handle, 10), 0u);
  EXPECT_EQ(ICGetIndexNum(creator.handle), 1u);
  EXPECT_EQ(ICAllocIndex(creator.handle), 2u);
  EXPECT_EQ(ICAllocIndex(creator.handle), 3u);
  EXPECT_EQ(ICAllocIndex(creator.handle), 0u);  // still a maximum of 3
}

TEST(IndexCreator, TakesNothingFromTheGeneralHeapAfterInitialisation) {
  Creator creator(256);
  // The counter is read only after ICInitialize, so any general-heap allocation during 5000 random
  // steps with seed 3 would show up as a change.
  const uint64_t before = tv::GeneralAllocCount();
  std::mt19937 random(3);
  std::vector<uint32_t> held;
  for (int i = 0; i < 5000; ++i) {
    if (held.empty() || random() % 2 == 0) {
      // A 0 return means no index was free, and it is not recorded as held.
      if (uint32_t index = ICAllocIndex(creator.handle)) held.push_back(index);
    } else {
      const size_t pick = random() % held.size();
      ICFreeIndex(creator.handle, held[pick]);
      // The picked index is removed by moving the last one into its place, which takes constant
      // time.
      held[pick] = held.back();
      held.pop_back();
    }
  }
  // A free of 0 must not change the count, which must then equal the number still held.
  ICFreeIndex(creator.handle, 0);
  EXPECT_EQ(ICGetIndexNum(creator.handle), held.size());
  EXPECT_EQ(tv::GeneralAllocCount(), before);
}

}  // namespace

// Item table: index order and reuse, the packed order, refused adds and deletes with their
// report, a random run against a reference model, and that nothing is allocated after
// initialisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "containers/item_table.h"
#include "platform/general_heap.h"
#include "test_support.h"

namespace {

constexpr uint32_t kFull = TORVANE_IT_NO_INDEX;

std::string DeleteReport(uint32_t index) {
  return "Fail to ITDeleteItem," + std::to_string(index) + " is invalid dwItemIndex\n";
}

// A created table, initialised with the given capacity, released at the end of the test.
struct Table {
  CItemTable* handle = ITCreate();
  uint32_t initialised = 0;
  explicit Table(uint32_t capacity) { initialised = ITInitialize(handle, capacity); }
  ~Table() { ITRelease(handle); }

  // Items in packed order, read through ITGetItemSequential up to the count, and the
  // position just past it, which must read 0.
  std::vector<uintptr_t> Sequence() const {
    std::vector<uintptr_t> items;
    const uint32_t count = ITGetItemNum(handle);
    for (uint32_t seq = 0; seq < count; ++seq) items.push_back(ITGetItemSequential(handle, seq));
    EXPECT_EQ(ITGetItemSequential(handle, count), 0u);
    return items;
  }

  // Deletes and returns the result together with what was reported.
  std::pair<uint32_t, std::string> Delete(uint32_t index) {
    uint32_t result = 0;
    std::string report = tv::test::CaptureDebugOutput([&] { result = ITDeleteItem(handle, index); });
    return {result, report};
  }
};

// Everything a caller can read from a table of the given capacity.
struct Visible {
  uint32_t count;
  std::vector<uintptr_t> byIndex;
  std::vector<uintptr_t> bySeq;
  bool operator==(const Visible& other) const {
    return count == other.count && byIndex == other.byIndex && bySeq == other.bySeq;
  }
};
Visible Snapshot(const Table& table, uint32_t capacity) {
  Visible visible{ITGetItemNum(table.handle), {}, table.Sequence()};
  for (uint32_t i = 0; i <= capacity; ++i) visible.byIndex.push_back(ITGetItem(table.handle, i));
  return visible;
}

TEST(ItemTable, CreateGivesAZeroedFiveFieldObjectThatHoldsNothing) {
  CItemTable* table = ITCreate();
  ASSERT_NE(table, nullptr);
  const std::vector<unsigned char> zero(5 * sizeof(void*), 0);
  EXPECT_EQ(std::memcmp(table, zero.data(), zero.size()), 0);
  EXPECT_EQ(ITAddItem(table, 5), kFull);
  EXPECT_EQ(ITGetItem(table, 0), 0u);
  EXPECT_EQ(ITGetItemSequential(table, 0), 0u);
  EXPECT_EQ(ITGetItemNum(table), 0u);
  ITRelease(table);
  ITRelease(nullptr);
}

TEST(ItemTable, HandsOutAscendingIndicesThenReusesTheEarliestDeleted) {
  Table table(4);
  ASSERT_EQ(table.initialised, 1u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(ITAddItem(table.handle, 100 + i), i);
  EXPECT_EQ(ITAddItem(table.handle, 999), kFull);
  EXPECT_EQ(ITGetItemNum(table.handle), 4u);

  EXPECT_EQ(ITDeleteItem(table.handle, 2), 1u);
  EXPECT_EQ(ITDeleteItem(table.handle, 0), 1u);
  EXPECT_EQ(ITAddItem(table.handle, 200), 2u);
  EXPECT_EQ(ITAddItem(table.handle, 201), 0u);
  EXPECT_EQ(ITAddItem(table.handle, 999), kFull);
  EXPECT_EQ(ITGetItem(table.handle, 2), 200u);
  EXPECT_EQ(ITGetItem(table.handle, 0), 201u);
  EXPECT_EQ(ITGetItem(table.handle, 1), 101u);
}

TEST(ItemTable, DeleteMovesTheLastPositionIntoTheGap) {
  enum : uintptr_t { A = 0xA, B = 0xB, C = 0xC, D = 0xD };
  struct Case {
    const char* name;
    uint32_t deleteIndex;
    std::vector<uintptr_t> sequence;
  };
  const Case cases[] = {
      {"second of four", 1, {A, D, C}},
      {"first", 0, {D, B, C}},
      {"last position: the others stay", 3, {A, B, C}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table table(8);
    for (uintptr_t item : {A, B, C, D}) ITAddItem(table.handle, item);
    EXPECT_EQ(ITDeleteItem(table.handle, c.deleteIndex), 1u);
    EXPECT_EQ(ITGetItemNum(table.handle), 3u);
    EXPECT_EQ(table.Sequence(), c.sequence);
    EXPECT_EQ(ITGetItem(table.handle, c.deleteIndex), 0u);
  }
}

TEST(ItemTable, ReadsOutsideTheItemsGiveZero) {
  Table table(4);
  ITAddItem(table.handle, 7);
  ITAddItem(table.handle, 8);
  ITDeleteItem(table.handle, 0);
  EXPECT_EQ(ITGetItem(table.handle, 0), 0u);  // deleted
  EXPECT_EQ(ITGetItem(table.handle, 3), 0u);  // never used
  EXPECT_EQ(ITGetItem(table.handle, 4), 0u);  // the capacity
  EXPECT_EQ(ITGetItem(table.handle, kFull), 0u);
  EXPECT_EQ(ITGetItemSequential(table.handle, 0), 8u);
  EXPECT_EQ(ITGetItemSequential(table.handle, 1), 0u);
  EXPECT_EQ(ITGetItemSequential(table.handle, kFull), 0u);
}

TEST(ItemTable, RefusedDeletesReportAndChangeNothing) {
  struct Case {
    const char* name;
    uint32_t index;
  };
  const Case cases[] = {
      {"the capacity", 5},
      {"far beyond", kFull},
      {"deleted already", 1},
      {"never handed out", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table table(5);
    for (uintptr_t item : {10, 11, 12, 13}) ITAddItem(table.handle, item);
    ITDeleteItem(table.handle, 1);
    const Visible before = Snapshot(table, 5);
    const auto [result, report] = table.Delete(c.index);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(report, DeleteReport(c.index));
    EXPECT_TRUE(Snapshot(table, 5) == before);
    // The index creator was not disturbed either: the next indices are 4, then 1.
    EXPECT_EQ(ITAddItem(table.handle, 20), 4u);
    EXPECT_EQ(ITAddItem(table.handle, 21), 1u);
    EXPECT_EQ(ITAddItem(table.handle, 22), kFull);
  }
}

TEST(ItemTable, CapacityZeroRefusesEverythingAndMayBeSetUpLater) {
  Table table(0);
  EXPECT_EQ(table.initialised, 1u);
  EXPECT_EQ(ITAddItem(table.handle, 1), kFull);
  const auto [result, report] = table.Delete(0);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(report, DeleteReport(0));
  EXPECT_EQ(ITGetItem(table.handle, 0), 0u);
  EXPECT_EQ(ITGetItemNum(table.handle), 0u);
  EXPECT_EQ(ITInitialize(table.handle, 2), 1u);
  EXPECT_EQ(ITAddItem(table.handle, 1), 0u);
}

TEST(ItemTable, CapacityBeyondTheAddressSpaceIsRefused) {
  if (sizeof(void*) != 4) GTEST_SKIP() << "only a 32-bit target cannot address the arrays";
  for (uint32_t capacity : {0xFFFFFFFFu, 0x1FFFFFFFu}) {  // beyond the address space; more than the heap gives
    SCOPED_TRACE(capacity);
    Table table(capacity);
    EXPECT_EQ(table.initialised, 0u);
    EXPECT_EQ(ITAddItem(table.handle, 1), kFull);
    EXPECT_EQ(ITInitialize(table.handle, 2), 1u);  // left at capacity 0: it can still be set up
    EXPECT_EQ(ITAddItem(table.handle, 1), 0u);
  }
}

TEST(ItemTable, SecondInitialisationIsRefusedAndKeepsTheItems) {
  Table table(2);
  ITAddItem(table.handle, 40);
  EXPECT_EQ(ITInitialize(table.handle, 10), 0u);
  EXPECT_EQ(ITGetItemNum(table.handle), 1u);
  EXPECT_EQ(ITGetItem(table.handle, 0), 40u);
  EXPECT_EQ(ITAddItem(table.handle, 41), 1u);
  EXPECT_EQ(ITAddItem(table.handle, 42), kFull);  // still a capacity of 2
}

TEST(ItemTable, StoresAnyPointerSizedItemIncludingZero) {
  Table table(3);
  const uintptr_t big = static_cast<uintptr_t>(0x8123456789ABCDEFull);  // truncated on 32-bit targets
  EXPECT_EQ(ITAddItem(table.handle, 0), 0u);
  EXPECT_EQ(ITAddItem(table.handle, big), 1u);
  EXPECT_EQ(ITGetItemNum(table.handle), 2u);
  EXPECT_EQ(ITGetItem(table.handle, 1), big);
  EXPECT_EQ(ITGetItemSequential(table.handle, 1), big);
  EXPECT_EQ(ITDeleteItem(table.handle, 0), 1u);  // an item of 0 is still an item
  EXPECT_EQ(table.Sequence(), std::vector<uintptr_t>{big});
}

// A few thousand random adds and deletes (valid, repeated and out of range) against a model
// built on standard containers; after every step everything the caller can read agrees.
TEST(ItemTable, RandomUseMatchesAReferenceModel) {
  constexpr uint32_t kCapacity = 40;
  Table table(kCapacity);
  std::mt19937_64 random(20240607);

  std::deque<uint32_t> freeIndices;  // the order in which indices come back
  for (uint32_t i = 0; i < kCapacity; ++i) freeIndices.push_back(i);
  std::vector<std::optional<uintptr_t>> items(kCapacity);
  std::vector<uint32_t> packed;  // indices in packed order
  int fullAdds = 0, refusedDeletes = 0, emptyAfterDelete = 0;

  for (int step = 0; step < 6000; ++step) {
    SCOPED_TRACE(testing::Message() << "step " << step);
    // Phases that favour adding or deleting, so that the table runs full and empty.
    const bool favourAdd = (step / 400) % 2 == 0;
    const uint32_t roll = random() % 100;
    if (roll < (favourAdd ? 70u : 30u)) {
      const uintptr_t item = random() % 8 == 0 ? 0 : static_cast<uintptr_t>(random());
      const uint32_t index = ITAddItem(table.handle, item);
      if (packed.size() == kCapacity) {
        ASSERT_EQ(index, kFull);
        ++fullAdds;
      } else {
        ASSERT_EQ(index, freeIndices.front());
        freeIndices.pop_front();
        items[index] = item;
        packed.push_back(index);
      }
    } else {
      // Mostly live indices; sometimes a free one, one at or past the capacity.
      uint32_t index;
      const uint32_t kind = random() % 10;
      if (kind < 7 && !packed.empty()) {
        index = packed[random() % packed.size()];
      } else if (kind < 9) {
        index = static_cast<uint32_t>(random() % kCapacity);
      } else {
        index = kCapacity + static_cast<uint32_t>(random() % 3);
      }
      const bool live = index < kCapacity && items[index].has_value();
      const auto [result, report] = table.Delete(index);
      if (live) {
        ASSERT_EQ(result, 1u);
        ASSERT_EQ(report, "");
        auto pos = std::find(packed.begin(), packed.end(), index);
        *pos = packed.back();
        packed.pop_back();
        items[index].reset();
        freeIndices.push_back(index);
        if (packed.empty()) ++emptyAfterDelete;
      } else {
        ASSERT_EQ(result, 0u);
        ASSERT_EQ(report, DeleteReport(index));
        ++refusedDeletes;
      }
    }

    ASSERT_EQ(ITGetItemNum(table.handle), packed.size());
    for (uint32_t seq = 0; seq <= kCapacity; ++seq) {
      const uintptr_t expected = seq < packed.size() ? *items[packed[seq]] : 0;
      ASSERT_EQ(ITGetItemSequential(table.handle, seq), expected) << "position " << seq;
    }
    for (uint32_t index = 0; index <= kCapacity; ++index) {
      const uintptr_t expected = index < kCapacity ? items[index].value_or(0) : 0;
      ASSERT_EQ(ITGetItem(table.handle, index), expected) << "index " << index;
    }
  }
  // The run went through full and empty tables and refused deletes many times.
  EXPECT_GT(fullAdds, 100);
  EXPECT_GT(emptyAfterDelete, 5);
  EXPECT_GT(refusedDeletes, 100);
}

TEST(ItemTable, TakesNothingFromTheGeneralHeapAfterInitialisation) {
  Table table(64);
  const uint64_t before = tv::GeneralAllocCount();
  uintptr_t sum = 0;
  for (int round = 0; round < 50; ++round) {
    std::vector<uint32_t> indices;  // the vector is not the library's: its allocations are not counted
    uint32_t index;
    while ((index = ITAddItem(table.handle, round)) != kFull) indices.push_back(index);
    for (uint32_t seq = 0; seq < ITGetItemNum(table.handle); ++seq) sum += ITGetItemSequential(table.handle, seq);
    for (uint32_t i : indices) sum += ITGetItem(table.handle, i);
    for (size_t i = 0; i < indices.size(); i += 2) ITDeleteItem(table.handle, indices[i]);
    for (size_t i = 1; i < indices.size(); i += 2) ITDeleteItem(table.handle, indices[i]);
  }
  EXPECT_EQ(tv::GeneralAllocCount(), before);
  EXPECT_EQ(ITGetItemNum(table.handle), 0u);
  EXPECT_GT(sum, 0u);
}

}  // namespace

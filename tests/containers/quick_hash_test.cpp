// Quick bucket hash: lookups newest first, shared buckets, deletion anywhere in a chain,
// capacity in whole growth steps, the hash before and after initialisation, stale
// handles, and no general-heap use after initialisation. The randomized run against a
// model, shared with the variable-key hash, is in hash_model_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "containers/quick_hash.h"
#include "platform/general_heap.h"
#include "test_support.h"

namespace {

// A created (and, given a size, initialised) hash, released at the end of the test.
struct Hash {
  CQuickBucketHash* handle = QBHCreate();
  uint32_t initialised = 0;
  Hash() = default;
  Hash(uint32_t bucketNum, uint32_t maxItemNum) { initialised = QBHInitialize(handle, bucketNum, maxItemNum); }
  ~Hash() { QBHRelease(handle); }

  std::vector<uintptr_t> Select(uint32_t key, uint32_t maxNum = 64, QBH_ENTRY** entry = nullptr) {
    std::vector<uintptr_t> items(maxNum);
    QBH_ENTRY* ignored = nullptr;
    items.resize(QBHSelect(handle, entry != nullptr ? entry : &ignored, items.data(), maxNum, key));
    return items;
  }
  std::vector<uintptr_t> All(uint32_t maxNum = 4096) {
    std::vector<uintptr_t> items(maxNum);
    items.resize(QBHGetAllItem(handle, items.data(), maxNum));
    return items;
  }
  uint32_t FillUp() {
    uint32_t count = 0;
    while (QBHInsert(handle, count, count) != nullptr) ++count;
    return count;
  }
};

using Items = std::vector<uintptr_t>;

TEST(QuickHash, BeforeInitialisationItActsAsAHashWithoutBuckets) {
  Hash hash;
  ASSERT_NE(hash.handle, nullptr);
  const CQuickBucketHash zero{};
  EXPECT_EQ(std::memcmp(hash.handle, &zero, sizeof zero), 0);
  EXPECT_EQ(QBHGetMaxBucketNum(hash.handle), 0u);
  EXPECT_EQ(hash.All(), Items{});
  QBDeleteAll(hash.handle);
  EXPECT_EQ(QBHInsert(hash.handle, 1, 1), nullptr);
  QBH_ENTRY* entry = reinterpret_cast<QBH_ENTRY*>(&hash);
  EXPECT_EQ(hash.Select(1, 4, &entry), Items{});
  EXPECT_EQ(entry, reinterpret_cast<QBH_ENTRY*>(&hash));
  EXPECT_EQ(QBHDelete(hash.handle, entry), 0u);
}

TEST(QuickHash, BucketCountIsTheThirdFieldThatTheSharedGetterReads) {
  Hash hash(13, 100);
  ASSERT_EQ(hash.initialised, 1u);
  EXPECT_EQ(QBHGetMaxBucketNum(hash.handle), 13u);
  EXPECT_EQ(VBHGetMaxBucketNum(reinterpret_cast<CVarKeyBucketHash*>(hash.handle)), 13u);
  EXPECT_EQ(ITGetItemNum(reinterpret_cast<CItemTable*>(hash.handle)), 13u);
  // One function under three names.
  EXPECT_EQ(tv::test::CodeAddress(&VBHGetMaxBucketNum), tv::test::CodeAddress(&QBHGetMaxBucketNum));
  EXPECT_EQ(tv::test::CodeAddress(&ITGetItemNum), tv::test::CodeAddress(&QBHGetMaxBucketNum));
}

TEST(QuickHash, SelectGivesNewestFirstAndTheHandleOfTheLastItemWritten) {
  Hash hash(8, 100);
  QBH_ENTRY* a = QBHInsert(hash.handle, 0xA, 42);
  QBH_ENTRY* b = QBHInsert(hash.handle, 0xB, 42);
  QBH_ENTRY* c = QBHInsert(hash.handle, 0xC, 42);
  ASSERT_TRUE(a && b && c);

  QBH_ENTRY* entry = nullptr;
  EXPECT_EQ(hash.Select(42, 8, &entry), (Items{0xC, 0xB, 0xA}));
  EXPECT_EQ(entry, a);
  EXPECT_EQ(hash.Select(42, 2, &entry), (Items{0xC, 0xB}));
  EXPECT_EQ(entry, b);
  EXPECT_EQ(hash.Select(42, 1, &entry), (Items{0xC}));
  EXPECT_EQ(entry, c);

  // Nothing to write: neither the array nor the handle is touched.
  uintptr_t untouched[2] = {7, 7};
  entry = b;
  EXPECT_EQ(QBHSelect(hash.handle, &entry, untouched, 0, 42), 0u);
  EXPECT_EQ(QBHSelect(hash.handle, &entry, untouched, 2, 43), 0u);
  EXPECT_EQ(entry, b);
  EXPECT_EQ(untouched[0], 7u);
  EXPECT_EQ(untouched[1], 7u);

  // The handle may be left out.
  EXPECT_EQ(QBHSelect(hash.handle, nullptr, untouched, 2, 42), 2u);
}

TEST(QuickHash, KeysSharingABucketStayApart) {
  struct Case {
    uint32_t bucketNum, key1, key2;
  };
  const Case cases[] = {
      {8, 3, 11}, {8, 0, 0xFFFFFFF8u}, {7, 0xFFFFFFFFu, 3}, {1, 0, 0xFFFFFFFFu}, {65536, 5, 0x10005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bucketNum << " buckets, keys " << c.key1 << " and " << c.key2);
    Hash hash(c.bucketNum, 16);
    QBHInsert(hash.handle, 1, c.key1);
    QBHInsert(hash.handle, 2, c.key2);
    QBHInsert(hash.handle, 3, c.key1);
    EXPECT_EQ(hash.Select(c.key1), (Items{3, 1}));
    EXPECT_EQ(hash.Select(c.key2), (Items{2}));
    EXPECT_EQ(hash.All(), (Items{3, 2, 1}));  // one bucket, newest first
  }
}

TEST(QuickHash, GetAllItemGoesInBucketOrderAndStopsAtMaxNum) {
  for (uint32_t bucketNum : {8u, 7u}) {  // a mask and a division
    SCOPED_TRACE(bucketNum);
    Hash hash(bucketNum, 64);
    const uint32_t keys[] = {6, 1, 15, 0, 13, 22};
    for (uint32_t key : keys) QBHInsert(hash.handle, key, key);
    // Newest first, then into bucket order.
    Items expected(std::rbegin(keys), std::rend(keys));
    std::stable_sort(expected.begin(), expected.end(),
                     [&](uintptr_t x, uintptr_t y) { return x % bucketNum < y % bucketNum; });
    EXPECT_EQ(hash.All(), expected);
    EXPECT_EQ(hash.All(4), Items(expected.begin(), expected.begin() + 4));
    EXPECT_EQ(hash.All(0), Items{});
  }
}

TEST(QuickHash, DeletingAnywhereInAChainKeepsTheRestInOrder) {
  Hash hash(4, 64);
  // Keys 1 and 5 share bucket 1, interleaved in one chain.
  std::vector<QBH_ENTRY*> entries;
  for (uintptr_t item = 0; item < 8; ++item) entries.push_back(QBHInsert(hash.handle, item, item % 2 ? 5 : 1));

  ASSERT_EQ(QBHDelete(hash.handle, entries[4]), 1u);  // middle
  EXPECT_EQ(hash.Select(1), (Items{6, 2, 0}));
  ASSERT_EQ(QBHDelete(hash.handle, entries[7]), 1u);  // front of the chain
  EXPECT_EQ(hash.Select(5), (Items{5, 3, 1}));
  ASSERT_EQ(QBHDelete(hash.handle, entries[0]), 1u);  // end of the chain
  EXPECT_EQ(hash.Select(1), (Items{6, 2}));
  EXPECT_EQ(hash.All(), (Items{6, 5, 3, 2, 1}));
  for (uintptr_t item : {6, 5, 3, 2, 1}) ASSERT_EQ(QBHDelete(hash.handle, entries[item]), 1u);
  EXPECT_EQ(hash.All(), Items{});
  EXPECT_EQ(hash.Select(1), Items{});
}

TEST(QuickHash, CapacityIsTheLargestWholeNumberOfGrowthSteps) {
  struct Case {
    uint32_t maxItemNum, capacity;
  };
  const Case cases[] = {{9, 8}, {10, 10}, {1000, 1000}, {1001, 1000}, {7, 7}, {3, 3}, {1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxItemNum);
    Hash hash(16, c.maxItemNum);
    ASSERT_EQ(hash.initialised, 1u);
    EXPECT_EQ(hash.FillUp(), c.capacity);
    EXPECT_EQ(hash.All().size(), c.capacity);
    // One delete makes room for one insert, in the freed block.
    QBH_ENTRY* entry = nullptr;
    ASSERT_EQ(hash.Select(0, 1, &entry).size(), 1u);
    ASSERT_EQ(QBHDelete(hash.handle, entry), 1u);
    EXPECT_EQ(QBHInsert(hash.handle, 99, 99), entry);
    EXPECT_EQ(QBHInsert(hash.handle, 100, 100), nullptr);
  }
}

TEST(QuickHash, MaximumOfZeroItemsFailsInitialisationAndEveryInsert) {
  Hash hash(8, 0);
  EXPECT_EQ(hash.initialised, 0u);
  EXPECT_EQ(QBHGetMaxBucketNum(hash.handle), 8u);  // the buckets stay attached
  EXPECT_EQ(QBHInsert(hash.handle, 1, 1), nullptr);
  EXPECT_EQ(hash.Select(1), Items{});
  EXPECT_EQ(hash.All(), Items{});
}

TEST(QuickHash, DeleteAllEmptiesTheHashAndItFillsAgainInAddressOrder) {
  Hash hash(8, 40);
  EXPECT_EQ(hash.FillUp(), 40u);
  // Free a few first, so the free list is out of order before the clear.
  QBH_ENTRY* entry = nullptr;
  for (uint32_t key : {7, 30, 12}) {
    hash.Select(key, 1, &entry);
    QBHDelete(hash.handle, entry);
  }
  QBDeleteAll(hash.handle);
  EXPECT_EQ(hash.All(), Items{});
  EXPECT_EQ(hash.Select(3), Items{});
  EXPECT_EQ(QBHGetMaxBucketNum(hash.handle), 8u);
  // The cleared entries come back lowest address first, then the three freed before.
  std::vector<QBH_ENTRY*> refill;
  for (uint32_t key = 0; key < 40; ++key) refill.push_back(QBHInsert(hash.handle, key, key));
  EXPECT_TRUE(std::is_sorted(refill.begin(), refill.begin() + 37));
  EXPECT_EQ(QBHInsert(hash.handle, 40, 40), nullptr);
  EXPECT_EQ(hash.Select(3), (Items{3}));
  EXPECT_EQ(hash.Select(11), (Items{11}));
  EXPECT_EQ(hash.All().size(), 40u);
}

// Sized for 2^31 entries, with a first step of 2^29: more than this machine may hold. The
// hash either refuses (its commit cannot be backed) or works while touching only the
// memory it uses; it never takes the machine's memory at initialisation.
TEST(QuickHash, AHashSizedBeyondTheMachineCostsOnlyWhatItHolds) {
  const uint64_t before = tv::test::ResidentBytes();
  Hash hash(16, 1u << 31);
  EXPECT_LT(tv::test::ResidentBytes() - before, uint64_t{64} << 20);
  if (hash.initialised == 0) return;
  for (uint32_t key = 0; key < 1000; ++key) ASSERT_NE(QBHInsert(hash.handle, key, key), nullptr);
  EXPECT_EQ(hash.Select(7), std::vector<uintptr_t>{7});
  EXPECT_LT(tv::test::ResidentBytes() - before, uint64_t{64} << 20);
}

TEST(QuickHash, BucketCountZeroIsRefusedAndTheHashStaysFresh) {
  Hash hash(0, 100);
  EXPECT_EQ(hash.initialised, 0u);
  EXPECT_EQ(QBHGetMaxBucketNum(hash.handle), 0u);
  EXPECT_EQ(QBHInsert(hash.handle, 1, 1), nullptr);
  EXPECT_EQ(hash.Select(1), Items{});
  EXPECT_EQ(hash.All(), Items{});
  QBDeleteAll(hash.handle);
  ASSERT_EQ(QBHInitialize(hash.handle, 4, 100), 1u);
  EXPECT_NE(QBHInsert(hash.handle, 1, 1), nullptr);
  EXPECT_EQ(hash.Select(1), (Items{1}));
}

TEST(QuickHash, SecondInitialisationIsRefusedAndChangesNothing) {
  Hash hash(8, 16);
  QBH_ENTRY* entry = QBHInsert(hash.handle, 5, 5);
  const CQuickBucketHash before = *hash.handle;
  EXPECT_EQ(QBHInitialize(hash.handle, 32, 100), 0u);
  EXPECT_EQ(std::memcmp(hash.handle, &before, sizeof before), 0);
  EXPECT_EQ(hash.Select(5), (Items{5}));
  EXPECT_EQ(QBHDelete(hash.handle, entry), 1u);

  // Also after a failed first initialisation: the buckets it left stay as they are.
  Hash failed(8, 0);
  ASSERT_EQ(failed.initialised, 0u);
  EXPECT_EQ(QBHInitialize(failed.handle, 8, 16), 0u);
  EXPECT_EQ(QBHInsert(failed.handle, 1, 1), nullptr);
}

TEST(QuickHash, StaleAndForeignHandlesAreRefused) {
  Hash hash(8, 16);
  Hash other(8, 16);
  QBH_ENTRY* a = QBHInsert(hash.handle, 1, 3);
  QBH_ENTRY* b = QBHInsert(hash.handle, 2, 3);
  QBH_ENTRY* c = QBHInsert(hash.handle, 3, 3);
  QBH_ENTRY* foreign = QBHInsert(other.handle, 9, 3);

  ASSERT_EQ(QBHDelete(hash.handle, b), 1u);
  EXPECT_EQ(QBHDelete(hash.handle, b), 0u);  // already deleted
  EXPECT_EQ(QBHDelete(hash.handle, foreign), 0u);
  EXPECT_EQ(QBHDelete(hash.handle, nullptr), 0u);
  auto* inside = reinterpret_cast<QBH_ENTRY*>(reinterpret_cast<char*>(c) + sizeof(void*));
  EXPECT_EQ(QBHDelete(hash.handle, inside), 0u);  // not the start of an entry
  EXPECT_EQ(hash.Select(3), (Items{3, 1}));
  EXPECT_EQ(other.Select(3), (Items{9}));

  // After QBDeleteAll every old handle is stale too.
  QBDeleteAll(hash.handle);
  EXPECT_EQ(QBHDelete(hash.handle, a), 0u);
  EXPECT_EQ(QBHDelete(hash.handle, c), 0u);
  EXPECT_EQ(hash.FillUp(), 16u);  // the free list was not corrupted
}

TEST(QuickHash, ReleaseTakesNullAndHashesInEveryState) {
  QBHRelease(nullptr);
  QBHRelease(QBHCreate());
  CQuickBucketHash* failed = QBHCreate();
  QBHInitialize(failed, 8, 0);
  QBHRelease(failed);
  Hash full(8, 16);
  full.FillUp();
}

TEST(QuickHash, TakesNothingFromTheGeneralHeapAfterInitialisation) {
  Hash hash(64, 2048);
  std::vector<QBH_ENTRY*> entries(2048);
  std::vector<uintptr_t> items(2048);
  QBH_ENTRY* entry = nullptr;
  const uint64_t before = tv::GeneralAllocCount();
  for (int round = 0; round < 2; ++round) {
    for (uint32_t i = 0; i < 2048; ++i) entries[i] = QBHInsert(hash.handle, i, i * 7);  // grows 4 times
    for (uint32_t i = 0; i < 2048; ++i) QBHSelect(hash.handle, &entry, items.data(), 4, i);
    QBHGetAllItem(hash.handle, items.data(), 2048);
    for (uint32_t i = 0; i < 2048; i += 2) QBHDelete(hash.handle, entries[i]);
    QBDeleteAll(hash.handle);
  }
  EXPECT_EQ(tv::GeneralAllocCount(), before);
}

}  // namespace

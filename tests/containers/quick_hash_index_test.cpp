// The quick hash's key index where random keys seldom take it: many keys whose home group is
// the same, so that groups fill, keys go on to the next groups (across the end of the index,
// back to its start) and searches pass overflowed groups, through deletes in every position
// and both ways of clearing. The index is reached through the exports alone; only the keys
// are chosen with its home function.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "containers/quick_hash.h"

namespace {

using Items = std::vector<uintptr_t>;

// The first num keys whose home is the index's last group, in a hash of maxItemNum items.
std::vector<uint32_t> KeysOfTheLastGroup(uint32_t maxItemNum, size_t num) {
  const auto groupNum = static_cast<uint32_t>(tv::QuickGroupNum(maxItemNum));
  std::vector<uint32_t> keys;
  for (uint32_t key = 1; keys.size() < num; ++key) {
    if (tv::QuickHomeOf(key, groupNum) == groupNum - 1) keys.push_back(key);
  }
  return keys;
}

struct Hash {
  CQuickBucketHash* handle = QBHCreate();
  Hash(uint32_t bucketNum, uint32_t maxItemNum) { EXPECT_EQ(QBHInitialize(handle, bucketNum, maxItemNum), 1u); }
  ~Hash() { QBHRelease(handle); }
  Items Select(uint32_t key) {
    Items items(8);
    items.resize(QBHSelect(handle, nullptr, items.data(), 8, key));
    return items;
  }
};

// Two entries per key, items key * 10 + 1 (older) and key * 10 + 2 (newer).
Items BothItems(uint32_t key) { return {key * 10 + 2, key * 10 + 1}; }

TEST(QuickHashIndex, KeysOfOneFullGroupStayReachableThroughDeletesInAnyOrder) {
  constexpr uint32_t kMaxItemNum = 64;
  const std::vector<uint32_t> keys = KeysOfTheLastGroup(kMaxItemNum, 14);
  const std::vector<uint32_t> stored(keys.begin(), keys.begin() + 12);  // three groups' worth
  const std::vector<uint32_t> absent(keys.begin() + 12, keys.end());    // same home, never stored
  Hash hash(7, kMaxItemNum);
  std::mt19937 random(5);
  for (int round = 0; round < 3; ++round) {
    std::vector<QBH_ENTRY*> older, newer;
    for (uint32_t key : stored) older.push_back(QBHInsert(hash.handle, key * 10 + 1, key));
    for (uint32_t key : stored) newer.push_back(QBHInsert(hash.handle, key * 10 + 2, key));
    for (uint32_t key : stored) EXPECT_EQ(hash.Select(key), BothItems(key)) << "key " << key;
    for (uint32_t key : absent) EXPECT_EQ(hash.Select(key), Items{}) << "key " << key;

    // Newest entries first in a shuffled order, then the older ones; older entries of the
    // rest the other way round, so that a key leaves the index from either end.
    std::vector<size_t> order(stored.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    for (size_t n = 0; n < order.size(); ++n) {
      const size_t i = order[n];
      const bool newestFirst = n % 2 == 0;
      ASSERT_EQ(QBHDelete(hash.handle, newestFirst ? newer[i] : older[i]), 1u);
      EXPECT_EQ(hash.Select(stored[i]), Items{newestFirst ? stored[i] * 10 + 1 : stored[i] * 10 + 2});
      for (size_t m = n + 1; m < order.size(); ++m) {
        EXPECT_EQ(hash.Select(stored[order[m]]), BothItems(stored[order[m]]));
      }
      ASSERT_EQ(QBHDelete(hash.handle, newestFirst ? older[i] : newer[i]), 1u);
      EXPECT_EQ(hash.Select(stored[i]), Items{});
    }
    for (uint32_t key : absent) EXPECT_EQ(hash.Select(key), Items{});
    QBDeleteAll(hash.handle);  // an empty hash: the index is cleared key by key, marks stay
  }
}

// QBDeleteAll clears the index whole when the hash holds many entries for its size and key
// by key when it holds few; either way every key is gone and comes back as new.
TEST(QuickHashIndex, ClearingAnOverflowedIndexEitherWayForgetsEveryKey) {
  struct Case {
    uint32_t maxItemNum;
    size_t keyNum;
  };
  for (const Case& c : {Case{16, 8}, Case{4000, 9}}) {
    SCOPED_TRACE(c.maxItemNum);
    const std::vector<uint32_t> keys = KeysOfTheLastGroup(c.maxItemNum, c.keyNum);
    Hash hash(5, c.maxItemNum);
    for (int round = 0; round < 2; ++round) {
      for (uint32_t key : keys) QBHInsert(hash.handle, key * 10 + 1, key);
      for (uint32_t key : keys) QBHInsert(hash.handle, key * 10 + 2, key);
      for (uint32_t key : keys) EXPECT_EQ(hash.Select(key), BothItems(key));
      QBDeleteAll(hash.handle);
      for (uint32_t key : keys) EXPECT_EQ(hash.Select(key), Items{});
    }
    // After the clears, a key's single entry is found with its handle.
    QBH_ENTRY* entry = QBHInsert(hash.handle, 7, keys.back());
    QBH_ENTRY* found = nullptr;
    uintptr_t item = 0;
    EXPECT_EQ(QBHSelect(hash.handle, &found, &item, 1, keys.back()), 1u);
    EXPECT_EQ(found, entry);
    EXPECT_EQ(item, 7u);
  }
}

}  // namespace

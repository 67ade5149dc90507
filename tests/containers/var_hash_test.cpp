// Variable-key bucket hash: the key hash, the index hash, key identity (length and every
// byte), key length limits, lookups newest first, keys that share an index chain, deletion
// by key with its callback (including a callback that changes the hash), the hash before
// and after initialisation, stale handles, and no general-heap use after initialisation.
// The randomized run against a model, shared with the quick hash, is in hash_model_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "containers/var_hash.h"
#include "platform/general_heap.h"
#include "test_support.h"

namespace {

using Items = std::vector<uintptr_t>;
using Key = std::string;  // bytes, zero bytes included

// A created (and, given a size, initialised) hash, released at the end of the test.
struct Hash {
  CVarKeyBucketHash* handle = VBHCreate();
  uint32_t initialised = 0;
  Hash() = default;
  Hash(uint32_t bucketNum, uint32_t maxKeyLength, uint32_t maxItemNum) {
    initialised = VBHInitialize(handle, bucketNum, maxKeyLength, maxItemNum);
  }
  ~Hash() { VBHRelease(handle); }

  VBH_ENTRY* Insert(const Key& key, uintptr_t item) {
    return VBHInsert(handle, item, key.data(), static_cast<uint32_t>(key.size()));
  }
  Items Select(const Key& key, uint32_t maxNum = 64) {
    Items items(maxNum);
    items.resize(VBHSelect(handle, items.data(), maxNum, key.data(), static_cast<uint32_t>(key.size())));
    return items;
  }
  VBH_ENTRY* Find(const Key& key) {
    return VBHGetSearchHandle(handle, key.data(), static_cast<uint32_t>(key.size()));
  }
  uint32_t DeleteWithKey(const Key& key, VBH_DELETE_CALLBACK onDelete) {
    return VBHDeleteWithKey(handle, key.data(), static_cast<uint32_t>(key.size()), onDelete);
  }
  Items All(uint32_t maxNum = 4096) {
    Items items(maxNum);
    items.resize(VBHGetAllItem(handle, items.data(), maxNum));
    return items;
  }
  uint32_t FillUp() {
    uint32_t count = 0;
    while (VBHInsert(handle, count, &count, sizeof count) != nullptr) ++count;
    return count;
  }
};

Key StoredKey(VBH_ENTRY* entry, size_t length) { return Key(static_cast<const char*>(VBHGetKeyPtr(entry)), length); }

// The callback records what it is given; tests point it at their own list.
Items* g_deleted = nullptr;
void TORVANE_CDECL RecordDeleted(uintptr_t item) { g_deleted->push_back(item); }

struct RecordingDeletes {
  Items deleted;
  RecordingDeletes() { g_deleted = &deleted; }
  ~RecordingDeletes() { g_deleted = nullptr; }
};

TEST(VarHash, BeforeInitialisationItActsAsAHashWithoutBuckets) {
  Hash hash;
  ASSERT_NE(hash.handle, nullptr);
  const CVarKeyBucketHash zero{};
  EXPECT_EQ(std::memcmp(hash.handle, &zero, sizeof zero), 0);
  EXPECT_EQ(VBHGetMaxBucketNum(hash.handle), 0u);
  EXPECT_EQ(hash.All(), Items{});
  VBHDeleteAll(hash.handle);
  EXPECT_EQ(hash.Insert("a", 1), nullptr);
  EXPECT_EQ(hash.Select("a"), Items{});
  EXPECT_EQ(hash.Find("a"), nullptr);
  EXPECT_EQ(hash.DeleteWithKey("a", nullptr), 0u);
  EXPECT_EQ(VBHDelete(hash.handle, reinterpret_cast<VBH_ENTRY*>(&hash)), 0u);
}

TEST(VarHash, KeyHashCombinesOddByteHalfWordAndWords) {
  struct Case {
    Key key;
    uint32_t hash, bucket;  // bucket of 16
  };
  const Case cases[] = {
      {"a", 0x61, 1},
      {"abc", 0x6363, 3},
      {"abcd", 0x64636261, 1},
      {"abcdefgh", 0x6C676665, 5},
      {"ab", 0x6261, 1},
      {Key("\x01\x00\x10\x00\x00\x00\x80", 7), 0x80001001, 1},
  };
  Hash hash(16, 16, 64);
  Items expected[16];
  uintptr_t item = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.key.data());
    EXPECT_EQ(tv::VarHashKeyHash(bytes, static_cast<uint32_t>(c.key.size())), c.hash);
    ASSERT_NE(hash.Insert(c.key, ++item), nullptr);
    expected[c.bucket].insert(expected[c.bucket].begin(), item);
  }
  // The caller sees the buckets through the listing order.
  Items all;
  for (const Items& bucket : expected) all.insert(all.end(), bucket.begin(), bucket.end());
  EXPECT_EQ(hash.All(), all);
}

uint32_t IndexHash(const Key& key) {
  return tv::VarHashIndexHash(reinterpret_cast<const uint8_t*>(key.data()), static_cast<uint32_t>(key.size()));
}

// A byte the index hash skipped (in a step's tail, past a 16-byte step, in the short-key
// path) would put keys that differ only there into one chain; a length it left out would do
// the same to keys that differ only in trailing zero bytes.
TEST(VarHash, IndexHashSeesEveryBitOfEveryByteAndTheLength) {
  for (uint32_t length = 1; length <= 40; ++length) {
    SCOPED_TRACE(length);
    Key key(length, '\0');
    for (uint32_t i = 0; i < length; ++i) key[i] = static_cast<char>(i * 37 + length);
    const uint32_t hash = IndexHash(key);
    for (uint32_t bit = 0; bit < 8 * length; ++bit) {
      Key flipped = key;
      flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
      EXPECT_NE(IndexHash(flipped), hash) << "bit " << bit;
    }
    EXPECT_NE(IndexHash(Key(length, '\0')), IndexHash(Key(length + 1, '\0')));
  }
}

// The index hash is the same on every target: x86 forms the 128-bit product from 32-bit
// halves, x86-64 takes it whole.
TEST(VarHash, IndexHashIsTheSameOnEveryTarget) {
  tv::test::Digest digest;
  Key key;
  for (uint32_t length = 1; length <= 70; ++length) {
    key += static_cast<char>(length * 59 + 3);
    digest.Add(IndexHash(key));
  }
  digest.Add(IndexHash(Key(1, '\xFF')));
  digest.Add(IndexHash(Key(33, '\xFF')));
  EXPECT_EQ(digest.value, 18364806978287752501ull);
}

TEST(VarHash, KeysAreEqualOnlyInLengthAndEveryByte) {
  Hash hash(16, 8, 64);
  const Key keys[] = {
      "abc", "abd", Key("abc\0", 4), "ab", "bac", Key("\0", 1), Key("\0\0", 2), Key("\0\0\0\0\0", 5),
      Key("\0a\0b\0", 5), Key("\0a\0c\0", 5), "abcdefgh", "abcdefgi", "Abcdefgh",
  };
  uintptr_t item = 0;
  for (const Key& key : keys) ASSERT_NE(hash.Insert(key, ++item), nullptr) << key;
  item = 0;
  for (const Key& key : keys) {
    SCOPED_TRACE(testing::PrintToString(key));
    ++item;
    EXPECT_EQ(hash.Select(key), (Items{item}));
    VBH_ENTRY* entry = hash.Find(key);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(StoredKey(entry, key.size()), key);
  }
  EXPECT_EQ(hash.Select(Key("abc\0\0", 5)), Items{});
  EXPECT_EQ(hash.Select("b"), Items{});
}

// Keys that differ in one byte, at every place of every length up to 40 (every word of
// the comparison, the overlapping last one, the short-key paths). The hash has room for
// one entry, so its index has two chains and about half of these lookups compare bytes.
TEST(VarHash, KeysDifferingInAnyOneByteAreApart) {
  for (uint32_t length = 1; length <= 40; ++length) {
    SCOPED_TRACE(length);
    Key key(length, '\0');
    for (uint32_t i = 0; i < length; ++i) key[i] = static_cast<char>('a' + i % 26);
    Hash hash(1, 40, 1);
    ASSERT_NE(hash.Insert(key, 1), nullptr);
    for (uint32_t at = 0; at < length; ++at) {
      Key other = key;
      other[at] = static_cast<char>(other[at] ^ 0x20);
      EXPECT_EQ(hash.Select(other), Items{}) << "byte " << at;
    }
    EXPECT_EQ(hash.Select(key), (Items{1}));
  }
}

TEST(VarHash, KeyLengthsFromOneToTheMaximumAreAccepted) {
  Hash hash(8, 6, 64);
  EXPECT_NE(hash.Insert("sixsix", 6), nullptr);
  EXPECT_NE(hash.Insert("x", 1), nullptr);
  EXPECT_EQ(hash.Insert("sevenTT", 7), nullptr);
  EXPECT_EQ(hash.Insert("", 0), nullptr);
  EXPECT_EQ(VBHInsert(hash.handle, 0, nullptr, 0), nullptr);  // a length of 0 never reads the key
  EXPECT_EQ(hash.All().size(), 2u);  // the refusals changed nothing
  // Lookups with such keys find nothing and do not read the key.
  uintptr_t item = 0;
  EXPECT_EQ(VBHSelect(hash.handle, &item, 1, nullptr, 0), 0u);
  EXPECT_EQ(VBHGetSearchHandle(hash.handle, nullptr, 0), nullptr);
  EXPECT_EQ(VBHDeleteWithKey(hash.handle, nullptr, 0, nullptr), 0u);
  EXPECT_EQ(hash.Select("sixsixs"), Items{});
  EXPECT_EQ(hash.Find("sixsixs"), nullptr);
  EXPECT_EQ(hash.DeleteWithKey("sixsixs", nullptr), 0u);
  EXPECT_EQ(hash.Select("sixsix"), (Items{6}));
}

TEST(VarHash, SelectAndSearchHandleGiveTheNewestFirst) {
  Hash hash(16, 32, 64);
  const Key key = "textures/wall.tga";
  hash.Insert(key, 0xA);
  hash.Insert(key, 0xB);
  VBH_ENTRY* c = hash.Insert(key, 0xC);
  hash.Insert("textures/wall.tgb", 0xD);
  EXPECT_EQ(hash.Select(key), (Items{0xC, 0xB, 0xA}));
  EXPECT_EQ(hash.Select(key, 2), (Items{0xC, 0xB}));
  EXPECT_EQ(hash.Find(key), c);
  EXPECT_EQ(StoredKey(c, key.size()), key);

  uintptr_t untouched = 7;
  EXPECT_EQ(VBHSelect(hash.handle, &untouched, 0, key.data(), static_cast<uint32_t>(key.size())), 0u);
  EXPECT_EQ(untouched, 7u);
}

// Three keys whose index hashes agree in their low 16 bits, so they share an index chain in
// any hash of up to 32,768 items. The chain holds the key that came last first; taking out
// the newest entry of a key further down, or the last entry of one, must leave the others.
TEST(VarHash, KeysSharingAnIndexChainStayApart) {
  std::map<uint32_t, std::vector<Key>> byLowBits;
  std::vector<Key> keys;
  for (uint32_t n = 0; keys.empty(); ++n) {
    std::vector<Key>& same = byLowBits[IndexHash("textures/" + std::to_string(n)) & 0xFFFF];
    same.push_back("textures/" + std::to_string(n));
    if (same.size() == 3) keys = same;
  }
  const Key &a = keys[0], &b = keys[1], &c = keys[2];
  Hash hash(8, 32, 64);
  VBH_ENTRY* a1 = hash.Insert(a, 0xA1);
  hash.Insert(b, 0xB1);
  hash.Insert(c, 0xC1);
  VBH_ENTRY* a2 = hash.Insert(a, 0xA2);
  VBH_ENTRY* b2 = hash.Insert(b, 0xB2);
  EXPECT_EQ(hash.Select(a), (Items{0xA2, 0xA1}));
  EXPECT_EQ(hash.Select(b), (Items{0xB2, 0xB1}));
  EXPECT_EQ(hash.Select(c), (Items{0xC1}));
  EXPECT_EQ(hash.Find(a), a2);

  ASSERT_EQ(VBHDelete(hash.handle, b2), 1u);  // the newest of the chain's second key
  EXPECT_EQ(hash.Select(b), (Items{0xB1}));
  ASSERT_EQ(VBHDelete(hash.handle, a1), 1u);  // an older entry of the chain's last key
  EXPECT_EQ(hash.Select(a), (Items{0xA2}));
  EXPECT_EQ(hash.DeleteWithKey(c, nullptr), 1u);  // the chain's first key, all of it
  EXPECT_EQ(hash.Select(c), Items{});
  ASSERT_EQ(VBHDelete(hash.handle, a2), 1u);  // the last key's only entry
  EXPECT_EQ(hash.Select(a), Items{});
  EXPECT_EQ(hash.Select(b), (Items{0xB1}));

  hash.Insert(c, 0xC2);
  hash.Insert(a, 0xA3);
  EXPECT_EQ(hash.Select(a), (Items{0xA3}));
  EXPECT_EQ(hash.Select(b), (Items{0xB1}));
  EXPECT_EQ(hash.Select(c), (Items{0xC2}));
  VBHDeleteAll(hash.handle);
  for (const Key& key : keys) EXPECT_EQ(hash.Select(key), Items{}) << key;
  hash.Insert(b, 0xB3);
  EXPECT_EQ(hash.Select(b), (Items{0xB3}));
  EXPECT_EQ(hash.Select(a), Items{});
}

TEST(VarHash, EntriesStayAlignedWhateverTheKeyRoom) {
  for (uint32_t maxKeyLength : {1u, 5u, 7u, 8u, 13u}) {
    Hash hash(4, maxKeyLength, 16);
    for (uint32_t i = 0; i < 16; ++i) {
      VBH_ENTRY* entry = VBHInsert(hash.handle, i, &i, 1);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(entry) % alignof(VBH_ENTRY), 0u) << maxKeyLength;
    }
  }
}

TEST(VarHash, DeleteWithKeyRemovesNewestFirstAndCallsBackForEach) {
  Hash hash(16, 8, 64);
  // "a" and "abcd" share bucket 1.
  hash.Insert("a", 0xA);
  hash.Insert("abcd", 0x1);
  hash.Insert("a", 0xB);
  hash.Insert("a", 0xC);
  hash.Insert("abcd", 0x2);
  {
    RecordingDeletes record;
    EXPECT_EQ(hash.DeleteWithKey("a", RecordDeleted), 3u);
    EXPECT_EQ(record.deleted, (Items{0xC, 0xB, 0xA}));
    EXPECT_EQ(hash.DeleteWithKey("a", RecordDeleted), 0u);
    EXPECT_EQ(record.deleted.size(), 3u);
  }
  EXPECT_EQ(hash.Select("a"), Items{});
  EXPECT_EQ(hash.Select("abcd"), (Items{0x2, 0x1}));
  EXPECT_EQ(hash.DeleteWithKey("abcd", nullptr), 2u);
  EXPECT_EQ(hash.All(), Items{});
}

// Callbacks that change the hash they are called from.
CVarKeyBucketHash* g_hash = nullptr;
void TORVANE_CDECL DeleteItselfAndInsertAnother(uintptr_t item) {
  g_deleted->push_back(item);
  // Removes the entry being deleted; the insert then reuses its block for another key.
  VBHDelete(g_hash, VBHGetSearchHandle(g_hash, "key", 3));
  VBHInsert(g_hash, item + 100, "other", 5);
}
void TORVANE_CDECL ClearTheHash(uintptr_t item) {
  g_deleted->push_back(item);
  VBHDeleteAll(g_hash);
}

TEST(VarHash, DeleteWithKeyCopesWithACallbackThatChangesTheHash) {
  Hash hash(4, 8, 16);
  g_hash = hash.handle;
  for (uintptr_t item : {1, 2, 3}) hash.Insert("key", item);
  {
    RecordingDeletes record;
    EXPECT_EQ(hash.DeleteWithKey("key", DeleteItselfAndInsertAnother), 0u);  // the callback removed them
    EXPECT_EQ(record.deleted, (Items{3, 2, 1}));
  }
  EXPECT_EQ(hash.Select("key"), Items{});
  EXPECT_EQ(hash.Select("other"), (Items{101, 102, 103}));

  hash.Insert("key", 4);
  hash.Insert("key", 5);
  {
    RecordingDeletes record;
    EXPECT_EQ(hash.DeleteWithKey("key", ClearTheHash), 0u);
    EXPECT_EQ(record.deleted, (Items{5}));
  }
  EXPECT_EQ(hash.All(), Items{});
  EXPECT_EQ(hash.FillUp(), 16u);  // chains and free list intact
  g_hash = nullptr;
}

// Entries of "key" by item, for callbacks that delete a particular one.
std::map<uintptr_t, VBH_ENTRY*> g_entryOf;
void InsertKey(uintptr_t item) { g_entryOf[item] = VBHInsert(g_hash, item, "key", 3); }

// Deletes its own entry and inserts the key again: the pool hands the freed block straight
// back, so the new entry has the address of the one being deleted.
void TORVANE_CDECL DeleteItselfAndInsertTheKey(uintptr_t item) {
  g_deleted->push_back(item);
  VBHDelete(g_hash, g_entryOf[item]);
  InsertKey(item + 100);
}
void TORVANE_CDECL InsertTheKey(uintptr_t item) {
  g_deleted->push_back(item);
  InsertKey(item + 100);
}
void TORVANE_CDECL DeleteTheOldest(uintptr_t item) {
  g_deleted->push_back(item);
  if (item == 3) VBHDelete(g_hash, g_entryOf[1]);
}

void TORVANE_CDECL DeleteTheKeyAgain(uintptr_t item) {
  g_deleted->push_back(item);
  if (item == 3) {
    EXPECT_EQ(VBHDeleteWithKey(g_hash, "key", 3, RecordDeleted), 2u);  // not 3 itself
  }
}

TEST(VarHash, DeleteWithKeyRemovesOnlyEntriesThatHeldTheKeyWhenCalled) {
  struct Case {
    const char* name;
    VBH_DELETE_CALLBACK callback;
    uint32_t removed;
    Items calledBack;
    Items left;
  };
  const Case cases[] = {
      {"delete itself, insert the key", DeleteItselfAndInsertTheKey, 0, {3, 2, 1}, {101, 102, 103}},
      {"insert the key", InsertTheKey, 3, {3, 2, 1}, {101, 102, 103}},
      {"delete an older entry", DeleteTheOldest, 2, {3, 2}, {}},
      {"delete the key again", DeleteTheKeyAgain, 1, {3, 2, 1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hash hash(4, 8, 16);
    g_hash = hash.handle;
    for (uintptr_t item : {1, 2, 3}) InsertKey(item);
    hash.Insert("other", 7);
    RecordingDeletes record;
    EXPECT_EQ(hash.DeleteWithKey("key", c.callback), c.removed);
    EXPECT_EQ(record.deleted, c.calledBack);
    EXPECT_EQ(hash.Select("key"), c.left);
    EXPECT_EQ(hash.Select("other"), Items{7});
    EXPECT_EQ(LALGetAllocatedNum(hash.handle->pPool), c.left.size() + 1);
    g_hash = nullptr;
    g_entryOf.clear();
  }
}

TEST(VarHash, DeleteAllEmptiesTheHashAndItFillsAgain) {
  Hash hash(8, 4, 40);
  EXPECT_EQ(hash.FillUp(), 40u);
  VBHDeleteAll(hash.handle);
  EXPECT_EQ(hash.All(), Items{});
  EXPECT_EQ(VBHGetMaxBucketNum(hash.handle), 8u);
  EXPECT_EQ(hash.FillUp(), 40u);
  const uint32_t key = 17;
  EXPECT_NE(VBHGetSearchHandle(hash.handle, &key, sizeof key), nullptr);
}

TEST(VarHash, CapacityIsTheLargestWholeNumberOfGrowthSteps) {
  struct Case {
    uint32_t maxItemNum, capacity;
  };
  const Case cases[] = {{1001, 1000}, {9, 8}, {10, 10}, {5, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxItemNum);
    Hash hash(32, 4, c.maxItemNum);
    ASSERT_EQ(hash.initialised, 1u);
    EXPECT_EQ(hash.FillUp(), c.capacity);
    const uint32_t key = 0;
    VBH_ENTRY* entry = VBHGetSearchHandle(hash.handle, &key, sizeof key);
    ASSERT_EQ(VBHDelete(hash.handle, entry), 1u);
    EXPECT_EQ(hash.Insert("new", 1), entry);
    EXPECT_EQ(hash.Insert("full", 2), nullptr);
  }
  Hash none(8, 4, 0);
  EXPECT_EQ(none.initialised, 0u);
  EXPECT_EQ(none.Insert("a", 1), nullptr);
}

TEST(VarHash, RefusedInitialisationsChangeNothing) {
  Hash zeroBuckets(0, 8, 16);
  EXPECT_EQ(zeroBuckets.initialised, 0u);
  EXPECT_EQ(zeroBuckets.Insert("a", 1), nullptr);
  EXPECT_EQ(zeroBuckets.Select("a"), Items{});
  ASSERT_EQ(VBHInitialize(zeroBuckets.handle, 4, 8, 16), 1u);  // still fresh: may be set up
  EXPECT_NE(zeroBuckets.Insert("a", 1), nullptr);

  Hash keyTooLong(8, 0xFFFFFFFFu, 16);  // no block can hold the key room
  EXPECT_EQ(keyTooLong.initialised, 0u);
  EXPECT_EQ(VBHGetMaxBucketNum(keyTooLong.handle), 0u);

  Hash hash(8, 8, 16);
  hash.Insert("a", 1);
  const CVarKeyBucketHash before = *hash.handle;
  EXPECT_EQ(VBHInitialize(hash.handle, 16, 32, 100), 0u);
  EXPECT_EQ(std::memcmp(hash.handle, &before, sizeof before), 0);
  EXPECT_EQ(hash.Select("a"), (Items{1}));
}

TEST(VarHash, StaleAndForeignHandlesAreRefused) {
  Hash hash(8, 8, 16);
  Hash other(8, 8, 16);
  VBH_ENTRY* a = hash.Insert("k", 1);
  VBH_ENTRY* b = hash.Insert("k", 2);
  VBH_ENTRY* foreign = other.Insert("k", 9);
  ASSERT_EQ(VBHDelete(hash.handle, b), 1u);
  EXPECT_EQ(VBHDelete(hash.handle, b), 0u);
  EXPECT_EQ(VBHDelete(hash.handle, foreign), 0u);
  EXPECT_EQ(VBHDelete(hash.handle, nullptr), 0u);
  EXPECT_EQ(hash.Select("k"), (Items{1}));
  EXPECT_EQ(other.Select("k"), (Items{9}));
  VBHDeleteAll(hash.handle);
  EXPECT_EQ(VBHDelete(hash.handle, a), 0u);
  EXPECT_EQ(hash.FillUp(), 16u);
}

TEST(VarHash, ReleaseTakesNullAndHashesInEveryState) {
  VBHRelease(nullptr);
  VBHRelease(VBHCreate());
  CVarKeyBucketHash* failed = VBHCreate();
  VBHInitialize(failed, 8, 8, 0);
  VBHRelease(failed);
  Hash full(8, 8, 16);
  full.FillUp();
}

TEST(VarHash, TakesNothingFromTheGeneralHeapAfterInitialisation) {
  Hash hash(64, 16, 2048);
  std::vector<VBH_ENTRY*> entries(2048);
  Items items(2048);
  const uint64_t before = tv::GeneralAllocCount();
  for (int round = 0; round < 2; ++round) {
    for (uint32_t i = 0; i < 2048; ++i) entries[i] = VBHInsert(hash.handle, i, &i, sizeof i);
    for (uint32_t i = 0; i < 2048; ++i) {
      VBHSelect(hash.handle, items.data(), 4, &i, sizeof i);
      VBHGetSearchHandle(hash.handle, &i, sizeof i);
    }
    VBHGetAllItem(hash.handle, items.data(), 2048);
    for (uint32_t i = 0; i < 2048; i += 3) VBHDelete(hash.handle, entries[i]);
    for (uint32_t i = 1; i < 2048; i += 3) VBHDeleteWithKey(hash.handle, &i, sizeof i, nullptr);
    VBHDeleteAll(hash.handle);
  }
  EXPECT_EQ(tv::GeneralAllocCount(), before);
}

}  // namespace

// Both bucket hashes against the model of tests/support (the one the stress program and the
// fuzzers use), from one seeded random stream: inserts, deletes by handle (live and stale),
// lookups, full listings, clears and, for the variable-key hash, deletes by key. The run
// alternates filling and draining tides so that it meets a full hash and an empty
// one. Each hash comes in through a small adapter that says how keys are made and how each
// operation is called. The variable-key hash runs twice: with short keys of a few bytes, and
// with asset paths, which its buckets crowd together while its index by the whole key
// keeps them apart; and every hash runs once more at a size where that index has many
// chains and the keys many entries each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "containers/quick_hash.h"
#include "containers/var_hash.h"
#include "hash_model.h"

namespace {

using Items = std::vector<uintptr_t>;

// Written past the end of every output array; a hash that writes beyond maxNum changes it.
constexpr uintptr_t kGuard = 0x6A6A6A6A;

// Calls fill(items, maxNum) with room for maxNum items and a guard behind them; returns the
// items written, or one more than maxNum when the guard was overwritten.
template <typename Fill>
Items Collect(uint32_t maxNum, Fill fill) {
  Items items(maxNum + 1, kGuard);
  const uint32_t count = fill(items.data(), maxNum);
  if (items[maxNum] != kGuard) return Items(maxNum + 1, kGuard);  // more than any model expects
  items.resize(std::min(count, maxNum + 1));
  return items;
}

// ---- The quick bucket hash: 32-bit keys, bucket = key mod bucket count ----

class QuickHashAdapter {
 public:
  using Key = uint32_t;
  using Entry = QBH_ENTRY;
  using Model = tv::test::QuickHashModel;
  static constexpr const char* kName = "QuickHash";
  static constexpr bool kSelectGivesLastEntry = true;  // QBHSelect hands back the last entry it wrote
  static constexpr bool kDeletesByKey = false;

  QuickHashAdapter(uint32_t bucketNum, uint32_t maxItemNum) {
    initialised_ = QBHInitialize(hash_, bucketNum, maxItemNum) == 1;
  }
  ~QuickHashAdapter() { QBHRelease(hash_); }
  QuickHashAdapter(const QuickHashAdapter&) = delete;
  QuickHashAdapter& operator=(const QuickHashAdapter&) = delete;

  // The extremes and the sign bit, three keys of one bucket, two that share a bucket with
  // the extremes, and random keys, some of them moved into bucket 3 too.
  static std::vector<Key> Keys(uint32_t bucketNum, size_t keyNum, std::mt19937_64& random) {
    std::vector<Key> keys = {0,         0xFFFFFFFFu,   0x80000000u, 3, 3 + bucketNum, 3 + 2 * bucketNum,
                             bucketNum, 0xFFFFFFFFu - bucketNum};
    while (keys.size() < keyNum) {
      const auto key = static_cast<Key>(random());
      keys.push_back(random() % 4 == 0 ? key / bucketNum * bucketNum + 3 % bucketNum : key);
    }
    return keys;
  }
  static Model ModelOf(uint32_t bucketNum, uint32_t maxItemNum) {
    Model model;
    model.Initialize(bucketNum, maxItemNum);
    return model;
  }

  bool Initialised() const { return initialised_; }
  Entry* Insert(Key key, uintptr_t item) { return QBHInsert(hash_, item, key); }
  // Items of the key newest first, at most maxNum, and the entry QBHSelect leaves in *lastWritten.
  Items Select(Key key, uint32_t maxNum, Entry** lastWritten) {
    return Collect(maxNum, [&](uintptr_t* items, uint32_t max) { return QBHSelect(hash_, lastWritten, items, max, key); });
  }
  // The newest entry is the one a select of one item leaves.
  Entry* FindNewest(Key key) {
    Entry* entry = nullptr;
    uintptr_t item = 0;
    QBHSelect(hash_, &entry, &item, 1, key);
    return entry;
  }
  static bool Holds(const Entry* entry, Key key) { return entry->dwKey == key; }
  uint32_t Delete(Entry* entry) { return QBHDelete(hash_, entry); }
  Items All(uint32_t maxNum) {
    return Collect(maxNum, [&](uintptr_t* items, uint32_t max) { return QBHGetAllItem(hash_, items, max); });
  }
  void DeleteAll() { QBDeleteAll(hash_); }

 private:
  CQuickBucketHash* hash_ = QBHCreate();
  bool initialised_ = false;
};

// ---- The variable-key bucket hash: byte-string keys of 1 to kMaxKeyLength bytes ----

// Where the delete-by-key callback writes the items it is given.
Items* g_calledBack = nullptr;
void TORVANE_CDECL RecordCalledBack(uintptr_t item) { g_calledBack->push_back(item); }

// Zero-byte keys and "a" with zero bytes behind it (keys of one bucket that differ only in
// length), single bytes in the bucket of "a", the extremes of length and byte, the refused
// lengths 0 and kMaxKeyLength + 1, and random keys of every length up to one past the
// maximum from the bytes 0, 'a' and 'b', so that lengths, bytes and buckets often meet.
struct ShortByteKeys {
  static constexpr const char* kName = "VarHash";
  static constexpr uint32_t kMaxKeyLength = 11;
  static std::vector<std::string> Make(uint32_t bucketNum, size_t keyNum, std::mt19937_64& random) {
    using Key = std::string;
    const char inBucketOfA[] = {static_cast<char>('a' + bucketNum), static_cast<char>('a' + 2 * bucketNum)};
    std::vector<Key> keys = {
        Key(1, '\0'),  Key(2, '\0'), Key(4, '\0'), Key(kMaxKeyLength, '\0'),   "a",
        Key("a\0", 2), Key("a\0\0\0", 4), Key(1, inBucketOfA[0]), Key(1, inBucketOfA[1]),
        Key(kMaxKeyLength, '\xFF'), Key(1, '\xFF'), Key(kMaxKeyLength, 'b'), Key(kMaxKeyLength + 1, 'b'),
        Key(),
    };
    while (keys.size() < keyNum) {
      Key key(random() % (kMaxKeyLength + 2), '\0');
      for (char& ch : key) ch = "\0ab"[random() % 3];
      keys.push_back(key);
    }
    return keys;
  }
};

// Paths as an engine names its assets: text whose words OR together into a few buckets, of
// lengths on both sides of the index hash's 16-byte steps, among them one a byte too long
// and paths that differ only in their last byte or in length.
struct AssetPathKeys {
  static constexpr const char* kName = "VarHashAssetPaths";
  static constexpr uint32_t kMaxKeyLength = 40;
  static std::vector<std::string> Make(uint32_t /*bucketNum*/, size_t keyNum, std::mt19937_64& random) {
    const char* const folders[] = {"textures/", "models/props/", "sounds/", "materials/terrain/", "a/"};
    const char* const words[] = {"stone", "wall", "moss", "orc", "lod", "x"};
    const char* const extensions[] = {".tga", ".mesh", ".wav", ""};
    std::vector<std::string> keys = {"textures/stone_wall_042.tga", "textures/stone_wall_042.tgb",
                                     "textures/stone_wall_042.tg", "models/characters/orc_07/lod2.mesh",
                                     std::string(kMaxKeyLength, 'p'), std::string(kMaxKeyLength + 1, 'p'),
                                     "t", ""};
    while (keys.size() < keyNum) {
      std::string path = folders[random() % 5];
      for (uint64_t n = 1 + random() % 3; n > 0; --n) path += std::string(words[random() % 6]) + "_";
      path += std::to_string(random() % 100) + extensions[random() % 4];
      keys.push_back(path.substr(0, kMaxKeyLength + random() % 2));
    }
    return keys;
  }
};

template <typename KeySet>
class VarHashAdapter {
 public:
  using Key = std::string;  // bytes, zero bytes included
  using Entry = VBH_ENTRY;
  using Model = tv::test::VarHashModel<Key>;
  static constexpr const char* kName = KeySet::kName;
  static constexpr bool kSelectGivesLastEntry = false;
  static constexpr bool kDeletesByKey = true;
  static constexpr uint32_t kMaxKeyLength = KeySet::kMaxKeyLength;

  VarHashAdapter(uint32_t bucketNum, uint32_t maxItemNum) {
    initialised_ = VBHInitialize(hash_, bucketNum, kMaxKeyLength, maxItemNum) == 1;
  }
  ~VarHashAdapter() { VBHRelease(hash_); }
  VarHashAdapter(const VarHashAdapter&) = delete;
  VarHashAdapter& operator=(const VarHashAdapter&) = delete;

  static std::vector<Key> Keys(uint32_t bucketNum, size_t keyNum, std::mt19937_64& random) {
    return KeySet::Make(bucketNum, keyNum, random);
  }
  static Model ModelOf(uint32_t bucketNum, uint32_t maxItemNum) {
    Model model;
    model.Initialize(bucketNum, maxItemNum, kMaxKeyLength);
    return model;
  }

  bool Initialised() const { return initialised_; }
  Entry* Insert(const Key& key, uintptr_t item) { return VBHInsert(hash_, item, key.data(), Length(key)); }
  Items Select(const Key& key, uint32_t maxNum, Entry** /*VBHSelect gives no entry*/) {
    return Collect(maxNum, [&](uintptr_t* items, uint32_t max) {
      return VBHSelect(hash_, items, max, key.data(), Length(key));
    });
  }
  Entry* FindNewest(const Key& key) { return VBHGetSearchHandle(hash_, key.data(), Length(key)); }
  static bool Holds(Entry* entry, const Key& key) {
    return Key(static_cast<const char*>(VBHGetKeyPtr(entry)), key.size()) == key;
  }
  uint32_t Delete(Entry* entry) { return VBHDelete(hash_, entry); }
  Items All(uint32_t maxNum) {
    return Collect(maxNum, [&](uintptr_t* items, uint32_t max) { return VBHGetAllItem(hash_, items, max); });
  }
  void DeleteAll() { VBHDeleteAll(hash_); }

  struct DeletedByKey {
    uint32_t count;
    Items calledBack;  // in the order of the calls
  };
  DeletedByKey DeleteWithKey(const Key& key, bool withCallback) {
    DeletedByKey deleted{0, {}};
    g_calledBack = &deleted.calledBack;
    deleted.count = VBHDeleteWithKey(hash_, key.data(), Length(key), withCallback ? RecordCalledBack : nullptr);
    g_calledBack = nullptr;
    return deleted;
  }

 private:
  static uint32_t Length(const Key& key) { return static_cast<uint32_t>(key.size()); }

  CVarKeyBucketHash* hash_ = VBHCreate();
  bool initialised_ = false;
};

// ---- The model ----

// How big a run is: the item maximum (the hash holds its whole growth steps), how many
// distinct keys the steps draw from, and how long each filling or draining tide lasts.
struct Shape {
  uint32_t maxItemNum;
  size_t keyNum;
  int tideSteps;
  int tides;
};
// 162 entries in growth steps of 40, so the hash holds four whole steps, and a few keys
// with many entries each; then hundreds of keys in a hash of over a thousand entries.
constexpr Shape kSmall = {162, 40, 800, 8};
constexpr Shape kLarge = {1203, 400, 6400, 4};

enum class Step { kInsert, kDelete, kDeleteStale, kDeleteByKey, kSelect, kFindNewest, kListAll, kDeleteAll };

// Chances per thousand of each step while the hash fills and while it drains; the tides
// take turns every Shape::tideSteps steps. Hashes without delete-by-key skip its share.
struct Chance {
  Step step;
  uint32_t filling, draining;
};
constexpr Chance kChances[] = {
    {Step::kInsert, 450, 250},    {Step::kDelete, 100, 250},   {Step::kDeleteStale, 30, 30},
    {Step::kDeleteByKey, 20, 80}, {Step::kSelect, 180, 170},   {Step::kFindNewest, 100, 100},
    {Step::kListAll, 120, 115},   {Step::kDeleteAll, 0, 5},
};

// One hash and its model, driven step by step from the random stream.
template <typename Hash>
class ModelRun {
 public:
  using Key = typename Hash::Key;
  using Entry = typename Hash::Entry;

  ModelRun(uint32_t bucketNum, const Shape& shape, std::mt19937_64& random)
      : random_(random),
        hash_(bucketNum, shape.maxItemNum),
        model_(Hash::ModelOf(bucketNum, shape.maxItemNum)),
        keys_(Hash::Keys(bucketNum, shape.keyNum, random)) {}

  bool Initialised() const { return hash_.Initialised(); }
  uint32_t FullRefusals() const { return fullRefusals_; }

  Step Draw(bool filling) {
    auto chance = [&](const Chance& c) {
      if (c.step == Step::kDeleteByKey && !Hash::kDeletesByKey) return 0u;
      return filling ? c.filling : c.draining;
    };
    uint32_t total = 0;
    for (const Chance& c : kChances) total += chance(c);
    uint32_t draw = static_cast<uint32_t>(random_() % total);
    for (const Chance& c : kChances) {
      if (draw < chance(c)) return c.step;
      draw -= chance(c);
    }
    return Step::kSelect;
  }

  void Take(Step step) {
    const Key key = keys_[random_() % keys_.size()];
    switch (step) {
      case Step::kInsert: return Insert(key, static_cast<uintptr_t>(random_()));
      case Step::kDelete: return DeleteLive();
      case Step::kDeleteStale: return DeleteStale();
      case Step::kDeleteByKey: return DeleteByKey(key, random_() % 4 != 0);
      case Step::kSelect: return Select(key, static_cast<uint32_t>(random_() % 6));
      case Step::kFindNewest: return FindNewest(key);
      case Step::kListAll: return ListAll(static_cast<uint32_t>(random_() % (model_.Size() + 3)));
      case Step::kDeleteAll: return DeleteAll();
    }
  }

  // Everything stored, listed in full.
  void ListEverything() { ListAll(model_.Capacity() + 1); }

 private:
  static void ExpectNoFault(const char* fault) { ASSERT_EQ(std::string(fault != nullptr ? fault : ""), ""); }

  void Insert(const Key& key, uintptr_t item) {
    Entry* entry = hash_.Insert(key, item);
    if (model_.InsertRefused(key)) {
      ASSERT_EQ(entry, nullptr) << testing::PrintToString(key) << " with " << model_.Size() << " stored";
      if (model_.Accepts(key)) ++fullRefusals_;
      return;
    }
    ASSERT_NE(entry, nullptr) << testing::PrintToString(key) << " with " << model_.Size() << " stored";
    ASSERT_NO_FATAL_FAILURE(ExpectNoFault(model_.Insert(entry, key, item))) << testing::PrintToString(key);
    ASSERT_TRUE(Hash::Holds(entry, key)) << testing::PrintToString(key);
  }

  void DeleteLive() {
    if (model_.Size() == 0) return;
    const auto byAddress = model_.ByAddress();
    const auto* stored = byAddress[random_() % byAddress.size()];
    ASSERT_TRUE(Hash::Holds(stored->handle, stored->key)) << testing::PrintToString(stored->key);
    Entry* handle = stored->handle;
    ASSERT_EQ(model_.Delete(handle), 1u);
    ASSERT_EQ(hash_.Delete(handle), 1u);
  }

  // A handle whose block has not been handed out again is refused.
  void DeleteStale() {
    const auto& freed = model_.Freed();
    if (freed.empty()) return;
    Entry* handle = freed[random_() % freed.size()];
    ASSERT_EQ(model_.Delete(handle), 0u);
    ASSERT_EQ(hash_.Delete(handle), 0u);
  }

  void DeleteByKey(const Key& key, bool withCallback) {
    if constexpr (Hash::kDeletesByKey) {
      const Items expected = model_.ItemsOf(key);
      model_.BeginDeleteWithKey(key);
      const auto deleted = hash_.DeleteWithKey(key, withCallback);
      const char* fault = nullptr;
      for (uintptr_t item : deleted.calledBack) {
        model_.CallBack(item, &fault);
        ASSERT_NO_FATAL_FAILURE(ExpectNoFault(fault)) << testing::PrintToString(key);
      }
      const uint32_t removed = model_.EndDeleteWithKey(withCallback, &fault);
      ASSERT_NO_FATAL_FAILURE(ExpectNoFault(fault)) << testing::PrintToString(key);
      ASSERT_EQ(removed, expected.size());
      ASSERT_EQ(deleted.count, expected.size()) << testing::PrintToString(key);
      ASSERT_EQ(deleted.calledBack, withCallback ? expected : Items{}) << testing::PrintToString(key);
      Entry* untouched = nullptr;
      ASSERT_EQ(hash_.Select(key, 4, &untouched), Items{}) << testing::PrintToString(key);
    }
  }

  void Select(const Key& key, uint32_t maxNum) {
    Entry marker{};  // where QBHSelect must leave the handle when it writes nothing
    Entry* lastWritten = &marker;
    const Items items = hash_.Select(key, maxNum, &lastWritten);
    ASSERT_EQ(items, model_.ItemsOf(key, maxNum)) << testing::PrintToString(key) << ", at most " << maxNum;
    if constexpr (Hash::kSelectGivesLastEntry) {
      Entry* const want = model_.LastWritten(key, maxNum);
      ASSERT_EQ(lastWritten, want != nullptr ? want : &marker) << testing::PrintToString(key) << ", at most " << maxNum;
    }
  }

  void FindNewest(const Key& key) {
    ASSERT_EQ(hash_.FindNewest(key), model_.Newest(key)) << testing::PrintToString(key);
  }

  void ListAll(uint32_t maxNum) {
    Items expected = model_.AllItems();
    if (expected.size() > maxNum) expected.resize(maxNum);
    ASSERT_EQ(hash_.All(maxNum), expected) << "at most " << maxNum;
  }

  void DeleteAll() {
    model_.DeleteAll();
    hash_.DeleteAll();
  }

  std::mt19937_64& random_;
  Hash hash_;
  typename Hash::Model model_;
  const std::vector<Key> keys_;
  uint32_t fullRefusals_ = 0;
};

const char* StepName(Step step) {
  switch (step) {
    case Step::kInsert: return "insert";
    case Step::kDelete: return "delete";
    case Step::kDeleteStale: return "delete a stale handle";
    case Step::kDeleteByKey: return "delete by key";
    case Step::kSelect: return "select";
    case Step::kFindNewest: return "find the newest";
    case Step::kListAll: return "list all";
    case Step::kDeleteAll: return "delete all";
  }
  return "?";
}

template <typename Hash>
class HashModel : public testing::Test {};

struct HashName {
  template <typename Hash>
  static std::string GetName(int) {
    return Hash::kName;
  }
};

using Hashes = testing::Types<QuickHashAdapter, VarHashAdapter<ShortByteKeys>, VarHashAdapter<AssetPathKeys>>;
TYPED_TEST_SUITE(HashModel, Hashes, HashName);

// Drives one hash of the shape through its tides, then lists all it holds.
template <typename Hash>
void RunAgainstTheModel(uint32_t bucketNum, const Shape& shape, uint64_t seed) {
  std::mt19937_64 random(seed);
  ModelRun<Hash> run(bucketNum, shape, random);
  ASSERT_TRUE(run.Initialised());
  for (int step = 0; step < shape.tides * shape.tideSteps; ++step) {
    const Step next = run.Draw(step / shape.tideSteps % 2 == 0);
    ASSERT_NO_FATAL_FAILURE(run.Take(next)) << "step " << step << ": " << StepName(next);
  }
  ASSERT_NO_FATAL_FAILURE(run.ListEverything());
  // A run that never filled the hash would have left the capacity unchecked.
  EXPECT_GT(run.FullRefusals(), 0u);
}

TYPED_TEST(HashModel, RandomUseMatchesAModel) {
  for (uint32_t bucketNum : {16u, 13u, 7u}) {  // a mask and two divisions
    SCOPED_TRACE(testing::Message() << bucketNum << " buckets");
    RunAgainstTheModel<TypeParam>(bucketNum, kSmall, 20240611 + bucketNum);
  }
}

TYPED_TEST(HashModel, RandomUseOfALargerHashMatchesAModel) {
  RunAgainstTheModel<TypeParam>(61, kLarge, 20240612);
}

}  // namespace

// The two bucket hashes against std::unordered_multimap, absl::flat_hash_map and
// tsl::robin_map with the same keys and items.
//
// Insert: 100,000 keys into a warm, empty container (the hash with 65,536 buckets, the
// peers reserved for all the keys), emptied again outside the timing.
// Lookup: every key of the filled container once, in a shuffled order read from an array
// of its own, one item out (the key's newest for the hashes): what the engine does when
// it resolves names. Delete by key: every key once in a shuffled order, from a full
// container that is refilled outside the timing (the quick hash finds the entry with
// QBHSelect and deletes it by handle). All three are per key.
// Select: one key of the filled container over and over, its items copied out.
// Byte keys lie one after another in one buffer per key set (and per probe order), which
// every container reads them from, so that no run depends on where the heap put them.
//
// Quick hash keys are distinct random 32-bit values; its lookups and deletes run with one
// bucket per key and with four keys per bucket, at 100,000 keys and again at 1,000,000
// (the 1M rows; inserts there go into 2^20 buckets). Each quick hash row reports the hash's
// memory per key as the counter bytes_per_key: the bucket array and the entry pool's
// committed slots with their descriptors. Variable-key hash keys are 16 random bytes,
// or 100,000 asset paths ("textures/stone_wall_042.tga"). The buckets of the variable-key
// hash come from the OR of the key's words, which crowds such keys into a few buckets; its
// lookups go through the index by a strong hash of the whole key instead.
// VBHSelectSpreadKeys looks up keys whose first word alone varies, which the buckets spread
// evenly. VBHIndexHash times the index's key hash against XXH3 on both key sets.
#include <benchmark/benchmark.h>

#include <absl/container/flat_hash_map.h>
#include <tsl/robin_map.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "containers/quick_hash.h"
#include "containers/var_hash.h"
#include "memory/static_pool.h"
#include "torvane.h"

namespace {

constexpr uint32_t kKeyNum = 100000;
constexpr uint32_t kBucketNum = 65536;
constexpr uint32_t kBigKeyNum = 1000000;
constexpr uint32_t kBigBucketNum = 1u << 20;
constexpr uint32_t kKeyLength = 16;
constexpr uint32_t kMaxPathLength = 64;
constexpr uint32_t kMaxItems = 4;  // items one select may copy out

// ---- Keys ----------------------------------------------------------------------------------

template <uint32_t kNum>
const std::vector<uint32_t>& QuickKeysOf() {
  static const std::vector<uint32_t> keys = [] {
    std::mt19937 random(2024);
    std::unordered_set<uint32_t> seen;
    std::vector<uint32_t> out;
    while (out.size() < kNum) {
      const auto key = static_cast<uint32_t>(random());
      if (seen.insert(key).second) out.push_back(key);
    }
    return out;
  }();
  return keys;
}

const std::vector<uint32_t>& QuickKeys() { return QuickKeysOf<kKeyNum>(); }
const std::vector<uint32_t>& BigQuickKeys() { return QuickKeysOf<kBigKeyNum>(); }

// Byte keys, each a view into one buffer that holds them all in order.
struct KeySet {
  std::string bytes;
  std::vector<std::string_view> keys;
};

KeySet MakeKeySet(const std::vector<std::string>& keys) {
  KeySet set;
  for (const std::string& key : keys) set.bytes += key;
  size_t at = 0;
  for (const std::string& key : keys) {
    set.keys.emplace_back(set.bytes.data() + at, key.size());
    at += key.size();
  }
  return set;
}

const KeySet& VarKeys() {
  static const KeySet keys = [] {
    std::mt19937 random(2025);
    std::vector<std::string> out(kKeyNum, std::string(kKeyLength, '\0'));
    for (std::string& key : out)
      for (char& ch : key) ch = static_cast<char>(random());
    return MakeKeySet(out);
  }();
  return keys;
}

// 16-byte keys of which only the first four bytes vary (distinct values).
const KeySet& SpreadVarKeys() {
  static const KeySet keys = [] {
    std::vector<std::string> out(kKeyNum, std::string(kKeyLength, '\0'));
    const std::vector<uint32_t>& words = QuickKeys();
    for (uint32_t i = 0; i < kKeyNum; ++i) std::memcpy(&out[i][0], &words[i], sizeof words[i]);
    return MakeKeySet(out);
  }();
  return keys;
}

// Distinct paths shaped like a game's assets: "textures/stone_wall_042.tga",
// "models/characters/orc_07/lod2.mesh", "sounds/sfx/door_open_03.wav".
const KeySet& AssetPaths() {
  static const KeySet keys = [] {
    const std::vector<std::string> words = {"stone", "wall",  "wood",   "floor", "grass", "metal", "rusty",  "brick",
                                            "roof",  "door",  "window", "crate", "barrel", "rock", "sand",   "water",
                                            "lava",  "ice",   "moss",   "tile",  "plank", "fence", "banner", "torch"};
    const std::vector<std::string> creatures = {"orc",  "goblin", "knight",   "troll",   "dragon",
                                                "wolf", "archer", "mage",     "peasant", "skeleton"};
    const std::vector<std::string> actions = {"idle", "walk", "run", "attack", "die", "open", "close", "hit"};
    const std::vector<std::string> parts = {"lod0.mesh", "lod1.mesh", "lod2.mesh",
                                            "body.mesh", "head.mesh", "skin.tga"};
    const std::vector<std::string> imageExts = {".tga", ".dds", ".png"};
    std::mt19937 random(2026);
    auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    auto number = [&](uint32_t digits) {
      std::string text = std::to_string(random() % (digits == 2 ? 100 : 1000));
      return std::string(digits - text.size(), '0') + text;
    };
    std::unordered_set<std::string> seen;
    std::vector<std::string> out;
    while (out.size() < kKeyNum) {
      std::string path;
      switch (random() % 6) {
        case 0: path = "textures/" + pick(words) + "_" + pick(words) + "_" + number(3) + pick(imageExts); break;
        case 1: path = "models/characters/" + pick(creatures) + "_" + number(2) + "/" + pick(parts); break;
        case 2: path = "models/props/" + pick(words) + "_" + pick(words) + "_" + number(2) + ".mesh"; break;
        case 3: path = "sounds/sfx/" + pick(words) + "_" + pick(actions) + "_" + number(2) + ".wav"; break;
        case 4: path = "materials/" + pick(words) + "/" + pick(words) + "_" + number(3) + ".mat"; break;
        default: path = "animations/" + pick(creatures) + "/" + pick(actions) + "_" + number(2) + ".anim"; break;
      }
      if (path.size() <= kMaxPathLength && seen.insert(path).second) out.push_back(path);
    }
    return MakeKeySet(out);
  }();
  return keys;
}

// Every key once in a shuffled order, read in order: the probes of lookups and deletes.
std::vector<size_t> ShuffledOrder(size_t num) {
  std::vector<size_t> order(num);
  for (size_t i = 0; i < num; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  return order;
}

template <const std::vector<uint32_t>& (*Keys)()>
const std::vector<uint32_t>& Probes() {
  static const std::vector<uint32_t> probes = [] {
    std::vector<uint32_t> out;
    for (size_t i : ShuffledOrder(Keys().size())) out.push_back(Keys()[i]);
    return out;
  }();
  return probes;
}

template <const KeySet& (*Keys)()>
const std::vector<std::string_view>& Probes() {
  static const KeySet probes = [] {
    std::vector<std::string> out;
    for (size_t i : ShuffledOrder(Keys().keys.size())) out.emplace_back(Keys().keys[i]);
    return MakeKeySet(out);
  }();
  return probes.keys;
}

uint32_t LengthOf(std::string_view key) { return static_cast<uint32_t>(key.size()); }

void CountKeys(benchmark::State& state, size_t keyNum = kKeyNum) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keyNum));
}

// ---- Peers, for both hashes ------------------------------------------------------------------

const std::vector<uint32_t>& ListOf(const std::vector<uint32_t>& keys) { return keys; }
const std::vector<std::string_view>& ListOf(const KeySet& keys) { return keys.keys; }

// Lets robin_map look a std::string key up by a view, as absl does by itself.
struct ViewHash {
  using is_transparent = void;
  size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

using AbslQuickMap = absl::flat_hash_map<uint32_t, uintptr_t>;
using RobinQuickMap = tsl::robin_map<uint32_t, uintptr_t>;
using AbslVarMap = absl::flat_hash_map<std::string, uint32_t>;
using RobinVarMap = tsl::robin_map<std::string, uint32_t, ViewHash, std::equal_to<>>;

// The key a map is searched by without making a std::string: absl takes its own view type.
template <typename Map>
uint32_t SearchKey(uint32_t key) {
  return key;
}
template <typename Map>
auto SearchKey(std::string_view key) {
  if constexpr (std::is_same_v<Map, AbslVarMap>) {
    return absl::string_view(key.data(), key.size());
  } else {
    return key;
  }
}

// Emptied and reserved again between runs: absl frees its table on clear.
template <typename Map, typename KeyList>
void Refill(Map& map, const KeyList& keys) {
  map.clear();
  map.reserve(keys.size());
  for (uint32_t i = 0; i < keys.size(); ++i) map.emplace(typename Map::key_type(keys[i]), i);
}

// Every key into a map reserved for them, emptied between runs.
template <typename Map, auto Keys>
void InsertIntoMap(benchmark::State& state) {
  const auto& keys = ListOf(Keys());
  const auto keyNum = static_cast<uint32_t>(keys.size());
  Map map;
  Refill(map, keys);
  map.clear();
  map.reserve(keyNum);
  for (auto _ : state) {
    for (uint32_t i = 0; i < keyNum; ++i) benchmark::DoNotOptimize(map.emplace(typename Map::key_type(keys[i]), i));
    state.PauseTiming();
    map.clear();
    map.reserve(keyNum);
    state.ResumeTiming();
  }
  CountKeys(state, keyNum);
}

template <typename Map, auto Keys>
void LookupInMap(benchmark::State& state) {
  Map map;
  Refill(map, ListOf(Keys()));
  const auto& probes = Probes<Keys>();
  for (auto _ : state) {
    for (const auto& key : probes) benchmark::DoNotOptimize(map.find(SearchKey<Map>(key))->second);
  }
  CountKeys(state, probes.size());
}

template <typename Map, auto Keys>
void DeleteFromMap(benchmark::State& state) {
  Map map;
  Refill(map, ListOf(Keys()));
  const auto& probes = Probes<Keys>();
  for (auto _ : state) {
    for (const auto& key : probes) benchmark::DoNotOptimize(map.erase(SearchKey<Map>(key)));
    state.PauseTiming();
    Refill(map, ListOf(Keys()));
    state.ResumeTiming();
  }
  CountKeys(state, probes.size());
}

// The items of one key, at most kMaxItems, from a multimap: what QBHSelect and VBHSelect do.
template <typename Key, auto Keys>
void SelectFromMultimap(benchmark::State& state) {
  const auto& keys = ListOf(Keys());
  std::unordered_multimap<Key, uintptr_t> map;
  map.reserve(kKeyNum);
  for (uint32_t i = 0; i < kKeyNum; ++i) map.emplace(Key(keys[i]), i);
  const Key key(keys[kKeyNum / 2]);
  uintptr_t items[kMaxItems];
  for (auto _ : state) {
    uint32_t count = 0;
    auto [it, end] = map.equal_range(key);
    for (; it != end && count < kMaxItems; ++it) items[count++] = it->second;
    benchmark::DoNotOptimize(count);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(items);
}

// ---- Quick bucket hash -------------------------------------------------------------------

struct QuickHash {
  CQuickBucketHash* hash = QBHCreate();
  const std::vector<uint32_t>& keys;
  QuickHash(uint32_t bucketNum, const std::vector<uint32_t>& keyList) : keys(keyList) {
    QBHInitialize(hash, bucketNum, static_cast<uint32_t>(keys.size()));
  }
  ~QuickHash() { QBHRelease(hash); }
  void Fill() {
    for (uint32_t i = 0; i < keys.size(); ++i) QBHInsert(hash, i, keys[i]);
  }
  // What the hash holds now, per key: its bucket array, and its pool's committed slots and
  // their descriptors.
  double BytesPerKey() const {
    const CStaticMemoryPool* pool = hash->pPool;
    const double bytes =
        static_cast<double>(hash->dwMaxBucketNum) * sizeof(QBH_ENTRY*) +
        static_cast<double>(pool->dwCommittedNum) * static_cast<double>(tv::PoolSlotBytes(pool) + sizeof(BLOCK_DESC));
    return bytes / static_cast<double>(keys.size());
  }
};

template <const std::vector<uint32_t>& (*Keys)(), uint32_t kBuckets>
void QBHInsert_Torvane(benchmark::State& state) {
  QuickHash quick(kBuckets, Keys());
  const std::vector<uint32_t>& keys = Keys();
  const auto keyNum = static_cast<uint32_t>(keys.size());
  quick.Fill();  // commits the pool and touches every page
  state.counters["bytes_per_key"] = quick.BytesPerKey();
  QBDeleteAll(quick.hash);
  for (auto _ : state) {
    for (uint32_t i = 0; i < keyNum; ++i) benchmark::DoNotOptimize(QBHInsert(quick.hash, i, keys[i]));
    state.PauseTiming();
    QBDeleteAll(quick.hash);
    state.ResumeTiming();
  }
  CountKeys(state, keyNum);
}

// The bucket count comes from the benchmark's argument.
template <const std::vector<uint32_t>& (*Keys)()>
void QBHLookup_Torvane(benchmark::State& state) {
  QuickHash quick(static_cast<uint32_t>(state.range(0)), Keys());
  quick.Fill();
  state.counters["bytes_per_key"] = quick.BytesPerKey();
  const std::vector<uint32_t>& probes = Probes<Keys>();
  QBH_ENTRY* entry = nullptr;
  uintptr_t item = 0;
  for (auto _ : state) {
    for (uint32_t key : probes) {
      QBHSelect(quick.hash, &entry, &item, 1, key);
      benchmark::DoNotOptimize(item);
    }
  }
  CountKeys(state, probes.size());
}

template <const std::vector<uint32_t>& (*Keys)()>
void QBHDeleteByKey_Torvane(benchmark::State& state) {
  QuickHash quick(static_cast<uint32_t>(state.range(0)), Keys());
  quick.Fill();
  state.counters["bytes_per_key"] = quick.BytesPerKey();
  const std::vector<uint32_t>& probes = Probes<Keys>();
  QBH_ENTRY* entry = nullptr;
  uintptr_t item = 0;
  for (auto _ : state) {
    for (uint32_t key : probes) {
      QBHSelect(quick.hash, &entry, &item, 1, key);
      benchmark::DoNotOptimize(QBHDelete(quick.hash, entry));
    }
    state.PauseTiming();
    QBDeleteAll(quick.hash);
    quick.Fill();
    state.ResumeTiming();
  }
  CountKeys(state, probes.size());
}

void QBHSelect_Torvane(benchmark::State& state) {
  QuickHash quick(kBucketNum, QuickKeys());
  quick.Fill();
  const uint32_t key = QuickKeys()[kKeyNum / 2];
  uintptr_t items[kMaxItems];
  QBH_ENTRY* entry = nullptr;
  for (auto _ : state) {
    benchmark::DoNotOptimize(QBHSelect(quick.hash, &entry, items, kMaxItems, key));
    benchmark::ClobberMemory();
  }
}

// ---- Variable-key bucket hash ------------------------------------------------------------

struct VarHash {
  CVarKeyBucketHash* hash = VBHCreate();
  explicit VarHash(uint32_t maxKeyLength) { VBHInitialize(hash, kBucketNum, maxKeyLength, kKeyNum); }
  ~VarHash() { VBHRelease(hash); }
  void Fill(const KeySet& keys) {
    for (uint32_t i = 0; i < kKeyNum; ++i) VBHInsert(hash, i, keys.keys[i].data(), LengthOf(keys.keys[i]));
  }
};

template <const KeySet& (*Keys)(), uint32_t kMaxKeyLength>
void VBHInsert_Torvane(benchmark::State& state) {
  VarHash var(kMaxKeyLength);
  const std::vector<std::string_view>& keys = Keys().keys;
  var.Fill(Keys());
  VBHDeleteAll(var.hash);
  for (auto _ : state) {
    for (uint32_t i = 0; i < kKeyNum; ++i)
      benchmark::DoNotOptimize(VBHInsert(var.hash, i, keys[i].data(), LengthOf(keys[i])));
    state.PauseTiming();
    VBHDeleteAll(var.hash);
    state.ResumeTiming();
  }
  CountKeys(state);
}

template <const KeySet& (*Keys)(), uint32_t kMaxKeyLength>
void VBHLookup_Torvane(benchmark::State& state) {
  VarHash var(kMaxKeyLength);
  var.Fill(Keys());
  const std::vector<std::string_view>& probes = Probes<Keys>();
  uintptr_t item = 0;
  for (auto _ : state) {
    for (std::string_view key : probes) {
      VBHSelect(var.hash, &item, 1, key.data(), LengthOf(key));
      benchmark::DoNotOptimize(item);
    }
  }
  CountKeys(state);
}

template <const KeySet& (*Keys)()>
void VBHSelect_Torvane(benchmark::State& state) {
  VarHash var(kKeyLength);
  var.Fill(Keys());
  const std::string_view key = Keys().keys[kKeyNum / 2];
  uintptr_t items[kMaxItems];
  for (auto _ : state) {
    benchmark::DoNotOptimize(VBHSelect(var.hash, items, kMaxItems, key.data(), kKeyLength));
    benchmark::ClobberMemory();
  }
}

// The index's key hash and XXH3 over every key of a set: the hash alone.
uint32_t OwnIndexHash(const uint8_t* key, uint32_t length) { return tv::VarHashIndexHash(key, length); }
uint32_t Xxh3IndexHash(const uint8_t* key, uint32_t length) { return static_cast<uint32_t>(XXH3_64bits(key, length)); }

template <uint32_t (*Hash)(const uint8_t*, uint32_t), const KeySet& (*Keys)()>
void VBHIndexHash(benchmark::State& state) {
  const std::vector<std::string_view>& probes = Probes<Keys>();
  for (auto _ : state) {
    for (std::string_view key : probes)
      benchmark::DoNotOptimize(Hash(reinterpret_cast<const uint8_t*>(key.data()), LengthOf(key)));
  }
  CountKeys(state);
}

// ---- Registration ----------------------------------------------------------------------------

void OneKeyPerBucketAndFourKeysPerBucket(benchmark::internal::Benchmark* b) {
  b->ArgName("buckets")->Arg(kKeyNum)->Arg(kKeyNum / 4);
}

void OneKeyPerBucketAndFourKeysPerBucketBig(benchmark::internal::Benchmark* b) {
  b->ArgName("buckets")->Arg(kBigKeyNum)->Arg(kBigKeyNum / 4);
}

BENCHMARK(QBHInsert_Torvane<QuickKeys, kBucketNum>)->Name("QBHInsert/Torvane")->Unit(benchmark::kMicrosecond);
BENCHMARK(InsertIntoMap<std::unordered_multimap<uint32_t, uintptr_t>, QuickKeys>)
    ->Name("QBHInsert/UnorderedMultimap")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(InsertIntoMap<AbslQuickMap, QuickKeys>)->Name("QBHInsert/Absl")->Unit(benchmark::kMicrosecond);
BENCHMARK(InsertIntoMap<RobinQuickMap, QuickKeys>)->Name("QBHInsert/RobinMap")->Unit(benchmark::kMicrosecond);
BENCHMARK(QBHLookup_Torvane<QuickKeys>)->Name("QBHLookup/Torvane")->Apply(OneKeyPerBucketAndFourKeysPerBucket);
BENCHMARK(LookupInMap<AbslQuickMap, QuickKeys>)->Name("QBHLookup/Absl");
BENCHMARK(LookupInMap<RobinQuickMap, QuickKeys>)->Name("QBHLookup/RobinMap");
BENCHMARK(QBHDeleteByKey_Torvane<QuickKeys>)
    ->Name("QBHDeleteByKey/Torvane")
    ->Apply(OneKeyPerBucketAndFourKeysPerBucket);
BENCHMARK(DeleteFromMap<AbslQuickMap, QuickKeys>)->Name("QBHDeleteByKey/Absl");
BENCHMARK(DeleteFromMap<RobinQuickMap, QuickKeys>)->Name("QBHDeleteByKey/RobinMap");
BENCHMARK(QBHSelect_Torvane)->Name("QBHSelect/Torvane");
BENCHMARK(SelectFromMultimap<uint32_t, QuickKeys>)->Name("QBHSelect/UnorderedMultimap");
BENCHMARK(QBHInsert_Torvane<BigQuickKeys, kBigBucketNum>)->Name("QBHInsert1M/Torvane")->Unit(benchmark::kMicrosecond);
BENCHMARK(InsertIntoMap<AbslQuickMap, BigQuickKeys>)->Name("QBHInsert1M/Absl")->Unit(benchmark::kMicrosecond);
BENCHMARK(InsertIntoMap<RobinQuickMap, BigQuickKeys>)->Name("QBHInsert1M/RobinMap")->Unit(benchmark::kMicrosecond);
BENCHMARK(QBHLookup_Torvane<BigQuickKeys>)
    ->Name("QBHLookup1M/Torvane")
    ->Apply(OneKeyPerBucketAndFourKeysPerBucketBig)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(LookupInMap<AbslQuickMap, BigQuickKeys>)->Name("QBHLookup1M/Absl")->Unit(benchmark::kMicrosecond);
BENCHMARK(LookupInMap<RobinQuickMap, BigQuickKeys>)->Name("QBHLookup1M/RobinMap")->Unit(benchmark::kMicrosecond);
BENCHMARK(QBHDeleteByKey_Torvane<BigQuickKeys>)
    ->Name("QBHDeleteByKey1M/Torvane")
    ->Apply(OneKeyPerBucketAndFourKeysPerBucketBig)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(DeleteFromMap<AbslQuickMap, BigQuickKeys>)->Name("QBHDeleteByKey1M/Absl")->Unit(benchmark::kMicrosecond);
BENCHMARK(DeleteFromMap<RobinQuickMap, BigQuickKeys>)->Name("QBHDeleteByKey1M/RobinMap")->Unit(benchmark::kMicrosecond);

BENCHMARK(VBHInsert_Torvane<VarKeys, kKeyLength>)->Name("VBHInsert/Torvane")->Unit(benchmark::kMicrosecond);
BENCHMARK(InsertIntoMap<std::unordered_multimap<std::string, uintptr_t>, VarKeys>)
    ->Name("VBHInsert/UnorderedMultimap")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(InsertIntoMap<AbslVarMap, VarKeys>)->Name("VBHInsert/Absl")->Unit(benchmark::kMicrosecond);
BENCHMARK(InsertIntoMap<RobinVarMap, VarKeys>)->Name("VBHInsert/RobinMap")->Unit(benchmark::kMicrosecond);
BENCHMARK(VBHInsert_Torvane<AssetPaths, kMaxPathLength>)
    ->Name("VBHInsertAssetPaths/Torvane")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(InsertIntoMap<AbslVarMap, AssetPaths>)->Name("VBHInsertAssetPaths/Absl")->Unit(benchmark::kMicrosecond);
BENCHMARK(InsertIntoMap<RobinVarMap, AssetPaths>)->Name("VBHInsertAssetPaths/RobinMap")->Unit(benchmark::kMicrosecond);
BENCHMARK(VBHLookup_Torvane<VarKeys, kKeyLength>)->Name("VBHLookup/Torvane");
BENCHMARK(LookupInMap<AbslVarMap, VarKeys>)->Name("VBHLookup/Absl");
BENCHMARK(LookupInMap<RobinVarMap, VarKeys>)->Name("VBHLookup/RobinMap");
BENCHMARK(VBHLookup_Torvane<AssetPaths, kMaxPathLength>)->Name("VBHLookupAssetPaths/Torvane");
BENCHMARK(LookupInMap<AbslVarMap, AssetPaths>)->Name("VBHLookupAssetPaths/Absl");
BENCHMARK(LookupInMap<RobinVarMap, AssetPaths>)->Name("VBHLookupAssetPaths/RobinMap");
BENCHMARK(VBHSelect_Torvane<VarKeys>)->Name("VBHSelect/Torvane");
BENCHMARK(SelectFromMultimap<std::string, VarKeys>)->Name("VBHSelect/UnorderedMultimap");
BENCHMARK(VBHSelect_Torvane<SpreadVarKeys>)->Name("VBHSelectSpreadKeys/Torvane");
BENCHMARK(SelectFromMultimap<std::string, SpreadVarKeys>)->Name("VBHSelectSpreadKeys/UnorderedMultimap");
BENCHMARK(VBHIndexHash<OwnIndexHash, VarKeys>)->Name("VBHIndexHash/Own");
BENCHMARK(VBHIndexHash<Xxh3IndexHash, VarKeys>)->Name("VBHIndexHash/XXH3");
BENCHMARK(VBHIndexHash<OwnIndexHash, AssetPaths>)->Name("VBHIndexHashAssetPaths/Own");
BENCHMARK(VBHIndexHash<Xxh3IndexHash, AssetPaths>)->Name("VBHIndexHashAssetPaths/XXH3");

}  // namespace

// The two bucket hashes against std::unordered_multimap with the same keys and items.
//
// Insert: 100,000 random keys into a warm, empty container (the hash with 65,536 buckets,
// the multimap reserved for all the keys), emptied again outside the timing.
// Select: one key of the filled container, its items copied to the caller's array.
// Quick hash keys are random 32-bit values; variable-key hash keys are 16 random bytes.
//
// The variable-key hash places a key by the OR of its words, so random bytes pile up in a
// few buckets (about a third of them land in the last of 65,536) and a lookup walks a long
// chain. VBHSelectSpreadKeys repeats the lookup with keys whose first word alone varies,
// which that hash spreads evenly: the cost of the chain walk itself.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "torvane.h"

namespace {

constexpr uint32_t kKeyNum = 100000;
constexpr uint32_t kBucketNum = 65536;
constexpr uint32_t kKeyLength = 16;
constexpr uint32_t kMaxItems = 4;  // items one lookup may copy out

const std::vector<uint32_t>& QuickKeys() {
  static const std::vector<uint32_t> keys = [] {
    std::mt19937 random(2024);
    std::vector<uint32_t> out(kKeyNum);
    for (uint32_t& key : out) key = static_cast<uint32_t>(random());
    return out;
  }();
  return keys;
}

const std::vector<std::string>& VarKeys() {
  static const std::vector<std::string> keys = [] {
    std::mt19937 random(2025);
    std::vector<std::string> out(kKeyNum, std::string(kKeyLength, '\0'));
    for (std::string& key : out)
      for (char& ch : key) ch = static_cast<char>(random());
    return out;
  }();
  return keys;
}

// 16-byte keys of which only the first four bytes vary (distinct values).
const std::vector<std::string>& SpreadVarKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out(kKeyNum, std::string(kKeyLength, '\0'));
    const std::vector<uint32_t>& words = QuickKeys();
    for (uint32_t i = 0; i < kKeyNum; ++i) std::memcpy(&out[i][0], &words[i], sizeof words[i]);
    return out;
  }();
  return keys;
}

// ---- Quick bucket hash -------------------------------------------------------------------

struct QuickHash {
  CQuickBucketHash* hash = QBHCreate();
  QuickHash() { QBHInitialize(hash, kBucketNum, kKeyNum); }
  ~QuickHash() { QBHRelease(hash); }
  void Fill() {
    const std::vector<uint32_t>& keys = QuickKeys();
    for (uint32_t i = 0; i < kKeyNum; ++i) QBHInsert(hash, i, keys[i]);
  }
};

void QBHInsert_Torvane(benchmark::State& state) {
  QuickHash quick;
  const std::vector<uint32_t>& keys = QuickKeys();
  quick.Fill();  // commits the pool and touches every page
  QBDeleteAll(quick.hash);
  for (auto _ : state) {
    for (uint32_t i = 0; i < kKeyNum; ++i) benchmark::DoNotOptimize(QBHInsert(quick.hash, i, keys[i]));
    state.PauseTiming();
    QBDeleteAll(quick.hash);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kKeyNum);
}

// The peer of both inserts: every key into a multimap reserved for them, emptied between runs.
template <typename Key>
void InsertIntoUnorderedMultimap(benchmark::State& state, const std::vector<Key>& keys) {
  std::unordered_multimap<Key, uintptr_t> map;
  map.reserve(kKeyNum);
  for (uint32_t i = 0; i < kKeyNum; ++i) map.emplace(keys[i], i);
  map.clear();
  for (auto _ : state) {
    for (uint32_t i = 0; i < kKeyNum; ++i) benchmark::DoNotOptimize(map.emplace(keys[i], i));
    state.PauseTiming();
    map.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kKeyNum);
}

void QBHInsert_UnorderedMultimap(benchmark::State& state) { InsertIntoUnorderedMultimap(state, QuickKeys()); }

void QBHSelect_Torvane(benchmark::State& state) {
  QuickHash quick;
  quick.Fill();
  const uint32_t key = QuickKeys()[kKeyNum / 2];
  uintptr_t items[kMaxItems];
  QBH_ENTRY* entry = nullptr;
  for (auto _ : state) {
    benchmark::DoNotOptimize(QBHSelect(quick.hash, &entry, items, kMaxItems, key));
    benchmark::ClobberMemory();
  }
}

void QBHSelect_UnorderedMultimap(benchmark::State& state) {
  std::unordered_multimap<uint32_t, uintptr_t> map;
  map.reserve(kKeyNum);
  const std::vector<uint32_t>& keys = QuickKeys();
  for (uint32_t i = 0; i < kKeyNum; ++i) map.emplace(keys[i], i);
  const uint32_t key = keys[kKeyNum / 2];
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

// ---- Variable-key bucket hash ------------------------------------------------------------

struct VarHash {
  CVarKeyBucketHash* hash = VBHCreate();
  VarHash() { VBHInitialize(hash, kBucketNum, kKeyLength, kKeyNum); }
  ~VarHash() { VBHRelease(hash); }
  void Fill(const std::vector<std::string>& keys) {
    for (uint32_t i = 0; i < kKeyNum; ++i) VBHInsert(hash, i, keys[i].data(), kKeyLength);
  }
};

void VBHInsert_Torvane(benchmark::State& state) {
  VarHash var;
  const std::vector<std::string>& keys = VarKeys();
  var.Fill(keys);
  VBHDeleteAll(var.hash);
  for (auto _ : state) {
    for (uint32_t i = 0; i < kKeyNum; ++i) benchmark::DoNotOptimize(VBHInsert(var.hash, i, keys[i].data(), kKeyLength));
    state.PauseTiming();
    VBHDeleteAll(var.hash);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kKeyNum);
}

void VBHInsert_UnorderedMultimap(benchmark::State& state) { InsertIntoUnorderedMultimap(state, VarKeys()); }

template <const std::vector<std::string>& (*Keys)()>
void VBHSelect_Torvane(benchmark::State& state) {
  VarHash var;
  var.Fill(Keys());
  const std::string& key = Keys()[kKeyNum / 2];
  uintptr_t items[kMaxItems];
  for (auto _ : state) {
    benchmark::DoNotOptimize(VBHSelect(var.hash, items, kMaxItems, key.data(), kKeyLength));
    benchmark::ClobberMemory();
  }
}

template <const std::vector<std::string>& (*Keys)()>
void VBHSelect_UnorderedMultimap(benchmark::State& state) {
  std::unordered_multimap<std::string, uintptr_t> map;
  map.reserve(kKeyNum);
  const std::vector<std::string>& keys = Keys();
  for (uint32_t i = 0; i < kKeyNum; ++i) map.emplace(keys[i], i);
  const std::string& key = keys[kKeyNum / 2];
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

BENCHMARK(QBHInsert_Torvane)->Name("QBHInsert/Torvane")->Unit(benchmark::kMicrosecond);
BENCHMARK(QBHInsert_UnorderedMultimap)->Name("QBHInsert/UnorderedMultimap")->Unit(benchmark::kMicrosecond);
BENCHMARK(QBHSelect_Torvane)->Name("QBHSelect/Torvane");
BENCHMARK(QBHSelect_UnorderedMultimap)->Name("QBHSelect/UnorderedMultimap");
BENCHMARK(VBHInsert_Torvane)->Name("VBHInsert/Torvane")->Unit(benchmark::kMicrosecond);
BENCHMARK(VBHInsert_UnorderedMultimap)->Name("VBHInsert/UnorderedMultimap")->Unit(benchmark::kMicrosecond);
BENCHMARK(VBHSelect_Torvane<VarKeys>)->Name("VBHSelect/Torvane");
BENCHMARK(VBHSelect_UnorderedMultimap<VarKeys>)->Name("VBHSelect/UnorderedMultimap");
BENCHMARK(VBHSelect_Torvane<SpreadVarKeys>)->Name("VBHSelectSpreadKeys/Torvane");
BENCHMARK(VBHSelect_UnorderedMultimap<SpreadVarKeys>)->Name("VBHSelectSpreadKeys/UnorderedMultimap");

}  // namespace

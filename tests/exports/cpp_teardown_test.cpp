// The safe declaration order of owners whose callbacks use each other: an asset manager that
// names its assets in a hash, keeps their memory in a heap and their records in a pool, and
// loads and unloads them through a resource cache declared last. Destroyed with assets still
// loaded, the cache's release runs every unload while the hash, the heap, the pool and the
// owner slots are alive; under AddressSanitizer (x64-asan) any use of a freed one would stop
// the test. The order itself is held at compile time.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "torvane.hpp"

namespace {

constexpr uint32_t kMaxAssets = 12;  // a cache of 12 grows in steps of 4, so it holds all 12

struct AssetManager;

int g_unloads = 0;  // over every manager, still readable once one is destroyed

// One loaded asset: its record lies in the manager's pool.
struct Asset {
  AssetManager* manager;
  uint32_t address;  // its memory in the heap
  torvane::VBH_ENTRY* name;
};

// Declared in the order torvane.hpp's "Lifetimes" asks for: everything the cache's load and
// unload functions use, and the owner slots, before the cache, which is destroyed first.
struct AssetManager {
  torvane::StaticMemoryPool records = torvane::StaticMemoryPool::Create();
  torvane::VarKeyBucketHash<Asset*> names = torvane::VarKeyBucketHash<Asset*>::Create();
  torvane::Heap heap = torvane::Heap::Create();
  uint32_t slots[kMaxAssets] = {};
  torvane::ResourcePool cache = torvane::ResourcePool::Create();
  int unloads = 0;
};

static_assert(offsetof(AssetManager, cache) > offsetof(AssetManager, records) &&
                  offsetof(AssetManager, cache) > offsetof(AssetManager, names) &&
                  offsetof(AssetManager, cache) > offsetof(AssetManager, heap) &&
                  offsetof(AssetManager, cache) > offsetof(AssetManager, slots),
              "the cache is declared after everything its unloads use, so it is destroyed first");

// param1: the manager; param2: the name's bytes; param3: its length; param4: the asset's size.
uintptr_t TORVANE_CDECL LoadAsset(uintptr_t param1, uintptr_t param2, uintptr_t param3, uintptr_t param4) {
  AssetManager& manager = *reinterpret_cast<AssetManager*>(param1);
  Asset* const asset = manager.records.Alloc<Asset>();
  if (asset == nullptr) return 0;
  const torvane::HeapAllocation memory = manager.heap.Allocate(static_cast<uint32_t>(param4), false);
  asset->manager = &manager;
  asset->address = memory.address;
  asset->name = manager.names.Insert(asset, reinterpret_cast<const char*>(param2), static_cast<uint32_t>(param3));
  return reinterpret_cast<uintptr_t>(asset);
}

void TORVANE_CDECL UnloadAsset(uintptr_t resource) {
  Asset* const asset = reinterpret_cast<Asset*>(resource);
  AssetManager& manager = *asset->manager;
  EXPECT_TRUE(manager.names.Delete(asset->name));
  manager.heap.Free(asset->address);
  manager.records.Free(asset);
  ++manager.unloads;
  ++g_unloads;
}

// Initialises a manager: room for kMaxAssets assets of 64 bytes in four heap chunks of 1 KiB.
void Initialize(AssetManager& manager) {
  ASSERT_TRUE(manager.records.Initialize(sizeof(Asset), kMaxAssets, kMaxAssets));
  ASSERT_TRUE(manager.names.Initialize(8, 32, kMaxAssets));
  ASSERT_TRUE(manager.heap.Initialize(0x10000, 0x1000, 64, 16, 64, 0));
  ASSERT_TRUE(manager.cache.Initialize(kMaxAssets, LoadAsset, UnloadAsset));
}

// Loads assets a0, a1, ... into the first count slots.
void Load(AssetManager& manager, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const char name[] = {'a', static_cast<char>('0' + i)};
    ASSERT_NE(manager.cache.Alloc(&manager.slots[i], nullptr, reinterpret_cast<uintptr_t>(&manager),
                                  reinterpret_cast<uintptr_t>(name), sizeof name, 64),
              nullptr);
    manager.slots[i] = 1;  // loaded; the cache writes 0 when it unloads the asset
  }
}

TEST(CppTeardown, TheCacheReleasedFirstUnloadsIntoLiveOwners) {
  AssetManager manager;
  Initialize(manager);
  Load(manager, 5);
  Asset* found[2] = {};
  ASSERT_EQ(manager.names.Select(found, 2, "a3"), 1u);
  EXPECT_NE(found[0]->address, 0u);
  EXPECT_EQ(manager.records.GetAllocatedNum(), 5u);

  manager.cache.reset();  // what the manager's destructor does first, made here to see its effect
  EXPECT_EQ(manager.unloads, 5);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(manager.slots[i], 0u);  // every owner slot told
  EXPECT_EQ(manager.records.GetAllocatedNum(), 0u);
  EXPECT_EQ(manager.names.GetAllItem(found, 2), 0u);
  for (int chunk = 0; chunk < 4; ++chunk) {  // all memory back, merged into whole chunks
    EXPECT_EQ(manager.heap.Allocate(0x400, true).status, TORVANE_VHP_OK);
  }
}

TEST(CppTeardown, AManagerDestroyedWithEveryAssetLoadedFreesNothingTwiceAndUsesNothingFreed) {
  const int before = g_unloads;
  {
    AssetManager manager;
    Initialize(manager);
    Load(manager, kMaxAssets);
  }  // the cache unloads every asset into the live pool, hash, heap and slots; then they go
  EXPECT_EQ(g_unloads - before, static_cast<int>(kMaxAssets));
}

}  // namespace

// Resource cache pool: which entry goes when the cache is full, owner slots, the order of
// unloads, the entry layout and its links, refused initialisations, and that nothing is
// allocated after initialisation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "memory/resource_cache.h"
#include "platform/general_heap.h"
#include "test_support.h"

namespace {

// What the caller's functions saw, in order. The functions are plain cdecl functions, as
// the engine's are, so they record into this one log.
struct CallLog {
  // Each load's four parameters are stored in call order, so tests can compare them with what
  // RCPAlloc was given.
  std::vector<std::vector<uintptr_t>> loads;  // the four parameters of each load
  std::vector<uintptr_t> unloads;             // the resource of each unload
  // Loads return 1000, 1001, ... in call order, so a test can predict the resource of its nth
  // load.
  uintptr_t nextResource = 1000;
  // Owner slots by resource, to check that a slot is already 0 when unload runs.
  std::vector<std::pair<uintptr_t, uint32_t*>> slots;
  // This counts unloads that ran while their owner slot was still nonzero. Tests expect 0 here,
  // which shows the cache zeroes the slot before calling unload.
  int slotsNotZeroedFirst = 0;
};
// The cdecl callbacks take no context, so they share this one global log.
CallLog g_log;

uintptr_t TORVANE_CDECL Load(uintptr_t p1, uintptr_t p2, uintptr_t p3, uintptr_t p4) {
  g_log.loads.push_back({p1, p2, p3, p4});
  return g_log.nextResource++;
}

void TORVANE_CDECL Unload(uintptr_t resource) {
  g_log.unloads.push_back(resource);
  for (auto& [r, slot] : g_log.slots) {
    if (r == resource && slot != nullptr && *slot != 0) ++g_log.slotsNotZeroedFirst;
  }
}

// A cache created and initialised with the recording functions, released at the end.
class Cache {
 public:
  explicit Cache(uint32_t maxEntryNum) {
    // The log is reset before RCPInitialize, so each cache's first resource is 1000 and its log
    // starts empty.
    g_log = CallLog{};
    initialised_ = RCPInitialize(handle_, maxEntryNum, Load, Unload);
  }
  ~Cache() { RCPRelease(handle_); }
  CResourcePool* handle() const { return handle_; }
  uint32_t initialised() const { return initialised_; }

  // Loads with parameters derived from n and an owner slot set to 1 (as "loaded").
  RCP_ENTRY* Alloc(uint32_t* slot, uintptr_t n = 0) {
    // The slot is set to 1 before the call, as a caller marks a resource loaded. A later 0 can
    // then only come from the cache.
    if (slot != nullptr) *slot = 1;
    RCP_ENTRY* entry = RCPAlloc(handle_, slot, nullptr, n, n + 1, n + 2, n + 3);
    // The pair is recorded only when an entry came back, so Unload can look up the slot for its
    // resource.
    if (entry != nullptr) g_log.slots.emplace_back(entry->dwResource, slot);
    return entry;
  }

  // Resources from the newest entry to the oldest, walking the links; checks each link
  // against its neighbours on the way.
  std::vector<uintptr_t> NewestToOldest() const {
    // The walk goes from the newest link through pOlder. Each link's pNewer must equal the link
    // visited just before it, and each link must point to the entry that holds it. The last link
    // reached must be pOldestLink, so the list agrees in both directions.
    std::vector<uintptr_t> resources;
    const RCP_LINK* newer = nullptr;
    for (const RCP_LINK* link = handle_->pNewestLink; link != nullptr; link = link->pOlder) {
      EXPECT_EQ(link->pNewer, newer);
      EXPECT_EQ(&link->pThisEntry->link, link);
      resources.push_back(link->pThisEntry->dwResource);
      newer = link;
    }
    EXPECT_EQ(handle_->pOldestLink, newer);
    return resources;
  }

 private:
  CResourcePool* handle_ = CreateResourcePool();
  uint32_t initialised_ = 0;
};

TEST(ResourceCache, CreateGivesAZeroedFiveFieldObjectAndSharesITCreate) {
  CResourcePool* cache = CreateResourcePool();
  ASSERT_NE(cache, nullptr);
  const std::vector<unsigned char> zero(5 * sizeof(void*), 0);
  // A new cache must equal five pointer-sized zeros. The equal code addresses show that
  // CreateResourcePool and ITCreate are one function.
  EXPECT_EQ(std::memcmp(cache, zero.data(), zero.size()), 0);
  RCPRelease(cache);
  EXPECT_EQ(tv::test::CodeAddress(&CreateResourcePool), tv::test::CodeAddress(&ITCreate));
  RCPRelease(nullptr);
}

TEST(ResourceCache, FullCacheUnloadsTheNewestEntryAndReusesItsBlock) {
  Cache cache(2);
  ASSERT_EQ(cache.initialised(), 1u);
  uint32_t slot1 = 0, slot2 = 0, slot3 = 0;
  RCP_ENTRY* first = cache.Alloc(&slot1, 10);
  RCP_ENTRY* second = cache.Alloc(&slot2, 20);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(g_log.unloads.empty());

  // With a maximum of 2 the cache is full, so the newest entry goes, not the oldest. That is
  // second with resource 1001: its slot is zeroed, and its block returns holding 1002, so the list
  // reads 1002 then 1000.
  RCP_ENTRY* third = cache.Alloc(&slot3, 30);
  EXPECT_EQ(third, second) << "the newest entry's block is reused";
  EXPECT_EQ(g_log.unloads, std::vector<uintptr_t>{1001});
  EXPECT_EQ(slot2, 0u);
  EXPECT_EQ(slot1, 1u) << "the first entry stays loaded";
  EXPECT_EQ(slot3, 1u);
  EXPECT_EQ(third->dwResource, 1002u);
  EXPECT_EQ(third->pdwOwnerSlot, &slot3);
  EXPECT_EQ(g_log.loads.back(), (std::vector<uintptr_t>{30, 31, 32, 33}));
  EXPECT_EQ(cache.NewestToOldest(), (std::vector<uintptr_t>{1002, 1000}));
  EXPECT_EQ(g_log.slotsNotZeroedFirst, 0);
}

TEST(ResourceCache, HoldsTheWholeGrowthStepsThatFitTheMaximum) {
  struct Case {
    uint32_t maxEntryNum, capacity;
  };
  // Capacity can fall below the maximum: a maximum of 8 holds 6, and a maximum of 100 holds 78.
  const Case cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 4}, {8, 6}, {10, 9}, {100, 78}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "maximum " << c.maxEntryNum);
    Cache cache(c.maxEntryNum);
    ASSERT_EQ(cache.initialised(), 1u);
    std::vector<RCP_ENTRY*> entries;
    for (uint32_t i = 0; i < c.capacity; ++i) entries.push_back(cache.Alloc(nullptr));
    EXPECT_TRUE(g_log.unloads.empty());
    // One more: the entry loaded last goes, its block takes the new resource.
    EXPECT_EQ(cache.Alloc(nullptr), entries.back());
    // With capacity c the resources run from 1000 to 1000 + c - 1, and the extra load evicts the
    // last of them. For a maximum of 8 that is 1005.
    EXPECT_EQ(g_log.unloads, std::vector<uintptr_t>{1000 + c.capacity - 1});
    EXPECT_EQ(cache.NewestToOldest().size(), c.capacity);
  }
}

TEST(ResourceCache, EntryLayoutAndLinksAsTheCallerSeesThem) {
  Cache cache(8);
  uint32_t slot = 0;
  RCP_ENTRY* received = nullptr;
  RCP_ENTRY* a = RCPAlloc(cache.handle(), &slot, &received, 1, 2, 3, 4);
  ASSERT_NE(a, nullptr);
  // Through ppEntry the caller receives the same pointer that is returned. A lone entry has no
  // newer and no older neighbour.
  EXPECT_EQ(received, a);
  EXPECT_EQ(a->pdwOwnerSlot, &slot);
  EXPECT_EQ(a->link.pThisEntry, a);
  EXPECT_EQ(a->link.pNewer, nullptr);
  EXPECT_EQ(a->link.pOlder, nullptr);
  EXPECT_EQ(a->dwResource, 1000u);

  RCP_ENTRY* b = RCPAlloc(cache.handle(), nullptr, nullptr, 5, 6, 7, 8);  // no ppEntry: still returned
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->pdwOwnerSlot, nullptr);
  // New entries go in at the newest end, so b's older link is a, and a's newer link is b.
  EXPECT_EQ(b->link.pOlder, &a->link);
  EXPECT_EQ(a->link.pNewer, &b->link);
  EXPECT_EQ(b->link.pNewer, nullptr);
  EXPECT_EQ(cache.handle()->pNewestLink, &b->link);
  EXPECT_EQ(cache.handle()->pOldestLink, &a->link);
  EXPECT_EQ(g_log.loads, (std::vector<std::vector<uintptr_t>>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
}

TEST(ResourceCache, ParametersAndResourcesArePointerSized) {
  Cache cache(4);
  // On 64-bit targets this value needs all 64 bits. Matching parameters and resource show none of
  // them is narrowed to 32 bits.
  const uintptr_t big = static_cast<uintptr_t>(0xFEDCBA9876543210ull);  // truncated on 32-bit targets
  g_log.nextResource = big;
  RCP_ENTRY* entry = RCPAlloc(cache.handle(), nullptr, nullptr, big, big - 1, big - 2, big - 3);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->dwResource, big);
  EXPECT_EQ(g_log.loads[0], (std::vector<uintptr_t>{big, big - 1, big - 2, big - 3}));
  RCPFree(cache.handle(), entry);
  EXPECT_EQ(g_log.unloads, std::vector<uintptr_t>{big});
}

TEST(ResourceCache, FreeUnlinksAnyEntryAndZeroesItsSlot) {
  Cache cache(8);
  uint32_t slots[4] = {};
  RCP_ENTRY* entries[4];
  for (int i = 0; i < 4; ++i) entries[i] = cache.Alloc(&slots[i]);

  // Entries are freed from the middle, then the newest, then the oldest, and the list must stay
  // consistent after each. Unloads come in the order of the frees, 1002, 1003, 1000, and each
  // zeroes only its own slot.
  RCPFree(cache.handle(), entries[2]);  // in the middle
  EXPECT_EQ(slots[2], 0u);
  EXPECT_EQ(cache.NewestToOldest(), (std::vector<uintptr_t>{1003, 1001, 1000}));
  RCPFree(cache.handle(), entries[3]);  // the newest
  EXPECT_EQ(cache.NewestToOldest(), (std::vector<uintptr_t>{1001, 1000}));
  RCPFree(cache.handle(), entries[0]);  // the oldest
  EXPECT_EQ(cache.NewestToOldest(), (std::vector<uintptr_t>{1001}));
  EXPECT_EQ(g_log.unloads, (std::vector<uintptr_t>{1002, 1003, 1000}));
  EXPECT_EQ(slots[1], 1u);
  RCPFree(cache.handle(), entries[1]);
  EXPECT_EQ(cache.handle()->pNewestLink, nullptr);
  EXPECT_EQ(cache.handle()->pOldestLink, nullptr);
  EXPECT_EQ(slots[0] | slots[1] | slots[2] | slots[3], 0u);
  // A null entry is ignored, so the unload count stays at 4.
  RCPFree(cache.handle(), nullptr);  // does nothing
  EXPECT_EQ(g_log.unloads.size(), 4u);
  EXPECT_EQ(g_log.slotsNotZeroedFirst, 0);
}

TEST(ResourceCache, FreeAllAndReleaseUnloadEveryEntryNewestFirst) {
  {
    Cache cache(8);
    // On an empty cache, RCPFreeAll calls nothing.
    RCPFreeAll(cache.handle());  // empty: nothing to call
    EXPECT_TRUE(g_log.unloads.empty());
    uint32_t slots[3] = {};
    for (uint32_t& slot : slots) cache.Alloc(&slot);
    RCPFreeAll(cache.handle());
    // RCPFreeAll unloads from newest to oldest, the reverse of load order.
    EXPECT_EQ(g_log.unloads, (std::vector<uintptr_t>{1002, 1001, 1000}));
    EXPECT_EQ(cache.handle()->pNewestLink, nullptr);
    EXPECT_EQ(cache.handle()->pOldestLink, nullptr);
    EXPECT_EQ(slots[0] | slots[1] | slots[2], 0u);
    // The blocks went back to the pool: the cache fills up again (6 entries for a maximum of 8).
    for (int i = 0; i < 6; ++i) EXPECT_NE(cache.Alloc(nullptr), nullptr);
    EXPECT_EQ(g_log.unloads.size(), 3u);
  }
  // The slots live outside the inner block, so they can be checked after the Cache destructor has
  // run RCPRelease.
  uint32_t slots[2] = {};
  {
    Cache cache(8);
    for (uint32_t& slot : slots) cache.Alloc(&slot);
  }  // released here
  // Release also unloads newest first: 1001, then 1000.
  EXPECT_EQ(g_log.unloads, (std::vector<uintptr_t>{1001, 1000}));
  EXPECT_EQ(slots[0] | slots[1], 0u);
  EXPECT_EQ(g_log.slotsNotZeroedFirst, 0);
}

TEST(ResourceCache, RefusedInitialisationLeavesACacheThatLoadsNothing) {
  struct Case {
    const char* name;
    uint32_t maxEntryNum;
    RCP_LOAD_FUNC load;
    RCP_UNLOAD_FUNC unload;
  };
  // Each refused initialisation must make RCPAlloc return null without writing the slot or
  // *ppEntry and without calling load. A later valid initialisation must still succeed, and
  // RCPRelease must then unload its one entry.
  std::vector<Case> cases = {
      {"maximum of zero", 0, Load, Unload},
      {"no load function", 4, nullptr, Unload},
      {"no unload function", 4, Load, nullptr},
  };
  // This case is added only on 32-bit targets.
  if (sizeof(void*) == 4) cases.push_back({"more entries than the address space holds", 0xFFFFFFFF, Load, Unload});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_log = CallLog{};
    CResourcePool* cache = CreateResourcePool();
    EXPECT_EQ(RCPInitialize(cache, c.maxEntryNum, c.load, c.unload), 0u);
    // The sentinel is never dereferenced. It only shows that RCPAlloc left *ppEntry unwritten.
    RCP_ENTRY* untouched = reinterpret_cast<RCP_ENTRY*>(uintptr_t{0x1234});
    uint32_t slot = 7;
    EXPECT_EQ(RCPAlloc(cache, &slot, &untouched, 1, 2, 3, 4), nullptr);
    EXPECT_EQ(untouched, reinterpret_cast<RCP_ENTRY*>(uintptr_t{0x1234}));
    EXPECT_EQ(slot, 7u);
    EXPECT_TRUE(g_log.loads.empty());
    RCPFreeAll(cache);
    // A refused cache can still be set up.
    EXPECT_EQ(RCPInitialize(cache, 2, Load, Unload), 1u);
    EXPECT_NE(RCPAlloc(cache, nullptr, nullptr, 1, 2, 3, 4), nullptr);
    RCPRelease(cache);
    EXPECT_EQ(g_log.unloads.size(), 1u);
  }
}

TEST(ResourceCache, UninitialisedCacheLoadsNothing) {
  g_log = CallLog{};
  CResourcePool* cache = CreateResourcePool();
  // An uninitialised cache refuses to load, and freeing all or releasing it calls neither
  // function.
  EXPECT_EQ(RCPAlloc(cache, nullptr, nullptr, 1, 2, 3, 4), nullptr);
  RCPFreeAll(cache);
  RCPRelease(cache);
  EXPECT_TRUE(g_log.loads.empty());
  EXPECT_TRUE(g_log.unloads.empty());
}

// ---- Unload functions that call back into their cache ----------------------------------

// The resource is the first load parameter. The unload of `trigger` calls back in once.
struct Reentry {
  CResourcePool* cache = nullptr;
  // The unload of this resource calls callBackIn once on cache.
  uintptr_t trigger = 0;
  void (*callBackIn)(CResourcePool* cache) = nullptr;
  std::vector<uintptr_t> unloads;
};
Reentry g_reentry;

uintptr_t TORVANE_CDECL LoadFirstParameter(uintptr_t p1, uintptr_t, uintptr_t, uintptr_t) { return p1; }

void TORVANE_CDECL UnloadAndCallBackIn(uintptr_t resource) {
  g_reentry.unloads.push_back(resource);
  if (resource != g_reentry.trigger) return;
  // The trigger is cleared before the call, so unloads nested inside it do not call back again.
  g_reentry.trigger = 0;
  g_reentry.callBackIn(g_reentry.cache);
}

class ReentrantCache : public ::testing::Test {
 protected:
  void SetUp() override {
    g_reentry = Reentry{};
    g_reentry.cache = cache;
    // A maximum of 3 holds 3 entries, matching the capacity cases above.
    ASSERT_EQ(RCPInitialize(cache, 3, LoadFirstParameter, UnloadAndCallBackIn), 1u);  // holds 3
  }
  void TearDown() override { RCPRelease(cache); }

  RCP_ENTRY* Load(uintptr_t resource, uint32_t* slot) {
    *slot = 1;
    return RCPAlloc(cache, slot, nullptr, resource, 0, 0, 0);
  }
  std::vector<uintptr_t> NewestToOldest() const {
    std::vector<uintptr_t> resources;
    for (const RCP_LINK* link = cache->pNewestLink; link != nullptr; link = link->pOlder)
      resources.push_back(link->pThisEntry->dwResource);
    return resources;
  }

  CResourcePool* cache = CreateResourcePool();
  uint32_t slots[4] = {};
};

TEST_F(ReentrantCache, FreeAllFromAnUnloadUnloadsEveryOtherEntryOnce) {
  RCP_ENTRY* entries[3];
  for (uintptr_t r = 1; r <= 3; ++r) entries[r - 1] = Load(r, &slots[r - 1]);
  g_reentry.trigger = 2;
  g_reentry.callBackIn = [](CResourcePool* c) { RCPFreeAll(c); };
  // Freeing entry 2 runs RCPFreeAll from inside its unload. Entries 3 and then 1 are each unloaded
  // once, 2 is not unloaded again, and every block goes back exactly once.
  RCPFree(cache, entries[1]);
  EXPECT_EQ(g_reentry.unloads, (std::vector<uintptr_t>{2, 3, 1}));
  EXPECT_EQ(slots[0] | slots[1] | slots[2], 0u);
  EXPECT_EQ(cache->pNewestLink, nullptr);
  EXPECT_EQ(cache->pOldestLink, nullptr);
  EXPECT_EQ(LALGetAllocatedNum(cache->pPool), 0u);
  // Every block is back once: three loads get three different entries.
  RCP_ENTRY* again[3];
  for (uintptr_t r = 4; r <= 6; ++r) again[r - 4] = Load(r, &slots[0]);
  EXPECT_NE(again[0], again[1]);
  EXPECT_NE(again[1], again[2]);
  EXPECT_NE(again[0], again[2]);
  EXPECT_EQ(NewestToOldest(), (std::vector<uintptr_t>{6, 5, 4}));
}

TEST_F(ReentrantCache, ALoadFromAnEvictionTakesTheNextEntryAndBothStay) {
  // Entries 1, 2 and 3 fill the cache.
  for (uintptr_t r = 1; r <= 3; ++r) Load(r, &slots[r - 1]);
  g_reentry.trigger = 3;  // the newest, evicted by the next load
  // Loading 4 evicts 3, the newest. Inside 3's unload, loading 5 evicts the next newest, 2. Both
  // new resources then stay, and the list reads 4, 5, 1 with three blocks in use.
  g_reentry.callBackIn = [](CResourcePool* c) { RCPAlloc(c, nullptr, nullptr, 5, 0, 0, 0); };
  RCP_ENTRY* fourth = Load(4, &slots[3]);
  ASSERT_NE(fourth, nullptr);
  EXPECT_EQ(fourth->dwResource, 4u);
  EXPECT_EQ(g_reentry.unloads, (std::vector<uintptr_t>{3, 2}));
  EXPECT_EQ(slots[2] | slots[1], 0u);
  EXPECT_EQ(slots[0] & slots[3], 1u);
  EXPECT_EQ(NewestToOldest(), (std::vector<uintptr_t>{4, 5, 1}));
  EXPECT_EQ(LALGetAllocatedNum(cache->pPool), 3u);
  RCPFreeAll(cache);
  // RCPFreeAll then unloads newest first: 4, 5, 1.
  EXPECT_EQ(g_reentry.unloads, (std::vector<uintptr_t>{3, 2, 4, 5, 1}));
}

TEST_F(ReentrantCache, FreeOfTheEntryWhoseUnloadRunsIsIgnored) {
  // The pointer is static because a lambda that is converted to a function pointer cannot capture.
  static RCP_ENTRY* s_first;
  s_first = Load(1, &slots[0]);
  Load(2, &slots[1]);
  g_reentry.trigger = 1;
  g_reentry.callBackIn = [](CResourcePool* c) { RCPFree(c, s_first); };
  // The nested free of the entry whose unload is running is ignored. Resource 1 is unloaded once,
  // and only entry 2's block stays in use.
  RCPFree(cache, s_first);
  EXPECT_EQ(g_reentry.unloads, (std::vector<uintptr_t>{1}));
  EXPECT_EQ(NewestToOldest(), (std::vector<uintptr_t>{2}));
  EXPECT_EQ(LALGetAllocatedNum(cache->pPool), 1u);
}

// If a refused initialisation had swapped in this function, the next resource would differ from
// 1001.
uintptr_t TORVANE_CDECL OtherLoad(uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return 0xBAD; }

TEST(ResourceCache, SecondInitialisationIsRefusedAndChangesNothing) {
  Cache cache(2);
  RCP_ENTRY* a = cache.Alloc(nullptr);
  // The whole cache is copied before the call, so the byte comparison shows the refused call
  // changed nothing.
  const CResourcePool before = *cache.handle();
  EXPECT_EQ(RCPInitialize(cache.handle(), 50, OtherLoad, Unload), 0u);
  EXPECT_EQ(std::memcmp(cache.handle(), &before, sizeof before), 0);
  // Same functions and the same maximum as before.
  RCP_ENTRY* b = cache.Alloc(nullptr);
  EXPECT_EQ(b->dwResource, 1001u);
  // With the maximum still 2, this load evicts b (1001), the newest, leaving 1002 and 1000.
  cache.Alloc(nullptr);
  EXPECT_EQ(g_log.unloads, std::vector<uintptr_t>{1001});
  EXPECT_EQ(cache.NewestToOldest(), (std::vector<uintptr_t>{1002, 1000}));
  EXPECT_NE(a, nullptr);
}

TEST(ResourceCache, TakesNothingFromTheGeneralHeapAfterInitialisation) {
  Cache cache(100);
  // The log vectors are reserved before the counter is read, so the test's own records allocate
  // nothing.
  g_log.loads.reserve(2000);
  g_log.unloads.reserve(2000);
  const uint64_t before = tv::GeneralAllocCount();
  std::vector<RCP_ENTRY*> entries;
  entries.reserve(200);
  // A maximum of 100 holds 78, so the later loads evict the newest entry each time. The first 40
  // entries stay distinct and live, so they can be freed.
  for (int i = 0; i < 150; ++i) entries.push_back(RCPAlloc(cache.handle(), nullptr, nullptr, 1, 2, 3, 4));  // grows, then pushes out
  for (int i = 0; i < 40; ++i) RCPFree(cache.handle(), entries[i]);
  for (int i = 0; i < 100; ++i) RCPAlloc(cache.handle(), nullptr, nullptr, 1, 2, 3, 4);
  RCPFreeAll(cache.handle());
  EXPECT_EQ(tv::GeneralAllocCount(), before);
  // 150 + 100 loads, and every loaded resource is unloaded by eviction, a free or RCPFreeAll, so
  // both counts are 250.
  EXPECT_EQ(g_log.loads.size(), 250u);
  EXPECT_EQ(g_log.unloads.size(), 250u);
}

}  // namespace

// ---- The manual's Acquire example ----------------------------------------------------------

namespace acquire_example {

struct Texture {
  const char* name;
  // loaded is the owner slot the cache zeroes on eviction, and entry is filled through ppEntry.
  uint32_t loaded;
  RCP_ENTRY* entry;
};

// Loads "missing" as a failure (0); any other name as a resource of its own.
std::vector<std::string> g_unloaded;
uintptr_t TORVANE_CDECL LoadTexture(uintptr_t name, uintptr_t, uintptr_t, uintptr_t) {
  // The name pointer is both the load parameter and the resource. A name equal to "missing" loads
  // as 0.
  return std::strcmp(reinterpret_cast<const char*>(name), "missing") == 0 ? 0 : name;
}
void TORVANE_CDECL UnloadTexture(uintptr_t texture) {
  g_unloaded.push_back(texture == 0 ? "(failed)" : reinterpret_cast<const char*>(texture));
}

// As torvane.h gives it.
uintptr_t Acquire(CResourcePool* cache, Texture* t) {
  // A nonzero loaded means the entry has not been evicted since, so it is still valid.
  if (t->loaded) return t->entry->dwResource;  // still in the cache
  // The cache records &t->loaded as the owner slot and writes the new entry into t->entry.
  if (RCPAlloc(cache, &t->loaded, &t->entry, (uintptr_t)t->name, 0, 0, 0) == NULL) return 0;
  // A failed load still takes an entry, so it is freed. Its unload runs with 0, which the test
  // logs as "(failed)".
  if (t->entry->dwResource == 0) {  // the load failed
    RCPFree(cache, t->entry);
    return 0;
  }
  // loaded is set only after a successful load, so a failed one leaves it 0.
  t->loaded = 1;
  return t->entry->dwResource;
}

TEST(ResourceCacheAcquireExample, AFailedLoadGivesZeroAndAnEvictedTextureIsLoadedAgain) {
  g_unloaded.clear();
  CResourcePool* cache = CreateResourcePool();
  ASSERT_EQ(RCPInitialize(cache, 2, LoadTexture, UnloadTexture), 1u);
  Texture rock{"rock", 0, nullptr}, grass{"grass", 0, nullptr}, sky{"sky", 0, nullptr}, missing{"missing", 0, nullptr};

  EXPECT_EQ(Acquire(cache, &missing), 0u);
  EXPECT_EQ(missing.loaded, 0u);
  EXPECT_EQ(g_unloaded, std::vector<std::string>{"(failed)"});

  const uintptr_t rockTexture = Acquire(cache, &rock);
  EXPECT_EQ(reinterpret_cast<const char*>(rockTexture), rock.name);
  EXPECT_EQ(Acquire(cache, &rock), rockTexture);  // from the cache: no second load
  Acquire(cache, &grass);
  // Rock and grass fill a cache with a maximum of 2. Sky evicts grass, the newest, which zeroes
  // grass.loaded while rock stays.
  Acquire(cache, &sky);  // the cache is full: the newest, grass, goes
  EXPECT_EQ(grass.loaded, 0u);
  EXPECT_EQ(rock.loaded, 1u);
  EXPECT_EQ(Acquire(cache, &grass), reinterpret_cast<uintptr_t>(grass.name));  // loaded again, sky goes
  EXPECT_EQ(sky.loaded, 0u);
  EXPECT_EQ(g_unloaded, (std::vector<std::string>{"(failed)", "grass", "sky"}));
  RCPRelease(cache);
}

}  // namespace acquire_example

// The rules every object shares, over every family that has a create, an initialise and a
// release: create gives a zeroed object; release takes an object never initialised; a
// second initialisation is refused and changes nothing; nothing comes from the general heap
// after initialisation; and every export that takes an object handle refuses a null one
// (the sorts' arrays and the sort lists' ends count as handles too).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "containers/var_hash.h"
#include "containers/deferred_calls.h"
#include "containers/quick_hash.h"
#include "containers/item_queue.h"
#include "containers/item_table.h"
#include "containers/search_tree.h"
#include "memory/index_creator.h"
#include "memory/resource_cache.h"
#include "memory/static_pool.h"
#include "memory/variable_heap.h"
#include "platform/general_heap.h"
#include "test_support.h"
#include "torvane.h"

namespace {

// A load that does nothing and returns 1 as the resource's value. The cache family passes it, with
// the unload below, so use() can run RCPAlloc and the frees without touching any other object.
uintptr_t TORVANE_CDECL LoadNothing(uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return 1; }
void TORVANE_CDECL UnloadNothing(uintptr_t) {}
void TORVANE_CDECL DeleteNothing(uintptr_t) {}
// Takes no arguments but is cast to DPC_FUNCTION when queued; use() pushes it with zero argument
// words and it returns 0.
uintptr_t TORVANE_CALL CallNothing() { return 0; }

// One family: how to make, set up, use and free its object. use() runs a few operations of
// every kind after initialisation; none of them may allocate.
struct Family {
  // Shown by SCOPED_TRACE so a failure inside a loop over the families names the family it came
  // from.
  const char* name;
  // How many bytes of the object the tests compare, both against zero after create and before and
  // after a refused initialisation.
  size_t objectBytes;
  std::function<void*()> create;
  // Returns 1 when the object is set up and 0 when it refuses; the tests check for exactly 1u and
  // 0u.
  std::function<uint32_t(void*)> initialise;
  // Run once before a refused second initialisation and twice while the general heap's allocation
  // count is watched, so it must leave the object usable again.
  std::function<void(void*)> use;
  std::function<void(void*)> release;
};

// Built anew on each call, and each test loops over all of it. Every lambda casts the void* back
// to its own family's type, so create, initialise, use and release of one entry must belong to the
// same family.
std::vector<Family> Families() {
  return {
      {"static memory pool", sizeof(CStaticMemoryPool), [] { return static_cast<void*>(CreateStaticMemoryPool()); },
       [](void* o) { return InitializeStaticMemoryPool(static_cast<CStaticMemoryPool*>(o), 16, 4, 64); },
       [](void* o) {
         auto* pool = static_cast<CStaticMemoryPool*>(o);
         std::vector<void*> blocks;
         // Reserved up front so the push_backs below never reallocate while the pool is drained.
         blocks.reserve(64);
         while (void* block = LALAlloc(pool)) blocks.push_back(block);
         for (void* block : blocks) LALFree(pool, block);
       },
       [](void* o) { ReleaseStaticMemoryPool(static_cast<CStaticMemoryPool*>(o)); }},
      {"resource cache", sizeof(CResourcePool), [] { return static_cast<void*>(CreateResourcePool()); },
       [](void* o) { return RCPInitialize(static_cast<CResourcePool*>(o), 8, LoadNothing, UnloadNothing); },
       [](void* o) {
         auto* cache = static_cast<CResourcePool*>(o);
         // Twenty loads into a cache initialised with 8, more loads than that count. Every load
         // passes a null owner slot and a null entry output.
         for (int i = 0; i < 20; ++i) RCPAlloc(cache, nullptr, nullptr, 1, 2, 3, 4);
         // Frees the entry the newest link points back to, then RCPFreeAll unloads whatever
         // remains.
         RCPFree(cache, reinterpret_cast<RCP_ENTRY*>(cache->pNewestLink->pThisEntry));
         RCPFreeAll(cache);
       },
       [](void* o) { RCPRelease(static_cast<CResourcePool*>(o)); }},
      {"index creator", sizeof(CIndexCreator), [] { return static_cast<void*>(ICCreate()); },
       [](void* o) { return ICInitialize(static_cast<CIndexCreator*>(o), 16); },
       [](void* o) {
         auto* creator = static_cast<CIndexCreator*>(o);
         // Twenty index requests against a creator initialised with 16, more requests than that
         // number.
         for (int i = 0; i < 20; ++i) ICAllocIndex(creator);
         // Frees indices 1, 4, 7, 10, 13 and 16, leaving gaps among the indices still allocated.
         for (uint32_t i = 1; i <= 16; i += 3) ICFreeIndex(creator, i);
       },
       [](void* o) { ICRelease(static_cast<CIndexCreator*>(o)); }},
      {"variable heap", sizeof(CHeap), [] { return static_cast<void*>(VHPCreateHeap()); },
       [](void* o) { return VHPInitialize(static_cast<CHeap*>(o), 0x1000, 0x10000, 64, 16, 256, 0); },
       [](void* o) {
         auto* heap = static_cast<CHeap*>(o);
         uint32_t error = 0, size = 0;
         // One allocation by byte count and one by units; both addresses are freed at once, so the
         // heap is empty again before the second use() call.
         const uint32_t a = VHPAlloc(heap, &error, 100, 0);
         const uint32_t b = VHPAllocUnit(heap, &error, 3, &size, 1);
         VHPFree(heap, a);
         VHPFree(heap, b);
       },
       [](void* o) { VHPReleaseHeap(static_cast<CHeap*>(o)); }},
      {"quick bucket hash", sizeof(CQuickBucketHash), [] { return static_cast<void*>(QBHCreate()); },
       [](void* o) { return QBHInitialize(static_cast<CQuickBucketHash*>(o), 8, 32); },
       [](void* o) {
         auto* hash = static_cast<CQuickBucketHash*>(o);
         // Forty inserts whose third argument is k % 5, the value passed last to QBHSelect below,
         // so each of 0 to 4 appears eight times.
         for (uint32_t k = 0; k < 40; ++k) QBHInsert(hash, k, k % 5);
         QBH_ENTRY* entry = nullptr;
         uintptr_t items[8];
         // Selects the entries for 3 into at most 8 items and writes an entry handle, which the
         // next line deletes before the whole hash is emptied.
         QBHSelect(hash, &entry, items, 8, 3);
         QBHDelete(hash, entry);
         QBDeleteAll(hash);
       },
       [](void* o) { QBHRelease(static_cast<CQuickBucketHash*>(o)); }},
      {"variable-key bucket hash", sizeof(CVarKeyBucketHash), [] { return static_cast<void*>(VBHCreate()); },
       [](void* o) { return VBHInitialize(static_cast<CVarKeyBucketHash*>(o), 8, 8, 32); },
       [](void* o) {
         auto* hash = static_cast<CVarKeyBucketHash*>(o);
         // Each item is stored under the four bytes of its own number as key, so the forty keys
         // are distinct.
         for (uint32_t k = 0; k < 40; ++k) VBHInsert(hash, k, &k, sizeof k);
         uintptr_t items[8];
         const uint32_t key = 3;
         VBHSelect(hash, items, 8, &key, sizeof key);
         // Key 3 is deleted through its search handle, then deleted again by key. The second
         // delete meets a key already gone, and DeleteNothing is the callback it is given.
         VBHDelete(hash, VBHGetSearchHandle(hash, &key, sizeof key));
         VBHDeleteWithKey(hash, &key, sizeof key, DeleteNothing);
         VBHDeleteAll(hash);
       },
       [](void* o) { VBHRelease(static_cast<CVarKeyBucketHash*>(o)); }},
      {"item table", sizeof(CItemTable), [] { return static_cast<void*>(ITCreate()); },
       [](void* o) { return ITInitialize(static_cast<CItemTable*>(o), 16); },
       [](void* o) {
         auto* table = static_cast<CItemTable*>(o);
         // Twenty adds into a table initialised with 16, then one delete and two reads.
         for (uintptr_t i = 0; i < 20; ++i) ITAddItem(table, i);
         ITDeleteItem(table, 2);
         ITGetItem(table, 1);
         ITGetItemSequential(table, 0);
       },
       [](void* o) { ITRelease(static_cast<CItemTable*>(o)); }},
      {"typed item queue", sizeof(CItemQueue), [] { return static_cast<void*>(CreateItemQueue()); },
       [](void* o) {
         auto* queue = static_cast<CItemQueue*>(o);
         // Bitwise & does not short-circuit, so all four calls run even after one fails. In the
         // second-initialisation test that means the two SetType calls and EndInitialize also meet
         // an object already set up, and the result is 1 only if each call's result has bit 0 set.
         // Type 0 holds 4-byte items and type 1 holds 12-byte items.
         return BeginInitialize(queue, 2) & SetType(queue, 0, 4, 7, 8) & SetType(queue, 1, 12, 9, 8) &
                static_cast<uint32_t>(EndInitialize(queue) != nullptr);
       },
       [](void* o) {
         auto* queue = static_cast<CItemQueue*>(o);
         // Twelve zero bytes, enough for the larger of the two item types.
         const uint8_t item[12] = {};
         // i & 1 alternates the types, giving ten items of each.
         for (uint32_t i = 0; i < 20; ++i) PushItem(queue, i & 1, item);
         // Reads items in sequence until the queue returns null, passing null for both outputs.
         // ResetReadPosition then rewinds before one direct GetItem.
         while (GetItemSeq(queue, nullptr, nullptr) != nullptr) {
         }
         ResetReadPosition(queue);
         GetItem(queue, nullptr, 1, 2);
         Clear(queue);
       },
       [](void* o) { ReleaseItemQueue(static_cast<CItemQueue*>(o)); }},
      {"keyed search tree", sizeof(CKeyedSearchTree), [] { return static_cast<void*>(BSAECreate()); },
       [](void* o) { return BSAEInitialize(static_cast<CKeyedSearchTree*>(o), 32); },
       [](void* o) {
         auto* tree = static_cast<CKeyedSearchTree*>(o);
         // The keys (k * 7) % 13 cover 0 to 12 and repeat, so the forty inserts include duplicate
         // keys.
         for (uint32_t k = 0; k < 40; ++k) BSAEInsertItem(tree, (k * 7) % 13, k);
         BSAESearchItem(tree, 5);
         // Deletes the container that the search for key 6 returns.
         BSAEDeleteItem(tree, BSAESearchItemContainer(tree, 6));
       },
       [](void* o) { BSAERelease(static_cast<CKeyedSearchTree*>(o)); }},
      {"deferred call queue", sizeof(CDeferredCallQueue), [] { return static_cast<void*>(DPCQCreate()); },
       [](void* o) { return DPCQInitialize(static_cast<CDeferredCallQueue*>(o), 1024); },
       [](void* o) {
         auto* queue = static_cast<CDeferredCallQueue*>(o);
         uintptr_t result = 0;
         // Forty calls, each with no argument words and its result written to the same word. The
         // last argument runs from 0 down to -39.
         for (int32_t i = 0; i < 40; ++i) DPCQPushDPC(queue, reinterpret_cast<DPC_FUNCTION>(&CallNothing), 0, nullptr, &result, -i);
         DPCQProcess(queue);
         DPCQProcessWithAscSort(queue);
         DPCQClear(queue);
       },
       [](void* o) { DPCQRelease(static_cast<CDeferredCallQueue*>(o)); }},
  };
}

// A raw byte copy of the object, compared whole against zeros or against an earlier copy.
std::vector<unsigned char> BytesOf(const void* object, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(object);
  return {bytes, bytes + size};
}

TEST(Lifecycle, CreateGivesAZeroedObjectThatReleaseTakesUninitialised) {
  for (const Family& family : Families()) {
    SCOPED_TRACE(family.name);
    void* object = family.create();
    ASSERT_NE(object, nullptr);
    // Every byte of the object is checked, padding included, so create must zero the whole record.
    EXPECT_EQ(BytesOf(object, family.objectBytes), std::vector<unsigned char>(family.objectBytes, 0));
    family.release(object);  // never initialised: freed, nothing leaks
  }
}

TEST(Lifecycle, ASecondInitialisationIsRefusedAndChangesNothing) {
  for (const Family& family : Families()) {
    SCOPED_TRACE(family.name);
    void* object = family.create();
    ASSERT_EQ(family.initialise(object), 1u);
    // Operations run before the snapshot, so the refused second initialisation is checked against
    // an object in use rather than a fresh one.
    family.use(object);
    const std::vector<unsigned char> before = BytesOf(object, family.objectBytes);
    // Refused with 0, and the next line requires the object's bytes to be identical to the
    // snapshot.
    EXPECT_EQ(family.initialise(object), 0u);
    EXPECT_EQ(BytesOf(object, family.objectBytes), before);
    family.release(object);
  }
}

TEST(Lifecycle, NothingComesFromTheGeneralHeapAfterInitialisation) {
  for (const Family& family : Families()) {
    SCOPED_TRACE(family.name);
    void* object = family.create();
    ASSERT_EQ(family.initialise(object), 1u);
    // Taken after initialise, so only allocations made by the two use() calls would change the
    // count.
    const uint64_t before = tv::GeneralAllocCount();
    family.use(object);
    // The second run reuses storage the first run freed, so a family that allocates only on reuse
    // is caught too.
    family.use(object);
    EXPECT_EQ(tv::GeneralAllocCount(), before);
    family.release(object);
  }
}

// The function queued by the null-queue pushes; if any push ran it, the test would record a
// failure.
uintptr_t TORVANE_CALL NeverCalled() {
  ADD_FAILURE() << "a call was queued on a null queue";
  return 0;
}
const DPC_FUNCTION kNeverCalled = reinterpret_cast<DPC_FUNCTION>(&NeverCalled);

// Given to VBHDeleteWithKey with a null hash; a call records a failure.
void TORVANE_CDECL NeverCalledBack(uintptr_t) { ADD_FAILURE() << "a null hash called back"; }

// What the calls below may write to: every output starts as kUntouched and must stay so.
constexpr uintptr_t kUntouched = 0x5A5A5A5A;
// One fresh instance is made for each null call, and that call's output pointers aim into it.
struct Outputs {
  uintptr_t items[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
  // The 32-bit words take the same pattern, which fits in 32 bits.
  uint32_t words[2] = {kUntouched, kUntouched};
  QBH_ENTRY* entry = reinterpret_cast<QBH_ENTRY*>(kUntouched);
  uintptr_t result = kUntouched;
  // Fields in the order pPrev, dwUserValue, pNext, as Untouched compares them.
  SORT_LINK link{reinterpret_cast<SORT_LINK*>(kUntouched), kUntouched, reinterpret_cast<SORT_LINK*>(kUntouched)};
  SORT_LINK* end = reinterpret_cast<SORT_LINK*>(kUntouched);
  uint32_t error = kUntouched, size = kUntouched, ownerSlot = kUntouched;
  RCP_ENTRY* entryOut = reinterpret_cast<RCP_ENTRY*>(kUntouched);

  // True only if every field still holds the pattern; the four items are checked in a loop and the
  // rest one by one.
  bool Untouched() const {
    for (uintptr_t item : items) {
      if (item != kUntouched) return false;
    }
    return words[0] == kUntouched && words[1] == kUntouched && entry == reinterpret_cast<QBH_ENTRY*>(kUntouched) &&
           result == kUntouched && link.pPrev == reinterpret_cast<SORT_LINK*>(kUntouched) &&
           link.dwUserValue == kUntouched && link.pNext == reinterpret_cast<SORT_LINK*>(kUntouched) &&
           end == reinterpret_cast<SORT_LINK*>(kUntouched) && error == kUntouched && size == kUntouched &&
           ownerSlot == kUntouched && entryOut == reinterpret_cast<RCP_ENTRY*>(kUntouched);
  }
};

// The result of the functions that give none.
constexpr uintptr_t kNone = 0;

template <typename T>
uintptr_t Word(T* pointer) {
  return reinterpret_cast<uintptr_t>(pointer);
}

struct NullCall {
  const char* name;
  // Each lambda returns its export's result widened to uintptr_t, or kNone for exports that return
  // void.
  std::function<uintptr_t(Outputs&)> call;  // the result, or 0 for a function without one
  // The value a null handle must give: 0 for every call except ITAddItem, which must give
  // 0xFFFFFFFF.
  uintptr_t failure;
};

// Four bytes used both as the hashes' key and as the queue item PushItem copies.
const uint8_t kKey[4] = {1, 2, 3, 4};
// The three argument words for the three-word push.
const uintptr_t kArgs[3] = {1, 2, 3};

// Live objects whose blocks and entries are passed beside a null handle.
struct LiveObjects {
  CStaticMemoryPool* pool = nullptr;
  void* block = nullptr;
  CResourcePool* cache = nullptr;
  // Loaded with ownerSlot as its owner slot. The null-handle calls pass it beside a null cache,
  // and it must stay loaded.
  RCP_ENTRY* entry = nullptr;
  // Starts at 1; the cache writes 0 to an owner slot when it unloads that entry, so 1 at the end
  // means no unload reached it.
  uint32_t ownerSlot = 1;
};

int g_loads = 0;
int g_unloads = 0;
// Returns the new count, so the live entry's load returns 1.
uintptr_t TORVANE_CDECL CountLoad(uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return ++g_loads; }
// Counts unloads: it must stay 0 through every null call and be 1 after RCPRelease unloads the
// live entry.
void TORVANE_CDECL CountUnload(uintptr_t) { ++g_unloads; }

// The lambdas hold live by reference, so live must outlive every call in the returned vector; the
// test keeps it on its stack.
std::vector<NullCall> NullCalls(const LiveObjects& live) {
  return {
      // Static memory pool.
      {"InitializeStaticMemoryPool", [](Outputs&) { return uintptr_t{InitializeStaticMemoryPool(nullptr, 16, 4, 16)}; }, 0},
      {"LALAlloc", [](Outputs&) { return Word(LALAlloc(nullptr)); }, 0},
      {"LALFree", [&live](Outputs&) { LALFree(nullptr, live.block); return kNone; }, 0},
      {"LALFreeWithCheck", [&live](Outputs&) { LALFreeWithCheck(nullptr, live.block); return kNone; }, 0},
      {"LALEnableBlockCheck", [](Outputs&) { LALEnableBlockCheck(nullptr, 1); return kNone; }, 0},
      {"LALGetAllocatedNum", [](Outputs&) { return uintptr_t{LALGetAllocatedNum(nullptr)}; }, 0},
      {"ReleaseStaticMemoryPool", [](Outputs&) { ReleaseStaticMemoryPool(nullptr); return kNone; }, 0},
      // Resource cache.
      {"RCPInitialize", [](Outputs&) { return uintptr_t{RCPInitialize(nullptr, 4, CountLoad, CountUnload)}; }, 0},
      {"RCPAlloc", [](Outputs& o) { return Word(RCPAlloc(nullptr, &o.ownerSlot, &o.entryOut, 1, 2, 3, 4)); }, 0},
      {"RCPFree", [&live](Outputs&) { RCPFree(nullptr, live.entry); return kNone; }, 0},
      {"RCPFreeAll", [](Outputs&) { RCPFreeAll(nullptr); return kNone; }, 0},
      {"RCPRelease", [](Outputs&) { RCPRelease(nullptr); return kNone; }, 0},
      // Index creator.
      {"ICInitialize", [](Outputs&) { return uintptr_t{ICInitialize(nullptr, 4)}; }, 0},
      {"ICAllocIndex", [](Outputs&) { return uintptr_t{ICAllocIndex(nullptr)}; }, 0},
      {"ICFreeIndex", [](Outputs&) { ICFreeIndex(nullptr, 1); return kNone; }, 0},
      {"ICGetIndexNum", [](Outputs&) { return uintptr_t{ICGetIndexNum(nullptr)}; }, 0},
      {"ICRelease", [](Outputs&) { ICRelease(nullptr); return kNone; }, 0},
      // Variable heap.
      {"VHPInitialize", [](Outputs&) { return uintptr_t{VHPInitialize(nullptr, 0x1000, 4096, 64, 16, 64, 0)}; }, 0},
      {"VHPAlloc", [](Outputs& o) { return uintptr_t{VHPAlloc(nullptr, &o.error, 16, 0)}; }, 0},
      {"VHPAllocUnit", [](Outputs& o) { return uintptr_t{VHPAllocUnit(nullptr, &o.error, 2, &o.size, 0)}; }, 0},
      {"VHPFree", [](Outputs&) { VHPFree(nullptr, 0x1000); return kNone; }, 0},
      {"VHPDBGAlloc", [](Outputs& o) { return uintptr_t{VHPDBGAlloc(nullptr, &o.error, 16, 1)}; }, 0},
      {"VHPDBGAllocUnit", [](Outputs& o) { return uintptr_t{VHPDBGAllocUnit(nullptr, &o.error, 2, &o.size, 1)}; }, 0},
      {"VHPDBGFree", [](Outputs&) { VHPDBGFree(nullptr, 0x1000); return kNone; }, 0},
      {"VHPHeapCheck", [](Outputs&) { VHPHeapCheck(nullptr); return kNone; }, 0},
      {"VHPLeakCheck", [](Outputs&) { VHPLeakCheck(nullptr); return kNone; }, 0},
      {"VHPReleaseHeap", [](Outputs&) { VHPReleaseHeap(nullptr); return kNone; }, 0},
      // Quick bucket hash.
      {"QBHInitialize", [](Outputs&) { return uintptr_t{QBHInitialize(nullptr, 16, 16)}; }, 0},
      {"QBHInsert", [](Outputs&) { return Word(QBHInsert(nullptr, 7, 7)); }, 0},
      {"QBHSelect", [](Outputs& o) { return uintptr_t{QBHSelect(nullptr, &o.entry, o.items, 4, 7)}; }, 0},
      {"QBHDelete", [](Outputs&) { return uintptr_t{QBHDelete(nullptr, nullptr)}; }, 0},
      {"QBDeleteAll", [](Outputs&) { QBDeleteAll(nullptr); return kNone; }, 0},
      {"QBHGetAllItem", [](Outputs& o) { return uintptr_t{QBHGetAllItem(nullptr, o.items, 4)}; }, 0},
      {"QBHGetMaxBucketNum", [](Outputs&) { return uintptr_t{QBHGetMaxBucketNum(nullptr)}; }, 0},
      {"QBHRelease", [](Outputs&) { QBHRelease(nullptr); return kNone; }, 0},
      // Variable-key bucket hash.
      {"VBHInitialize", [](Outputs&) { return uintptr_t{VBHInitialize(nullptr, 16, 8, 16)}; }, 0},
      {"VBHInsert", [](Outputs&) { return Word(VBHInsert(nullptr, 7, kKey, 4)); }, 0},
      {"VBHSelect", [](Outputs& o) { return uintptr_t{VBHSelect(nullptr, o.items, 4, kKey, 4)}; }, 0},
      {"VBHGetSearchHandle", [](Outputs&) { return Word(VBHGetSearchHandle(nullptr, kKey, 4)); }, 0},
      {"VBHDelete", [](Outputs&) { return uintptr_t{VBHDelete(nullptr, nullptr)}; }, 0},
      {"VBHDeleteWithKey", [](Outputs&) { return uintptr_t{VBHDeleteWithKey(nullptr, kKey, 4, NeverCalledBack)}; }, 0},
      {"VBHDeleteAll", [](Outputs&) { VBHDeleteAll(nullptr); return kNone; }, 0},
      {"VBHGetAllItem", [](Outputs& o) { return uintptr_t{VBHGetAllItem(nullptr, o.items, 4)}; }, 0},
      {"VBHGetKeyPtr", [](Outputs&) { return Word(VBHGetKeyPtr(nullptr)); }, 0},
      {"VBHGetMaxBucketNum", [](Outputs&) { return uintptr_t{VBHGetMaxBucketNum(nullptr)}; }, 0},
      {"VBHRelease", [](Outputs&) { VBHRelease(nullptr); return kNone; }, 0},
      // Item table.
      {"ITInitialize", [](Outputs&) { return uintptr_t{ITInitialize(nullptr, 16)}; }, 0},
      {"ITAddItem", [](Outputs&) { return uintptr_t{ITAddItem(nullptr, 7)}; }, 0xFFFFFFFF},
      {"ITDeleteItem", [](Outputs&) { return uintptr_t{ITDeleteItem(nullptr, 0)}; }, 0},
      {"ITGetItem", [](Outputs&) { return ITGetItem(nullptr, 0); }, 0},
      {"ITGetItemSequential", [](Outputs&) { return ITGetItemSequential(nullptr, 0); }, 0},
      {"ITGetItemNum", [](Outputs&) { return uintptr_t{ITGetItemNum(nullptr)}; }, 0},
      {"ITRelease", [](Outputs&) { ITRelease(nullptr); return kNone; }, 0},
      // Typed item queue.
      {"BeginInitialize", [](Outputs&) { return uintptr_t{BeginInitialize(nullptr, 2)}; }, 0},
      {"SetType", [](Outputs&) { return uintptr_t{SetType(nullptr, 0, 4, 1, 4)}; }, 0},
      {"EndInitialize", [](Outputs&) { return Word(EndInitialize(nullptr)); }, 0},
      {"PushItem", [](Outputs&) { return uintptr_t{PushItem(nullptr, 0, kKey)}; }, 0},
      {"GetItemSeq", [](Outputs& o) { return Word(GetItemSeq(nullptr, &o.words[0], &o.words[1])); }, 0},
      {"GetItem", [](Outputs& o) { return Word(GetItem(nullptr, &o.words[0], 0, 0)); }, 0},
      {"GetItemNum", [](Outputs&) { return uintptr_t{GetItemNum(nullptr)}; }, 0},
      {"GetItemNumWithType", [](Outputs&) { return uintptr_t{GetItemNumWithType(nullptr, 0)}; }, 0},
      {"ResetReadPosition", [](Outputs&) { ResetReadPosition(nullptr); return kNone; }, 0},
      {"Clear", [](Outputs&) { Clear(nullptr); return kNone; }, 0},
      {"ReleaseItemQueue", [](Outputs&) { ReleaseItemQueue(nullptr); return kNone; }, 0},
      // Keyed search tree.
      {"BSAEInitialize", [](Outputs&) { return uintptr_t{BSAEInitialize(nullptr, 16)}; }, 0},
      {"BSAEInsertItem", [](Outputs&) { return Word(BSAEInsertItem(nullptr, 7, 7)); }, 0},
      {"BSAEDeleteItem", [](Outputs&) { return uintptr_t{BSAEDeleteItem(nullptr, nullptr)}; }, 0},
      {"BSAESearchItem", [](Outputs&) { return BSAESearchItem(nullptr, 7); }, 0},
      {"BSAESearchItemContainer", [](Outputs&) { return Word(BSAESearchItemContainer(nullptr, 7)); }, 0},
      {"BSAEGetItemNum", [](Outputs&) { return uintptr_t{BSAEGetItemNum(nullptr)}; }, 0},
      {"BSAERelease", [](Outputs&) { BSAERelease(nullptr); return kNone; }, 0},
      // Deferred call queue.
      {"DPCQInitialize", [](Outputs&) { return uintptr_t{DPCQInitialize(nullptr, 1024)}; }, 0},
      {"DPCQPushDPC, no words",
       [](Outputs& o) { return uintptr_t{DPCQPushDPC(nullptr, kNeverCalled, 0, nullptr, &o.result, 0)}; }, 0},
      {"DPCQPushDPC, three words",
       [](Outputs& o) { return uintptr_t{DPCQPushDPC(nullptr, kNeverCalled, 3, kArgs, &o.result, 0)}; }, 0},
      {"DPCQPushDPC, twenty words",  // the push of many words takes its own path
       [](Outputs& o) {
         // Built inside the lambda so the twenty words exist for the duration of the push.
         const std::vector<uintptr_t> args(20, 1);
         return uintptr_t{DPCQPushDPC(nullptr, kNeverCalled, 20, args.data(), &o.result, 0)};
       },
       0},
      {"DPCQProcess", [](Outputs&) { DPCQProcess(nullptr); return kNone; }, 0},
      {"DPCQProcessWithAscSort", [](Outputs&) { DPCQProcessWithAscSort(nullptr); return kNone; }, 0},
      {"DPCQClear", [](Outputs&) { DPCQClear(nullptr); return kNone; }, 0},
      {"DPCQRelease", [](Outputs&) { DPCQRelease(nullptr); return kNone; }, 0},
      // Sorts (the array is the object) and sort links (the list is its two ends).
      {"QSortIntASC", [](Outputs&) { QSortIntASC(nullptr, 4); return kNone; }, 0},
      {"QSortIntDSC", [](Outputs&) { QSortIntDSC(nullptr, 4); return kNone; }, 0},
      {"QSortFloatASC", [](Outputs&) { QSortFloatASC(nullptr, 4); return kNone; }, 0},
      {"QSortFloatDSC", [](Outputs&) { QSortFloatDSC(nullptr, 4); return kNone; }, 0},
      {"LinktToSortLink, no head", [](Outputs& o) { LinktToSortLink(nullptr, &o.end, &o.link); return kNone; }, 0},
      {"LinktToSortLink, no tail", [](Outputs& o) { LinktToSortLink(&o.end, nullptr, &o.link); return kNone; }, 0},
      {"LinktToSortLink, no link", [](Outputs& o) { LinktToSortLink(&o.end, &o.end, nullptr); return kNone; }, 0},
      {"UnLinkFromSortLink, no head",
       [](Outputs& o) { UnLinkFromSortLink(nullptr, &o.end, &o.link); return kNone; }, 0},
      {"UnLinkFromSortLink, no tail",
       [](Outputs& o) { UnLinkFromSortLink(&o.end, nullptr, &o.link); return kNone; }, 0},
      {"UnLinkFromSortLink, no link", [](Outputs& o) { UnLinkFromSortLink(&o.end, &o.end, nullptr); return kNone; }, 0},
  };
}

// Every export that takes an object handle, called with a null one: the result is the
// failure value, nothing is reported or called back, no output is written, and the blocks
// and entries of live objects passed beside the null handle stay as they were.
TEST(Lifecycle, ANullHandleIsRefusedByEveryExportThatTakesOne) {
  LiveObjects live;
  live.pool = CreateStaticMemoryPool();
  ASSERT_EQ(InitializeStaticMemoryPool(live.pool, 16, 4, 16), 1u);
  live.block = LALAlloc(live.pool);
  live.cache = CreateResourcePool();
  ASSERT_EQ(RCPInitialize(live.cache, 4, CountLoad, CountUnload), 1u);
  // The one live entry, loaded through CountLoad with all four parameters 0.
  live.entry = RCPAlloc(live.cache, &live.ownerSlot, nullptr, 0, 0, 0, 0);
  ASSERT_NE(live.entry, nullptr);
  // Cleared after that load, so any later load counted during the null calls shows as a nonzero
  // sum.
  g_loads = 0;

  for (const NullCall& c : NullCalls(live)) {
    SCOPED_TRACE(c.name);
    Outputs outputs;
    uintptr_t result = 0;
    // Collects what the call writes as debug output; a refusal must report nothing.
    const std::string reported = tv::test::CaptureDebugOutput([&] { result = c.call(outputs); });
    EXPECT_EQ(result, c.failure);
    EXPECT_EQ(reported, "");
    EXPECT_TRUE(outputs.Untouched());
    // Neither callback may run for a null handle.
    EXPECT_EQ(g_loads + g_unloads, 0);
  }

  // The block allocated at setup is the only one held, so the null LALFree and LALFreeWithCheck
  // calls did not free it.
  EXPECT_EQ(LALGetAllocatedNum(live.pool), 1u);  // the block is still held
  EXPECT_EQ(live.ownerSlot, 1u);                  // the entry is still loaded
  // The entry's link still points back at the entry, and the cache still lists that link as its
  // newest, so the null RCPFree and RCPFreeAll calls left both as they were.
  EXPECT_EQ(live.entry->link.pThisEntry, live.entry);
  EXPECT_EQ(live.cache->pNewestLink, &live.entry->link);
  ReleaseStaticMemoryPool(live.pool);
  // Releasing the cache with its entry still loaded unloads it once, which the next line checks
  // through CountUnload.
  RCPRelease(live.cache);
  EXPECT_EQ(g_unloads, 1);
}

}  // namespace

// The C++ layer (torvane.hpp): every owner releases its object exactly once, whether it is
// destroyed, reset, moved from or assigned over, and releases nothing after it gave the
// handle up; initialisation results come back as the exports give them; the typed methods
// hand the caller's pointers back unchanged and forward every argument to its place.
//
// Releases are checked by the bytes the process holds on the heap, which return to their
// start once every owner is gone, where the allocator counts them exactly: under
// AddressSanitizer (x64-asan), which also reports a double release. glibc's allocator keeps
// freed blocks in per-thread caches that its statistics still count as in use, so elsewhere
// the counts are skipped. (GeneralAllocCount counts allocations, never frees, so it cannot
// show a release either.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "test_support.h"
#include "torvane.hpp"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of heap bytes currently allocated. It is declared only when
// AddressSanitizer is on, so builds without it never reference the symbol.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {

// Bytes handed out by the heap and not yet freed, when kHeapCounted; 0 otherwise.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapCounted = true;
// The live byte count under AddressSanitizer. Tests take it before creating owners and expect it
// back at that value once every owner is gone.
size_t HeapBytesInUse() { return __sanitizer_get_current_allocated_bytes(); }
#else
// Without the sanitizer, HeapBytesInUse always returns 0, so each EXPECT_EQ against a start value
// compares 0 with 0 and passes. Any EXPECT_GT on the count is wrapped in kHeapCounted, because 0 >
// 0 would fail.
constexpr bool kHeapCounted = false;
size_t HeapBytesInUse() { return 0; }
#endif

// A plain item whose address the typed containers store and return. The id lets a test tell items
// apart after they come back.
struct Mesh {
  uint32_t id;
  float radius;
};

// Counts calls to LoadParam1 and CountUnload. The cache test zeroes both before it relies on their
// values.
int g_loads = 0;
int g_unloads = 0;

// Load callback that returns its first parameter as the resource. The cache test passes 41 and
// reads dwResource 41, which shows that argument reaches the first slot.
uintptr_t TORVANE_CDECL LoadParam1(uintptr_t param1, uintptr_t, uintptr_t, uintptr_t) {
  ++g_loads;
  return param1;
}
// Unload callback that only counts calls, so each release can be seen as exactly one increment.
void TORVANE_CDECL CountUnload(uintptr_t) { ++g_unloads; }

// ---- Ownership, over every family ----------------------------------------------------------

// One family: its owner and an ordinary initialisation of it.
struct PoolFamily {
  using Owner = torvane::StaticMemoryPool;
  // Each family supplies the Owner type and one ordinary Initialize call that succeeds on a fresh
  // object. The typed tests call it through TypeParam. A pool whose third argument is 0 is
  // refused, as the results table shows.
  static bool Initialize(Owner& pool) { return pool.Initialize(16, 4, 64); }
};
struct CacheFamily {
  using Owner = torvane::ResourcePool;
  // The cache needs an unload function; passing nullptr there is refused, as shown in the results
  // table.
  static bool Initialize(Owner& cache) { return cache.Initialize(8, LoadParam1, CountUnload); }
};
struct IndexFamily {
  using Owner = torvane::IndexCreator;
  static bool Initialize(Owner& creator) { return creator.Initialize(16); }
};
struct HeapFamily {
  using Owner = torvane::Heap;
  // The first two arguments are an address range start and size; the later heap test hands out
  // addresses in [0x1000, 0x1400) from a size of 0x400.
  static bool Initialize(Owner& heap) { return heap.Initialize(0x1000, 0x10000, 64, 16, 256, 0); }
};
struct QuickHashFamily {
  using Owner = torvane::QuickBucketHash<Mesh*>;
  static bool Initialize(Owner& hash) { return hash.Initialize(8, 32); }
};
struct VarKeyHashFamily {
  using Owner = torvane::VarKeyBucketHash<Mesh*>;
  static bool Initialize(Owner& hash) { return hash.Initialize(8, 8, 32); }
};
struct ItemTableFamily {
  using Owner = torvane::ItemTable<Mesh*>;
  static bool Initialize(Owner& table) { return table.Initialize(16); }
};
struct ItemQueueFamily {
  using Owner = torvane::ItemQueue;
  static bool Initialize(Owner& queue) {
    // Item queues initialise in three steps: BeginInitialize with the type count, SetType once per
    // type, then EndInitialize, which returns non-null on success. The && chain stops at the first
    // failing step and returns false.
    return queue.BeginInitialize(2) && queue.SetType(0, 4, 7, 8) && queue.SetType(1, 12, 9, 8) &&
           queue.EndInitialize() != nullptr;
  }
};
struct SearchTreeFamily {
  using Owner = torvane::KeyedSearchTree<Mesh*>;
  static bool Initialize(Owner& tree) { return tree.Initialize(32); }
};
struct CallQueueFamily {
  using Owner = torvane::DeferredCallQueue;
  static bool Initialize(Owner& queue) { return queue.Initialize(1024); }
};

// The typed fixture. Handle is the pointee of get(), so tests can keep raw handles without naming
// the underlying C type for each family.
template <typename Family>
class OwnerTest : public ::testing::Test {
 protected:
  using Owner = typename Family::Owner;
  using Handle = std::remove_pointer_t<decltype(std::declval<Owner>().get())>;

  // Compile-time rules every owner keeps: single ownership with no copies, moves that cannot
  // throw, and truth tests only through an explicit conversion.
  static_assert(!std::is_copy_constructible_v<Owner> && !std::is_copy_assignable_v<Owner>, "owners never copy");
  static_assert(std::is_nothrow_move_constructible_v<Owner> && std::is_nothrow_move_assignable_v<Owner>,
                "owners move without throwing");
  static_assert(!std::is_convertible_v<Owner, bool>, "an owner tests as bool only explicitly");
};

using Families = ::testing::Types<PoolFamily, CacheFamily, IndexFamily, HeapFamily, QuickHashFamily, VarKeyHashFamily,
                                  ItemTableFamily, ItemQueueFamily, SearchTreeFamily, CallQueueFamily>;
// Runs every TYPED_TEST below once for each of the ten families listed in Families.
TYPED_TEST_SUITE(OwnerTest, Families);

TYPED_TEST(OwnerTest, DestructionReleasesTheObject) {
  const size_t start = HeapBytesInUse();
  {
    // Create returns an owner holding a new handle. Testing it as bool checks that the handle is
    // non-null.
    typename TestFixture::Owner owner = TestFixture::Owner::Create();
    ASSERT_TRUE(owner);
    ASSERT_TRUE(TypeParam::Initialize(owner));
    if (kHeapCounted) {
      EXPECT_GT(HeapBytesInUse(), start);
    }
  }
  // After the scope ends, the destructor must have freed everything allocated by both Create and
  // Initialize.
  EXPECT_EQ(HeapBytesInUse(), start);
}

TYPED_TEST(OwnerTest, MoveConstructionHandsTheObjectOn) {
  const size_t start = HeapBytesInUse();
  {
    typename TestFixture::Owner first = TestFixture::Owner::Create();
    ASSERT_TRUE(first);
    // The raw handle is captured before the move, so the test can show the same object arrives in
    // the new owner.
    typename TestFixture::Handle* const handle = first.get();
    typename TestFixture::Owner second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(first.get(), nullptr);
    EXPECT_EQ(second.get(), handle);
    // The moved-from owner holds null, and Initialize through it returns false. The moved-to
    // owner's Initialize succeeds, so the object it received was never initialised before.
    EXPECT_FALSE(TypeParam::Initialize(first));  // a null handle is refused
    EXPECT_TRUE(TypeParam::Initialize(second));
  }
  EXPECT_EQ(HeapBytesInUse(), start);
}

TYPED_TEST(OwnerTest, MoveAssignmentOverALiveOwnerReleasesItsObject) {
  const size_t start = HeapBytesInUse();
  typename TestFixture::Owner kept = TestFixture::Owner::Create();
  ASSERT_TRUE(kept);
  ASSERT_TRUE(TypeParam::Initialize(kept));
  // The heap total with exactly one initialised object alive. It is the baseline for the
  // assignment checks below.
  const size_t oneObject = HeapBytesInUse();
  {
    typename TestFixture::Owner other = TestFixture::Owner::Create();
    ASSERT_TRUE(other);
    ASSERT_TRUE(TypeParam::Initialize(other));
    typename TestFixture::Handle* const handle = other.get();
    kept = std::move(other);
    // Before the assignment two objects were live. Getting back to the one-object total means the
    // object kept held was released during the move assignment.
    EXPECT_EQ(HeapBytesInUse(), oneObject);  // the first object is gone already
    EXPECT_EQ(kept.get(), handle);
    EXPECT_FALSE(other);
  }
  // Destroying the moved-from owner at the end of the scope must not release the object that now
  // lives in kept.
  EXPECT_EQ(HeapBytesInUse(), oneObject);  // the moved-from owner released nothing
  // Assigning a default-constructed null owner over a live one releases the live object. The count
  // then returns to the very start.
  kept = typename TestFixture::Owner();    // over a live owner, with a null one
  EXPECT_FALSE(kept);
  EXPECT_EQ(HeapBytesInUse(), start);
}

TYPED_TEST(OwnerTest, SelfMoveAssignmentKeepsTheObject) {
  const size_t start = HeapBytesInUse();
  {
    typename TestFixture::Owner owner = TestFixture::Owner::Create();
    ASSERT_TRUE(owner);
    ASSERT_TRUE(TypeParam::Initialize(owner));
    typename TestFixture::Handle* const handle = owner.get();
    // The move goes through a reference, so its source and target are the same owner.
    typename TestFixture::Owner& same = owner;
    owner = std::move(same);
    EXPECT_EQ(owner.get(), handle);
    // Initialize on an already initialised object returns false. Getting false here shows the
    // self-move left the same live object in place, rather than freeing or replacing it.
    EXPECT_FALSE(TypeParam::Initialize(owner));  // still the object set up above: refused again
  }
  EXPECT_EQ(HeapBytesInUse(), start);
}

TYPED_TEST(OwnerTest, ReleaseGivesTheHandleUpUnreleased) {
  const size_t start = HeapBytesInUse();
  typename TestFixture::Handle* handle = nullptr;
  {
    typename TestFixture::Owner owner = TestFixture::Owner::Create();
    ASSERT_TRUE(owner);
    ASSERT_TRUE(TypeParam::Initialize(owner));
    // release hands back the handle and nulls the owner, which then frees nothing on destruction.
    // From here on, the test is responsible for the handle.
    handle = owner.release();
    EXPECT_FALSE(owner);
  }
  ASSERT_NE(handle, nullptr);
  if (kHeapCounted) {
    EXPECT_GT(HeapBytesInUse(), start);  // the owner's destruction left the object alone
  }
  {
    // Constructing from a raw handle adopts it. The refused Initialize proves it is the same
    // object set up before, and the adopting owner's destruction brings the count back to start.
    typename TestFixture::Owner adopted(handle);
    EXPECT_FALSE(TypeParam::Initialize(adopted));  // the same object, set up before
  }
  EXPECT_EQ(HeapBytesInUse(), start);
}

TYPED_TEST(OwnerTest, ResetReleasesEarlyAndTheOwnerCanBeUsedAgain) {
  const size_t start = HeapBytesInUse();
  typename TestFixture::Owner owner = TestFixture::Owner::Create();
  ASSERT_TRUE(owner);
  ASSERT_TRUE(TypeParam::Initialize(owner));
  // reset frees the object immediately, not at scope end, so the count is back to start on the
  // next lines.
  owner.reset();
  EXPECT_FALSE(owner);
  EXPECT_EQ(HeapBytesInUse(), start);
  owner.reset();  // nothing held: nothing happens
  EXPECT_FALSE(TypeParam::Initialize(owner));

  // An owner that was reset can take a freshly created object by move assignment and use it
  // normally.
  owner = TestFixture::Owner::Create();
  ASSERT_TRUE(owner);
  EXPECT_TRUE(TypeParam::Initialize(owner));
  owner.reset();
  EXPECT_EQ(HeapBytesInUse(), start);
}

// ---- Initialisation results ------------------------------------------------------------------

// The results of an unusual initialisation and of an ordinary one tried on the same object
// right after it: whether the first counted as the one initialisation shows in the second.
struct Results {
  // The unusual initialisation's result.
  bool first;
  // The ordinary retry's result. It is false when the first call counted as the object's one
  // initialisation, even though that call failed.
  bool second;
};

struct InitialisationCase {
  const char* what;
  std::function<Results()> run;
  Results expected;
};

TEST(CppLayer, InitialisationResultsComeBackAsTheExportsGiveThem) {
  using namespace torvane;
  const std::vector<InitialisationCase> cases = {
      {"pool of no blocks: refused",
       [] {
         auto pool = StaticMemoryPool::Create();
         // Braced initialisation evaluates its elements left to right, so the unusual call always
         // runs before the ordinary retry.
         return Results{pool.Initialize(16, 4, 0), pool.Initialize(16, 4, 64)};
       },
       {false, true}},
      {"cache of no entries: refused",
       [] {
         auto cache = ResourcePool::Create();
         return Results{cache.Initialize(0, LoadParam1, CountUnload), cache.Initialize(8, LoadParam1, CountUnload)};
       },
       {false, true}},
      {"cache without an unload function: refused",
       [] {
         auto cache = ResourcePool::Create();
         return Results{cache.Initialize(8, LoadParam1, nullptr), cache.Initialize(8, LoadParam1, CountUnload)};
       },
       {false, true}},
      {"heap with no block records: fails, and counts as the initialisation",
       [] {
         auto heap = Heap::Create();
         // A heap with no block records fails, yet the retry is refused too: the failed attempt
         // still used up the one initialisation.
         return Results{heap.Initialize(0x1000, 0x10000, 0, 16, 256, 0),
                        heap.Initialize(0x1000, 0x10000, 64, 16, 256, 0)};
       },
       {false, false}},
      {"heap of 2^31 bytes: fails, and counts as the initialisation",
       [] {
         auto heap = Heap::Create();
         return Results{heap.Initialize(0x1000, 0x80000000u, 64, 16, 256, 0),
                        heap.Initialize(0x1000, 0x10000, 64, 16, 256, 0)};
       },
       {false, false}},
      {"quick hash of no buckets: refused",
       [] {
         auto hash = QuickBucketHash<Mesh*>::Create();
         return Results{hash.Initialize(0, 32), hash.Initialize(8, 32)};
       },
       {false, true}},
      {"quick hash of no items: fails with its buckets attached, and counts",
       [] {
         auto hash = QuickBucketHash<Mesh*>::Create();
         return Results{hash.Initialize(8, 0), hash.Initialize(8, 32)};
       },
       {false, false}},
      {"variable-key hash of no buckets: refused",
       [] {
         auto hash = VarKeyBucketHash<Mesh*>::Create();
         return Results{hash.Initialize(0, 8, 32), hash.Initialize(8, 8, 32)};
       },
       {false, true}},
      {"variable-key hash with keys too long for a pool block: refused",
       [] {
         auto hash = VarKeyBucketHash<Mesh*>::Create();
         // 0xFFFFFFFF as the key length is refused outright. The hash stays uninitialised, so the
         // ordinary retry succeeds.
         return Results{hash.Initialize(8, 0xFFFFFFFFu, 32), hash.Initialize(8, 8, 32)};
       },
       {false, true}},
      {"index creator of no indices: accepted, sets nothing up",
       [] {
         auto creator = IndexCreator::Create();
         // A count of 0 returns true but sets nothing up. The retry on the same object therefore
         // also succeeds.
         return Results{creator.Initialize(0), creator.Initialize(16)};
       },
       {true, true}},
      {"item table of no items: accepted, sets nothing up",
       [] {
         auto table = ItemTable<Mesh*>::Create();
         return Results{table.Initialize(0), table.Initialize(16)};
       },
       {true, true}},
      {"search tree of no items: accepted, sets nothing up",
       [] {
         auto tree = KeyedSearchTree<Mesh*>::Create();
         return Results{tree.Initialize(0), tree.Initialize(32)};
       },
       {true, true}},
      {"call queue too small for a call: accepted, sets nothing up",
       [] {
         auto queue = DeferredCallQueue::Create();
         return Results{queue.Initialize(31), queue.Initialize(1024)};
       },
       {true, true}},
      {"item queue type past the type count: refused",
       [] {
         auto queue = ItemQueue::Create();
         const bool begun = queue.BeginInitialize(2);
         // With a type count of 2, valid types are 0 and 1, so type 2 is refused. The refusal does
         // not disturb the begun initialisation, since type 1 is then accepted.
         return Results{queue.SetType(2, 4, 0, 8), begun && queue.SetType(1, 4, 0, 8)};
       },
       {false, true}},
      {"item queue buffer beyond 32 bits: no buffer, and the type may be defined again",
       [] {
         auto queue = ItemQueue::Create();
         // 0xFFFFFFFF bytes times a count of 2 exceeds 32 bits, so EndInitialize returns null.
         // Type 0 can then be redefined with a small size and the initialisation completes.
         const bool defined = queue.BeginInitialize(1) && queue.SetType(0, 0xFFFFFFFFu, 0, 2);
         const bool first = defined && queue.EndInitialize() != nullptr;
         return Results{first, queue.SetType(0, 4, 0, 2) && queue.EndInitialize() != nullptr};
       },
       {false, true}},
  };
  // The start is taken after the case vector and its std::function objects exist. Their
  // allocations are therefore outside the comparison, and only what each run leaves behind is
  // counted.
  const size_t start = HeapBytesInUse();
  for (const InitialisationCase& c : cases) {
    // Each lambda's owner is destroyed when the lambda returns, including owners whose
    // initialisation failed.
    const Results results = c.run();
    EXPECT_EQ(results.first, c.expected.first) << c.what;
    EXPECT_EQ(results.second, c.expected.second) << c.what;
  }
  EXPECT_EQ(HeapBytesInUse(), start);  // failed initialisations are released with their owners too
}

// ---- Typed methods ---------------------------------------------------------------------------

// Fills the caller's arrays around the slots a call may write, to show it wrote no further.
Mesh g_guardMesh{0xDEAD, 0};
// A sentinel pointer written around the slots a call may fill. Any slot still holding it
// afterwards was left untouched.
Mesh* const kGuard = &g_guardMesh;

TEST(CppLayer, ItemTableHandsBackTheCallersPointers) {
  Mesh meshes[3] = {{1, 1.0f}, {2, 2.0f}, {3, 3.0f}};
  auto table = torvane::ItemTable<Mesh*>::Create();
  ASSERT_TRUE(table.Initialize(3));
  // Indices are handed out from 0 in order of adding. When all 3 slots are used, AddItem returns
  // kNoItemIndex.
  EXPECT_EQ(table.AddItem(&meshes[0]), 0u);
  EXPECT_EQ(table.AddItem(nullptr), 1u);  // any item, null included
  EXPECT_EQ(table.AddItem(&meshes[2]), 2u);
  EXPECT_EQ(table.AddItem(&meshes[1]), torvane::kNoItemIndex);  // full
  EXPECT_EQ(table.GetItem(0), &meshes[0]);
  EXPECT_EQ(table.GetItem(2), &meshes[2]);
  EXPECT_EQ(table.GetItem(2)->id, 3u);

  EXPECT_TRUE(table.DeleteItem(0));
  // A deleted index stays vacant, so direct lookup gives null. Sequential access is packed, so the
  // last item moves into position 0.
  EXPECT_EQ(table.GetItem(0), nullptr);
  EXPECT_EQ(table.GetItemSequential(0), &meshes[2]);  // the last packed item moved in
  EXPECT_EQ(table.GetItemNum(), 2u);
  bool deletedTwice = true;
  // CaptureDebugOutput collects the diagnostic text the export writes during the lambda. A second
  // delete of index 0 fails and reports that index as invalid.
  const std::string report = tv::test::CaptureDebugOutput([&] { deletedTwice = table.DeleteItem(0); });
  EXPECT_FALSE(deletedTwice);
  EXPECT_NE(report.find("Fail to ITDeleteItem,0 is invalid dwItemIndex"), std::string::npos);

  // The template also takes pointers to const, and AddItem's index feeds straight back into
  // GetItem.
  auto constTable = torvane::ItemTable<const Mesh*>::Create();
  ASSERT_TRUE(constTable.Initialize(1));
  const Mesh& fixed = meshes[1];
  EXPECT_EQ(constTable.GetItem(constTable.AddItem(&fixed)), &fixed);
}

TEST(CppLayer, QuickHashSelectsIntoTypedArrays) {
  Mesh meshes[4] = {{10, 0}, {11, 0}, {12, 0}, {13, 0}};
  auto hash = torvane::QuickBucketHash<Mesh*>::Create();
  ASSERT_TRUE(hash.Initialize(8, 16));
  EXPECT_EQ(hash.GetMaxBucketNum(), 8u);
  torvane::QBH_ENTRY* const oldest = hash.Insert(&meshes[0], 5);
  ASSERT_NE(oldest, nullptr);
  ASSERT_NE(hash.Insert(&meshes[1], 5), nullptr);
  // The test relies on keys 5 and 13 sharing a bucket. Select by key 5 must skip meshes[2], and
  // GetAllItem must still find it.
  ASSERT_NE(hash.Insert(&meshes[2], 13), nullptr);  // the same bucket, another key
  torvane::QBH_ENTRY* const newest = hash.Insert(&meshes[3], 5);
  ASSERT_NE(newest, nullptr);

  Mesh* items[6] = {kGuard, kGuard, kGuard, kGuard, kGuard, kGuard};
  torvane::QBH_ENTRY* last = nullptr;
  // Selecting key 5 with room for 4 writes only the 3 matching items, newest first, into
  // items[1..3]. The guards on either side stay intact.
  ASSERT_EQ(hash.Select(&last, items + 1, 4, 5), 3u);
  EXPECT_EQ(items[0], kGuard);
  EXPECT_EQ(items[1], &meshes[3]);
  EXPECT_EQ(items[2], &meshes[1]);
  EXPECT_EQ(items[3], &meshes[0]);
  EXPECT_EQ(items[4], kGuard);
  // last receives the entry of the final item written. With a limit of 1 only the newest is
  // written, so last becomes newest.
  EXPECT_EQ(last, oldest);  // the entry of the last item written
  EXPECT_EQ(hash.Select(&last, items + 1, 1, 5), 1u);
  EXPECT_EQ(last, newest);

  EXPECT_TRUE(hash.Delete(oldest));
  EXPECT_FALSE(hash.Delete(nullptr));
  std::fill(std::begin(items), std::end(items), kGuard);
  // After oldest is deleted, three items remain in the one bucket. They come back newest first,
  // including the key-13 item.
  ASSERT_EQ(hash.GetAllItem(items + 1, 3), 3u);  // all in one bucket, newest first
  EXPECT_EQ(items[1], &meshes[3]);
  EXPECT_EQ(items[2], &meshes[2]);
  EXPECT_EQ(items[3], &meshes[1]);
  EXPECT_EQ(items[4], kGuard);

  hash.DeleteAll();
  // After DeleteAll nothing matches, and a null entry pointer is accepted when the caller does not
  // want the last entry.
  EXPECT_EQ(hash.Select(nullptr, items, 6, 5), 0u);
}

std::vector<Mesh*> g_deleted;
// Records each item passed to the delete callback, in call order, so the test can check which
// items were removed and in what order.
void TORVANE_CDECL RecordDeleted(uintptr_t item) { g_deleted.push_back(reinterpret_cast<Mesh*>(item)); }

TEST(CppLayer, VarKeyHashMapsByteKeysToTypedItems) {
  Mesh rock{1, 0}, grass{2, 0}, moss{3, 0};
  auto hash = torvane::VarKeyBucketHash<Mesh*>::Create();
  ASSERT_TRUE(hash.Initialize(4, 8, 16));
  EXPECT_EQ(hash.GetMaxBucketNum(), 4u);
  ASSERT_NE(hash.Insert(&rock, "rock", 4), nullptr);
  ASSERT_NE(hash.Insert(&grass, "grass", 5), nullptr);
  // Duplicate keys are kept side by side. A 9-byte key is refused where Initialize was given 8.
  ASSERT_NE(hash.Insert(&moss, "grass", 5), nullptr);
  EXPECT_EQ(hash.Insert(&moss, "too long!", 9), nullptr);

  Mesh* items[4] = {kGuard, kGuard, kGuard, kGuard};
  // Both items under "grass" come back newest first. The 4-byte "gras" matches nothing, because
  // keys must match in both bytes and length.
  ASSERT_EQ(hash.Select(items + 1, 2, "grass", 5), 2u);
  EXPECT_EQ(items[0], kGuard);
  EXPECT_EQ(items[1], &moss);
  EXPECT_EQ(items[2], &grass);
  EXPECT_EQ(items[3], kGuard);
  EXPECT_EQ(hash.Select(items, 4, "gras", 4), 0u);

  torvane::VBH_ENTRY* const rockEntry = hash.GetSearchHandle("rock", 4);
  ASSERT_NE(rockEntry, nullptr);
  // GetKeyPtr is static and reads the key bytes stored in an entry, without needing the hash
  // object.
  EXPECT_EQ(std::memcmp(torvane::VarKeyBucketHash<Mesh*>::GetKeyPtr(rockEntry), "rock", 4), 0);

  g_deleted.clear();
  // DeleteWithKey returns the number removed and calls the callback once per item, newest first.
  EXPECT_EQ(hash.DeleteWithKey("grass", 5, RecordDeleted), 2u);
  EXPECT_EQ(g_deleted, (std::vector<Mesh*>{&moss, &grass}));
  EXPECT_TRUE(hash.Delete(rockEntry));
  EXPECT_EQ(hash.GetAllItem(items, 4), 0u);
}

TEST(CppLayer, SearchTreeFindsTypedItemsAndTheirContainers) {
  Mesh low{1, 0}, high{2, 0}, higher{3, 0};
  auto tree = torvane::KeyedSearchTree<Mesh*>::Create();
  ASSERT_TRUE(tree.Initialize(4));
  ASSERT_NE(tree.InsertItem(10, &low), nullptr);
  torvane::ITEM_CONTAINER* const older = tree.InsertItem(20, &high);
  ASSERT_NE(older, nullptr);
  ASSERT_NE(tree.InsertItem(20, &higher), nullptr);
  EXPECT_EQ(tree.SearchItem(10), &low);
  // A search falls through to the next key up and returns the newest item stored there. For 11,
  // that is key 20's item &higher; above 20 there is nothing, so 21 gives null.
  EXPECT_EQ(tree.SearchItem(11), &higher);  // the newest under the next key up
  EXPECT_EQ(tree.SearchItem(21), nullptr);

  // The container found for 15 heads key 20's list. pNext leads to the older container, holding
  // &high.
  const torvane::ITEM_CONTAINER* container = tree.SearchItemContainer(15);
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(torvane::KeyedSearchTree<Mesh*>::ContainerItem(container), &higher);
  ASSERT_EQ(container->pNext, older);
  EXPECT_EQ(torvane::KeyedSearchTree<Mesh*>::ContainerItem(container->pNext), &high);

  EXPECT_TRUE(tree.DeleteItem(older));
  // A container already deleted is refused the second time, and the item count drops by only one.
  EXPECT_FALSE(tree.DeleteItem(older));
  EXPECT_EQ(tree.GetItemNum(), 2u);
}

TEST(CppLayer, PoolHandsOutTypedBlocks) {
  auto pool = torvane::StaticMemoryPool::Create();
  // Blocks of sizeof(Mesh), with only two to hand out. The third Alloc returns null.
  ASSERT_TRUE(pool.Initialize(sizeof(Mesh), 2, 2));
  Mesh* const first = pool.Alloc<Mesh>();
  void* const second = pool.Alloc();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(static_cast<void*>(first), second);
  EXPECT_EQ(pool.Alloc<Mesh>(), nullptr);  // exhausted
  first->id = 7;
  first->radius = 0.5f;
  EXPECT_EQ(pool.GetAllocatedNum(), 2u);

  pool.Free(first);
  // Freed blocks are reused last-in, first-out.
  EXPECT_EQ(pool.Alloc<Mesh>(), first);  // the block freed last comes back first
  // With block checks enabled, freeing second a second time is reported. The allocated count stays
  // at 1, so the repeat release is not counted.
  pool.EnableBlockCheck(true);
  pool.Free(second);
  const std::string report = tv::test::CaptureDebugOutput([&] { pool.Free(second); });
  EXPECT_NE(report.find("Fail to LALFree"), std::string::npos);
  EXPECT_EQ(pool.GetAllocatedNum(), 1u);
}

// ---- The untyped families: every argument reaches its place ----------------------------------

TEST(CppLayer, IndexCreatorHeapAndItemQueueForwardEveryArgument) {
  auto creator = torvane::IndexCreator::Create();
  ASSERT_TRUE(creator.Initialize(2));
  // Indices start at 1, and 0 means none is left. After freeing 1, one index is still in use.
  EXPECT_EQ(creator.AllocIndex(), 1u);
  EXPECT_EQ(creator.AllocIndex(), 2u);
  EXPECT_EQ(creator.AllocIndex(), 0u);
  creator.FreeIndex(1);
  EXPECT_EQ(creator.GetIndexNum(), 1u);

  auto heap = torvane::Heap::Create();
  ASSERT_TRUE(heap.Initialize(0x1000, 0x400, 16, 16, 16, 0));  // four chunks of 256 bytes
  uint32_t error = 0xEEEE;
  // 300 bytes exceeds a 256-byte chunk. The last argument selects the size check, which decides
  // whether the error is SIZE_ABOVE_CHUNK or NO_FIT.
  EXPECT_EQ(heap.Alloc(&error, 300, true), 0u);
  EXPECT_EQ(error, TORVANE_VHP_SIZE_ABOVE_CHUNK);  // larger than a chunk, with the size check
  EXPECT_EQ(heap.Alloc(&error, 300, false), 0u);
  EXPECT_EQ(error, TORVANE_VHP_NO_FIT);  // without it: no block large enough
  uint32_t size = 0;
  // Three units come back as 48 bytes (16 each), at an address inside [0x1000, 0x1400).
  const uint32_t address = heap.AllocUnit(&error, 3, &size, false);
  EXPECT_EQ(error, TORVANE_VHP_OK);
  EXPECT_EQ(size, 48u);
  EXPECT_GE(address, 0x1000u);
  EXPECT_LT(address, 0x1400u);
  heap.Free(address);
  // After the free, a whole-chunk request returns the same address, which shows the freed block
  // merged back into its chunk.
  EXPECT_EQ(heap.Alloc(&error, 256, true), address);  // merged back into its whole chunk

  auto queue = torvane::ItemQueue::Create();
  ASSERT_TRUE(queue.BeginInitialize(2));
  ASSERT_TRUE(queue.SetType(0, sizeof(uint32_t), 70, 2));
  ASSERT_TRUE(queue.SetType(1, sizeof(Mesh), 71, 2));
  ASSERT_NE(queue.EndInitialize(), nullptr);
  const uint32_t word = 0xC0FFEE;
  const Mesh mesh{9, 1.5f};
  // Type 1 is pushed before type 0, so GetItemSeq must return the Mesh first, together with its
  // type and the value 71 set for that type.
  ASSERT_TRUE(queue.PushItem(1, &mesh));
  ASSERT_TRUE(queue.PushItem(0, &word));
  // Type 2 is past the two defined types and is refused, so the item count stays 2.
  EXPECT_FALSE(queue.PushItem(2, &word));
  EXPECT_EQ(queue.GetItemNum(), 2u);
  EXPECT_EQ(queue.GetItemNumWithType(1), 1u);

  uint32_t type = 99, value = 99;
  const void* item = queue.GetItemSeq(&type, &value);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(type, 1u);
  EXPECT_EQ(value, 71u);
  EXPECT_EQ(std::memcmp(item, &mesh, sizeof mesh), 0);
  // GetItem takes the type and the position within that type. Type 0 has one item, so position 1
  // gives null.
  item = queue.GetItem(&value, 0, 0);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(value, 70u);
  EXPECT_EQ(std::memcmp(item, &word, sizeof word), 0);
  EXPECT_EQ(queue.GetItem(&value, 0, 1), nullptr);
  queue.Clear();
  EXPECT_EQ(queue.GetItemNum(), 0u);
}

// ---- Resource cache and deferred calls: release seen through the callbacks -------------------

TEST(CppLayer, CacheUnloadsEveryResourceOnceWhicheverOwnerReleasesIt) {
  // The counters are globals shared with the typed cache tests, so they are zeroed before this
  // test relies on them.
  g_loads = g_unloads = 0;
  // Slots start at 1. Alloc takes each slot's address, and both are 0 again after their resources
  // unload.
  uint32_t slots[2] = {1, 1};
  auto cache = torvane::ResourcePool::Create();
  ASSERT_TRUE(cache.Initialize(4, LoadParam1, CountUnload));
  torvane::RCP_ENTRY* stored = nullptr;
  // The four trailing values go to the load callback, and LoadParam1 returns the first (41) as the
  // resource. stored receives the same entry that Alloc returns.
  torvane::RCP_ENTRY* const entry = cache.Alloc(&slots[0], &stored, 41, 2, 3, 4);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(stored, entry);
  EXPECT_EQ(entry->dwResource, 41u);
  ASSERT_NE(cache.Alloc(&slots[1], nullptr, 42, 0, 0, 0), nullptr);

  torvane::ResourcePool moved = std::move(cache);
  // Assigning over the moved-from owner releases nothing, so no unload runs yet.
  cache = torvane::ResourcePool();  // the moved-from owner holds nothing to unload
  EXPECT_EQ(g_unloads, 0);
  // Resetting the owner that holds the cache unloads each loaded resource exactly once: two loads,
  // two unloads.
  moved.reset();
  EXPECT_EQ(g_loads, 2);
  EXPECT_EQ(g_unloads, 2);
  EXPECT_EQ(slots[0], 0u);
  EXPECT_EQ(slots[1], 0u);
}

// Combines its arguments by position, so the result 123 shows that 1, 2 and 3 arrived in order.
uintptr_t TORVANE_CALL Digits(uintptr_t hundreds, uintptr_t tens, uintptr_t ones) {
  return hundreds * 100 + tens * 10 + ones;
}
uintptr_t TORVANE_CALL Seven() { return 7; }

TEST(CppLayer, TypedPushTakesTheArgumentCountFromTheFunction) {
  auto queue = torvane::DeferredCallQueue::Create();
  ASSERT_TRUE(queue.Initialize(256));
  const uintptr_t args[3] = {1, 2, 3};
  uintptr_t digits = 0, seven = 0, raw = 0;
  // The typed PushDPC takes the argument count from the function's signature: 3 for Digits and 0
  // for Seven.
  ASSERT_TRUE(queue.PushDPC(&Digits, args, &digits, 0));
  ASSERT_TRUE(queue.PushDPC(&Seven, nullptr, &seven, 0));
  // The untyped form needs the count and a cast to DPC_FUNCTION given explicitly, and reaches the
  // same result.
  ASSERT_TRUE(queue.PushDPC(reinterpret_cast<torvane::DPC_FUNCTION>(&Digits), 3, args, &raw, -1));
  // A null function is refused.
  EXPECT_FALSE(queue.PushDPC(nullptr, 0, nullptr, nullptr, 0));
  // Process runs the queued calls and writes each return value through the pointer given when it
  // was pushed.
  queue.Process();
  EXPECT_EQ(digits, 123u);
  EXPECT_EQ(seven, 7u);
  EXPECT_EQ(raw, 123u);
}

torvane::DeferredCallQueue* g_runningQueue = nullptr;
int g_callsMade = 0;
uintptr_t TORVANE_CALL CountCall() { return ++g_callsMade; }
// Resets the owner from inside the queue's own Process run, which frees the queue while its calls
// are still being made.
uintptr_t TORVANE_CALL ResetRunningQueue() {
  g_runningQueue->reset();
  return 0;
}

// The second call resets the owner, so the third call never runs and only one count is made. The
// owner ends null, and the heap count returns to start.
TEST(CppLayer, CallQueueOwnerResetFromItsOwnRunEndsTheRun) {
  const size_t start = HeapBytesInUse();
  auto queue = torvane::DeferredCallQueue::Create();
  ASSERT_TRUE(queue.Initialize(256));
  ASSERT_TRUE(queue.PushDPC(&CountCall, nullptr, nullptr, 0));
  ASSERT_TRUE(queue.PushDPC(&ResetRunningQueue, nullptr, nullptr, 0));
  ASSERT_TRUE(queue.PushDPC(&CountCall, nullptr, nullptr, 0));
  g_runningQueue = &queue;
  g_callsMade = 0;
  queue.Process();  // freed when the run returns
  EXPECT_EQ(g_callsMade, 1);
  EXPECT_FALSE(queue);
  EXPECT_EQ(HeapBytesInUse(), start);
}

}  // namespace

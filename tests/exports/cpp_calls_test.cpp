// The C++ layer's calls for engine code: queued calls of every convention and lambdas, string
// keys, integer ids as items, and heap allocations that give address and status together.
// Each call's effect is checked through the C interface or by what comes back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "torvane.hpp"

namespace {

uintptr_t TORVANE_CALL StdcallDigits(uintptr_t hundreds, uintptr_t tens, uintptr_t ones) {
  return hundreds * 100 + tens * 10 + ones;
}
uintptr_t PlainDigits(uintptr_t hundreds, uintptr_t tens, uintptr_t ones) { return hundreds * 100 + tens * 10 + ones; }
uintptr_t PlainNoArguments() { return 77; }

// Every kind of queued function, each of three words where it takes any: on 32-bit x86 the
// plain ones and the lambdas are cdecl and leave their arguments on the stack, which the run
// must absorb; several calls in one run and a priority order show that it does.
TEST(CppCalls, PushDPCTakesStdcallAndPlainFunctionsAndLambdas) {
  auto queue = torvane::DeferredCallQueue::Create();
  ASSERT_TRUE(queue.Initialize(torvane::TorvaneDPCQBufferSize(8, 3)));
  const uintptr_t args[3] = {1, 2, 3};
  uintptr_t results[6] = {};
  int order = 0, lambdaOrder = -1;
  static int* s_order = nullptr;
  static int* s_lambdaOrder = nullptr;
  s_order = &order;
  s_lambdaOrder = &lambdaOrder;
  ASSERT_TRUE(queue.PushDPC(StdcallDigits, args, &results[0], 5));
  ASSERT_TRUE(queue.PushDPC(&PlainDigits, args, &results[1], 4));
  ASSERT_TRUE(queue.PushDPC(PlainNoArguments, nullptr, &results[2], 3));
  ASSERT_TRUE(queue.PushDPC([](uintptr_t a, uintptr_t b, uintptr_t c) -> uintptr_t { return a + b + c; }, args,
                            &results[3], 2));
  const auto lastFirst = [](uintptr_t word) -> uintptr_t {
    *s_lambdaOrder = (*s_order)++;
    return word * 2;
  };
  ASSERT_TRUE(queue.PushDPC(lastFirst, &args[2], &results[4], 1));
  ASSERT_TRUE(queue.PushDPC(+lastFirst, &args[1], &results[5], 6));  // the lambda made a pointer first
  queue.ProcessWithAscSort();
  EXPECT_EQ(results[0], 123u);
  EXPECT_EQ(results[1], 123u);
  EXPECT_EQ(results[2], 77u);
  EXPECT_EQ(results[3], 6u);
  EXPECT_EQ(results[4], 6u);
  EXPECT_EQ(results[5], 4u);
  EXPECT_EQ(lambdaOrder, 1);  // priority 6 ran last, after priority 1
  EXPECT_EQ(order, 2);

  // The runs can be repeated: the stack is the same after every call.
  results[0] = results[1] = 0;
  queue.Process();
  queue.Process();
  EXPECT_EQ(results[0], 123u);
  EXPECT_EQ(results[1], 123u);
}

TEST(CppCalls, VarKeyHashTakesStringViewKeys) {
  struct Mesh {
    int id;
  } rock{1}, tree{2}, rockToo{3};
  auto hash = torvane::VarKeyBucketHash<Mesh*>::Create();
  ASSERT_TRUE(hash.Initialize(8, 16, 8));
  const std::string path = "meshes/rock.bin";
  ASSERT_NE(hash.Insert(&rock, path), nullptr);
  ASSERT_NE(hash.Insert(&tree, std::string_view("meshes/tree.bin")), nullptr);
  // The view's bytes, not those after it.
  ASSERT_NE(hash.Insert(&rockToo, std::string_view("meshes/rock.binXYZ", 15)), nullptr);
  EXPECT_EQ(hash.Insert(&rock, ""), nullptr);                          // length 0 refused
  EXPECT_EQ(hash.Insert(&rock, "meshes/much/too/long.bin"), nullptr);  // above 16 bytes

  Mesh* found[4] = {};
  ASSERT_EQ(hash.Select(found, 4, "meshes/rock.bin"), 2u);
  EXPECT_EQ(found[0], &rockToo);  // newest first
  EXPECT_EQ(found[1], &rock);
  EXPECT_EQ(hash.Select(found, 4, std::string_view("meshes/rock")), 0u);  // a prefix is another key
  const char withZero[] = {'a', '\0', 'b'};
  ASSERT_NE(hash.Insert(&tree, std::string_view(withZero, 3)), nullptr);  // zero bytes are key bytes
  EXPECT_EQ(hash.Select(found, 4, std::string_view(withZero, 3)), 1u);
  EXPECT_EQ(hash.Select(found, 4, "a"), 0u);

  torvane::VBH_ENTRY* const newest = hash.GetSearchHandle(path);
  ASSERT_NE(newest, nullptr);
  EXPECT_EQ(std::string_view(static_cast<const char*>(hash.GetKeyPtr(newest)), path.size()), path);
  static int s_deleted = 0;
  s_deleted = 0;
  EXPECT_EQ(hash.DeleteWithKey(path, [](uintptr_t) { ++s_deleted; }), 2u);
  EXPECT_EQ(s_deleted, 2);
  EXPECT_EQ(hash.GetSearchHandle(path), nullptr);
}

enum class EntityId : uint32_t { kPlayer = 7, kLast = 0xFFFFFFFF };

TEST(CppCalls, QuickHashAndItemTableHoldIntegerIds) {
  auto table = torvane::ItemTable<uint32_t>::Create();
  ASSERT_TRUE(table.Initialize(3));
  EXPECT_EQ(table.AddItem(0xFFFFFFFFu), 0u);  // the widest id is an item like any other
  EXPECT_EQ(table.AddItem(0u), 1u);
  EXPECT_EQ(table.AddItem(42u), 2u);
  EXPECT_EQ(table.AddItem(43u), torvane::kNoItemIndex);
  EXPECT_EQ(table.GetItem(0), 0xFFFFFFFFu);
  EXPECT_EQ(table.GetItem(2), 42u);
  EXPECT_EQ(table.GetItemSequential(1), 0u);

  auto signedTable = torvane::ItemTable<int32_t>::Create();
  ASSERT_TRUE(signedTable.Initialize(1));
  ASSERT_EQ(signedTable.AddItem(-2), 0u);
  EXPECT_EQ(signedTable.GetItem(0), -2);  // the sign comes back

  auto hash = torvane::QuickBucketHash<EntityId>::Create();
  ASSERT_TRUE(hash.Initialize(4, 4));
  ASSERT_NE(hash.Insert(EntityId::kPlayer, 100), nullptr);
  ASSERT_NE(hash.Insert(EntityId::kLast, 100), nullptr);
  uintptr_t words[3] = {};  // ids are selected as item words, one type on every target
  torvane::QBH_ENTRY* entry = nullptr;
  ASSERT_EQ(hash.Select(&entry, words, 3, 100), 2u);
  EXPECT_EQ(static_cast<EntityId>(words[0]), EntityId::kLast);
  EXPECT_EQ(static_cast<EntityId>(words[1]), EntityId::kPlayer);
  EXPECT_EQ(words[0], uintptr_t{0xFFFFFFFFu});  // the id alone, no sign or garbage above it
  ASSERT_TRUE(hash.Delete(entry));
  EXPECT_EQ(hash.GetAllItem(words, 3), 1u);
  EXPECT_EQ(static_cast<EntityId>(words[0]), EntityId::kLast);
}

TEST(CppCalls, HeapAllocationGivesAddressStatusAndSize) {
  auto heap = torvane::Heap::Create();
  ASSERT_TRUE(heap.Initialize(0x1000, 0x400, 16, 16, 16, 0));  // four chunks of 256 bytes
  struct Case {
    uint32_t size;
    bool checkSize;
    uint32_t status;
    bool allocated;
  };
  const Case cases[] = {
      {300, true, TORVANE_VHP_SIZE_ABOVE_CHUNK, false},
      {300, false, TORVANE_VHP_NO_FIT, false},
      {0x80000000u, false, TORVANE_VHP_NO_FIT, false},
      {100, true, TORVANE_VHP_OK, true},
  };
  for (const Case& c : cases) {
    const torvane::HeapAllocation got = heap.Allocate(c.size, c.checkSize);
    EXPECT_EQ(got.status, c.status) << c.size;
    EXPECT_EQ(got.size, c.size);
    EXPECT_EQ(got.address != 0, c.allocated) << c.size;
    if (got.address != 0) {
      EXPECT_GE(got.address, 0x1000u);
      EXPECT_LE(got.address + got.size, 0x1400u);
    }
  }
  const torvane::HeapAllocation units = heap.AllocateUnits(3, false);
  EXPECT_EQ(units.status, TORVANE_VHP_OK);
  EXPECT_EQ(units.size, 48u);
  EXPECT_NE(units.address, 0u);
  const torvane::HeapAllocation tooMany = heap.AllocateUnits(0x20000000u, true);  // beyond 32 bits
  EXPECT_EQ(tooMany.status, TORVANE_VHP_SIZE_ABOVE_CHUNK);
  EXPECT_EQ(tooMany.size, 0xFFFFFFFFu);
  EXPECT_EQ(tooMany.address, 0u);

  torvane::Heap none;  // a null owner: nothing allocated, and a status that says so
  const torvane::HeapAllocation refused = none.Allocate(16, false);
  EXPECT_EQ(refused.address, 0u);
  EXPECT_EQ(refused.status, TORVANE_VHP_NO_FIT);
}

}  // namespace

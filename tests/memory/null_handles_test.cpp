// Every memory export that takes an object handle refuses a null one: it returns its
// failure value, writes nothing through its other pointers, reports nothing, calls no
// callback, and leaves alone the blocks and entries of live objects passed beside it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "memory/resource_cache.h"
#include "test_support.h"

namespace {

int g_loads = 0;
int g_unloads = 0;

uintptr_t TORVANE_CDECL CountLoad(uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return ++g_loads; }
void TORVANE_CDECL CountUnload(uintptr_t) { ++g_unloads; }

// One call with a null handle; its result as a number (0 for functions that return nothing).
struct NullCall {
  const char* name;
  std::function<uintptr_t()> call;
};

template <typename Fn>
std::function<uintptr_t()> PointerResult(Fn fn) {
  return [fn] { return reinterpret_cast<uintptr_t>(fn()); };
}
template <typename Fn>
std::function<uintptr_t()> NumberResult(Fn fn) {
  return [fn] { return uintptr_t{fn()}; };
}
template <typename Fn>
std::function<uintptr_t()> NoResult(Fn fn) {
  return [fn] {
    fn();
    return uintptr_t{0};
  };
}

TEST(NullHandles, EveryMemoryExportRefusesANullHandle) {
  // Live objects whose blocks and entries are passed beside the null handle.
  CStaticMemoryPool* pool = CreateStaticMemoryPool();
  ASSERT_EQ(InitializeStaticMemoryPool(pool, 16, 4, 16), 1u);
  void* block = LALAlloc(pool);
  ASSERT_NE(block, nullptr);
  CResourcePool* cache = CreateResourcePool();
  ASSERT_EQ(RCPInitialize(cache, 4, CountLoad, CountUnload), 1u);
  uint32_t ownerSlot = 1;
  RCP_ENTRY* entry = RCPAlloc(cache, &ownerSlot, nullptr, 0, 0, 0, 0);
  ASSERT_NE(entry, nullptr);
  g_loads = 0;
  g_unloads = 0;

  // What a refused call must not write.
  constexpr uint32_t kUntouched = 0xC0FFEE;
  uint32_t error = kUntouched, size = kUntouched, newSlot = kUntouched;
  RCP_ENTRY* entryOut = nullptr;

  const NullCall calls[] = {
      {"InitializeStaticMemoryPool", NumberResult([] { return InitializeStaticMemoryPool(nullptr, 16, 4, 16); })},
      {"LALAlloc", PointerResult([] { return LALAlloc(nullptr); })},
      {"LALFree", NoResult([&] { LALFree(nullptr, block); })},
      {"LALFreeWithCheck", NoResult([&] { LALFreeWithCheck(nullptr, block); })},
      {"LALEnableBlockCheck", NoResult([] { LALEnableBlockCheck(nullptr, 1); })},
      {"LALGetAllocatedNum", NumberResult([] { return LALGetAllocatedNum(nullptr); })},
      {"ReleaseStaticMemoryPool", NoResult([] { ReleaseStaticMemoryPool(nullptr); })},

      {"RCPInitialize", NumberResult([] { return RCPInitialize(nullptr, 4, CountLoad, CountUnload); })},
      {"RCPAlloc", PointerResult([&] { return RCPAlloc(nullptr, &newSlot, &entryOut, 1, 2, 3, 4); })},
      {"RCPFree", NoResult([&] { RCPFree(nullptr, entry); })},
      {"RCPFreeAll", NoResult([] { RCPFreeAll(nullptr); })},
      {"RCPRelease", NoResult([] { RCPRelease(nullptr); })},

      {"ICInitialize", NumberResult([] { return ICInitialize(nullptr, 4); })},
      {"ICAllocIndex", NumberResult([] { return ICAllocIndex(nullptr); })},
      {"ICFreeIndex", NoResult([] { ICFreeIndex(nullptr, 1); })},
      {"ICGetIndexNum", NumberResult([] { return ICGetIndexNum(nullptr); })},
      {"ICRelease", NoResult([] { ICRelease(nullptr); })},

      {"VHPInitialize", NumberResult([] { return VHPInitialize(nullptr, 0x1000, 4096, 64, 16, 64, 0); })},
      {"VHPAlloc", NumberResult([&] { return VHPAlloc(nullptr, &error, 16, 0); })},
      {"VHPAllocUnit", NumberResult([&] { return VHPAllocUnit(nullptr, &error, 2, &size, 0); })},
      {"VHPFree", NoResult([] { VHPFree(nullptr, 0x1000); })},
      {"VHPDBGAlloc", NumberResult([&] { return VHPDBGAlloc(nullptr, &error, 16, 1); })},
      {"VHPDBGAllocUnit", NumberResult([&] { return VHPDBGAllocUnit(nullptr, &error, 2, &size, 1); })},
      {"VHPDBGFree", NoResult([] { VHPDBGFree(nullptr, 0x1000); })},
      {"VHPHeapCheck", NoResult([] { VHPHeapCheck(nullptr); })},
      {"VHPLeakCheck", NoResult([] { VHPLeakCheck(nullptr); })},
      {"VHPReleaseHeap", NoResult([] { VHPReleaseHeap(nullptr); })},
  };
  for (const NullCall& c : calls) {
    SCOPED_TRACE(c.name);
    uintptr_t result = 1;
    EXPECT_EQ(tv::test::CaptureDebugOutput([&] { result = c.call(); }), "");
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(error, kUntouched);
    EXPECT_EQ(size, kUntouched);
    EXPECT_EQ(newSlot, kUntouched);
    EXPECT_EQ(entryOut, nullptr);
    EXPECT_EQ(g_loads, 0);
    EXPECT_EQ(g_unloads, 0);
  }

  // The live objects are as they were: the block is still held, the entry still loaded.
  EXPECT_EQ(LALGetAllocatedNum(pool), 1u);
  EXPECT_EQ(ownerSlot, 1u);
  EXPECT_EQ(entry->link.pThisEntry, entry);
  EXPECT_EQ(cache->pNewestLink, &entry->link);
  ReleaseStaticMemoryPool(pool);
  RCPRelease(cache);
  EXPECT_EQ(g_unloads, 1);
}

}  // namespace

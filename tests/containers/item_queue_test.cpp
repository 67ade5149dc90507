// Typed item queue: buffer size and record layout, per-type limits, sequential and
// per-type reads, clearing, the initialisation calls out of order, and no allocation after
// initialisation.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "containers/item_queue.h"
#include "item_queue_model.h"
#include "platform/general_heap.h"

namespace {

using tv::test::ItemQueueModel;

constexpr uint32_t kValue0 = 0x1000;
constexpr uint32_t kValue1 = 0x2001;

struct Wide {
  uint32_t a, b;
};
struct Narrow {
  uint8_t x, y;
};

// Type 0: 8-byte items, room for 2; type 1: 2-byte items, room for 3. The model of the
// stress program and the fuzzer takes the same calls.
class ItemQueueTest : public ::testing::Test {
 protected:
  // The queue is created when the fixture is constructed, before SetUp runs, so SetUp's first
  // assertion is the one that catches a failed CreateItemQueue.
  CItemQueue* queue = CreateItemQueue();
  uint8_t* buffer = nullptr;
  // A reference model that gets the same calls as the queue; PushWide and PushNarrow check that
  // both accept or refuse each push alike, and several tests compare its sizes and offsets with
  // the queue's.
  ItemQueueModel model;

  void SetUp() override {
    ASSERT_NE(queue, nullptr);
    // Set-up order is BeginInitialize with the type count, one SetType per type, then
    // EndInitialize, which sizes and returns the buffer that every record lives in.
    ASSERT_EQ(BeginInitialize(queue, 2), 1u);
    ASSERT_EQ(SetType(queue, 0, sizeof(Wide), kValue0, 2), 1u);
    ASSERT_EQ(SetType(queue, 1, sizeof(Narrow), kValue1, 3), 1u);
    buffer = static_cast<uint8_t*>(EndInitialize(queue));
    ASSERT_NE(buffer, nullptr);
    model.BeginInitialize(2);
    model.SetType(0, sizeof(Wide), kValue0, 2);
    model.SetType(1, sizeof(Narrow), kValue1, 3);
    ASSERT_TRUE(model.EndInitialize());
  }
  void TearDown() override { ReleaseItemQueue(queue); }

  // Each Wide item is {a, ~a}, so a read can check both halves; for example, a = 10 gives b =
  // 0xFFFFFFF5.
  uint32_t PushWide(uint32_t a) {
    const Wide item{a, ~a};
    const uint32_t pushed = PushItem(queue, 0, &item);
    // The model answers with a bool, so it is turned into 1 or 0 to compare with the queue's
    // result.
    EXPECT_EQ(model.PushItem(0, reinterpret_cast<const uint8_t*>(&item)) ? 1u : 0u, pushed) << "the model";
    return pushed;
  }
  uint32_t PushNarrow(uint8_t x) {
    // The second byte is x + 1 cut to eight bits, so it wraps to 0 when x is 255.
    const Narrow item{x, static_cast<uint8_t>(x + 1)};
    const uint32_t pushed = PushItem(queue, 1, &item);
    EXPECT_EQ(model.PushItem(1, reinterpret_cast<const uint8_t*>(&item)) ? 1u : 0u, pushed) << "the model";
    return pushed;
  }
  // Pushes 0, 1, 0, 1, 1 with recognisable contents.
  void PushBatch() {
    // Two Wide and three Narrow pushes fill both types exactly to their maximums, which the limit
    // and Clear tests rely on.
    ASSERT_EQ(PushWide(10), 1u);
    ASSERT_EQ(PushNarrow(20), 1u);
    ASSERT_EQ(PushWide(11), 1u);
    ASSERT_EQ(PushNarrow(21), 1u);
    ASSERT_EQ(PushNarrow(22), 1u);
  }
  // The snapshot holds the queue object, the whole buffer and every type record, so a refused push
  // that wrote anything, even a pointer or a counter, shows as a difference.
  std::vector<uint8_t> Snapshot() const {
    std::vector<uint8_t> bytes;
    auto append = [&bytes](const void* from, size_t size) {
      const size_t at = bytes.size();
      bytes.resize(at + size);
      std::memcpy(bytes.data() + at, from, size);
    };
    append(queue, sizeof(CItemQueue));
    append(queue->pBuffer, queue->dwBufferSize);
    for (uint32_t t = 0; t < queue->dwTypeNum; ++t) append(&queue->pTypes[t], sizeof(ITEM_TYPE));
    return bytes;
  }
};

// The queue's records are packed, so their pointer fields are read by value, never bound
// to a reference (as the test macros would).
uint8_t* BufferOf(const CItemQueue* queue) { return queue->pBuffer; }

Wide WideAt(const void* p) {
  Wide w;
  // Records are a 4-byte type number followed by the item, and Narrow items are 2 bytes, so a Wide
  // item can start at an address that is not 4-aligned; for example, the third item starts 18
  // bytes after the first.
  std::memcpy(&w, p, sizeof w);  // items need not be aligned
  return w;
}

TEST_F(ItemQueueTest, TheBufferHoldsEveryTypeAtItsMaximum) {
  // Each record is the item size plus a 4-byte type number, taken at the type's maximum count: 12
  // * 2 + 6 * 3 = 42.
  EXPECT_EQ(queue->dwBufferSize, (8u + 4) * 2 + (2u + 4) * 3);  // 42
  EXPECT_EQ(model.BufferSize(), std::optional<uint32_t>(42));
  EXPECT_EQ(BufferOf(queue), buffer);
  // Calling EndInitialize again returns the same buffer and leaves its size unchanged.
  EXPECT_EQ(EndInitialize(queue), buffer);  // a second call adds nothing
  EXPECT_EQ(queue->dwBufferSize, 42u);
}

TEST_F(ItemQueueTest, RecordsLieBackToBackBehindTheirTypeNumbers) {
  PushBatch();
  uint32_t type, value;
  std::vector<uint8_t*> items;
  while (void* item = GetItemSeq(queue, &type, &value)) items.push_back(static_cast<uint8_t*>(item));
  ASSERT_EQ(items.size(), 5u);
  // The first item starts right after its own 4-byte type number.
  EXPECT_EQ(items[0], buffer + 4);
  EXPECT_EQ(items[1], items[0] + 12);  // 8 item bytes, then 4 for the next type number
  // A Narrow record takes 2 item bytes and then 4 for the next type number.
  EXPECT_EQ(items[2], items[1] + 6);
  EXPECT_EQ(items[2], items[0] + 18);
  // The write position sits just past the last item's bytes, with no trailing padding.
  EXPECT_EQ(items[4] + 2, buffer + queue->dwWritePos);
  const uint32_t types[] = {0, 1, 0, 1, 1};
  for (size_t k = 0; k < 5; ++k) {
    uint32_t stored;
    // The type number is read by copying, because it too may be unaligned.
    std::memcpy(&stored, items[k] - 4, sizeof stored);
    EXPECT_EQ(stored, types[k]) << k;
    EXPECT_EQ(items[k], buffer + model.Items()[k].ItemOffset()) << "the model's layout, " << k;
  }
}

TEST_F(ItemQueueTest, EachTypeStopsAtItsMaximumAlone) {
  PushBatch();
  const auto before = Snapshot();
  EXPECT_EQ(PushWide(12), 0u);
  EXPECT_EQ(PushNarrow(23), 0u);
  // A refused push leaves every byte of the queue, the buffer and the type records unchanged.
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(GetItemNum(queue), 5u);
  EXPECT_EQ(GetItemNumWithType(queue, 0), 2u);
  EXPECT_EQ(GetItemNumWithType(queue, 1), 3u);
}

TEST_F(ItemQueueTest, SequentialReadsFollowPushOrderAndCanStartAgain) {
  PushBatch();
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const uint32_t types[] = {0, 1, 0, 1, 1};
    const uint32_t contents[] = {10, 20, 11, 21, 22};
    for (size_t k = 0; k < 5; ++k) {
      // The value 99 is a sentinel that shows whether GetItemSeq wrote its outputs.
      uint32_t type = 99, value = 99;
      const void* item = GetItemSeq(queue, &type, &value);
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(type, types[k]);
      EXPECT_EQ(value, type == 0 ? kValue0 : kValue1);
      if (type == 0) {
        EXPECT_EQ(WideAt(item).a, contents[k]);
        EXPECT_EQ(WideAt(item).b, ~contents[k]);
      } else {
        EXPECT_EQ(static_cast<const uint8_t*>(item)[0], contents[k]);
        EXPECT_EQ(static_cast<const uint8_t*>(item)[1], contents[k] + 1);
      }
    }
    uint32_t type = 99, value = 99;
    EXPECT_EQ(GetItemSeq(queue, &type, &value), nullptr);
    EXPECT_EQ(type, 99u);  // outputs untouched at the end
    EXPECT_EQ(value, 99u);
    // Rewinding makes the second pass see the same five items in push order.
    ResetReadPosition(queue);
  }
  EXPECT_NE(GetItemSeq(queue, nullptr, nullptr), nullptr);  // outputs may be left out
}

// Reaching the end does not fix the read position: an item pushed afterwards is returned by the
// next read.
TEST_F(ItemQueueTest, ReadsSeeItemsPushedAfterThem) {
  PushWide(1);
  uint32_t type, value;
  EXPECT_NE(GetItemSeq(queue, &type, &value), nullptr);
  EXPECT_EQ(GetItemSeq(queue, &type, &value), nullptr);
  PushNarrow(2);
  const void* item = GetItemSeq(queue, &type, &value);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(type, 1u);
  EXPECT_EQ(static_cast<const uint8_t*>(item)[0], 2u);
}

TEST_F(ItemQueueTest, GetItemFindsTheNthItemOfAType) {
  PushBatch();
  std::vector<void*> inOrder;
  uint32_t type, value;
  while (void* item = GetItemSeq(queue, &type, &value)) inOrder.push_back(item);
  value = 0;
  // The last argument counts items of that type from zero, so index 2 of type 1 is the third
  // Narrow, which was the fifth push overall.
  EXPECT_EQ(GetItem(queue, &value, 1, 2), inOrder[4]);  // the fifth item pushed
  EXPECT_EQ(value, kValue1);
  EXPECT_EQ(GetItem(queue, &value, 0, 1), inOrder[2]);
  EXPECT_EQ(value, kValue0);
  EXPECT_EQ(GetItem(queue, nullptr, 1, 0), inOrder[1]);
  // Out of range: null, output untouched.
  value = 77;
  // Type 0 holds only two items, and type 2 is at the type count of 2, so both reads are out of
  // range.
  EXPECT_EQ(GetItem(queue, &value, 0, 2), nullptr);
  EXPECT_EQ(GetItem(queue, &value, 2, 0), nullptr);
  EXPECT_EQ(value, 77u);
}

TEST_F(ItemQueueTest, ClearForgetsTheItemsAndKeepsTheRoom) {
  PushBatch();
  std::vector<void*> first;
  uint32_t type, value;
  while (void* item = GetItemSeq(queue, &type, &value)) first.push_back(item);
  Clear(queue);
  // The model is cleared as well, so that the pushes in PushBatch still match it.
  model.Clear();
  EXPECT_EQ(GetItemNum(queue), 0u);
  EXPECT_EQ(GetItemNumWithType(queue, 0), 0u);
  EXPECT_EQ(GetItemNumWithType(queue, 1), 0u);
  EXPECT_EQ(GetItemSeq(queue, &type, &value), nullptr);
  EXPECT_EQ(GetItem(queue, &value, 0, 0), nullptr);
  PushBatch();
  std::vector<void*> second;
  while (void* item = GetItemSeq(queue, &type, &value)) second.push_back(item);
  // Clear rewinds to the start of the same buffer, so the pushes land at the same addresses as
  // before.
  EXPECT_EQ(second, first);
}

TEST_F(ItemQueueTest, TypeNumbersOutOfRangeAreRefused) {
  const Wide item{1, 2};
  EXPECT_EQ(PushItem(queue, 2, &item), 0u);
  EXPECT_EQ(PushItem(queue, 0xFFFFFFFFu, &item), 0u);
  EXPECT_EQ(GetItemNumWithType(queue, 2), 0u);
  EXPECT_EQ(GetItemNum(queue), 0u);
}

// Type 1 is never defined, so it adds nothing to the buffer and holds no items.
TEST(ItemQueue, ATypeNeverDefinedHoldsNothing) {
  CItemQueue* queue = CreateItemQueue();
  BeginInitialize(queue, 3);
  SetType(queue, 0, 4, 0, 1);
  SetType(queue, 2, 4, 0, 1);
  EXPECT_EQ(SetType(queue, 3, 4, 0, 1), 0u);  // equal to the type count
  ASSERT_NE(EndInitialize(queue), nullptr);
  // Two records of 4 + 4 bytes, one item each: 16 bytes.
  EXPECT_EQ(queue->dwBufferSize, 16u);
  const uint32_t item = 5;
  EXPECT_EQ(PushItem(queue, 1, &item), 0u);
  EXPECT_EQ(PushItem(queue, 0, &item), 1u);
  EXPECT_EQ(PushItem(queue, 2, &item), 1u);
  EXPECT_EQ(GetItemNum(queue), 2u);
  ReleaseItemQueue(queue);

  ItemQueueModel model;
  model.BeginInitialize(3);
  model.SetType(0, 4, 0, 1);
  model.SetType(2, 4, 0, 1);
  EXPECT_EQ(model.SetType(3, 4, 0, 1), 0u);
  EXPECT_EQ(model.BufferSize(), std::optional<uint32_t>(16));
  ASSERT_TRUE(model.EndInitialize());
  const auto* bytes = reinterpret_cast<const uint8_t*>(&item);
  EXPECT_FALSE(model.PushItem(1, bytes));
  EXPECT_TRUE(model.PushItem(0, bytes));
  EXPECT_TRUE(model.PushItem(2, bytes));
}

TEST(ItemQueue, InitialisationCallsOutOfOrder) {
  CItemQueue* queue = CreateItemQueue();
  ASSERT_EQ(BeginInitialize(queue, 2), 1u);
  EXPECT_EQ(BeginInitialize(queue, 5), 0u);  // a second time: the two types stay
  EXPECT_EQ(queue->dwTypeNum, 2u);
  ASSERT_EQ(SetType(queue, 0, 100, 1, 50), 1u);
  // The second definition replaces the first completely, so the buffer is sized from 4-byte items
  // with a maximum of 2: (4 + 4) * 2 = 16.
  ASSERT_EQ(SetType(queue, 0, 4, 7, 2), 1u);  // redefined before the buffer exists
  const uint32_t item = 3;
  EXPECT_EQ(PushItem(queue, 0, &item), 0u);  // no buffer yet
  uint8_t* buffer = static_cast<uint8_t*>(EndInitialize(queue));
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(queue->dwBufferSize, 16u);
  // Once the buffer exists, SetType is refused and type 1 keeps a maximum of 0.
  EXPECT_EQ(SetType(queue, 1, 4, 0, 1000), 0u);  // the buffer is sized already
  EXPECT_EQ(queue->pTypes[1].dwMaxItemNum, 0u);
  EXPECT_EQ(EndInitialize(queue), buffer);
  EXPECT_EQ(queue->dwBufferSize, 16u);
  EXPECT_EQ(BeginInitialize(queue, 5), 0u);
  EXPECT_EQ(PushItem(queue, 0, &item), 1u);
  EXPECT_EQ(PushItem(queue, 0, &item), 1u);
  // The third push is refused because type 0 allows only two items.
  EXPECT_EQ(PushItem(queue, 0, &item), 0u);
  uint32_t value = 0;
  GetItem(queue, &value, 0, 0);
  // The value returned is the 7 from the redefinition, not the 1 from the first call.
  EXPECT_EQ(value, 7u);
  ReleaseItemQueue(queue);

  // The model, through the same calls.
  ItemQueueModel model;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&item);
  EXPECT_EQ(model.BeginInitialize(2), 1u);
  EXPECT_EQ(model.BeginInitialize(5), 0u);
  EXPECT_EQ(model.SetType(0, 100, 1, 50), 1u);
  EXPECT_EQ(model.SetType(0, 4, 7, 2), 1u);
  EXPECT_FALSE(model.PushItem(0, bytes));
  EXPECT_TRUE(model.EndInitialize());
  EXPECT_EQ(model.BufferSize(), std::optional<uint32_t>(16));
  EXPECT_EQ(model.SetType(1, 4, 0, 1000), 0u);
  EXPECT_EQ(model.BufferSize(), std::optional<uint32_t>(16));
  EXPECT_TRUE(model.PushItem(0, bytes));
  EXPECT_TRUE(model.PushItem(0, bytes));
  EXPECT_FALSE(model.PushItem(0, bytes));
  EXPECT_EQ(model.UserValue(0), 7u);
}

TEST(ItemQueue, ABufferTooLargeForItsSizeFieldIsRefused) {
  CItemQueue* queue = CreateItemQueue();
  BeginInitialize(queue, 2);
  // Each record alone fits in 32 bits; only the sum overflows dwBufferSize, so EndInitialize
  // refuses it and allocates nothing.
  SetType(queue, 0, 0x80000000u, 0, 1);
  SetType(queue, 1, 0x80000000u, 0, 1);  // together 2^32 + 8 bytes
  EXPECT_EQ(EndInitialize(queue), nullptr);
  EXPECT_EQ(BufferOf(queue), nullptr);
  const uint8_t item[4] = {};
  EXPECT_EQ(PushItem(queue, 0, item), 0u);
  // The caller may still define smaller types and try again.
  EXPECT_EQ(SetType(queue, 0, 4, 0, 1), 1u);
  EXPECT_EQ(SetType(queue, 1, 4, 0, 1), 1u);
  EXPECT_NE(EndInitialize(queue), nullptr);
  EXPECT_EQ(PushItem(queue, 0, item), 1u);
  ReleaseItemQueue(queue);

  ItemQueueModel model;
  model.BeginInitialize(2);
  model.SetType(0, 0x80000000u, 0, 1);
  model.SetType(1, 0x80000000u, 0, 1);
  EXPECT_FALSE(model.EndInitialize());
  EXPECT_FALSE(model.PushItem(0, item));
  EXPECT_EQ(model.SetType(0, 4, 0, 1), 1u);
  EXPECT_EQ(model.SetType(1, 4, 0, 1), 1u);
  EXPECT_TRUE(model.EndInitialize());
  EXPECT_TRUE(model.PushItem(0, item));
}

// A type of 2^32 - 1 byte items, at most 2^32 - 2 of them: the product of record size and
// count passes 2^64 and wraps to 2^32 - 6. The queue is built by hand, since the type's
// pointer array (32 GiB on x86-64) is more than a test machine can allocate.
TEST(ItemQueue, ABufferWhoseSizeWrapsPastSixtyFourBitsIsRefused) {
  ITEM_TYPE type{};
  type.dwMaxItemNum = 0xFFFFFFFEu;
  type.dwItemSize = 0xFFFFFFFFu;
  CItemQueue queue{};
  queue.dwTypeNum = 1;
  queue.pTypes = &type;
  void* buffer = EndInitialize(&queue);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_TRUE(queue.pBuffer == nullptr);  // a packed field: compared, not bound to a reference
  // Whatever EndInitialize returned is freed, so a buffer handed out against the expectation is
  // not leaked.
  tv::GeneralFree(buffer);

  // The model sums without wrapping.
  ItemQueueModel model;
  model.BeginInitialize(1);
  model.SetType(0, 0xFFFFFFFFu, 0, 0xFFFFFFFEu);
  // The model reports that no 32-bit size exists instead of a wrapped one.
  EXPECT_EQ(model.BufferSize(), std::nullopt);
  EXPECT_FALSE(model.EndInitialize());
}

TEST(ItemQueue, NothingIsAllocatedAfterInitialisation) {
  CItemQueue* queue = CreateItemQueue();
  BeginInitialize(queue, 2);
  SetType(queue, 0, 3, 0, 100);
  // A zero-size item still takes a 4-byte record for its type number, so this type occupies 400
  // bytes of the buffer and its items are pushed from a null pointer.
  SetType(queue, 1, 0, 0, 100);  // zero-size items carry only their type
  EndInitialize(queue);
  // The library's heap counter is read only after the buffer exists, so only allocations made
  // during use are counted.
  const uint64_t before = tv::GeneralAllocCount();
  const uint8_t bytes[3] = {1, 2, 3};
  for (int round = 0; round < 3; ++round) {
    // One hundred pushes of each type fill both types exactly; each round then covers sequential
    // reads, an indexed read of the last item, rewinding and clearing.
    for (int k = 0; k < 100; ++k) {
      PushItem(queue, 0, bytes);
      PushItem(queue, 1, nullptr);
    }
    uint32_t type, value;
    while (GetItemSeq(queue, &type, &value) != nullptr) {
    }
    GetItem(queue, &value, 0, 99);
    ResetReadPosition(queue);
    Clear(queue);
  }
  // An unchanged count shows that none of the calls in the loop took memory from the library's
  // heap.
  EXPECT_EQ(tv::GeneralAllocCount(), before);
  ReleaseItemQueue(queue);
}

}  // namespace

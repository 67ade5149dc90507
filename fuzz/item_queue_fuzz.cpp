// Typed item queue (CreateItemQueue ... ReleaseItemQueue) against the model of
// tests/support: the type definitions and the items pushed since the last Clear, in push
// order, each where the buffer layout of torvane.h puts it.
//
// Each check compares addresses, the type number in front of each item, the item bytes,
// the type's value, the counts, the read position of GetItemSeq, and the refusals: types
// out of range or undefined, full types, calls in the wrong phase, and buffers whose size
// does not fit 32 bits. Item data are passed in heap blocks of exactly the item size, so a
// read past an item is caught.
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "fuzz_support.h"
#include "item_queue_model.h"
#include "torvane.h"

namespace {

using tv::test::ItemQueueModel;
using Item = ItemQueueModel::Item;

// The largest buffer the harness lets EndInitialize allocate; sizes between this and
// 4 GiB are never requested, larger ones must be refused without allocating.
constexpr uint64_t kLargestBuffer = 1 << 20;

constexpr uint32_t kUnwritten = 0xA5A5A5A5u;

// The operations an input chooses from; the more often one is listed, the likelier it is.
enum class Op { kBegin, kSetType, kEnd, kPush, kReadNext, kResetRead, kClear, kGetItem, kSetUp };
constexpr Op kOps[] = {
    Op::kBegin, Op::kSetType, Op::kSetType, Op::kEnd,
    Op::kPush, Op::kPush, Op::kPush, Op::kPush,
    Op::kPush, Op::kReadNext, Op::kReadNext, Op::kReadNext,
    Op::kResetRead, Op::kClear, Op::kGetItem, Op::kSetUp};

struct Harness {
  fuzz::ByteReader in{nullptr, 0};
  CItemQueue* queue = nullptr;
  ItemQueueModel model;
  bool endFailed = false;  // EndInitialize refused: no further setup is tried
  uint8_t* buffer = nullptr;

  uint32_t TypeNum() const { return static_cast<uint32_t>(model.Types().size()); }

  uint32_t PickType() {
    // Mostly the types there are, sometimes the first index past them or far past them.
    const uint32_t pick = in.Below(10);
    if (pick == 8) return TypeNum();
    if (pick == 9) return 0xFFFFFFFFu;
    return TypeNum() == 0 ? 0 : pick % TypeNum();
  }

  // ---- Checks ---------------------------------------------------------------------------

  void CheckItemAt(const uint8_t* address, const Item& item, const char* what) const {
    if (address != buffer + item.ItemOffset()) fuzz::Fail("%s: item address differs from the packed layout", what);
    uint32_t typeNumber;
    std::memcpy(&typeNumber, address - 4, sizeof typeNumber);
    if (typeNumber != item.type) fuzz::Fail("%s: the record's type number differs", what);
    if (!item.bytes.empty() && std::memcmp(address, item.bytes.data(), item.bytes.size()) != 0) {
      fuzz::Fail("%s: item bytes differ", what);
    }
  }

  void CheckGetItem(uint32_t type, uint32_t index) const {
    uint32_t user = kUnwritten;
    const auto* address = static_cast<const uint8_t*>(GetItem(queue, &user, type, index));
    const Item* want = model.ItemOfType(type, index);
    if (want == nullptr) {
      fuzz::Expect(address == nullptr && user == kUnwritten,
                   "GetItem found an item the model lacks, or wrote the value");
      return;
    }
    fuzz::Expect(address != nullptr, "GetItem lost an item");
    fuzz::Expect(user == model.UserValue(type), "GetItem gave the wrong type value");
    CheckItemAt(address, *want, "GetItem");
  }

  void CheckAll() const {
    fuzz::Expect(GetItemNum(queue) == model.ItemNum(), "GetItemNum differs");
    for (uint32_t type = 0; type <= TypeNum(); ++type) {
      const uint32_t count = model.ItemNumWithType(type);
      fuzz::Expect(GetItemNumWithType(queue, type) == count, "GetItemNumWithType differs");
      for (uint32_t index = 0; index <= count; ++index) CheckGetItem(type, index);
    }
    fuzz::Expect(GetItemNumWithType(queue, 0xFFFFFFFFu) == 0, "GetItemNumWithType of a type far out of range");
  }

  // ---- Operations -----------------------------------------------------------------------

  void Begin() {
    const uint32_t typeNum = in.Below(6);
    const uint32_t result = BeginInitialize(queue, typeNum);
    fuzz::Trace("BeginInitialize(%u) = %u", typeNum, result);
    if (result != model.BeginInitialize(typeNum)) {
      fuzz::Fail(result != 0 ? "BeginInitialize accepted a second call" : "BeginInitialize refused");
    }
  }

  void DefineType() {
    if (endFailed) return;
    static const uint32_t kHugeSizes[] = {0xFFFFFFFFu, 0xFFFFFFFCu, 0x7FFFFFFEu, 0x40000000u};
    const uint32_t type = PickType();
    const bool huge = in.Below(8) == 0;
    const uint32_t itemSize = huge ? in.OneOf(kHugeSizes) : in.Below(20);
    const uint32_t maxItemNum = in.Below(8) == 0 ? in.Below(300) : in.Below(6);
    const uint32_t userValue = in.Word();
    const uint32_t result = SetType(queue, type, itemSize, userValue, maxItemNum);
    fuzz::Trace("SetType(%u, size %u, value %#x, max %u) = %u", type, itemSize, userValue, maxItemNum, result);
    if (result != model.SetType(type, itemSize, userValue, maxItemNum)) {
      fuzz::Fail(result != 0 ? "SetType accepted a type out of range or a call after EndInitialize"
                             : "SetType refused");
    }
  }

  void End() {
    if (!model.Begun() || endFailed) return;
    const std::optional<uint32_t> size = model.BufferSize();
    if (!model.Ended() && size && *size > kLargestBuffer) return;  // would really allocate it
    const bool endedBefore = model.Ended();
    auto* result = static_cast<uint8_t*>(EndInitialize(queue));
    fuzz::Trace("EndInitialize() = %p (model size %lld)", static_cast<void*>(result),
                size ? static_cast<long long>(*size) : -1LL);
    const bool ended = model.EndInitialize();
    if (endedBefore) {
      fuzz::Expect(result == buffer, "a second EndInitialize gave another buffer");
      return;
    }
    if (!ended) {
      fuzz::Expect(result == nullptr, "EndInitialize accepted a buffer beyond 32 bits");
      endFailed = true;
      return;
    }
    fuzz::Expect(result != nullptr, "EndInitialize refused a small buffer");
    buffer = result;
  }

  void Push() {
    const uint32_t type = PickType();
    const uint32_t itemSize = type < TypeNum() ? model.Types()[type].itemSize : 0;
    // Item sizes are below 20 or at least 1 GiB, and a queue whose buffer has room for an
    // item of 1 GiB is never ended: an item that can be pushed is a small one.
    std::vector<uint8_t> bytes(model.Ended() && itemSize <= 64 ? itemSize : 0);
    for (uint8_t& b : bytes) b = in.Byte();
    auto exact = std::make_unique<uint8_t[]>(bytes.size() + (bytes.empty() ? 1 : 0));
    if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
    const uint32_t result = PushItem(queue, type, exact.get());
    fuzz::Trace("PushItem(%u, %zu bytes) = %u", type, bytes.size(), result);
    if (!model.PushItem(type, exact.get())) {
      fuzz::Expect(result == 0, "PushItem accepted an item with no room, type or buffer");
      return;
    }
    fuzz::Expect(result == 1, "PushItem refused an item with room");
  }

  void ReadNext() {
    uint32_t type = kUnwritten;
    uint32_t user = kUnwritten;
    const bool wantType = in.Below(4) != 0;
    const bool wantUser = in.Below(4) != 0;
    const auto* address =
        static_cast<const uint8_t*>(GetItemSeq(queue, wantType ? &type : nullptr, wantUser ? &user : nullptr));
    fuzz::Trace("GetItemSeq() = %p", static_cast<const void*>(address));
    const Item* item = model.NextItem();
    if (item == nullptr) {
      fuzz::Expect(address == nullptr && type == kUnwritten && user == kUnwritten,
                   "GetItemSeq returned or wrote something after the last item");
      return;
    }
    fuzz::Expect(address != nullptr, "GetItemSeq stopped before the last item");
    CheckItemAt(address, *item, "GetItemSeq");
    if (wantType) fuzz::Expect(type == item->type, "GetItemSeq gave the wrong type");
    if (wantUser) fuzz::Expect(user == model.UserValue(item->type), "GetItemSeq gave the wrong type value");
  }

  void Run() {
    queue = CreateItemQueue();
    fuzz::Expect(queue != nullptr, "CreateItemQueue failed");
    for (int op = 0; op < fuzz::kMaxOperations && !in.AtEnd(); ++op) {
      switch (in.OneOf(kOps)) {
        case Op::kBegin: Begin(); break;
        case Op::kSetType: DefineType(); break;
        case Op::kEnd: End(); break;
        case Op::kPush: Push(); break;
        case Op::kReadNext: ReadNext(); break;
        case Op::kResetRead:
          fuzz::Trace("ResetReadPosition");
          ResetReadPosition(queue);
          model.ResetReadPosition();
          break;
        case Op::kClear:
          fuzz::Trace("Clear");
          Clear(queue);
          model.Clear();
          break;
        case Op::kGetItem: {
          const uint32_t type = PickType();
          const uint32_t index = in.Below(8);
          fuzz::Trace("GetItem(%u, %u)", type, index);
          CheckGetItem(type, index);
          break;
        }
        case Op::kSetUp:
          // The usual calling order in one step, so that short inputs reach the pushes.
          Begin();
          DefineType();
          DefineType();
          End();
          break;
      }
      CheckAll();
    }
    ReleaseItemQueue(queue);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::RunInput<Harness>(data, size);
}

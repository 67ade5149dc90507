// Typed item queue against the model of tests/support. Checks: the limits of every type,
// refusals before the buffer exists and after a buffer size that does not fit 32 bits, the
// exact address of every item (records back to back), sequential and per-type reads, and
// that every item's record (type word and bytes) stays intact.
#include <cstring>

#include "item_queue_model.h"
#include "stress.h"

namespace stress {

namespace {

using tv::test::ItemQueueModel;
using QueuedItem = ItemQueueModel::Item;

class ItemQueueFamily : public Family {
 public:
  ItemQueueFamily() { Recreate(); }
  ~ItemQueueFamily() override { ReleaseItemQueue(queue_); }
  const char* Name() const override { return "typed item queue"; }

  // Out of 100: 3 recreate, 47 push, 22 sequential read, 16 read by type, 4 reset the read
  // position, 5 clear, 3 repeated initialisation calls.
  void Step() override {
    Rng& r = Random();
    const uint32_t op = r.Below(100);
    if (op < 3) {
      OpScope scope("recreate");
      ReleaseItemQueue(queue_);
      Recreate();
    } else if (op < 50) {
      // t may be one past the last type, which checks refusal of an unknown type.
      Push(r.Below(TypeNum() + 1));
    } else if (op < 72) {
      ReadNext();
    } else if (op < 88) {
      ReadOfType();
    } else if (op < 92) {
      OpScope scope("ResetReadPosition");
      ResetReadPosition(queue_);
      model_.ResetReadPosition();
    } else if (op < 97) {
      OpScope scope("Clear");
      Clear(queue_);
      model_.Clear();
    } else if (buffer_ != nullptr) {
      OpScope scope("EndInitialize and SetType again");
      ExpectEq("a second EndInitialize gives the same buffer", static_cast<void*>(buffer_), EndInitialize(queue_));
      if (TypeNum() != 0) {
        ExpectEq("SetType after EndInitialize is refused", model_.SetType(0, 4, 0, 4), SetType(queue_, 0, 4, 0, 4));
      }
    }
    CheckAll();
  }

 private:
  // Up to five types, each defined zero to two times, so some are redefined and some never
  // defined. The model gives every expected result, including refusals before EndInitialize.
  void Recreate() {
    Rng& r = Random();
    queue_ = CreateItemQueue();
    Expect(queue_ != nullptr, "CreateItemQueue gives a queue");
    model_ = ItemQueueModel();
    buffer_ = nullptr;
    const uint32_t typeNum = r.Below(6);
    OpScope scope("initialise " + std::to_string(typeNum) + " types");
    ExpectEq("BeginInitialize", model_.BeginInitialize(typeNum), BeginInitialize(queue_, typeNum));
    ExpectEq("a second BeginInitialize is refused", model_.BeginInitialize(3), BeginInitialize(queue_, 3));
    // One time in eight, with types present, a size that overflows 32 bits is added after the
    // ordinary definitions.
    const bool overflow = typeNum != 0 && r.OneIn(8);
    for (uint32_t t = 0; t < typeNum; ++t) {
      for (uint32_t times = r.Below(3); times > 0; --times) Define(t, r.Range(0, 13), r.Range(0, 8));
    }
    if (overflow) DefineTooLarge();
    // The first choice equals the type count, so even the nearest out-of-range type is checked.
    const uint32_t beyond = typeNum + r.Below(3);
    ExpectEq("SetType beyond the type count", model_.SetType(beyond, 4, 0, 4), SetType(queue_, beyond, 4, 0, 4));
    const uint8_t anyBytes[] = "0123456789abcdef";
    ExpectEq("PushItem before EndInitialize", model_.PushItem(0, anyBytes) ? 1u : 0u, PushItem(queue_, 0, anyBytes));

    buffer_ = static_cast<uint8_t*>(EndInitialize(queue_));
    // The model decides whether the summed buffer size fits 32 bits. When it does not,
    // EndInitialize must give null.
    if (!model_.EndInitialize()) {
      ExpectEq("EndInitialize of a buffer whose size does not fit 32 bits", static_cast<uint8_t*>(nullptr), buffer_);
    } else {
      Expect(buffer_ != nullptr, "EndInitialize gives the buffer");
    }
  }

  void Define(uint32_t t, uint32_t size, uint32_t maxNum) {
    const uint32_t userValue = static_cast<uint32_t>(Random().Next());
    ExpectEq("SetType", model_.SetType(t, size, userValue, maxNum), SetType(queue_, t, size, userValue, maxNum));
  }

  // Sizes whose sum passes 2^32 only when added up as the header says.
  void DefineTooLarge() {
    Rng& r = Random();
    const uint32_t t = r.Below(TypeNum());
    switch (r.Below(3)) {
      case 0:
        Define(t, 0xFFFFFFFCu, 1);  // size + 4 is 2^32
        break;
      case 1:
        Define(t, 0x7FFFFFFEu, 2);  // twice 2^31 + 2
        break;
      default:
        Define(t, 0xFFFFFFFFu - r.Below(4), 1);  // size + 4 wraps in 32 bits
        break;
    }
  }

  // An undefined or oversized type still gets 16 readable bytes to push. The model decides whether
  // the queue accepts the item, for example under a type's maximum count.
  void Push(uint32_t t) {
    Rng& r = Random();
    const std::vector<ItemQueueModel::Type>& types = model_.Types();
    const bool valid = t < types.size() && types[t].defined && types[t].itemSize < 64;
    std::vector<uint8_t> bytes(valid ? types[t].itemSize : 16);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(r.Below(256));
    OpScope scope("PushItem(type " + std::to_string(t) + ")");
    const uint32_t pushed = PushItem(queue_, t, bytes.data());
    ExpectEq("result of PushItem", model_.PushItem(t, bytes.data()) ? 1u : 0u, pushed);
  }

  uint32_t TypeNum() const { return static_cast<uint32_t>(model_.Types().size()); }
  // offset is where the record's type word starts; ItemOffset is where the item's bytes start.
  uint8_t* AddressOf(const QueuedItem& item) const { return buffer_ + item.ItemOffset(); }

  void ReadNext() {
    Rng& r = Random();
    OpScope scope("GetItemSeq");
    // 0xEEEE is preloaded so that an out-parameter written when no item exists is detected.
    uint32_t type = 0xEEEE, userValue = 0xEEEE;
    // Each out-pointer is null one time in four, so both are checked as optional.
    const bool withType = !r.OneIn(4), withValue = !r.OneIn(4);
    void* address = GetItemSeq(queue_, withType ? &type : nullptr, withValue ? &userValue : nullptr);
    const QueuedItem* item = model_.NextItem();
    if (item == nullptr) {
      ExpectEq("GetItemSeq after the last item", static_cast<void*>(nullptr), address);
      ExpectEq("type left alone", 0xEEEEu, type);
      ExpectEq("value left alone", 0xEEEEu, userValue);
      return;
    }
    ExpectEq("address of the next item", static_cast<void*>(AddressOf(*item)), address);
    if (withType) ExpectEq("its type", item->type, type);
    if (withValue) ExpectEq("its type's value", model_.UserValue(item->type), userValue);
  }

  void ReadOfType() {
    Rng& r = Random();
    const uint32_t t = r.Below(TypeNum() + 1);
    const uint32_t count = model_.ItemNumWithType(t);
    const uint32_t index = r.Below(count + 2);
    OpScope scope("GetItem(type " + std::to_string(t) + ", index " + std::to_string(index) + ")");
    uint32_t userValue = 0xEEEE;
    void* address = GetItem(queue_, r.OneIn(4) ? nullptr : &userValue, t, index);
    const QueuedItem* expected = model_.ItemOfType(t, index);
    if (expected == nullptr) {
      ExpectEq("GetItem beyond the type's items", static_cast<void*>(nullptr), address);
      ExpectEq("value left alone", 0xEEEEu, userValue);
      return;
    }
    ExpectEq("address of the item", static_cast<void*>(AddressOf(*expected)), address);
    // Checked only when the value changed from 0xEEEE, which covers a null out-pointer.
    if (userValue != 0xEEEE) ExpectEq("its type's value", model_.UserValue(t), userValue);
  }

  void CheckAll() {
    OpScope scope("check");
    ExpectEq("GetItemNum", model_.ItemNum(), GetItemNum(queue_));
    // This includes the type one past the last, whose count the model gives.
    for (uint32_t t = 0; t <= TypeNum(); ++t) {
      const uint32_t count = model_.ItemNumWithType(t);
      if (GetItemNumWithType(queue_, t) != count) {
        Fail("GetItemNumWithType(" + std::to_string(t) + ")", Text(count), Text(GetItemNumWithType(queue_, t)));
      }
    }
    for (const QueuedItem& item : model_.Items()) {
      uint32_t type;
      // memcpy reads the type word wherever the record sits, without assuming alignment.
      std::memcpy(&type, buffer_ + item.offset, sizeof type);
      ExpectEq("type number of a record", item.type, type);
      // Zero-size items have no bytes to compare.
      if (!item.bytes.empty() && std::memcmp(AddressOf(item), item.bytes.data(), item.bytes.size()) != 0) {
        Fail("bytes of the item at offset " + std::to_string(item.offset), "as pushed", "changed");
      }
    }
  }

  CItemQueue* queue_ = nullptr;
  // The buffer EndInitialize gave. It stays null until then, or when the size did not fit 32 bits.
  uint8_t* buffer_ = nullptr;
  ItemQueueModel model_;
};

}  // namespace

std::unique_ptr<Family> MakeItemQueueFamily() { return std::make_unique<ItemQueueFamily>(); }

}  // namespace stress

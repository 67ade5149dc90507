// Typed item queue against a list of pushed items with their buffer offsets. Checks: the
// limits of every type, refusals before the buffer exists and after a buffer size that
// does not fit 32 bits, the exact address of every item (records back to back), sequential
// and per-type reads, and that every item's record (type word and bytes) stays intact.
#include <cstring>

#include "stress.h"

namespace stress {

namespace {

struct QueueType {
  bool defined = false;
  uint32_t size = 0, userValue = 0, maxNum = 0;
  uint32_t count = 0;  // items since the last Clear
};

struct QueuedItem {
  uint32_t type;
  std::vector<uint8_t> bytes;
  uint32_t offset;  // of its record in the buffer
};

constexpr uint32_t kRecordHeader = 4;

class ItemQueueFamily : public Family {
 public:
  ItemQueueFamily() { Recreate(); }
  ~ItemQueueFamily() override { ReleaseItemQueue(queue_); }
  const char* Name() const override { return "typed item queue"; }

  void Step() override {
    Rng& r = Random();
    const uint32_t op = r.Below(100);
    if (op < 3) {
      OpScope scope("recreate");
      ReleaseItemQueue(queue_);
      Recreate();
    } else if (op < 50) {
      Push(r.Below(static_cast<uint32_t>(types_.size()) + 1));
    } else if (op < 72) {
      ReadNext();
    } else if (op < 88) {
      ReadOfType();
    } else if (op < 92) {
      OpScope scope("ResetReadPosition");
      ResetReadPosition(queue_);
      readNum_ = 0;
    } else if (op < 97) {
      OpScope scope("Clear");
      Clear(queue_);
      items_.clear();
      readNum_ = 0;
      writeOffset_ = 0;
      for (QueueType& t : types_) t.count = 0;
    } else if (buffer_ != nullptr) {
      OpScope scope("EndInitialize and SetType again");
      ExpectEq("a second EndInitialize gives the same buffer", static_cast<void*>(buffer_), EndInitialize(queue_));
      if (!types_.empty()) ExpectEq("SetType after EndInitialize is refused", 0u, SetType(queue_, 0, 4, 0, 4));
    }
    CheckAll();
  }

 private:
  void Recreate() {
    Rng& r = Random();
    queue_ = CreateItemQueue();
    Expect(queue_ != nullptr, "CreateItemQueue gives a queue");
    types_.assign(r.Below(6), QueueType{});
    items_.clear();
    readNum_ = 0;
    writeOffset_ = 0;
    buffer_ = nullptr;
    OpScope scope("initialise " + std::to_string(types_.size()) + " types");
    ExpectEq("BeginInitialize", 1u, BeginInitialize(queue_, static_cast<uint32_t>(types_.size())));
    ExpectEq("a second BeginInitialize is refused", 0u, BeginInitialize(queue_, 3));
    const bool overflow = !types_.empty() && r.OneIn(8);
    for (uint32_t t = 0; t < types_.size(); ++t) {
      for (uint32_t times = r.Below(3); times > 0; --times) Define(t, r.Range(0, 13), r.Range(0, 8));
    }
    if (overflow) DefineTooLarge();
    ExpectEq("SetType beyond the type count", 0u,
             SetType(queue_, static_cast<uint32_t>(types_.size()) + r.Below(3), 4, 0, 4));
    ExpectEq("PushItem before EndInitialize", 0u, PushItem(queue_, 0, "0123456789abcdef"));

    uint64_t total = 0;
    for (const QueueType& t : types_) {
      if (t.defined) total += (uint64_t{t.size} + kRecordHeader) * t.maxNum;
    }
    buffer_ = static_cast<uint8_t*>(EndInitialize(queue_));
    if (total > 0xFFFFFFFFu) {
      ExpectEq("EndInitialize of a buffer whose size does not fit 32 bits", static_cast<uint8_t*>(nullptr), buffer_);
    } else {
      Expect(buffer_ != nullptr, "EndInitialize gives the buffer");
    }
  }

  void Define(uint32_t t, uint32_t size, uint32_t maxNum) {
    const uint32_t userValue = static_cast<uint32_t>(Random().Next());
    ExpectEq("SetType", 1u, SetType(queue_, t, size, userValue, maxNum));
    types_[t] = QueueType{true, size, userValue, maxNum, 0};
  }

  // Sizes whose sum passes 2^32 only when added up as the header says.
  void DefineTooLarge() {
    Rng& r = Random();
    const uint32_t t = r.Below(static_cast<uint32_t>(types_.size()));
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

  void Push(uint32_t t) {
    Rng& r = Random();
    const bool valid = t < types_.size() && types_[t].defined && types_[t].size < 64;
    std::vector<uint8_t> bytes(valid ? types_[t].size : 16);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(r.Below(256));
    OpScope scope("PushItem(type " + std::to_string(t) + ")");
    const uint32_t pushed = PushItem(queue_, t, bytes.data());
    const bool fits = buffer_ != nullptr && valid && types_[t].count < types_[t].maxNum;
    ExpectEq("result of PushItem", fits ? 1u : 0u, pushed);
    if (!fits) return;
    items_.push_back({t, bytes, writeOffset_});
    writeOffset_ += kRecordHeader + types_[t].size;
    ++types_[t].count;
  }

  uint8_t* AddressOf(const QueuedItem& item) const { return buffer_ + item.offset + kRecordHeader; }

  void ReadNext() {
    Rng& r = Random();
    OpScope scope("GetItemSeq");
    uint32_t type = 0xEEEE, userValue = 0xEEEE;
    const bool withType = !r.OneIn(4), withValue = !r.OneIn(4);
    void* address = GetItemSeq(queue_, withType ? &type : nullptr, withValue ? &userValue : nullptr);
    if (readNum_ == items_.size()) {
      ExpectEq("GetItemSeq after the last item", static_cast<void*>(nullptr), address);
      ExpectEq("type left alone", 0xEEEEu, type);
      ExpectEq("value left alone", 0xEEEEu, userValue);
      return;
    }
    const QueuedItem& item = items_[readNum_++];
    ExpectEq("address of the next item", static_cast<void*>(AddressOf(item)), address);
    if (withType) ExpectEq("its type", item.type, type);
    if (withValue) ExpectEq("its type's value", types_[item.type].userValue, userValue);
  }

  void ReadOfType() {
    Rng& r = Random();
    const uint32_t t = r.Below(static_cast<uint32_t>(types_.size()) + 1);
    const uint32_t count = t < types_.size() ? types_[t].count : 0;
    const uint32_t index = r.Below(count + 2);
    OpScope scope("GetItem(type " + std::to_string(t) + ", index " + std::to_string(index) + ")");
    uint32_t userValue = 0xEEEE;
    void* address = GetItem(queue_, r.OneIn(4) ? nullptr : &userValue, t, index);
    const QueuedItem* expected = nullptr;
    uint32_t seen = 0;
    for (const QueuedItem& item : items_) {
      if (item.type == t && seen++ == index) expected = &item;
    }
    if (expected == nullptr) {
      ExpectEq("GetItem beyond the type's items", static_cast<void*>(nullptr), address);
      ExpectEq("value left alone", 0xEEEEu, userValue);
      return;
    }
    ExpectEq("address of the item", static_cast<void*>(AddressOf(*expected)), address);
    if (userValue != 0xEEEE) ExpectEq("its type's value", types_[t].userValue, userValue);
  }

  void CheckAll() {
    OpScope scope("check");
    ExpectEq("GetItemNum", static_cast<uint32_t>(items_.size()), GetItemNum(queue_));
    for (uint32_t t = 0; t <= types_.size(); ++t) {
      const uint32_t count = t < types_.size() ? types_[t].count : 0;
      if (GetItemNumWithType(queue_, t) != count) {
        Fail("GetItemNumWithType(" + std::to_string(t) + ")", Text(count), Text(GetItemNumWithType(queue_, t)));
      }
    }
    for (const QueuedItem& item : items_) {
      uint32_t type;
      std::memcpy(&type, buffer_ + item.offset, sizeof type);
      ExpectEq("type number of a record", item.type, type);
      if (!item.bytes.empty() && std::memcmp(AddressOf(item), item.bytes.data(), item.bytes.size()) != 0) {
        Fail("bytes of the item at offset " + std::to_string(item.offset), "as pushed", "changed");
      }
    }
  }

  CItemQueue* queue_ = nullptr;
  uint8_t* buffer_ = nullptr;
  std::vector<QueueType> types_;
  std::vector<QueuedItem> items_;  // since the last Clear, in push order
  size_t readNum_ = 0;
  uint32_t writeOffset_ = 0;
};

}  // namespace

std::unique_ptr<Family> MakeItemQueueFamily() { return std::make_unique<ItemQueueFamily>(); }

}  // namespace stress

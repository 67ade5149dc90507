// The typed item queue (CreateItemQueue ... ReleaseItemQueue) as plainly as possible: the
// type definitions, the initialisation phase, and the items pushed since the last Clear in
// push order, each with the offset of its record.
//
// torvane.h fixes the buffer layout: records back to back from the buffer's start, each a
// 32-bit type number and then the item's bytes. So the model knows where every item lies,
// and the buffer's size: every type at its maximum, (item size + 4) x maximum summed over
// the types, refused when the sum does not fit 32 bits (the model sums without wrapping, so
// a product past 2^64 is refused too).
//
// The unit test, the stress program and the fuzz harness all check the queue against this
// one model. No GoogleTest here: the fuzz build has none.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tv::test {

class ItemQueueModel {
 public:
  static constexpr uint32_t kTypeWordBytes = 4;  // in front of every item

  struct Type {
    bool defined = false;
    uint32_t itemSize = 0, userValue = 0, maxItemNum = 0;
    uint32_t count = 0;  // items since the last Clear
  };

  struct Item {
    uint32_t type;
    std::vector<uint8_t> bytes;
    uint32_t offset;  // of its record in the buffer; the item follows its type word
    uint32_t ItemOffset() const { return offset + kTypeWordBytes; }
  };

  // BeginInitialize's result: the first call sets the type count, later ones change nothing.
  uint32_t BeginInitialize(uint32_t typeNum) {
    if (begun_) return 0;
    begun_ = true;
    types_.assign(typeNum, Type{});
    return 1;
  }

  // SetType's result: a type below the count, defined again as often as asked until the
  // buffer exists.
  uint32_t SetType(uint32_t type, uint32_t itemSize, uint32_t userValue, uint32_t maxItemNum) {
    if (ended_ || type >= types_.size()) return 0;
    types_[type] = Type{true, itemSize, userValue, maxItemNum, 0};
    return 1;
  }

  // The bytes EndInitialize allocates, or nothing when they do not fit 32 bits.
  std::optional<uint32_t> BufferSize() const {
    uint64_t total = 0;
    for (const Type& t : types_) {
      if (!t.defined || t.maxItemNum == 0) continue;
      const uint64_t record = uint64_t{t.itemSize} + kTypeWordBytes;
      if (record > (uint64_t{0xFFFFFFFFu} - total) / t.maxItemNum) return std::nullopt;
      total += record * t.maxItemNum;
    }
    return static_cast<uint32_t>(total);
  }

  // Whether the queue has its buffer after EndInitialize (after BeginInitialize): once it
  // has one, later calls give the same buffer; a refused size leaves the types open to
  // SetType for another try.
  bool EndInitialize() {
    if (!ended_ && BufferSize()) ended_ = true;
    return ended_;
  }

  // Whether PushItem takes the item: the buffer exists and the type is defined with room
  // left. The item's bytes, its type's item size of them, are copied when it is taken.
  bool PushItem(uint32_t type, const uint8_t* bytes) {
    if (!ended_ || type >= types_.size() || types_[type].count >= types_[type].maxItemNum) return false;
    Type& t = types_[type];
    items_.push_back({type, std::vector<uint8_t>(bytes, bytes + t.itemSize), writeOffset_});
    writeOffset_ += kTypeWordBytes + t.itemSize;
    ++t.count;
    return true;
  }

  // The item GetItemSeq gives next, or null past the last one (items pushed later follow).
  const Item* NextItem() { return readNum_ < items_.size() ? &items_[readNum_++] : nullptr; }
  void ResetReadPosition() { readNum_ = 0; }

  void Clear() {
    items_.clear();
    readNum_ = 0;
    writeOffset_ = 0;
    for (Type& t : types_) t.count = 0;
  }

  // GetItem: the index-th item of the type in push order, or null.
  const Item* ItemOfType(uint32_t type, uint32_t index) const {
    for (const Item& item : items_) {
      if (item.type == type && index-- == 0) return &item;
    }
    return nullptr;
  }

  uint32_t ItemNum() const { return static_cast<uint32_t>(items_.size()); }
  uint32_t ItemNumWithType(uint32_t type) const { return type < types_.size() ? types_[type].count : 0; }
  uint32_t UserValue(uint32_t type) const { return types_[type].userValue; }

  bool Begun() const { return begun_; }
  bool Ended() const { return ended_; }
  const std::vector<Type>& Types() const { return types_; }
  const std::vector<Item>& Items() const { return items_; }  // since the last Clear, in push order

 private:
  bool begun_ = false;
  bool ended_ = false;
  std::vector<Type> types_;
  std::vector<Item> items_;
  size_t readNum_ = 0;  // items NextItem gave since the last reset or clear
  uint32_t writeOffset_ = 0;
};

}  // namespace tv::test

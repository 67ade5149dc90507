// A two-level segregated-fit offset allocator, written here as the heap benchmark's peer
// (our own code, for comparison only; nothing in the library uses it).
//
// It hands out ranges of a space of 32-bit offsets in O(1): free blocks sit in 256 bins,
// each size rounded down to a small float of 3 mantissa bits (8 bins per power of two);
// an allocation rounds its size up to a bin, so every block of the first non-empty bin
// from there fits, and takes that bin's newest block (good fit, not best fit). A bit per
// bin and a bit per power of two find that bin with two bit scans. Blocks keep their
// address neighbours in a list, and a free merges with free neighbours. The caller frees
// by the handle an allocation gave (the block's node), so no address lookup is needed.
// Nodes live in one array sized for the most blocks at once, taken from a stack of
// released nodes or else from the untouched end of the array.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>

namespace bench {

class OffsetAllocator {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  struct Allocation {
    uint32_t offset;
    uint32_t handle;  // kNone: no block fits, or no node is left
  };

  // The node arrays are left unwritten (and, when large, untouched) until used.
  OffsetAllocator(uint32_t size, uint32_t maxBlockNum)
      : nodes_(new Node[maxBlockNum]), spare_(new uint32_t[maxBlockNum]), nodeNum_(maxBlockNum) {
    std::fill(std::begin(bins_), std::end(bins_), kNone);
    if (maxBlockNum != 0) Insert(NewNode(0, size, kNone, kNone));
  }

  Allocation Alloc(uint32_t size) {
    const uint32_t bin = FirstBinFrom(BinRoundingUp(size));
    if (bin == kNone) return {0, kNone};
    const uint32_t index = bins_[bin];
    Node& node = nodes_[index];
    const uint32_t rest = node.size - size;
    if (rest > 0 && fresh_ == nodeNum_ && spareNum_ == 0) return {0, kNone};
    RemoveFromBin(index, bin);
    node.used = true;
    if (rest > 0) {
      node.size = size;
      const uint32_t restIndex = NewNode(node.offset + size, rest, index, node.next);
      if (nodes_[restIndex].next != kNone) nodes_[nodes_[restIndex].next].prev = restIndex;
      nodes_[index].next = restIndex;
      Insert(restIndex);
    }
    return {nodes_[index].offset, index};
  }

  uint32_t OffsetOf(uint32_t handle) const { return nodes_[handle].offset; }

  void Free(uint32_t handle) {
    Node& node = nodes_[handle];
    if (node.prev != kNone && !nodes_[node.prev].used) {
      const uint32_t lower = node.prev;
      RemoveFromBin(lower, BinRoundingDown(nodes_[lower].size));
      node.offset = nodes_[lower].offset;
      node.size += nodes_[lower].size;
      node.prev = nodes_[lower].prev;
      if (node.prev != kNone) nodes_[node.prev].next = handle;
      spare_[spareNum_++] = lower;
    }
    if (node.next != kNone && !nodes_[node.next].used) {
      const uint32_t upper = node.next;
      RemoveFromBin(upper, BinRoundingDown(nodes_[upper].size));
      node.size += nodes_[upper].size;
      node.next = nodes_[upper].next;
      if (node.next != kNone) nodes_[node.next].prev = handle;
      spare_[spareNum_++] = upper;
    }
    Insert(handle);
  }

 private:
  struct Node {
    uint32_t offset, size;
    uint32_t binPrev, binNext;  // the bin's list, newest first
    uint32_t prev, next;        // address neighbours
    bool used;
  };

  static constexpr uint32_t kMantissaBits = 3;
  static constexpr uint32_t kMantissaMask = (1u << kMantissaBits) - 1;

  static uint32_t HighestBit(uint32_t v) { return 31 - static_cast<uint32_t>(__builtin_clz(v)); }

  // Sizes below 8 have a bin each; above, the exponent and three bits below the top one.
  static uint32_t BinRoundingDown(uint32_t size) {
    if (size <= kMantissaMask) return size;
    const uint32_t shift = HighestBit(size) - kMantissaBits;
    return ((shift + 1) << kMantissaBits) | ((size >> shift) & kMantissaMask);
  }

  static uint32_t BinRoundingUp(uint32_t size) {
    if (size <= kMantissaMask) return size;
    const uint32_t shift = HighestBit(size) - kMantissaBits;
    const uint32_t bin = ((shift + 1) << kMantissaBits) | ((size >> shift) & kMantissaMask);
    return (size & ((1u << shift) - 1)) != 0 ? bin + 1 : bin;  // a carry moves to the next power of two
  }

  uint32_t FirstBinFrom(uint32_t bin) const {
    if (bin >= 256) return kNone;
    const uint32_t top = bin >> kMantissaBits;
    const uint32_t within = binBits_[top] & (0xFFu << (bin & kMantissaMask)) & 0xFFu;
    if (within != 0) return (top << kMantissaBits) | static_cast<uint32_t>(__builtin_ctz(within));
    const uint32_t tops = top + 1 < 32 ? topBits_ & (~0u << (top + 1)) : 0;
    if (tops == 0) return kNone;
    const uint32_t t = static_cast<uint32_t>(__builtin_ctz(tops));
    return (t << kMantissaBits) | static_cast<uint32_t>(__builtin_ctz(binBits_[t]));
  }

  uint32_t NewNode(uint32_t offset, uint32_t size, uint32_t prev, uint32_t next) {
    const uint32_t index = spareNum_ != 0 ? spare_[--spareNum_] : fresh_++;
    nodes_[index] = Node{offset, size, kNone, kNone, prev, next, false};
    return index;
  }

  void Insert(uint32_t index) {
    Node& node = nodes_[index];
    node.used = false;
    const uint32_t bin = BinRoundingDown(node.size);
    node.binPrev = kNone;
    node.binNext = bins_[bin];
    if (node.binNext != kNone) nodes_[node.binNext].binPrev = index;
    bins_[bin] = index;
    binBits_[bin >> kMantissaBits] |= 1u << (bin & kMantissaMask);
    topBits_ |= 1u << (bin >> kMantissaBits);
  }

  void RemoveFromBin(uint32_t index, uint32_t bin) {
    const Node& node = nodes_[index];
    if (node.binPrev != kNone) {
      nodes_[node.binPrev].binNext = node.binNext;
    } else {
      bins_[bin] = node.binNext;
    }
    if (node.binNext != kNone) nodes_[node.binNext].binPrev = node.binPrev;
    if (bins_[bin] == kNone) {
      binBits_[bin >> kMantissaBits] &= ~(1u << (bin & kMantissaMask));
      if (binBits_[bin >> kMantissaBits] == 0) topBits_ &= ~(1u << (bin >> kMantissaBits));
    }
  }

  std::unique_ptr<Node[]> nodes_;
  std::unique_ptr<uint32_t[]> spare_;  // released nodes, a stack
  uint32_t nodeNum_;
  uint32_t spareNum_ = 0;
  uint32_t fresh_ = 0;           // nodes from here on were never used
  uint32_t bins_[256];  // the newest block of each bin, kNone when empty
  uint8_t binBits_[32] = {};
  uint32_t topBits_ = 0;
};

}  // namespace bench

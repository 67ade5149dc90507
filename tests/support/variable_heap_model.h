// Best fit over the variable heap's chunks (VHP*), as plainly as possible: each chunk's
// blocks in address order, free or in use, and a stamp that tells which free block entered
// the free set last (the newest wins a tie between equal sizes). Block records are counted
// as the heap counts them: one info and one link record per block and two more links per
// chunk, so the model knows when the rest of a split cannot get its records.
//
// The unit test, the stress program and the fuzz harness all check the heap against this
// one model. No GoogleTest here: the fuzz build has none.
#pragma once

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "pool_capacity.h"

namespace tv::test {

class VariableHeapModel {
 public:
  // The status an allocation reports.
  static constexpr uint32_t kOk = 0;
  static constexpr uint32_t kSizeAboveChunk = 1;  // the size check was asked for and the size exceeds a chunk
  static constexpr uint32_t kNoFit = 2;           // no free block is large enough
  static constexpr uint32_t kNoRecord = 4;        // the rest of a split could not get its records
  // Sizes from here on never fit, whatever the chunks.
  static constexpr uint32_t kSizeLimit = 0x80000000u;

  struct Block {
    uint32_t address, size;
    bool inUse;
    uint64_t stamp;  // when it last entered the free set
  };

  struct Result {
    uint32_t address, status;
    bool operator==(const Result& o) const { return address == o.address && status == o.status; }
    friend std::ostream& operator<<(std::ostream& out, const Result& r) {
      return out << "{address " << r.address << ", status " << r.status << "}";
    }
  };

  // Records the pools hold for a heap of maxBlockNum blocks.
  static uint64_t InfoCapacity(uint32_t maxBlockNum) { return QuarterStepPoolCapacity(maxBlockNum); }
  static uint64_t LinkCapacity(uint32_t maxBlockNum) { return QuarterStepPoolCapacity(uint64_t{maxBlockNum} * 3); }

  VariableHeapModel() = default;

  // The heap as a successful initialisation leaves it: chunkNum whole free chunks from base
  // up. They are built lowest first, so the highest is the newest free block.
  VariableHeapModel(uint32_t base, uint32_t chunkBytes, uint32_t chunkNum, uint32_t maxBlockNum)
      : base_(base),
        chunkBytes_(chunkBytes),
        infoCapacity_(InfoCapacity(maxBlockNum)),
        linkCapacity_(LinkCapacity(maxBlockNum)) {
    for (uint32_t k = 0; k < chunkNum; ++k) chunks_.push_back({{base + k * chunkBytes, chunkBytes, false, ++clock_}});
  }

  // The smallest free block not below size, the newest among equal sizes; its low end is
  // taken and the rest split off as a new free block.
  Result Alloc(uint32_t size, bool checkSize) {
    if (checkSize && size > chunkBytes_) return {0, kSizeAboveChunk};
    if (size >= kSizeLimit) return {0, kNoFit};
    Block* best = nullptr;
    size_t bestChunk = 0, bestIndex = 0;
    for (size_t c = 0; c < chunks_.size(); ++c) {
      for (size_t i = 0; i < chunks_[c].size(); ++i) {
        Block& b = chunks_[c][i];
        if (b.inUse || b.size < size) continue;
        if (best == nullptr || b.size < best->size || (b.size == best->size && b.stamp > best->stamp)) {
          best = &b;
          bestChunk = c;
          bestIndex = i;
        }
      }
    }
    if (best == nullptr) return {0, kNoFit};
    const uint32_t rest = best->size - size;
    if (rest == 0) {
      best->inUse = true;
      return {best->address, kOk};
    }
    if (BlockCount() + 1 > infoCapacity_ || BlockCount() + 1 + 2 * chunks_.size() > linkCapacity_) {
      best->stamp = ++clock_;  // stays free, as the newest of its size
      return {0, kNoRecord};
    }
    const Block restBlock{best->address + size, rest, false, ++clock_};
    best->size = size;
    best->inUse = true;
    const uint32_t address = best->address;
    std::vector<Block>& chunk = chunks_[bestChunk];
    chunk.insert(chunk.begin() + static_cast<long>(bestIndex) + 1, restBlock);
    return {address, kOk};
  }

  // Frees the first block in use at the address (size-0 blocks there come first) and
  // merges it with free neighbours in its chunk. Gives the size it had, or nothing when no
  // block in use is there: then nothing changes.
  std::optional<uint32_t> Free(uint32_t address) {
    for (auto& chunk : chunks_) {
      for (size_t i = 0; i < chunk.size(); ++i) {
        if (chunk[i].address != address || !chunk[i].inUse) continue;
        const uint32_t size = chunk[i].size;
        if (i + 1 < chunk.size() && !chunk[i + 1].inUse) {
          chunk[i].size += chunk[i + 1].size;
          chunk.erase(chunk.begin() + static_cast<long>(i) + 1);
        }
        if (i > 0 && !chunk[i - 1].inUse) {
          chunk[i - 1].size += chunk[i].size;
          chunk.erase(chunk.begin() + static_cast<long>(i));
          --i;
        }
        chunk[i].inUse = false;
        chunk[i].stamp = ++clock_;
        return size;
      }
    }
    return std::nullopt;
  }

  // VHPLeakCheck's report word for word: every block that is not a whole chunk, highest
  // chunk first, ascending addresses.
  std::string LeakReport() const {
    std::string text = "Begin LeakCheck\n";
    bool listed = false;
    for (auto chunk = chunks_.rbegin(); chunk != chunks_.rend(); ++chunk) {
      for (const Block& b : *chunk) {
        if (b.size == chunkBytes_) continue;
        char line[96];
        std::snprintf(line, sizeof line, "heap block not freed!!! address: %" PRIX32 " , size : %d \n", b.address,
                      static_cast<int>(b.size));
        text += line;
        listed = true;
      }
    }
    text += "End LeakCheck\n";
    if (listed) text += "Leak\r\n";
    return text;
  }

  std::vector<uint32_t> UsedAddresses() const {
    std::vector<uint32_t> addresses;
    for (const auto& chunk : chunks_) {
      for (const Block& b : chunk) {
        if (b.inUse) addresses.push_back(b.address);
      }
    }
    return addresses;
  }

  // Every free block in the order best fit prefers them: ascending sizes, the newest first
  // among equal sizes. An allocation takes the first one not below its size.
  std::vector<Block> FreeBlocksInFitOrder() const {
    std::vector<Block> blocks;
    for (const auto& chunk : chunks_) {
      for (const Block& b : chunk) {
        if (!b.inUse) blocks.push_back(b);
      }
    }
    std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) {
      return a.size != b.size ? a.size < b.size : a.stamp > b.stamp;
    });
    return blocks;
  }

  const std::vector<std::vector<Block>>& Chunks() const { return chunks_; }  // lowest chunk first
  uint32_t Base() const { return base_; }
  uint32_t ChunkBytes() const { return chunkBytes_; }

 private:
  uint64_t BlockCount() const {
    uint64_t n = 0;
    for (const auto& chunk : chunks_) n += chunk.size();
    return n;
  }

  uint32_t base_ = 0, chunkBytes_ = 0;
  uint64_t infoCapacity_ = 0, linkCapacity_ = 0;
  uint64_t clock_ = 0;
  std::vector<std::vector<Block>> chunks_;
};

}  // namespace tv::test

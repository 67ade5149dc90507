#include "memory/heap_address_index.h"

#include <cstddef>

#include "platform/general_heap.h"

namespace tv {

namespace {

// Below this many slots per entry the probes grow long; above it the table only costs cache.
constexpr uint64_t kSlotsPerEntry = 2;
constexpr uint32_t kMinSlotBits = 1;  // two slots: the hash shift stays below 32
constexpr uint32_t kMaxSlotBits = 31;

}  // namespace

bool AddressIndexInitialize(HEAP_ADDRESS_INDEX* index, uint32_t maxEntryNum) {
  if (index->pSlots != nullptr) return false;
  const uint64_t wanted = uint64_t{maxEntryNum} * kSlotsPerEntry;
  uint32_t bits = kMinSlotBits;
  while ((uint64_t{1} << bits) < wanted) {
    if (++bits > kMaxSlotBits) return false;
  }
  const uint64_t slotNum = uint64_t{1} << bits;
  auto* slots = GeneralNewArray<HEAP_ADDRESS_SLOT>(slotNum);
  if (slots == nullptr) return false;
  index->pSlots = slots;
  index->dwSlotMask = static_cast<uint32_t>(slotNum - 1);
  index->dwHashShift = 32 - bits;
  index->dwEntryNum = 0;
  return true;
}

void AddressIndexFreeArrays(HEAP_ADDRESS_INDEX* index) {
  GeneralFree(index->pSlots);
  *index = HEAP_ADDRESS_INDEX{};
}

// Empties the slot and pulls later entries of the same probe run back into the hole, so
// that no lookup ever stops early at it.
void AddressIndexErase(HEAP_ADDRESS_INDEX* index, uint32_t address) {
  if (index->pSlots == nullptr) return;
  const uint32_t mask = index->dwSlotMask;
  HEAP_ADDRESS_SLOT* slots = index->pSlots;
  uint32_t hole = AddressIndexHome(index, address);
  for (;; hole = (hole + 1) & mask) {
    if (slots[hole].pLink == nullptr) return;  // not stored
    if (slots[hole].dwAddress == address) break;
  }
  for (uint32_t next = (hole + 1) & mask; slots[next].pLink != nullptr; next = (next + 1) & mask) {
    // An entry may fill the hole only if its home does not lie in (hole, next]: otherwise
    // its lookup would start past the hole and never reach it.
    const uint32_t home = AddressIndexHome(index, slots[next].dwAddress);
    if (((next - home) & mask) >= ((next - hole) & mask)) {
      slots[hole] = slots[next];
      hole = next;
    }
  }
  slots[hole] = HEAP_ADDRESS_SLOT{};
  --index->dwEntryNum;
}

}  // namespace tv

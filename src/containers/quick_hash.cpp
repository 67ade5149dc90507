#include "containers/quick_hash.h"

#include <cstring>
#include <new>

#include "platform/general_heap.h"

namespace {

using tv::kQuickKeyMayHaveOlder;
using tv::QuickHashTail;
using tv::QuickKeySlot;

// A key's first slot: the high bits of a multiplicative mix, scaled to the slot count, so
// that runs of keys (ids, multiples of a stride) spread over the whole index.
constexpr uint32_t kKeyMix = 0x9E3779B1u;  // 2^32 divided by the golden ratio, made odd

inline uint32_t HomeOf(uint32_t key, uint32_t slotNum) {
  return static_cast<uint32_t>((uint64_t{key * kKeyMix} * slotNum) >> 32);
}

// The key's slot, or the empty slot that ends its search. The index always has an empty
// slot, so the search ends.
[[gnu::always_inline]] inline uint32_t FindSlot(const QuickHashTail& tail, uint32_t key) {
  uint32_t at = HomeOf(key, tail.slotNum);
  while (tail.slots[at].number != 0 && tail.slots[at].key != key) {
    if (++at == tail.slotNum) at = 0;
  }
  return at;
}

// Empties a slot and moves back each slot behind it whose search passes over the gap, so
// that every key stays reachable from its home without a marker for deleted slots.
void RemoveSlot(QuickHashTail& tail, uint32_t gap) {
  for (uint32_t at = gap;;) {
    if (++at == tail.slotNum) at = 0;
    if (tail.slots[at].number == 0) break;
    const uint32_t home = HomeOf(tail.slots[at].key, tail.slotNum);
    // The key at `at` stays when its home lies cyclically after the gap, up to `at`.
    const bool stays = gap <= at ? gap < home && home <= at : gap < home || home <= at;
    if (stays) continue;
    tail.slots[gap] = tail.slots[at];
    gap = at;
  }
  tail.slots[gap].number = 0;
}

inline uint32_t NumberOf(const CStaticMemoryPool* pool, const QBH_ENTRY* entry) {
  return tv::PoolSlotOf(pool, entry) + 1;
}

inline QBH_ENTRY* EntryOf(const CStaticMemoryPool* pool, uint32_t number) {
  return static_cast<QBH_ENTRY*>(tv::PoolBlockAt(pool, (number & ~kQuickKeyMayHaveOlder) - 1));
}

// Takes a live entry out of the index, before it leaves its chain: when it is its key's
// newest, the next older entry of the key (found down the chain) takes its place, or the
// key leaves the index.
void Unindex(CQuickBucketHash* hash, const QBH_ENTRY* entry) {
  QuickHashTail& tail = tv::QuickHashTailOf(hash);
  const uint32_t at = FindSlot(tail, entry->dwKey);
  QuickKeySlot& slot = tail.slots[at];
  if ((slot.number & ~kQuickKeyMayHaveOlder) != NumberOf(hash->pPool, entry)) return;  // an older entry
  if ((slot.number & kQuickKeyMayHaveOlder) != 0) {
    for (const QBH_ENTRY* older = entry->pNext; older != nullptr; older = older->pNext) {
      if (older->dwKey != entry->dwKey) continue;
      slot.number = NumberOf(hash->pPool, older) | kQuickKeyMayHaveOlder;
      slot.item = older->dwItem;
      return;
    }
  }
  RemoveSlot(tail, at);
}

}  // namespace

extern "C" {

TORVANE_API CQuickBucketHash* TORVANE_CALL QBHCreate(void) { return tv::GeneralNew<CQuickBucketHash>(); }

TORVANE_API uint32_t TORVANE_CALL QBHInitialize(CQuickBucketHash* hQBH, uint32_t dwMaxBucketNum,
                                                uint32_t dwMaxItemNum) {
  // No buckets would make every key's bucket a division by zero; a second initialisation
  // would orphan the live entries. Both leave the hash as it is.
  if (hQBH == nullptr || dwMaxBucketNum == 0 || hQBH->pBuckets != nullptr) return 0;
  auto* buckets = tv::GeneralNewArray<QBH_ENTRY*>(uint64_t{dwMaxBucketNum} + tv::kQuickTailLinks);
  if (buckets == nullptr) return 0;
  hQBH->pBuckets = buckets;
  hQBH->dwMaxBucketNum = dwMaxBucketNum;
  QuickHashTail& tail = *new (buckets + dwMaxBucketNum) QuickHashTail{};

  // The index is memory per entry, like the pool: without it the hash stays as when its
  // pool fails. Entry numbers must stay below the flag bit, which an index of 2^31 items
  // (32 GiB or more) is far beyond what any heap would give anyway.
  if (dwMaxItemNum >= kQuickKeyMayHaveOlder) return 0;
  const uint32_t slotNum = 2 * dwMaxItemNum + 1;
  tail.slots = tv::GeneralNewArray<QuickKeySlot>(slotNum);
  if (tail.slots == nullptr) return 0;
  tail.slotNum = slotNum;

  hQBH->pPool = tv::PoolCreate();
  if (hQBH->pPool == nullptr) return 0;
  return tv::PoolInitialize(hQBH->pPool, sizeof(QBH_ENTRY), dwMaxItemNum / 4, dwMaxItemNum) ? 1 : 0;
}

TORVANE_API QBH_ENTRY* TORVANE_CALL QBHInsert(CQuickBucketHash* hQBH, uintptr_t dwItem, uint32_t dwKey) {
  if (hQBH == nullptr) return nullptr;
  const uint32_t bucketNum = hQBH->dwMaxBucketNum;
  if (bucketNum == 0) return nullptr;  // never initialised
  auto* entry = static_cast<QBH_ENTRY*>(tv::PoolAlloc(hQBH->pPool));
  if (entry == nullptr) return nullptr;
  // An entry means the index exists; its slot is fetched while the chain is linked.
  QuickHashTail& tail = tv::QuickHashTailOf(hQBH);
  __builtin_prefetch(&tail.slots[HomeOf(dwKey, tail.slotNum)], 1);
  entry->dwKey = dwKey;
  entry->dwItem = dwItem;
  tv::ChainPushFront(&hQBH->pBuckets[tv::BucketIndex(dwKey, bucketNum)], entry);
  QuickKeySlot& slot = tail.slots[FindSlot(tail, dwKey)];
  const uint32_t number = NumberOf(hQBH->pPool, entry);
  slot.number = slot.number == 0 ? number : number | kQuickKeyMayHaveOlder;
  slot.key = dwKey;
  slot.item = dwItem;
  return entry;
}

TORVANE_API uint32_t TORVANE_CALL QBHSelect(CQuickBucketHash* hQBH, QBH_ENTRY** ppEntry, uintptr_t* pdwItems,
                                            uint32_t dwMaxNum, uint32_t dwKey) {
  // The pool exists only once the index does.
  if (hQBH == nullptr || dwMaxNum == 0 || hQBH->pPool == nullptr) return 0;
  const QuickHashTail& tail = tv::QuickHashTailOf(hQBH);
  const QuickKeySlot& slot = tail.slots[FindSlot(tail, dwKey)];
  if (slot.number == 0) return 0;
  pdwItems[0] = slot.item;
  uint32_t count = 1;
  QBH_ENTRY* last = EntryOf(hQBH->pPool, slot.number);
  if ((slot.number & kQuickKeyMayHaveOlder) != 0) {
    // The key's older entries lie behind its newest in the same chain, newest first.
    for (QBH_ENTRY* entry = last->pNext; entry != nullptr && count < dwMaxNum; entry = entry->pNext) {
      if (entry->dwKey != dwKey) continue;
      pdwItems[count++] = entry->dwItem;
      last = entry;
    }
  }
  if (ppEntry != nullptr) *ppEntry = last;
  return count;
}

TORVANE_API uint32_t TORVANE_CALL QBHDelete(CQuickBucketHash* hQBH, QBH_ENTRY* pEntry) {
  if (hQBH == nullptr || !tv::IsLiveEntryOf(hQBH->pPool, pEntry)) return 0;
  Unindex(hQBH, pEntry);
  tv::ChainUnlink(pEntry);
  tv::PoolFree(hQBH->pPool, pEntry);
  return 1;
}

TORVANE_API void TORVANE_CALL QBDeleteAll(CQuickBucketHash* hQBH) {
  // Without a pool no entry was ever stored and the buckets are empty.
  if (hQBH == nullptr || hQBH->pPool == nullptr) return;
  QuickHashTail& tail = tv::QuickHashTailOf(hQBH);
  // A hash in use over an eighth of its index is quicker to clear whole than key by key;
  // below that, clearing costs what the entries cost, as the chains' clear does.
  if (uint64_t{hQBH->pPool->dwAllocatedNum} * 8 >= tail.slotNum) {
    tv::ChainsFreeAll(hQBH->pBuckets, hQBH->dwMaxBucketNum, hQBH->pPool);
    std::memset(static_cast<void*>(tail.slots), 0, sizeof(QuickKeySlot) * tail.slotNum);
    return;
  }
  // Each key leaves the index with its newest entry; its older ones find nothing there.
  tv::ChainsFreeAll(hQBH->pBuckets, hQBH->dwMaxBucketNum, hQBH->pPool, [&tail, hQBH](const QBH_ENTRY* entry) {
    const uint32_t at = FindSlot(tail, entry->dwKey);
    if ((tail.slots[at].number & ~kQuickKeyMayHaveOlder) == NumberOf(hQBH->pPool, entry)) RemoveSlot(tail, at);
  });
}

TORVANE_API uint32_t TORVANE_CALL QBHGetAllItem(CQuickBucketHash* hQBH, uintptr_t* pdwItems, uint32_t dwMaxNum) {
  if (hQBH == nullptr) return 0;
  return tv::ChainsCopyItems(hQBH->pBuckets, hQBH->dwMaxBucketNum, pdwItems, dwMaxNum);
}

// QBHGetMaxBucketNum serves three families and is defined in exports/shared.cpp.

TORVANE_API void TORVANE_CALL QBHRelease(CQuickBucketHash* hQBH) {
  if (hQBH == nullptr) return;
  if (hQBH->pBuckets != nullptr) tv::GeneralFree(tv::QuickHashTailOf(hQBH).slots);
  tv::HashRelease(hQBH);
}

}  // extern "C"

#include "containers/quick_hash.h"

#include <emmintrin.h>

#include <cstring>
#include <new>

#include "platform/general_heap.h"

namespace {

using tv::kQuickKeyMayHaveOlder;
using tv::kQuickQueueLength;
using tv::QuickHashTail;
using tv::QuickKeyGroup;
using tv::QuickQueuedKey;

// Entries are named in the index by pool slot + 1. The pool's blocks are all QBH_ENTRY-sized,
// so the slot size is a constant and the slot of an entry comes from its address by a
// multiplication, without reading the block's header: that read would make an insert wait
// for its entry's line, which it otherwise only writes.
constexpr size_t kSlotBytes = tv::kBlockHeaderSize + sizeof(QBH_ENTRY);

inline uint32_t NumberOf(const CStaticMemoryPool* pool, const QBH_ENTRY* entry) {
  TORVANE_ASSERT(tv::PoolSlotBytes(pool) == kSlotBytes);
  const auto first = reinterpret_cast<uintptr_t>(tv::PoolBlockAt(pool, 0));
  return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(entry) - first) / kSlotBytes) + 1;
}

inline QBH_ENTRY* EntryOf(const CStaticMemoryPool* pool, uint32_t number) {
  const auto first = static_cast<uint8_t*>(tv::PoolBlockAt(pool, 0));
  return reinterpret_cast<QBH_ENTRY*>(first + size_t{(number & ~kQuickKeyMayHaveOlder) - 1} * kSlotBytes);
}

// Bit i set when slot i of the group holds key.
[[gnu::always_inline]] inline uint32_t KeyMatches(const QuickKeyGroup& group, uint32_t key) {
  const __m128i keys = _mm_load_si128(reinterpret_cast<const __m128i*>(group.keys));
  const __m128i numbers = _mm_load_si128(reinterpret_cast<const __m128i*>(group.numbers));
  const __m128i same = _mm_cmpeq_epi32(keys, _mm_set1_epi32(static_cast<int>(key)));
  const __m128i empty = _mm_cmpeq_epi32(numbers, _mm_setzero_si128());
  return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(empty, same))));
}

// Bit i set when slot i of the group is empty.
inline uint32_t EmptySlots(const QuickKeyGroup& group) {
  const __m128i numbers = _mm_load_si128(reinterpret_cast<const __m128i*>(group.numbers));
  return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(numbers, _mm_setzero_si128()))));
}

// Where a key's slot is.
struct KeyPlace {
  QuickKeyGroup* group;  // null when the key is not in the index
  uint32_t slot;
};

// The search past the home group, on only while the groups passed have overflowed. Sticky
// marks could in time mark every group, so it also stops once it has seen them all.
[[gnu::noinline]] KeyPlace SearchOverflow(const QuickHashTail& tail, uint32_t key, uint32_t home) {
  uint32_t at = home;
  for (uint32_t seen = 1; tail.overflowed[at] != 0 && seen < tail.groupNum; ++seen) {
    if (++at == tail.groupNum) at = 0;
    QuickKeyGroup& group = tail.groups[at];
    const uint32_t matches = KeyMatches(group, key);
    if (matches != 0) return {&group, static_cast<uint32_t>(__builtin_ctz(matches))};
  }
  return {nullptr, 0};
}

// The key's slot. The home group holds it, or holds what shows it is absent, almost always:
// that much stays inline, so that a lookup is a few instructions and many can be under way
// at once.
[[gnu::always_inline]] inline KeyPlace FindKey(const QuickHashTail& tail, uint32_t key) {
  const uint32_t home = tv::QuickHomeOf(key, tail.groupNum);
  QuickKeyGroup& group = tail.groups[home];
  const uint32_t matches = KeyMatches(group, key);
  if (__builtin_expect(matches != 0, 1)) return {&group, static_cast<uint32_t>(__builtin_ctz(matches))};
  if (__builtin_expect(tail.overflowed[home] == 0, 1)) return {nullptr, 0};
  return SearchOverflow(tail, key, home);
}

// Makes an entry its key's newest in the index.
void IndexNewest(QuickHashTail& tail, const QuickQueuedKey& queued) {
  KeyPlace place = FindKey(tail, queued.key);
  if (place.group != nullptr) {
    place.group->numbers[place.slot] = queued.number | kQuickKeyMayHaveOlder;
    place.group->items[place.slot] = queued.item;
    return;
  }
  // A free slot, marking the full groups passed on the way; the index always has one.
  for (uint32_t at = tv::QuickHomeOf(queued.key, tail.groupNum);;) {
    QuickKeyGroup& group = tail.groups[at];
    const uint32_t empty = EmptySlots(group);
    if (empty != 0) {
      const auto slot = static_cast<uint32_t>(__builtin_ctz(empty));
      group.keys[slot] = queued.key;
      group.numbers[slot] = queued.number;
      group.items[slot] = queued.item;
      return;
    }
    tail.overflowed[at] = 1;
    if (++at == tail.groupNum) at = 0;
  }
}

// Puts the queued inserts into the index, oldest first, as if each had gone in at once. The
// lines of the next few keys are fetched ahead while one is put in.
[[gnu::noinline]] void IndexQueue(QuickHashTail& tail) {
  constexpr uint32_t kAhead = 8;
  const uint32_t num = tail.queuedNum;
  for (uint32_t i = 0; i < num && i < kAhead; ++i)
    __builtin_prefetch(&tail.groups[tv::QuickHomeOf(tail.queue[i].key, tail.groupNum)], 1);
  for (uint32_t i = 0; i < num; ++i) {
    if (i + kAhead < num)
      __builtin_prefetch(&tail.groups[tv::QuickHomeOf(tail.queue[i + kAhead].key, tail.groupNum)], 1);
    IndexNewest(tail, tail.queue[i]);
  }
  tail.queuedNum = 0;
}

// The index, with every insert in it; only for a hash whose pool exists.
inline QuickHashTail& IndexOf(const CQuickBucketHash* hash) {
  QuickHashTail& tail = tv::QuickHashTailOf(hash);
  if (tail.queuedNum != 0) IndexQueue(tail);
  return tail;
}

// Takes a live entry out of the index, before it leaves its chain: when it is its key's
// newest, the next older entry of the key (found down the chain) takes its place, or the
// key leaves the index.
void Unindex(CQuickBucketHash* hash, const QBH_ENTRY* entry) {
  const KeyPlace place = FindKey(IndexOf(hash), entry->dwKey);
  TORVANE_ASSERT(place.group != nullptr);  // every live entry's key is in the index
  uint32_t& number = place.group->numbers[place.slot];
  if ((number & ~kQuickKeyMayHaveOlder) != NumberOf(hash->pPool, entry)) return;  // an older entry
  if ((number & kQuickKeyMayHaveOlder) != 0) {
    for (const QBH_ENTRY* older = entry->pNext; older != nullptr; older = older->pNext) {
      if (older->dwKey != entry->dwKey) continue;
      number = NumberOf(hash->pPool, older) | kQuickKeyMayHaveOlder;
      place.group->items[place.slot] = older->dwItem;
      return;
    }
  }
  number = 0;
}

}  // namespace

extern "C" {

TORVANE_API CQuickBucketHash* TORVANE_CALL QBHCreate(void) { return tv::GeneralNew<CQuickBucketHash>(); }

TORVANE_API uint32_t TORVANE_CALL QBHInitialize(CQuickBucketHash* hQBH, uint32_t dwMaxBucketNum,
                                                uint32_t dwMaxItemNum) {
  // No buckets would make every key's bucket a division by zero; a second initialisation
  // would orphan the live entries. Both leave the hash as it is.
  if (hQBH == nullptr || dwMaxBucketNum == 0 || hQBH->pBuckets != nullptr) return 0;
  auto* buckets = tv::GeneralNewArray<QBH_ENTRY*>(tv::ArrayWithTail<QuickHashTail, QBH_ENTRY*>(dwMaxBucketNum));
  if (buckets == nullptr) return 0;
  hQBH->pBuckets = buckets;
  hQBH->dwMaxBucketNum = dwMaxBucketNum;
  QuickHashTail& tail = *new (tv::TailOf<QuickHashTail>(buckets, dwMaxBucketNum)) QuickHashTail{};

  // The index is memory per entry, like the pool: without it the hash stays as when its
  // pool fails. Entry numbers must stay below the flag bit; an index for 2^31 items would
  // take 48 GiB or more, beyond what any heap gives anyway.
  if (dwMaxItemNum >= kQuickKeyMayHaveOlder) return 0;
  const uint64_t groupNum = tv::QuickGroupNum(dwMaxItemNum);
  constexpr uintptr_t kLine = 64;
  const uint64_t storageBytes = (groupNum + 1) * sizeof(QuickKeyGroup);
  if (!tv::GeneralNewArrays(tv::Request(tail.storage, storageBytes), tv::Request(tail.overflowed, groupNum))) return 0;
  tail.groups =
      reinterpret_cast<QuickKeyGroup*>((reinterpret_cast<uintptr_t>(tail.storage) + kLine - 1) & ~(kLine - 1));
  tail.groupNum = static_cast<uint32_t>(groupNum);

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
  entry->dwKey = dwKey;
  entry->dwItem = dwItem;
  tv::ChainPushFront(&hQBH->pBuckets[tv::BucketIndex(dwKey, bucketNum)], entry);
  // An entry means the index exists.
  QuickHashTail& tail = tv::QuickHashTailOf(hQBH);
  if (tail.queuedNum == kQuickQueueLength) IndexQueue(tail);
  tail.queue[tail.queuedNum++] = {dwKey, NumberOf(hQBH->pPool, entry), dwItem};
  return entry;
}

TORVANE_API uint32_t TORVANE_CALL QBHSelect(CQuickBucketHash* hQBH, QBH_ENTRY** ppEntry, uintptr_t* pdwItems,
                                            uint32_t dwMaxNum, uint32_t dwKey) {
  // The pool exists only once the index does.
  if (hQBH == nullptr || dwMaxNum == 0 || hQBH->pPool == nullptr) return 0;
  const KeyPlace place = FindKey(IndexOf(hQBH), dwKey);
  if (place.group == nullptr) return 0;
  pdwItems[0] = place.group->items[place.slot];
  const uint32_t number = place.group->numbers[place.slot];
  QBH_ENTRY* last = EntryOf(hQBH->pPool, number);
  uint32_t count = 1;
  if ((number & kQuickKeyMayHaveOlder) != 0) {
    // The key's older entries lie behind its newest in the same chain, newest first.
    for (QBH_ENTRY* entry = last->pNext; entry != nullptr && count < dwMaxNum; entry = entry->pNext) {
      if (entry->dwKey != dwKey) continue;
      pdwItems[count++] = entry->dwItem;
      last = entry;
    }
  }
  if (ppEntry != nullptr) {
    __builtin_prefetch(last, 1);  // a handle asked for is mostly one about to be deleted
    *ppEntry = last;
  }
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
  tail.queuedNum = 0;  // their entries go with the rest
  // A hash in use over an eighth of its index is quicker to clear whole, which drops the
  // overflow marks too; below that, the clear costs what the entries cost, as the chains'
  // clear does. Each key leaves the index with the entry it names; the key's other entries
  // find nothing to clear, and a key still queued was never in it.
  if (uint64_t{hQBH->pPool->dwAllocatedNum} * 8 >= tail.groupNum) {
    tv::ChainsFreeAll(hQBH->pBuckets, hQBH->dwMaxBucketNum, hQBH->pPool);
    std::memset(static_cast<void*>(tail.groups), 0, sizeof(QuickKeyGroup) * tail.groupNum);
    std::memset(tail.overflowed, 0, tail.groupNum);
    return;
  }
  tv::ChainsFreeAll(hQBH->pBuckets, hQBH->dwMaxBucketNum, hQBH->pPool, [&tail, hQBH](const QBH_ENTRY* entry) {
    const KeyPlace place = FindKey(tail, entry->dwKey);
    if (place.group == nullptr) return;
    uint32_t& number = place.group->numbers[place.slot];
    if ((number & ~kQuickKeyMayHaveOlder) == NumberOf(hQBH->pPool, entry)) number = 0;
  });
}

TORVANE_API uint32_t TORVANE_CALL QBHGetAllItem(CQuickBucketHash* hQBH, uintptr_t* pdwItems, uint32_t dwMaxNum) {
  if (hQBH == nullptr) return 0;
  return tv::ChainsCopyItems(hQBH->pBuckets, hQBH->dwMaxBucketNum, pdwItems, dwMaxNum);
}

// QBHGetMaxBucketNum serves three families and is defined in exports/shared.cpp.

TORVANE_API void TORVANE_CALL QBHRelease(CQuickBucketHash* hQBH) {
  if (hQBH == nullptr) return;
  if (hQBH->pBuckets != nullptr) {
    const QuickHashTail& tail = tv::QuickHashTailOf(hQBH);
    tv::GeneralFree(tail.storage);
    tv::GeneralFree(tail.overflowed);
  }
  tv::HashRelease(hQBH);
}

}  // extern "C"

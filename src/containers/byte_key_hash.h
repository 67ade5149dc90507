// Variable-key bucket hash (VBH): byte-string keys of 1 to dwMaxKeyLength bytes to
// pointer-sized items; what each export does is told in torvane.h. The sibling of the
// quick bucket hash, with the same chains (bucket_chain.h); each entry carries a copy of
// its key right behind its header, in a pool block with room for the longest key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "containers/bucket_chain.h"
#include "memory/static_pool.h"
#include "torvane.h"

// Entry header; the key bytes follow it.
struct VBH_ENTRY {
  uintptr_t dwItem;
  VBH_ENTRY** ppPrev;    // the link that points here (bucket or previous pNext); null once deleted
  VBH_ENTRY* pNext;      // next entry, or null at the end of the chain
  uint32_t dwKeyLength;  // bytes of the stored key
};

struct CVarKeyBucketHash {
  uint32_t dwReserved;       // zero, read by nothing
  VBH_ENTRY** pBuckets;      // dwMaxBucketNum links to the first entry of each chain; null before initialisation
  uint32_t dwMaxBucketNum;   // zero before initialisation
  uint32_t dwMaxKeyLength;   // zero before initialisation, so no key is accepted then
  CStaticMemoryPool* pPool;  // where the entries come from; null before initialisation
};

#ifdef TORVANE_32BIT
static_assert(sizeof(VBH_ENTRY) == 16, "the VBH_ENTRY header is four 32-bit fields");
static_assert(sizeof(CVarKeyBucketHash) == 20, "CVarKeyBucketHash is five 32-bit fields");
#endif

namespace tv {

// The key hash: the OR of an odd first byte, then a 16-bit little-endian pair when the
// remaining length has bit 1 set, then every following 32-bit little-endian word.
// Keys need not be aligned, so they are read through memcpy; every target is
// little-endian, as the key hash's words are.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "key words are read little-endian");
template <typename Word>
inline Word LoadKeyWord(const uint8_t* p) {
  Word word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

inline uint32_t VarHashKeyHash(const uint8_t* key, uint32_t length) {
  uint32_t h = 0;
  if (length & 1) h |= *key++;
  if (length & 2) {
    h |= LoadKeyWord<uint16_t>(key);
    key += 2;
  }
  // OR is order-free, so two words go in at a time and the halves are folded at the end.
  uint64_t pairs = 0;
  uint32_t words = length >> 2;
  for (; words >= 2; words -= 2, key += 8) pairs |= LoadKeyWord<uint64_t>(key);
  if (words != 0) h |= LoadKeyWord<uint32_t>(key);
  return h | static_cast<uint32_t>(pairs) | static_cast<uint32_t>(pairs >> 32);
}

}  // namespace tv

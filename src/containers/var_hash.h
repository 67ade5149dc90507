// Variable-key bucket hash (VBH): byte-string keys of 1 to dwMaxKeyLength bytes to
// pointer-sized items; what each export does is told in torvane.h. The sibling of the
// quick bucket hash, with the same chains (bucket_chain.h); each entry carries a copy of
// its key right behind its header, in a pool block with room for the longest key.
//
// The buckets come from the OR of the key's words, which the listing order depends on but
// which crowds text and random bytes into a few buckets. So lookups go through a second
// index instead: chains picked by a strong hash of the whole key, each linking the newest
// entries of its keys, and from each of those the key's own entries, newest first. The
// index's fields for an entry live in an array by pool slot, outside the entry block; all
// of it is allocated at initialisation, sized by the item maximum.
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

// The index hash of a key of 1 or more bytes: the key sixteen bytes at a time through a
// full 64 x 64 -> 128-bit product folded to 64 bits, which lets every input bit reach every
// output bit; its low bits pick the index chain. Keys of up to 16 bytes take one step; the
// last (or only) step reads the final bytes again, overlapping, so nothing is read past the
// key. The same value on every target: without a 128-bit type the product is formed from
// 32-bit halves.
constexpr uint64_t kIndexSeed = 0xA0761D6478BD642F;  // odd constants with bits spread evenly
constexpr uint64_t kIndexWordMask = 0xE7037ED1A0B428DB;
constexpr uint64_t kIndexFinalMask = 0x8EBC6AF09C88C6E3;

inline uint64_t FoldedProduct(uint64_t a, uint64_t b) {
#ifdef __SIZEOF_INT128__
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
#else
  const uint64_t aLow = a & 0xFFFFFFFF, aHigh = a >> 32, bLow = b & 0xFFFFFFFF, bHigh = b >> 32;
  const uint64_t lowLow = aLow * bLow, lowHigh = aLow * bHigh, highLow = aHigh * bLow;
  const uint64_t middle = (lowLow >> 32) + (lowHigh & 0xFFFFFFFF) + highLow;
  const uint64_t high = aHigh * bHigh + (lowHigh >> 32) + (middle >> 32);
  const uint64_t low = middle << 32 | (lowLow & 0xFFFFFFFF);
  return low ^ high;
#endif
}

inline uint32_t VarHashIndexHash(const uint8_t* key, uint32_t length) {
  uint64_t h = kIndexSeed ^ length;
  uint64_t first, second;  // the last step's two words
  if (length > 16) {
    const uint8_t* at = key;
    for (uint32_t left = length; left > 16; left -= 16, at += 16)
      h = FoldedProduct(LoadKeyWord<uint64_t>(at) ^ kIndexWordMask, LoadKeyWord<uint64_t>(at + 8) ^ h);
    first = LoadKeyWord<uint64_t>(key + length - 16);
    second = LoadKeyWord<uint64_t>(key + length - 8);
  } else if (length >= 8) {
    first = LoadKeyWord<uint64_t>(key);
    second = LoadKeyWord<uint64_t>(key + length - 8);
  } else if (length >= 4) {
    first = LoadKeyWord<uint32_t>(key);
    second = LoadKeyWord<uint32_t>(key + length - 4);
  } else {
    first = key[0] | uint32_t{key[length / 2]} << 8 | uint32_t{key[length - 1]} << 16;
    second = 0;
  }
  h = FoldedProduct(first ^ kIndexWordMask, second ^ h);
  return static_cast<uint32_t>(FoldedProduct(h ^ kIndexFinalMask, length ^ kIndexWordMask));
}

}  // namespace tv

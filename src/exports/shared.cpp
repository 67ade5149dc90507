// Exported functions that serve objects of several families, and the layout those objects
// keep so that one function serves them all:
//  - QBHGetMaxBucketNum, VBHGetMaxBucketNum and ITGetItemNum are one function: it returns
//    the object's third field (a bucket count or an item count), which each of those
//    objects keeps after a 32-bit field and a pointer.
//  - ITCreate and CreateResourcePool are one function: a zeroed object of five fields,
//    large enough for either family's object.
//  - ICCreate and DPCQCreate are one function: a zeroed object of six fields, large enough
//    for either family's object.
// The second names are aliases here, for the static library that the tests link; the
// module definition gives the DLL's export table its own spelling of them.
#include <cstddef>
#include <cstring>

#include "containers/deferred_calls.h"
#include "containers/item_table.h"
#include "containers/quick_hash.h"
#include "containers/var_hash.h"
#include "memory/index_creator.h"
#include "memory/resource_cache.h"
#include "platform/linkage.h"
#include "platform/general_heap.h"

namespace {

constexpr size_t kThirdFieldOffset = 2 * sizeof(void*);
constexpr size_t kFiveFieldObjectSize = 5 * sizeof(void*);
constexpr size_t kSixFieldObjectSize = 6 * sizeof(void*);

}  // namespace

static_assert(offsetof(CQuickBucketHash, dwMaxBucketNum) == kThirdFieldOffset, "the quick hash's bucket count");
static_assert(offsetof(CVarKeyBucketHash, dwMaxBucketNum) == kThirdFieldOffset, "the variable-key hash's bucket count");
static_assert(offsetof(CItemTable, dwItemNum) == kThirdFieldOffset, "the item table's item count");
static_assert(sizeof(CItemTable) <= kFiveFieldObjectSize, "CItemTable fits the five-field object");
static_assert(sizeof(CResourcePool) <= kFiveFieldObjectSize, "CResourcePool fits the five-field object");
static_assert(sizeof(CIndexCreator) <= kSixFieldObjectSize, "CIndexCreator fits the six-field object");
static_assert(sizeof(CDeferredCallQueue) <= kSixFieldObjectSize, "CDeferredCallQueue fits the six-field object");

extern "C" {

// Read bytewise, since the object may be of any of the three types.
TORVANE_API uint32_t TORVANE_CALL QBHGetMaxBucketNum(CQuickBucketHash* hQBH) {
  if (hQBH == nullptr) return 0;
  uint32_t third;
  std::memcpy(&third, reinterpret_cast<const unsigned char*>(hQBH) + kThirdFieldOffset, sizeof third);
  return third;
}

TORVANE_API CItemTable* TORVANE_CALL ITCreate(void) {
  return static_cast<CItemTable*>(tv::GeneralAlloc(kFiveFieldObjectSize));
}

TORVANE_API CIndexCreator* TORVANE_CALL ICCreate(void) {
  return static_cast<CIndexCreator*>(tv::GeneralAlloc(kSixFieldObjectSize));
}

// The second names. Their handle types differ from the first names', which GCC's
// -Wattribute-alias objects to; nothrow matches what GCC knows of the targets. Clang compares
// neither, and would take nothrow for an exception specification the header's
// declarations lack.
#if defined(__clang__)
#define TORVANE_SAME_FUNCTION(name, bytes) TORVANE_ALIAS_OF(name, bytes)
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattribute-alias"
#define TORVANE_SAME_FUNCTION(name, bytes) __attribute__((nothrow)) TORVANE_ALIAS_OF(name, bytes)
#endif
TORVANE_API uint32_t TORVANE_CALL VBHGetMaxBucketNum(CVarKeyBucketHash* hVBH) TORVANE_SAME_FUNCTION(QBHGetMaxBucketNum, 4);
TORVANE_API uint32_t TORVANE_CALL ITGetItemNum(CItemTable* hIT) TORVANE_SAME_FUNCTION(QBHGetMaxBucketNum, 4);
TORVANE_API CResourcePool* TORVANE_CALL CreateResourcePool(void) TORVANE_SAME_FUNCTION(ITCreate, 0);
TORVANE_API CDeferredCallQueue* TORVANE_CALL DPCQCreate(void) TORVANE_SAME_FUNCTION(ICCreate, 0);
#undef TORVANE_SAME_FUNCTION
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // extern "C"

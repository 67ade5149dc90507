// Exported functions that serve objects of several families, and the layout those
// objects keep so that one function serves them all.
//
//  - QBHGetMaxBucketNum, VBHGetMaxBucketNum and ITGetItemNum are one function: it returns
//    the object's third field (a bucket count or an item count), which every such object
//    keeps at kThirdFieldOffset (after a 32-bit field and a pointer).
//  - ITCreate and CreateResourcePool are one function: a zeroed object of five fields,
//    kFiveFieldObjectSize bytes, large enough for either family's object.
//  - ICCreate and DPCQCreate are one function: a zeroed object of six fields,
//    kSixFieldObjectSize bytes, large enough for either family's object.
// Each family checks its own object against these with static_assert.
#pragma once

#include <cstddef>

namespace tv {

constexpr size_t kThirdFieldOffset = 2 * sizeof(void*);
constexpr size_t kFiveFieldObjectSize = 5 * sizeof(void*);
constexpr size_t kSixFieldObjectSize = 6 * sizeof(void*);

}  // namespace tv

// Keyed search tree: items under unsigned 32-bit keys, answering "the newest item under the
// smallest key not below k"; what each export does is told in torvane.h.
//
// One KEY_NODE per distinct key in a plain binary search tree (no rebalancing); the items
// of a key hang on its node as a list of ITEM_CONTAINERs, newest first. Key nodes and
// containers come from two arrays allocated at initialisation, each with a stack of the
// free ones, so nothing is allocated afterwards. A stack hands out its entry 0 and moves
// its last entry there: after initialisation records are taken in the order 0, N - 1,
// N - 2, ...
#pragma once

#include <cstddef>
#include <cstdint>

#include "torvane.h"

struct KEY_NODE {
  uint32_t dwKey;              // the key; 0xCCCCCCCC while the node is free
  KEY_NODE* pParent;           // null at the root
  KEY_NODE* pLeft;             // smaller keys
  KEY_NODE* pRight;            // larger keys
  uint32_t dwItemNum;          // items under this key; at least 1 while the node is in the tree
  ITEM_CONTAINER* pItemHead;   // newest item under this key
};

struct CKeyedSearchTree {
  KEY_NODE* pRoot;                          // null when the tree is empty
  KEY_NODE* pKeyNodes;                      // dwMaxItemNum key nodes
  ITEM_CONTAINER* pItemContainers;          // dwMaxItemNum containers
  KEY_NODE** ppFreeKeyNodes;                // free key-node stack, dwMaxItemNum entries
  ITEM_CONTAINER** ppFreeItemContainers;    // free container stack, dwMaxItemNum entries
  uint32_t dwFreeKeyNodeNum;
  uint32_t dwFreeItemContainerNum;
  uint32_t dwItemNum;                       // items in the tree, all keys together
  uint32_t dwMaxItemNum;                    // capacity in items and in key nodes
  uint32_t dwItemContainerSize;             // sizeof(ITEM_CONTAINER), the stride of pItemContainers
};

#ifdef TORVANE_32BIT
static_assert(sizeof(KEY_NODE) == 24, "KEY_NODE is six 32-bit fields");
static_assert(offsetof(KEY_NODE, pItemHead) == 20, "KEY_NODE layout");
static_assert(sizeof(CKeyedSearchTree) == 40, "CKeyedSearchTree is ten 32-bit fields");
static_assert(offsetof(CKeyedSearchTree, dwFreeKeyNodeNum) == 20, "CKeyedSearchTree layout");
static_assert(offsetof(CKeyedSearchTree, dwItemContainerSize) == 36, "CKeyedSearchTree layout");
#endif

namespace tv {

// What a free key node's key is overwritten with.
constexpr uint32_t kFreeKeyNodeFill = 0xCCCCCCCC;

}  // namespace tv

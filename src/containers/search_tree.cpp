#include "containers/search_tree.h"

#include "platform/general_heap.h"

namespace tv {

namespace {

// Takes entry 0 of a free stack and moves the last entry into its place.
template <typename Record>
Record* TakeFree(Record** stack, uint32_t& freeNum) {
  Record* record = stack[0];
  stack[0] = stack[--freeNum];
  return record;
}

template <typename Record>
void GiveBack(Record** stack, uint32_t& freeNum, Record* record) {
  stack[freeNum++] = record;
}

KEY_NODE* TakeKeyNode(CKeyedSearchTree* tree, KEY_NODE* parent) {
  KEY_NODE* node = TakeFree(tree->ppFreeKeyNodes, tree->dwFreeKeyNodeNum);
  node->pParent = parent;
  node->pLeft = nullptr;
  node->pRight = nullptr;
  node->dwItemNum = 0;
  node->pItemHead = nullptr;
  return node;
}

// The node that holds key, hung into the tree when the key is new; null when a new node is
// needed and none is free (which the container count rules out, but the stack must never
// be taken from empty).
KEY_NODE* FindOrAddKeyNode(CKeyedSearchTree* tree, uint32_t key) {
  if (tree->pRoot == nullptr) {
    if (tree->dwFreeKeyNodeNum == 0) return nullptr;
    tree->pRoot = TakeKeyNode(tree, nullptr);
    return tree->pRoot;
  }
  KEY_NODE* node = tree->pRoot;
  for (;;) {
    if (key == node->dwKey) return node;
    KEY_NODE** child = key < node->dwKey ? &node->pLeft : &node->pRight;
    if (*child == nullptr) {
      if (tree->dwFreeKeyNodeNum == 0) return nullptr;
      *child = TakeKeyNode(tree, node);
      return *child;
    }
    node = *child;
  }
}

// Takes a node out of the tree. Without a right subtree its left subtree takes its place.
// Otherwise its right child does, and its left subtree (all smaller than anything on the
// right) hangs below the smallest key of the right subtree.
void RemoveKeyNode(CKeyedSearchTree* tree, KEY_NODE* node) {
  if (tree->pRoot == nullptr) return;
  KEY_NODE* replacement = node->pLeft;
  if (node->pRight != nullptr) {
    replacement = node->pRight;
    KEY_NODE* smallest = replacement;
    while (smallest->pLeft != nullptr) smallest = smallest->pLeft;
    smallest->pLeft = node->pLeft;
    if (node->pLeft != nullptr) node->pLeft->pParent = smallest;
  }
  KEY_NODE* parent = node->pParent;
  if (replacement != nullptr) replacement->pParent = parent;
  if (parent == nullptr) {
    tree->pRoot = replacement;
  } else if (parent->pLeft == node) {
    parent->pLeft = replacement;
  } else {
    parent->pRight = replacement;
  }
  GiveBack(tree->ppFreeKeyNodes, tree->dwFreeKeyNodeNum, node);
  node->dwKey = kFreeKeyNodeFill;
}

// True for a container of this tree's array that holds an item.
bool IsContainerInUse(const CKeyedSearchTree* tree, const ITEM_CONTAINER* container) {
  const uintptr_t offset =
      reinterpret_cast<uintptr_t>(container) - reinterpret_cast<uintptr_t>(tree->pItemContainers);
  if (offset >= uintptr_t{tree->dwMaxItemNum} * sizeof(ITEM_CONTAINER)) return false;
  if (offset % sizeof(ITEM_CONTAINER) != 0) return false;
  return container->pKeyNode != nullptr;
}

// The items of the smallest key not below key, newest first; null when every key is below it.
ITEM_CONTAINER* FindContainer(const CKeyedSearchTree* tree, uint32_t key) {
  const KEY_NODE* candidate = nullptr;  // smallest key above the search key seen so far
  const KEY_NODE* node = tree->pRoot;
  while (node != nullptr) {
    if (key == node->dwKey) return node->pItemHead;
    if (key < node->dwKey) {
      candidate = node;
      node = node->pLeft;
    } else {
      node = node->pRight;
    }
  }
  return candidate != nullptr ? candidate->pItemHead : nullptr;
}

}  // namespace

}  // namespace tv

using namespace tv;

extern "C" {

TORVANE_API CKeyedSearchTree* TORVANE_CALL BSAECreate(void) { return GeneralNew<CKeyedSearchTree>(); }

TORVANE_API uint32_t TORVANE_CALL BSAEInitialize(CKeyedSearchTree* pTree, uint32_t dwMaxItemNum) {
  if (pTree == nullptr || pTree->pKeyNodes != nullptr) return 0;  // refused, or already has its records
  if (dwMaxItemNum == 0) {
    pTree->dwItemContainerSize = sizeof(ITEM_CONTAINER);
    return 1;
  }

  KEY_NODE* nodes;
  ITEM_CONTAINER* containers;
  KEY_NODE** freeNodes;
  ITEM_CONTAINER** freeContainers;
  if (!GeneralNewArrays(Request(nodes, dwMaxItemNum), Request(containers, dwMaxItemNum),
                        Request(freeNodes, dwMaxItemNum), Request(freeContainers, dwMaxItemNum)))
    return 0;

  for (uint32_t i = 0; i < dwMaxItemNum; ++i) {
    freeNodes[i] = &nodes[i];
    freeContainers[i] = &containers[i];
  }
  pTree->pRoot = nullptr;
  pTree->pKeyNodes = nodes;
  pTree->pItemContainers = containers;
  pTree->ppFreeKeyNodes = freeNodes;
  pTree->ppFreeItemContainers = freeContainers;
  pTree->dwFreeKeyNodeNum = dwMaxItemNum;
  pTree->dwFreeItemContainerNum = dwMaxItemNum;
  pTree->dwItemNum = 0;
  pTree->dwMaxItemNum = dwMaxItemNum;
  pTree->dwItemContainerSize = sizeof(ITEM_CONTAINER);
  return 1;
}

TORVANE_API ITEM_CONTAINER* TORVANE_CALL BSAEInsertItem(CKeyedSearchTree* pTree, uint32_t dwKey, uintptr_t dwItem) {
  if (pTree == nullptr || pTree->dwFreeItemContainerNum == 0) return nullptr;  // full: nothing may change
  KEY_NODE* node = FindOrAddKeyNode(pTree, dwKey);
  if (node == nullptr) return nullptr;
  node->dwKey = dwKey;

  ITEM_CONTAINER* container = TakeFree(pTree->ppFreeItemContainers, pTree->dwFreeItemContainerNum);
  container->pKeyNode = node;
  container->pPrev = nullptr;
  container->pNext = node->pItemHead;
  container->dwItem = dwItem;
  container->dwKey = dwKey;
  if (node->pItemHead != nullptr) node->pItemHead->pPrev = container;
  node->pItemHead = container;
  ++node->dwItemNum;
  ++pTree->dwItemNum;
  return container;
}

TORVANE_API uint32_t TORVANE_CALL BSAEDeleteItem(CKeyedSearchTree* pTree, ITEM_CONTAINER* pContainer) {
  if (pTree == nullptr || !IsContainerInUse(pTree, pContainer)) return 0;
  KEY_NODE* node = pContainer->pKeyNode;
  if (pContainer->pPrev != nullptr) {
    pContainer->pPrev->pNext = pContainer->pNext;
  } else {
    node->pItemHead = pContainer->pNext;
  }
  if (pContainer->pNext != nullptr) pContainer->pNext->pPrev = pContainer->pPrev;

  GiveBack(pTree->ppFreeItemContainers, pTree->dwFreeItemContainerNum, pContainer);
  pContainer->dwItem = 0;
  pContainer->pKeyNode = nullptr;

  if (--node->dwItemNum == 0) RemoveKeyNode(pTree, node);
  --pTree->dwItemNum;
  return 1;
}

TORVANE_API uintptr_t TORVANE_CALL BSAESearchItem(CKeyedSearchTree* pTree, uint32_t dwKey) {
  if (pTree == nullptr) return 0;
  const ITEM_CONTAINER* container = FindContainer(pTree, dwKey);
  return container != nullptr ? container->dwItem : 0;
}

TORVANE_API ITEM_CONTAINER* TORVANE_CALL BSAESearchItemContainer(CKeyedSearchTree* pTree, uint32_t dwKey) {
  return pTree != nullptr ? FindContainer(pTree, dwKey) : nullptr;
}

TORVANE_API uint32_t TORVANE_CALL BSAEGetItemNum(CKeyedSearchTree* pTree) {
  return pTree != nullptr ? pTree->dwItemNum : 0;
}

TORVANE_API void TORVANE_CALL BSAERelease(CKeyedSearchTree* pTree) {
  if (pTree == nullptr) return;
  GeneralFree(pTree->pKeyNodes);
  GeneralFree(pTree->pItemContainers);
  GeneralFree(pTree->ppFreeKeyNodes);
  GeneralFree(pTree->ppFreeItemContainers);
  GeneralFree(pTree);
}

}  // extern "C"

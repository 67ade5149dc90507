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

}  // namespace

bool SearchTreeInitialize(CKeyedSearchTree* tree, uint32_t maxItemNum) {
  if (tree->pKeyNodes != nullptr) return false;  // already has its records
  if (maxItemNum == 0) {
    tree->dwItemContainerSize = sizeof(ITEM_CONTAINER);
    return true;
  }

  KEY_NODE* nodes;
  ITEM_CONTAINER* containers;
  KEY_NODE** freeNodes;
  ITEM_CONTAINER** freeContainers;
  if (!GeneralNewArrays(Request(nodes, maxItemNum), Request(containers, maxItemNum), Request(freeNodes, maxItemNum),
                        Request(freeContainers, maxItemNum)))
    return false;

  for (uint32_t i = 0; i < maxItemNum; ++i) {
    freeNodes[i] = &nodes[i];
    freeContainers[i] = &containers[i];
  }
  tree->pRoot = nullptr;
  tree->pKeyNodes = nodes;
  tree->pItemContainers = containers;
  tree->ppFreeKeyNodes = freeNodes;
  tree->ppFreeItemContainers = freeContainers;
  tree->dwFreeKeyNodeNum = maxItemNum;
  tree->dwFreeItemContainerNum = maxItemNum;
  tree->dwItemNum = 0;
  tree->dwMaxItemNum = maxItemNum;
  tree->dwItemContainerSize = sizeof(ITEM_CONTAINER);
  return true;
}

ITEM_CONTAINER* SearchTreeInsert(CKeyedSearchTree* tree, uint32_t key, uintptr_t item) {
  if (tree->dwFreeItemContainerNum == 0) return nullptr;  // full: nothing may change
  KEY_NODE* node = FindOrAddKeyNode(tree, key);
  if (node == nullptr) return nullptr;
  node->dwKey = key;

  ITEM_CONTAINER* container = TakeFree(tree->ppFreeItemContainers, tree->dwFreeItemContainerNum);
  container->pKeyNode = node;
  container->pPrev = nullptr;
  container->pNext = node->pItemHead;
  container->dwItem = item;
  container->dwKey = key;
  if (node->pItemHead != nullptr) node->pItemHead->pPrev = container;
  node->pItemHead = container;
  ++node->dwItemNum;
  ++tree->dwItemNum;
  return container;
}

bool SearchTreeDelete(CKeyedSearchTree* tree, ITEM_CONTAINER* container) {
  if (!IsContainerInUse(tree, container)) return false;
  KEY_NODE* node = container->pKeyNode;
  if (container->pPrev != nullptr) {
    container->pPrev->pNext = container->pNext;
  } else {
    node->pItemHead = container->pNext;
  }
  if (container->pNext != nullptr) container->pNext->pPrev = container->pPrev;

  GiveBack(tree->ppFreeItemContainers, tree->dwFreeItemContainerNum, container);
  container->dwItem = 0;
  container->pKeyNode = nullptr;

  if (--node->dwItemNum == 0) RemoveKeyNode(tree, node);
  --tree->dwItemNum;
  return true;
}

ITEM_CONTAINER* SearchTreeFind(const CKeyedSearchTree* tree, uint32_t key) {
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

void SearchTreeFreeArrays(CKeyedSearchTree* tree) {
  GeneralFree(tree->pKeyNodes);
  GeneralFree(tree->pItemContainers);
  GeneralFree(tree->ppFreeKeyNodes);
  GeneralFree(tree->ppFreeItemContainers);
  tree->pKeyNodes = nullptr;
  tree->pItemContainers = nullptr;
  tree->ppFreeKeyNodes = nullptr;
  tree->ppFreeItemContainers = nullptr;
}

}  // namespace tv

extern "C" {

TORVANE_API CKeyedSearchTree* TORVANE_CALL BSAECreate(void) { return tv::GeneralNew<CKeyedSearchTree>(); }

TORVANE_API uint32_t TORVANE_CALL BSAEInitialize(CKeyedSearchTree* pTree, uint32_t dwMaxItemNum) {
  return pTree != nullptr && tv::SearchTreeInitialize(pTree, dwMaxItemNum) ? 1 : 0;
}

TORVANE_API ITEM_CONTAINER* TORVANE_CALL BSAEInsertItem(CKeyedSearchTree* pTree, uint32_t dwKey, uintptr_t dwItem) {
  return pTree != nullptr ? tv::SearchTreeInsert(pTree, dwKey, dwItem) : nullptr;
}

TORVANE_API uint32_t TORVANE_CALL BSAEDeleteItem(CKeyedSearchTree* pTree, ITEM_CONTAINER* pContainer) {
  return pTree != nullptr && tv::SearchTreeDelete(pTree, pContainer) ? 1 : 0;
}

TORVANE_API uintptr_t TORVANE_CALL BSAESearchItem(CKeyedSearchTree* pTree, uint32_t dwKey) {
  if (pTree == nullptr) return 0;
  const ITEM_CONTAINER* container = tv::SearchTreeFind(pTree, dwKey);
  return container != nullptr ? container->dwItem : 0;
}

TORVANE_API ITEM_CONTAINER* TORVANE_CALL BSAESearchItemContainer(CKeyedSearchTree* pTree, uint32_t dwKey) {
  return pTree != nullptr ? tv::SearchTreeFind(pTree, dwKey) : nullptr;
}

TORVANE_API uint32_t TORVANE_CALL BSAEGetItemNum(CKeyedSearchTree* pTree) {
  return pTree != nullptr ? pTree->dwItemNum : 0;
}

TORVANE_API void TORVANE_CALL BSAERelease(CKeyedSearchTree* pTree) {
  if (pTree == nullptr) return;
  tv::SearchTreeFreeArrays(pTree);
  tv::GeneralFree(pTree);
}

}  // extern "C"

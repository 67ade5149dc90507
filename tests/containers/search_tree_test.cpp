// Keyed search tree: best-fit answers, newest-first item lists, the shape after removing
// a key, the order records come off their free stacks, refusals that must change nothing,
// a randomized run against a std::map model, and no allocation after initialisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "containers/search_tree.h"
#include "platform/general_heap.h"

namespace {

// A created and initialised tree, released at the end of the test.
struct Tree {
  // Built in the member initialiser, so the constructor body can already initialise it; a
  // zero-filled tree from BSAECreate refuses inserts until then.
  CKeyedSearchTree* handle = BSAECreate();
  // EXPECT rather than ASSERT: a failed initialisation is reported, but the test body still runs
  // against the tree as it is.
  explicit Tree(uint32_t maxItemNum) { EXPECT_EQ(BSAEInitialize(handle, maxItemNum), 1u); }
  ~Tree() { BSAERelease(handle); }
  ITEM_CONTAINER* Insert(uint32_t key, uintptr_t item) { return BSAEInsertItem(handle, key, item); }
  // Search gives the smallest key not below the one asked for, so a larger key's container can
  // come back. The dwKey test turns that into nullptr: with keys 10 and 30, NodeOf(20) finds 30's
  // container and answers nullptr.
  KEY_NODE* NodeOf(uint32_t key) {
    ITEM_CONTAINER* container = BSAESearchItemContainer(handle, key);
    return container != nullptr && container->dwKey == key ? container->pKeyNode : nullptr;
  }
  // Everything the tree owns, byte for byte, to prove that a refused call changed nothing.
  std::vector<uint8_t> Snapshot() const {
    // The tree struct plus its four arrays, each dwMaxItemNum records long. Pointers such as pRoot
    // are compared as raw values, so any relinking or change to a free count shows up.
    const CKeyedSearchTree& t = *handle;
    std::vector<uint8_t> bytes;
    auto add = [&bytes](const void* p, size_t n) {
      const auto* b = static_cast<const uint8_t*>(p);
      bytes.insert(bytes.end(), b, b + n);
    };
    add(&t, sizeof t);
    add(t.pKeyNodes, t.dwMaxItemNum * sizeof(KEY_NODE));
    add(t.pItemContainers, t.dwMaxItemNum * sizeof(ITEM_CONTAINER));
    add(t.ppFreeKeyNodes, t.dwMaxItemNum * sizeof(KEY_NODE*));
    add(t.ppFreeItemContainers, t.dwMaxItemNum * sizeof(ITEM_CONTAINER*));
    return bytes;
  }
};

// Walks the whole tree and checks every invariant: the search order of keys (unsigned),
// parent links, item lists and their counts, and that each record is either in use or on
// its free stack. Returns the number of items seen.
uint32_t CheckInvariants(const CKeyedSearchTree* tree) {
  // Each record reached is recorded, so one reached twice is caught, and the free stacks can be
  // checked against these sets afterwards.
  std::set<const KEY_NODE*> nodesInUse;
  std::set<const ITEM_CONTAINER*> containersInUse;
  uint32_t items = 0;
  struct Frame {
    const KEY_NODE* node;
    const KEY_NODE* parent;
    // 64-bit bounds: the root's high bound is 2^32, above every 32-bit key, and key + 1 for a
    // right child cannot wrap at 0xFFFFFFFF.
    uint64_t low, high;  // keys of this subtree lie in [low, high)
  };
  std::vector<Frame> work;
  // An empty tree pushes nothing: items stays 0 and every record must then be on its free stack.
  if (tree->pRoot != nullptr) work.push_back({tree->pRoot, nullptr, 0, uint64_t{1} << 32});
  while (!work.empty()) {
    // Copied before pop_back, because the reference back() returns dies with the pop.
    const Frame f = work.back();
    work.pop_back();
    EXPECT_TRUE(nodesInUse.insert(f.node).second) << "node reached twice";
    EXPECT_EQ(f.node->pParent, f.parent);
    EXPECT_GE(f.node->dwKey, f.low);
    EXPECT_LT(f.node->dwKey, f.high);
    // A key node with no items must not stay in the tree; deleting a key's last item removes the
    // key.
    EXPECT_GE(f.node->dwItemNum, 1u);
    uint32_t listed = 0;
    const ITEM_CONTAINER* newer = nullptr;
    // The list runs from the head, the newest item, through pNext. Each pPrev must be the
    // container just walked, and the head's pPrev must be null.
    for (const ITEM_CONTAINER* c = f.node->pItemHead; c != nullptr; c = c->pNext) {
      EXPECT_TRUE(containersInUse.insert(c).second);
      EXPECT_EQ(c->pKeyNode, f.node);
      EXPECT_EQ(c->pPrev, newer);
      EXPECT_EQ(c->dwKey, f.node->dwKey);
      newer = c;
      ++listed;
    }
    EXPECT_EQ(listed, f.node->dwItemNum);
    items += listed;
    // Left subtree keys lie in [low, key) and right ones in [key + 1, high). Equal keys share one
    // node, so no two nodes may hold the same key.
    if (f.node->pLeft != nullptr) work.push_back({f.node->pLeft, f.node, f.low, f.node->dwKey});
    if (f.node->pRight != nullptr) work.push_back({f.node->pRight, f.node, uint64_t{f.node->dwKey} + 1, f.high});
  }
  EXPECT_EQ(items, tree->dwItemNum);
  // Records in use plus free records must equal the capacity, so none is lost or counted on both
  // sides.
  EXPECT_EQ(tree->dwFreeKeyNodeNum + nodesInUse.size(), tree->dwMaxItemNum);
  EXPECT_EQ(tree->dwFreeItemContainerNum + containersInUse.size(), tree->dwMaxItemNum);
  // Only the first dwFreeKeyNodeNum slots of the stack are live; the rest may hold old pointers.
  for (uint32_t k = 0; k < tree->dwFreeKeyNodeNum; ++k) {
    const KEY_NODE* node = tree->ppFreeKeyNodes[k];
    EXPECT_EQ(nodesInUse.count(node), 0u) << "a node in the tree is also free";
  }
  for (uint32_t k = 0; k < tree->dwFreeItemContainerNum; ++k) {
    const ITEM_CONTAINER* c = tree->ppFreeItemContainers[k];
    EXPECT_EQ(containersInUse.count(c), 0u) << "a container in use is also free";
    // A free container must carry a null key node and a zero item, as the delete test checks on a
    // given-back container.
    EXPECT_EQ(c->pKeyNode, nullptr);
    EXPECT_EQ(c->dwItem, 0u);
  }
  return items;
}

TEST(SearchTree, CreateGivesAZeroTree) {
  CKeyedSearchTree* tree = BSAECreate();
  ASSERT_NE(tree, nullptr);
  const CKeyedSearchTree zero{};
  // Compared with a value-initialised struct: every field, pointer and count starts at zero.
  EXPECT_EQ(std::memcmp(tree, &zero, sizeof zero), 0);
  // With no capacity there is no free container, so the insert is refused.
  EXPECT_EQ(BSAEInsertItem(tree, 1, 1), nullptr);  // no containers before initialisation
  EXPECT_EQ(BSAESearchItemContainer(tree, 0), nullptr);
  EXPECT_EQ(BSAEGetItemNum(tree), 0u);
  BSAERelease(tree);
  BSAERelease(nullptr);
}

TEST(SearchTree, InitialisationSetsUpEveryRecordFree) {
  Tree tree(5);
  const CKeyedSearchTree& t = *tree.handle;
  EXPECT_EQ(t.pRoot, nullptr);
  EXPECT_EQ(t.dwMaxItemNum, 5u);
  EXPECT_EQ(t.dwItemContainerSize, sizeof(ITEM_CONTAINER));
  EXPECT_EQ(t.dwFreeKeyNodeNum, 5u);
  EXPECT_EQ(t.dwFreeItemContainerNum, 5u);
  // Before any insert, slot k of each free stack points at record k.
  for (uint32_t k = 0; k < 5; ++k) {
    EXPECT_EQ(t.ppFreeKeyNodes[k], &t.pKeyNodes[k]);
    EXPECT_EQ(t.ppFreeItemContainers[k], &t.pItemContainers[k]);
  }
  // A second initialisation keeps everything.
  ITEM_CONTAINER* item = tree.Insert(3, 33);
  const auto before = tree.Snapshot();
  EXPECT_EQ(BSAEInitialize(tree.handle, 9), 0u);
  EXPECT_EQ(tree.Snapshot(), before);
  EXPECT_EQ(BSAESearchItemContainer(tree.handle, 3), item);
}

TEST(SearchTree, CapacityZeroHoldsNothingAndMayBeInitialisedAgain) {
  CKeyedSearchTree* tree = BSAECreate();
  // Capacity zero is accepted. Unlike the refusal at capacity 5, a second initialisation succeeds
  // here, and the tree can then hold items.
  EXPECT_EQ(BSAEInitialize(tree, 0), 1u);
  EXPECT_EQ(BSAEInsertItem(tree, 1, 1), nullptr);
  EXPECT_EQ(BSAEInitialize(tree, 2), 1u);
  EXPECT_NE(BSAEInsertItem(tree, 1, 1), nullptr);
  BSAERelease(tree);
}

TEST(SearchTree, ItemsOfOneKeyComeBackNewestFirst) {
  Tree tree(8);
  ITEM_CONTAINER* first = tree.Insert(50, 1);
  ITEM_CONTAINER* second = tree.Insert(50, 2);
  ITEM_CONTAINER* third = tree.Insert(50, 3);
  // BSAESearchItem answers the head's item, the newest of the three.
  EXPECT_EQ(BSAESearchItem(tree.handle, 50), 3u);
  ITEM_CONTAINER* head = BSAESearchItemContainer(tree.handle, 50);
  ASSERT_EQ(head, third);
  EXPECT_EQ(head->pPrev, nullptr);
  EXPECT_EQ(head->pNext, second);
  EXPECT_EQ(second->pNext, first);
  EXPECT_EQ(first->pNext, nullptr);
  EXPECT_EQ(first->pPrev, second);
  EXPECT_EQ(first->dwKey, 50u);
  EXPECT_EQ(first->dwItem, 1u);
  EXPECT_EQ(BSAEGetItemNum(tree.handle), 3u);  // items, not keys

  EXPECT_EQ(BSAEDeleteItem(tree.handle, second), 1u);  // from the middle of the list
  EXPECT_EQ(third->pNext, first);
  EXPECT_EQ(first->pPrev, third);
  // Deleting the head moves the head to the next container, whose pPrev becomes null.
  EXPECT_EQ(BSAEDeleteItem(tree.handle, third), 1u);  // the newest
  EXPECT_EQ(BSAESearchItemContainer(tree.handle, 50), first);
  EXPECT_EQ(first->pPrev, nullptr);
  CheckInvariants(tree.handle);
}

TEST(SearchTree, SearchAnswersTheSmallestKeyNotBelow) {
  Tree tree(8);
  tree.Insert(20, 200);
  tree.Insert(10, 100);
  tree.Insert(30, 300);
  tree.Insert(0x80000000u, 800);
  tree.Insert(1, 10);
  struct Case {
    uint32_t key;
    uintptr_t item;  // 0: none
  };
  // Item 0 marks "nothing found"; no stored item is 0. 31 finds 0x80000000 and 0 finds 1, so keys
  // compare unsigned. No key lies at or above 0x80000001.
  const Case cases[] = {{15, 200}, {20, 200}, {5, 100}, {0, 10},           {1, 10},
                        {31, 800}, {0x80000000u, 800}, {0x80000001u, 0}, {0xFFFFFFFFu, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(BSAESearchItem(tree.handle, c.key), c.item);
    ITEM_CONTAINER* container = BSAESearchItemContainer(tree.handle, c.key);
    if (c.item == 0) {
      EXPECT_EQ(container, nullptr);
    } else {
      ASSERT_NE(container, nullptr);
      EXPECT_EQ(container->dwItem, c.item);
    }
  }
}

TEST(SearchTree, DeletingTheLastItemOfAKeyRemovesTheKey) {
  Tree tree(8);
  tree.Insert(10, 100);
  ITEM_CONTAINER* a = tree.Insert(20, 200);
  ITEM_CONTAINER* b = tree.Insert(20, 201);
  tree.Insert(30, 300);
  KEY_NODE* node = a->pKeyNode;
  EXPECT_EQ(BSAEDeleteItem(tree.handle, a), 1u);
  EXPECT_EQ(BSAESearchItem(tree.handle, 20), 201u);
  EXPECT_EQ(BSAEDeleteItem(tree.handle, b), 1u);
  // Key 20 is gone, so search falls through to the next key up, 30.
  EXPECT_EQ(BSAESearchItem(tree.handle, 20), 300u);
  EXPECT_EQ(BSAESearchItem(tree.handle, 11), 300u);
  // A given-back key node has its key overwritten with the library's free fill value.
  EXPECT_EQ(node->dwKey, tv::kFreeKeyNodeFill);
  EXPECT_EQ(a->pKeyNode, nullptr);
  EXPECT_EQ(a->dwItem, 0u);
  EXPECT_EQ(BSAEGetItemNum(tree.handle), 2u);
  CheckInvariants(tree.handle);
}

TEST(SearchTree, TheRightChildTakesTheRemovedNodesPlace) {
  // 50 with children 30 and 70; 70 has no left child, so it takes 50's place and adopts
  // 30 as its left child.
  Tree tree(8);
  ITEM_CONTAINER* root = tree.Insert(50, 1);
  tree.Insert(30, 2);
  tree.Insert(70, 3);
  tree.Insert(80, 4);
  // 50's only item, so its key node is removed as well.
  BSAEDeleteItem(tree.handle, root);
  KEY_NODE* n70 = tree.NodeOf(70);
  EXPECT_EQ(tree.handle->pRoot, n70);
  EXPECT_EQ(n70->pParent, nullptr);
  EXPECT_EQ(n70->pLeft, tree.NodeOf(30));
  EXPECT_EQ(tree.NodeOf(30)->pParent, n70);
  EXPECT_EQ(n70->pRight, tree.NodeOf(80));
  CheckInvariants(tree.handle);
}

TEST(SearchTree, TheLeftSubtreeHangsBelowTheSmallestKeyOfTheRightSubtree) {
  // 40 (under 20) has children 30 and 60; 60's smallest descendant is 50. 60 takes 40's
  // place as 20's right child, and 30 becomes 50's left child.
  Tree tree(10);
  tree.Insert(20, 1);
  ITEM_CONTAINER* n40 = tree.Insert(40, 2);
  tree.Insert(30, 3);
  tree.Insert(60, 4);
  tree.Insert(50, 5);
  tree.Insert(70, 6);
  // 40 has two children, so the right subtree moves up and the left subtree hangs below its
  // smallest key.
  BSAEDeleteItem(tree.handle, n40);
  EXPECT_EQ(tree.NodeOf(20)->pRight, tree.NodeOf(60));
  EXPECT_EQ(tree.NodeOf(60)->pParent, tree.NodeOf(20));
  EXPECT_EQ(tree.NodeOf(50)->pLeft, tree.NodeOf(30));
  EXPECT_EQ(tree.NodeOf(30)->pParent, tree.NodeOf(50));
  CheckInvariants(tree.handle);
}

TEST(SearchTree, ARootWithoutRightChildIsReplacedByItsLeftChild) {
  Tree tree(8);
  ITEM_CONTAINER* root = tree.Insert(50, 1);
  tree.Insert(30, 2);
  tree.Insert(10, 3);
  tree.Insert(40, 4);
  // 50 has no right child; 30 moves up with its own children 10 and 40.
  BSAEDeleteItem(tree.handle, root);
  EXPECT_EQ(tree.handle->pRoot, tree.NodeOf(30));
  EXPECT_EQ(tree.NodeOf(30)->pParent, nullptr);
  CheckInvariants(tree.handle);
  // A leaf goes without disturbing anything else, and the last key empties the tree.
  BSAEDeleteItem(tree.handle, BSAESearchItemContainer(tree.handle, 40));
  EXPECT_EQ(tree.NodeOf(30)->pRight, nullptr);
  BSAEDeleteItem(tree.handle, BSAESearchItemContainer(tree.handle, 30));
  BSAEDeleteItem(tree.handle, BSAESearchItemContainer(tree.handle, 10));
  EXPECT_EQ(tree.handle->pRoot, nullptr);
  EXPECT_EQ(BSAESearchItemContainer(tree.handle, 0), nullptr);
  CheckInvariants(tree.handle);
}

TEST(SearchTree, RecordsComeOffTheirStacksInTheOrderZeroThenFromTheTop) {
  Tree tree(4);
  const CKeyedSearchTree& t = *tree.handle;
  std::vector<ITEM_CONTAINER*> taken;
  for (uint32_t key = 1; key <= 4; ++key) taken.push_back(tree.Insert(key, key));
  EXPECT_EQ(taken, (std::vector<ITEM_CONTAINER*>{&t.pItemContainers[0], &t.pItemContainers[3],
                                                 &t.pItemContainers[2], &t.pItemContainers[1]}));
  EXPECT_EQ(tree.NodeOf(1), &t.pKeyNodes[0]);
  EXPECT_EQ(tree.NodeOf(2), &t.pKeyNodes[3]);
  // Given back records go on top and are taken next.
  BSAEDeleteItem(tree.handle, taken[2]);
  EXPECT_EQ(tree.Insert(9, 9), taken[2]);
  EXPECT_EQ(tree.NodeOf(9), &t.pKeyNodes[2]);
}

TEST(SearchTree, InsertingIntoAFullTreeChangesNothing) {
  Tree tree(3);
  tree.Insert(5, 1);
  tree.Insert(5, 2);
  tree.Insert(9, 3);
  const auto before = tree.Snapshot();
  // Key 5 needs no new node, but no container is free, so the insert is still refused.
  EXPECT_EQ(tree.Insert(5, 4), nullptr);  // existing key
  EXPECT_EQ(tree.Insert(7, 4), nullptr);  // new key
  EXPECT_EQ(tree.Snapshot(), before);
  EXPECT_EQ(BSAEGetItemNum(tree.handle), 3u);
  BSAEDeleteItem(tree.handle, BSAESearchItemContainer(tree.handle, 9));
  EXPECT_NE(tree.Insert(7, 4), nullptr);  // room again
  CheckInvariants(tree.handle);
}

TEST(SearchTree, DeletingAContainerNotInUseChangesNothing) {
  Tree tree(4);
  Tree other(4);
  ITEM_CONTAINER* deleted = tree.Insert(5, 1);
  tree.Insert(6, 2);
  ITEM_CONTAINER* foreign = other.Insert(5, 1);
  BSAEDeleteItem(tree.handle, deleted);
  const auto before = tree.Snapshot();
  EXPECT_EQ(BSAEDeleteItem(tree.handle, deleted), 0u);  // twice
  EXPECT_EQ(BSAEDeleteItem(tree.handle, foreign), 0u);  // another tree's
  EXPECT_EQ(BSAEDeleteItem(tree.handle, nullptr), 0u);
  // Four bytes into the first container: inside the tree's array, but not the start of any record.
  auto* inside = reinterpret_cast<ITEM_CONTAINER*>(reinterpret_cast<uint8_t*>(tree.handle->pItemContainers) + 4);
  EXPECT_EQ(BSAEDeleteItem(tree.handle, inside), 0u);  // not a container's start
  EXPECT_EQ(tree.Snapshot(), before);
  EXPECT_EQ(BSAEGetItemNum(other.handle), 1u);
}

// Random inserts and deletes over a small key range (many shared keys), with every search
// checked against a model that keeps each key's containers newest last.
TEST(SearchTree, RandomOperationsMatchAModel) {
  constexpr uint32_t kMax = 300;
  Tree tree(kMax);
  std::map<uint32_t, std::vector<ITEM_CONTAINER*>> model;
  std::vector<ITEM_CONTAINER*> live;
  std::mt19937 random(0x5EED);
  uintptr_t nextItem = 1;
  auto randomKey = [&random]() -> uint32_t {
    // A quarter small keys (many items per key), a quarter just below 2^32 (unsigned order), half
    // spread over 0 to 4095.
    switch (random() % 4) {
      case 0: return random() % 64;
      case 1: return 0xFFFFFFC0u + random() % 64;  // high keys: unsigned order
      default: return random() % 4096;
    }
  };
  for (int step = 0; step < 40000; ++step) {
    const uint32_t action = random() % 100;
    if (action < 45) {
      const uint32_t key = randomKey();
      // Snapshot only when full, where the insert must be refused, to keep the run fast.
      const auto before = live.size() == kMax ? tree.Snapshot() : std::vector<uint8_t>{};
      ITEM_CONTAINER* c = tree.Insert(key, nextItem);
      if (live.size() == kMax) {
        ASSERT_EQ(c, nullptr);
        ASSERT_EQ(tree.Snapshot(), before);
        continue;
      }
      ASSERT_NE(c, nullptr);
      ASSERT_EQ(c->dwItem, nextItem);
      ASSERT_EQ(c->dwKey, key);
      ++nextItem;
      // The model appends, so each key's back() is the newest container and so the expected list
      // head.
      model[key].push_back(c);
      live.push_back(c);
    } else if (action < 85) {
      if (live.empty()) continue;
      // A swap with the last element removes the pick from live in constant time. The model is
      // updated before the delete, while c->dwKey is still readable.
      const size_t pick = random() % live.size();
      ITEM_CONTAINER* c = live[pick];
      auto& list = model[c->dwKey];
      list.erase(std::find(list.begin(), list.end(), c));
      if (list.empty()) model.erase(c->dwKey);
      live[pick] = live.back();
      live.pop_back();
      ASSERT_EQ(BSAEDeleteItem(tree.handle, c), 1u);
    } else {
      const uint32_t key = randomKey();
      // lower_bound gives the smallest key not below, the same best fit the tree answers.
      const auto found = model.lower_bound(key);
      ITEM_CONTAINER* expected = found == model.end() ? nullptr : found->second.back();
      ASSERT_EQ(BSAESearchItemContainer(tree.handle, key), expected) << "key " << key << " step " << step;
      ASSERT_EQ(BSAESearchItem(tree.handle, key), expected == nullptr ? 0 : expected->dwItem);
    }
    ASSERT_EQ(BSAEGetItemNum(tree.handle), live.size());
    // The full walk costs a pass over the tree, so it runs every 500 steps only.
    if (step % 500 == 0) {
      ASSERT_EQ(CheckInvariants(tree.handle), live.size());
    }
  }
  CheckInvariants(tree.handle);
}

TEST(SearchTree, NothingIsAllocatedAfterInitialisation) {
  Tree tree(64);
  const uint64_t before = tv::GeneralAllocCount();
  std::vector<ITEM_CONTAINER*> items;
  // k * 7 % 13 spreads 64 items over keys 0 to 12, so most inserts join an existing key and some
  // take new nodes.
  for (uint32_t k = 0; k < 64; ++k) items.push_back(tree.Insert(k * 7 % 13, k));
  for (uint32_t k = 0; k < 64; ++k) BSAESearchItem(tree.handle, k);
  for (ITEM_CONTAINER* c : items) BSAEDeleteItem(tree.handle, c);
  EXPECT_EQ(tv::GeneralAllocCount(), before);
}

}  // namespace

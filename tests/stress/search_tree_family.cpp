// Keyed search tree against a map from key to its items, newest first. Checks: inserts up
// to the capacity, deletes by live, stale and foreign containers, the lower-bound search
// in both forms, the count, and after every step each key's containers as the caller may
// walk them (newest to oldest, links both ways, one key node per key).
#include <algorithm>
#include <cstring>
#include <map>

#include "stress.h"

namespace stress {

namespace {

// The model's record of one stored item: the container the tree handed back and the item word
// given to BSAEInsertItem. CheckAll compares both against the container's own fields.
struct TreeItem {
  ITEM_CONTAINER* container;
  uintptr_t item;
};

class SearchTreeFamily : public Family {
 public:
  SearchTreeFamily() { Recreate(); }
  ~SearchTreeFamily() override { BSAERelease(tree_); }
  const char* Name() const override { return "keyed search tree"; }

  // The roll decides the step: 0-1 a new tree, 2-69 an insert or a delete of a live item, 70-75 a
  // delete of a container that is not live, 76-96 a search, and 97-99 a second BSAEInitialize.
  // CheckAll runs after each of them.
  void Step() override {
    Rng& r = Random();
    const uint32_t op = r.Below(100);
    if (op < 2) {
      OpScope scope("recreate");
      BSAERelease(tree_);
      Recreate();
    } else if (op < 70) {
      if (r.Percent(fillPercent_) || count_ == 0) {
        // Most steps insert one item. One in eight inserts a burst of Range(2, 20), which can
        // carry a small tree up to its capacity so that the refusal when full is reached too.
        for (uint32_t n = r.OneIn(8) ? r.Range(2, 20) : 1; n > 0; --n) Insert(NextKey());
      } else {
        DeleteLive();
      }
    } else if (op < 76) {
      DeleteOther();
    } else if (op < 97) {
      Search(NearKey());
    } else if (capacity_ != 0) {
      OpScope scope("BSAEInitialize again");
      ExpectEq("a second initialisation is refused", 0u, BSAEInitialize(tree_, 10));
    }
    CheckAll();
  }

 private:
  void Recreate() {
    Rng& r = Random();
    tree_ = BSAECreate();
    Expect(tree_ != nullptr, "BSAECreate gives a tree");
    // Before BSAEInitialize the tree must refuse an insert.
    ExpectEq("BSAEInsertItem before initialisation", static_cast<ITEM_CONTAINER*>(nullptr),
             BSAEInsertItem(tree_, 1, 1));
    // In one tree in six, a first initialisation with capacity 0 is checked. The BSAEInitialize
    // below on the same tree is still expected to return 1.
    if (r.OneIn(6)) {
      OpScope scope("BSAEInitialize(0)");
      ExpectEq("a capacity of 0 is accepted", 1u, BSAEInitialize(tree_, 0));
      ExpectEq("and holds nothing", static_cast<ITEM_CONTAINER*>(nullptr), BSAEInsertItem(tree_, 1, 1));
    }
    // One tree in ten gets capacity 0. Then count_ == capacity_ from the start, and Insert expects
    // every insert refused.
    capacity_ = r.OneIn(10) ? 0 : SmallCapacity(120);
    fillPercent_ = FillPercent();
    OpScope scope("BSAEInitialize(" + std::to_string(capacity_) + ")");
    ExpectEq("initialisation", 1u, BSAEInitialize(tree_, capacity_));
    // The model starts empty with the new tree. Stale containers of the old tree are dropped, so
    // DeleteOther never passes them to this tree.
    byKey_.clear();
    stale_.clear();
    count_ = 0;
    runKey_ = static_cast<uint32_t>(r.Next());
  }

  // Keys in runs (rising or falling: chains), from a few values (many items per key),
  // the extremes of the unsigned order, or anywhere.
  uint32_t NextKey() {
    Rng& r = Random();
    switch (r.Below(5)) {
      case 0:
        // Unsigned wrap is part of the test: ++ from 0xFFFFFFFF gives 0, and -- from 0 gives
        // 0xFFFFFFFF.
        return ++runKey_;
      case 1:
        return --runKey_;
      case 2:
        // Only eight keys are possible (0, 1000, ... 7000), so many items share a key.
        return r.Below(8) * 1000;
      case 3: {
        const uint32_t extremes[] = {0, 1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
        return extremes[r.Below(6)];
      }
      default:
        return static_cast<uint32_t>(r.Next());
    }
  }

  // A key stored, one next to it, or any.
  uint32_t NearKey() {
    Rng& r = Random();
    // With no keys stored, or one time in four, any key from NextKey is used.
    if (byKey_.empty() || r.OneIn(4)) return NextKey();
    auto it = byKey_.begin();
    std::advance(it, r.Below(static_cast<uint32_t>(byKey_.size())));
    // Gives key - 1, key or key + 1, with unsigned wrap. Key 0 with -1 searches 0xFFFFFFFF, and
    // the search then finds nothing.
    return it->first + r.Below(3) - 1;
  }

  void Insert(uint32_t key) {
    Rng& r = Random();
    // One item in ten is 0. This is the same word a free container holds and BSAESearchItem gives
    // when nothing is found.
    const uintptr_t item = r.OneIn(10) ? 0 : r.Word();
    OpScope scope("BSAEInsertItem(key " + std::to_string(key) + ")");
    ITEM_CONTAINER* c = BSAEInsertItem(tree_, key, item);
    // Fullness is judged by the model's count, so a tree that stores past its capacity fails here.
    if (count_ == capacity_) {
      ExpectEq("a full tree refuses", static_cast<ITEM_CONTAINER*>(nullptr), c);
      return;
    }
    Expect(c != nullptr, "a tree below its capacity stores the item");
    // A returned container must not belong to any live item. A container deleted earlier may come
    // back, and that is allowed.
    for (const auto& [k, items] : byKey_) {
      for (const TreeItem& t : items) {
        if (t.container == c) Fail("a container handed out twice", "a free container", Text(c));
      }
    }
    std::vector<TreeItem>& items = byKey_[key];
    // The newest item goes to the front. Search takes front() as the item it expects, and CheckAll
    // walks the vector as newest to oldest.
    items.insert(items.begin(), {c, item});
    ++count_;
  }

  // Finds the item whose container this is; false when none is.
  bool Locate(const ITEM_CONTAINER* c, uint32_t* key, size_t* index) const {
    // Matches by address only. A byte copy of a live container, at another address, is not found
    // and counts as not live.
    for (const auto& [k, items] : byKey_) {
      for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].container == c) {
          *key = k;
          *index = i;
          return true;
        }
      }
    }
    return false;
  }

  void Delete(ITEM_CONTAINER* c) {
    uint32_t key = 0;
    size_t index = 0;
    const bool live = Locate(c, &key, &index);
    OpScope scope(live ? "BSAEDeleteItem(key " + std::to_string(key) + ")" : "BSAEDeleteItem of no live item");
    // The tree must return 1 for a live item's container, and 0 for null, stale or copied
    // containers.
    ExpectEq("result of BSAEDeleteItem", live ? 1u : 0u, BSAEDeleteItem(tree_, c));
    if (!live) return;
    std::vector<TreeItem>& items = byKey_[key];
    items.erase(items.begin() + static_cast<long>(index));
    // A key left with no items is erased, so lower_bound in Search no longer finds it.
    if (items.empty()) byKey_.erase(key);
    --count_;
    // A deleted container must have its key node and item cleared.
    ExpectEq("a free container has no key node", static_cast<KEY_NODE*>(nullptr), c->pKeyNode);
    ExpectEq("a free container has no item", uintptr_t{0}, c->dwItem);
    stale_.push_back(c);
    // At most 64 stale containers are kept, the oldest dropped first.
    if (stale_.size() > 64) stale_.erase(stale_.begin());
  }

  void DeleteLive() {
    if (byKey_.empty()) return;
    Rng& r = Random();
    auto it = byKey_.begin();
    std::advance(it, r.Below(static_cast<uint32_t>(byKey_.size())));
    // A key is picked uniformly first, then one of its items.
    Delete(it->second[r.Below(static_cast<uint32_t>(it->second.size()))].container);
  }

  // Stale containers (a reused one names its new item), null, and a copy of a live one
  // that is not the tree's.
  void DeleteOther() {
    Rng& r = Random();
    const uint32_t choice = r.Below(3);
    // When the chosen source is empty, the choice falls through to a delete of null.
    if (choice == 0 && !stale_.empty()) {
      Delete(stale_[r.Below(static_cast<uint32_t>(stale_.size()))]);
    } else if (choice == 1 && !byKey_.empty()) {
      ITEM_CONTAINER copy;
      // The copy is of the newest item of the smallest key. It holds valid-looking fields but sits
      // on the stack, so the tree must refuse it.
      std::memcpy(&copy, byKey_.begin()->second.front().container, sizeof copy);
      Delete(&copy);
    } else {
      Delete(nullptr);
    }
  }

  void Search(uint32_t key) {
    OpScope scope("BSAESearchItem(key " + std::to_string(key) + ")");
    // The expected result is the newest item of the first key not below the search key. With keys
    // 1000 and 3000 stored, 1001 expects the newest item of 3000, and 3001 expects null and 0.
    const auto it = byKey_.lower_bound(key);
    const TreeItem* expected = it == byKey_.end() ? nullptr : &it->second.front();
    ExpectEq("BSAESearchItemContainer", expected ? expected->container : nullptr, BSAESearchItemContainer(tree_, key));
    ExpectEq("BSAESearchItem", expected ? expected->item : uintptr_t{0}, BSAESearchItem(tree_, key));
  }

  void CheckAll() {
    OpScope scope("check");
    ExpectEq("BSAEGetItemNum", count_, BSAEGetItemNum(tree_));
    std::vector<KEY_NODE*> nodes;
    for (const auto& [key, items] : byKey_) {
      const ITEM_CONTAINER* newer = nullptr;
      // The key node is taken from the newest container. Every container of that key must name the
      // same node.
      KEY_NODE* node = items.front().container->pKeyNode;
      Expect(node != nullptr, "a stored item has its key node");
      nodes.push_back(node);
      for (const TreeItem& t : items) {
        const ITEM_CONTAINER* c = t.container;
        // pNext leads to the next older container and pPrev to the next newer, so the walk checks
        // the links both ways.
        if (newer != nullptr) ExpectEq("the next older container", c, static_cast<const ITEM_CONTAINER*>(newer->pNext));
        ExpectEq("the next newer container", newer, static_cast<const ITEM_CONTAINER*>(c->pPrev));
        ExpectEq("the key node of every item of a key", node, c->pKeyNode);
        ExpectEq("the container's item", t.item, c->dwItem);
        ExpectEq("the container's key", key, c->dwKey);
        newer = c;
      }
      // The oldest container of a key must end the chain.
      ExpectEq("the oldest container has no older", static_cast<ITEM_CONTAINER*>(nullptr), newer->pNext);
    }
    // Sorting the node addresses puts any two keys that share one key node side by side, where
    // adjacent_find finds them.
    std::sort(nodes.begin(), nodes.end());
    Expect(std::adjacent_find(nodes.begin(), nodes.end()) == nodes.end(), "one key node per key");
  }

  CKeyedSearchTree* tree_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t count_ = 0;
  uint32_t fillPercent_ = 50;
  uint32_t runKey_ = 0;
  std::map<uint32_t, std::vector<TreeItem>> byKey_;  // items of each key, newest first
  // Containers deleted while live, newest last. A tree may since have reused some of them for new
  // items.
  std::vector<ITEM_CONTAINER*> stale_;
};

}  // namespace

std::unique_ptr<Family> MakeSearchTreeFamily() { return std::make_unique<SearchTreeFamily>(); }

}  // namespace stress

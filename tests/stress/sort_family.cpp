// The quicksorts and the sort links.
//
// Sorts: random arrays of pairs (few distinct keys, extremes, runs in order and reversed,
// float keys with both zeros, infinities and NaN), checked to come out in order, to hold
// the same pairs, to be pair for pair what the model of tests/support leaves, and to stay
// as they are when sorted again.
//
// Sort links: two lists over one set of nodes against two vectors. Checks after every
// step: both lists walked from head and from tail, every free node's links null, and the
// caller's word of every node untouched.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "sort_model.h"
#include "stress.h"

namespace stress {

namespace {

// ---- Quicksorts ------------------------------------------------------------------------

enum class SortKind { kIntAsc, kIntDsc, kFloatAsc, kFloatDsc };

// The names serve only the OpScope labels. The default branch covers kFloatDsc.
const char* NameOf(SortKind kind) {
  switch (kind) {
    case SortKind::kIntAsc:
      return "QSortIntASC";
    case SortKind::kIntDsc:
      return "QSortIntDSC";
    case SortKind::kFloatAsc:
      return "QSortFloatASC";
    default:
      return "QSortFloatDSC";
  }
}

void Sort(SortKind kind, SORT_PAIR* pairs, uint32_t num) {
  switch (kind) {
    case SortKind::kIntAsc:
      QSortIntASC(pairs, num);
      break;
    case SortKind::kIntDsc:
      QSortIntDSC(pairs, num);
      break;
    case SortKind::kFloatAsc:
      QSortFloatASC(pairs, num);
      break;
    case SortKind::kFloatDsc:
      QSortFloatDSC(pairs, num);
      break;
  }
}

// Gives the support model's left test for the kind. SortModel uses it to build the exact array the
// real sort is expected to leave.
bool (*LeftTestOf(SortKind kind))(const SORT_PAIR&, const SORT_PAIR&) {
  switch (kind) {
    case SortKind::kIntAsc:
      return tv::test::IntAscendingLeft;
    case SortKind::kIntDsc:
      return tv::test::IntDescendingLeft;
    case SortKind::kFloatAsc:
      return tv::test::FloatAscendingLeft;
    default:
      return tv::test::FloatDescendingLeft;
  }
}

bool IsFloat(SortKind kind) { return kind == SortKind::kFloatAsc || kind == SortKind::kFloatDsc; }
bool IsAscending(SortKind kind) { return kind == SortKind::kIntAsc || kind == SortKind::kFloatAsc; }

// The pair as bytes-free values, so that pairs compare exactly (NaN and -0 included).
std::pair<uint32_t, uintptr_t> Bits(const SORT_PAIR& p) {
  uint32_t key;
  std::memcpy(&key, &p.iKey, sizeof key);
  return {key, p.dwValue};
}

float FloatKey(Rng& r) {
  const float edgeKeys[] = {0.0f,
                            -0.0f,
                            1.0f,
                            -1.0f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min()};
  // One key in eight is an edge value. The rest are quarter steps: Below(40) gives 0..39, minus
  // 20, times 0.25, so from -5.0 up to 4.75, with many repeats.
  if (r.OneIn(8)) return edgeKeys[r.Below(8)];
  return static_cast<float>(static_cast<int32_t>(r.Below(40)) - 20) * 0.25f;
}

int32_t IntKey(Rng& r) {
  // Edge values include both ends of the signed range, which catch sorts that compare by
  // subtraction.
  const int32_t edgeKeys[] = {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), -1, 0, 1};
  if (r.OneIn(8)) return edgeKeys[r.Below(5)];
  if (r.OneIn(4)) return static_cast<int32_t>(r.Next());
  // Most keys fall in -6..5, so equal keys are common.
  return static_cast<int32_t>(r.Below(12)) - 6;
}

class SortFamily : public Family {
 public:
  const char* Name() const override { return "quicksorts"; }

  void Step() override {
    Rng& r = Random();
    const SortKind kind = static_cast<SortKind>(r.Below(4));
    // One array in four has 0 to 3 pairs. The others get Range(4, 80), or Range(4, 600) one time
    // in eight.
    const uint32_t num = r.OneIn(4) ? r.Below(4) : r.Range(4, r.OneIn(8) ? 600 : 80);
    // One float array in six holds NaN, in about one key in five.
    const bool withNaN = IsFloat(kind) && r.OneIn(6);
    std::vector<SORT_PAIR> pairs(num);
    for (uint32_t k = 0; k < num; ++k) {
      if (IsFloat(kind)) {
        pairs[k].flKey = withNaN && r.OneIn(5) ? std::numeric_limits<float>::quiet_NaN() : FloatKey(r);
      } else {
        pairs[k].iKey = IntKey(r);
      }
      pairs[k].dwValue = r.Word();
    }
    // Runs already in order, reversed, all one key, or distinct keys reversed.
    const uint32_t shape = r.Below(8);
    const auto before = Before(kind);
    if (!withNaN && shape == 0) std::sort(pairs.begin(), pairs.end(), before);
    if (!withNaN && shape == 1) {
      std::sort(pairs.begin(), pairs.end(), [&](const SORT_PAIR& a, const SORT_PAIR& b) { return before(b, a); });
    }
    if (shape == 2) {
      // Every key is set to the first pair's iKey, so the whole array holds one key.
      for (SORT_PAIR& p : pairs) p.iKey = pairs.empty() ? 0 : pairs[0].iKey;
    }
    if (shape == 3) {  // distinct keys in the opposite order, through zero
      for (uint32_t k = 0; k < num; ++k) {
        // For num 5 the ranks are 2, 1, 0, -1, -2. An ascending kind gets those keys and a
        // descending kind gets their negatives, so the input runs against the wanted order. Float
        // kinds scale this to 0.5 .. -0.5.
        const int32_t rank = static_cast<int32_t>(num / 2) - static_cast<int32_t>(k);
        const int32_t key = IsAscending(kind) ? rank : -rank;
        if (IsFloat(kind)) {
          pairs[k].flKey = withNaN && r.OneIn(5) ? std::numeric_limits<float>::quiet_NaN() : key * 0.25f;
        } else {
          pairs[k].iKey = key;
        }
      }
    }

    OpScope scope(std::string(NameOf(kind)) + " of " + std::to_string(num) + " pairs");
    if (r.OneIn(20)) Sort(kind, nullptr, num);  // a null array does nothing
    // The sort works on a copy, so pairs still holds the input for the content check and the
    // model.
    std::vector<SORT_PAIR> sorted = pairs;
    Sort(kind, sorted.data(), num);
    CheckSorted(kind, pairs, sorted);
    std::vector<SORT_PAIR> expected = pairs;
    tv::test::SortModel(expected, LeftTestOf(kind));
    // Being in order is not enough. Equal keys and NaN pairs must sit exactly where the model puts
    // them.
    for (uint32_t k = 0; k < num; ++k) {
      if (Bits(sorted[k]) != Bits(expected[k])) {
        Fail("the pair at " + std::to_string(k) + " against the model", "key and value as the model leaves them",
             "another pair");
      }
    }
    // Without NaN the output is in order, so sorting it again must leave every pair where it is,
    // equal keys included.
    if (!withNaN) {
      std::vector<SORT_PAIR> again = sorted;
      Sort(kind, again.data(), num);
      for (uint32_t k = 0; k < num; ++k) {
        if (Bits(again[k]) != Bits(sorted[k])) {
          Fail("an array in order, sorted again, at " + std::to_string(k), "unchanged", "moved");
        }
      }
    }
  }

 private:
  // Strictly before in the wanted order (NaN never is).
  static std::function<bool(const SORT_PAIR&, const SORT_PAIR&)> Before(SortKind kind) {
    // The lambda captures kind by value, so the returned function does not depend on the caller's
    // variable.
    return [kind](const SORT_PAIR& a, const SORT_PAIR& b) {
      if (IsFloat(kind)) return IsAscending(kind) ? a.flKey < b.flKey : a.flKey > b.flKey;
      return IsAscending(kind) ? a.iKey < b.iKey : a.iKey > b.iKey;
    };
  }

  static void CheckSorted(SortKind kind, const std::vector<SORT_PAIR>& input, const std::vector<SORT_PAIR>& output) {
    std::vector<std::pair<uint32_t, uintptr_t>> in, out;
    for (const SORT_PAIR& p : input) in.push_back(Bits(p));
    for (const SORT_PAIR& p : output) out.push_back(Bits(p));
    // Both sides are sorted by bits, so the comparison checks the same multiset of pairs whatever
    // their order.
    std::sort(in.begin(), in.end());
    std::sort(out.begin(), out.end());
    if (in != out) Fail("the sorted array holds the pairs it was given", "the same pairs", "others");
    // Every pair that is not NaN is in order with the next such pair.
    const auto before = Before(kind);
    const SORT_PAIR* previous = nullptr;
    for (size_t k = 0; k < output.size(); ++k) {
      // NaN pairs are skipped and previous stays on the last pair that is not NaN. Ascending 1,
      // NaN, 0.5 therefore fails at place 2.
      if (IsFloat(kind) && std::isnan(output[k].flKey)) continue;
      // Only a pair strictly before the previous one fails, so equal keys next to each other pass.
      if (previous != nullptr && before(output[k], *previous)) {
        Fail("order at place " + std::to_string(k),
             "key not before " + (IsFloat(kind) ? std::to_string(previous->flKey) : std::to_string(previous->iKey)),
             IsFloat(kind) ? std::to_string(output[k].flKey) : std::to_string(output[k].iKey));
      }
      previous = &output[k];
    }
  }
};

// ---- Sort links ------------------------------------------------------------------------

constexpr int kNodeNum = 16;

// The head and tail are the words the link functions update through their addresses. The nodes
// vector is the model's order.
struct LinkList {
  SORT_LINK* head = nullptr;
  SORT_LINK* tail = nullptr;
  std::vector<int> nodes;  // head first
};

class SortLinkFamily : public Family {
 public:
  SortLinkFamily() {
    // Each node's caller word is set once here, and the test never writes it again. CheckAll
    // expects it unchanged.
    for (int k = 0; k < kNodeNum; ++k) nodes_[k].dwUserValue = UserValue(k);
  }
  const char* Name() const override { return "sort links"; }

  void Step() override {
    Rng& r = Random();
    LinkList& list = lists_[r.Below(2)];
    // The list that was not picked, used as a source of nodes that belong elsewhere.
    LinkList& other = &list == &lists_[0] ? lists_[1] : lists_[0];
    const int k = static_cast<int>(r.Below(kNodeNum));
    const int inList = ListOf(k);
    const uint32_t op = r.Below(100);
    // The roll decides the step: 0-44 links a free node, 45-84 unlinks a linked node from its own
    // list, 85-94 unlinks a node that is not in the picked list, and 95-99 passes a null node.
    if (op < 45) {
      if (inList == -1) {
        OpScope scope("LinktToSortLink(node " + std::to_string(k) + ")");
        // A linked node becomes the head, so the model inserts it at the front.
        LinktToSortLink(&list.head, &list.tail, &nodes_[k]);
        list.nodes.insert(list.nodes.begin(), k);
      }
    } else if (op < 85) {
      if (inList != -1) {
        LinkList& own = lists_[inList];
        OpScope scope("UnLinkFromSortLink(node " + std::to_string(k) + ")");
        // The node is unlinked from the list that holds it, which may not be the one picked for
        // this step.
        UnLinkFromSortLink(&own.head, &own.tail, &nodes_[k]);
        own.nodes.erase(std::find(own.nodes.begin(), own.nodes.end(), k));
      }
    } else if (op < 95) {
      // A node that is not in this list: free, or at an end of the other list. Unchanged.
      const bool otherEnd = !other.nodes.empty() && r.OneIn(2);
      const int node = otherEnd ? (r.OneIn(2) ? other.nodes.front() : other.nodes.back()) : k;
      // Only a free node or an end node of the other list is passed. The model does not change, so
      // CheckAll expects both lists untouched.
      if (otherEnd || inList == -1) {
        OpScope scope("UnLinkFromSortLink of node " + std::to_string(node) + ", not in the list");
        UnLinkFromSortLink(&list.head, &list.tail, &nodes_[node]);
      }
    } else {
      OpScope scope("null node");
      LinktToSortLink(&list.head, &list.tail, nullptr);
      UnLinkFromSortLink(&list.head, &list.tail, nullptr);
    }
    CheckAll();
  }

 private:
  static uintptr_t UserValue(int k) { return DistinctWord(static_cast<uint64_t>(k) + 7000); }

  int ListOf(int k) const {
    for (int l = 0; l < 2; ++l) {
      if (std::find(lists_[l].nodes.begin(), lists_[l].nodes.end(), k) != lists_[l].nodes.end()) return l;
    }
    return -1;
  }

  void CheckAll() {
    OpScope scope("check");
    for (const LinkList& list : lists_) {
      std::vector<int> forward, backward;
      // The walk stops after kNodeNum + 1 nodes, so a cycle ends it and then fails the comparison.
      for (const SORT_LINK* n = list.head; n != nullptr && forward.size() <= kNodeNum; n = n->pNext) {
        forward.push_back(static_cast<int>(n - nodes_));
      }
      for (const SORT_LINK* n = list.tail; n != nullptr && backward.size() <= kNodeNum; n = n->pPrev) {
        // Inserting at the front turns the tail walk into head-first order, comparable with the
        // model directly.
        backward.insert(backward.begin(), static_cast<int>(n - nodes_));
      }
      ExpectEq("nodes from the head", list.nodes, forward);
      ExpectEq("nodes from the tail", list.nodes, backward);
    }
    for (int k = 0; k < kNodeNum; ++k) {
      ExpectEq("the caller's word of a node", UserValue(k), nodes_[k].dwUserValue);
      // A node in neither list must have both links null.
      if (ListOf(k) == -1) {
        ExpectEq("pPrev of a free node", static_cast<SORT_LINK*>(nullptr), nodes_[k].pPrev);
        ExpectEq("pNext of a free node", static_cast<SORT_LINK*>(nullptr), nodes_[k].pNext);
      }
    }
  }

  // All nodes start zeroed, so every node begins free with null links.
  SORT_LINK nodes_[kNodeNum] = {};
  LinkList lists_[2];
};

}  // namespace

std::unique_ptr<Family> MakeSortFamily() { return std::make_unique<SortFamily>(); }
std::unique_ptr<Family> MakeSortLinkFamily() { return std::make_unique<SortLinkFamily>(); }

}  // namespace stress

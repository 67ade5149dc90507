// Sorts and sort links: the exact order the quicksort leaves (equal keys included), checked
// against the model of tests/support (the algorithm with an unbounded stack) on random
// arrays and on the shapes that are sorted without the quicksort; long arrays that
// are in order, all equal, or that would pile up pending ranges; the list's links.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "containers/sort.h"
#include "platform/general_heap.h"
#include "sort_model.h"

namespace {

using SortFn = void(TORVANE_CALL*)(SORT_PAIR*, uint32_t);

SORT_PAIR IntPair(int32_t key, uintptr_t value) {
  SORT_PAIR pair{};
  pair.iKey = key;
  pair.dwValue = value;
  return pair;
}

SORT_PAIR FloatPair(float key, uintptr_t value) {
  SORT_PAIR pair{};
  pair.flKey = key;
  pair.dwValue = value;
  return pair;
}

uint32_t KeyBits(const SORT_PAIR& pair) {
  uint32_t bits;
  std::memcpy(&bits, &pair, sizeof bits);
  return bits;
}

// Same pairs in the same places: key bits (so -0.0 and +0.0 differ) and value.
::testing::AssertionResult SamePairs(const std::vector<SORT_PAIR>& actual, const std::vector<SORT_PAIR>& expected) {
  if (actual.size() != expected.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (size_t k = 0; k < actual.size(); ++k) {
    if (KeyBits(actual[k]) != KeyBits(expected[k]) || actual[k].dwValue != expected[k].dwValue) {
      return ::testing::AssertionFailure() << "pair " << k << ": key bits " << std::hex << KeyBits(actual[k])
                                           << " value " << actual[k].dwValue << ", expected key bits "
                                           << KeyBits(expected[k]) << " value " << expected[k].dwValue;
    }
  }
  return ::testing::AssertionSuccess();
}

struct Order {
  const char* name;
  SortFn sort;
  bool (*left)(const SORT_PAIR&, const SORT_PAIR&);
  bool floatKeys;
};

// The deferred call queue's sort, called as the exports are.
void TORVANE_CALL DeferredQueueSort(SORT_PAIR* pairs, uint32_t num) { tv::SortIntAscending(pairs, num); }

const Order kOrders[] = {
    {"QSortIntASC", QSortIntASC, tv::test::IntAscendingLeft, false},
    {"QSortIntDSC", QSortIntDSC, tv::test::IntDescendingLeft, false},
    {"QSortFloatASC", QSortFloatASC, tv::test::FloatAscendingLeft, true},
    {"QSortFloatDSC", QSortFloatDSC, tv::test::FloatDescendingLeft, true},
    {"tv::SortIntAscending", DeferredQueueSort, tv::test::IntAscendingLeft, false},
};

std::vector<SORT_PAIR> Sorted(SortFn sort, std::vector<SORT_PAIR> pairs) {
  sort(pairs.data(), static_cast<uint32_t>(pairs.size()));
  return pairs;
}

TEST(Sort, KnownOrdersOfSmallArrays) {
  using P = std::vector<SORT_PAIR>;
  const int32_t kMin = std::numeric_limits<int32_t>::min();
  const int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* what;
    SortFn sort;
    P input, expected;
  };
  const Case cases[] = {
      {"equal keys swap places", QSortIntASC, {IntPair(5, 'a'), IntPair(5, 'b'), IntPair(3, 'c')},
       {IntPair(3, 'c'), IntPair(5, 'b'), IntPair(5, 'a')}},
      {"descending with ties", QSortIntDSC, {IntPair(3, 'a'), IntPair(1, 'b'), IntPair(2, 'c'), IntPair(1, 'd')},
       {IntPair(3, 'a'), IntPair(2, 'c'), IntPair(1, 'b'), IntPair(1, 'd')}},
      {"ascending with ties", QSortIntASC, {IntPair(3, 'a'), IntPair(1, 'b'), IntPair(2, 'c'), IntPair(1, 'd')},
       {IntPair(1, 'b'), IntPair(1, 'd'), IntPair(2, 'c'), IntPair(3, 'a')}},
      {"two out of order", QSortIntASC, {IntPair(2, 'a'), IntPair(1, 'b')}, {IntPair(1, 'b'), IntPair(2, 'a')}},
      {"two in order", QSortIntASC, {IntPair(1, 'a'), IntPair(2, 'b')}, {IntPair(1, 'a'), IntPair(2, 'b')}},
      {"two out of order, descending", QSortIntDSC, {IntPair(1, 'a'), IntPair(2, 'b')},
       {IntPair(2, 'b'), IntPair(1, 'a')}},
      {"signed keys ascending", QSortIntASC,
       {IntPair(kMax, 'a'), IntPair(0, 'b'), IntPair(-1, 'c'), IntPair(kMin, 'd')},
       {IntPair(kMin, 'd'), IntPair(-1, 'c'), IntPair(0, 'b'), IntPair(kMax, 'a')}},
      {"signed keys descending", QSortIntDSC,
       {IntPair(-1, 'a'), IntPair(kMin, 'b'), IntPair(0, 'c'), IntPair(kMax, 'd')},
       {IntPair(kMax, 'd'), IntPair(0, 'c'), IntPair(-1, 'a'), IntPair(kMin, 'b')}},
      {"float order", QSortFloatASC, {FloatPair(0.25f, 'a'), FloatPair(-1.5f, 'b')},
       {FloatPair(-1.5f, 'b'), FloatPair(0.25f, 'a')}},
      {"float descending", QSortFloatDSC, {FloatPair(-1.5f, 'a'), FloatPair(0.25f, 'b')},
       {FloatPair(0.25f, 'b'), FloatPair(-1.5f, 'a')}},
      {"signed zeros are equal keys", QSortFloatASC, {FloatPair(+0.0f, 'a'), FloatPair(-0.0f, 'b')},
       {FloatPair(+0.0f, 'a'), FloatPair(-0.0f, 'b')}},
      {"signed zeros are equal keys, descending", QSortFloatDSC, {FloatPair(-0.0f, 'a'), FloatPair(+0.0f, 'b')},
       {FloatPair(-0.0f, 'a'), FloatPair(+0.0f, 'b')}},
      {"signed zeros tie as 5 and 5 do", QSortFloatASC,
       {FloatPair(+0.0f, 'a'), FloatPair(-0.0f, 'b'), FloatPair(-1.5f, 'c')},
       {FloatPair(-1.5f, 'c'), FloatPair(-0.0f, 'b'), FloatPair(+0.0f, 'a')}},
      {"infinities", QSortFloatASC,
       {FloatPair(INFINITY, 'a'), FloatPair(1.0f, 'b'), FloatPair(-INFINITY, 'c')},
       {FloatPair(-INFINITY, 'c'), FloatPair(1.0f, 'b'), FloatPair(INFINITY, 'a')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(SamePairs(Sorted(c.sort, c.input), c.expected));
  }
}

TEST(Sort, NothingToSortLeavesTheArrayAlone) {
  for (const Order& order : kOrders) {
    SCOPED_TRACE(order.name);
    SORT_PAIR pairs[2] = {IntPair(9, 1), IntPair(1, 2)};
    order.sort(pairs, 0);
    EXPECT_EQ(pairs[0].iKey, 9);
    order.sort(pairs, 1);
    EXPECT_EQ(pairs[0].iKey, 9);
    EXPECT_EQ(pairs[1].iKey, 1);
    order.sort(nullptr, 5);  // no array: nothing happens
  }
}

// Random arrays with few distinct keys, so that the order of equal keys is exercised
// everywhere; every pair's value is its starting position.
TEST(Sort, MatchesTheAlgorithmStepForStep) {
  std::mt19937 random(20240611);
  const float floatKeys[] = {-0.0f, +0.0f, -1.5f, 0.25f, 3.0f, -INFINITY, INFINITY, 1e-30f};
  const uint32_t sizes[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 16, 31, 64, 100, 257, 1000, 4096};
  for (const Order& order : kOrders) {
    for (uint32_t size : sizes) {
      for (uint32_t keyRange : {2u, 3u, 8u, 1000u}) {
        const int rounds = size > 500 ? 2 : 8;
        for (int round = 0; round < rounds; ++round) {
          std::vector<SORT_PAIR> pairs(size);
          for (uint32_t k = 0; k < size; ++k) {
            const uint32_t draw = random() % keyRange;
            pairs[k] = order.floatKeys ? FloatPair(floatKeys[draw % 8] * static_cast<float>(1 + draw / 8), k)
                                       : IntPair(static_cast<int32_t>(draw) - static_cast<int32_t>(keyRange / 2), k);
          }
          std::vector<SORT_PAIR> expected = pairs;
          tv::test::SortModel(expected, order.left);
          const auto actual = Sorted(order.sort, pairs);
          ASSERT_TRUE(SamePairs(actual, expected))
              << order.name << ", " << size << " pairs, key range " << keyRange << ", round " << round;
        }
      }
    }
  }
}

// Each shape of input that is sorted without the quicksort, and the near misses that must
// still take it, against the model at many sizes. Ranks are in the wanted order's sense;
// float keys make rank 0 a zero of either sign, which are equal keys.
TEST(Sort, MatchesTheModelOnEveryShape) {
  struct Shape {
    const char* name;
    int64_t (*rank)(uint32_t k, uint32_t num, std::mt19937& random);
    bool swapTwo;  // two neighbours at a random place change places afterwards
    bool nan;      // a NaN key at a random place (float keys)
  };
  const Shape shapes[] = {
      {"random", [](uint32_t, uint32_t, std::mt19937& r) -> int64_t { return r() % 1000000; }, false, false},
      {"few distinct", [](uint32_t, uint32_t, std::mt19937& r) -> int64_t { return r() % 3; }, false, false},
      {"in order", [](uint32_t k, uint32_t, std::mt19937&) -> int64_t { return k; }, false, false},
      {"in order with ties", [](uint32_t k, uint32_t, std::mt19937&) -> int64_t { return k / 3; }, false, false},
      {"reversed", [](uint32_t k, uint32_t n, std::mt19937&) -> int64_t { return n - k; }, false, false},
      {"reversed with ties", [](uint32_t k, uint32_t n, std::mt19937&) -> int64_t { return (n - k) / 3; }, false,
       false},
      {"reversed, one tie", [](uint32_t k, uint32_t n, std::mt19937&) -> int64_t { return n - k - (k == n / 2); },
       false, false},
      {"all equal", [](uint32_t, uint32_t, std::mt19937&) -> int64_t { return 7; }, false, false},
      {"in order but two", [](uint32_t k, uint32_t, std::mt19937&) -> int64_t { return k; }, true, false},
      {"reversed but two", [](uint32_t k, uint32_t n, std::mt19937&) -> int64_t { return n - k; }, true, false},
      {"in order with a NaN", [](uint32_t k, uint32_t, std::mt19937&) -> int64_t { return k; }, false, true},
      {"reversed with a NaN", [](uint32_t k, uint32_t n, std::mt19937&) -> int64_t { return n - k; }, false, true},
      {"reversed through two zeros",
       [](uint32_t k, uint32_t n, std::mt19937&) -> int64_t {
         return static_cast<int64_t>(n / 2) - k + (k > n / 4);  // the one tie at rank 0, -0.0 next to +0.0
       },
       false, false},
  };
  const uint32_t sizes[] = {0, 1, 2, 3, 4, 5, 8, 17, 100, 1000, 3000};
  std::mt19937 random(99);
  for (const Order& order : kOrders) {
    const bool descending = order.sort == QSortIntDSC || order.sort == QSortFloatDSC;
    for (const Shape& shape : shapes) {
      for (uint32_t size : sizes) {
        std::vector<SORT_PAIR> pairs(size);
        for (uint32_t k = 0; k < size; ++k) {
          const int64_t rank = shape.rank(k, size, random) - size / 4;
          const int64_t key = descending ? -rank : rank;
          const float zero = k % 2 == 0 ? +0.0f : -0.0f;
          pairs[k] = order.floatKeys ? FloatPair(key == 0 ? zero : static_cast<float>(key) * 0.5f, k)
                                     : IntPair(static_cast<int32_t>(key), k);
        }
        if (shape.swapTwo && size >= 2) {
          const uint32_t at = random() % (size - 1);
          std::swap(pairs[at], pairs[at + 1]);
        }
        if (shape.nan && order.floatKeys && size >= 1) pairs[random() % size].flKey = NAN;
        std::vector<SORT_PAIR> expected = pairs;
        tv::test::SortModel(expected, order.left);
        ASSERT_TRUE(SamePairs(Sorted(order.sort, pairs), expected))
            << order.name << ", " << shape.name << ", " << size << " pairs";
      }
    }
  }
}

// Arrays in the wanted order and arrays of one key: no pair may move. These are the
// slowest inputs of the plain algorithm.
TEST(Sort, LongArraysInOrderOrAllEqualStayUnchanged) {
  constexpr uint32_t kNum = 100000;
  for (const Order& order : kOrders) {
    SCOPED_TRACE(order.name);
    const bool descending = order.sort == QSortIntDSC || order.sort == QSortFloatDSC;
    std::vector<SORT_PAIR> inOrder(kNum), allEqual(kNum);
    for (uint32_t k = 0; k < kNum; ++k) {
      const int32_t rank = descending ? static_cast<int32_t>(kNum - k) : static_cast<int32_t>(k);
      const int32_t key = rank / 3 - 20000;  // runs of equal keys, negative and positive
      inOrder[k] = order.floatKeys ? FloatPair(static_cast<float>(key) * 0.5f, k) : IntPair(key, k);
      allEqual[k] = order.floatKeys ? FloatPair(-2.5f, k) : IntPair(7, k);
    }
    EXPECT_TRUE(SamePairs(Sorted(order.sort, inOrder), inOrder));
    EXPECT_TRUE(SamePairs(Sorted(order.sort, allEqual), allEqual));
  }
}

// Distinct keys in the opposite order have one sorted order, the array reversed; too long
// for the model, whose scans are quadratic on it.
TEST(Sort, LongArraysInTheOppositeOrderComeOutReversed) {
  constexpr uint32_t kNum = 100000;
  for (const Order& order : kOrders) {
    SCOPED_TRACE(order.name);
    const bool descending = order.sort == QSortIntDSC || order.sort == QSortFloatDSC;
    std::vector<SORT_PAIR> pairs(kNum);
    for (uint32_t k = 0; k < kNum; ++k) {
      const int32_t rank = descending ? static_cast<int32_t>(k) : static_cast<int32_t>(kNum - k);
      const int32_t key = rank - 50000;
      pairs[k] = order.floatKeys ? FloatPair(static_cast<float>(key) * 0.5f, k) : IntPair(key, k);
    }
    const std::vector<SORT_PAIR> expected(pairs.rbegin(), pairs.rend());
    EXPECT_TRUE(SamePairs(Sorted(order.sort, pairs), expected));
  }
}

// Every call made by a sorted run, in order: the argument of NoteDrawCall.
std::vector<uintptr_t> g_drawCallsMade;

uintptr_t TORVANE_CALL NoteDrawCall(uintptr_t id) {
  g_drawCallsMade.push_back(id);
  return 0;
}

// A frame's draw calls pushed far first, the distance their priority: the sorted run makes
// them in the order the model leaves the (priority, push place) pairs, for distances all
// different (nearest first) and for distances that repeat.
TEST(Sort, TheDeferredQueueRunsFarFirstCallsInTheModelsOrder) {
  constexpr uint32_t kCallNum = 2400;
  for (uint32_t tie : {1u, 4u}) {
    SCOPED_TRACE(tie == 1 ? "distances all different" : "distances repeat");
    CDeferredCallQueue* queue = DPCQCreate();
    ASSERT_EQ(DPCQInitialize(queue, TorvaneDPCQBufferSize(kCallNum, 1)), 1u);
    std::vector<SORT_PAIR> expected(kCallNum);
    for (uint32_t k = 0; k < kCallNum; ++k) {
      const int32_t distance = static_cast<int32_t>((kCallNum - k) / tie);
      const uintptr_t id = k;
      ASSERT_EQ(DPCQPushDPC(queue, reinterpret_cast<DPC_FUNCTION>(&NoteDrawCall), 1, &id, nullptr, distance), 1u);
      expected[k] = IntPair(distance, k);
    }
    tv::test::SortModel(expected, tv::test::IntAscendingLeft);
    g_drawCallsMade.clear();
    DPCQProcessWithAscSort(queue);
    DPCQRelease(queue);
    ASSERT_EQ(g_drawCallsMade.size(), kCallNum);
    for (uint32_t k = 0; k < kCallNum; ++k) {
      ASSERT_EQ(g_drawCallsMade[k], expected[k].dwValue) << "call " << k;
      if (tie == 1) {
        ASSERT_EQ(g_drawCallsMade[k], kCallNum - 1 - k);
      }
    }
  }
}

// n, n - 1, 1, 2, ..., n - 2: every partition leaves the two largest keys on the right
// and the same pattern, three pairs shorter, on the left. The plain algorithm keeps every
// right part pending, n / 3 of them; here the stack stays small and the result is the same.
TEST(Sort, InputsThatPileUpPendingRangesNeedNoLargeStack) {
  constexpr uint32_t kNum = 10000;
  std::vector<SORT_PAIR> pairs(kNum);
  pairs[0] = IntPair(kNum, 0);
  pairs[1] = IntPair(kNum - 1, 1);
  for (uint32_t k = 2; k < kNum; ++k) pairs[k] = IntPair(static_cast<int32_t>(k - 1), k);
  std::vector<SORT_PAIR> expected = pairs;
  const size_t deepest = tv::test::SortModel(expected, kOrders[0].left);
  EXPECT_GE(deepest, kNum / 3);  // the input does what it is meant to
  const auto actual = Sorted(QSortIntASC, pairs);
  EXPECT_TRUE(SamePairs(actual, expected));
  for (uint32_t k = 0; k < kNum; ++k) ASSERT_EQ(actual[k].iKey, static_cast<int32_t>(k + 1));
}

TEST(Sort, NaNKeysEndAndKeepEveryPair) {
  std::mt19937 random(7);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (SortFn sort : {QSortFloatASC, QSortFloatDSC}) {
    for (int round = 0; round < 50; ++round) {
      std::vector<SORT_PAIR> pairs(1 + random() % 60);
      for (size_t k = 0; k < pairs.size(); ++k) {
        pairs[k] = FloatPair(random() % 3 == 0 ? nan : static_cast<float>(random() % 10), k);
      }
      const auto sorted = Sorted(sort, pairs);
      std::vector<bool> seen(pairs.size());
      std::vector<float> numbers;
      for (const SORT_PAIR& pair : sorted) {
        ASSERT_LT(pair.dwValue, pairs.size());
        ASSERT_FALSE(seen[pair.dwValue]);
        seen[pair.dwValue] = true;
        ASSERT_EQ(KeyBits(pair), KeyBits(pairs[pair.dwValue]));
        if (!std::isnan(pair.flKey)) numbers.push_back(pair.flKey);
      }
      for (size_t k = 1; k < numbers.size(); ++k) {
        ASSERT_TRUE(sort == QSortFloatASC ? numbers[k - 1] <= numbers[k] : numbers[k - 1] >= numbers[k]);
      }
    }
  }
}

TEST(Sort, TakesNoMemory) {
  std::vector<SORT_PAIR> pairs(5000);
  std::mt19937 random(3);
  for (uint32_t k = 0; k < pairs.size(); ++k) pairs[k] = IntPair(static_cast<int32_t>(random()), k);
  const uint64_t before = tv::GeneralAllocCount();
  QSortIntASC(pairs.data(), static_cast<uint32_t>(pairs.size()));
  EXPECT_EQ(tv::GeneralAllocCount(), before);
}

// A caller's node: the link words, then the caller's own data.
struct Node {
  SORT_LINK link{};
  uint32_t tag = 0;
};

class SortLinkTest : public ::testing::Test {
 protected:
  SORT_LINK* head = nullptr;
  SORT_LINK* tail = nullptr;
  Node a, b, c;

  void SetUp() override {
    a.link.dwUserValue = 0xA;
    b.link.dwUserValue = 0xB;
    c.link.dwUserValue = 0xC;
  }
  void Link(Node& node) { LinktToSortLink(&head, &tail, &node.link); }
  void Unlink(Node& node) { UnLinkFromSortLink(&head, &tail, &node.link); }
  // The list from head to tail, checking every back link on the way.
  std::vector<SORT_LINK*> Walk() {
    std::vector<SORT_LINK*> nodes;
    SORT_LINK* prev = nullptr;
    for (SORT_LINK* node = head; node != nullptr; node = node->pNext) {
      EXPECT_EQ(node->pPrev, prev);
      nodes.push_back(node);
      prev = node;
    }
    EXPECT_EQ(tail, prev);
    return nodes;
  }
  void ExpectUserValuesUntouched() {
    EXPECT_EQ(a.link.dwUserValue, 0xAu);
    EXPECT_EQ(b.link.dwUserValue, 0xBu);
    EXPECT_EQ(c.link.dwUserValue, 0xCu);
  }
};

TEST_F(SortLinkTest, LinkingPutsTheNodeAtTheHead) {
  a.link.pNext = &c.link;  // stale words of an earlier life are overwritten
  a.link.pPrev = &b.link;
  Link(a);
  EXPECT_EQ(head, &a.link);
  EXPECT_EQ(tail, &a.link);
  EXPECT_EQ(a.link.pNext, nullptr);
  EXPECT_EQ(a.link.pPrev, nullptr);
  Link(b);
  EXPECT_EQ(head, &b.link);
  EXPECT_EQ(tail, &a.link);
  EXPECT_EQ(b.link.pNext, &a.link);
  EXPECT_EQ(a.link.pPrev, &b.link);
  EXPECT_EQ(Walk(), (std::vector<SORT_LINK*>{&b.link, &a.link}));
  Unlink(b);
  EXPECT_EQ(head, &a.link);
  EXPECT_EQ(tail, &a.link);
  EXPECT_EQ(b.link.pNext, nullptr);
  EXPECT_EQ(b.link.pPrev, nullptr);
  Unlink(a);
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(tail, nullptr);
  ExpectUserValuesUntouched();
}

TEST_F(SortLinkTest, UnlinkingJoinsTheNeighbours) {
  Link(a);
  Link(b);
  Link(c);  // c, b, a
  Unlink(b);
  EXPECT_EQ(Walk(), (std::vector<SORT_LINK*>{&c.link, &a.link}));
  EXPECT_EQ(head, &c.link);
  EXPECT_EQ(tail, &a.link);
  Unlink(a);  // the tail
  EXPECT_EQ(Walk(), (std::vector<SORT_LINK*>{&c.link}));
  Link(a);
  Unlink(a);  // the head
  EXPECT_EQ(Walk(), (std::vector<SORT_LINK*>{&c.link}));
  ExpectUserValuesUntouched();
}

TEST_F(SortLinkTest, UnlinkingANodeThatIsNotInTheListChangesNothing) {
  Link(a);
  Link(b);
  Unlink(b);
  Unlink(b);  // a second time: the list must keep a
  EXPECT_EQ(Walk(), (std::vector<SORT_LINK*>{&a.link}));
  Unlink(c);  // never linked
  EXPECT_EQ(Walk(), (std::vector<SORT_LINK*>{&a.link}));
  UnLinkFromSortLink(&head, &tail, nullptr);
  EXPECT_EQ(Walk(), (std::vector<SORT_LINK*>{&a.link}));

  SORT_LINK* otherHead = nullptr;  // a node of another list
  SORT_LINK* otherTail = nullptr;
  LinktToSortLink(&otherHead, &otherTail, &c.link);
  Unlink(c);
  EXPECT_EQ(Walk(), (std::vector<SORT_LINK*>{&a.link}));
  EXPECT_EQ(otherHead, &c.link);
  ExpectUserValuesUntouched();
}

}  // namespace

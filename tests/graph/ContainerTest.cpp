// Orders of the containers: BinaryHeap2 ties, HashArray iteration, List permute/quicksort,
// NodeSet insertion order, DisjointSets representatives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "graph/BinaryHeap2.h"
#include "graph/DisjointSets.h"
#include "graph/FibonacciHeap.h"
#include "graph/Graph.h"
#include "graph/HashArray.h"
#include "graph/HashArray2D.h"
#include "graph/List.h"
#include "graph/NodeSet.h"

namespace vgraph {
namespace {

// Joins the elements with single spaces; tellp() is still 0 before the first write, so no space
// leads, and an empty list gives "".
template <class L>
std::string listText(const L& list) {
  std::ostringstream out;
  for (const auto& x : list) out << (out.tellp() > 0 ? " " : "") << x;
  return out.str();
}

// ---- BinaryHeap2 ----

struct HeapCase {
  std::string name;
  std::vector<std::pair<char, int>> inserts;  // object, key
  // The objects in the order extractMin returns them, as one string.
  std::string extracted;
};

void PrintTo(const HeapCase& c, std::ostream* os) { *os << c.name; }

class HeapTies : public ::testing::TestWithParam<HeapCase> {};

TEST_P(HeapTies, ExtractionOrderFollowsTheSiftRules) {
  const HeapCase& c = GetParam();
  // Key type first, object type second; insert takes object, key and the address of the entry's
  // position slot.
  BinaryHeap2<int, char> heap;
  // One slot per insert, starting at -1; the heap writes each entry's position into its slot and
  // keeps it current as sifts move entries.
  std::vector<int> slots(c.inserts.size(), -1);
  for (std::size_t i = 0; i < c.inserts.size(); ++i) {
    heap.insert(c.inserts[i].first, c.inserts[i].second, &slots[i]);
    // Every slot holds its entry's current position.
    for (std::size_t j = 0; j <= i; ++j) {
      // Checked after every insert for all earlier entries, since a sift-up moves other entries
      // and must rewrite their slots too.
      EXPECT_EQ(heap.getObject(slots[j]), c.inserts[j].first);
    }
  }
  std::string out;
  while (!heap.empty()) out += heap.extractMin();
  EXPECT_EQ(out, c.extracted);
}

// Trace of LeftChildWinsTies: after the inserts the array is b1 d1 c2 a3 e2; extracting b moves e
// to the top and it sinks below d; extracting d moves a to the top, whose children e and c tie at
// 2, so e rises; then c, then a.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeapTies,
    ::testing::Values(
        // All keys equal: the last entry moves to the top and the parent wins ties.
        HeapCase{"AllEqual", {{'1', 0}, {'2', 0}, {'3', 0}, {'4', 0}, {'5', 0}}, "15432"},
        // e and c tie at 2 below a: the left child wins.
        HeapCase{"LeftChildWinsTies", {{'a', 3}, {'b', 1}, {'c', 2}, {'d', 1}, {'e', 2}}, "bdeca"},
        HeapCase{"Distinct", {{'a', 5}, {'b', 4}, {'c', 3}, {'d', 2}, {'e', 1}}, "edcba"}),
    [](const auto& info) { return info.param.name; });

TEST(BinaryHeap2, DecreaseKeyAllowsEqualRefusesGreater) {
  BinaryHeap2<double, int> heap;
  int a = -1;
  int b = -1;
  int c = -1;
  heap.insert(1, 5.0, &a);
  heap.insert(2, 3.0, &b);
  heap.insert(3, 4.0, &c);
  EXPECT_EQ(heap.minRet(), 2);
  // A decrease to the current key is accepted.
  heap.decreaseKey(c, 4.0);
  // A key above the current one throws and leaves the entry as it was.
  EXPECT_THROW(heap.decreaseKey(c, 4.5), AlgorithmFailureException);
  heap.decreaseKey(a, 3.0);  // equal to b's key: b stays on top (strict sift)
  EXPECT_EQ(heap.minRet(), 2);
  EXPECT_EQ(heap.getPriority(a), 3.0);
  heap.decreaseKey(c, 1.0);
  // c now has the smallest key, 1.0.
  EXPECT_EQ(heap.extractMin(), 3);
  EXPECT_EQ(c, 1);  // the extracted entry's slot keeps its last position
  EXPECT_EQ(heap.extractMin(), 2);
  EXPECT_EQ(heap.extractMin(), 1);
  EXPECT_TRUE(heap.empty());
}

// The sift rules written out the plain way (swap step by step), as the reference for long
// random runs with many equal keys: every position and every slot must agree after each step.
class ReferenceHeap {
 public:
  // Position 0 is unused, so the new entry lands at position size() after the push, and its
  // object's position is recorded before sifting.
  void insert(int obj, int key) {
    a_.push_back({key, obj});
    pos_[obj] = size();
    siftUp(size());
  }
  // Requires a non-empty heap. With one entry the self-assignment and pop leave it empty, and no
  // sift runs.
  int extractMin() {
    const int obj = a_[1].second;
    a_[1] = a_.back();
    a_.pop_back();
    if (size() > 0) {
      pos_[a_[1].second] = 1;
      siftDown(1);
    }
    return obj;
  }
  // Stores the key without checking that it is lower, then only sifts up.
  void decreaseKey(int obj, int key) {
    a_[static_cast<std::size_t>(pos_[obj])].first = key;
    siftUp(pos_[obj]);
  }
  // Minus the unused slot at position 0.
  int size() const { return static_cast<int>(a_.size()) - 1; }
  std::pair<int, int> at(int p) const { return a_[static_cast<std::size_t>(p)]; }
  // Throws for an object never inserted, as map::at does.
  int pos(int obj) const { return pos_.at(obj); }

 private:
  // Both objects' positions are rewritten after every swap, so pos_ matches the array at each
  // step.
  void swapAt(int p, int q) {
    std::swap(a_[static_cast<std::size_t>(p)], a_[static_cast<std::size_t>(q)]);
    pos_[a_[static_cast<std::size_t>(p)].second] = p;
    pos_[a_[static_cast<std::size_t>(q)].second] = q;
  }
  void siftUp(int p) {
    // Strict comparison: an equal parent stays put, so the parent wins ties.
    while (p > 1 && at(p / 2).first > at(p).first) {
      swapAt(p, p / 2);
      p /= 2;
    }
  }
  void siftDown(int p) {
    // Positions above size()/2 have no children; for size 5 these are 3 to 5. A position at or
    // below size()/2 always has a left child, but the right child is checked.
    if (p >= size() / 2 + 1) return;
    int s = p;
    // Each child replaces the current best only when strictly smaller, so the parent beats an
    // equal child and the left child beats an equal right child.
    if (at(2 * p).first < at(s).first) s = 2 * p;
    if (2 * p + 1 <= size() && at(2 * p + 1).first < at(s).first) s = 2 * p + 1;
    if (s != p) {
      swapAt(p, s);
      siftDown(s);
    }
  }
  std::vector<std::pair<int, int>> a_{{0, 0}};  // (key, object), position 0 unused
  // Object to current position; entries of extracted objects are not removed.
  std::map<int, int> pos_;
};

TEST(BinaryHeap2, MatchesTheSiftRulesOnLongRunsWithTies) {
  for (unsigned seed : {1u, 2u, 3u}) {
    std::mt19937 rng(seed);
    BinaryHeap2<int, int> heap;
    ReferenceHeap ref;
    std::vector<int> slots(2000, -1);
    std::vector<int> queued;  // objects in the heap
    int next = 0;
    for (int step = 0; step < 3000; ++step) {
      const unsigned op = rng() % 10;
      // Inserts are capped at 2000 to fit the slots; once the cap is reached and the heap is
      // empty, a step changes nothing.
      if ((op < 5 || queued.empty()) && next < 2000) {
        // Keys in 0..3 make ties frequent, which exercises the tie rules.
        const int key = static_cast<int>(rng() % 4);
        heap.insert(next, key, &slots[static_cast<std::size_t>(next)]);
        ref.insert(next, key);
        queued.push_back(next++);
      } else if (op < 8 && !queued.empty()) {
        const int obj = ref.extractMin();
        ASSERT_EQ(heap.extractMin(), obj) << "seed " << seed << " step " << step;
        queued.erase(std::find(queued.begin(), queued.end(), obj));
      } else if (!queued.empty()) {
        const int obj = queued[rng() % queued.size()];
        // The current key is read through the object's slot, so this also checks that the slot is
        // right.
        const int key = heap.getPriority(slots[static_cast<std::size_t>(obj)]);
        // Lowers by 0 or 1; the key may go negative.
        const int lower = key - static_cast<int>(rng() % 2);  // equal keys are allowed
        heap.decreaseKey(slots[static_cast<std::size_t>(obj)], lower);
        ref.decreaseKey(obj, lower);
      }
      ASSERT_EQ(heap.size(), ref.size());
      // Every position and every slot must agree after each step, not only the extraction order.
      for (int p = 1; p <= ref.size(); ++p) {
        ASSERT_EQ(heap.getObject(p), ref.at(p).second) << "seed " << seed << " step " << step;
        ASSERT_EQ(heap.getPriority(p), ref.at(p).first);
      }
      for (int obj : queued) ASSERT_EQ(slots[static_cast<std::size_t>(obj)], ref.pos(obj));
    }
  }
}

TEST(FibonacciHeap, SmallestOnTopWithAGreaterComparator) {
  struct Greater {
    bool operator()(const std::pair<int, int>& x, const std::pair<int, int>& y) const {
      return x.first > y.first;
    }
  };
  FibonacciHeap<std::pair<int, int>, Greater> heap;
  heap.push({3, 0});
  heap.push({1, 1});
  heap.push({2, 2});
  // The expected top is the pair with the smallest first component, although Greater orders larger
  // ones first.
  EXPECT_EQ(heap.top().second, 1);
}

// ---- HashArray ----

template <class H>
std::string hashOrder(const H& h) {
  std::ostringstream out;
  for (const auto& el : h) out << (out.tellp() > 0 ? " " : "") << el.key();
  return out.str();
}

TEST(HashArray, CollidingKeysIterateNewestFirst) {
  HashArray<int, int> h;
  // With a table of 256, keys 1, 257 and 513 share bucket 1. Buckets are visited in index order,
  // each chain newest first.
  for (int k : {1, 0, 257, 513, 2}) h[k] = k;
  EXPECT_EQ(hashOrder(h), "0 513 257 1 2");
  h[257] = 7;  // an update keeps the place
  EXPECT_EQ(hashOrder(h), "0 513 257 1 2");
  const HashArray<int, int>& ch = h;
  EXPECT_EQ(ch[99], 0);  // const lookup: default, no insert
  EXPECT_FALSE(h.isDefined(99));
  // Still 5: the const lookup of 99 inserted nothing.
  EXPECT_EQ(h.size(), 5);
  h.undefine(513);
  // Removing 513 leaves the rest of its chain in order.
  EXPECT_EQ(hashOrder(h), "0 257 1 2");
}

// Keys 0, 512, 1024 share bucket 0 in tables of 256 and 512, then the fillers 1..508.
HashArray<int, int> collidingTable() {
  HashArray<int, int> h;
  for (int k : {0, 512, 1024}) h[k] = k;
  for (int k = 1; k <= 508; ++k) h[k] = k;
  return h;
}

std::string firstKeys(const HashArray<int, int>& h, int n) {
  std::ostringstream out;
  int i = 0;
  for (const auto& el : h) {
    // The count is checked before printing, so n = 0 gives "".
    if (i++ == n) break;
    out << (out.tellp() > 0 ? " " : "") << el.key();
  }
  return out.str();
}

TEST(HashArray, ResizesReverseCollidingChains) {
  // Table 256: bucket 0 holds 0, 512, 1024 and 256 (newest first), bucket 1 holds 1 and 257.
  HashArray<int, int> h = collidingTable();
  // 3 colliding keys plus 508 fillers.
  EXPECT_EQ(h.size(), 511);
  EXPECT_EQ(h.tableSize(), 256);
  EXPECT_EQ(firstKeys(h, 6), "256 1024 512 0 257 1");

  h[509] = 509;  // count reaches 2*256: the table doubles before the insert
  EXPECT_EQ(h.tableSize(), 512);
  // Rehashing into 512 reversed bucket 0's chain to oldest first, and 256 and 257 moved to buckets
  // of their own.
  EXPECT_EQ(firstKeys(h, 5), "0 512 1024 1 2");

  for (int k = 509; k >= 255; --k) h.undefine(k);  // 255 removals: count 257
  EXPECT_EQ(h.tableSize(), 512);
  h.undefine(254);  // count == 512/2: halves
  EXPECT_EQ(h.tableSize(), 256);
  EXPECT_EQ(h.size(), 256);
  // Halving reverses bucket 0 again. The 256 keys left are 0, 512, 1024 and 1..253.
  EXPECT_EQ(firstKeys(h, 5), "1024 512 0 1 2");
  for (int k = 1; k <= 253; ++k) EXPECT_EQ(h[k], k);

  // Never below the initial size.
  for (int k = 1; k <= 253; ++k) h.undefine(k);
  EXPECT_EQ(h.tableSize(), 256);
  // Only 3 keys remain, yet the table stays at 256.
  EXPECT_EQ(hashOrder(h), "1024 512 0");
}

TEST(HashArray, CopyAndAssignmentReverseEveryChain) {
  HashArray<int, int> h;
  for (int k : {5, 261, 3, 517, 259}) h[k] = k;
  // Buckets 3 (3, 259) and 5 (5, 261, 517), each newest first.
  EXPECT_EQ(hashOrder(h), "259 3 517 261 5");
  const HashArray<int, int> copy(h);
  // Copying reverses each chain but keeps the bucket order and the table size.
  EXPECT_EQ(hashOrder(copy), "3 259 5 261 517");
  EXPECT_EQ(copy.tableSize(), h.tableSize());
  HashArray<int, int> assigned;
  assigned[1] = 1;
  assigned = copy;
  // Assigning from the reversed copy reverses the chains once more, back to the original order,
  // and drops what the target held before.
  EXPECT_EQ(hashOrder(assigned), "259 3 517 261 5");
  EXPECT_FALSE(assigned.isDefined(1));
  EXPECT_EQ(assigned[517], 517);
}

TEST(HashArray, GivenTableSizeIsTheMinimum) {
  // Default value -1.0, table size 4.
  HashArray<int, double> h(-1.0, 4);
  EXPECT_EQ(h.tableSize(), 4);
  for (int k = 0; k < 7; ++k) h[k] = k;
  EXPECT_EQ(h.tableSize(), 4);
  h[7] = 7;  // count 8 = 2*4
  EXPECT_EQ(h.tableSize(), 8);
  EXPECT_EQ(h[100], -1.0);  // non-const lookup inserts the default
  EXPECT_TRUE(h.isDefined(100));
}

TEST(HashArray2D, LaterInsertReplacesAndConstLookupDoesNotInsert) {
  // -1 is the value for undefined pairs.
  HashArray2D<int, int, int> h(-1);
  h(1, 2) = 10;
  h(1, 2) = 20;
  // (2,1) is a different key from (1,2).
  h(2, 1) = 30;
  const auto& ch = h;
  EXPECT_EQ(ch(1, 2), 20);
  EXPECT_EQ(ch(2, 1), 30);
  EXPECT_EQ(ch(3, 3), -1);
  EXPECT_FALSE(h.isDefined(3, 3));
  EXPECT_EQ(h.size(), 2);
}

// ---- List ----

TEST(List, PermuteDrawsExactlyNValues) {
  for (int n : {0, 1, 5, 17}) {
    List<int> list;
    for (int i = 1; i <= n; ++i) list.pushBack(i);
    std::srand(42);
    list.permute();
    // The first rand() after permute; it must equal the (n+1)-th draw after reseeding, so permute
    // consumed exactly n values, and none for n = 0.
    const int next = std::rand();
    std::srand(42);
    for (int i = 0; i < n; ++i) (void)std::rand();
    EXPECT_EQ(next, std::rand()) << "n = " << n;
    EXPECT_EQ(list.size(), n);
  }
}

TEST(List, PermuteSwapsEachPositionWithARandomOne) {
  // glibc srand(1) gives 1804289383 846930886 1681692777 1714636915 1957747793, i.e. swaps
  // (1,4) (2,2) (3,3) (4,1) (5,4) on positions 1..5 (not a Fisher-Yates shuffle).
  std::srand(1);
  // The expected order below holds only for this generator.
  ASSERT_EQ(std::rand(), 1804289383) << "not the glibc generator";
  List<char> list{'a', 'b', 'c', 'd', 'e'};
  // Reseeded so permute sees the same sequence that was checked above.
  std::srand(1);
  list.permute();
  EXPECT_EQ(listText(list), "a b c e d");
  EXPECT_EQ(list.front(), 'a');
  EXPECT_EQ(list.back(), 'd');
  list.reverse();
  EXPECT_EQ(listText(list), "d e c b a");
}

struct Keyed {
  int key;
  char tag;
};
struct ByKey {
  // A comparer with a less() member; the test at the end of the next case passes a plain callable
  // instead.
  bool less(const Keyed& x, const Keyed& y) const { return x.key < y.key; }
};

TEST(List, QuicksortIsInsertionSortBelowFortyElements) {
  List<Keyed> list;
  const int keys[] = {3, 1, 3, 2, 1, 3};
  char tag = 'a';
  for (int k : keys) list.pushBack({k, tag++});
  list.quicksort(ByKey());
  std::string out;
  for (const Keyed& x : list) out += x.tag;
  // Keys 1 are b, e; key 2 is d; keys 3 are a, c, f.
  EXPECT_EQ(out, "bedacf");  // equal keys keep their order
}

TEST(List, QuicksortSortsLargeLists) {
  // Sizes at and just past forty, and a large one; keys (i*37)%11 give many duplicates. Only the
  // order of keys is checked.
  for (int n : {40, 41, 200}) {
    List<Keyed> list;
    for (int i = 0; i < n; ++i) list.pushBack({(i * 37) % 11, 'x'});
    list.quicksort(ByKey());
    int last = -1;
    for (const Keyed& x : list) {
      EXPECT_LE(last, x.key);
      last = x.key;
    }
    EXPECT_EQ(list.size(), n);
  }
  List<int> plain{5, 3, 9, 1};
  // With the callable x > y the list comes out in descending order.
  plain.quicksort([](int x, int y) { return x > y; });
  EXPECT_EQ(listText(plain), "9 5 3 1");
}

TEST(List, EditingOperations) {
  List<int> list{1, 2, 3};
  // Iterator to the first 2; the inserts place around it.
  auto it = list.search(2);
  list.insertBefore(7, it);
  list.insertAfter(8, it);
  EXPECT_EQ(listText(list), "1 7 2 8 3");
  list.moveToBack(list.begin());
  // After moving 1 to the back the list is 7 2 8 3 1, and the predecessor of the back is 3.
  list.moveToFront(list.backIterator().pred());
  EXPECT_EQ(listText(list), "3 7 2 8 1");
  EXPECT_EQ(list.popFrontRet(), 3);
  EXPECT_EQ(list.popBackRet(), 1);
  // removeFirst reports whether it removed anything.
  EXPECT_TRUE(list.removeFirst(2));
  EXPECT_FALSE(list.removeFirst(2));
  List<int> other{4, 5};
  // conc moves other's elements onto the end, leaving other empty.
  list.conc(other);
  EXPECT_TRUE(other.empty());
  EXPECT_EQ(listText(list), "7 8 4 5");
  // get counts from 0 in 7 8 4 5.
  EXPECT_EQ(*list.get(2), 4);
  EXPECT_EQ(list.pos(list.get(3)), 3);
  // The successor of the back wraps round to the front.
  EXPECT_EQ(*list.cyclicSucc(list.backIterator()), 7);
  const List<int> copy = list;
  list.clear();
  // The copy keeps its elements after the original is cleared.
  EXPECT_EQ(listText(copy), "7 8 4 5");
  EXPECT_EQ(copy.size(), 4);
}

// ---- NodeSet ----

TEST(NodeSet, KeepsInsertionOrderAndReinsertsAtTheEnd) {
  Graph G;
  std::vector<node> v;
  for (int i = 0; i < 5; ++i) v.push_back(G.newNode());
  NodeSet S(G);
  // The second 1 is ignored, and it keeps its first place.
  for (int i : {3, 1, 4, 1, 0}) S.insert(v[static_cast<std::size_t>(i)]);
  EXPECT_EQ(listText(S.nodes()), "3 1 4 0");
  S.remove(v[1]);
  // Removing a non-member changes nothing.
  S.remove(v[2]);  // not a member
  // Reinsertion goes to the end, not back to the old place.
  S.insert(v[1]);
  EXPECT_EQ(listText(S.nodes()), "3 4 0 1");
  EXPECT_EQ(S.size(), 4);
  EXPECT_TRUE(S.isMember(v[1]));
  EXPECT_FALSE(S.isMember(v[2]));
  // Its index is 5, past the nodes that existed when the set was built.
  const node late = G.newNode();  // created after the set
  EXPECT_FALSE(S.isMember(late));
  S.insert(late);
  // The copy keeps its members and order after the source is cleared.
  const NodeSet copy(S);
  S.clear();
  EXPECT_EQ(listText(copy.nodes()), "3 4 0 1 5");
  EXPECT_TRUE(copy.isMember(late));
  EXPECT_FALSE(S.isMember(late));
  EXPECT_EQ(S.size(), 0);
}

// ---- DisjointSets ----

TEST(DisjointSets, LargerIndexRepresentsWithPathSplitting) {
  DisjointSets sets;
  // makeSet hands out consecutive ids from 0.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(sets.makeSet(), i);
  struct Step {
    int a, b;
    bool joined;
  } steps[] = {{0, 1, true}, {2, 1, true}, {4, 3, true}, {0, 2, false}, {3, 0, true}};
  for (const Step& s : steps) EXPECT_EQ(sets.quickUnion(s.a, s.b), s.joined);
  const int expected[] = {4, 4, 4, 4, 4, 5};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(sets.find(i), expected[i]) << i;
  // link takes two roots and returns the larger as the new root.
  EXPECT_EQ(sets.link(sets.find(0), 5), 5);
  EXPECT_EQ(sets.link(5, sets.makeSet()), 6);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(sets.find(i), 6) << i;

  // A long chain 0->1->...->99 is still found correctly, twice.
  DisjointSets chain;
  for (int i = 0; i < 100; ++i) chain.makeSet();
  // Builds a path 99 nodes long; the first find walks it all and splits the path, and the later
  // finds must still reach 99.
  for (int i = 0; i + 1 < 100; ++i) chain.link(i, i + 1);
  EXPECT_EQ(chain.find(0), 99);
  EXPECT_EQ(chain.find(0), 99);
  EXPECT_EQ(chain.find(50), 99);
}

}  // namespace
}  // namespace vgraph

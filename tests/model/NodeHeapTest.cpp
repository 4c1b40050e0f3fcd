// NodeHeap must extract in exactly the order of BinaryHeap2 (the Voronoi regions of every
// later step depend on how ties fall), under the Voronoi pattern of use: many equal keys,
// decreases to keys already present, extractions interleaved.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graph/BinaryHeap2.h"
#include "graph/Exceptions.h"
#include "model/NodeHeap.h"

namespace {

struct Case {
  int ids;
  int keyRange;  // small ranges make many ties
  unsigned seed;
};

class NodeHeapOrder : public ::testing::TestWithParam<Case> {};

TEST_P(NodeHeapOrder, SameMovesAsBinaryHeap2) {
  const Case c = GetParam();
  std::mt19937 rng(c.seed);
  std::uniform_int_distribution<int> key(0, c.keyRange);
  std::uniform_int_distribution<int> pick(0, c.ids - 1);

  vgraph::BinaryHeap2<double, int> ref(c.ids);
  std::vector<int> slot(static_cast<std::size_t>(c.ids), 0);
  std::vector<double> current(static_cast<std::size_t>(c.ids), 0.0);
  std::vector<char> in(static_cast<std::size_t>(c.ids), 0);
  NodeHeap heap(c.ids, c.ids);

  for (int id = 0; id < c.ids; ++id) {
    // Like the Voronoi passes: a few zero keys among many equal "unreached" ones.
    const double k = pick(rng) % 7 == 0 ? 0.0 : c.keyRange + 1.0;
    current[static_cast<std::size_t>(id)] = k;
    ref.insert(id, k, &slot[static_cast<std::size_t>(id)]);
    heap.insert(id, k);
    in[static_cast<std::size_t>(id)] = 1;
  }
  while (!ref.empty()) {
    ASSERT_EQ(heap.size(), ref.size());
    const int a = ref.extractMin();
    const int b = heap.extractMin();
    ASSERT_EQ(a, b);
    in[static_cast<std::size_t>(a)] = 0;
    EXPECT_FALSE(heap.contains(b));
    for (int step = 0; step < 4; ++step) {
      const int id = pick(rng);
      if (!in[static_cast<std::size_t>(id)]) continue;
      const double k = std::min(current[static_cast<std::size_t>(id)], static_cast<double>(key(rng)));
      current[static_cast<std::size_t>(id)] = k;
      ref.decreaseKey(slot[static_cast<std::size_t>(id)], k);
      heap.decreaseKey(id, k);
      ASSERT_EQ(heap.key(id), k);
    }
  }
  EXPECT_TRUE(heap.empty());
}

INSTANTIATE_TEST_SUITE_P(Ties, NodeHeapOrder,
                         ::testing::Values(Case{1, 3, 1}, Case{50, 2, 2}, Case{1000, 5, 3},
                                           Case{5000, 1000, 4}, Case{20000, 30, 5}));

TEST(NodeHeap, RefusesGreaterKey) {
  NodeHeap heap(3, 3);
  heap.insert(2, 5.0);
  heap.decreaseKey(2, 5.0);  // equal is allowed
  EXPECT_THROW(heap.decreaseKey(2, 6.0), vgraph::AlgorithmFailureException);
}

}  // namespace

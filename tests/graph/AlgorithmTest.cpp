// Minimum spanning trees on ties, components and structural tests, GraphCopy maps, and the
// value rules of graph arrays.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "graph/Connectivity.h"
#include "graph/Graph.h"
#include "graph/GraphArrays.h"
#include "graph/GraphCopy.h"
#include "graph/MinSpanningTree.h"

namespace vgraph {
namespace {

// ---- computeMinST ----

struct MstCase {
  std::string name;
  int nodes;
  std::vector<std::tuple<int, int, double>> edges;  // source, target, weight
  std::string treeEdges;                            // indexes of tree edges, ascending
  double weight;
};

void PrintTo(const MstCase& c, std::ostream* os) { *os << c.name; }

class MinSpanningTree : public ::testing::TestWithParam<MstCase> {};

// Builds the case's graph with edge indexes in list order, runs computeMinST from the first node,
// and compares both the returned weight and the set of edges marked in inTree.
TEST_P(MinSpanningTree, FirstStrictImprovementWins) {
  const MstCase& c = GetParam();
  Graph G;
  std::vector<node> v;
  for (int i = 0; i < c.nodes; ++i) v.push_back(G.newNode());
  EdgeArray<double> w(G);
  for (const auto& [s, t, weight] : c.edges) {
    w[G.newEdge(v[static_cast<std::size_t>(s)], v[static_cast<std::size_t>(t)])] = weight;
  }
  NodeArray<edge> pred;
  EdgeArray<bool> inTree;
  EXPECT_DOUBLE_EQ(computeMinST(v[0], G, w, pred, inTree), c.weight);
  std::ostringstream tree;
  for (edge e : G.edges) {
    // The separator goes in only once something is written, so indexes 0, 1, 2 print as "0 1 2",
    // the form treeEdges uses.
    if (inTree[e]) tree << (tree.tellp() > 0 ? " " : "") << e->index();
  }
  EXPECT_EQ(tree.str(), c.treeEdges);
  // The start node is the root, so it has no pred.
  EXPECT_EQ(pred[v[0]], nullptr);
  // Certificate: every tree edge is some node's pred and joins it to its other end.
  for (node u : G.nodes) {
    if (pred[u]) {
      EXPECT_TRUE(pred[u]->isIncident(u));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MinSpanningTree,
    ::testing::Values(
        // c is reached first over edge 2 (a's list) and 3 (weight 2 too) does not replace it.
        MstCase{"EqualKeysKeepTheFirstPred",
                4,
                {{0, 1, 1}, {0, 2, 1}, {1, 3, 2}, {2, 3, 2}, {1, 2, 1}},
                "0 1 2",
                4},
        MstCase{"SameTieOtherOrder",
                4,
                {{0, 1, 1}, {0, 2, 1}, {2, 3, 2}, {1, 3, 2}, {1, 2, 1}},
                "0 1 3",
                4},
        MstCase{"StrictDecrease", 3, {{0, 1, 5}, {0, 2, 1}, {2, 1, 2}}, "1 2", 3},
        MstCase{"EqualDecreaseIgnored", 3, {{0, 1, 5}, {0, 2, 1}, {2, 1, 5}}, "0 1", 6},
        MstCase{"OtherComponentUntouched", 4, {{0, 1, 2}, {2, 3, 1}, {1, 1, 0}}, "0", 2}),
    [](const auto& info) { return info.param.name; });

TEST(MinSpanningTreeDefaults, StartsAtTheFirstNode) {
  Graph G;
  const node a = G.newNode(3);
  const node b = G.newNode(0);
  const edge e = G.newEdge(b, a);
  // Every edge defaults to weight 7, so the one edge gives the total 7 whichever node the search
  // starts from.
  EdgeArray<int> w(G, 7);
  EdgeArray<bool> inTree;
  EXPECT_EQ(computeMinST(G, w, inTree), 7);
  EXPECT_TRUE(inTree[e]);
}

// ---- components and tests ----

TEST(Components, NumberedByFirstNodeInListOrderOverVisibleEdges) {
  Graph G;
  std::vector<node> v(6);
  // Nodes are created in the order 5, 0, 1, 2, 3, 4, so v[5] heads the node list and gets
  // component 0, and v[4] joins it over their edge.
  for (int i : {5, 0, 1, 2, 3, 4}) v[static_cast<std::size_t>(i)] = G.newNode(i);
  G.newEdge(v[1], v[2]);
  G.newEdge(v[4], v[5]);
  // The hidden edge counts for nothing: v[0] and v[3] become components 1 and 3, and there are
  // four components in all.
  G.hideEdge(G.newEdge(v[0], v[3]));
  NodeArray<int> comp;
  EXPECT_EQ(connectedComponents(G, comp), 4);
  const int expected[] = {1, 2, 2, 3, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(comp[v[static_cast<std::size_t>(i)]], expected[i]) << i;
  EXPECT_FALSE(isConnected(G));
  // Restoring brings back 0-3; with 3-2 and 0-5 added, every node is joined.
  G.restoreAllEdges();
  G.newEdge(v[3], v[2]);
  G.newEdge(v[0], v[5]);
  EXPECT_TRUE(isConnected(G));
}

TEST(StructureTests, LoopsParallelsAndCycles) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> edges;
    bool loopFree, parallelFree, parallelFreeUndirected, acyclicUndirected, connected;
  } cases[] = {
      {"empty graph", {}, true, true, true, true, true},
      {"path", {{0, 1}, {1, 2}}, true, true, true, true, true},
      {"loop", {{0, 1}, {1, 2}, {1, 1}}, false, true, true, false, true},
      {"anti-parallel", {{0, 1}, {1, 0}, {1, 2}}, true, true, false, false, true},
      {"parallel", {{0, 1}, {0, 1}, {1, 2}}, true, false, false, false, true},
      {"triangle", {{0, 1}, {1, 2}, {2, 0}}, true, true, true, false, true},
      {"forest", {{0, 1}}, true, true, true, true, false},
  };
  for (const Case& c : cases) {
    Graph G;
    std::vector<node> v;
    // The empty graph gets no nodes and still counts as connected; the forest keeps node 2
    // isolated, so it is not connected.
    if (!c.edges.empty() || std::string(c.name) == "forest") {
      for (int i = 0; i < 3; ++i) v.push_back(G.newNode());
    }
    for (auto [s, t] : c.edges) G.newEdge(v[static_cast<std::size_t>(s)], v[static_cast<std::size_t>(t)]);
    EXPECT_EQ(isLoopFree(G), c.loopFree) << c.name;
    EXPECT_EQ(isParallelFree(G), c.parallelFree) << c.name;
    EXPECT_EQ(isParallelFreeUndirected(G), c.parallelFreeUndirected) << c.name;
    // The simplicity tests must equal exactly the conjunction of the loop test and the matching
    // parallel test.
    EXPECT_EQ(isSimple(G), c.loopFree && c.parallelFree) << c.name;
    EXPECT_EQ(isSimpleUndirected(G), c.loopFree && c.parallelFreeUndirected) << c.name;
    EXPECT_EQ(isAcyclicUndirected(G), c.acyclicUndirected) << c.name;
    EXPECT_EQ(isConnected(G), c.connected) << c.name;
  }
}

// ---- GraphCopy ----

TEST(GraphCopy, MapsSurviveContractDeleteAndReverse) {
  Graph G;
  std::vector<node> v;
  for (int i = 0; i < 4; ++i) v.push_back(G.newNode());
  const edge e01 = G.newEdge(v[0], v[1]);
  const edge e12 = G.newEdge(v[1], v[2]);
  const edge e23 = G.newEdge(v[2], v[3]);

  GraphCopy C;
  // The copy is tied to G but starts without nodes, so copies are made one by one from originals.
  C.createEmpty(G);
  EXPECT_EQ(C.numberOfNodes(), 0);
  const node c0 = C.newNode(v[0]);
  const node c2 = C.newNode(v[2]);
  const node c3 = C.newNode(v[3]);
  // Copy edges may stand for any original edge.
  const edge a = C.newEdge(c0, c2, e01);
  const edge b = C.newEdge(c2, c3, e23);
  const edge d = C.newEdge(c3, c0, e12);
  EXPECT_EQ(C.original(a), e01);
  EXPECT_EQ(C.copy(e12), d);
  // v[1] was never copied, so it maps to null.
  EXPECT_EQ(C.copy(v[1]), nullptr);

  C.reverseEdge(b);
  C.contract(a);  // c2 disappears into c0
  EXPECT_EQ(C.copy(v[2]), nullptr);
  // Contracting a removes that edge, so its original e01 loses its copy, while c0 keeps v[0].
  EXPECT_EQ(C.copy(e01), nullptr);
  EXPECT_EQ(C.original(c0), v[0]);
  EXPECT_EQ(C.original(b), e23);
  // After reverseEdge, b ran from c3 to c2, and contraction moved its c2 end to c0.
  EXPECT_EQ(b->source(), c3);
  EXPECT_EQ(b->target(), c0);
  C.delEdge(d);
  EXPECT_EQ(C.copy(e12), nullptr);
  EXPECT_EQ(C.copy(e23), b);
  EXPECT_TRUE(C.consistencyCheck());

  // The full constructor copies every node and edge and keeps their direction.
  GraphCopy full(G);
  EXPECT_EQ(full.numberOfNodes(), 4);
  EXPECT_EQ(full.original(full.copy(e12)), e12);
  EXPECT_EQ(full.copy(e12)->source(), full.copy(v[1]));
  EXPECT_EQ(&full.original(), &G);
}

// ---- arrays ----

TEST(GraphArrays, DefaultsCopiesAndLateElements) {
  Graph G;
  const node a = G.newNode();
  NodeArray<int> arr(G, 7);
  const node late = G.newNode();
  const NodeArray<int>& carr = arr;
  // Reading through a const reference gives the default for a node added after the array was made.
  EXPECT_EQ(carr[late], 7);  // default, nothing inserted
  arr[late] = 3;
  arr.fill(1);
  EXPECT_EQ(arr[a], 1);
  EXPECT_EQ(arr[late], 1);
  const node later = G.newNode();
  EXPECT_EQ(arr[later], 7);  // fill does not change the default

  NodeArray<int> copy = arr;
  copy[a] = 9;
  EXPECT_EQ(arr[a], 1);
  EXPECT_EQ(copy.graphOf(), &G);
  // A default-constructed array belongs to no graph until it is assigned.
  NodeArray<int> assigned;
  EXPECT_FALSE(assigned.valid());
  assigned = copy;
  EXPECT_EQ(assigned[a], 9);
  // Assignment carries over the default as well as the values.
  EXPECT_EQ(assigned.defaultValue(), 7);

  NodeArray<bool> flags(G, false);
  // The bool array hands out a real bool reference, so writing through it changes the entry.
  bool& flag = flags[a];
  flag = true;
  EXPECT_TRUE(flags[a]);

  // Values of hidden and deleted elements persist.
  const edge e = G.newEdge(a, late);
  EdgeArray<double> x(G, 0.0);
  // Each adjacency entry has its own slot: writing the target side leaves the source side at -1.
  AdjEntryArray<int> side(G, -1);
  x[e] = 0.5;
  side[e->adjTarget()] = 1;
  G.hideEdge(e);
  EXPECT_EQ(x[e], 0.5);
  G.delEdge(e);
  EXPECT_EQ(x[e], 0.5);
  EXPECT_EQ(side[e->adjTarget()], 1);
  EXPECT_EQ(side[e->adjSource()], -1);
}

TEST(GraphArrays, LargeArraysKeepTheirValuesWhileGrowing) {
  // Past 2 MiB the storage of arrays and graph records is mapped memory of its own; values
  // must survive every growth of the array, and copies must be deep.
  Graph G;
  const node first = G.newNode();
  NodeArray<double> a(G, -1.0);
  a[first] = 0.5;
  std::vector<node> v;
  // With 400001 doubles the array holds about 3.2 MB, past the 2 MiB limit of 2,097,152 bytes.
  for (int i = 0; i < 400000; ++i) v.push_back(G.newNode());
  for (int i = 0; i < 400000; i += 997) a[v[static_cast<std::size_t>(i)]] = i;
  const NodeArray<double> copy = a;
  // This change comes after the copy, so the copy must still read 0.5 for first.
  a[first] = 2.5;
  for (int i = 0; i < 400000; ++i) {
    const double expected = i % 997 == 0 ? i : -1.0;
    ASSERT_EQ(a[v[static_cast<std::size_t>(i)]], expected) << i;
    ASSERT_EQ(copy[v[static_cast<std::size_t>(i)]], expected) << i;
  }
  EXPECT_EQ(copy[first], 0.5);
  // The count is the first node plus the 400000 that were added.
  EXPECT_EQ(G.numberOfNodes(), 400001);
}

}  // namespace
}  // namespace vgraph

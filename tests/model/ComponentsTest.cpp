// components::label must number exactly as vgraph::connectedComponents does (component ids
// of the instance and the working graph are read by later steps), also after edges were
// hidden and restored (the edge list is then no longer in creation order) and with loops,
// parallel edges and isolated nodes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graph/Connectivity.h"
#include "graph/Graph.h"
#include "graph/GraphArrays.h"
#include "model/Components.h"

namespace {

struct Case {
  int nodes;
  int edges;
  unsigned seed;
};

class ComponentsNumbering : public ::testing::TestWithParam<Case> {};

TEST_P(ComponentsNumbering, SameAsSearch) {
  const Case c = GetParam();
  std::mt19937 rng(c.seed);
  vgraph::Graph G;
  std::vector<vgraph::node> nodes;
  for (int i = 0; i < c.nodes; ++i) nodes.push_back(G.newNode());
  std::uniform_int_distribution<int> pick(0, c.nodes - 1);
  std::vector<vgraph::edge> edges;
  for (int k = 0; k < c.edges; ++k) edges.push_back(G.newEdge(nodes[pick(rng)], nodes[pick(rng)]));
  // Node list no longer in index order, a few edges hidden for good, some restored.
  if (c.nodes > 2) G.delNode(nodes[1]);
  for (std::size_t k = 0; k < edges.size(); k += 3) {
    if (!edges[k]->isDeleted()) G.hideEdge(edges[k]);
  }
  for (std::size_t k = 0; k < edges.size(); k += 6) {
    if (edges[k]->isHidden()) G.restoreEdge(edges[k]);
  }

  vgraph::NodeArray<int> expected(G);
  vgraph::NodeArray<int> got(G, 7);
  const int count = vgraph::connectedComponents(G, expected);
  EXPECT_EQ(components::label(G, got), count);
  for (vgraph::node v : G.nodes) EXPECT_EQ(got[v], expected[v]) << "node " << v->index();
  EXPECT_EQ(got.defaultValue(), expected.defaultValue());
  EXPECT_EQ(components::connected(G), count <= 1);
}

INSTANTIATE_TEST_SUITE_P(RandomGraphs, ComponentsNumbering,
                         ::testing::Values(Case{1, 0, 1}, Case{2, 1, 2}, Case{30, 10, 3},
                                           Case{200, 150, 4}, Case{200, 600, 5},
                                           Case{3000, 2500, 6}));

TEST(Components, EmptyGraph) {
  vgraph::Graph G;
  vgraph::NodeArray<int> comp(G);
  EXPECT_EQ(components::label(G, comp), 0);
  EXPECT_TRUE(components::connected(G));
}

}  // namespace

// The bottleneck Steiner distance tests of the Steiner tree loop: on small fixtures the edge
// test reads terminals as breaks of a path and lets a tie go once, not twice; the node test
// deletes a node whose neighbours other paths join, adding the one edge a pair of them needs.
// On random graphs full of ties (and with tiny search budgets, so that the searches stop
// early) the reduced optimum is the optimum, and every new edge stands for file edges of its
// weight.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "reductions/BottleneckSearch.h"
#include "reductions/STPBottleneckTests.h"
#include "tests/reductions/ReductionFixture.h"

namespace redtest {
namespace {

struct BottleneckCase {
  const char* name;
  EdgeListInstance graph;
  bool nodeTest;  // the node test alone, else the edge test alone
  unsigned edges;     // edges deleted
  unsigned nodes;     // nodes deleted
  unsigned newEdges;  // edges added for a pair of neighbours
};

TEST(BottleneckTest, EachTestFiresOnItsFixture) {
  const BottleneckCase cases[] = {
      // 0-1 (5) against 0-2-1 (3 + 3): the terminal 2 splits the path, whose parts weigh 3.
      {"terminal splits the path", {3, {{0, 1, 5}, {0, 2, 3}, {2, 1, 3}}, {0, 1, 2}}, false, 1, 0, 0},
      // The same with 2 a Steiner node: the path weighs 6 in one part.
      {"Steiner node does not split", {3, {{0, 1, 5}, {0, 2, 3}, {2, 1, 3}}, {0, 1}}, false, 0, 0, 0},
      // A tie: 0-2 (3) against 0-1-2 (3 + 3 through the terminal 1) goes.
      {"tie goes", {3, {{0, 1, 3}, {0, 2, 3}, {1, 2, 3}}, {0, 1, 2}}, false, 1, 0, 0},
      // A square of terminals, all edges 1, and a diagonal 0-2 (1): every edge ties with a path
      // of others, but only edges whose path the same search did not let go may go.
      {"ties at one node", {4, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 0, 1}, {0, 2, 1}}, {0, 1, 2, 3}}, false, 2, 0, 0},
      // Steiner node 3 at 0, 1, 2 (2 each); 0-1 (2) and 1-2 (2) join them as cheaply.
      {"node joined around", {4, {{3, 0, 2}, {3, 1, 2}, {3, 2, 2}, {0, 1, 2}, {1, 2, 2}}, {0, 2}}, true, 0, 1, 0},
      // Steiner node 3 at the terminals 0, 2 and the Steiner node 4 (2 each): 0 and 2 are 5 apart
      // (0-1-2 and 0-4-2, each in one part), more than the 4 through 3, so they get an edge of
      // 4; 4-0 (2) and 4-2 (3) join the rest, and the three are joined for 5 <= 6. Then 4 has
      // two edges left.
      {"node with one new edge",
       {5, {{3, 0, 2}, {3, 2, 2}, {3, 4, 2}, {0, 1, 2}, {1, 2, 3}, {4, 0, 2}, {4, 2, 3}}, {0, 2}}, true, 0, 1, 1},
      // The star of 3 is cheaper than any other join of 0, 1 and 2 (every other edge 5).
      {"node needed", {4, {{3, 0, 2}, {3, 1, 2}, {3, 2, 2}, {0, 1, 5}, {1, 2, 5}}, {0, 1, 2}}, true, 0, 0, 0},
      // Steiner node 3 at the terminals 0, 1, 2 (3 each): 0-1 (1), and 2 is 7 from both (2-4-0,
      // 4 + 3 through the Steiner node 4). The three are joined for 8 <= 9, but two pairs would
      // need an edge.
      {"two new edges needed",
       {5, {{3, 0, 3}, {3, 1, 3}, {3, 2, 3}, {0, 1, 1}, {2, 4, 4}, {4, 0, 3}}, {0, 1, 2}}, true, 0, 0, 0},
  };
  for (const BottleneckCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto inst = makeInstance(c.graph);
    const double opt = optimum(c.graph);
    STPBottleneckTests tests(*inst);
    if (c.nodeTest) {
      tests.nodeTest();
    } else {
      tests.edgeTest();
    }
    EXPECT_EQ(tests.edges, c.edges);
    EXPECT_EQ(tests.nodes, c.nodes);
    EXPECT_EQ(tests.newEdges, c.newEdges);
    EXPECT_TRUE(inst->graph.consistencyCheck());
    EXPECT_DOUBLE_EQ(optimum(*inst), opt);
  }
}

// The budget grows with the average degree: about `reach` nodes' entries, between the least
// budget and three times it.
TEST(BottleneckTest, BudgetFollowsTheAverageDegree) {
  struct Case {
    int nodes, edges, reach, least, budget;
  };
  const Case cases[] = {
      {2500, 5000, 100, 1000, 1000},    // degree 4
      {2500, 12500, 100, 1000, 1000},   // degree 10
      {2500, 25000, 100, 1000, 2000},   // degree 20
      {2500, 62500, 100, 1000, 3000},   // degree 50: at most three times the least
      {1000, 12345, 100, 1000, 2469},   // degree 24.69, rounded up
      {2500, 62500, 10, 1000, 1000},    // a small reach keeps the least
      {40, 780, 100, 6, 18},            // a small least caps low
      {0, 0, 100, 1000, 1000},          // no nodes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nodes) + " nodes, " + std::to_string(c.edges) + " edges, reach " +
                 std::to_string(c.reach));
    EXPECT_EQ(STPBottleneckTests::budgetFor(c.nodes, c.edges, c.reach, c.least), c.budget);
  }
}

// On a dense graph the fixed budget stops the searches before the other path: the terminals 0
// and 1 (edge 10) each hang on a clique of 40 Steiner nodes (edges 1, and 2 to the terminal, so
// that no other edge goes), and the path 0-2-1 (5 + 5) through the Steiner node 2 ties with the
// edge. A search from either end settles its clique (over 1,600 entries) before 2; the budget
// for the graph's degree (about 40) reaches it.
TEST(BottleneckTest, DegreeBudgetReachesPastACliqueAtEachEnd) {
  EdgeListInstance g;
  g.n = 83;
  g.edges = {{0, 1, 10}, {0, 2, 5}, {2, 1, 5}};
  for (int side = 0; side < 2; ++side) {
    const int first = 3 + 40 * side;
    for (int a = first; a < first + 40; ++a) {
      g.edges.emplace_back(side, a, 2);
      for (int b = first; b < a; ++b) g.edges.emplace_back(b, a, 1);
    }
  }
  g.terminals = {0, 1};
  const int budget = STPBottleneckTests::budgetFor(g.n, static_cast<int>(g.edges.size()), 100, 1000);
  EXPECT_EQ(budget, 3000);
  for (const auto& [most, deleted] : {std::pair<int, unsigned>{1000, 0}, {budget, 1}}) {
    SCOPED_TRACE("budget " + std::to_string(most));
    auto inst = makeInstance(g);
    STPBottleneckTests tests(*inst);
    tests.searchBudget = most;
    tests.edgeTest();
    EXPECT_EQ(tests.edges, deleted);
    EXPECT_TRUE(inst->graph.consistencyCheck());
  }
}

// Dense random graphs of few weights: many trees tie.
EdgeListInstance denseInstance(unsigned seed, int maxWeight, bool halves) {
  std::mt19937 rng(seed);
  EdgeListInstance g;
  g.n = 6 + static_cast<int>(rng() % 9);
  for (int v = 1; v < g.n; ++v) {
    for (int u = 0; u < v; ++u) {
      if (u != v - 1 && rng() % 3 != 0) continue;  // a path, and a third of the other pairs
      double w = 1.0 + static_cast<double>(rng() % static_cast<unsigned>(maxWeight));
      if (halves) w /= 2;
      g.edges.emplace_back(u, v, w);
    }
  }
  for (int v = 0; v < g.n; ++v) {
    if (rng() % 3 == 0) g.terminals.push_back(v);
  }
  if (g.terminals.size() < 2) g.terminals = {0, g.n - 1};
  return g;
}

struct RandomCase {
  const char* name;
  int maxWeight;
  bool dense;
  bool halves;  // weights in halves: the sums are exact, though the weights are not integers
  int budget;
};

TEST(BottleneckTest, KeepsTheOptimumOnRandomGraphs) {
  const RandomCase cases[] = {
      {"sparse, weights 1..6", 6, false, false, 1000},
      {"sparse, weights 1..2", 2, false, false, 1000},
      {"dense, weights 1..2", 2, true, false, 1000},
      {"dense, all weights 1", 1, true, false, 1000},
      {"dense, weights 1..3, tiny budget", 3, true, false, 4},
      {"dense, halves 0.5..2", 4, true, true, 1000},
  };
  for (const RandomCase& c : cases) {
    unsigned changed = 0;
    for (unsigned seed = 0; seed < 60; ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      const EdgeListInstance g = c.dense ? denseInstance(seed, c.maxWeight, c.halves)
                                         : randomInstance(seed, 6, 16, c.maxWeight, seed % 2 == 0);
      const double opt = optimum(g);
      auto inst = makeInstance(g);
      STPBottleneckTests tests(*inst);
      tests.searchBudget = c.budget;
      // Twice: the second pass meets the edges the first one added.
      changed += tests.run();
      changed += tests.run();
      ASSERT_TRUE(inst->graph.consistencyCheck());
      EXPECT_NEAR(optimum(*inst), opt, 1e-9);
      for (vgraph::edge e : inst->graph.edges) {
        std::vector<STPInstance::EdgeRecord> path;
        inst->appendFileEdges(e, path);
        double sum = 0.0;
        for (const auto& [a, b, w] : path) sum += w;
        EXPECT_DOUBLE_EQ(sum, inst->edgeWeight[e]);
      }
    }
    EXPECT_GT(changed, 0u) << c.name;
  }
}

// The node test stops a node's searches once its outcome is decided; what it deletes (and the
// edges it adds) must be the same as when every search runs to its end. Larger sparse graphs of
// few weights with small budgets, so that searches end at their budgets, targets are reached
// late and many nodes have 3 or 4 neighbours.
TEST(BottleneckTest, NodeTestDeletesAsWithFullSearches) {
  // The edges left: ends by file id, and weight.
  const auto edgesOf = [](const STPInstance& inst) {
    std::vector<std::tuple<int, int, double>> list;
    for (vgraph::edge e : inst.graph.edges) {
      int a = static_cast<int>(inst.origNodeId[e->source()]);
      int b = static_cast<int>(inst.origNodeId[e->target()]);
      if (a > b) std::swap(a, b);
      list.emplace_back(a, b, inst.edgeWeight[e]);
    }
    std::sort(list.begin(), list.end());
    return list;
  };
  const int budgets[] = {6, 20, 60, 1000};
  unsigned deleted = 0;
  for (int budget : budgets) {
    for (unsigned seed = 0; seed < 40; ++seed) {
      SCOPED_TRACE("budget " + std::to_string(budget) + ", seed " + std::to_string(seed));
      const EdgeListInstance g = randomInstance(1000 + seed, 20, 40, 1 + static_cast<int>(seed % 4), seed % 3 == 0);
      auto decided = makeInstance(g);
      auto full = makeInstance(g);
      STPBottleneckTests early(*decided);
      STPBottleneckTests reference(*full);
      early.searchBudget = reference.searchBudget = budget;
      reference.fullSearches = true;
      early.nodeTest();
      reference.nodeTest();
      EXPECT_EQ(early.nodes, reference.nodes);
      EXPECT_EQ(early.newEdges, reference.newEdges);
      EXPECT_EQ(edgesOf(*decided), edgesOf(*full));
      deleted += early.nodes;
    }
  }
  EXPECT_GT(deleted, 0u);
}

// A frozen search sweeps its copy of the adjacency, told of the changes since, in place of the
// graph; it must meet the same nodes in the same order, so every run gives the same values, the
// same path entries and the same calls of `lowered` as a search on the graph. Graphs with
// parallel edges and loops, changed between the runs as the tests change them: edges deleted
// (reported before or after the deletion), a node deleted with its edges, new edges (also a
// parallel one and a loop) appended to both ends' lists.
TEST(BottleneckTest, FrozenSearchRunsAsOnTheGraph) {
  using vgraph::edge;
  using vgraph::node;
  struct Run {
    bool avoidNeighbour;  // never through the start's first neighbour
    bool strict;
    double limit;
    int budget;
    bool targets;  // the start's neighbours as targets bounded by their edges, told of lowerings
  };
  const Run runs[] = {
      {false, false, 1e9, 1000, false}, {true, false, 6.0, 1000, false}, {false, true, 4.0, 1000, false},
      {false, false, 1e9, 7, false},    {false, false, 1e9, 1000, true}, {true, true, 5.0, 12, true},
  };
  unsigned compared = 0;
  for (unsigned seed = 0; seed < 30; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const EdgeListInstance g = randomInstance(2000 + seed, 12, 30, 1 + static_cast<int>(seed % 5), seed % 2 == 0);
    auto inst = makeInstance(g);
    vgraph::Graph& G = inst->graph;
    vgraph::NodeArray<double> prize(G, 0.0);
    for (node v : G.nodes) {
      if (inst->terminals.isMember(v)) prize[v] = std::numeric_limits<double>::infinity();
    }
    BottleneckSearch plain(G, inst->edgeWeight, prize);
    BottleneckSearch frozen(G, inst->edgeWeight, prize);
    frozen.freeze(G);
    std::mt19937 rng(seed);
    const auto compareAll = [&]() {
      for (const Run& r : runs) {
        for (node v : G.nodes) {
          const node avoid = r.avoidNeighbour && v->degree() > 0 ? v->firstAdj()->twinNode() : nullptr;
          std::vector<std::pair<int, double>> calls[2];
          BottleneckSearch* both[2] = {&plain, &frozen};
          for (int k = 0; k < 2; ++k) {
            if (r.targets) {
              for (vgraph::adjEntry adj : v->adjEntries) both[k]->target(adj->twinNode(), inst->edgeWeight[adj->theEdge()]);
            }
            const auto lowered = [&, k](node x, double b) {
              calls[k].emplace_back(x->index(), b);
              return calls[k].size() == 3;
            };
            both[k]->run(v, avoid, r.limit, r.strict, r.budget,
                         r.targets ? std::function<bool(node, double)>(lowered) : std::function<bool(node, double)>());
          }
          EXPECT_EQ(calls[0], calls[1]);
          for (node x : G.nodes) {
            EXPECT_EQ(plain.bottleneck(x), frozen.bottleneck(x)) << "from " << v->index() << " to " << x->index();
            EXPECT_EQ(plain.via(x), frozen.via(x)) << "from " << v->index() << " to " << x->index();
          }
          plain.clear();
          frozen.clear();
          ++compared;
        }
      }
    };
    compareAll();
    // Every third edge goes, told before or after its deletion.
    std::vector<edge> edges;
    for (edge e : G.edges) edges.push_back(e);
    for (std::size_t i = 0; i < edges.size(); i += 3) {
      if (i % 2 == 0) frozen.edgeGone(edges[i]);
      G.delEdge(edges[i]);
      if (i % 2 != 0) frozen.edgeGone(edges[i]);
    }
    compareAll();
    // A non-terminal goes, and new edges come: between random nodes, a parallel one and a loop.
    for (node v : G.nodes) {
      if (prize[v] == 0.0 && v->degree() > 0) {
        frozen.nodeGone(v);
        G.delNode(v);
        break;
      }
    }
    std::vector<node> nodes;
    for (node v : G.nodes) nodes.push_back(v);
    const auto add = [&](node a, node b) {
      const edge e = G.newEdge(a, b);
      inst->edgeWeight[e] = 1.0 + static_cast<double>(rng() % 4);
      frozen.edgeAdded(e);
    };
    for (int i = 0; i < 4; ++i) add(nodes[rng() % nodes.size()], nodes[rng() % nodes.size()]);
    add(nodes[0], nodes[1]);
    add(nodes[0], nodes[1]);
    add(nodes[2], nodes[2]);
    compareAll();
    // And a new edge deleted again.
    const edge last = G.newEdge(nodes[1], nodes[2]);
    inst->edgeWeight[last] = 1.0;
    frozen.edgeAdded(last);
    frozen.edgeGone(last);
    G.delEdge(last);
    compareAll();
  }
  EXPECT_GT(compared, 0u);
}

}  // namespace
}  // namespace redtest

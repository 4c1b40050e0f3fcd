// Bound-based reduction tests: strictness, unreached nodes, terminals, paired arcs, repeated
// calls, and on random graphs that hiding what the tests list keeps an optimal tree.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reductions/STPDualAscent.h"
#include "reductions/STPReduction.h"
#include "tests/reductions/ReductionFixture.h"

namespace redtest {
namespace {

using vgraph::edge;
using vgraph::node;

std::vector<int> nodeIds(const vgraph::List<node>& l) {
  std::vector<int> ids;
  for (node v : l) ids.push_back(v->index());
  return ids;
}

// The instance without the nodes and arcs the reduction listed (an edge goes with either arc).
EdgeListInstance keptAfter(const EdgeListInstance& g, const DiGraph& D, const STPReduction& red) {
  std::set<int> goneNodes;
  for (node v : red.reducedNodes()) goneNodes.insert(v->index());
  vgraph::EdgeArray<bool> goneArc(D.graph, false);
  for (edge a : red.reducedEdges()) goneArc[a] = true;
  EdgeListInstance kept;
  kept.n = g.n;
  kept.terminals = g.terminals;
  for (edge a : D.graph.edges) {
    const int u = a->source()->index();
    const int v = a->target()->index();
    if (u > v || goneArc[a] || goneNodes.count(u) || goneNodes.count(v)) continue;
    kept.edges.emplace_back(u, v, D.arcWeight[a]);
  }
  return kept;
}

// Root 0 (terminal), terminal 2 via non-terminal 1, non-terminal 3 hanging at 2 by weight 5,
// isolated non-terminal 4. Reduced costs = arc weights, LB = 0.
const EdgeListInstance kHanging{5, {{0, 1, 1}, {1, 2, 1}, {2, 3, 5}}, {0, 2}};

TEST(BoundReductionTest, NodeTestIsStrictAndListsUnreachedNodes) {
  auto inst = withDiGraph(kHanging);
  const DiGraph& D = inst->digraph;
  STPReduction red(&D);
  // Node 3: df = 5 (from 2), db = 5 (to 2): 0 + 10 > 9 listed, 0 + 10 > 10 not.
  red.reduce(D.arcWeight, nullptr, 0.0, 9.0);
  EXPECT_EQ(nodeIds(red.reducedNodes()), (std::vector<int>{3, 4}));
  red.reduce(D.arcWeight, nullptr, 0.0, 10.0);
  EXPECT_EQ(nodeIds(red.reducedNodes()), (std::vector<int>{4}));
  // The lower bound counts: LB 1 pushes node 3 over again.
  red.reduce(D.arcWeight, nullptr, 1.0, 10.0);
  EXPECT_EQ(nodeIds(red.reducedNodes()), (std::vector<int>{3, 4}));
  // Terminals are never listed, however small UB is.
  red.reduce(D.arcWeight, nullptr, 0.0, -1.0);
  EXPECT_EQ(nodeIds(red.reducedNodes()), (std::vector<int>{1, 3, 4}));
}

TEST(BoundReductionTest, ArcTestNeedsBothDirectionsAndIsStrict) {
  auto inst = withDiGraph(kHanging);
  const DiGraph& D = inst->digraph;
  vgraph::EdgeArray<double> rc(D.graph, 0.0);
  const edge a23 = D.getArcByNodes(D.getNode(2), D.getNode(3));
  const edge a32 = D.getArcByNodes(D.getNode(3), D.getNode(2));
  const edge a01 = D.getArcByNodes(D.getNode(0), D.getNode(1));
  const edge a10 = D.getArcByNodes(D.getNode(1), D.getNode(0));
  rc[a23] = 5;
  rc[a32] = 5;
  rc[a01] = 7;  // one direction only
  STPReduction red(&D);
  red.reduce(rc, nullptr, 2.0, 6.0);
  std::vector<edge> arcs(red.reducedEdges().begin(), red.reducedEdges().end());
  EXPECT_EQ(arcs, (std::vector<edge>{a23, a32}));  // arc-list order, both arcs
  red.reduce(rc, nullptr, 1.0, 6.0);               // 1 + 5 = 6: not listed
  EXPECT_TRUE(red.reducedEdges().empty());
  rc[a10] = 7;
  red.reduce(rc, nullptr, 0.0, 6.5);
  arcs.assign(red.reducedEdges().begin(), red.reducedEdges().end());
  EXPECT_EQ(arcs, (std::vector<edge>{a01, a10}));
}

// With paths, an arc also pays the reduced cost from the terminals to its tail and from its
// head on to a terminal other than the root. Edge 2-3: 0 + 5 + 5 (2 to 3 and back from 3) and
// 5 + 5 + 0 (from 2 to 3, then back to terminal 2): listed at UB 9, not at UB 10; edge 0-1 costs
// 0 + 1 + 1 one way (root to 1, on to 2) and edge 1-2 1 + 1 + 0: both stay at UB 2 and go
// at UB 1.5.
TEST(BoundReductionTest, ArcTestWithPathsIsStrict) {
  auto inst = withDiGraph(kHanging);
  const DiGraph& D = inst->digraph;
  const edge a23 = D.getArcByNodes(D.getNode(2), D.getNode(3));
  const edge a32 = D.getArcByNodes(D.getNode(3), D.getNode(2));
  STPReduction red(&D);
  red.arcPaths = true;
  red.reduce(D.arcWeight, nullptr, 0.0, 9.0);
  std::vector<edge> arcs(red.reducedEdges().begin(), red.reducedEdges().end());
  EXPECT_EQ(arcs, (std::vector<edge>{a23, a32}));
  red.reduce(D.arcWeight, nullptr, 0.0, 10.0);
  EXPECT_TRUE(red.reducedEdges().empty());
  red.reduce(D.arcWeight, nullptr, 0.0, 2.0);
  arcs.assign(red.reducedEdges().begin(), red.reducedEdges().end());
  EXPECT_EQ(arcs, (std::vector<edge>{a23, a32}));
  red.reduce(D.arcWeight, nullptr, 0.0, 1.5);
  EXPECT_EQ(red.reducedEdges().size(), 6);
}

// On random graphs: after dual ascent, a larger UB lists a subset, the arc list is even, and
// removing everything listed at UB = OPT keeps the optimum. The same with the arc test along
// paths (and with its extensions), also after dual ascent from another terminal than the
// working graph's root, and on graphs whose weights tie (from {1, 2}).
TEST(BoundReductionTest, KeepsAnOptimalTreeOnRandomGraphs) {
  struct Variant {
    const char* name;
    bool arcPaths;
    bool otherRoot;
    unsigned firstSeed;
    int maxWeight;
    bool arcExtensions = false;
  };
  const Variant variants[] = {
      {"arcs alone", false, false, 100, 8},
      {"arcs with paths", true, false, 100, 8},
      {"arcs with paths, another root", true, true, 100, 8},
      {"arcs with paths, tied weights", true, false, 200, 2},
      {"arcs with paths, another root, tied weights", true, true, 200, 2},
      {"arcs with paths and extensions", true, false, 100, 8, true},
      {"arcs with paths and extensions, another root, tied weights", true, true, 200, 2, true},
      {"arcs with paths and extensions, tied weights", true, false, 300, 2, true},
  };
  for (const Variant& variant : variants) {
    int listedSomething = 0;
    for (unsigned seed = variant.firstSeed; seed < variant.firstSeed + 60; ++seed) {
      SCOPED_TRACE(std::string(variant.name) + ", seed " + std::to_string(seed));
      const EdgeListInstance g = randomInstance(seed, 6, 18, variant.maxWeight);
      auto inst = withDiGraph(g);
      const DiGraph& D = inst->digraph;
      const double opt = optimum(g);
      node root = nullptr;
      if (variant.otherRoot) {
        for (node t : D.terminalList) {
          if (t != D.root) root = t;
        }
      }
      STPDualAscent da(&inst->digraph);
      const double lb = seed % 2 ? da.runQuickDA(root) : da.runNew(false, root);

      STPReduction red(&D);
      red.arcPaths = variant.arcPaths;
      red.arcExtensions = variant.arcExtensions;
      red.reduce(da.reducedCosts, root, lb, opt + 3);
      const std::vector<int> wideNodes = nodeIds(red.reducedNodes());
      const int wideArcs = red.reducedEdges().size();
      red.reduce(da.reducedCosts, root, lb, opt);
      const std::vector<int> tightNodes = nodeIds(red.reducedNodes());
      EXPECT_TRUE(std::includes(tightNodes.begin(), tightNodes.end(), wideNodes.begin(),
                                wideNodes.end()));
      EXPECT_GE(red.reducedEdges().size(), wideArcs);
      EXPECT_EQ(red.reducedEdges().size() % 2, 0);

      listedSomething += !tightNodes.empty() || !red.reducedEdges().empty();
      EXPECT_DOUBLE_EQ(optimum(keptAfter(g, D, red)), opt);
    }
    EXPECT_GT(listedSomething, 20) << variant.name;  // the oracle check must not be vacuous
  }
}

}  // namespace
}  // namespace redtest

namespace redtest {
namespace {

using vgraph::edge;
using vgraph::node;

// Each edge of weight at least 2 (at least 1 when `uniform`, weights then all 1) split into a
// path of two edges over a new non-terminal: ties between paths of non-terminals of degree 2,
// as a reduced instance has them.
EdgeListInstance splitEdges(const EdgeListInstance& g, bool uniform) {
  EdgeListInstance s;
  s.n = g.n;
  s.terminals = g.terminals;
  for (const auto& [u, v, w] : g.edges) {
    const double weight = uniform ? 2.0 : w;
    if (weight < 2.0) {
      s.edges.emplace_back(u, v, weight);
      continue;
    }
    const int mid = s.n++;
    const double first = uniform ? 1.0 : std::floor(weight / 2);
    s.edges.emplace_back(u, mid, first);
    s.edges.emplace_back(mid, v, weight - first);
  }
  return s;
}

// A sparse connected random graph of n nodes (a random spanning tree plus n / 2 more edges),
// weights 1..maxWeight, and 3 to 5 terminals: long paths between the terminals, where the plain
// tests leave much for the extended ones.
EdgeListInstance fewTerminals(unsigned seed, int n, int maxWeight) {
  std::mt19937 rng(seed);
  EdgeListInstance g;
  g.n = n;
  std::set<std::pair<int, int>> seen;
  const auto add = [&](int u, int v) {
    if (u == v || !seen.insert({std::min(u, v), std::max(u, v)}).second) return;
    g.edges.emplace_back(u, v, 1.0 + static_cast<double>(rng() % static_cast<unsigned>(maxWeight)));
  };
  for (int v = 1; v < n; ++v) add(static_cast<int>(rng() % static_cast<unsigned>(v)), v);
  for (int i = 0; i < n / 2; ++i) add(static_cast<int>(rng() % static_cast<unsigned>(n)), static_cast<int>(rng() % static_cast<unsigned>(n)));
  std::vector<int> order(static_cast<std::size_t>(n));
  for (int v = 0; v < n; ++v) order[static_cast<std::size_t>(v)] = v;
  std::shuffle(order.begin(), order.end(), rng);
  order.resize(3 + rng() % 3);
  g.terminals = order;
  return g;
}

// The extended tests on random graphs full of ties, at UB = OPT (the tightest bound a run can
// have) and with deep, wide searches: removing everything listed keeps the optimum, also after
// dual ascent from another terminal than the working graph's root. Somewhere they must list
// more than the other tests, else the check is vacuous.
TEST(BoundReductionTest, ExtendedTestsKeepAnOptimalTreeWithTies) {
  struct Variant {
    const char* name;
    unsigned firstSeed;
    int maxWeight;  // 1: uniform weights
    int split;      // 0: as drawn, 1: edges split, 2: edges split into uniform halves
    int arcs;       // longest path judged
  };
  const Variant variants[] = {
      {"weights 1..8", 400, 8, 0, 4},
      {"uniform weights", 500, 1, 0, 4},
      {"weights from {1, 2}", 600, 2, 0, 4},
      {"weights from {1, 2}, long paths", 700, 2, 0, 7},
      {"split edges, weights 1..4", 800, 4, 1, 5},
      {"split edges, uniform halves", 900, 1, 2, 7},
  };
  for (const Variant& variant : variants) {
    int listedMore = 0;
    for (unsigned seed = variant.firstSeed; seed < variant.firstSeed + 60; ++seed) {
      SCOPED_TRACE(std::string(variant.name) + ", seed " + std::to_string(seed));
      EdgeListInstance g = fewTerminals(seed, variant.split ? 14 : 24, variant.maxWeight);
      if (variant.split) g = splitEdges(g, variant.split == 2);
      auto inst = withDiGraph(g);
      const DiGraph& D = inst->digraph;
      const double opt = optimum(g);
      node root = nullptr;
      if (seed % 3 == 0) {
        for (node t : D.terminalList) {
          if (t != D.root) root = t;
        }
      }
      STPDualAscent da(&inst->digraph);
      const double lb = seed % 2 ? da.runQuickDA(root) : da.runNew(false, root);

      STPReduction red(&D);
      red.arcPaths = true;
      red.extendedTests = true;
      red.extensionArcs = variant.arcs;
      red.extensionSteps = 1000000;
      red.extensionShare = 1e6;
      // Above the optimum the plain tests list less and leave more to the extended ones.
      bool more = false;
      for (const double upper : {opt + 2, opt}) {
        red.reduce(da.reducedCosts, root, lb, upper);
        more = more || red.extendedArcCount + red.extendedNodeCount > 0;
        EXPECT_EQ(red.reducedEdges().size() % 2, 0);
        for (node v : red.reducedNodes()) EXPECT_FALSE(D.isTerminal[v]);
        EXPECT_DOUBLE_EQ(optimum(keptAfter(g, D, red)), opt) << "UB " << upper;
      }
      listedMore += more;
    }
    EXPECT_GT(listedMore, 5) << variant.name;
  }
}

}  // namespace
}  // namespace redtest

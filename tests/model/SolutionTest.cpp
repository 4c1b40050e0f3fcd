// Solution and STPSolution: feasibility and objective thresholds, whether a selection pays
// nothing, copy versus assignment, the conversions between the two forms with the orientation,
// and the tree edits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/STPSolution.h"
#include "model/Solution.h"
#include "tests/model/ModelFixtures.h"
#include "utility/ProgramOptions.h"

namespace {

using modeltest::build;
using modeltest::nodeNumber;
using vgraph::edge;
using vgraph::node;

// Path 1-2-3-4 plus chord 1-3; terminals 1 and 4 (STP) or prizes (PC).
class PathGraph : public ::testing::Test {
 protected:
  void make(int type) {
    if (type == 1) {
      build(inst_, 4, {{1, 2, 1}, {2, 3, 2}, {3, 4, 3}, {1, 3, 9}}, {{1, 10}, {4, 10}, {2, 0.5}}, 1);
    } else {
      build(inst_, 4, {{1, 2, 1}, {2, 3, 2}, {3, 4, 3}, {1, 3, 9}}, {{1, 0}, {4, 0}}, type);
    }
    inst_.createDiGraphs(nullptr);
    inst_.digraph.buildCompactVariableIndex();
  }
  const DiGraph& g() const { return inst_.digraph; }
  // Selects the path 1-2-3-4 by its forward arcs.
  void selectPath(Solution& s) {
    for (int k : {0, 1, 2}) s.x[g().arcs[2 * k]] = 1.0;
    for (int id : {0, 1, 2, 3}) s.y[g().nodes[id]] = 1.0;
  }
  STPInstance inst_;
};

TEST_F(PathGraph, EmptySelection) {
  make(0);
  Solution s(&g());
  EXPECT_EQ(s.root, g().root);
  EXPECT_TRUE(std::isinf(s.objective));
  s.valid = true;
  EXPECT_FALSE(s.isFeasible());
  EXPECT_TRUE(s.valid);  // left alone
  EXPECT_TRUE(std::isnan(s.computeObjective()));
  EXPECT_FALSE(s.valid);
}

TEST_F(PathGraph, StpFeasibilityAndObjective) {
  make(0);
  Solution s(&g());
  selectPath(s);
  EXPECT_DOUBLE_EQ(s.computeObjective(), 6.0);
  EXPECT_TRUE(s.valid);
  EXPECT_EQ(s.numNodes, 4);
  EXPECT_EQ(s.numArcs, 3);
  // Arc model: 0.6 is selected but not paid for.
  s.x[g().arcs[4]] = 0.6;
  EXPECT_DOUBLE_EQ(s.computeObjective(), 3.0);
  // Missing terminal 4: connected but not feasible.
  s.y[g().nodes[3]] = 0.0;
  EXPECT_FALSE(s.isFeasible());
  EXPECT_TRUE(std::isnan(s.getObjective()));
  // NaN is never selected.
  s.y[g().nodes[3]] = std::nan("");
  EXPECT_FALSE(s.isFeasible());
}

// Degree-constrained trees join every terminal and keep every bound; a selection that breaks a
// bound is marked invalid, not left as it was. Without terminals the empty selection is the tree
// of a Steiner or degree-constrained instance (nothing to join), never of a prize-collecting one.
TEST(SolutionFeasibility, TerminalsAndDegreeBounds) {
  struct Case {
    const char* name;
    int type;
    std::vector<std::pair<int, double>> terminals;
    unsigned boundAtTwo;          // maximum degree of node 2 (DCST)
    std::vector<int> path;        // selected path, file numbers in order
    bool feasible;
  };
  const Case cases[] = {
      {"dcst path 1-2-3", 4, {{1, 0}, {3, 0}}, 2, {1, 2, 3}, true},
      {"dcst misses terminal 4", 4, {{1, 0}, {4, 0}}, 2, {1, 2, 3}, false},
      {"dcst bound 1 at node 2", 4, {{1, 0}, {3, 0}}, 1, {1, 2, 3}, false},
      {"stp misses terminal 4", 0, {{1, 0}, {4, 0}}, 2, {1, 2, 3}, false},
      {"stp without terminals, empty", 0, {}, 2, {}, true},
      {"dcst without terminals, empty", 4, {}, 2, {}, true},
      {"stp with terminals, empty", 0, {{1, 0}}, 2, {}, false},
      {"pc without prizes, empty", 1, {}, 2, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    STPInstance inst;
    build(inst, 4, {{1, 2, 1}, {2, 3, 2}, {3, 4, 3}}, c.terminals, c.type);
    for (node v : inst.graph.nodes) inst.maxDegree[v] = 3;
    inst.maxDegree[nodeNumber(inst, 2)] = c.boundAtTwo;
    inst.createDiGraphs(nullptr);
    const DiGraph& g = inst.digraph;
    auto nodeOf = [&](int number) { return g.instanceNodeToNode.get(nodeNumber(inst, number)); };
    Solution s(&g);
    for (std::size_t i = 0; i < c.path.size(); ++i) {
      s.y[nodeOf(c.path[i])] = 1.0;
      if (i > 0) s.x[g.getArcByNodes(nodeOf(c.path[i - 1]), nodeOf(c.path[i]))] = 1.0;
    }
    s.valid = !c.feasible;
    EXPECT_EQ(c.feasible, s.isFeasible());
    // An empty selection that is no tree leaves the flag alone (see EmptySelection).
    if (c.feasible || !c.path.empty()) EXPECT_EQ(c.feasible, s.valid);
  }
}

TEST_F(PathGraph, NodeModelCountsBothArcsBetweenSelectedNodes) {
  make(0);
  const int saved = params.ymodel;
  params.ymodel = 1;
  Solution s(&g());
  for (int id : {0, 1, 2}) s.y[g().nodes[id]] = 1.0;
  s.isFeasible();
  EXPECT_EQ(s.numArcs, 6);  // 1-2, 2-3 and the chord 1-3, both directions
  params.ymodel = saved;
}

TEST_F(PathGraph, PrizeCollectingThresholdsAndRootPlusOne) {
  make(1);
  Solution s(&g());
  // Only the artificial root and node 1: feasible without arcs.
  s.y[g().root] = 1.0;
  s.y[g().nodes[0]] = 1.0;
  EXPECT_TRUE(s.isFeasible());
  // Root arc to node 1 at 1.0: objective = lost prizes of 4 (10) and 2 (0.5 at y 0.05; a
  // node at y 0.5 neither counts as selected nor loses its prize).
  for (edge a : g().graph.edges) {
    if (a->source() == g().root && a->target() == g().nodes[0]) s.x[a] = 1.0;
  }
  s.y[g().nodes[1]] = 0.05;
  s.y[g().nodes[3]] = 0.5;
  EXPECT_DOUBLE_EQ(s.computeObjective(), 0.5);
}

// A selection pays nothing when no selected arc weighs more than 0 and no node of positive
// prize is left out, on a graph without negative weights or prizes; each term is read as it is
// (a weight of 3e15 beside them changes nothing), with the thresholds of computeObjective.
TEST_F(PathGraph, PaysNothingReadsEveryTerm) {
  make(0);
  DiGraph& d = inst_.digraph;
  Solution s(&g());
  selectPath(s);
  EXPECT_FALSE(s.paysNothing()) << "arcs of weight 1, 2 and 3";
  for (int k : {0, 1, 2}) d.arcWeight[d.arcs[2 * k]] = 0.0;
  d.arcWeight[d.arcs[6]] = 3e15;  // the chord, not selected
  EXPECT_TRUE(s.paysNothing());
  s.x[d.arcs[6]] = 0.6;  // below the threshold: not selected
  EXPECT_TRUE(s.paysNothing());
  s.x[d.arcs[6]] = 1.0;
  EXPECT_FALSE(s.paysNothing()) << "the chord selected";
  s.x[d.arcs[6]] = 0.0;
  d.arcWeight[d.arcs[7]] = -1.0;  // a tree through it would pay less
  EXPECT_FALSE(s.paysNothing()) << "a negative weight";
}

TEST_F(PathGraph, PrizeCollectingPaysNothingOnlyWithEveryPrizeIn) {
  make(1);
  Solution pc(&g());
  pc.y[g().root] = 1.0;
  pc.y[g().nodes[0]] = 1.0;
  for (edge a : g().graph.edges) {
    if (a->source() == g().root && a->target() == g().nodes[0]) pc.x[a] = 1.0;
  }
  EXPECT_FALSE(pc.paysNothing()) << "prizes 10 and 0.5 left out";
  inst_.digraph.nodePrize[g().nodes[3]] = 0.0;
  pc.y[g().nodes[1]] = 0.5;  // neither selected nor left out, as computeObjective counts it
  EXPECT_TRUE(pc.paysNothing());
}

TEST_F(PathGraph, CopyVersusAssignment) {
  make(0);
  Solution s(&g());
  selectPath(s);
  s.computeObjective();
  s.noBound = true;
  s.bound = 4;
  Solution copy(s);
  EXPECT_EQ(copy.root, nullptr);
  EXPECT_EQ(copy.numNodes, 0);
  EXPECT_FALSE(copy.noBound);
  EXPECT_DOUBLE_EQ(copy.objective, 6.0);
  EXPECT_TRUE(copy.valid);

  Solution assigned(&g());
  assigned.numArcs = 17;
  assigned = s;
  EXPECT_EQ(assigned.root, s.root);
  EXPECT_EQ(assigned.numNodes, 4);
  EXPECT_EQ(assigned.numArcs, 17);
  EXPECT_TRUE(assigned.noBound);
  EXPECT_DOUBLE_EQ(assigned.x[g().arcs[0]], 1.0);
}

TEST_F(PathGraph, StpTreeRoundTripAndOrientation) {
  make(0);
  std::srand(3);
  const int draw = std::rand();
  std::srand(3);
  STPSolution tree(inst_);
  EXPECT_EQ(tree.tag, draw);
  for (edge e : inst_.graph.edges) {
    if (inst_.edgeWeight[e] < 9) tree.edges.insert(e->index(), e);
  }
  Solution s(&g());
  EXPECT_DOUBLE_EQ(s.enterSTPSolution(tree), 6.0);
  // Every selected arc points away from the root (node id 0).
  for (edge a : g().graph.edges) {
    if (s.x[a] > 0.5) EXPECT_EQ(a->index() % 2, 0) << a->index();
  }
  STPSolution back = s.createSTPSolution();
  EXPECT_EQ(back.edges.size(), 3);
  EXPECT_EQ(back.nodes.size(), 4);
  EXPECT_DOUBLE_EQ(back.calculateCosts(), 6.0);
  EXPECT_TRUE(back.valid());

  // Turn two arcs towards the root and let the verbose orientation report them.
  s.x[g().arcs[0]] = 0;
  s.x[g().arcs[1]] = 1;
  s.x[g().arcs[2]] = 0;
  s.x[g().arcs[3]] = 1;
  testing::internal::CaptureStdout();
  s.directEdges(true);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "to change 2\nchange (1,0)\nchange (2,1)\n");
  EXPECT_DOUBLE_EQ(s.x[g().arcs[0]], 1.0);
  EXPECT_DOUBLE_EQ(s.x[g().arcs[1]], 0.0);
}

TEST_F(PathGraph, PrizeCollectingEnterPicksSmallestIndex) {
  make(1);
  STPSolution tree(inst_);
  edge first = inst_.graph.firstEdge();  // 1-2
  tree.edges.insert(first->index(), first);
  Solution s(&g());
  const double value = s.enterSTPSolution(tree);
  // Kept terminals: 1 and 4 (node 2's prize 0.5 is below its edges); the root arc goes to
  // node 1 (smallest index with y 1), so the tree is root -> 1 -> 2.
  EXPECT_EQ(s.root, g().root);
  EXPECT_DOUBLE_EQ(s.y[g().root], 1.0);
  EXPECT_DOUBLE_EQ(value, 1.0 + 10.0);
  STPSolution back = s.createSTPSolution();
  EXPECT_EQ(back.edges.size(), 1);  // no root arc
  EXPECT_DOUBLE_EQ(back.calculateCosts(), 11.0);

  // A tree of no edges attaches nothing and is not valid.
  STPSolution none(inst_);
  Solution t(&g());
  t.enterSTPSolution(none);
  EXPECT_FALSE(t.valid);
  EXPECT_DOUBLE_EQ(none.calculateCosts(), 20.5);
}

TEST_F(PathGraph, CreateSolutionFromColumns) {
  make(0);
  Solution s(&g());
  std::vector<double> arcs(8, 0.0);
  std::vector<double> nodes(4, 1.0);
  arcs[0] = arcs[2] = arcs[4] = 1.0;
  s.createSolution(arcs, nodes);
  EXPECT_TRUE(s.integral);
  EXPECT_TRUE(s.valid);
  EXPECT_TRUE(s.fromLP);
  EXPECT_DOUBLE_EQ(s.objective, 6.0);

  Solution split(&g());
  arcs[2] = 0.0;
  split.createSolution(arcs, nodes);  // two components
  EXPECT_FALSE(split.valid);

  Solution frac(&g());
  arcs[2] = 0.5;
  frac.valid = true;
  frac.createSolution(arcs, nodes);
  EXPECT_FALSE(frac.integral);
  EXPECT_TRUE(frac.valid);  // left as it was
  EXPECT_DOUBLE_EQ(frac.objective, 5.0);
}

TEST_F(PathGraph, TreeEdits) {
  make(0);
  STPSolution tree(inst_);
  std::vector<edge> edges;
  for (edge e : inst_.graph.edges) edges.push_back(e);
  for (int k : {0, 1, 2}) {
    tree.edges.insert(edges[k]->index(), edges[k]);
    tree.nodes.insert(edges[k]->source()->index(), edges[k]->source());
    tree.nodes.insert(edges[k]->target()->index(), edges[k]->target());
  }
  STPSolution copy(tree);
  EXPECT_TRUE(copy == tree);
  tree.delNode(nodeNumber(inst_, 2));  // an edge end: nothing happens
  EXPECT_EQ(tree.nodes.size(), 4);
  tree.delEdge(edges[0]);  // leaf 1 goes, 2 stays
  EXPECT_FALSE(tree.nodes.isDefined(nodeNumber(inst_, 1)->index()));
  EXPECT_TRUE(tree.nodes.isDefined(nodeNumber(inst_, 2)->index()));
  tree.delEdge(edges[3]);  // not in the tree; its untouched end 1 is already gone
  EXPECT_EQ(tree.nodes.size(), 3);
  EXPECT_TRUE(tree.valid());

  STPSolution single(inst_);
  single.nodes.insert(0, nodeNumber(inst_, 1));
  EXPECT_TRUE(single.valid());
  single.nodes.insert(3, nodeNumber(inst_, 4));
  EXPECT_FALSE(single.valid());
  for (edge e : inst_.graph.edges) single.edges.insert(e->index(), e);
  single.nodes.insert(1, nodeNumber(inst_, 2));
  single.nodes.insert(2, nodeNumber(inst_, 3));
  EXPECT_FALSE(single.valid());  // a cycle 1-2-3
}

}  // namespace

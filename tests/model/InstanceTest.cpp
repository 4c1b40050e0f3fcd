// STPInstance: initial values, the partial copy, the checks and metrics, Voronoi regions and
// the MWCS transformation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "model/STPInstance.h"
#include "tests/model/ModelFixtures.h"
#include "utility/Log.h"

namespace {

using modeltest::build;
using modeltest::E;
using modeltest::nodeNumber;

TEST(Instance, DefaultsAndRandomDraws) {
  std::srand(11);
  const int r1 = std::rand();
  const int r2 = std::rand();
  const int r3 = std::rand();
  std::srand(11);
  STPInstance a;
  STPInstance b;
  EXPECT_EQ(a.tag, r1);
  EXPECT_EQ(b.tag, r2);
  EXPECT_EQ(a.problemType, 0);
  EXPECT_EQ(a.minEdgeWeight, std::numeric_limits<double>::max());
  EXPECT_EQ(a.numComponents, 1);
  EXPECT_TRUE(a.integerWeights && a.uniformWeights && a.terminalBipartite);
  EXPECT_EQ(a.root, nullptr);

  STPInstance copy(a);  // no draw
  EXPECT_EQ(std::rand(), r3);
  EXPECT_TRUE(copy == a);
  EXPECT_FALSE(b == a);
}

TEST(Instance, CopyIsPartialAndIndependent) {
  STPInstance src;
  build(src, 4, {{1, 2, 3}, {2, 3, 4}, {3, 4, 5}}, {{4, 9.0}, {1, 2.0}}, 1);
  src.rooted = true;
  src.transformedFromMWCS = true;
  src.totalPrize = 5;
  src.deletedEdges.emplace_back(1, 2, 3.0);
  src.fixedEdges.emplace_back(7, 8, 1.0);
  src.fixedTerminals.emplace_back(9, 0.0);
  src.graph.delNode(src.graph.firstNode());  // indexes now have a gap

  STPInstance copy(src);
  EXPECT_FALSE(copy.rooted);
  EXPECT_FALSE(copy.transformedFromMWCS);
  EXPECT_EQ(copy.totalPrize, 0.0);
  EXPECT_TRUE(copy.deletedEdges.empty());
  EXPECT_EQ(copy.fixedEdges.size(), 1u);
  EXPECT_EQ(copy.fixedTerminals.size(), 1u);
  EXPECT_EQ(copy.problemType, 1);
  EXPECT_TRUE(copy.prizeCollecting);
  ASSERT_EQ(copy.graph.numberOfNodes(), 3);
  // Fresh indexes 0.. in list order; values follow the nodes.
  int i = 0;
  for (vgraph::node v : copy.graph.nodes) EXPECT_EQ(v->index(), i++);
  EXPECT_EQ(copy.origNodeId[copy.graph.firstNode()], 2u);
  EXPECT_EQ(copy.origNodeId[copy.root], 4u);
  EXPECT_EQ(copy.root->graphOf(), &copy.graph);
  ASSERT_EQ(copy.terminals.size(), 1);
  EXPECT_DOUBLE_EQ(copy.nodePrize[copy.terminals.nodes().front()], 9.0);
  EXPECT_DOUBLE_EQ(copy.edgeWeight[copy.graph.firstEdge()], 4.0);

  copy.graph.newEdge(copy.graph.firstNode(), copy.graph.lastNode());
  EXPECT_EQ(src.graph.numberOfEdges(), 2);
}

// valid() warns per finding and returns false for any of them.
TEST(Instance, ValidWarnings) {
  const LOG_LEVEL saved = GLOBAL_LOG_LEVEL;
  GLOBAL_LOG_LEVEL = LOG_LEVEL::Warn;
  struct Case {
    std::initializer_list<E> edges;
    bool directed;
    bool result;
    const char* present;
    const char* absent;
  };
  const Case cases[] = {
      {{{1, 2, 1}, {2, 3, 1}}, false, true, nullptr, "Graph"},
      {{{1, 2, 1}, {2, 1, 1}, {2, 3, 1}}, false, false, "anti-parallel", "parallel edges"},
      {{{1, 2, 1}, {1, 2, 1}, {2, 3, 1}}, false, false, "parallel edges", nullptr},
      {{{1, 2, 1}, {2, 1, 1}, {2, 3, 1}}, true, true, nullptr, "anti-parallel"},
      {{{1, 2, 1}}, false, false, "Graph is not connected", nullptr},
      {{{1, 2, -1}, {2, 3, 1}}, false, false, "Edge (1, 2) has a negative weight", nullptr},
      {{{1, 1, 1}, {1, 2, 1}, {2, 3, 1}}, false, false, "Graph contains Loops", nullptr},
  };
  for (const Case& c : cases) {
    STPInstance inst;
    build(inst, 3, c.edges, {{1, 0}});
    inst.directed = c.directed;
    testing::internal::CaptureStdout();
    const bool result = inst.valid();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.result) << out;
    if (c.present) EXPECT_NE(out.find(c.present), std::string::npos) << out;
    if (c.absent) EXPECT_EQ(out.find(c.absent), std::string::npos) << out;
    if (!out.empty()) EXPECT_NE(out.find("bool STPInstance::valid() const"), std::string::npos);
  }
  GLOBAL_LOG_LEVEL = saved;
}

TEST(Instance, RealTerminalsNeedACheaperEdge) {
  for (double cheap : {5.0, 4.9}) {
    STPInstance inst;
    build(inst, 3, {{1, 2, cheap}, {1, 3, 7}}, {{1, 5.0}, {2, 1.0}}, 1);
    inst.graph.newNode();  // an isolated terminal is never real
    inst.terminals.insert(inst.graph.lastNode());
    inst.nodePrize[inst.graph.lastNode()] = 100;
    inst.calcRealTerminals();
    EXPECT_EQ(inst.realTerminal[nodeNumber(inst, 1)], cheap < 5.0);
    EXPECT_FALSE(inst.realTerminal[inst.graph.lastNode()]);
  }
}

TEST(Instance, Metrics) {
  STPInstance empty;
  empty.calcRealTerminals();
  empty.calcMetrics();
  EXPECT_TRUE(std::isnan(empty.density));
  EXPECT_TRUE(empty.regular);
  EXPECT_TRUE(empty.terminalBipartite);

  // A star: real centre with real leaves is not bipartite; with non-real leaves it is.
  for (bool leavesReal : {true, false}) {
    STPInstance star;
    std::vector<std::pair<int, double>> terminals{{1, 0}};
    if (leavesReal) terminals = {{1, 0}, {2, 0}, {3, 0}, {4, 0}};
    build(star, 4, {{1, 2, 2}, {1, 3, 4}, {1, 4, 9}}, terminals);
    star.calcRealTerminals();
    star.calcMetrics();
    EXPECT_EQ(star.terminalBipartite, !leavesReal);
    EXPECT_DOUBLE_EQ(star.density, 0.75);
    EXPECT_FALSE(star.regular);
    EXPECT_DOUBLE_EQ(star.minEdgeWeight, 2.0);
    EXPECT_DOUBLE_EQ(star.maxEdgeWeight, 9.0);
  }
}

TEST(Instance, VoronoiRegions) {
  STPInstance inst;
  // 1 -2- 2 -2- 3, terminal 1 and 3 (tie at node 2 goes to the first one that reaches it);
  // node 4 unreachable.
  build(inst, 4, {{1, 2, 2}, {2, 3, 2}}, {{1, 0}, {3, 0}});
  inst.calcVoronoiRegions();
  vgraph::node n2 = nodeNumber(inst, 2);
  vgraph::node n4 = nodeNumber(inst, 4);
  EXPECT_DOUBLE_EQ(inst.voronoiDist[n2], 2.0);
  EXPECT_EQ(inst.voronoiBase[n2], nodeNumber(inst, 1));
  EXPECT_EQ(inst.voronoiBase[n4], nullptr);
  EXPECT_EQ(inst.voronoiDist[n4], (std::numeric_limits<double>::max() - 2.0) - 1.0);
  EXPECT_EQ(inst.voronoiPred[nodeNumber(inst, 1)], nullptr);
}

// The grain of weights as read: the largest 10^-d of which every weight and prize is a whole
// multiple, read from its decimals (74219625.001 rounds in its last place), 0 when none with
// d <= 9 is.
TEST(Instance, WeightGrainFollowsTheDecimalsOfWeightsAndPrizes) {
  struct Row {
    std::vector<double> weights, prizes;
    double grain;
  };
  for (const Row& r : {Row{{1, 4, 7}, {0, 0, 0}, 1.0}, Row{{0.5, 3}, {0, 2, 0}, 0.1}, Row{{1}, {0.001, -74219625, 0}, 1e-3},
                       Row{{74219625.001}, {0, 0, 0}, 1e-3}, Row{{2}, {0.25, 1e9, 0}, 1e-2},
                       Row{{0.123456789}, {0, 0, 0}, 1e-9}, Row{{1.0 / 3.0}, {0, 0, 0}, 0.0},
                       Row{{2}, {0, 0.1234567891, 0}, 0.0}}) {
    STPInstance inst;
    std::vector<vgraph::node> nodes;
    for (std::size_t i = 0; i <= r.weights.size() || i < r.prizes.size(); ++i) nodes.push_back(inst.graph.newNode());
    for (std::size_t i = 0; i < r.weights.size(); ++i) inst.edgeWeight[inst.graph.newEdge(nodes[i], nodes[i + 1])] = r.weights[i];
    for (std::size_t i = 0; i < r.prizes.size(); ++i) inst.nodePrize[nodes[i]] = r.prizes[i];
    inst.calcWeightGrain();
    EXPECT_DOUBLE_EQ(r.grain, inst.weightGrain) << r.weights[0] << " " << r.prizes[0];
  }
}

TEST(Instance, MwcsTransformAndBackConversion) {
  STPInstance inst;
  build(inst, 3, {{1, 2, 0}, {2, 3, 0}}, {{1, -3}, {2, 2}, {3, 5}}, 2);
  inst.transformMWCS2PCSTP();
  EXPECT_DOUBLE_EQ(inst.nodePrize[nodeNumber(inst, 1)], 0.0);
  EXPECT_DOUBLE_EQ(inst.nodePrize[nodeNumber(inst, 2)], 5.0);
  EXPECT_DOUBLE_EQ(inst.nodePrize[nodeNumber(inst, 3)], 8.0);
  EXPECT_DOUBLE_EQ(inst.edgeWeight[inst.graph.firstEdge()], 3.0);
  EXPECT_DOUBLE_EQ(inst.totalPrize, 13.0);
  EXPECT_EQ(inst.problemType, 1);
  EXPECT_TRUE(inst.prizeCollecting && inst.transformedFromMWCS);
  EXPECT_EQ(inst.terminals.size(), 3);
  // Tree {2,3}: one edge (3) plus the lost prize 0 of node 1 -> MWCS weight 2 + 5 = 7.
  EXPECT_DOUBLE_EQ(inst.mwcsValue(3.0), 7.0);
}

// Positive weights only: no shift, so no edge weight is negative and every tree is worth at
// least 0 (a bound of 0 holds); the whole path (weight 6) is worth 0 and converts back.
TEST(Instance, MwcsTransformOfPositiveWeightsKeepsWeightsAtLeastZero) {
  STPInstance inst;
  build(inst, 3, {{1, 2, 0}, {2, 3, 0}}, {{1, 1}, {2, 2}, {3, 3}}, 2);
  inst.transformMWCS2PCSTP();
  EXPECT_DOUBLE_EQ(inst.nodePrize[nodeNumber(inst, 1)], 1.0);
  EXPECT_DOUBLE_EQ(inst.nodePrize[nodeNumber(inst, 3)], 3.0);
  EXPECT_DOUBLE_EQ(inst.edgeWeight[inst.graph.firstEdge()], 0.0);
  EXPECT_FALSE(std::signbit(inst.edgeWeight[inst.graph.firstEdge()]));
  EXPECT_DOUBLE_EQ(inst.totalPrize, 6.0);
  EXPECT_DOUBLE_EQ(inst.mwcsValue(0.0), 6.0);
  // Node 3 alone: the prizes of 1 and 2 are lost.
  EXPECT_DOUBLE_EQ(inst.mwcsValue(3.0), 3.0);
}

TEST(Instance, ComponentsNumberEveryNode) {
  STPInstance inst;
  build(inst, 5, {{1, 2, 1}, {4, 5, 1}}, {{1, 0}});
  inst.calcConnectedComponents();
  EXPECT_EQ(inst.numComponents, 3);
  // Every node has the number of its component, numbered by first node in node order.
  auto components = [&]() {
    std::vector<int> out;
    for (std::uint64_t k = 1; k <= 5; ++k) out.push_back(inst.componentId[nodeNumber(inst, k)]);
    return out;
  };
  EXPECT_EQ(components(), (std::vector<int>{0, 0, 1, 2, 2}));
  // Computed again after a change, the numbers describe the new graph only.
  inst.graph.newEdge(nodeNumber(inst, 2), nodeNumber(inst, 3));
  inst.calcConnectedComponents();
  EXPECT_EQ(inst.numComponents, 2);
  EXPECT_EQ(components(), (std::vector<int>{0, 0, 0, 1, 1}));

  // The working graph lists its components without the artificial root, which has its own.
  STPInstance pc;
  build(pc, 4, {{1, 2, 5}, {3, 4, 1}}, {{1, 5}, {3, 6}}, 1);
  pc.createDiGraphs(nullptr);
  const DiGraph& g = pc.digraph;
  ASSERT_EQ(g.numComponents, 3);
  EXPECT_EQ(g.componentNodes[0].size(), 2u);
  EXPECT_EQ(g.componentNodes[1].size(), 2u);
  EXPECT_TRUE(g.componentNodes[2].empty());
  EXPECT_EQ(g.componentId[g.root], 2);
}

// Nodes whose component holds no terminal (nor the root) are deleted, with their edges; the
// components are numbered again. Cases: isolated nodes and a terminal-free component beside
// the terminals' one, terminals in two components (both kept), a prize-collecting graph whose
// prize nodes keep their components, no terminals (nothing deleted), one component.
TEST(Instance, NodesNoTerminalCanReachAreDropped) {
  struct Case {
    const char* name;
    int n;
    std::initializer_list<E> edges;
    std::vector<std::pair<int, double>> terminals;
    int type;
    std::vector<std::uint64_t> kept;  // file numbers, in node order
    int keptEdges;
    int components;
  };
  const Case cases[] = {
      {"isolated and terminal-free", 8, {{1, 2, 1}, {2, 3, 1}, {5, 6, 2}, {6, 7, 2}}, {{1, 0}, {3, 0}}, 0, {1, 2, 3}, 2, 1},
      {"terminals apart", 6, {{1, 2, 1}, {4, 5, 1}}, {{1, 0}, {5, 0}}, 0, {1, 2, 4, 5}, 2, 2},
      {"prize-collecting", 6, {{1, 2, 1}, {3, 4, 1}}, {{2, 4.0}, {5, 1.0}}, 1, {1, 2, 5}, 1, 2},
      {"no terminals", 4, {{1, 2, 1}}, {}, 0, {1, 2, 3, 4}, 1, 3},
      {"one component", 3, {{1, 2, 1}, {2, 3, 1}}, {{3, 0}}, 0, {1, 2, 3}, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    STPInstance inst;
    build(inst, c.n, c.edges, c.terminals, c.type);
    auto facts = [&inst] {
      std::ostringstream out;  // terminals in their order with prizes, root, edges with weights
      for (vgraph::node t : inst.terminals.nodes()) out << inst.origNodeId[t] << ":" << inst.nodePrize[t] << " ";
      out << "root " << (inst.root ? inst.origNodeId[inst.root] : 0u) << " |";
      for (vgraph::edge e : inst.graph.edges) {
        out << " " << inst.origNodeId[e->source()] << "-" << inst.origNodeId[e->target()] << ":" << inst.edgeWeight[e];
      }
      return out.str();
    };
    const std::string before = facts();
    inst.calcConnectedComponents();
    const int dropped = inst.dropNodesAwayFromTerminals();
    std::vector<std::uint64_t> kept;
    for (vgraph::node v : inst.graph.nodes) kept.push_back(inst.origNodeId[v]);
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(dropped, c.n - static_cast<int>(c.kept.size()));
    EXPECT_TRUE(inst.graph.consistencyCheck());
    EXPECT_EQ(inst.numComponents, c.components);
    // The dropped nodes' edges went with them; every terminal stayed, in its order; what is
    // left is numbered 0.. again, so arrays by index cost nothing for the dropped nodes.
    EXPECT_EQ(inst.graph.numberOfEdges(), c.keptEdges);
    if (dropped > 0) {
      EXPECT_EQ(inst.graph.nodeIndexBound(), static_cast<int>(c.kept.size()));
      EXPECT_EQ(inst.graph.edgeIndexBound(), c.keptEdges);
      // Same terminals and root; the edges kept are the first ones (each case drops the last).
      const std::string after = facts();
      EXPECT_EQ(after.substr(0, after.find('|')), before.substr(0, before.find('|')));
      EXPECT_EQ(before.rfind(after, 0), 0u) << before << "\n" << after;
    } else {
      EXPECT_EQ(facts(), before);
    }
    for (vgraph::edge e : inst.graph.edges) {
      EXPECT_EQ(inst.origEdgeEnds[e].first, inst.origNodeId[e->source()]);
      EXPECT_EQ(inst.origEdgeEnds[e].second, inst.origNodeId[e->target()]);
    }
    EXPECT_EQ(inst.terminals.size(), static_cast<int>(c.terminals.size()));
    // The working graph is built on what is left.
    if (c.terminals.empty()) continue;
    inst.createDiGraphs(nullptr);
    EXPECT_EQ(inst.digraph.get_number_of_nodes(), c.kept.size());
  }
}

}  // namespace

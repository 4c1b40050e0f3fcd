// The working graph: arc numbering, roots, kept terminals, MIP columns after the component
// analysis, lookups and analyses.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "tests/model/ModelFixtures.h"
#include "utility/ProgramOptions.h"

namespace {

using modeltest::build;
using modeltest::E;
using modeltest::nodeNumber;
using vgraph::edge;
using vgraph::node;

TEST(DiGraph, StpArcPairsAndRoot) {
  STPInstance inst;
  // Terminals 10, 6, 3 (file numbers) -> ids 9, 5, 2; the root is the lowest id.
  build(inst, 10, {{1, 2, 4}, {3, 2, 1}, {3, 6, 2}, {6, 10, 3}, {2, 7, 5}},
        {{10, 0}, {6, 0}, {3, 0}});
  inst.createDiGraphs(nodeNumber(inst, 10));
  const DiGraph& g = inst.digraph;
  EXPECT_EQ(g.root, g.nodes[2]);
  EXPECT_FALSE(g.artRoot);
  EXPECT_EQ(g.get_number_of_nodes_root(), 10u);
  EXPECT_EQ(g.get_number_of_terminals(), 3u);
  EXPECT_EQ(g.get_number_of_arcs(), 10u);
  ASSERT_EQ(g.arcs.size(), 10u);
  int k = 0;
  for (edge e : inst.graph.edges) {
    edge fwd = g.arcs[2 * k];
    edge back = g.arcs[2 * k + 1];
    EXPECT_EQ(fwd->index(), 2 * k);
    EXPECT_EQ(g.nodeToInstanceNode.at(fwd->source()), e->source());
    EXPECT_EQ(g.nodeToInstanceNode.at(back->source()), e->target());
    EXPECT_EQ(g.edgeToArc.at(e), back);
    EXPECT_EQ(g.arcToEdge.at(fwd), e);
    EXPECT_EQ(g.oppositeArc[fwd], back);
    EXPECT_EQ(g.oppositeArc[back], fwd);
    EXPECT_EQ(g.getOppositeArc(fwd), back);
    EXPECT_DOUBLE_EQ(g.arcWeight[fwd], inst.edgeWeight[e]);
    ++k;
  }
  EXPECT_EQ(g.getArcByNodes(g.nodes[0], g.nodes[9]), nullptr);
  std::vector<int> ids(g.terminal_list.begin(), g.terminal_list.end());
  EXPECT_EQ(ids, (std::vector<int>{2, 5, 9}));
  EXPECT_EQ(g.terminalListReversed.front(), g.nodes[9]);
  EXPECT_EQ(g.instanceToDigraphIndex[nodeNumber(inst, 6)->index()], 5);
  // The STP root is never a Voronoi base, no node of an STP graph is a real terminal.
  for (node v : g.graph.nodes) {
    EXPECT_NE(g.voronoiBase[v], g.root);
    EXPECT_FALSE(g.realTerminal[v]);
  }
}

TEST(DiGraph, ReducedInstanceKeepsDenseIds) {
  STPInstance inst;
  build(inst, 4, {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}}, {{1, 0}, {4, 0}});
  inst.graph.delNode(nodeNumber(inst, 2));
  inst.createDiGraphs(nullptr);
  const DiGraph& g = inst.digraph;
  ASSERT_EQ(g.nodes.size(), 3u);
  EXPECT_EQ(g.nodes[2]->index(), 2);
  EXPECT_EQ(g.digraphToInstanceIndex[1], nodeNumber(inst, 3)->index());
  EXPECT_EQ(g.instanceNodeToNode.at(nodeNumber(inst, 4)), g.nodes[2]);
}

struct KeptCase {
  bool realOnly;
  bool rooted;
  std::vector<int> terminalIds;  // of the working graph, artificial root excluded
  int rootArcs;
};

class PrizeCollectingGraph : public ::testing::TestWithParam<KeptCase> {};

// Terminal 1 (prize 5, edges 5 and 7) is not real; terminal 3 (prize 6, edge 5) is; terminal 4
// has no edge. Rooted: node 2 is the fixed root and becomes a terminal.
TEST_P(PrizeCollectingGraph, KeptTerminalsAndRootArcs) {
  const KeptCase& c = GetParam();
  const bool savedReal = params.pcstpRealterminals;
  params.pcstpRealterminals = c.realOnly;
  STPInstance inst;
  build(inst, 4, {{1, 2, 5}, {1, 3, 7}, {2, 3, 5}}, {{1, 5}, {3, 6}, {4, 2}}, 1);
  if (c.rooted) {
    inst.rooted = true;
    inst.root = nodeNumber(inst, 2);
  }
  inst.createDiGraphs(nullptr);
  params.pcstpRealterminals = savedReal;
  const DiGraph& g = inst.digraph;

  EXPECT_TRUE(g.artRoot);
  ASSERT_EQ(g.nodes.size(), 5u);
  EXPECT_EQ(g.root, g.nodes[4]);
  EXPECT_TRUE(g.isTerminal[g.root]);
  EXPECT_FALSE(g.terminalSet.isMember(g.root));
  EXPECT_EQ(g.get_number_of_nodes(), 4u);
  EXPECT_EQ(g.get_number_of_nodes_root(), 5u);
  EXPECT_EQ(g.get_number_of_arcs_root(), 9u);  // 2m + t, an upper bound
  std::vector<int> ids(g.terminal_list.begin(), g.terminal_list.end());
  EXPECT_EQ(ids, c.terminalIds);
  EXPECT_EQ(g.get_number_of_terminals(), c.terminalIds.size());
  EXPECT_EQ(g.graph.numberOfEdges(), 6 + c.rootArcs);
  for (int j = 0; j < c.rootArcs; ++j) {
    edge a = g.arcs[6 + j];
    EXPECT_EQ(a->source(), g.root);
    EXPECT_EQ(g.arcWeight[a], 0.0);
    EXPECT_EQ(g.oppositeArc[a], nullptr);
    EXPECT_EQ(g.getOppositeArc(a), nullptr);
  }
  EXPECT_EQ(g.rooted, c.rooted);
  EXPECT_DOUBLE_EQ(g.maxArcWeight, 7.0);
  EXPECT_EQ(g.numComponents, 3);  // {1,2,3}, {4}, the root
}

INSTANTIATE_TEST_SUITE_P(
    Model, PrizeCollectingGraph,
    ::testing::Values(KeptCase{true, false, {2}, 1}, KeptCase{false, false, {0, 2, 3}, 3},
                      KeptCase{true, true, {1, 2}, 1}, KeptCase{false, true, {0, 1, 2, 3}, 1}));

TEST(DiGraph, ColumnsAfterComponents) {
  STPInstance inst;
  // Three edges, terminals a (id 0) and b (id 3) get root arcs 6 and 7 in creation order.
  build(inst, 4, {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}}, {{1, 9}, {4, 9}}, 1);
  inst.createDiGraphs(nullptr);
  DiGraph& g = inst.digraph;
  g.buildCompactVariableIndex();
  edge toA = g.arcs[6];
  edge toB = g.arcs[7];
  ASSERT_EQ(toA->target(), g.nodes[0]);
  ASSERT_EQ(toB->target(), g.nodes[3]);
  EXPECT_EQ(g.arcVarIndex[toB], 6);
  EXPECT_EQ(g.arcVarIndex[toA], 7);
  EXPECT_EQ(g.arcVarIndex[g.arcs[5]], 5);
  EXPECT_EQ(g.nodeVarIndex[g.nodes[4]], 4);
  g.buildCompactVariableIndex();
  EXPECT_EQ(g.arcVarIndex[toA], 7);

  auto out = g.getOutgoingArcs(4);
  ASSERT_EQ(out.size(), 2);
  EXPECT_EQ(out.front(), toB);  // reversed by hide/restore
  EXPECT_TRUE(g.getIncomingArcs(4).empty());
  EXPECT_EQ(g.getIncomingArcs(0).size(), 2);  // from node 1 and from the root

  EXPECT_EQ(g.numComponents, 2);
  int listed = 0;
  for (int c = 0; c < g.componentNodes.size(); ++c) {
    for (node v : g.componentNodes[c]) {
      EXPECT_NE(v, g.root);
      ++listed;
    }
  }
  EXPECT_EQ(listed, 4);
  EXPECT_NE(g.componentId[g.root], g.componentId[g.nodes[0]]);
  for (node v : {g.nodes[0], g.nodes[3]}) EXPECT_TRUE(g.realTerminal[v]);
}

TEST(DiGraph, MwcsTransformedKeepsPositiveWeightsWithEdges) {
  STPInstance inst;
  // MWCS weights -3, 2, 5 and an isolated node of weight 7 -> edges cost 3.
  build(inst, 4, {{1, 2, 0}, {2, 3, 0}}, {{1, -3}, {2, 2}, {3, 5}, {4, 7}}, 2);
  inst.transformMWCS2PCSTP();
  inst.createDiGraphs(nullptr);
  const DiGraph& g = inst.digraph;
  std::vector<int> ids(g.terminal_list.begin(), g.terminal_list.end());
  EXPECT_EQ(ids, (std::vector<int>{1, 2}));
  EXPECT_DOUBLE_EQ(g.prizeSum, 23.0);
  EXPECT_DOUBLE_EQ(g.minEdgeWeight, 3.0);
}

TEST(DiGraph, DegreeBoundsAndTwiceIsRefused) {
  STPInstance inst;
  build(inst, 3, {{1, 2, 1}, {2, 3, 1}}, {{1, 0}, {3, 0}}, 4);
  inst.maxDegree[nodeNumber(inst, 2)] = 1;
  inst.createDiGraphs(nullptr);
  EXPECT_EQ(inst.digraph.maxDegree[inst.digraph.nodes[1]], 1u);
  EXPECT_THROW(inst.createDiGraphs(nullptr), std::logic_error);
  EXPECT_THROW(inst.digraph.get_terminal_id(5), std::out_of_range);
}

TEST(DiGraph, NoTerminalsLeavesRootNull) {
  STPInstance inst;
  build(inst, 2, {{1, 2, 1}}, {});
  inst.createDiGraphs(nullptr);
  EXPECT_EQ(inst.digraph.root, nullptr);
}

// createDiGraphs computes the working graph's Voronoi regions on the instance graph when the
// arc orders allow; they must be exactly the regions of the working graph's own pass, ties
// included. Small random graphs with weights from {1, 2, 3} (many ties), parallel edges, loops,
// isolated nodes and several components, for each problem type; in one variant an edge is
// hidden and restored first, so an adjacency list is out of edge order.
struct VoronoiCase {
  const char* name;
  int type;  // 0 STP, 1 PCSTP, 2 MWCS (transformed)
  bool rooted;
  bool reordered;
};

class WorkingVoronoi : public ::testing::TestWithParam<VoronoiCase> {};

TEST_P(WorkingVoronoi, SameAsTheWorkingGraphsOwnPass) {
  const VoronoiCase& c = GetParam();
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    const int n = 3 + static_cast<int>(rng() % 14);
    STPInstance inst;
    std::vector<node> nodes;
    for (int i = 1; i <= n; ++i) {
      nodes.push_back(inst.graph.newNode());
      inst.origNodeId[nodes.back()] = static_cast<std::uint64_t>(i);
    }
    const int m = static_cast<int>(rng() % static_cast<unsigned>(2 * n));
    for (int k = 0; k < m; ++k) {
      const node a = nodes[rng() % nodes.size()];
      const node b = rng() % 8 == 0 ? a : nodes[rng() % nodes.size()];
      const edge e = inst.graph.newEdge(a, b);
      inst.edgeWeight[e] = 1.0 + static_cast<double>(rng() % 3);
      inst.maxEdgeWeight = std::max(inst.maxEdgeWeight, inst.edgeWeight[e]);
    }
    if (c.reordered && inst.graph.numberOfEdges() > 1) {
      const edge first = inst.graph.firstEdge();
      inst.graph.hideEdge(first);
      inst.graph.restoreEdge(first);
    }
    inst.problemType = c.type;
    inst.prizeCollecting = c.type != 0;
    for (node v : nodes) {
      if (c.type == 2 || rng() % 3 == 0) {
        inst.terminals.insert(v);
        inst.nodePrize[v] = static_cast<double>(rng() % 4);
      }
    }
    if (!inst.terminals.empty()) inst.root = inst.terminals.nodes().front();
    if (c.rooted) {
      inst.rooted = true;
      inst.root = nodes[rng() % nodes.size()];  // perhaps not a terminal
    }
    if (c.type == 2) {
      inst.problemType = 2;
      inst.transformMWCS2PCSTP();  // negative edge weights when the least prize is positive
    }
    inst.createDiGraphs(nullptr);
    DiGraph& g = inst.digraph;
    std::vector<node> base;
    std::vector<edge> pred;
    std::vector<double> dist;
    for (node v : g.graph.nodes) {
      base.push_back(g.voronoiBase[v]);
      pred.push_back(g.voronoiPred[v]);
      dist.push_back(g.voronoiDist[v]);
    }
    g.calcVoronoiRegions();
    std::size_t i = 0;
    for (node v : g.graph.nodes) {
      EXPECT_EQ(base[i], g.voronoiBase[v]) << c.name << " seed " << seed << " node " << v->index();
      EXPECT_EQ(pred[i], g.voronoiPred[v]) << c.name << " seed " << seed << " node " << v->index();
      EXPECT_EQ(dist[i], g.voronoiDist[v]) << c.name << " seed " << seed << " node " << v->index();
      ++i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Model, WorkingVoronoi,
    ::testing::Values(VoronoiCase{"Stp", 0, false, false}, VoronoiCase{"StpReordered", 0, false, true},
                      VoronoiCase{"Pcstp", 1, false, false}, VoronoiCase{"Rpcstp", 1, true, false},
                      VoronoiCase{"PcstpReordered", 1, false, true},
                      VoronoiCase{"MwcsTransformed", 2, false, false}),
    [](const ::testing::TestParamInfo<VoronoiCase>& info) { return std::string(info.param.name); });

// The end-pair index is built on the first lookup; lookups start on several threads at once and
// see hidden arcs too.
TEST(DiGraph, ArcLookupsFromSeveralThreads) {
  STPInstance inst;
  build(inst, 30, {}, {{1, 5}, {7, 5}}, 1);
  for (int a = 1; a <= 30; ++a) {
    for (int b = a + 1; b <= 30; b += 3) {
      inst.graph.newEdge(nodeNumber(inst, a), nodeNumber(inst, b));
    }
  }
  for (edge e : inst.graph.edges) inst.edgeWeight[e] = 1.0;
  inst.createDiGraphs(nullptr);
  DiGraph& g = inst.digraph;
  g.graph.hideEdge(g.arcs[3]);
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&g, &wrong, t] {
      for (edge a : g.arcs) {
        if (g.getArcByNodes(a->source(), a->target()) != a) ++wrong[t];
        if (g.arcToEdge.get(a) != nullptr && g.getOppositeArc(a) != g.oppositeArc[a]) ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, (std::vector<int>{0, 0, 0, 0}));
  g.graph.restoreAllEdges();
}

}  // namespace

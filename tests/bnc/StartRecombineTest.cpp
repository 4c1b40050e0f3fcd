// The recombination of start trees by an exact search (PCSTPSolver::recombineStarts): from a
// heavy incumbent on small grids it gives a Steiner tree of the instance that is lighter than the
// incumbent and never below the optimum (Dreyfus-Wagner), leaves the option record as it was, and
// does nothing where it is not due (switched off, more than one thread, prize-collecting graphs,
// graphs of fewer nodes than start.recombine.nodes or of more edges a node than
// start.recombine.degree, graphs the reduction loop's union search takes).
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "bnc/PCSTPSolver.h"
#include "heuristics/STPHeuristics.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "tests/support/DreyfusWagner.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"

using vgraph::edge;

namespace {

struct Grid {
  int n = 0;
  htest::Edges edges;
  std::vector<int> terminals;
};

// A w x h grid with t terminals; weights 1..9 drawn from the seed, or (twoWeights) 5 across and
// 13 down, a graph of many equal trees.
Grid grid(unsigned seed, int w, int h, int t, bool twoWeights) {
  std::mt19937 rng(seed);
  Grid g;
  g.n = w * h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int v = y * w + x;
      if (x + 1 < w) g.edges.emplace_back(v, v + 1, twoWeights ? 5.0 : 1.0 + static_cast<double>(rng() % 9));
      if (y + 1 < h) g.edges.emplace_back(v, v + w, twoWeights ? 13.0 : 1.0 + static_cast<double>(rng() % 9));
    }
  }
  std::set<int> chosen;
  while (static_cast<int>(chosen.size()) < t) chosen.insert(static_cast<int>(rng() % static_cast<unsigned>(g.n)));
  g.terminals.assign(chosen.begin(), chosen.end());
  return g;
}

// A heavy tree: grown by shortest paths in weights that rank the edges the other way round,
// then spanned in the true weights.
Solution heavyTree(DiGraph& graph) {
  STPHeuristics h(&graph);
  vgraph::EdgeArray<double> upsideDown(graph.graph, 0.0);
  for (edge a : graph.graph.edges) upsideDown[a] = 20.0 - graph.arcWeight[a];
  std::vector<double> ones(graph.nodes.size(), 1.0);
  Solution tree(&graph);
  h.PrimIrestricted(ones, nullptr, &tree, 0.5, upsideDown, graph.nodePrize, graph.isTerminal);
  return tree;
}

class StartRecombination : public ::testing::Test {
 protected:
  void SetUp() override {
    params.cplexOutput = 0;
    params.seed = 1;
    params.threads = 1;
    params.startRecombine = 6;
    params.startRecombineNodes = 0;
    GLOBAL_LOG_LEVEL = LOG_LEVEL::Critical;
  }
  htest::ParamsGuard guard;
};

// Runs the recombination from `start` as the incumbent; the incumbent afterwards.
Solution recombineFrom(STPInstance& inst, const Solution& start) {
  PCSTPSolver solver(&inst);
  solver.verbose = false;
  solver.writeStatistics = false;
  solver.timeLimit = 60;
  inst.digraph.buildCompactVariableIndex();
  solver.setIncumbent(start);
  STPHeuristics h(&inst.digraph);
  h.solver = &solver;
  solver.recombineStarts(h);
  return solver.getSolution();
}

TEST_F(StartRecombination, LighterTreeOfTheInstanceNeverBelowTheOptimum) {
  struct Case {
    unsigned seed;
    int w, h, t;
    bool twoWeights;
  };
  for (const Case& c : {Case{5U, 9, 8, 8, false}, Case{17U, 10, 7, 9, false}, Case{23U, 9, 8, 8, true},
                        Case{31U, 11, 6, 10, true}}) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed << (c.twoWeights ? ", two weights" : ", 1..9"));
    const Grid g = grid(c.seed, c.w, c.h, c.t, c.twoWeights);
    auto inst = htest::buildInstance(g.n, g.edges, g.terminals);
    const Solution start = heavyTree(inst->digraph);
    ASSERT_TRUE(start.valid);
    const double optimum = vtest::dreyfusWagner(g.n, g.edges, g.terminals);
    ASSERT_GT(start.objective, optimum + 0.5);
    const ProgramOptions::Parameters before = params;

    const Solution found = recombineFrom(*inst, start);
    ASSERT_TRUE(found.valid);
    const htest::TreeCheck check = htest::checkTree(*inst, found);
    EXPECT_TRUE(check.tree && check.spansTerminals);
    EXPECT_DOUBLE_EQ(check.cost, found.objective);
    EXPECT_LT(found.objective, start.objective - 0.5);
    EXPECT_GE(found.objective, optimum - 1e-9);
    // The sub-instance's settings are gone again.
    EXPECT_EQ(before.startRecombine, params.startRecombine);
    EXPECT_EQ(before.mipSupportsearch, params.mipSupportsearch);
    EXPECT_EQ(before.mipLs, params.mipLs);
    EXPECT_EQ(before.threads, params.threads);
  }
}

TEST_F(StartRecombination, NothingWhereNotDue) {
  const Grid g = grid(5U, 9, 8, 8, false);
  struct Case {
    const char* name;
    int recombine;
    int threads;
    bool prizes;
    int leastNodes;
    double mostDegree;
  };
  // The grid has 127 edges on 72 nodes: 1.76 a node.
  for (const Case& c : {Case{"switched off", 0, 1, false, 0, 2.5}, Case{"two threads", 6, 2, false, 0, 2.5},
                        Case{"prize-collecting", 6, 1, true, 0, 2.5},
                        Case{"fewer nodes than asked", 6, 1, false, 73, 2.5},
                        Case{"more edges a node than asked", 6, 1, false, 0, 1.7}}) {
    SCOPED_TRACE(c.name);
    params.startRecombine = c.recombine;
    params.threads = c.threads;
    params.startRecombineNodes = c.leastNodes;
    params.startRecombineDegree = c.mostDegree;
    std::vector<double> prizes;
    if (c.prizes) {
      prizes.assign(static_cast<std::size_t>(g.n), 0.0);
      for (int t : g.terminals) prizes[static_cast<std::size_t>(t)] = 1000.0;
    }
    auto inst = htest::buildInstance(g.n, g.edges, g.terminals, prizes);
    const Solution start = heavyTree(inst->digraph);
    ASSERT_TRUE(start.valid);
    const Solution found = recombineFrom(*inst, start);
    EXPECT_DOUBLE_EQ(start.objective, found.objective);
  }
}

// A grid of 10,224 edges is large and sparse: the reduction loop's union search recombines its
// trees there, and the start trees are not recombined again.
TEST_F(StartRecombination, NothingWhereTheLoopsUnionSearchRuns) {
  const Grid g = grid(7U, 72, 72, 40, false);
  params.reductionsUnion = 1;
  auto inst = htest::buildInstance(g.n, g.edges, g.terminals, {});
  const Solution start = heavyTree(inst->digraph);
  ASSERT_TRUE(start.valid);
  EXPECT_DOUBLE_EQ(start.objective, recombineFrom(*inst, start).objective);
}

}  // namespace

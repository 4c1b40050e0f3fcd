// The tools that compare the program with the truth must be right themselves: the oracles of
// the prize-collecting, degree-constrained and maximum-weight types agree with each other, the
// generated instances are what they claim, and the tree check finds each kind of fault.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

#include "tests/support/BruteForceSteiner.h"
#include "tests/support/CbcSteiner.h"
#include "tests/support/DreyfusWagner.h"
#include "tests/support/ExactOracle.h"
#include "tests/support/RandomInstances.h"
#include "tests/support/SolutionCheck.h"
#include "tests/support/StpFile.h"

namespace vtest {
namespace {

using Edges = std::vector<std::tuple<int, int, double>>;

struct SmallGraph {
  int n;
  Edges edges;
  std::vector<double> values;  // prizes, or signed weights
  std::vector<int> terminals;
};

// Connected sparse graphs of up to 10 nodes with ties (weights 0..3) and parallel edges.
SmallGraph smallGraph(unsigned seed, bool signedValues) {
  std::mt19937 rng(seed);
  SmallGraph g;
  g.n = 3 + int(rng() % 8);
  for (int v = 1; v < g.n; ++v) g.edges.emplace_back(v, int(rng() % v), double(rng() % 4));
  const int extra = int(rng() % (g.n + 2));
  for (int i = 0; i < extra; ++i) g.edges.emplace_back(int(rng() % g.n), int(rng() % g.n), double(rng() % 4));
  for (int v = 0; v < g.n; ++v) {
    const double value = double(rng() % 7);
    g.values.push_back(signedValues && rng() % 2 ? -value : value);
    if (rng() % 3 == 0) g.terminals.push_back(v);
  }
  if (g.terminals.size() < 2) g.terminals = {0, g.n - 1};
  return g;
}

TEST(OracleAgreement, PrizeCollectingProgramMatchesEnumeration) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const SmallGraph g = smallGraph(seed, false);
    for (int root : {-1, int(seed % unsigned(g.n))}) {
      EXPECT_NEAR(dreyfusWagnerPrizeCollecting(g.n, g.edges, g.values, root),
                  bruteForcePrizeCollecting(g.n, g.edges, g.values, root), 1e-9);
    }
  }
}

TEST(OracleAgreement, DegreeConstrainedEnumerationMatchesFlowModel) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const SmallGraph g = smallGraph(seed, false);
    std::vector<int> bound(g.n);
    std::mt19937 rng(seed);
    for (int& b : bound) b = 1 + int(rng() % 3);
    std::vector<int> tree;
    const double brute = bruteForceDegreeConstrained(g.n, g.edges, g.terminals, bound, &tree);
    const CbcOutcome cbc = cbcSolveDegreeConstrained(g.n, g.edges, g.terminals, bound);
    ASSERT_TRUE(cbc.optimal);
    if (std::isinf(brute)) {
      EXPECT_TRUE(cbc.infeasible);
      continue;
    }
    EXPECT_NEAR(cbc.value, brute, 1e-9);
    // Without bounds the value is the Steiner value; the bounds only raise it.
    EXPECT_LE(dreyfusWagner(g.n, g.edges, g.terminals), brute + 1e-9);
    std::vector<int> degree(g.n, 0);
    double sum = 0;
    for (int e : tree) ++degree[std::get<0>(g.edges[e])], ++degree[std::get<1>(g.edges[e])], sum += std::get<2>(g.edges[e]);
    EXPECT_NEAR(sum, brute, 1e-9);
    for (int v = 0; v < g.n; ++v) EXPECT_LE(degree[v], bound[v]);
  }
}

TEST(OracleAgreement, MaximumWeightEnumerationMatchesFlowModelAndProgram) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const SmallGraph g = smallGraph(seed, true);
    std::vector<std::pair<int, int>> ends;
    for (const auto& [u, v, c] : g.edges) ends.emplace_back(u, v);
    std::vector<int> nodes;
    const double brute = bruteForceMaximumWeightConnected(g.n, ends, g.values, &nodes);
    const CbcOutcome cbc = cbcSolveMaximumWeightConnected(g.n, ends, g.values);
    ASSERT_TRUE(cbc.optimal);
    EXPECT_NEAR(cbc.value, brute, 1e-9);
    EXPECT_NEAR(dreyfusWagnerMaximumWeight(g.n, ends, g.values), brute, 1e-9);
    double sum = 0;
    for (int v : nodes) sum += g.values[v];
    EXPECT_NEAR(sum, brute, 1e-9);
  }
  // All weights negative: the best single node, never the empty set.
  EXPECT_EQ(bruteForceMaximumWeightConnected(3, {{0, 1}, {1, 2}}, {-3, -1, -2}), -1);
  EXPECT_NEAR(cbcSolveMaximumWeightConnected(3, {{0, 1}, {1, 2}}, {-3, -1, -2}).value, -1, 1e-9);
  EXPECT_EQ(dreyfusWagnerMaximumWeight(3, {{0, 1}, {1, 2}}, {-3, -1, -2}), -1);
  // Two positive ends joined through a costly middle only when it pays.
  EXPECT_EQ(dreyfusWagnerMaximumWeight(3, {{0, 1}, {1, 2}}, {4, -3, 5}), 6);
  EXPECT_EQ(dreyfusWagnerMaximumWeight(3, {{0, 1}, {1, 2}}, {4, -6, 5}), 5);
}

// Every generated instance: its file reads back, what must be joined can be joined, the
// oracle's tree passes the check at the oracle's value, and a degree-constrained instance has
// a tree within its bounds.
TEST(RandomInstances, AreWhatTheyClaim) {
  GeneratorSettings settings;
  settings.maxNodes = 30;
  const auto dir = std::filesystem::temp_directory_path() / ("vornhalt-gen-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    const TestInstance inst = randomInstance(seed, settings);
    SCOPED_TRACE("seed " + std::to_string(seed) + " " + problemName(inst.problem) + " " + inst.recipe);
    EXPECT_EQ(randomInstance(seed, settings).edges, inst.edges);  // the seed alone decides
    const std::string path = (dir / (inst.name + ".stp")).string();
    writeStpFile(inst, path);
    const StpInstance back = readStpFile(path);
    ASSERT_EQ(back.numNodes, inst.numNodes);
    if (inst.problem != Problem::MWCS) {
      EXPECT_EQ(back.edges, inst.edges);
    }
    const OracleAnswer answer = exactAnswer(inst);
    EXPECT_TRUE(answer.feasible);
    EXPECT_TRUE(answer.exact);
    if (answer.hasTree) {
      std::vector<std::pair<int, int>> ends;
      for (int e : answer.treeEdges) ends.emplace_back(std::get<0>(inst.edges[e]), std::get<1>(inst.edges[e]));
      const TreeCheck check = checkTree(inst, answer.treeNodes, ends);
      EXPECT_TRUE(check.ok) << check.why;
      EXPECT_TRUE(nearlyEqual(check.value, answer.lower));
    }
    // The degree bounds are made around the path heuristic's tree, so it keeps them.
    std::vector<int> nodes, edges;
    EXPECT_TRUE(simpleTree(inst, nodes, edges));
  }
  std::filesystem::remove_all(dir);
}

// The oracle chooses by size; where two methods apply they agree (instances CBC does not finish
// within its limit are left out).
TEST(RandomInstances, OracleMethodsAgree) {
  GeneratorSettings settings;
  settings.maxNodes = 30;
  int compared = 0;
  for (std::uint64_t seed = 100; seed < 130; ++seed) {
    settings.forceProblem = int(seed % 2 == 0 ? Problem::STP : Problem::PCSTP);
    const TestInstance inst = randomInstance(seed, settings);
    SCOPED_TRACE("seed " + std::to_string(seed) + " " + inst.recipe);
    const OracleAnswer answer = exactAnswer(inst, 20);
    const CbcOutcome cbc = inst.problem == Problem::STP
                               ? cbcSolveSteiner(inst.numNodes, inst.edges, inst.terminals, 20)
                               : cbcSolvePrizeCollecting(inst.numNodes, inst.edges, inst.prizes, -1, 20);
    if (!answer.exact || !cbc.optimal) continue;
    EXPECT_NEAR(answer.lower, cbc.value, tolerance(cbc.value, answer.lower)) << answer.method;
    ++compared;
  }
  EXPECT_GE(compared, 20);
}

TEST(SolutionCheck, FindsEachFault) {
  // A path 1-2-3 with a chord 1-3 and a parallel dearer 2-3; node 4 pendant at 3.
  TestInstance stp;
  stp.problem = Problem::STP;
  stp.numNodes = 4;
  stp.edges = {{0, 1, 1}, {1, 2, 2}, {0, 2, 5}, {1, 2, 9}, {2, 3, 1}};
  stp.terminals = {0, 2};
  TestInstance dcst = stp;
  dcst.problem = Problem::DCST;
  dcst.maxDegree = {1, 1, 2, 1};
  TestInstance pc = stp;
  pc.problem = Problem::PCSTP;
  pc.prizes = {4, 0, 3, 2.5};
  pc.prizeLine = {1, 0, 1, 1};
  TestInstance rpc = pc;
  rpc.problem = Problem::RPCSTP;
  rpc.root = 3;
  TestInstance mwcs = stp;
  mwcs.problem = Problem::MWCS;
  mwcs.nodeWeights = {2, -1, 3, -4};
  struct Case {
    const TestInstance* inst;
    std::vector<int> nodes;
    std::vector<std::pair<int, int>> edges;
    bool ok;
    double value;
  } cases[] = {
      {&stp, {0, 1, 2}, {{0, 1}, {1, 2}}, true, 3},  // the cheaper of the parallel edges counts
      {&stp, {0, 2}, {{2, 0}}, true, 5},
      {&stp, {0, 1}, {{0, 1}}, false, 0},                          // a terminal missing
      {&stp, {0, 1, 2}, {{0, 1}, {1, 2}, {0, 2}}, false, 0},      // a cycle
      {&stp, {0, 2, 3}, {{0, 2}, {0, 3}}, false, 0},              // no such edge
      {&stp, {0, 1, 2}, {{0, 1}}, false, 0},                      // not connected
      {&stp, {0, 1, 1, 2}, {{0, 1}, {1, 2}}, false, 0},           // a vertex twice
      {&stp, {0, 2}, {{0, 2}, {2, 0}}, false, 0},                 // an edge twice
      {&dcst, {0, 1, 2}, {{0, 1}, {1, 2}}, false, 0},             // degree 2 above bound 1
      {&dcst, {0, 2}, {{0, 2}}, true, 5},
      {&pc, {}, {}, true, 9.5},                                   // the empty tree pays every prize
      {&pc, {0, 1, 2}, {{0, 1}, {1, 2}}, true, 5.5},
      {&rpc, {0, 1, 2}, {{0, 1}, {1, 2}}, false, 0},              // the root missing
      {&rpc, {3}, {}, true, 7},
      {&mwcs, {0, 1, 2}, {{0, 1}, {1, 2}}, true, 4},
      {&mwcs, {2, 3}, {{2, 3}}, true, -1},
  };
  for (const Case& c : cases) {
    const TreeCheck check = checkTree(*c.inst, c.nodes, c.edges);
    SCOPED_TRACE(std::string(problemName(c.inst->problem)) + " " + check.why);
    EXPECT_EQ(check.ok, c.ok);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(check.value, c.value);
    }
  }
}

TEST(SolutionCheck, ReadsTheProgramsFileLayout) {
  // The vertex list closes with its own END and the edges follow it; Primal may be "inf".
  const auto path = std::filesystem::temp_directory_path() / ("vornhalt-sol-" + std::to_string(::getpid()));
  std::ofstream(path) << "SECTION Comment\nName \"x\"\nEND\n\nSECTION Run\nDual 2.5\nPrimal inf\nEND\n\n"
                         "SECTION FinalSolution\nVertices 2\nV 1\nV 3\nEND\nEdges 1\nE 1 3\nEND\n";
  const SolutionFile file = readSolutionFile(path.string());
  std::filesystem::remove(path);
  EXPECT_TRUE(file.hasTree);
  EXPECT_EQ(file.vertices, (std::vector<long>{1, 3}));
  ASSERT_EQ(file.edges.size(), 1u);
  EXPECT_TRUE(file.primalInfinite);
  EXPECT_DOUBLE_EQ(file.dual, 2.5);
}

}  // namespace
}  // namespace vtest

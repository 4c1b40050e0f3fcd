// The exact solver's incumbent offers and its fail-safe rewrite of the solution file.
#include <gtest/gtest.h>

#include <cfloat>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "bnc/PCSTPSolver.h"
#include "heuristics/STPHeuristics.h"
#include "model/DiGraph.h"
#include "model/Solution.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "utility/ProgramOptions.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class FailSafeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("vornhalt-failsafe-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    params.output = (dir / "out.sol").string();
    // A path 0-1-2-3 with a costly shortcut 0-3: the optimum is 3.
    inst = htest::buildInstance(4, {{0, 1, 1.0}, {1, 2, 1.0}, {2, 3, 1.0}, {0, 3, 5.0}}, {0, 3});
    STPHeuristics h(&inst->digraph);
    tree = std::make_unique<Solution>(h.multiStartAllTerminals(0, true));
    ASSERT_TRUE(tree->valid);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  htest::ParamsGuard guard;
  std::filesystem::path dir;
  std::unique_ptr<STPInstance> inst;
  std::unique_ptr<Solution> tree;
};

// The interval is reached at once when the count starts below zero: the first valid offer
// writes and counts; a second offer within the same second does not write again.
TEST_F(FailSafeTest, WritesOncePerIntervalAndCountsWrites) {
  PCSTPSolver solver(inst.get());
  solver.timer.start();
  solver.failSafeWrites = -1;
  ImprovementHistory before{{0.0, 9.0}};
  solver.externalHistory = &before;
  solver.setIncumbent(*tree);
  EXPECT_EQ(0, solver.failSafeWrites);
  const std::string text = readFile(params.output);
  EXPECT_NE(std::string::npos, text.find("Primal 3.0")) << text;
  // The history merges what came before the solver with its own entry.
  EXPECT_NE(std::string::npos, text.find("Solution 0.000\t9.0")) << text;
  EXPECT_NE(std::string::npos, text.find("\t3.0")) << text;
  EXPECT_NE(std::string::npos, text.find("Dual 0.0")) << text;  // not "-0"
  std::filesystem::remove(params.output);
  solver.setIncumbent(*tree);  // equal: refused, checked, nothing due
  EXPECT_EQ(0, solver.failSafeWrites);
  EXPECT_FALSE(std::filesystem::exists(params.output));
}

// Offers that write nothing and do not count: invalid trees, no statistics (part solvers),
// heuristic mode. An empty file name counts but writes nothing.
TEST_F(FailSafeTest, ConditionsOfTheCheck) {
  struct Case {
    const char* name;
    bool valid, statistics, heuristicMode, emptyName;
    int expectedCount;
    bool fileExpected;
  };
  const Case cases[] = {
      {"invalid offer", false, true, false, false, -1, false},
      {"no statistics", true, false, false, false, -1, false},
      {"heuristic mode", true, true, true, false, -1, false},
      {"empty file name", true, true, false, true, 0, false},
      {"refused equal offer still checks", true, true, false, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(params.output);
    const std::string name = params.output;
    if (c.emptyName) params.output.clear();
    PCSTPSolver solver(inst.get());
    solver.timer.start();
    if (std::string(c.name).rfind("refused", 0) == 0) solver.setIncumbent(*tree);
    solver.failSafeWrites = -1;
    solver.writeStatistics = c.statistics;
    solver.heuristicMode = c.heuristicMode;
    Solution offer(*tree);
    offer.valid = c.valid;
    solver.setIncumbent(offer);
    EXPECT_EQ(c.expectedCount, solver.failSafeWrites);
    EXPECT_EQ(c.fileExpected, std::filesystem::exists(name));
    params.output = name;
  }
}

// A selection that misses the fixed root of a rooted graph never becomes the incumbent, but as
// a valid offer it passes the fail-safe check like any other: the file is written, and with no
// incumbent tree yet it lists no tree.
TEST_F(FailSafeTest, OfferWithoutTheFixedRootIsRefusedButChecked) {
  // Node 0 is the root (prize 0) behind a dear edge; 1 and 2 pay for each other.
  auto rooted = htest::buildInstance(3, {{0, 1, 10.0}, {1, 2, 1.0}}, {}, {0.0, 50.0, 50.0}, 0);
  const DiGraph& g = rooted->digraph;
  ASSERT_TRUE(g.rooted);
  PCSTPSolver solver(rooted.get());
  solver.timer.start();
  solver.failSafeWrites = -1;
  Solution offer(&g);
  offer.y[g.nodes[1]] = 1.0;
  offer.y[g.nodes[2]] = 1.0;
  offer.x[g.getArcByNodes(g.nodes[1], g.nodes[2])] = 1.0;
  offer.objective = 1.0;
  offer.valid = true;
  ASSERT_FALSE(offer.holdsFixedRoot());
  solver.setIncumbent(offer);
  EXPECT_FALSE(solver.getIncumbent()->valid);
  EXPECT_EQ(0, solver.failSafeWrites);
  ASSERT_TRUE(std::filesystem::exists(params.output));
  const std::string text = readFile(params.output);
  EXPECT_EQ(std::string::npos, text.find("SECTION FinalSolution")) << text;
  EXPECT_NE(std::string::npos, text.find("Primal inf")) << text;
}

// In the node-only model the written tree is re-spanned over its nodes; a node alone whose prize
// pays for no edge is no terminal of the working graph and spans nothing, so it is written as it
// stands, not lost.
TEST_F(FailSafeTest, NodeModelWritesANodeAlone) {
  auto heavy = htest::buildInstance(3, {{0, 1, 50.0}, {1, 2, 50.0}}, {}, {5.0, 3.0, 4.0});
  const DiGraph& g = heavy->digraph;
  ASSERT_FALSE(g.isTerminal[g.nodes[0]]);
  params.ymodel = 1;
  PCSTPSolver solver(heavy.get());
  solver.timer.start();
  solver.failSafeWrites = -1;
  Solution alone(&g);
  STPHeuristics h(&heavy->digraph);
  h.buildSingleNodeSolution(g.nodes[0], &alone);
  ASSERT_TRUE(alone.valid);
  solver.setIncumbent(alone);
  EXPECT_EQ(0, solver.failSafeWrites);
  const std::string text = readFile(params.output);
  EXPECT_NE(std::string::npos, text.find("Primal 7.0")) << text;
  EXPECT_NE(std::string::npos, text.find("Vertices 1\nV 1\nEND")) << text;
}

// Two tree values count as one within 1e-9 of the value (of 1 at least), as the engine ties
// them; whole weights within 1e-4 on small values, and always within less than half a unit.
TEST(TreeValueTie, FollowsTheScaleOfTheValue) {
  struct Row {
    double value;
    bool integer;
    double tie;
  };
  for (const Row& r : {Row{3.0, true, 1e-4}, Row{3.0, false, 3e-9}, Row{0.0105, false, 1e-9}, Row{-250.0, false, 2.5e-7},
                       Row{1e7, false, 1e-2}, Row{1e13, false, 1e4}, Row{-1e13, false, 1e4},
                       Row{1e9, true, 0.5}, Row{1e13, true, 0.5}, Row{1e17, true, 40.0}}) {
    EXPECT_DOUBLE_EQ(treeValueTie(r.value, r.integer), r.tie) << r.value << " " << r.integer;
  }
}

// Weights of a decimal grain: values of trees differ by multiples of it, so a tie stays below a
// quarter of it where 1e-9 of the value would be more (a maximum-weight subgraph shifted by a
// least weight of -7e7: values near 6e8, optima 0.001 apart; at 7.2e10 still a quarter of the
// grain), never below four units in the last place of the value (tree values are summed in long
// double); whole weights keep their own rule.
TEST(TreeValueTie, StaysBelowTheWeightsGrain) {
  struct Row {
    double value;
    bool integer;
    double grain;
    double tie;
  };
  for (const Row& r : {Row{6e8, false, 1e-3, 2.5e-4}, Row{-6e8, false, 1e-3, 2.5e-4}, Row{7.2e10, false, 1e-3, 2.5e-4},
                       Row{6e8, false, 1e-6, 4 * DBL_EPSILON * 6e8}, Row{3.0, false, 1e-3, 3e-9},
                       Row{1e5, false, 1e-3, 1e-4}, Row{1e7, false, 0.1, 1e-2},
                       Row{1e13, false, 1e-3, 4 * DBL_EPSILON * 1e13}, Row{6e8, false, 0.0, 0.6}, Row{1e9, true, 1.0, 0.5}}) {
    EXPECT_DOUBLE_EQ(treeValueTie(r.value, r.integer, r.grain), r.tie) << r.value << " " << r.grain;
  }
}

// An offer counts as better by the same scale: at 1e13 a difference of 0.002 (one unit in the
// last place) is rounding and leaves the incumbent, its time and its history as they are; on
// whole weights at 3e9 a tree one unit better is taken; at 0.0105 a tree 7e-6 lighter is taken
// (the engine proves it optimal).
TEST_F(FailSafeTest, OffersAreJudgedAtTheScaleOfTheirValues) {
  struct Row {
    double value, offered;
    bool integer, taken;
  };
  for (const Row& r : {Row{1e13, 1e13 - 0.002, false, false}, Row{1e13, 1e13 - 2e4, false, true},
                       Row{3e9 + 1, 3e9, true, true}, Row{3e9 + 1, 3e9 + 0.6, true, false},
                       Row{0.0104902, 0.0104834, false, true}, Row{0.0104902, 0.0104902 - 1e-12, false, false}}) {
    inst->integerWeights = r.integer;
    PCSTPSolver solver(inst.get());
    solver.timer.start();
    solver.failSafeWrites = 1000;
    Solution first(*tree);
    first.objective = r.value;
    solver.setIncumbent(first);
    const int updates = solver.incumbentUpdates.load();
    Solution second(*tree);
    second.objective = r.offered;
    solver.setIncumbent(second);
    EXPECT_EQ(r.taken, solver.incumbentUpdates.load() == updates + 1) << r.value << " " << r.offered;
    EXPECT_EQ(r.taken ? r.offered : r.value, solver.getSolution().objective) << r.value << " " << r.offered;
  }
}

TEST(HistoryCleanup2, SortsByTimeAndKeepsImprovements) {
  std::deque<std::tuple<double, double>> h{{3.0, 5.0}, {1.0, 9.0}, {2.0, 9.00005}, {4.0, 5.0},
                                           {5.0, 4.0}};
  history_cleanup2(h);
  const std::deque<std::tuple<double, double>> expected{{1.0, 9.0}, {3.0, 5.0}, {5.0, 4.0}};
  EXPECT_EQ(expected, h);
}

}  // namespace

// Terminal-distance test and edge contraction: which tree edges are contracted (ties, terminal
// edges, terminal-free subtrees and bridges), what a contraction writes into the instance, the
// console frame and the random draws.
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reductions/STPPreprocessing.h"
#include "tests/reductions/ReductionFixture.h"
#include "utility/Deadline.h"

namespace redtest {
namespace {

struct TdCase {
  std::string name;
  EdgeListInstance instance;
  unsigned contracted;
  double fixedCost;
};

void PrintTo(const TdCase& c, std::ostream* os) { *os << c.name; }


class TerminalDistanceCases : public ::testing::TestWithParam<TdCase> {};

// The result must not depend on the random root: run once per possible root.
TEST_P(TerminalDistanceCases, ContractsExpectedEdgesWhateverTheRoot) {
  const TdCase& c = GetParam();
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::srand(seed);
    auto inst = makeInstance(c.instance);
    const double before = optimum(*inst);
    STPPreprocessing pre(inst.get());
    EXPECT_EQ(pre.TDIST(), c.contracted);
    EXPECT_DOUBLE_EQ(inst->fixedCost, c.fixedCost);
    EXPECT_EQ(inst->fixedEdges.size(), c.contracted);
    EXPECT_EQ(inst->fixedTerminals.size(), c.contracted);
    EXPECT_TRUE(inst->graph.consistencyCheck());
    EXPECT_DOUBLE_EQ(optimum(*inst) + inst->fixedCost, before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, TerminalDistanceCases,
    ::testing::Values(
        // Tree 0-2-1 (weights 1, 1), other edge 0-1 of weight 2: for 0-2 the lightest other
        // leaving edge (2) equals g (0 + 1) plus the tree edge (1): ties contract, both edges.
        TdCase{"TieContracts", {3, {{0, 1, 2}, {0, 2, 1}, {2, 1, 1}}, {0, 1}}, 2, 2.0},
        // Same with 0-1 of weight 1.5 < 2: nothing.
        TdCase{"StrictlyBelowKeeps", {3, {{0, 1, 1.5}, {0, 2, 1}, {2, 1, 1}}, {0, 1}}, 0, 0.0},
        // Terminal edge 0-1 of weight 1, detour through 2 at 3 + 3: contracted; the edge to 2
        // has a terminal-free subtree and another leaving edge: never contracted.
        TdCase{"TerminalEdgeNotTerminalFreeSubtree",
               {3, {{0, 1, 1}, {0, 2, 3}, {2, 1, 3}}, {0, 1}},
               1,
               1.0},
        // 0-1 is a bridge between terminals (collected); 1-2 is a bridge to a terminal-free
        // pendant node (not collected).
        TdCase{"BridgeOnlyWithTerminal", {3, {{0, 1, 1}, {1, 2, 4}}, {0, 1}}, 1, 1.0},
        // A chain of terminal edges with dear detours: every tree edge goes.
        TdCase{"TerminalChain",
               {5, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {0, 4, 5}, {4, 3, 5}}, {0, 1, 2, 3}},
               3,
               3.0}),
    [](const auto& info) { return info.param.name; });

TEST(TerminalDistanceTest, ContractionMovesTerminalAndWritesRecords) {
  // e = (0,1): 0 (terminal, source) disappears into 1. Neighbour 2 is joined to both ends at
  // equal weight (the edge to 1 goes, the edge from 0 moves); neighbour 3 is joined dearer
  // from 0 (that edge goes).
  auto inst = makeInstance(
      {5, {{0, 1, 1}, {0, 2, 3}, {2, 1, 3}, {0, 3, 5}, {3, 1, 2}, {1, 4, 7}}, {4, 0}});
  vgraph::edge e = inst->graph.firstEdge();
  STPPreprocessing pre(inst.get());
  pre.contract(e);

  EXPECT_DOUBLE_EQ(inst->fixedCost, 1.0);
  ASSERT_EQ(inst->fixedEdges.size(), 1u);
  EXPECT_EQ(inst->fixedEdges.front(), STPInstance::EdgeRecord(1, 2, 1.0));
  ASSERT_EQ(inst->fixedTerminals.size(), 1u);
  EXPECT_EQ(inst->fixedTerminals.front(), STPInstance::TerminalRecord(1, 0.0));

  // Terminal 0 became 1, appended at the end of the terminal list.
  std::vector<std::uint64_t> terms;
  for (vgraph::node t : inst->terminals.nodes()) terms.push_back(inst->origNodeId[t]);
  EXPECT_EQ(terms, (std::vector<std::uint64_t>{5, 2}));

  // Left: 0-2 moved onto 1 (weight 3, file ends kept), 3-1 (2) and 1-4 (7).
  EXPECT_EQ(inst->graph.numberOfNodes(), 4);
  ASSERT_EQ(inst->graph.numberOfEdges(), 3);
  std::vector<std::tuple<std::uint64_t, std::uint64_t, double, std::uint64_t>> left;
  for (vgraph::edge f : inst->graph.edges) {
    left.emplace_back(inst->origEdgeEnds[f].first, inst->origEdgeEnds[f].second,
                      inst->edgeWeight[f], inst->origNodeId[f->target()]);
  }
  using L = std::tuple<std::uint64_t, std::uint64_t, double, std::uint64_t>;
  EXPECT_EQ(left, (std::vector<L>{L{1, 3, 3.0, 2}, L{4, 2, 2.0, 2}, L{2, 5, 7.0, 5}}));
  EXPECT_TRUE(inst->graph.consistencyCheck());

  // A deleted edge is left alone.
  pre.contract(e);
  EXPECT_DOUBLE_EQ(inst->fixedCost, 1.0);
}

TEST(TerminalDistanceTest, OneRandomDrawPerPassAndNoneWithoutTerminals) {
  std::srand(77);
  const int first = std::rand();
  const int second = std::rand();

  auto none = makeInstance({3, {{0, 1, 1}, {1, 2, 1}}, {}});
  std::srand(77);
  {
    STPPreprocessing pre(none.get());
    EXPECT_EQ(pre.TDIST(), 0u);
  }
  EXPECT_EQ(std::rand(), first);
  EXPECT_EQ(none->graph.numberOfEdges(), 2);

  auto some = makeInstance({3, {{0, 1, 1}, {1, 2, 1}}, {0, 2}});
  std::srand(77);
  {
    STPPreprocessing pre(some.get());
    pre.TDIST();
  }
  EXPECT_EQ(std::rand(), second);
}

// A pass whose deadline has passed changes nothing, whatever the size of the graph: it looks at
// the deadline before each step, not only every few thousand edges of its last one.
TEST(TerminalDistanceTest, PassesPastTheirDeadlineChangeNothing) {
  struct Pass {
    const char* name;
    unsigned (STPPreprocessing::*run)();
  };
  const Pass passes[] = {{"SD", &STPPreprocessing::specialDistanceTest}, {"TDIST", &STPPreprocessing::TDIST}};
  // Each pass changes both instances when it has the time (SD deletes 3-1 and the edges over W,
  // TDIST contracts the terminal chain).
  const EdgeListInstance instances[] = {
      {4, {{0, 2, 1}, {2, 1, 3}, {0, 1, 4}, {2, 3, 1}, {3, 1, 5}}, {0, 1}},
      {5, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {0, 4, 5}, {4, 3, 5}}, {0, 1, 2, 3}},
  };
  for (const Pass& pass : passes) {
    for (const EdgeListInstance& source : instances) {
      SCOPED_TRACE(pass.name);
      auto inst = makeInstance(source);
      STPPreprocessing pre(inst.get());
      pre.deadline = Deadline::in(-1.0);
      EXPECT_EQ((pre.*pass.run)(), 0u);
      EXPECT_EQ(inst->graph.numberOfEdges(), static_cast<int>(source.edges.size()));
      EXPECT_DOUBLE_EQ(inst->fixedCost, 0.0);
    }
  }
}

TEST(TerminalDistanceTest, PassPrintsFrame) {
  auto inst = makeInstance({3, {{0, 1, 1}, {1, 2, 1}}, {0, 2}});
  STPPreprocessing pre(inst.get());
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(pre.preprocessTDIST(), 2u);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "--------Preprocessing-------\n0: TDIST    2 \n----------------------------\n");
}

}  // namespace
}  // namespace redtest

// The nearest-vertex and short-link tests: what they contract on small fixtures worked out by
// hand (strict passes, ties, fractional ties), and on graphs full of ties that the optimum stays
// and that every tree of the reduced instance, written with the fixed edges, is a tree of the
// graph as read joining its terminals.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reductions/STPReductionLoop.h"
#include "reductions/STPVoronoiTests.h"
#include "tests/reductions/ReductionFixture.h"

namespace redtest {
namespace {

struct VoronoiCase {
  std::string name;
  EdgeListInstance instance;
  unsigned nearest;
  unsigned shortLink;
  double fixedCost;
  int terminals;  // afterwards
};

void PrintTo(const VoronoiCase& c, std::ostream* os) { *os << c.name; }

class VoronoiCases : public ::testing::TestWithParam<VoronoiCase> {};

TEST_P(VoronoiCases, ContractsWhatTheTestsProve) {
  const VoronoiCase& c = GetParam();
  auto inst = makeInstance(c.instance);
  const double before = optimum(*inst);
  const STPVoronoiTests::Result found = STPVoronoiTests(*inst).run();
  EXPECT_EQ(found.nearest, c.nearest);
  EXPECT_EQ(found.shortLink, c.shortLink);
  EXPECT_DOUBLE_EQ(inst->fixedCost, c.fixedCost);
  EXPECT_EQ(inst->terminals.size(), c.terminals);
  EXPECT_EQ(inst->fixedEdges.size(), found.total());
  EXPECT_TRUE(inst->graph.consistencyCheck());
  EXPECT_DOUBLE_EQ(optimum(*inst) + inst->fixedCost, before);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, VoronoiCases,
    ::testing::Values(
        // Terminals 0 and 3; 1 lies in 0's region, 2 in 3's. At 0 the path through its lightest
        // edge 0-1 to 3 costs 1 + 2 < 5 (its other edge): contracted. The lightest edge leaving
        // 0's region, 1-3 (2), with path 1 + 2 + 0 < 5, the other leaving edge: contracted too.
        VoronoiCase{"StrictBoth", {4, {{0, 1, 1}, {0, 2, 5}, {1, 3, 2}, {2, 3, 1}}, {0, 3}}, 1, 1, 3.0, 1},
        // The same with 0-2 at 2.5: both paths (3) are dearer than the other edge: nothing.
        VoronoiCase{"AboveTheOtherEdgeKeeps", {4, {{0, 1, 1}, {0, 2, 2.5}, {1, 3, 2}, {2, 3, 1}}, {0, 3}}, 0, 0, 0.0, 2},
        // Two trees of value 2 (0-1 and 0-2-1): every test ties, and all name the same pair of
        // regions, so one edge goes in this pass (two from different trees would cost 3).
        VoronoiCase{"TiesContractOncePerPairOfRegions", {3, {{0, 2, 1}, {2, 1, 1}, {0, 1, 2}}, {0, 1}}, 1, 0, 1.0, 2},
        // The same ties with fractional weights: a tie of rounded sums proves nothing.
        VoronoiCase{"FractionalTiesKeep", {3, {{0, 2, 0.5}, {2, 1, 0.5}, {0, 1, 1.0}}, {0, 1}}, 0, 0, 0.0, 2},
        // Fractional weights with a clear margin still pass: 0-2 at 0 (path 1 < 1.5), and 2-1
        // leaving 0's region (2 joins it first; path 1 < 1.5).
        VoronoiCase{"FractionalStrictPasses", {3, {{0, 2, 0.5}, {2, 1, 0.5}, {0, 1, 1.5}}, {0, 1}}, 1, 1, 1.0, 1},
        // Terminals 0 and 4 on a path 0-1-2-3-4 (weights 1, 5, 1, 1) with a dear edge 0-4 (20)
        // and heavy spokes at 0 and 4 to a hub 5 (9 each): 0's lightest edge leads to 1 of its
        // region, and the cheapest way on to 4 costs 1 + 5 + 2 = 8 < 9: contracted; at 4 the
        // path 1 + 1 + 5 + 1 = 8 < 9 too. The short link 1-2 (path 8) beats the second leaving
        // edge (9) and goes as well.
        VoronoiCase{"LongerPathsThroughTheRegions",
                    {6, {{0, 1, 1}, {1, 2, 5}, {2, 3, 1}, {3, 4, 1}, {0, 4, 20}, {0, 5, 9}, {5, 4, 9}}, {0, 4}},
                    2,
                    1,
                    7.0,
                    2},
        // Terminals 0 and 3, each with a pendant edge as light as its edge to the path 0-1-2-3
        // (so the nearest-vertex test fails at both), and a dear edge 0-3: the short link 1-2
        // joins two nodes that are no terminals, and the node kept becomes one (every tree the
        // reduced instance yields must hold it, or the fixed edge would hang apart).
        VoronoiCase{"LinkOfTwoNonTerminalsKeepsATerminal",
                    {6, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {0, 4, 1}, {3, 5, 1}, {0, 3, 10}}, {0, 3}},
                    0,
                    1,
                    1.0,
                    3},
        // A single terminal: nothing to join.
        VoronoiCase{"OneTerminal", {3, {{0, 1, 1}, {1, 2, 1}}, {1}}, 0, 0, 0.0, 1}),
    [](const auto& info) { return info.param.name; });


// Small graphs where weights tie everywhere: grids and sparse random graphs with weights 1 or
// {1, 2}, some edges split by a node of degree 2, many terminals.
EdgeListInstance tiedGraph(unsigned seed) {
  std::mt19937 rng(seed);
  EdgeListInstance g;
  if (seed % 3 == 0) {
    const int rows = 2 + static_cast<int>(rng() % 3);
    const int cols = 3 + static_cast<int>(rng() % 4);
    g.n = rows * cols;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        if (c + 1 < cols) g.edges.emplace_back(r * cols + c, r * cols + c + 1, 1.0 + rng() % 2);
        if (r + 1 < rows) g.edges.emplace_back(r * cols + c, (r + 1) * cols + c, 1.0 + rng() % 2);
      }
    }
  } else {
    g = randomInstance(seed, 5, 18, seed % 3 == 1 ? 1 : 2, seed % 4 == 0);
  }
  if (seed % 5 == 0) {
    Edges split;
    for (const auto& [u, v, w] : g.edges) {
      if (rng() % 3 == 0 && u != v) {
        const int x = g.n++;
        split.emplace_back(u, x, w);
        split.emplace_back(x, v, w);
      } else {
        split.emplace_back(u, v, w);
      }
    }
    g.edges = split;
  }
  g.terminals.clear();
  const unsigned share = 2 + rng() % 3;
  for (int v = 0; v < g.n; ++v) {
    if (rng() % share == 0 && g.terminals.size() < 10) g.terminals.push_back(v);
  }
  if (g.terminals.size() < 2) g.terminals = {0, g.n - 1};
  return g;
}

// The tests alone, repeated until they find nothing, and the whole loop with them and the
// bound-based test's arc extensions, also with its extended tests.
TEST(VoronoiTestsTest, KeepTheOptimumAndTreesMapBackWhenWeightsTie) {
  int contracted = 0;
  const unsigned seeds = std::getenv("VORNHALT_STRESS_SEEDS") ? static_cast<unsigned>(std::atoi(std::getenv("VORNHALT_STRESS_SEEDS"))) : 240;
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    const EdgeListInstance g = tiedGraph(seed);
    const double opt = optimum(g);
    if (!std::isfinite(opt)) continue;
    for (const int way : {0, 1, 2}) {
      const bool loop = way > 0;
      SCOPED_TRACE("seed " + std::to_string(seed) +
                   (way == 0 ? ", tests alone" : way == 1 ? ", whole loop" : ", whole loop with extended tests"));
      auto inst = makeInstance(g);
      if (loop) {
        STPReductionLoop reductions(*inst);
        reductions.voronoiTests = true;
        reductions.arcExtensions = true;
        reductions.extendedTests = way == 2;
        reductions.maxBoundTests = 3;
        reductions.run();
      } else {
        for (int pass = 0; pass < 6; ++pass) {
          const unsigned found = STPVoronoiTests(*inst).run().total();
          contracted += static_cast<int>(found);
          if (found == 0) break;
        }
      }
      ASSERT_TRUE(inst->graph.consistencyCheck());
      EXPECT_NEAR(optimum(*inst) + inst->fixedCost, opt, 1e-9);
      expectTreesMapBack(g, *inst, true);
    }
  }
  EXPECT_GT(contracted, 0);
}

// Past the deadline nothing changes.
TEST(VoronoiTestsTest, StopsAtTheDeadline) {
  auto inst = makeInstance({4, {{0, 1, 1}, {0, 2, 5}, {1, 3, 2}, {2, 3, 1}}, {0, 3}});
  STPVoronoiTests tests(*inst);
  tests.deadline = Deadline::in(-1.0);
  EXPECT_EQ(tests.run().total(), 0u);
  EXPECT_EQ(inst->graph.numberOfEdges(), 4);
}

}  // namespace
}  // namespace redtest

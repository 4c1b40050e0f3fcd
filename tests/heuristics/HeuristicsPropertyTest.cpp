// Properties of every construction and local search on random small graphs and on the public
// B set: each tree is a valid (prize-collecting) Steiner tree, its recomputed cost equals the
// reported one, local search never raises an STP tree's cost, and nothing beats the optimum
// (Dreyfus-Wagner, or exhaustive search for prize-collecting graphs).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "heuristics/HeurSP.h"
#include "heuristics/STPHeuristics.h"
#include "model/DiGraph.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "tests/support/BruteForceSteiner.h"
#include "tests/support/DreyfusWagner.h"
#include "tests/support/StpFile.h"
#include "utility/ProgramOptions.h"

namespace {

using htest::ParamsGuard;
using htest::SearchSet;
using htest::selectSearches;

// Every search alone, then the default set and all four together.
const SearchSet kSearchSets[] = {
    {"nodeinsertion", true, false, false, false}, {"nodeexchange", false, true, false, false},
    {"keypath", false, false, true, false},       {"keynode", false, false, false, true},
    {"defaults", false, true, true, true},        {"all", true, true, true, true},
};

// Every archived tree and its improved form, checked against the optimum.
void checkStpEngine(STPInstance& inst, double optimum, const std::string& label) {
  for (const SearchSet& set : kSearchSets) {
    ParamsGuard guard;
    selectSearches(set);
    STPHeuristics heur(&inst.digraph);
    Solution best = heur.multiStartAllTerminals(0, false);
    std::vector<Solution*> archive = heur.takeSolArchive();
    ASSERT_FALSE(archive.empty()) << label;
    int checked = 0;
    for (Solution* s : archive) {
      if (!s->valid) continue;
      ++checked;
      htest::TreeCheck before = htest::checkTree(inst, *s);
      ASSERT_TRUE(before.tree && before.spansTerminals) << label;
      ASSERT_NEAR(before.cost, s->objective, 1e-6) << label;
      ASSERT_GE(s->objective, optimum - 1e-6) << label;
      const double oldValue = s->objective;
      heur.localImprovementU(*s);
      ASSERT_TRUE(s->valid) << label << " " << set.name;
      htest::TreeCheck after = htest::checkTree(inst, *s);
      ASSERT_TRUE(after.tree && after.spansTerminals) << label << " " << set.name;
      ASSERT_NEAR(after.cost, s->objective, 1e-6) << label << " " << set.name;
      ASSERT_LE(s->objective, oldValue + 1e-9) << label << " " << set.name;
      ASSERT_GE(s->objective, optimum - 1e-6) << label << " " << set.name;
    }
    for (Solution* s : archive) delete s;
    ASSERT_GT(checked, 0) << label;
    ASSERT_TRUE(best.valid) << label;
    ASSERT_GE(best.objective, optimum - 1e-6) << label;
  }
}

class RandomStpTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(RandomStpTest, TreesAreValidAndNeverBelowOptimum) {
  const unsigned seed = GetParam();
  std::srand(seed);
  std::mt19937 rng(seed);
  const int n = 10 + static_cast<int>(rng() % 30);
  const int m = n + static_cast<int>(rng() % static_cast<unsigned>(3 * n));
  htest::Edges edges = htest::randomGraph(seed, n, m, seed % 2 ? 10 : 3);
  std::vector<int> nodes(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) nodes[static_cast<std::size_t>(i)] = i;
  std::shuffle(nodes.begin(), nodes.end(), rng);
  const int k = 2 + static_cast<int>(rng() % 6);
  std::vector<int> terminals(nodes.begin(), nodes.begin() + k);
  auto inst = htest::buildInstance(n, edges, terminals);
  const double optimum = vtest::dreyfusWagner(n, edges, terminals);
  checkStpEngine(*inst, optimum, "seed " + std::to_string(seed));

  // The shortest-path heuristic on the instance graph.
  HeurSP sp;
  STPSolution t(*inst);
  const double value = sp.construct(t, *inst, inst->terminals.nodes().front());
  htest::TreeCheck c = htest::checkTree(*inst, t);
  EXPECT_TRUE(c.tree && c.spansTerminals);
  EXPECT_NEAR(c.cost, value, 1e-6);
  EXPECT_GE(value, optimum - 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomStpTest, ::testing::Range(1u, 41u));

class RandomPcTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(RandomPcTest, PrizeCollectingTreesAreValidAndNeverBelowOptimum) {
  const unsigned seed = GetParam();
  std::srand(seed);
  std::mt19937 rng(seed);
  const int n = 6 + static_cast<int>(rng() % 8);
  htest::Edges edges = htest::randomGraph(seed + 1000, n, n + static_cast<int>(rng() % 10), 10);
  std::vector<double> prizes(static_cast<std::size_t>(n), 0.0);
  for (double& p : prizes) p = rng() % 3 == 0 ? 0.0 : static_cast<double>(rng() % 15);
  prizes[0] = 12.0;
  const bool rooted = seed % 3 == 0;
  auto inst = htest::buildInstance(n, edges, {}, prizes, rooted ? 0 : -1);
  const double optimum = vtest::bruteForcePrizeCollecting(n, edges, prizes, rooted ? 0 : -1);
  // Local searches on every construction (0) or on the lightest one or two of each root.
  for (const int searches : {0, 1, 2}) {
    for (const SearchSet& set : kSearchSets) {
      ParamsGuard guard;
      selectSearches(set);
      STPHeuristics heur(&inst->digraph);
      heur.subsetSearches = searches;
      Solution best = heur.multiStartTerminalSubset(0, true);
      std::vector<Solution*> archive = heur.takeSolArchive();
      int checked = 0;
      for (Solution* s : archive) {
        if (!s->valid) continue;
        ++checked;
        htest::TreeCheck c = htest::checkTree(*inst, *s);
        ASSERT_TRUE(c.tree) << "seed " << seed << " " << set.name;
        ASSERT_NEAR(c.cost, s->objective, 1e-6) << "seed " << seed << " " << set.name;
        ASSERT_GE(s->objective, optimum - 1e-6) << "seed " << seed << " " << set.name;
        // The result is the lightest tree built or improved, whichever trees were searched.
        EXPECT_LE(best.objective, s->objective + 1e-9) << "seed " << seed << " " << set.name << " searches " << searches;
      }
      for (Solution* s : archive) delete s;
      ASSERT_GT(checked, 0) << "seed " << seed;
      ASSERT_TRUE(best.valid) << "seed " << seed;
      EXPECT_GE(best.objective, optimum - 1e-6);
      EXPECT_TRUE(htest::holdsRoot(*inst, best)) << "seed " << seed << " " << set.name << " searches " << searches;
      // The walk over equal trees from the best start: a valid tree of the reported cost, no
      // heavier than its start, never below the optimum, with the fixed root.
      const Solution walked = heur.tieWalk(best, 300, true);
      ASSERT_TRUE(walked.valid) << "seed " << seed << " " << set.name;
      htest::TreeCheck w = htest::checkTree(*inst, walked);
      ASSERT_TRUE(w.tree) << "seed " << seed << " " << set.name;
      ASSERT_NEAR(w.cost, walked.objective, 1e-6) << "seed " << seed << " " << set.name;
      EXPECT_LE(walked.objective, best.objective + 1e-9) << "seed " << seed << " " << set.name;
      EXPECT_GE(walked.objective, optimum - 1e-6) << "seed " << seed << " " << set.name;
      EXPECT_TRUE(htest::holdsRoot(*inst, walked)) << "seed " << seed << " " << set.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomPcTest, ::testing::Range(1u, 31u));

// Start trees with the local searches on only the lightest constructions of a root, on graphs
// large enough for the searches to improve a construction past the lightest one: the result is
// the lightest tree archived (built or improved), a tree of the instance at its reported cost.
TEST(StartSearches, ResultIsTheLightestArchivedTree) {
  struct Case {
    const char* name;
    int searches;
    bool rooted;
  };
  const Case cases[] = {
      {"one search a root", 1, false},
      {"two searches a root", 2, false},
      {"two searches a root, rooted", 2, true},
  };
  for (const Case& c : cases) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      std::srand(seed);
      std::mt19937 rng(seed);
      const int n = 60;
      htest::Edges edges = htest::randomGraph(seed + 500, n, 150, 20);
      std::vector<double> prizes(static_cast<std::size_t>(n), 0.0);
      for (double& p : prizes) {
        if (rng() % 3 == 0) p = static_cast<double>(5 + rng() % 30);
      }
      prizes[0] = 30.0;
      auto inst = htest::buildInstance(n, edges, {}, prizes, c.rooted ? 0 : -1);
      ParamsGuard guard;
      selectSearches(kSearchSets[4]);
      STPHeuristics heur(&inst->digraph);
      heur.subsetSearches = c.searches;
      Solution best = heur.multiStartTerminalSubset(3, true);
      std::vector<Solution*> archive = heur.takeSolArchive();
      ASSERT_TRUE(best.valid);
      const htest::TreeCheck check = htest::checkTree(*inst, best);
      EXPECT_TRUE(check.tree);
      EXPECT_NEAR(check.cost, best.objective, 1e-6);
      EXPECT_TRUE(htest::holdsRoot(*inst, best));
      for (Solution* s : archive) {
        if (s->valid) EXPECT_LE(best.objective, s->objective + 1e-9);
        delete s;
      }
    }
  }
}

// The public B set: every tree valid, local search never worse, nothing below the optimum.
TEST(PublicBSetTest, MultiStartWithLocalSearch) {
  const std::string dir = VORNHALT_INSTANCE_DIR;
  std::vector<vtest::KnownOptimum> optima = vtest::readOptima(dir, "STP/B/");
  if (optima.empty()) GTEST_SKIP() << "no public instances";
  for (const vtest::KnownOptimum& row : optima) {
    std::srand(1);
    vtest::StpInstance data = vtest::readStpFile(dir + "/" + row.file);
    auto inst = htest::buildInstance(data);
    checkStpEngine(*inst, row.optimum, row.file);
  }
}

// Negative edge weights (MWCS with positive node weights): no hang, no tree below zero.
TEST(NegativeWeightsTest, ConstructionsGiveNoTreeAndSearchesEndAtOnce) {
  htest::Edges edges{{0, 1, -1.0}, {1, 2, -1.0}, {2, 3, -1.0}, {3, 0, -1.0}, {1, 3, -1.0}};
  auto inst = htest::buildInstance(4, edges, {}, {5.0, 5.0, 5.0, 5.0});
  STPHeuristics heur(&inst->digraph);
  std::vector<double> lp(static_cast<std::size_t>(inst->digraph.graph.numberOfNodes()), 1.0);
  Solution s(&inst->digraph);
  EXPECT_TRUE(std::isnan(heur.PrimIrestricted(lp, nullptr, &s, 0.5, inst->digraph.arcWeight,
                                              inst->digraph.nodePrize, inst->digraph.isTerminal)));
  Solution best = heur.multiStartTerminalSubset(0, true);
  EXPECT_FALSE(best.valid);
  for (Solution* x : heur.takeSolArchive()) delete x;
}

}  // namespace

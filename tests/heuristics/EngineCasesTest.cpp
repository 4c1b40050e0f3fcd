// Targeted cases of the engine, the dynamic tree, the searches and the instance-graph heuristic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "bnc/PCSTPSolver.h"
#include "heuristics/DegreeBoundedTree.h"
#include "heuristics/HeurSP.h"
#include "heuristics/NodeExchangeU.h"
#include "heuristics/RandomShuffle.h"
#include "heuristics/STPDTreeU.h"
#include "heuristics/STPHeuristics.h"
#include "model/DiGraph.h"
#include "model/ProblemType.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "tests/support/BruteForceSteiner.h"
#include "utility/Deadline.h"
#include "utility/ProgramOptions.h"

namespace {

using vgraph::edge;
using vgraph::node;

using htest::ParamsGuard;

node nodeAt(const STPInstance& inst, int i) {
  for (node v : inst.graph.nodes) {
    if (i-- == 0) return v;
  }
  return nullptr;
}

edge edgeAt(const STPInstance& inst, int i) {
  for (edge e : inst.graph.edges) {
    if (i-- == 0) return e;
  }
  return nullptr;
}

// Golden permutations from an independent MT19937 and the shuffle rule (a Python script).
TEST(ShuffleTest, MatchesGoldenPermutations) {
  struct Case {
    unsigned seed;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {5, {2, 5, 6, 3, 9, 0, 1, 7, 8, 4}},
      {6, {7, 9, 2, 8, 5, 3, 0, 6, 1, 4}},
      {123, {0, 5, 4, 1, 6, 3, 2}},
      {42, {21, 22, 18, 3, 10, 16, 14, 5, 6, 0, 17, 9, 11, 20, 19, 4, 8, 7, 24, 1, 15, 13, 12, 23, 2}},
  };
  for (const Case& c : cases) {
    std::mt19937 g(c.seed);
    std::vector<int> list(c.expected.size());
    for (std::size_t i = 0; i < list.size(); ++i) list[i] = static_cast<int>(i);
    heur::shuffleList(g, list);
    EXPECT_EQ(c.expected, list) << "seed " << c.seed;
  }
}

// Engines are seeded with seed + the number built before; a multi-start shuffles the root
// candidates in place once per call.
TEST(EngineTest, SeedsFollowTheConstructionCount) {
  ParamsGuard guard;
  params.seed = 5;
  auto inst = htest::buildInstance(12, htest::randomGraph(3, 12, 20, 5), {0, 2, 4, 6, 8, 10, 11});
  const std::uint32_t c = STPHeuristics::instanceCount.load();
  STPHeuristics first(&inst->digraph);
  STPHeuristics second(&inst->digraph);
  std::vector<node> initial = first.rootCandidates();
  ASSERT_EQ(7u, initial.size());
  for (int k = 0; k < 2; ++k) {
    STPHeuristics& h = k == 0 ? first : second;
    std::mt19937 g(5 + c + static_cast<std::uint32_t>(k));
    std::vector<node> expected = initial;
    heur::shuffleList(g, expected);
    Solution best(&inst->digraph);
    h.multiStartAllTerminalsNoArchive(best, 1, false, inst->digraph.arcWeight);
    EXPECT_EQ(expected, h.rootCandidates());
  }
}

// Root counts of the archiving multi-start: nRoots 3 of 7, 0 and -1 take all, 12 takes all once.
TEST(EngineTest, RootLoopBounds) {
  auto inst = htest::buildInstance(12, htest::randomGraph(3, 12, 20, 5), {0, 2, 4, 6, 8, 10, 11});
  const std::pair<int, std::size_t> cases[] = {{3, 3}, {0, 7}, {-1, 7}, {12, 7}, {1, 1}};
  for (auto [nRoots, expected] : cases) {
    STPHeuristics h(&inst->digraph);
    Solution best = h.multiStartAllTerminals(nRoots, false);
    std::vector<Solution*> archive = h.takeSolArchive();
    EXPECT_EQ(expected, archive.size()) << nRoots;
    EXPECT_TRUE(h.takeSolArchive().empty());
    for (Solution* s : archive) delete s;
    EXPECT_TRUE(best.valid);
  }
}

// A reached deadline ends every multi-start after its first start (which still gives a tree)
// and local improvement before its first pass; a deadline that is not reached changes nothing.
TEST(EngineTest, DeadlineStopsMultiStartsBetweenStarts) {
  ParamsGuard guard;
  auto stp = htest::buildInstance(12, htest::randomGraph(3, 12, 20, 5), {0, 2, 4, 6, 8, 10, 11});
  std::vector<double> prizes{9, 0, 8, 0, 7, 0, 6, 0, 5, 0};
  auto pc = htest::buildInstance(10, htest::randomGraph(11, 10, 18, 3), {}, prizes);
  struct Case {
    const char* name;
    STPInstance* inst;
    // Runs the multi-start; returns its tree and the number of trees it archived.
    std::function<std::pair<Solution, std::size_t>(STPHeuristics&, DiGraph&)> run;
    std::size_t archivedWithoutLimit;
  };
  auto archived = [](STPHeuristics& h) {
    std::vector<Solution*> a = h.takeSolArchive();
    for (Solution* s : a) delete s;
    return a.size();
  };
  const Case cases[] = {
      {"all terminals", stp.get(),
       [&](STPHeuristics& h, DiGraph&) {
         Solution best = h.multiStartAllTerminals(0, true);
         return std::make_pair(best, archived(h));
       },
       7},
      {"terminal subset", pc.get(),
       [&](STPHeuristics& h, DiGraph&) {
         Solution best = h.multiStartTerminalSubset(2, true);
         return std::make_pair(best, archived(h));
       },
       10},
      {"no archive", stp.get(),
       [](STPHeuristics& h, DiGraph& g) {
         Solution best(&g);
         h.multiStartAllTerminalsNoArchive(best, 0, true, g.arcWeight);
         return std::make_pair(best, std::size_t{0});
       },
       0},
      {"perturbed", stp.get(),
       [](STPHeuristics& h, DiGraph& g) {
         Solution best = h.multiStartAllTerminalsFreq(6, true, g.arcWeight);
         return std::make_pair(best, std::size_t{0});
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiGraph& g = c.inst->digraph;
    // Same seed for each engine: the construction count is the seed's offset.
    const std::uint32_t count = STPHeuristics::instanceCount.load();
    STPHeuristics plain(&g);
    std::srand(1);
    const auto [plainTree, plainArchived] = c.run(plain, g);
    STPHeuristics::instanceCount = count;
    STPHeuristics later(&g);
    later.deadline = Deadline::in(3600.0);
    std::srand(1);
    const auto [laterTree, laterArchived] = c.run(later, g);
    EXPECT_EQ(plainArchived, c.archivedWithoutLimit);
    EXPECT_EQ(laterArchived, plainArchived);
    ASSERT_TRUE(plainTree.valid);
    for (edge a : g.graph.edges) EXPECT_EQ(laterTree.x[a], plainTree.x[a]);
    EXPECT_DOUBLE_EQ(laterTree.objective, plainTree.objective);

    STPHeuristics passed(&g);
    passed.deadline = Deadline::in(-1.0);
    const auto [passedTree, passedArchived] = c.run(passed, g);
    EXPECT_TRUE(passedTree.valid);
    EXPECT_EQ(passed.lastPasses, 0);  // local improvement made no pass
    EXPECT_EQ(passedArchived, c.archivedWithoutLimit == 0 ? 0u : 1u);
  }
}

// The prize-collecting subset multi-start archives five trees per root.
TEST(EngineTest, SubsetMultiStartArchivesFivePerRoot) {
  std::vector<double> prizes{9, 0, 8, 0, 7, 0, 6, 0, 5, 0};
  auto inst = htest::buildInstance(10, htest::randomGraph(11, 10, 18, 3), {}, prizes);
  STPHeuristics h(&inst->digraph);
  Solution best = h.multiStartTerminalSubset(2, false);
  std::vector<Solution*> archive = h.takeSolArchive();
  EXPECT_EQ(10u, archive.size());
  for (Solution* s : archive) delete s;
  EXPECT_TRUE(best.valid);
}

TEST(EngineTest, TriedNodeSetsAreRefusedWhileTheSwitchIsOn) {
  auto inst = htest::buildInstance(4, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}}, {0, 3});
  DiGraph& g = inst->digraph;
  STPHeuristics h(&g);
  std::vector<double> lp(static_cast<std::size_t>(g.graph.numberOfNodes()), 1.0);
  Solution s(&g);
  EXPECT_DOUBLE_EQ(3.0, h.MSTrestricted(lp, &s, 0.5, g.arcWeight, g.nodePrize, g.isTerminal));
  EXPECT_TRUE(s.valid);
  s.clearFull();
  EXPECT_TRUE(std::isnan(h.MSTrestricted(lp, &s, 0.5, g.arcWeight, g.nodePrize, g.isTerminal)));
  EXPECT_FALSE(s.valid);
  h.checkDuplicateSets = false;
  EXPECT_DOUBLE_EQ(3.0, h.MSTrestricted(lp, &s, 0.5, g.arcWeight, g.nodePrize, g.isTerminal));
  EXPECT_TRUE(s.valid);
}

// A chain of non-terminal leaves is pruned; the value is the pruned tree's cost.
TEST(EngineTest, SpanningTreePrunesNonTerminalChains) {
  // Terminals 0 and 1; 2 - 3 is a dangling chain off 1.
  auto inst = htest::buildInstance(4, {{0, 1, 2}, {1, 2, 1}, {2, 3, 1}}, {0, 1});
  DiGraph& g = inst->digraph;
  STPHeuristics h(&g);
  std::vector<double> lp(4, 1.0);
  Solution s(&g);
  EXPECT_DOUBLE_EQ(2.0, h.MSTrestricted(lp, &s, 0.5, g.arcWeight, g.nodePrize, g.isTerminal));
  EXPECT_DOUBLE_EQ(2.0, s.objective);
  EXPECT_EQ(2u, s.size());
}

// Prize-collecting pruning cuts a leaf that exactly pays for its edge, keeps a better one.
TEST(EngineTest, PrizeCollectingPruneCutsWhenNetWorthIsZero) {
  for (double leafPrize : {5.0, 5.001}) {
    auto inst = htest::buildInstance(2, {{0, 1, 5}}, {}, {20.0, leafPrize});
    DiGraph& g = inst->digraph;
    STPHeuristics h(&g);
    std::vector<double> lp(static_cast<std::size_t>(g.graph.numberOfNodes()), 1.0);
    Solution s(&g);
    h.MSTrestricted(lp, &s, 0.5, g.arcWeight, g.nodePrize, g.realTerminal);
    ASSERT_TRUE(s.valid);
    const bool leafKept = s.y[g.nodes[1]] > 0.5;
    EXPECT_EQ(leafPrize > 5.0, leafKept) << leafPrize;
    EXPECT_NEAR(leafKept ? 5.0 : leafPrize, s.objective, 1e-9);
  }
}

// Two hubs without prize, each with four prize-2 neighbours, joined through one node between
// them; unit weights. One hub's star (cost 4 + the other star's 8 prize = 12) is a tree the
// local searches keep (they add no prize node); the walk joins the other hub through the node
// in between with its prize neighbours (4 + 2 + 4 = 10, the optimum). Rooted at the first
// hub, the walk keeps the root in every tree.
TEST(WalkTest, JoinsTheSecondHubAndKeepsTheRoot) {
  htest::Edges edges;
  std::vector<double> prizes(11, 2.0);
  prizes[0] = prizes[5] = prizes[6] = 0.0;  // hubs 0 and 6, node 5 between them
  for (int t = 1; t <= 4; ++t) edges.emplace_back(0, t, 1.0);
  for (int t = 7; t <= 10; ++t) edges.emplace_back(6, t, 1.0);
  edges.emplace_back(0, 5, 1.0);
  edges.emplace_back(5, 6, 1.0);
  for (int root : {-1, 0}) {
    ParamsGuard guard;
    auto inst = htest::buildInstance(11, edges, {}, prizes, root);
    DiGraph& g = inst->digraph;
    STPHeuristics h(&g);
    std::vector<double> lp(static_cast<std::size_t>(g.graph.numberOfNodes()), 0.0);
    for (int i : {0, 1, 2, 3, 4}) lp[static_cast<std::size_t>(g.nodeVarIndex[g.nodes[static_cast<std::size_t>(i)]])] = 1.0;
    Solution star(&g);
    h.MSTrestricted(lp, &star, 0.5, g.arcWeight, g.nodePrize, g.realTerminal);
    ASSERT_TRUE(star.valid) << root;
    ASSERT_NEAR(12.0, star.objective, 1e-9) << root;
    Solution kept = star;
    h.localImprovementU(kept);
    EXPECT_NEAR(12.0, kept.objective, 1e-9) << root;

    const Solution walked = h.tieWalk(star, 2000, true);
    ASSERT_TRUE(walked.valid) << root;
    htest::TreeCheck c = htest::checkTree(*inst, walked);
    EXPECT_TRUE(c.tree) << root;
    EXPECT_NEAR(c.cost, walked.objective, 1e-9) << root;
    EXPECT_NEAR(10.0, walked.objective, 1e-9) << root;
    EXPECT_TRUE(htest::holdsRoot(*inst, walked)) << root;
  }
}

// The walk alone (no local searches) from a one- or two-node tree reaches the optimum of small
// unit-weight graphs with many equal trees: its steps value a node set by spanning only the set
// and its neighbours, and a wrong value there would stop it short or let it report a tree of
// another value. Rooted cases keep the root in every step.
TEST(WalkTest, ReachesTheOptimumOfSmallUniformGraphs) {
  struct Case {
    const char* name;
    int n;
    htest::Edges edges;
    std::vector<double> prizes;
    int root;
  };
  htest::Edges cube;
  for (int v = 0; v < 8; ++v) {
    for (int b : {1, 2, 4}) {
      if (v < (v ^ b)) cube.emplace_back(v, v ^ b, 1.0);
    }
  }
  htest::Edges grid;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      if (c < 2) grid.emplace_back(3 * r + c, 3 * r + c + 1, 1.0);
      if (r < 2) grid.emplace_back(3 * r + c, 3 * r + c + 3, 1.0);
    }
  }
  const std::vector<Case> cases = {
      {"cube, even words", 8, cube, {2, 0, 0, 2, 0, 2, 2, 0}, -1},
      {"cube, even words, rooted at a word without prize", 8, cube, {2, 0, 0, 2, 0, 2, 2, 0}, 1},
      {"cube, prizes 1 and 2", 8, cube, {2, 1, 0, 2, 1, 0, 2, 1}, -1},
      {"grid, corners", 9, grid, {2, 0, 2, 0, 0, 0, 2, 0, 2}, -1},
      {"grid, corners and centre of prize 1", 9, grid, {2, 0, 1, 0, 1, 0, 1, 0, 2}, 0},
  };
  for (const Case& c : cases) {
    ParamsGuard guard;
    auto inst = htest::buildInstance(c.n, c.edges, {}, c.prizes, c.root);
    const double optimum = vtest::bruteForcePrizeCollecting(c.n, c.edges, c.prizes, c.root);
    DiGraph& g = inst->digraph;
    // A fixed seed: the walk is a random search, and on eight or nine nodes its record of sets
    // spanned before can hem it in on some streams; this one is not hemmed in in any case.
    STPHeuristics h(&g, STPHeuristics::Seed{1});
    std::vector<double> lp(static_cast<std::size_t>(g.graph.numberOfNodes()), 0.0);
    // The start: node 0 (a prize node in every case) and the root joined to it.
    for (int v : {0, std::max(c.root, 0)}) {
      lp[static_cast<std::size_t>(g.nodeVarIndex[g.nodes[static_cast<std::size_t>(v)]])] = 1.0;
    }
    Solution start(&g);
    h.MSTrestricted(lp, &start, 0.5, g.arcWeight, g.nodePrize, g.realTerminal);
    ASSERT_TRUE(start.valid) << c.name;
    const Solution walked = h.tieWalk(start, 5000, false);
    ASSERT_TRUE(walked.valid) << c.name;
    htest::TreeCheck check = htest::checkTree(*inst, walked);
    EXPECT_TRUE(check.tree) << c.name;
    EXPECT_NEAR(check.cost, walked.objective, 1e-9) << c.name;
    EXPECT_NEAR(optimum, walked.objective, 1e-9) << c.name << " from " << start.objective;
    EXPECT_TRUE(htest::holdsRoot(*inst, walked)) << c.name;
  }
}

// A guide (an LP point's node values) draws the walk's moves towards its nodes. Hub 0 with
// eight prize-2 leaves, each leaf with two dead ends; through node 25 a second hub 26 with four
// prize-2 leaves (27-30). Unit weights. From the first hub's star (16) one move joins 25, 26 and
// their leaves (the optimum, 14), but 25 is one of seventeen nodes next to the star. In a few
// steps the walk drawn towards the optimum's nodes finds it from far more seeds than the walk
// without a guide, and the walk drawn the other way (to dead ends, away from the star's own
// nodes) from fewer; every walk returns a tree of its reported cost, never below the optimum.
TEST(WalkTest, GuideDrawsTheMovesTowardsItsNodes) {
  htest::Edges edges;
  std::vector<double> prizes(31, 0.0);
  for (int leaf = 1; leaf <= 8; ++leaf) {
    edges.emplace_back(0, leaf, 1.0);
    prizes[static_cast<std::size_t>(leaf)] = 2.0;
    edges.emplace_back(leaf, 7 + 2 * leaf, 1.0);
    edges.emplace_back(leaf, 8 + 2 * leaf, 1.0);
  }
  edges.emplace_back(0, 25, 1.0);
  edges.emplace_back(25, 26, 1.0);
  for (int leaf = 27; leaf <= 30; ++leaf) {
    edges.emplace_back(26, leaf, 1.0);
    prizes[static_cast<std::size_t>(leaf)] = 2.0;
  }
  ParamsGuard guard;
  auto inst = htest::buildInstance(31, edges, {}, prizes, -1);
  DiGraph& g = inst->digraph;
  const auto at = [&](int v) { return static_cast<std::size_t>(g.nodeVarIndex[g.nodes[static_cast<std::size_t>(v)]]); };
  std::vector<double> towards(static_cast<std::size_t>(g.graph.numberOfNodes()), 0.0);
  for (int v = 0; v <= 8; ++v) towards[at(v)] = 1.0;
  for (int v = 25; v <= 30; ++v) towards[at(v)] = 1.0;
  std::vector<double> away(towards.size());
  for (std::size_t i = 0; i < towards.size(); ++i) away[i] = 1.0 - towards[i];
  std::vector<double> star(towards.size(), 0.0);
  for (int v = 0; v <= 8; ++v) star[at(v)] = 1.0;

  constexpr int kSeeds = 40;
  constexpr int kSteps = 12;
  int found[3] = {0, 0, 0};  // towards, none, away
  for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
    const std::vector<double>* guides[3] = {&towards, nullptr, &away};
    for (int k = 0; k < 3; ++k) {
      STPHeuristics h(&g, STPHeuristics::Seed{seed});
      Solution start(&g);
      h.MSTrestricted(star, &start, 0.5, g.arcWeight, g.nodePrize, g.realTerminal);
      ASSERT_NEAR(16.0, start.objective, 1e-9);
      const Solution walked = h.tieWalk(start, kSteps, false, guides[k]);
      ASSERT_TRUE(walked.valid) << seed << " " << k;
      const htest::TreeCheck check = htest::checkTree(*inst, walked);
      EXPECT_TRUE(check.tree) << seed << " " << k;
      EXPECT_NEAR(check.cost, walked.objective, 1e-9) << seed << " " << k;
      EXPECT_GE(walked.objective, 14.0 - 1e-9) << seed << " " << k;
      if (walked.objective < 14.0 + 1e-9) ++found[k];
    }
  }
  // With these seeds: 26 towards, 12 without a guide, 1 away, of 40.
  const std::string counts = "towards " + std::to_string(found[0]) + ", no guide " + std::to_string(found[1]) +
                             ", away " + std::to_string(found[2]);
  EXPECT_GE(found[0], found[1] + kSeeds / 4) << counts;
  EXPECT_LT(found[2], found[1]) << counts;
}

TEST(EngineTest, ShortestPathConstructionNeedsTwoTargetsAndRewritesNodeValues) {
  auto inst = htest::buildInstance(5, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}}, {0, 2});
  DiGraph& g = inst->digraph;
  STPHeuristics h(&g);
  Solution s(&g);
  std::vector<double> lp{1.0, 1.0, 0.5, 1.0, 1.0};  // target 2 at the threshold: not a target
  EXPECT_TRUE(std::isnan(h.PrimIrestricted(lp, nullptr, &s, 0.5, g.arcWeight, g.nodePrize, g.isTerminal)));
  EXPECT_EQ((std::vector<double>{1.0, 1.0, 0.5, 1.0, 1.0}), lp);
  lp.assign(5, 1.0);
  EXPECT_DOUBLE_EQ(2.0, h.PrimIrestricted(lp, g.nodes[0], &s, 0.5, g.arcWeight, g.nodePrize, g.isTerminal));
  EXPECT_EQ((std::vector<double>{1.0, 1.0, 1.0, 0.0, 0.0}), lp);
  EXPECT_DOUBLE_EQ(2.0, s.objective);
}

// Every archived tree is offered twice; the solver keeps the best with an improving history.
TEST(EngineTest, ArchivingMultiStartOffersTreesToTheSolver) {
  std::srand(3);
  auto inst = htest::buildInstance(30, htest::randomGraph(5, 30, 70, 9), {0, 3, 7, 11, 19, 23, 29});
  PCSTPSolver solver(inst.get());
  STPHeuristics h(&inst->digraph);
  h.solver = &solver;
  Solution best = h.multiStartAllTerminals(0, true);
  for (Solution* s : h.takeSolArchive()) delete s;
  ASSERT_TRUE(best.valid);
  Solution incumbent = solver.getSolution();
  EXPECT_TRUE(incumbent.valid);
  EXPECT_NEAR(best.objective, incumbent.objective, 1e-9);
  ASSERT_FALSE(solver.history.empty());
  for (std::size_t i = 1; i < solver.history.size(); ++i) {
    EXPECT_LT(std::get<1>(solver.history[i]), std::get<1>(solver.history[i - 1]));
  }
  // An equal offer is refused: the incumbent keeps its time stamp.
  const int updates = solver.incumbentUpdates.load();
  solver.setIncumbent(best);
  EXPECT_EQ(updates, solver.incumbentUpdates.load());
}

// Degree-bounded instances: a tree the searches would push over a bound is given back as it
// came; every result stays feasible.
TEST(LocalSearchTest, DegreeBoundsSurviveLocalSearch) {
  for (unsigned seed = 1; seed <= 15; ++seed) {
    std::srand(seed);
    htest::Edges edges = htest::randomGraph(seed, 25, 60, 10);
    std::vector<int> terminals{0, 4, 8, 12, 16, 20, 24};
    auto inst = std::make_unique<STPInstance>();
    {
      std::vector<node> nodes;
      for (int i = 0; i < 25; ++i) nodes.push_back(inst->graph.newNode());
      for (auto [u, v, w] : edges) {
        inst->edgeWeight[inst->graph.newEdge(nodes[static_cast<std::size_t>(u)], nodes[static_cast<std::size_t>(v)])] = w;
      }
      for (int t : terminals) inst->terminals.insert(nodes[static_cast<std::size_t>(t)]);
      for (node v : nodes) inst->maxDegree[v] = 3;
      inst->problemType = toInt(ProblemType::DCST);
      inst->uniformWeights = false;
      inst->calcRealTerminals();
      inst->calcMetrics();
      inst->createDiGraphs(nullptr);
      inst->digraph.buildCompactVariableIndex();
    }
    STPHeuristics h(&inst->digraph);
    Solution best = h.multiStartAllTerminals(0, false);
    std::vector<Solution*> archive = h.takeSolArchive();
    for (Solution* s : archive) {
      if (!s->valid) continue;
      const double before = s->objective;
      h.localImprovementU(*s);
      EXPECT_TRUE(s->valid) << seed;
      EXPECT_TRUE(s->isFeasible()) << seed;
      EXPECT_LE(s->objective, before + 1e-9) << seed;
    }
    for (Solution* s : archive) delete s;
  }
}

// A degree-constrained instance with its working graph, built the way a run builds it.
std::unique_ptr<STPInstance> degreeBoundedInstance(int n, const htest::Edges& edges, const std::vector<int>& terminals,
                                                   const std::vector<unsigned>& bounds) {
  auto inst = std::make_unique<STPInstance>();
  std::vector<node> nodes;
  for (int i = 0; i < n; ++i) nodes.push_back(inst->graph.newNode());
  for (auto [u, v, w] : edges) {
    inst->edgeWeight[inst->graph.newEdge(nodes[static_cast<std::size_t>(u)], nodes[static_cast<std::size_t>(v)])] = w;
  }
  for (int t : terminals) inst->terminals.insert(nodes[static_cast<std::size_t>(t)]);
  for (int i = 0; i < n; ++i) inst->maxDegree[nodes[static_cast<std::size_t>(i)]] = bounds[static_cast<std::size_t>(i)];
  inst->problemType = toInt(ProblemType::DCST);
  inst->uniformWeights = false;
  inst->calcRealTerminals();
  inst->calcMetrics();
  inst->createDiGraphs(nullptr);
  inst->digraph.buildCompactVariableIndex();
  return inst;
}

// The spanning tree over the allowed nodes under degree bounds: the node it grows from (the
// last terminal) has no parent edge and may use its whole bound; the others keep one place
// for their parent.
TEST(RestrictedTreeTest, DegreeBoundsCountTheStartsWholeBound) {
  struct Case {
    const char* name;
    int n;
    htest::Edges edges;
    std::vector<int> terminals;
    std::vector<unsigned> bounds;
    double value;  // NaN: no tree
  };
  const double none = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"path, leaf end of bound 1", 3, {{0, 1, 1}, {1, 2, 1}}, {0, 2}, {3, 15, 1}, 2},
      {"path, both ends bound 1", 3, {{0, 1, 1}, {1, 2, 1}}, {0, 2}, {1, 2, 1}, 2},
      {"path, middle bound 1", 3, {{0, 1, 1}, {1, 2, 1}}, {0, 2}, {1, 1, 1}, none},
      {"star grown from a leaf", 4, {{1, 0, 1}, {1, 2, 1}, {1, 3, 1}}, {0, 2, 3}, {1, 3, 1, 1}, 3},
      {"triangle, every bound 1", 3, {{0, 1, 1}, {1, 2, 1}, {0, 2, 5}}, {0, 2}, {1, 1, 1}, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto inst = degreeBoundedInstance(c.n, c.edges, c.terminals, c.bounds);
    DiGraph& g = inst->digraph;
    STPHeuristics h(&g);
    h.checkDuplicateSets = false;
    std::vector<double> all(g.graph.numberOfNodes(), 1.0);
    Solution tree(&g);
    h.MSTrestricted(all, &tree, 0.5, g.arcWeight, g.nodePrize, g.isTerminal);
    if (std::isnan(c.value)) {
      EXPECT_FALSE(tree.valid && tree.isFeasible());
      continue;
    }
    ASSERT_TRUE(tree.valid);
    EXPECT_TRUE(tree.isFeasible());
    EXPECT_DOUBLE_EQ(tree.objective, c.value);
  }
}

// The constructions within degree bounds: the join edge by edge, the growth arc by arc and the
// growth by paths from a terminal find the tree each case has within its bounds (value told), or
// none, as they are or passing over dead ends; every tree they return is checked apart from
// the program's own checks: a tree, all terminals, every bound kept.
TEST(DegreeBoundedTreeTest, TreesKeepTheBoundsAndJoinTheTerminals) {
  struct Case {
    const char* name;
    int n;
    htest::Edges edges;
    std::vector<int> terminals;
    std::vector<unsigned> bounds;
    double join;   // the edge-by-edge join's tree value, NaN: none
    double grown;  // the growth's from the first terminal, NaN: none
    double paths;  // the growth by paths from the first terminal, NaN: none
    bool passOver = false;  // the constructions pass over dead ends
  };
  const double none = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      // The hub's cheap edges fill its two places; the third terminal comes in by a dear edge.
      {"full hub", 4, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {1, 2, 5}, {2, 3, 5}}, {1, 2, 3}, {2, 1, 2, 1}, 7, 7, 7},
      // A node that is no terminal with a bound of 1 cannot lie between two others.
      {"cheap middle of bound 1", 3, {{0, 1, 1}, {1, 2, 1}, {0, 2, 10}}, {0, 2}, {1, 1, 1}, 10, 10, 10},
      // A leaf that is no terminal is dropped again.
      {"dangling node", 4, {{0, 1, 1}, {1, 2, 1}, {1, 3, 0.5}}, {0, 2}, {1, 3, 1, 3}, 2, 2, 2},
      {"terminal between two of bound 1", 3, {{0, 1, 1}, {1, 2, 1}}, {0, 1, 2}, {1, 1, 1}, none, none, none},
      // Grown from terminal 2: the hub's places go to 2 and to 3 (cheaper than 0), and 0 has no
      // other way in (the path 2-1-3 does the same). The join takes 1-3 and 0-1 first and brings
      // 2 in by the dear edge.
      {"places filled on the way", 4, {{1, 3, 0.9}, {0, 1, 1}, {1, 2, 1}, {2, 3, 5}}, {2, 0, 3}, {1, 2, 2, 2}, 6.9,
       none, none},
      // The cheap edge to node 3, which no terminal needs, takes the hub's second place in the
      // join and in the growth arc by arc; node 3 is dropped again, but terminal 2 has no way
      // in left. A path is taken only on the way to a terminal.
      {"place spent on a dropped branch", 4, {{0, 1, 1}, {1, 2, 1}, {1, 3, 0.1}}, {0, 2}, {1, 2, 1, 3}, none, none,
       2},
      // Terminals 1, 2, 3 of bound 1: the cheapest edges 3-2 and 1-2 join two of them and leave
      // a part with no free place, which the third can never join; passing over such dead ends,
      // every construction finds the tree 1-0, 2-0, 0-4, 4-3 (9).
      {"two leaves joined", 5, {{1, 0, 3}, {2, 0, 2}, {3, 2, 1}, {4, 0, 2}, {1, 2, 2}, {4, 3, 2}}, {1, 2, 3},
       {3, 1, 1, 1, 2}, none, none, none},
      {"two leaves joined, passed over", 5, {{1, 0, 3}, {2, 0, 2}, {3, 2, 1}, {4, 0, 2}, {1, 2, 2}, {4, 3, 2}},
       {1, 2, 3}, {3, 1, 1, 1, 2}, 9, 9, 9, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto inst = degreeBoundedInstance(c.n, c.edges, c.terminals, c.bounds);
    const DiGraph& g = inst->digraph;
    node start = nullptr;
    for (node v : g.graph.nodes) {
      if (v->index() == c.terminals.front()) start = v;
    }
    ASSERT_NE(start, nullptr);
    for (int way = 0; way < 3; ++way) {
      SCOPED_TRACE(way == 0 ? "join" : way == 1 ? "grown" : "paths");
      Solution tree(&g);
      const bool found = way == 0   ? degreeBoundedKruskal(g, g.arcWeight, tree, c.passOver)
                         : way == 1 ? degreeBoundedPrim(g, start, g.arcWeight, tree, c.passOver)
                                    : degreeBoundedPaths(g, start, g.arcWeight, tree, c.passOver);
      const double value = way == 0 ? c.join : way == 1 ? c.grown : c.paths;
      if (std::isnan(value)) {
        EXPECT_FALSE(found);
        EXPECT_FALSE(tree.valid);
        continue;
      }
      ASSERT_TRUE(found);
      const htest::TreeCheck check = htest::checkTree(*inst, tree);
      EXPECT_TRUE(check.tree);
      EXPECT_TRUE(check.spansTerminals);
      EXPECT_DOUBLE_EQ(check.cost, value);
      std::vector<unsigned> degree(static_cast<std::size_t>(c.n), 0);
      for (edge a : g.graph.edges) {
        if (tree.x[a] > 0.5) {
          ++degree[static_cast<std::size_t>(a->source()->index())];
          ++degree[static_cast<std::size_t>(a->target()->index())];
        }
      }
      for (int v = 0; v < c.n; ++v) EXPECT_LE(degree[static_cast<std::size_t>(v)], c.bounds[static_cast<std::size_t>(v)]) << v;
    }
  }
}

// Without a pass limit and with equal exchanges allowed, uniform weights end in finite time.
TEST(LocalSearchTest, UnboundedPassesEndOnUniformWeights) {
  ParamsGuard guard;
  params.lsIterations = -1;
  params.lsAllowequalexchange = true;
  params.lsDtreenodeins = true;
  // A grid with unit weights: many equal alternatives.
  htest::Edges edges;
  const int w = 8;
  for (int r = 0; r < w; ++r) {
    for (int c = 0; c < w; ++c) {
      if (c + 1 < w) edges.emplace_back(r * w + c, r * w + c + 1, 1.0);
      if (r + 1 < w) edges.emplace_back(r * w + c, (r + 1) * w + c, 1.0);
    }
  }
  auto inst = htest::buildInstance(w * w, edges, {0, 7, 56, 63, 27, 36});
  std::srand(2);
  STPHeuristics h(&inst->digraph);
  Solution best = h.multiStartAllTerminals(0, true);
  for (Solution* s : h.takeSolArchive()) delete s;
  ASSERT_TRUE(best.valid);
  EXPECT_TRUE(htest::checkTree(*inst, best).spansTerminals);
}

// Equal exchanges keep the passes going on a tree that no longer gets cheaper; a plateau limit
// ends them after that many passes in a row at the same cost, and a pass that lowers the cost
// starts the count again. Terminals 0 and 1: three paths of cost 2 (through 2, 3, 4) and one of
// cost 5 (through 5 to 8), which the construction takes on weights that favour it.
TEST(LocalSearchTest, PlateauLimitEndsEqualExchangePasses) {
  ParamsGuard guard;
  params.lsIterations = 20;
  params.lsAllowequalexchange = true;
  htest::selectSearches({"mst, key paths, key nodes", false, true, true, true});
  htest::Edges edges;
  for (int s = 2; s <= 4; ++s) {
    edges.emplace_back(0, s, 1.0);
    edges.emplace_back(s, 1, 1.0);
  }
  edges.emplace_back(0, 5, 1.0);
  for (int v = 5; v < 8; ++v) edges.emplace_back(v, v + 1, 1.0);
  edges.emplace_back(8, 1, 1.0);
  auto inst = htest::buildInstance(9, edges, {0, 1});
  DiGraph& g = inst->digraph;
  vgraph::EdgeArray<double> detour(g.graph, 10.0);
  for (edge a : g.graph.edges) {
    if (a->source()->index() >= 5 || a->target()->index() >= 5) detour[a] = 0.1;
  }
  struct Case {
    int plateau;
    int passes;  // the lowering pass, then the plateau (0: every pass of ls.iterations)
  };
  const Case cases[] = {{0, 20}, {1, 2}, {2, 3}, {3, 4}, {25, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plateau);
    std::srand(3);
    STPHeuristics h(&g);
    h.plateauPasses = c.plateau;
    Solution tree(&g);
    h.multiStartAllTerminalsNoArchive(tree, 1, false, detour);
    ASSERT_TRUE(tree.valid);
    ASSERT_DOUBLE_EQ(5.0, tree.objective);
    h.localImprovementU(tree);
    EXPECT_EQ(c.passes, h.lastPasses);
    EXPECT_DOUBLE_EQ(2.0, tree.objective);
    EXPECT_TRUE(htest::checkTree(*inst, tree).spansTerminals);
  }
}

// `withNodeExchange` runs the node exchange whatever ls.mstnodeinsrem says. Terminals 0, 1, 2
// joined pairwise by edges of 5 and each by an edge of 3 to the non-terminal 3: the start tree
// 0-1, 0-2 (10) has no key node, and no single path of it has a cheaper replacement (0-3-1 is
// 6), so only a node brought into the set makes the star (9).
TEST(LocalSearchTest, NodeExchangeOnRequest) {
  struct Case {
    bool option;   // ls.mstnodeinsrem
    bool request;  // withNodeExchange
    double value;
  };
  const Case cases[] = {{false, false, 10.0}, {false, true, 9.0}, {true, false, 9.0}, {true, true, 9.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.option << " " << c.request);
    ParamsGuard guard;
    params.lsIterations = 20;
    htest::selectSearches({"requested", false, c.option, true, true});
    auto inst = htest::buildInstance(4, {{0, 1, 5.0}, {0, 2, 5.0}, {1, 2, 5.0}, {0, 3, 3.0}, {1, 3, 3.0}, {2, 3, 3.0}},
                                     {0, 1, 2});
    DiGraph& g = inst->digraph;
    vgraph::EdgeArray<double> spokesDear(g.graph, 5.0);
    for (edge a : g.graph.edges) {
      if (a->source()->index() == 3 || a->target()->index() == 3) spokesDear[a] = 100.0;
    }
    std::srand(3);
    STPHeuristics h(&g);
    Solution tree(&g);
    h.multiStartAllTerminalsNoArchive(tree, 1, false, spokesDear);
    ASSERT_TRUE(tree.valid);
    ASSERT_DOUBLE_EQ(10.0, tree.objective);
    h.withNodeExchange = c.request;
    h.localImprovementU(tree);
    EXPECT_DOUBLE_EQ(c.value, tree.objective);
    EXPECT_TRUE(htest::checkTree(*inst, tree).spansTerminals);
  }
}

// Node exchange compares whole-number parts: a - s - b (10.9) against the edge a - b.
TEST(NodeExchangeTest, TruncatedCostsDecide) {
  struct Case {
    double direct;
    bool allowEqual;
    int moves;
    bool replaced;
  };
  const Case cases[] = {
      {10.2, false, 0, false},  // 10 vs 10: no improvement
      {10.2, true, 0, true},    // equal move applied, not counted
      {9.95, false, 1, true},   // 9 vs 10: an improvement
  };
  for (const Case& c : cases) {
    ParamsGuard guard;
    params.lsAllowequalexchange = c.allowEqual;
    auto inst = htest::buildInstance(3, {{0, 1, 5.45}, {1, 2, 5.45}, {0, 2, c.direct}}, {0, 2});
    NodeExchangeU search(*inst);
    std::mt19937 generator(1);
    search.generator = &generator;
    STPSolution t(*inst);
    for (int i : {0, 1}) {
      edge e = edgeAt(*inst, i);
      t.edges[e->index()] = e;
      t.nodes[e->source()->index()] = e->source();
      t.nodes[e->target()->index()] = e->target();
    }
    EXPECT_EQ(c.moves, search.improve(t)) << c.direct << " " << c.allowEqual;
    EXPECT_EQ(c.replaced, t.edges.isDefined(edgeAt(*inst, 2)->index())) << c.direct;
    EXPECT_TRUE(htest::checkTree(*inst, t).spansTerminals);
  }
}

// Whole weights let node exchange strip leaves in any order; a common fraction added to every
// weight keeps the order of the edges and the whole-number part of every tree's cost, so every
// move is decided alike, but makes it take the leaves in the order of its node table. Both ways
// must end in the same tree with its edges and nodes in the same order: from a spanning tree of
// the whole graph (many non-terminal leaves), on graphs with many equal weights, with equal
// moves allowed or not, and with a single terminal (where the order is always kept).
TEST(NodeExchangeTest, LeafOrderLeavesTheResultAlone) {
  for (unsigned seed = 1; seed <= 24; ++seed) {
    const int n = 30 + static_cast<int>(seed % 4) * 10;
    const htest::Edges whole = htest::randomGraph(seed, n, 3 * n, 1 + static_cast<int>(seed % 3));
    htest::Edges shifted = whole;
    for (auto& [a, b, w] : shifted) w += 1.0 / 1024.0;  // n - 1 edges add less than one
    std::vector<int> terminals;
    const int count = seed % 6 == 0 ? 1 : n / 5;
    for (int i = 0; i < count; ++i) terminals.push_back((i * 7 + static_cast<int>(seed)) % n);
    std::sort(terminals.begin(), terminals.end());
    terminals.erase(std::unique(terminals.begin(), terminals.end()), terminals.end());
    for (bool allowEqual : {true, false}) {
      ParamsGuard guard;
      params.lsAllowequalexchange = allowEqual;
      std::vector<std::vector<int>> results;
      std::vector<int> moves;
      const htest::Edges* const variants[] = {&whole, &shifted};
      for (const htest::Edges* edges : variants) {
        auto inst = htest::buildInstance(n, *edges, terminals);
        // Breadth-first spanning tree from node 0.
        STPSolution t(*inst);
        std::vector<char> seen(static_cast<std::size_t>(n), 0);
        std::vector<node> queue{inst->graph.firstNode()};
        seen[0] = 1;
        for (std::size_t q = 0; q < queue.size(); ++q) {
          for (vgraph::adjEntry adj : queue[q]->adjEntries) {
            node w = adj->twinNode();
            if (seen[static_cast<std::size_t>(w->index())]) continue;
            seen[static_cast<std::size_t>(w->index())] = 1;
            queue.push_back(w);
            edge e = adj->theEdge();
            t.edges[e->index()] = e;
            t.nodes[e->source()->index()] = e->source();
            t.nodes[e->target()->index()] = e->target();
          }
        }
        NodeExchangeU search(*inst);
        std::mt19937 generator(seed);
        search.generator = &generator;
        int total = 0;
        for (int pass = 0; pass < 3; ++pass) total += search.improve(t);
        EXPECT_TRUE(htest::checkTree(*inst, t).spansTerminals) << seed;
        std::vector<int> order;
        for (auto it = t.edges.begin(); it.valid(); ++it) order.push_back(it.info()->index());
        order.push_back(-1);
        for (auto it = t.nodes.begin(); it.valid(); ++it) order.push_back(it.info()->index());
        results.push_back(order);
        moves.push_back(total);
      }
      EXPECT_EQ(moves[0], moves[1]) << "seed " << seed << " equal moves " << allowEqual;
      EXPECT_EQ(results[0], results[1]) << "seed " << seed << " equal moves " << allowEqual;
    }
  }
}

// Pruning a given tree table: the non-terminal leaves go, repeatedly, and their weight is
// returned; the degrees are those of the table's tree.
TEST(NodeExchangeTest, PruneStripsTheTablesLeaves) {
  // 0 -1- 1 -2- 2 -4- 3 -8- 4, a branch 2 -16- 5; terminals 1 and 3.
  auto inst = htest::buildInstance(6, {{0, 1, 1}, {1, 2, 2}, {2, 3, 4}, {3, 4, 8}, {2, 5, 16}},
                                   {1, 3});
  NodeExchangeU search(*inst);
  NodeExchangeU::NodeTable nodes;
  NodeExchangeU::EdgeTable edges;
  for (int i = 0; i < 5; ++i) {
    edge e = edgeAt(*inst, i);
    edges[e->index()] = e;
    nodes[e->source()->index()] = e->source();
    nodes[e->target()->index()] = e->target();
  }
  EXPECT_DOUBLE_EQ(25.0, search.prune(nodes, edges, nullptr));
  EXPECT_EQ(2, edges.size());
  EXPECT_TRUE(edges.isDefined(edgeAt(*inst, 1)->index()));
  EXPECT_TRUE(edges.isDefined(edgeAt(*inst, 2)->index()));
}

// ---- dynamic tree ----

class DTreeTest : public ::testing::Test {
 protected:
  // Path 0 -e0(5)- 1 -e1(3)- 2 -e2(5)- 3 -e3(1)- 4, a branch 1 -e4(5)- 5, a chord 0 -e5(9)- 4.
  void SetUp() override {
    inst = htest::buildInstance(6, {{0, 1, 5}, {1, 2, 3}, {2, 3, 5}, {3, 4, 1}, {1, 5, 5}, {0, 4, 9}},
                                {0, 4});
    tree = std::make_unique<STPSolution>(*inst);
    for (int i : {0, 1, 2, 3, 4}) add(*tree, i);
  }
  void add(STPSolution& t, int i) {
    edge e = edgeAt(*inst, i);
    t.edges[e->index()] = e;
    t.nodes[e->source()->index()] = e->source();
    t.nodes[e->target()->index()] = e->target();
  }
  std::unique_ptr<STPInstance> inst;
  std::unique_ptr<STPSolution> tree;
};

TEST_F(DTreeTest, ConstructionSkipsCycleEdgesAndFindMaxBreaksTies) {
  {
    // With the chord the solution holds a cycle: one of its edges stays out.
    STPSolution withChord(*tree);
    add(withChord, 5);
    STPDTreeU cyc(*inst, withChord, nodeAt(*inst, 0));
    STPSolution out(*inst);
    cyc.createSolution(out);
    EXPECT_EQ(5, out.edges.size());
    EXPECT_TRUE(htest::checkTree(*inst, out).tree);
  }
  STPDTreeU dt(*inst, *tree, nodeAt(*inst, 0));
  EXPECT_EQ(nodeAt(*inst, 1), dt.findParent(nodeAt(*inst, 2)));
  EXPECT_EQ(nullptr, dt.findParent(nodeAt(*inst, 0)));
  EXPECT_EQ(edgeAt(*inst, 0), dt.findMax(nodeAt(*inst, 2), nodeAt(*inst, 0)));
  // Equal maxima on both sides of the common ancestor 1: v's side wins.
  EXPECT_EQ(edgeAt(*inst, 4), dt.findMax(nodeAt(*inst, 3), nodeAt(*inst, 5)));
  EXPECT_EQ(edgeAt(*inst, 2), dt.findMax(nodeAt(*inst, 5), nodeAt(*inst, 3)));
  // Equal maxima on one side: the one nearer the common ancestor.
  EXPECT_EQ(edgeAt(*inst, 0), dt.findMax(nodeAt(*inst, 3), nodeAt(*inst, 0)));
  EXPECT_EQ(edgeAt(*inst, 0), dt.findMax(nodeAt(*inst, 0), nodeAt(*inst, 3)));
  EXPECT_EQ(nullptr, dt.findMax(nodeAt(*inst, 3), nodeAt(*inst, 3)));
}

TEST_F(DTreeTest, LogsCancelAndRollbackRestoresTheTree) {
  STPDTreeU dt(*inst, *tree, nodeAt(*inst, 0));
  const std::int64_t degree1 = dt.getDegree(nodeAt(*inst, 1));
  // Cut and link again before a decision: nothing to undo.
  dt.cut(edgeAt(*inst, 4), false);
  dt.link(edgeAt(*inst, 4), false);
  dt.rollback();
  EXPECT_EQ(degree1, dt.getDegree(nodeAt(*inst, 1)));
  // Replace e2 by the chord, strip, then roll everything back.
  dt.cut(edgeAt(*inst, 2), false);
  dt.link(edgeAt(*inst, 5), false);
  dt.prune();
  dt.rollback();
  STPSolution out(*inst);
  dt.createSolution(out);
  EXPECT_EQ(5, out.edges.size());
  EXPECT_FALSE(out.edges.isDefined(edgeAt(*inst, 5)->index()));
  EXPECT_EQ(degree1, dt.getDegree(nodeAt(*inst, 1)));
  for (int i = 1; i <= 5; ++i) EXPECT_NE(nullptr, dt.findParent(nodeAt(*inst, i))) << i;
}

TEST_F(DTreeTest, PruneStripsNonTerminalChains) {
  STPDTreeU dt(*inst, *tree, nodeAt(*inst, 0));
  // Cutting e3 leaves 3 - 2 as a dangling non-terminal chain and 5 as a non-terminal leaf.
  dt.cut(edgeAt(*inst, 3), false);
  EXPECT_DOUBLE_EQ(0.0, dt.cutLeafs(nodeAt(*inst, 1)));
  EXPECT_DOUBLE_EQ(8.0, dt.prune());  // e2 (5) and e1 (3)
  // 5 hangs off 1, which is left with one edge: the chain goes on up to the terminal 0.
  EXPECT_DOUBLE_EQ(10.0, dt.cutLeafs(nodeAt(*inst, 5)));
  STPSolution out(*inst);
  dt.createSolution(out);
  EXPECT_EQ(0, out.edges.size());
}

TEST_F(DTreeTest, NodeRemovalHelpers) {
  STPDTreeU dt(*inst, *tree, nodeAt(*inst, 0));
  dt.buildNCAs();
  vgraph::NodeArray<vgraph::List<edge>> lists(inst->graph);
  dt.getNCAs(lists);
  // (0,1) and the chord (0,4) meet at 0; (1,2) and (1,5) at 1; (2,3) at 2; (3,4) at 3.
  EXPECT_EQ(2, lists[nodeAt(*inst, 0)].size());
  EXPECT_EQ(2, lists[nodeAt(*inst, 1)].size());
  EXPECT_EQ(1, lists[nodeAt(*inst, 3)].size());
  EXPECT_DOUBLE_EQ(5.0, dt.countBranch(nodeAt(*inst, 5)));  // stops at 1 (degree 3)
  EXPECT_DOUBLE_EQ(0.0, dt.countBranch(nodeAt(*inst, 4)));  // a terminal
  std::list<STPDTreeU::Candidate> candidates;
  std::list<node> parts;
  EXPECT_DOUBLE_EQ(13.0, dt.cutNode(nodeAt(*inst, 1), candidates, parts));
  EXPECT_EQ((std::list<node>{nodeAt(*inst, 2), nodeAt(*inst, 5), nodeAt(*inst, 0)}), parts);
  EXPECT_EQ(2u, candidates.size());
  EXPECT_EQ(nullptr, dt.findParent(nodeAt(*inst, 2)));
  dt.rollback();
  EXPECT_EQ(nodeAt(*inst, 1), dt.findParent(nodeAt(*inst, 2)));
}

// ---- shortest-path heuristic on the instance graph ----

TEST(HeurSPTest, ZeroCostEdgesStillJoinEveryTerminal) {
  auto inst = htest::buildInstance(5, {{0, 1, 0}, {1, 2, 0}, {2, 3, 4}, {3, 4, 0}}, {0, 2, 4});
  HeurSP sp;
  STPSolution t(*inst);
  EXPECT_DOUBLE_EQ(4.0, sp.construct(t, *inst, nodeAt(*inst, 0)));
  htest::TreeCheck c = htest::checkTree(*inst, t);
  EXPECT_TRUE(c.tree && c.spansTerminals);
}

// Terminals the root cannot reach stay out; a chosen set in two parts gives the largest double
// and leaves the spanning forest in the solution.
TEST(HeurSPTest, UnreachableTerminalsAndSplitChosenSets) {
  auto inst = htest::buildInstance(4, {{0, 1, 1}, {2, 3, 1}}, {0, 1, 3});
  HeurSP sp;
  STPSolution t(*inst);
  EXPECT_DOUBLE_EQ(1.0, sp.construct(t, *inst, nodeAt(*inst, 0)));
  vgraph::NodeSet chosen(inst->graph);
  for (int i : {0, 1, 2, 3}) chosen.insert(nodeAt(*inst, i));
  EXPECT_EQ(std::numeric_limits<double>::max(),
            sp.mstPrune(inst->graph, nodeAt(*inst, 0), t, inst->edgeWeight, inst->terminals, chosen));
  EXPECT_EQ(2, t.edges.size());
}

TEST(HeurSPTest, NonTerminalRootIsKeptAndChainsAreStripped) {
  // Root 2 is no terminal; terminals 0 and 4 hang off it; 5 - 6 is a non-terminal chain that
  // the shortest-path tree never takes.
  auto inst = htest::buildInstance(7, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {2, 5, 9}, {5, 6, 9}},
                                   {0, 4});
  HeurSP sp;
  STPSolution t(*inst);
  EXPECT_DOUBLE_EQ(4.0, sp.construct(t, *inst, nodeAt(*inst, 2)));
  EXPECT_TRUE(htest::checkTree(*inst, t).spansTerminals);
}

// A path-shaped tree of 10^5 nodes: every walk of the key-path, key-node and node-insertion
// searches must be iterative.
TEST(LocalSearchTest, DeepPathTreeDoesNotExhaustTheStack) {
  ParamsGuard guard;
  params.lsMstnodeinsrem = false;  // quadratic in the path length by design
  params.lsDtreenodeins = true;
  params.lsIterations = 1;
  const int n = 100000;
  htest::Edges edges;
  for (int i = 0; i + 1 < n; ++i) edges.emplace_back(i, i + 1, 2.0);
  edges.emplace_back(0, n / 2, 1.0);  // a shortcut the searches can use
  auto inst = htest::buildInstance(n, edges, {0, n / 4, n - 1});
  DiGraph& g = inst->digraph;
  STPHeuristics h(&g);
  // The tree: the whole path (no shortcut).
  Solution s(&g);
  std::vector<double> lp(static_cast<std::size_t>(g.graph.numberOfNodes()), 1.0);
  vgraph::EdgeArray<double> cost(g.graph, 1.0);
  for (edge a : g.graph.edges) cost[a] = g.arcWeight[a] < 1.5 ? 1e6 : 1.0;
  h.checkDuplicateSets = false;
  h.MSTrestricted(lp, &s, 0.5, cost, g.nodePrize, g.isTerminal);
  ASSERT_TRUE(s.valid);
  const double before = s.objective;
  EXPECT_DOUBLE_EQ(2.0 * (n - 1), before);
  h.localImprovementU(s);
  EXPECT_TRUE(s.valid);
  EXPECT_LT(s.objective, before);
  EXPECT_TRUE(htest::checkTree(*inst, s).spansTerminals);
}

// The best two-terminal tree of a prize-collecting graph: bases 0 and 3 (prizes 10 and 9)
// joined by their shortest path 0-1-2-3 (cost 3) beat every other pair.
TEST(EngineTest, TwoNodeSolutionJoinsTheBestPairOfBases) {
  auto inst = htest::buildInstance(5, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 6}, {0, 4, 7}},
                                   {}, {10, 0, 0, 9, 2});
  DiGraph& g = inst->digraph;
  STPHeuristics h(&g);
  Solution s(&g);
  h.twoNodeSolutions(&s);
  ASSERT_TRUE(s.valid);
  EXPECT_DOUBLE_EQ(3.0 + 2.0, s.objective);  // path cost plus the prize of node 4 left out
  for (int i : {0, 1, 2, 3}) EXPECT_GT(s.y[g.nodes[static_cast<std::size_t>(i)]], 0.5) << i;
  EXPECT_LT(s.y[g.nodes[4]], 0.5);
}

// The perturbed multi-start draws rand() once per arc and root (roots wrap around the list),
// and nothing else when local search is off.
TEST(EngineTest, PerturbedMultiStartDrawsOncePerArcAndRoot) {
  auto inst = htest::buildInstance(12, htest::randomGraph(9, 12, 25, 6), {0, 3, 5, 8});
  STPHeuristics h(&inst->digraph);
  const int arcs = inst->digraph.graph.numberOfEdges();
  std::srand(77);
  Solution best = h.multiStartAllTerminalsFreq(6, false, inst->digraph.arcWeight);
  const int next = std::rand();
  std::srand(77);
  for (int i = 0; i < 6 * arcs; ++i) std::rand();
  EXPECT_EQ(std::rand(), next);
  EXPECT_TRUE(best.valid);
  EXPECT_TRUE(htest::checkTree(*inst, best).spansTerminals);
}

}  // namespace

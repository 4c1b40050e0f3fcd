// The heuristic handler: the LP-guided arc weights of its four heuristics, and whole solves in
// which it runs at every node and hands trees to the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bnc/PCSTPInc.h"
#include "bnc/PCSTPSolver.h"
#include "model/DiGraph.h"
#include "model/Solution.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "tests/support/BruteForceSteiner.h"
#include "tests/support/DreyfusWagner.h"
#include "utility/ProgramOptions.h"

namespace {

using vgraph::edge;
using vgraph::node;

// Columns: node v at its list position, arc a at node count + its list position.
std::vector<double> numberColumns(DiGraph& g) {
  int c = 0;
  for (node v : g.graph.nodes) g.yVars[v] = c++;
  for (edge a : g.graph.edges) g.xVars[a] = c++;
  return std::vector<double>(static_cast<std::size_t>(c), 0.0);
}

// A square of unit edges: prizes 2 and 3 at opposite corners, or those corners as terminals.
auto squareInstance(bool prizeCollecting) {
  const htest::Edges edges = {{0, 1, 1.0}, {1, 2, 1.0}, {2, 3, 1.0}, {3, 0, 1.0}};
  return prizeCollecting ? htest::buildInstance(4, edges, {}, {2.0, 0.0, 3.0, 0.0})
                         : htest::buildInstance(4, edges, {0, 2});
}

// The arc from the first node to the second.
edge firstArc(DiGraph& g) {
  for (edge e : g.graph.edges) {
    if (e->source() == g.nodes[0] && e->target() == g.nodes[1]) return e;
  }
  return nullptr;
}

TEST(IncWeights, NodeModelOffsetsAndSchemesFollowTheRunNumber) {
  htest::ParamsGuard guard;
  params.woffset = -1.0;
  params.wscheme = -1;
  auto inst = htest::buildInstance(3, {{0, 1, 2.0}, {1, 2, 2.0}}, {0, 2});
  DiGraph& g = inst->digraph;
  PCSTPSolver solver(inst.get());
  PCSTPInc inc(solver);
  std::vector<double> point = numberColumns(g);
  const edge a = firstArc(g);
  ASSERT_NE(nullptr, a);
  point[static_cast<std::size_t>(g.yVars[g.nodes[0]])] = 0.2;
  point[static_cast<std::size_t>(g.yVars[g.nodes[1]])] = 0.6;
  const double m = g.minEdgeWeight;
  // Offsets 0, 0, 0.1, 0.1, 0.5, 0.5; schemes 0, 1, 0, 1, 0, 1 (1: mean of both ends).
  const double offsets[] = {0.0, 0.0, 0.1, 0.1, 0.5, 0.5};
  for (int r = 0; r < 6; ++r) {
    inc.weightsYSTPuniform(point, r);
    const double y = r % 2 == 1 ? 0.4 : 0.6;
    EXPECT_NEAR((1.0 - y + offsets[r]) * m, inc.weights[a], 1e-12) << "run " << r;
  }
  for (int r = 0; r < 4; ++r) {
    inc.weightsYPCSTPuniform(point, r);
    const double y = r % 2 == 1 ? 0.4 : 0.6;
    EXPECT_NEAR((1.0 - y + (r < 2 ? 0.1 : 0.5)) * m, inc.weights[a], 1e-12) << "run " << r;
  }
}

TEST(IncWeights, ArcModelUsesTheArcAndItsReverse) {
  auto inst = htest::buildInstance(3, {{0, 1, 4.0}, {1, 2, 2.0}}, {0, 2});
  DiGraph& g = inst->digraph;
  PCSTPSolver solver(inst.get());
  PCSTPInc inc(solver);
  std::vector<double> point = numberColumns(g);
  const edge a = firstArc(g);
  ASSERT_NE(nullptr, a);
  const edge back = g.oppositeArc[a];
  ASSERT_NE(nullptr, back);
  struct Case {
    double x, xBack, w0, w1, w2;
  };
  const Case cases[] = {
      {0.3, 0.5, (1 - 0.3 + 0.1) * 4, (1 - 0.5 + 0.1) * 4, (1 - 0.8 + 0.1) * 4},
      {0.6, 0.5, (1 - 0.6 + 0.1) * 4, (1 - 0.6 + 0.1) * 4, 0.1 * 4},
  };
  for (const Case& c : cases) {
    point[static_cast<std::size_t>(g.xVars[a])] = c.x;
    point[static_cast<std::size_t>(g.xVars[back])] = c.xBack;
    const double expected[] = {c.w0, c.w1, c.w2};
    for (int r = 0; r < 3; ++r) {
      inc.weightsSTP(point, r);
      EXPECT_NEAR(expected[r], inc.weights[a], 1e-12) << "x " << c.x << " run " << r;
    }
  }
}

// The node sets of the support trees: just above 0 and just below each distinct fractional
// value (nearly equal values count once), at most eight thresholds evenly picked, ascending.
TEST(IncSupport, ThresholdsTakeEachDistinctFractionalValue) {
  const double e = 1e-6;
  const double below = 0.5e-6;
  struct Case {
    const char* name;
    std::vector<double> lp;
    std::vector<double> thresholds;
  };
  std::vector<double> many;
  for (int i = 1; i <= 13; ++i) many.push_back(i / 14.0);
  const Case cases[] = {
      {"integral point", {0.0, 1.0, 1.0, 0.0}, {e}},
      {"fractions in any order, repeated", {0.5, 1.0, 0.25, 0.5, 0.0, 0.75}, {e, 0.25 - below, 0.5 - below, 0.75 - below}},
      {"nearly equal values count once", {0.3, 0.3 + 1e-8, 1.0 - 1e-8, 1e-8}, {e, 0.3 - below}},
      {"thirteen values: eight thresholds from the least to the greatest", many,
       {e, 1 / 14.0 - below, 3 / 14.0 - below, 5 / 14.0 - below, 7 / 14.0 - below, 9 / 14.0 - below,
        11 / 14.0 - below, 13 / 14.0 - below}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> got = PCSTPInc::supportThresholds(c.lp);
    ASSERT_EQ(c.thresholds.size(), got.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(c.thresholds[i], got[i], 1e-12) << "threshold " << i;
  }
}

// Support trees on small prize-collecting graphs, unrooted and rooted, from points that hold the
// artificial root at 1 as the model's points do: the candidate is a tree of the instance whose
// value, counted independently, is the one it reports and no better than the optimum, and a
// rooted tree holds the root. A point with every node at 1 always gives a tree.
TEST(IncSupport, SupportTreesAreTreesOfTheInstance) {
  htest::ParamsGuard guard;
  params.mipSupporttrees = true;
  struct Case {
    const char* name;
    bool rooted;
    double fractions;  // share of nodes at a random fraction; the others at 1 or 0 by halves
  };
  const Case cases[] = {
      {"unrooted, every node at 1", false, -1.0},
      {"unrooted, mixed point", false, 0.4},
      {"rooted, every node at 1", true, -1.0},
      {"rooted, mixed point", true, 0.4},
  };
  for (const Case& c : cases) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      const int n = 12;
      htest::Edges edges = htest::randomGraph(seed, n, 24, 9);
      std::mt19937 rng(seed);
      std::vector<double> prizes(static_cast<std::size_t>(n), 0.0);
      for (double& p : prizes) {
        if (rng() % 2 == 0) p = static_cast<double>(1 + rng() % 12);
      }
      const int root = c.rooted ? 0 : -1;
      if (c.rooted && prizes[0] == 0.0) prizes[0] = 1.0;
      auto inst = htest::buildInstance(n, edges, {}, prizes, root);
      DiGraph& g = inst->digraph;
      const double optimum = vtest::bruteForcePrizeCollecting(n, edges, prizes, root);
      PCSTPSolver solver(inst.get());
      PCSTPInc inc(solver);
      ASSERT_NE(nullptr, inc.supportHeuristics);
      std::vector<double> point = numberColumns(g);
      std::uniform_real_distribution<double> unit(0.05, 0.95);
      for (node v : g.graph.nodes) {
        double y = 1.0;
        if (c.fractions >= 0.0 && v != g.root && v != g.fixedRoot) {
          y = unit(rng) < c.fractions ? unit(rng) : (rng() % 2 == 0 ? 1.0 : 0.0);
        }
        point[static_cast<std::size_t>(g.yVars[v])] = y;
      }
      std::vector<double> lp(g.nodes.size(), 0.0);
      for (node v : g.graph.nodes) {
        const int i = g.nodeVarIndex[v];
        if (i >= 0) lp[static_cast<std::size_t>(i)] = point[static_cast<std::size_t>(g.yVars[v])];
      }
      inc.candidate.clearFull();
      inc.supportTrees(lp, true);
      if (c.fractions < 0.0) {
        ASSERT_TRUE(inc.candidate.valid) << "no tree from the whole node set";
      }
      if (!inc.candidate.valid) continue;
      ASSERT_TRUE(inc.candidate.isFeasible());
      const htest::TreeCheck check = htest::checkTree(*inst, inc.candidate);
      EXPECT_TRUE(check.tree);
      EXPECT_NEAR(check.cost, inc.candidate.getObjective(), 1e-6);
      EXPECT_GE(inc.candidate.getObjective(), optimum - 1e-6);
      EXPECT_TRUE(htest::holdsRoot(*inst, inc.candidate));
    }
  }
}

// Which runs of the heuristic also search the support's sub-instance, with mip.supportsearch 2
// on one thread: Steiner tree graphs on either model (unit-weight ones are solved on the
// node-only model), prize-collecting graphs on the arc-and-node model only, never with more
// threads or with the option off.
TEST(IncSupportSearch, DueOnSteinerGraphsOfEitherModel) {
  htest::ParamsGuard guard;
  struct Case {
    const char* name;
    bool prizeCollecting, nodeOnly;
    int level, threads;
    bool due;
  };
  const Case cases[] = {
      {"Steiner tree, arc-and-node model", false, false, 2, 1, true},
      {"Steiner tree, node-only model", false, true, 2, 1, true},
      {"prize-collecting, arc-and-node model", true, false, 2, 1, true},
      {"prize-collecting, node-only model", true, true, 2, 1, false},
      {"Steiner tree, node-only model, two threads", false, true, 2, 2, false},
      {"Steiner tree, node-only model, option off", false, true, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    params.mipSupportsearch = c.level;
    params.threads = c.threads;
    auto inst = squareInstance(c.prizeCollecting);
    PCSTPSolver solver(inst.get());
    PCSTPInc inc(solver);
    EXPECT_EQ(c.due, inc.supportSearchDue(c.nodeOnly, false, 1e9));
  }
}

// The nodes the support search takes from a point: every node above zero while they are no
// more than the cap or no more than four fifths of the point's nodes, else the cap nodes of the largest values and those tied with the last of
// them (an interior point gives each node a tiny value, and its whole support makes a search
// that ends open). The cap counts
// mip.supportsearch.cap points nodes per node of the best tree, at least kSupportMinNodes.
TEST(IncSupportSearch, FloorKeepsTheCapLargestValues) {
  htest::ParamsGuard guard;
  const double e = PCSTPInc::kSupportValue;
  struct Case {
    const char* name;
    std::vector<double> lp;
    std::size_t cap;
    std::size_t taken;
  };
  std::vector<double> interior(1000, 1e-4);
  for (std::size_t i = 0; i < 50; ++i) interior[i * 20] = 0.5 + i * 0.01;
  const Case cases[] = {
      {"no cap: every node above zero", {0.0, 1e-5, 0.3, 1.0, 1e-7}, 0, 3},
      {"support within the cap", {0.0, 1e-5, 0.3, 1.0}, 3, 3},
      {"support past the cap: the largest values", {0.2, 1e-5, 0.3, 1.0, 0.25, 1e-3}, 3, 3},
      {"ties with the cap-th value all come in", {0.5, 0.5, 0.2, 0.5, 1.0}, 2, 4},
      {"cap of one", {0.5, 0.7, 0.2}, 1, 1},
      {"support of half the nodes is not cut", {0.5, 0.7, 0.2, 0.0, 0.0, 0.0}, 1, 3},
      {"support of four fifths is not cut", {0.5, 0.7, 0.2, 0.4, 0.0}, 1, 4},
      {"five sixths", {0.5, 0.7, 0.2, 0.4, 0.3, 0.0}, 1, 1},
      {"interior point: the fifty large values", interior, 50, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double floor = PCSTPInc::supportFloor(c.lp, c.cap);
    EXPECT_GE(floor, e);
    const auto taken = static_cast<std::size_t>(std::count_if(c.lp.begin(), c.lp.end(), [&](double y) { return y > floor; }));
    EXPECT_EQ(c.taken, taken);
  }
  params.mipSupportsearchCap = 2.0;
  EXPECT_EQ(PCSTPInc::kSupportMinNodes, PCSTPInc::supportNodeCap(10));
  EXPECT_EQ(1400u, PCSTPInc::supportNodeCap(700));
  params.mipSupportsearchCap = 0.0;
  EXPECT_EQ(0u, PCSTPInc::supportNodeCap(700));
}

// After a search that did not close its sub-instance: a prize-collecting graph's next search
// takes the nodes above 0.1, then 0.2, then 0.4 of the LP point, and one more failure there
// stops the searches; a Steiner tree graph stops after its first; a closed search changes
// nothing. Each case feeds the searches' outcomes in order and lists the support value after
// each and whether the searches still run after the last.
TEST(IncSupportSearch, OpenSearchesRaiseTheSupportValueOnPrizeGraphs) {
  htest::ParamsGuard guard;
  params.mipSupportsearch = 1;
  params.threads = 1;
  struct Case {
    const char* name;
    bool prizeCollecting;
    std::vector<bool> proven;
    std::vector<double> values;
    bool searching;
  };
  const double first = PCSTPInc::kSupportValue;
  const Case cases[] = {
      {"prize-collecting, all closed", true, {true, true, true}, {first, first, first}, true},
      {"prize-collecting, one open", true, {false}, {0.1}, true},
      {"prize-collecting, open then closed", true, {false, true, true}, {0.1, 0.1, 0.1}, true},
      {"prize-collecting, open at every value", true, {false, false, false}, {0.1, 0.2, 0.4}, true},
      {"prize-collecting, open once more at 0.4", true, {false, false, false, false}, {0.1, 0.2, 0.4, 0.4}, false},
      {"Steiner tree, one open", false, {true, false}, {first, first}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto inst = squareInstance(c.prizeCollecting);
    PCSTPSolver solver(inst.get());
    PCSTPInc inc(solver);
    std::vector<double> values;
    for (bool proven : c.proven) {
      inc.supportSearchEnded(proven);
      values.push_back(inc.supportValue);
    }
    EXPECT_EQ(c.values, values);
    EXPECT_EQ(c.searching, inc.supportClosed);
    EXPECT_EQ(c.searching, inc.supportSearchDue(false, false, 1e9));
  }
}

// The extra starts of mip.heurshare: due on Steiner tree graphs with an open gap while the
// handler's starts have cost less than the share of the engine's LP work (the cost of one more
// start included).
TEST(IncShare, DueWhileTheGapIsOpenAndTheShareNotSpent) {
  htest::ParamsGuard guard;
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    bool prizeCollecting;
    double share, startsSpent, startsOfWork, incumbent, bound;  // work counted in starts
    bool due;
  };
  const Case cases[] = {
      {"open gap, 5 of 10 starts spent", false, 0.1, 5.0, 100.0, 20.0, 18.0, true},
      {"room for exactly one more start", false, 0.1, 9.0, 100.0, 20.0, 18.0, true},
      {"share spent", false, 0.1, 9.5, 100.0, 20.0, 18.0, false},
      {"option off", false, 0.0, 0.0, 100.0, 20.0, 18.0, false},
      {"gap closed", false, 0.1, 5.0, 100.0, 18.0, 18.0, false},
      {"no incumbent", false, 0.1, 5.0, 100.0, inf, 18.0, false},
      {"no bound", false, 0.1, 5.0, 100.0, 20.0, -inf, false},
      {"prize-collecting", true, 0.1, 5.0, 100.0, 20.0, 18.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    params.mipHeurshare = c.share;
    auto inst = squareInstance(c.prizeCollecting);
    PCSTPSolver solver(inst.get());
    PCSTPInc inc(solver);
    const double one = inc.startWork();
    ASSERT_GT(one, 0.0);
    inc.handlerWork = c.startsSpent * one;
    EXPECT_EQ(c.due, inc.shareRunDue(c.incumbent, c.bound, c.startsOfWork * one));
  }
}

// The extra starts build trees of the instance from any LP point, and their weights are the
// LP-guided ones times a factor from 1 to 1 + kShareNoise.
TEST(IncShare, StartsBuildTreesOnNoisyLpWeights) {
  htest::ParamsGuard guard;
  params.mipHeurshare = 0.1;
  params.mipLs = true;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    htest::Edges edges = htest::randomGraph(seed, 14, 30, 9);
    const std::vector<int> terminals{0, 3, 6, 9, 13};
    auto inst = htest::buildInstance(14, edges, terminals);
    const double opt = vtest::dreyfusWagner(14, edges, terminals);
    DiGraph& g = inst->digraph;
    PCSTPSolver solver(inst.get());
    PCSTPInc inc(solver);
    std::vector<double> point = numberColumns(g);
    std::mt19937 rng(seed);
    for (double& x : point) x = static_cast<double>(rng() % 5) / 4.0;
    inc.shareStarts(point, false, 1e12);
    ASSERT_TRUE(inc.candidate.isFeasible());
    const htest::TreeCheck check = htest::checkTree(*inst, inc.candidate);
    EXPECT_TRUE(check.tree);
    EXPECT_NEAR(check.cost, inc.candidate.getObjective(), 1e-6);
    EXPECT_GE(inc.candidate.getObjective(), opt - 1e-6);
    const vgraph::EdgeArray<double> noisy = inc.weights;
    inc.weightsSTP(point, 0);
    for (edge a : g.graph.edges) {
      EXPECT_GE(noisy[a], inc.weights[a] - 1e-12);
      EXPECT_LE(noisy[a], inc.weights[a] * (1.0 + PCSTPInc::kShareNoise) + 1e-12);
    }
    EXPECT_EQ(1, inc.shareRuns);
    // The share left allows many starts: kShareMaxStarts are counted.
    EXPECT_DOUBLE_EQ(PCSTPInc::kShareMaxStarts * inc.startWork(), inc.handlerWork);
  }
}

// The recombining weights: the graph's own on arcs between nodes of the incumbent (0-1-2) and
// of a heavier tree the handler keeps (0-3-2), kOutsideFactor times them on arcs at node 4,
// which neither tree holds; with no heavier tree kept there is nothing to recombine.
TEST(IncShare, RecombiningWeightsKeepTheUnionOfTwoTrees) {
  htest::ParamsGuard guard;
  auto inst = htest::buildInstance(
      5, {{0, 1, 1.0}, {1, 2, 1.0}, {0, 3, 2.0}, {3, 2, 2.0}, {0, 4, 3.0}, {4, 2, 3.0}, {1, 3, 5.0}}, {0, 2});
  DiGraph& g = inst->digraph;
  auto pathTree = [&](int middle) {
    Solution t(&g);
    t.clearFull();
    for (edge a : g.graph.edges) {
      const bool first = a->source() == g.nodes[0] && a->target() == g.nodes[middle];
      const bool second = a->source() == g.nodes[middle] && a->target() == g.nodes[2];
      if (first || second) t.x[a] = 1.0;
    }
    for (int v : {0, middle, 2}) t.y[g.nodes[v]] = 1.0;
    t.computeObjective();
    return t;
  };
  Solution light = pathTree(1);
  Solution heavy = pathTree(3);
  ASSERT_TRUE(light.isFeasible());
  ASSERT_TRUE(heavy.isFeasible());
  PCSTPSolver solver(inst.get());
  solver.setIncumbent(light);
  PCSTPInc inc(solver);
  inc.keepElite(light);
  EXPECT_FALSE(inc.recombineWeights());
  inc.keepElite(heavy);
  inc.keepElite(heavy);
  EXPECT_EQ(2u, inc.elite.size());
  ASSERT_TRUE(inc.recombineWeights());
  for (edge a : g.graph.edges) {
    const bool outside = a->source() == g.nodes[4] || a->target() == g.nodes[4];
    EXPECT_DOUBLE_EQ((outside ? PCSTPInc::kOutsideFactor : 1.0) * g.arcWeight[a], inc.weights[a])
        << a->source()->index() << " -> " << a->target()->index();
  }
}

// Counts, over every copy the engine makes of the handler, the runs a counter of the handler
// records (its LP-guided heuristic runs, or its extra starts).
class CountingInc : public mip::HeuristicHandler {
 public:
  CountingInc(std::unique_ptr<PCSTPInc> inner, std::shared_ptr<std::atomic<int>> runs,
              int PCSTPInc::*counter = &PCSTPInc::runs)
      : inner_(std::move(inner)), runs_(std::move(runs)), counter_(counter) {}
  void run(mip::HeuristicContext& ctx) override {
    const int before = (*inner_).*counter_;
    inner_->run(ctx);
    *runs_ += (*inner_).*counter_ - before;
  }
  std::unique_ptr<mip::HeuristicHandler> forThread(int thread) const override {
    std::unique_ptr<mip::HeuristicHandler> copy = inner_->forThread(thread);
    return std::make_unique<CountingInc>(
        std::unique_ptr<PCSTPInc>(static_cast<PCSTPInc*>(copy.release())), runs_, counter_);
  }

 private:
  std::unique_ptr<PCSTPInc> inner_;
  std::shared_ptr<std::atomic<int>> runs_;
  int PCSTPInc::*counter_;
};

// Whole solves in which every call past the regular runs makes extra starts (the share is the
// whole LP work): the proven optimum is the oracle's, and extra starts did run. Edges at
// terminals are dear (about 100 per terminal end on top of 100), so that the root leaves a gap.
TEST(IncShare, SolvesWithStartsAtEveryCallKeepTheOptimum) {
  htest::ParamsGuard guard;
  params.mipHeurshare = 1.0;
  params.mipHeuristic = true;
  params.mipRootheurcbfreq = 1;
  params.timelimit = 60;
  int total = 0;
  const int n = 50;
  const std::vector<int> terminals{0, 5, 10, 15, 20, 25, 30, 35, 40, 45};
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    htest::Edges edges = htest::randomGraph(seed, n, 200, 9);
    for (auto& e : edges) {
      const int ends = (std::get<0>(e) % 5 == 0 ? 1 : 0) + (std::get<1>(e) % 5 == 0 ? 1 : 0);
      std::get<2>(e) = 100.0 * (1 + ends) + std::get<2>(e);
    }
    auto inst = htest::buildInstance(n, edges, terminals);
    PCSTPSolver solver(inst.get());
    auto runs = std::make_shared<std::atomic<int>>(0);
    solver.heuristicHandlerFactory = [runs](PCSTPSolver& s) {
      return std::make_shared<CountingInc>(std::make_unique<PCSTPInc>(s), runs, &PCSTPInc::shareRuns);
    };
    solver.solve();
    Solution best = solver.getSolution();
    EXPECT_TRUE(best.isFeasible());
    EXPECT_NEAR(vtest::dreyfusWagner(n, edges, terminals), best.objective, 1e-6);
    total += runs->load();
  }
  EXPECT_GT(total, 0);
}

// The root throttle: which root calls run the heuristics. Calls are fed in order; each case gives
// the LP value of the call, the incumbent, whether separation found nothing, and the verdict.
TEST(IncRootThrottle, RunsAtFirstDoublingMovedAndFinalRounds) {
  htest::ParamsGuard guard;
  auto inst = htest::buildInstance(3, {{0, 1, 2.0}, {1, 2, 2.0}}, {0, 2});
  PCSTPSolver solver(inst.get());
  PCSTPInc inc(solver);
  const double inf = std::numeric_limits<double>::infinity();
  struct Call {
    double lp, incumbent;
    bool ending, due;
  };
  const Call calls[] = {
      {10.0, inf, false, true},    // 1: the first root LP
      {10.5, inf, false, true},    // 2: doubling schedule
      {11.0, inf, false, false},   // 3: no incumbent to measure progress against
      {11.0, 20.0, false, true},   // 4: doubling schedule (next due at 8)
      {12.0, 20.0, false, false},  // 5: closed 1/9 of 11 -> 20
      {13.5, 20.0, false, true},   // 6: closed 2.5/9 >= a quarter
      {13.6, 20.0, false, false},  // 7: barely moved
      {13.7, 20.0, false, true},   // 8: doubling schedule (next due at 16)
      {13.7, 13.7, false, false},  // 9: nothing left to close
      {13.7, 20.0, true, true},    // 10: separation found nothing: the final root LP
      {13.8, 20.0, false, false},  // 11
  };
  int number = 0;
  for (const Call& c : calls) {
    ++number;
    inc.rootCalls = number;
    const bool due = inc.rootRunDue(c.lp, c.incumbent, c.ending);
    EXPECT_EQ(c.due, due) << "root call " << number;
    if (due) {
      ++inc.rootRuns;
      inc.lastRootValue = c.lp;
    }
  }
}

// Below the root: the node calls that run the heuristics, fed one by one after one root run.
// The gap between runs grows by the increment per run of the copy (100, 120, 130, ...), so
// runs get rarer; a frozen frequency (heuristic mode) or no increment keeps the base gap.
TEST(IncNodeFrequency, GapGrowsWithTheRuns) {
  htest::ParamsGuard guard;
  auto inst = htest::buildInstance(3, {{0, 1, 2.0}, {1, 2, 2.0}}, {0, 2});
  struct Case {
    const char* name;
    int base, increment;
    bool heuristicMode;
    std::vector<int> firstRuns;  // the node calls of the first runs
    int runsIn20000;             // runs in the first 20,000 node calls
  };
  const Case cases[] = {
      {"growing", 100, 10, false, {100, 220, 350, 490, 640}, 53},
      {"no increment", 100, 0, false, {100, 200, 300, 400, 500}, 200},
      {"frozen in heuristic mode", 100, 10, true, {100, 200, 300, 400, 500}, 200},
      {"every call", 1, 0, false, {1, 2, 3, 4, 5}, 20000},
      {"uniform weights, growing", 1000, 10, false, {1000, 2020, 3050, 4090, 5140}, 18},
      {"none", 0, 10, false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    params.mipHeurcbfreq = c.base;
    PCSTPSolver solver(inst.get());
    solver.heurcbfreqinc = c.increment;
    solver.heuristicMode = c.heuristicMode;
    PCSTPInc inc(solver);
    inc.runs = 1;  // the root ran once
    std::vector<int> ran;
    for (int call = 1; call <= 20000; ++call) {
      if (!inc.nodeRunDue()) continue;
      ran.push_back(call);
      ++inc.runs;
      inc.nodeRunMade();
    }
    const std::size_t shown = std::min(ran.size(), c.firstRuns.size());
    EXPECT_EQ(c.firstRuns, std::vector<int>(ran.begin(), ran.begin() + static_cast<long>(shown)));
    EXPECT_EQ(c.runsIn20000, static_cast<int>(ran.size()));
  }
}

// Solves of small random instances with the heuristic at every node and at the root (every
// round the root throttle allows):
// the proven optimum is the oracle's, and the handler's trees never spoil the bound.
TEST(IncSolve, HeuristicAtEveryNodeKeepsTheOptimum) {
  htest::ParamsGuard guard;
  params.mipHeurcbfreq = 1;
  params.mipRootheurcbfreq = 1;
  params.mipHeuristic = true;
  params.timelimit = 60;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    htest::Edges edges = htest::randomGraph(seed, 14, 30, 9);
    const std::vector<int> terminals{0, 3, 6, 9, 13};
    auto inst = htest::buildInstance(14, edges, terminals);
    const double opt = vtest::dreyfusWagner(14, edges, terminals);
    PCSTPSolver solver(inst.get());
    int runs = 0;
    solver.heuristicHandlerFactory = [&runs](PCSTPSolver& s) {
      ++runs;
      return makePCSTPInc(s);
    };
    solver.solve();
    Solution best = solver.getSolution();
    EXPECT_TRUE(best.isFeasible());
    EXPECT_NEAR(opt, best.objective, 1e-6);
    EXPECT_LE(best.bound, opt + 1e-6);
  }
}

// Frequency 0 runs no LP-guided heuristic, at the root neither (the root calls the handler after
// every fractional LP of its cut loop); frequency 1 on the same instances shows that the count
// sees the runs there are.
TEST(IncSolve, FrequencyZeroRunsNoHeuristicAnywhere) {
  htest::ParamsGuard guard;
  params.mipRootheurcbfreq = 1;
  params.mipHeuristic = true;
  params.timelimit = 60;
  struct Case {
    int frequency;
    bool runs;
  };
  for (const Case c : {Case{0, false}, Case{1, true}}) {
    SCOPED_TRACE(c.frequency);
    params.mipHeurcbfreq = c.frequency;
    int total = 0;
    for (unsigned seed = 1; seed <= 3; ++seed) {
      htest::Edges edges = htest::randomGraph(seed, 40, 120, 9);
      const std::vector<int> terminals{0, 5, 10, 15, 20, 25, 30, 35};
      auto inst = htest::buildInstance(40, edges, terminals);
      PCSTPSolver solver(inst.get());
      auto runs = std::make_shared<std::atomic<int>>(0);
      solver.heuristicHandlerFactory = [runs](PCSTPSolver& s) {
        return std::make_shared<CountingInc>(std::make_unique<PCSTPInc>(s), runs);
      };
      solver.solve();
      EXPECT_NEAR(vtest::dreyfusWagner(40, edges, terminals), solver.getSolution().objective, 1e-6);
      total += runs->load();
    }
    EXPECT_EQ(c.runs, total > 0) << total << " runs";
  }
}

}  // namespace

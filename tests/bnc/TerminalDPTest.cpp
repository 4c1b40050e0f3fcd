// The dynamic programs over terminal subsets (the plain one and the pruned label-setting one)
// against independent optima (Dreyfus-Wagner and the CBC flow model of tests/support, which
// share no code with them), with their trees checked apart from the programs' own checks:
// random instances (ties, zero weights), the edge cases (two and three terminals, terminals not
// joined, zero weights and their cycles, parallel edges, every node a terminal), instances
// reduced as a run reduces them (the tree priced with the fixed cost), the pruned program
// against the plain one with more terminals, their limits (terminals, memory, deadline,
// processor time), and rooted prize-collecting instances (plain program) against the
// exhaustive and the CBC prize-collecting optima.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "bnc/TerminalDP.h"
#include "bnc/TerminalDPPruned.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "tests/reductions/ReductionFixture.h"
#include "tests/support/BruteForceSteiner.h"
#include "tests/support/CbcSteiner.h"
#include "tests/support/DreyfusWagner.h"
#include "utility/Deadline.h"

namespace {

using Edges = std::vector<std::tuple<int, int, double>>;
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Run {
  TerminalDP::Outcome outcome;
  std::unique_ptr<STPInstance> instance;
  std::unique_ptr<Solution> tree;
};

enum class Kind { Plain, Pruned };
constexpr Kind kKinds[] = {Kind::Plain, Kind::Pruned};
const char* kindName(Kind kind) { return kind == Kind::Plain ? "plain" : "pruned"; }

// Limits of a run.
struct Limits {
  int maxTerminals = 14;
  double maxBytes = 1e9;
  bool pastDeadline = false;
  double cpuSeconds = 0.0;
  bool ascentBound = true;  // the pruned program's
};

template <class Program>
TerminalDP::Outcome runWith(const DiGraph& g, Solution& tree, const Limits& limits, double* value) {
  Program program(g);
  if constexpr (std::is_same_v<Program, TerminalDPPruned>) program.ascentBound = limits.ascentBound;
  program.maxTerminals = limits.maxTerminals;
  program.maxBytes = limits.maxBytes;
  if (limits.pastDeadline) program.deadline = Deadline::in(-1.0);
  program.cpuSeconds = limits.cpuSeconds;
  const TerminalDP::Outcome outcome = program.solve(tree);
  if (value != nullptr) *value = program.value();
  return outcome;
}

// The program of that kind with these limits: the outcome, and the optimum without the fixed
// cost when solved.
TerminalDP::Outcome runLimited(Kind kind, const DiGraph& g, Solution& tree, const Limits& limits,
                               double* value = nullptr) {
  return kind == Kind::Plain ? runWith<TerminalDP>(g, tree, limits, value)
                             : runWith<TerminalDPPruned>(g, tree, limits, value);
}

// With the default limits, the plain program up to `plainTerminals`.
TerminalDP::Outcome runProgram(Kind kind, const DiGraph& g, Solution& tree, double* value = nullptr,
                               int plainTerminals = 14) {
  Limits limits;
  limits.maxTerminals = kind == Kind::Plain ? plainTerminals : 64;
  return runLimited(kind, g, tree, limits, value);
}

// With prizes: a prize-collecting instance, rooted at `root`. A solved run's tree is priced at
// the program's value with the fixed cost.
Run solve(int n, const Edges& edges, const std::vector<int>& terminals, const std::vector<double>& prizes = {},
          int root = -1, Kind kind = Kind::Plain) {
  Run r;
  r.instance = htest::buildInstance(n, edges, terminals, prizes, root);
  r.tree = std::make_unique<Solution>(&r.instance->digraph);
  double value = 0.0;
  r.outcome = runProgram(kind, r.instance->digraph, *r.tree, &value);
  if (r.outcome == TerminalDP::Outcome::Solved) {
    EXPECT_NEAR(r.tree->objective, value + r.instance->digraph.fixedCost, 1e-6);
  }
  return r;
}

// The same graph with every weight one lower: zero weights and many ties.
Edges lowered(Edges edges) {
  for (auto& e : edges) std::get<2>(e) -= 1.0;
  return edges;
}

// A solved run: its tree is a tree of the instance that joins every terminal, priced as the
// independent look prices it, with objective = bound = the optimum.
void expectOptimalTree(const Run& r, double optimum, const std::string& what) {
  ASSERT_EQ(TerminalDP::Outcome::Solved, r.outcome) << what << ": " << name(r.outcome);
  const htest::TreeCheck check = htest::checkTree(*r.instance, *r.tree);
  EXPECT_TRUE(check.tree) << what;
  EXPECT_TRUE(check.spansTerminals) << what;
  EXPECT_NEAR(optimum, check.cost, 1e-6) << what;
  EXPECT_NEAR(optimum, r.tree->objective, 1e-6) << what;
  EXPECT_EQ(r.tree->objective, r.tree->bound) << what;
  EXPECT_TRUE(r.tree->valid) << what;
}

// Terminals 0..k-1 of a random connected graph.
std::vector<int> firstNodes(int k) {
  std::vector<int> t;
  for (int i = 0; i < k; ++i) t.push_back(i);
  return t;
}

TEST(TerminalDP, RandomInstancesReachTheDreyfusWagnerOptimum) {
  struct Shape {
    int n, m, k, maxWeight;
  };
  // Few weight values make ties; large ranges make unique optima; up to 11 terminals.
  const Shape shapes[] = {{8, 12, 2, 5},   {10, 20, 3, 3},   {12, 30, 4, 100}, {20, 40, 5, 2},
                          {25, 60, 7, 50}, {30, 45, 8, 4},   {40, 90, 9, 1000}, {18, 50, 11, 7},
                          {12, 25, 12, 9}, {60, 150, 10, 3}};
  for (unsigned seed = 1; seed <= 6; ++seed) {
    for (const Shape& s : shapes) {
      std::ostringstream what;
      what << "seed " << seed << " n " << s.n << " m " << s.m << " k " << s.k;
      // Terminals spread over the node numbers: every third node, wrapping around.
      std::vector<int> terminals;
      for (int i = 0; i < s.k; ++i) terminals.push_back((i * 3 + static_cast<int>(seed)) % s.n);
      std::sort(terminals.begin(), terminals.end());
      terminals.erase(std::unique(terminals.begin(), terminals.end()), terminals.end());
      const Edges drawn = htest::randomGraph(seed, s.n, s.m, s.maxWeight);
      for (const Edges& edges : {drawn, lowered(drawn)}) {
        const double optimum = vtest::dreyfusWagner(s.n, edges, terminals);
        for (Kind kind : kKinds) {
          expectOptimalTree(solve(s.n, edges, terminals, {}, -1, kind), optimum, what.str() + " " + kindName(kind));
        }
      }
    }
  }
}

TEST(TerminalDP, RandomInstancesReachTheFlowModelOptimum) {
  for (unsigned seed = 11; seed <= 16; ++seed) {
    const int n = 24;
    const Edges edges = htest::randomGraph(seed, n, 50, seed % 2 ? 20 : 3);
    const std::vector<int> terminals = {0, 3, 7, 11, 14, 19, 23};
    const double optimum = vtest::cbcSteinerOptimum(n, edges, terminals);
    for (Kind kind : kKinds) {
      expectOptimalTree(solve(n, edges, terminals, {}, -1, kind), optimum, "seed " + std::to_string(seed) + " " + kindName(kind));
    }
  }
}

TEST(TerminalDP, EdgeCases) {
  struct Case {
    const char* name;
    int n;
    Edges edges;
    std::vector<int> terminals;
    double optimum;
  };
  const Case cases[] = {
      // Two terminals: the shortest path, not the direct edge.
      {"two terminals", 4, {{0, 1, 10}, {0, 2, 3}, {2, 3, 3}, {3, 1, 3}}, {0, 1}, 9},
      // Two adjacent terminals with nothing else to gain.
      {"adjacent terminals", 2, {{0, 1, 4}}, {0, 1}, 4},
      // Three terminals around a centre node that is no terminal.
      {"three terminals, Steiner node", 4, {{0, 3, 2}, {1, 3, 2}, {2, 3, 2}, {0, 1, 3}, {1, 2, 3}, {0, 2, 3}},
       {0, 1, 2}, 6},
      // A terminal on the path between two others.
      {"terminal in the middle", 3, {{0, 1, 1}, {1, 2, 1}, {0, 2, 5}}, {0, 1, 2}, 2},
      // Zero weights, among them a zero cycle 1-2-3 that the paths can run around.
      {"zero-weight cycle", 6, {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 1, 0}, {3, 4, 0}, {4, 5, 2}, {0, 5, 3}},
       {0, 4, 5}, 2},
      // Every edge weighs 0: value 0, and still a tree (no cycle, no stray leaf).
      {"all zero", 5, {{0, 1, 0}, {1, 2, 0}, {2, 0, 0}, {2, 3, 0}, {3, 4, 0}, {4, 0, 0}}, {0, 3}, 0},
      // Parallel edges (as contractions leave them): the cheaper one counts.
      {"parallel edges", 3, {{0, 1, 7}, {0, 1, 2}, {1, 2, 5}, {2, 1, 1}}, {0, 2}, 3},
      // Every node is a terminal: a minimum spanning tree.
      {"all nodes terminals", 5, {{0, 1, 1}, {1, 2, 2}, {2, 3, 1}, {3, 4, 2}, {4, 0, 1}, {0, 2, 3}},
       {0, 1, 2, 3, 4}, 5},
      // Real weights.
      {"real weights", 4, {{0, 1, 0.25}, {1, 2, 0.5}, {2, 3, 0.125}, {0, 3, 1.5}}, {0, 3}, 0.875},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NEAR(c.optimum, vtest::dreyfusWagner(c.n, c.edges, c.terminals), 1e-9) << "the case itself";
    for (Kind kind : kKinds) expectOptimalTree(solve(c.n, c.edges, c.terminals, {}, -1, kind), c.optimum, kindName(kind));
  }
}

TEST(TerminalDP, RunsThatGiveNoTreeLeaveTheTreeAsItWas) {
  const Edges path = {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}};
  const Edges random = htest::randomGraph(5, 60, 150, 20);
  struct Case {
    const char* name;
    int n;
    Edges edges;
    std::vector<int> terminals;
    Limits limits;
    TerminalDP::Outcome expected;
  };
  const Case cases[] = {
      {"terminals not joined", 4, {{0, 1, 1}, {2, 3, 1}}, {0, 3}, {}, TerminalDP::Outcome::Disconnected},
      {"one terminal", 4, path, {2}, {}, TerminalDP::Outcome::NotSteiner},
      {"over the terminal limit", 4, path, {0, 1, 3}, {2, 1e9, false, 0.0}, TerminalDP::Outcome::TooLarge},
      {"over the memory limit", 4, path, {0, 1, 3}, {14, 10, false, 0.0}, TerminalDP::Outcome::TooLarge},
      {"deadline passed", 4, path, {0, 1, 3}, {14, 1e9, true, 0.0}, TerminalDP::Outcome::TimeUp},
      // A processor-time budget that is spent at once ends the run as the deadline does.
      {"processor time spent", 60, random, firstNodes(10), {14, 1e9, false, 1e-9}, TerminalDP::Outcome::TimeUp},
      // Tables (labels) that outgrow the limit on the way (the pruned program's without the
      // ascent's bound, which leaves it few enough labels to finish here).
      {"memory runs out", 60, random, firstNodes(10), {14, 3e4, false, 0.0, false}, TerminalDP::Outcome::TooLarge},
  };
  for (Kind kind : kKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + kindName(kind));
      auto inst = htest::buildInstance(c.n, c.edges, c.terminals);
      Solution tree(&inst->digraph);
      tree.objective = 123.0;
      const TerminalDP::Outcome outcome = runLimited(kind, inst->digraph, tree, c.limits);
      EXPECT_EQ(c.expected, outcome) << name(outcome);
      EXPECT_EQ(123.0, tree.objective);
      EXPECT_FALSE(tree.valid);
    }
    // With time enough the same instance is solved.
    const Edges edges = htest::randomGraph(5, 60, 150, 20);
    auto inst = htest::buildInstance(60, edges, firstNodes(10));
    Solution tree(&inst->digraph);
    EXPECT_EQ(TerminalDP::Outcome::Solved, runLimited(kind, inst->digraph, tree, {14, 1e9, false, 60.0}))
        << kindName(kind);
    // A transformed MWCS instance (a prize on nearly every node) is for neither program, a
    // prize-collecting one not for the pruned program.
    auto mwcs = htest::buildInstance(4, path, {}, {5.0, 0.0, 0.0, 5.0});
    mwcs->transformedFromMWCS = true;
    Solution mwcsTree(&mwcs->digraph);
    EXPECT_EQ(TerminalDP::Outcome::NotSteiner, runLimited(kind, mwcs->digraph, mwcsTree, {})) << kindName(kind);
    if (kind == Kind::Pruned) {
      auto pc = htest::buildInstance(4, path, {0, 3}, {5.0, 0.0, 0.0, 5.0});
      Solution pcTree(&pc->digraph);
      EXPECT_EQ(TerminalDP::Outcome::NotSteiner, runLimited(kind, pc->digraph, pcTree, {}));
    }
  }
}

// Shapes with more terminals than the plain program takes by default, on graphs where it still
// runs quickly: each drawn graph and its copy with the lowest weights set to 0, with the plain
// program's optimum, handed to `check(n, edges, terminals, optimum, what)`.
struct ManyTerminalShape {
  int n, m, k, maxWeight;
};

template <typename Check>
void forManyTerminalGraphs(std::initializer_list<ManyTerminalShape> shapes, Check check) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    for (const ManyTerminalShape& s : shapes) {
      const Edges drawn = htest::randomGraph(seed, s.n, s.m, s.maxWeight);
      std::vector<int> terminals;
      for (int i = 0; i < s.k; ++i) terminals.push_back((i * 2 + static_cast<int>(seed)) % s.n);
      for (const Edges& edges : {drawn, lowered(drawn)}) {
        std::ostringstream what;
        what << "seed " << seed << " n " << s.n << " k " << s.k << " lowest weight " << std::get<2>(edges.front());
        auto inst = htest::buildInstance(s.n, edges, terminals);
        Solution plain(&inst->digraph);
        double optimum = 0.0;
        ASSERT_EQ(TerminalDP::Outcome::Solved, runProgram(Kind::Plain, inst->digraph, plain, &optimum, 20)) << what.str();
        check(s.n, edges, terminals, optimum, what.str());
      }
    }
  }
}

// The pruned program reaches the plain program's optimum; ties and zero weights included.
TEST(TerminalDP, PrunedProgramReachesThePlainOptimumWithMoreTerminals) {
  forManyTerminalGraphs({{30, 60, 15, 2}, {40, 70, 16, 10}, {36, 90, 15, 1000}, {25, 40, 16, 3}},
                        [](int n, const Edges& edges, const std::vector<int>& terminals, double optimum,
                           const std::string& what) {
                          expectOptimalTree(solve(n, edges, terminals, {}, -1, Kind::Pruned), optimum, what);
                        });
}

// Sparse shapes like the ones the pruned program is for, each against the plain program: grids
// with holes (removed nodes are left over alone, not joined to anything), with uniform weights
// (many ties among the labels and the replacement trees that drop them), weights 0 and 1, and
// random weights; and terminals hung on a grid by heavy edges to a few nodes each (routing
// groups: the labels' costs tie in their heavy part, the light part decides).
TEST(TerminalDP, PrunedProgramReachesThePlainOptimumOnGridsAndGroups) {
  struct Shape {
    const char* name;
    int width, height;
    int holeEvery;   // every such node in both directions is a hole (0: none)
    int maxWeight;   // 1: uniform; 0: weights 0 and 1
    int terminals;
    bool groups;     // terminals are extra nodes joined by weight 1000 edges to 3 grid nodes
  };
  const Shape shapes[] = {
      {"uniform grid with holes", 8, 8, 3, 1, 14, false},
      {"0/1 grid with holes", 8, 7, 3, 0, 13, false},
      {"random grid with holes", 9, 7, 4, 20, 14, false},
      {"uniform grid", 6, 6, 0, 1, 15, false},
      {"groups on a grid", 6, 6, 0, 5, 12, true},
      {"groups on a uniform grid with holes", 7, 6, 3, 1, 11, true},
  };
  for (unsigned seed = 1; seed <= 3; ++seed) {
    for (const Shape& s : shapes) {
      std::mt19937 rng(seed * 7919u + static_cast<unsigned>(s.width * 31 + s.terminals));
      auto weight = [&]() -> double {
        if (s.maxWeight == 0) return static_cast<double>(rng() % 2);
        return s.maxWeight == 1 ? 1.0 : static_cast<double>(1 + rng() % static_cast<unsigned>(s.maxWeight));
      };
      auto id = [&](int x, int y) { return y * s.width + x; };
      auto hole = [&](int x, int y) { return s.holeEvery > 0 && x % s.holeEvery == 1 && y % s.holeEvery == 1; };
      Edges edges;
      std::vector<int> open;
      for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
          if (hole(x, y)) continue;
          open.push_back(id(x, y));
          if (x + 1 < s.width && !hole(x + 1, y)) edges.emplace_back(id(x, y), id(x + 1, y), weight());
          if (y + 1 < s.height && !hole(x, y + 1)) edges.emplace_back(id(x, y), id(x, y + 1), weight());
        }
      }
      int n = s.width * s.height;
      std::vector<int> terminals;
      std::shuffle(open.begin(), open.end(), rng);
      for (int i = 0; i < s.terminals; ++i) {
        if (!s.groups) {
          terminals.push_back(open[static_cast<std::size_t>(i)]);
          continue;
        }
        const int t = n++;
        terminals.push_back(t);
        for (int j = 0; j < 3; ++j) edges.emplace_back(t, open[rng() % open.size()], 1000.0);
      }
      std::ostringstream what;
      what << s.name << " seed " << seed;
      auto inst = htest::buildInstance(n, edges, terminals);
      Solution plain(&inst->digraph);
      double optimum = 0.0;
      ASSERT_EQ(TerminalDP::Outcome::Solved, runProgram(Kind::Plain, inst->digraph, plain, &optimum, 20)) << what.str();
      expectOptimalTree(solve(n, edges, terminals, {}, -1, Kind::Pruned), optimum, what.str());
    }
  }
}

// A tree known before bounds the pruned program's labels: at the optimum's own value (the
// tightest a real tree can give, ties and zero weights included) the program still ends with
// an optimal tree; a value above its heuristic trees changes nothing.
TEST(TerminalDP, PrunedProgramBoundedByAKnownTreeKeepsTheOptimum) {
  forManyTerminalGraphs({{30, 60, 15, 2}, {40, 70, 16, 10}, {36, 90, 15, 1000}, {25, 40, 12, 3}},
                        [](int n, const Edges& edges, const std::vector<int>& terminals, double optimum,
                           const std::string& what) {
                          for (const double known : {optimum, optimum * 2.0 + 1.0}) {
                            ::Run r;
                            r.instance = htest::buildInstance(n, edges, terminals);
                            r.tree = std::make_unique<Solution>(&r.instance->digraph);
                            TerminalDPPruned program(r.instance->digraph);
                            program.knownTree = known;
                            r.outcome = program.solve(*r.tree);
                            expectOptimalTree(r, optimum + r.instance->digraph.fixedCost,
                                              what + " known " + std::to_string(known));
                            EXPECT_LE(program.upperBound(), known) << what;
                          }
                        });
}

// The dual ascent's bound on the labels (`ascentBound`): with the tightest limit a real tree
// gives (a known tree at the optimum's value; ties and zero weights included) the program ends
// with an optimal tree with the bound on and off, and over the table the bound leaves fewer
// labels (random graphs of 25-40 nodes, weights up to 2-1,000; a wrong cut would lose the
// optimum here first).
TEST(TerminalDP, PrunedProgramWithTheAscentBoundKeepsTheOptimum) {
  std::size_t labelsOn = 0;
  std::size_t labelsOff = 0;
  forManyTerminalGraphs({{30, 60, 15, 2}, {40, 70, 16, 10}, {36, 90, 15, 1000}, {25, 40, 12, 3}, {40, 60, 14, 100}},
                        [&](int n, const Edges& edges, const std::vector<int>& terminals, double optimum,
                            const std::string& what) {
                          for (const bool ascent : {true, false}) {
                            ::Run r;
                            r.instance = htest::buildInstance(n, edges, terminals);
                            r.tree = std::make_unique<Solution>(&r.instance->digraph);
                            TerminalDPPruned program(r.instance->digraph);
                            program.knownTree = optimum;
                            program.ascentBound = ascent;
                            r.outcome = program.solve(*r.tree);
                            expectOptimalTree(r, optimum + r.instance->digraph.fixedCost,
                                              what + (ascent ? " with" : " without") + " the ascent");
                            (ascent ? labelsOn : labelsOff) += program.labels();
                          }
                        });
  EXPECT_LT(labelsOn, labelsOff);
}

// Reduced as a run reduces them: the program sees the smaller working graph (with the
// parallel edges that contractions leave), and its tree with the fixed cost is the optimum of
// the instance as read.
TEST(TerminalDP, ReducedInstancesKeepTheOptimumWithTheFixedCost) {
  int contracted = 0;
  for (unsigned seed = 1; seed <= 30; ++seed) {
    const redtest::EdgeListInstance g = redtest::randomInstance(seed, 10, 18, seed % 2 ? 3 : 9);
    const double optimum = vtest::dreyfusWagner(g.n, g.edges, g.terminals);
    if (!std::isfinite(optimum)) continue;
    auto inst = redtest::makeInstance(g);
    redtest::reduceLikeTheDriver(*inst);
    inst->calcRealTerminals();
    if (inst->terminals.size() < 2) continue;  // the run solves these without a search
    if (inst->fixedCost > 0) ++contracted;
    inst->createDiGraphs(nullptr);
    for (Kind kind : kKinds) {
      SCOPED_TRACE(std::string("seed ") + std::to_string(seed) + " " + kindName(kind));
      Solution tree(&inst->digraph);
      double value = 0.0;
      ASSERT_EQ(TerminalDP::Outcome::Solved, runProgram(kind, inst->digraph, tree, &value));
      EXPECT_NEAR(optimum, tree.objective, 1e-6);
      EXPECT_NEAR(optimum, value + inst->fixedCost, 1e-6);
      EXPECT_EQ(tree.objective, tree.bound);
    }
  }
  EXPECT_GT(contracted, 3) << "the reductions fixed edges on some instances";
}

// Prize-collecting: the program's terminals are the prize nodes (and a fixed root); its tree
// holds the fixed root, is a tree of the instance and is priced (edges plus the prizes left
// out) as the independent look prices it, at the optimum. root -1: unrooted.
Run solvePrizeCollecting(int n, const Edges& edges, const std::vector<double>& prizes, int root) {
  return solve(n, edges, {}, prizes, root);
}

void expectOptimalPrizeTree(const Run& r, double optimum, const std::string& what) {
  ASSERT_EQ(TerminalDP::Outcome::Solved, r.outcome) << what << ": " << name(r.outcome);
  const htest::TreeCheck check = htest::checkTree(*r.instance, *r.tree);
  EXPECT_TRUE(check.tree) << what;
  EXPECT_TRUE(htest::holdsRoot(*r.instance, *r.tree)) << what;
  EXPECT_NEAR(optimum, check.cost, 1e-6) << what;
  EXPECT_NEAR(optimum, r.tree->objective, 1e-6) << what;
  EXPECT_EQ(r.tree->objective, r.tree->bound) << what;
  EXPECT_TRUE(r.tree->valid) << what;
}

// Prizes on a few nodes (every `every`-th one from `offset`), from 1 to maxPrize: small prizes
// are mostly not worth their paths, large ones mostly are.
std::vector<double> somePrizes(unsigned seed, int n, int every, int maxPrize) {
  std::vector<double> prizes(static_cast<std::size_t>(n), 0.0);
  for (int v = static_cast<int>(seed) % every; v < n; v += every) {
    prizes[static_cast<std::size_t>(v)] = 1.0 + static_cast<double>((seed * 7919u + static_cast<unsigned>(v) * 104729u) % static_cast<unsigned>(maxPrize));
  }
  return prizes;
}

TEST(TerminalDP, PrizeCollectingInstancesReachTheOptimum) {
  struct Shape {
    int n, m, every, maxWeight, maxPrize;
  };
  // Small graphs against the exhaustive optimum, prizes below, near and above the weights;
  // odd seeds unrooted.
  const Shape small[] = {{8, 12, 2, 5, 3}, {10, 18, 3, 10, 12}, {12, 24, 2, 6, 20}, {14, 20, 3, 9, 9}};
  for (unsigned seed = 1; seed <= 6; ++seed) {
    for (const Shape& s : small) {
      const Edges edges = htest::randomGraph(seed, s.n, s.m, s.maxWeight);
      const std::vector<double> prizes = somePrizes(seed, s.n, s.every, s.maxPrize);
      const int root = seed % 2 ? -1 : static_cast<int>(seed * 5) % s.n;
      std::ostringstream what;
      what << "seed " << seed << " n " << s.n << " root " << root;
      const double optimum = vtest::bruteForcePrizeCollecting(s.n, edges, prizes, root);
      expectOptimalPrizeTree(solvePrizeCollecting(s.n, edges, prizes, root), optimum, what.str());
    }
  }
  // Larger graphs (up to 11 prize nodes) against the flow model.
  for (unsigned seed = 21; seed <= 26; ++seed) {
    const int n = 40;
    const Edges edges = htest::randomGraph(seed, n, 90, 20);
    const std::vector<double> prizes = somePrizes(seed, n, 4, seed % 2 ? 30 : 60);
    const int root = seed <= 24 ? 0 : -1;
    const double optimum = vtest::cbcPrizeCollectingOptimum(n, edges, prizes, root);
    expectOptimalPrizeTree(solvePrizeCollecting(n, edges, prizes, root), optimum,
                           "seed " + std::to_string(seed) + " root " + std::to_string(root));
  }
}

TEST(TerminalDP, PrizeCollectingEdgeCases) {
  struct Case {
    const char* name;
    int n;
    Edges edges;
    std::vector<double> prizes;
    int root;  // -1: unrooted
    double optimum;
  };
  const Case cases[] = {
      // No prize pays for its edge: the root alone, every prize lost.
      {"root alone", 3, {{0, 1, 5}, {1, 2, 5}}, {0, 4, 4}, 0, 8},
      // A prize that pays only together with the one behind it.
      {"prize behind a prize", 3, {{0, 1, 3}, {1, 2, 3}}, {0, 2, 5}, 0, 6},
      // A node the root cannot reach: its prize is always lost; the rest is taken.
      {"unreachable prize", 4, {{0, 1, 1}, {2, 3, 1}}, {0, 5, 7, 0}, 0, 8},
      // Only a Steiner node (no prize) joins two prizes to the root.
      {"Steiner node", 4, {{0, 3, 2}, {1, 3, 2}, {2, 3, 2}}, {0, 3, 3, 0}, 0, 6},
      // The root's own prize never counts as lost.
      {"prize on the root", 2, {{0, 1, 9}}, {6, 1}, 0, 1},
      // Zero-weight edges, a zero cycle among them, and real prizes.
      {"zero weights", 5, {{0, 1, 0}, {1, 2, 0}, {2, 0, 0}, {2, 3, 0.5}, {3, 4, 2}}, {0, 0.25, 0, 0.75, 1.5}, 0, 2},
      // The root is not node 0 and no other node has a prize: nothing to collect.
      {"no prize", 3, {{0, 1, 1}, {1, 2, 1}}, {0, 0, 0}, 2, 0},
      // Unrooted: the best tree is the single node of the largest prize.
      {"unrooted, one node", 3, {{0, 1, 9}, {1, 2, 9}}, {4, 0, 6}, -1, 4},
      // Unrooted: the best tree leaves out the last prize node (the program's own root).
      {"unrooted, last prize left out", 4, {{0, 1, 1}, {1, 2, 9}, {2, 3, 1}}, {3, 3, 1, 0}, -1, 2},
      // Unrooted: two components; the tree lies in the one with more to collect.
      {"unrooted, two components", 5, {{0, 1, 1}, {2, 3, 1}, {3, 4, 1}}, {2, 2, 3, 0, 3}, -1, 6},
      // Unrooted with one prize node: no second terminal, the search's case.
      {"unrooted, one prize", 3, {{0, 1, 1}, {1, 2, 1}}, {0, 5, 0}, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = solvePrizeCollecting(c.n, c.edges, c.prizes, c.root);
    // With fewer than two terminals for the program the search handles the instance.
    const long prizeNodes = std::count_if(c.prizes.begin(), c.prizes.end(), [](double p) { return p > 0; });
    if (prizeNodes + (c.root >= 0 ? 1 : 0) < 2) {
      EXPECT_EQ(TerminalDP::Outcome::NotSteiner, r.outcome);
      continue;
    }
    ASSERT_NEAR(c.optimum, vtest::bruteForcePrizeCollecting(c.n, c.edges, c.prizes, c.root), 1e-9)
        << "the case itself";
    expectOptimalPrizeTree(r, c.optimum, c.name);
  }
}

// The estimate counts the program's work: splits, arc relaxations and heap steps per subset.
TEST(TerminalDP, EstimateFollowsTheTerminalCount) {
  const Edges edges = htest::randomGraph(3, 40, 80, 10);
  auto small = htest::buildInstance(40, edges, firstNodes(6));
  auto large = htest::buildInstance(40, edges, firstNodes(7));
  const TerminalDP::Estimate a = TerminalDP::estimate(small->digraph);
  const TerminalDP::Estimate b = TerminalDP::estimate(large->digraph);
  EXPECT_EQ(6, a.terminals);
  EXPECT_EQ(40, a.nodes);
  EXPECT_EQ(160, a.arcs);
  EXPECT_DOUBLE_EQ(32.0 * 40 * 12, a.bytes);
  // Subsets of 5 terminals: (3^5 + 1) / 2 - 2^5 = 90 splits per node.
  EXPECT_DOUBLE_EQ(90.0 * 40, a.splitWork);
  // 6 terminals: (3^6 + 1) / 2 - 2^6 = 301.
  EXPECT_DOUBLE_EQ(301.0 * 40, b.splitWork);
  EXPECT_DOUBLE_EQ(32.0 * 160, a.pathWork);
  EXPECT_DOUBLE_EQ(2.0, b.pathWork / a.pathWork);
  EXPECT_DOUBLE_EQ(2.0, b.heapWork / a.heapWork);
  EXPECT_LT(a.seconds(), b.seconds());
}

// The pruned program's prediction of its end: keys sampled every quarter second of a budget
// (10 s unless given) towards a limit of 100, watched from a fifth of the budget unless a start
// is given; the first sample at which it gives up (-1: never).
TEST(TerminalDP, PrunedProgramGivesUpWhenItsRecentRateEndsBeyondTheBudget) {
  struct Case {
    const char* name;
    double (*key)(double seconds);
    double last;  // the last sample
    double givesUpAt;
    double budget = 10.0;
    double watchFrom = -1.0;
  };
  const Case cases[] = {
      {"a steady rise that arrives in time", [](double t) { return std::min(100.0, 12.0 * t); }, 9.75, -1.0},
      {"a slowing rise whose recent rate ends late", [](double t) { return 50.0 + 10.0 * std::sqrt(t); }, 9.75, 2.0},
      {"a slowing rise whose recent rate ends in time", [](double t) { return 70.0 + 10.0 * std::sqrt(t); }, 9.75, -1.0},
      // The rate over the whole run (45 a second at 2 s) would let it go on.
      {"a fast start, then a crawl", [](double t) { return t < 0.5 ? 0.0 : 90.0 + 0.5 * t; }, 9.75, 2.0},
      {"the same crawl before a fifth of the budget", [](double t) { return t < 0.5 ? 0.0 : 90.0 + 0.5 * t; }, 1.75, -1.0},
      {"a key that stays flat", [](double) { return 40.0; }, 9.75, -1.0},
      // A long budget: a rise that needs 33 s goes on within 50 s, and a crawl that needs
      // 100 s gives up at the start of the watch, early when the watch starts early.
      {"a rise that needs a long budget, short budget", [](double t) { return std::min(100.0, 3.0 * t); }, 9.75, 2.0},
      {"a rise that needs a long budget, long budget watched early",
       [](double t) { return std::min(100.0, 3.0 * t); }, 40.0, -1.0, 50.0, 2.0},
      {"a crawl, long budget", [](double t) { return 50.0 + 0.5 * t; }, 40.0, 10.0, 50.0},
      {"a crawl, long budget watched early", [](double t) { return 50.0 + 0.5 * t; }, 40.0, 2.0, 50.0, 2.0},
  };
  for (const Case& c : cases) {
    KeyProgress progress(c.budget, 100.0, c.watchFrom);
    double givesUpAt = -1.0;
    for (double t = 0.25; t <= c.last + 1e-9 && givesUpAt < 0.0; t += 0.25) {
      if (progress.hopeless(t, c.key(t))) givesUpAt = t;
    }
    EXPECT_DOUBLE_EQ(c.givesUpAt, givesUpAt) << c.name;
  }
}

// The same prediction for memory: a key that rises by 10 a second towards 100 (in time within
// a budget of 20 s, watched from 4 s), labels of 100 bytes made as given per key; the first
// quarter second at which it gives up (-1: never).
TEST(TerminalDP, PrunedProgramGivesUpWhenItsLabelsWillNotFit) {
  struct Case {
    const char* name;
    double (*labels)(double key);
    double maxBytes;
    double givesUpAt;
  };
  const Case cases[] = {
      {"steady labels that fit", [](double key) { return 1000.0 * key; }, 2e7, -1.0},
      {"steady labels that do not fit", [](double key) { return 1000.0 * key; }, 5e6, 4.0},
      {"no memory limit", [](double key) { return 1000.0 * key; }, 0.0, -1.0},
      // Labels per key that grow: 1e7 bytes at the end, 5.2e6 foreseen at 4 s.
      {"growing labels that fit", [](double key) { return 10.0 * key * key; }, 1.5e7, -1.0},
      {"growing labels foreseen not to fit", [](double key) { return 10.0 * key * key; }, 4e6, 4.0},
      {"growing labels that outgrow the memory late", [](double key) { return 10.0 * key * key; }, 7e6, 5.75},
  };
  for (const Case& c : cases) {
    KeyProgress progress(20.0, 100.0, -1.0, c.maxBytes);
    double givesUpAt = -1.0;
    for (double t = 0.25; t <= 9.75 + 1e-9 && givesUpAt < 0.0; t += 0.25) {
      const double key = 10.0 * t;
      const double labels = c.labels(key);
      if (progress.hopeless(t, key, labels, 100.0 * labels)) givesUpAt = t;
    }
    EXPECT_DOUBLE_EQ(c.givesUpAt, givesUpAt) << c.name;
  }
}

// The weight ratio of the arcs at terminals to the others, by which group-like graphs keep to the
// search: both directions of each edge count alike; a graph without one of the kinds gives 0,
// one whose other arcs all weigh 0 gives infinity.
TEST(TerminalDP, TerminalArcRatioOfGroupLikeGraphs) {
  struct Case {
    const char* name;
    redtest::EdgeListInstance graph;
    double ratio;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Terminals 0 and 4 each joined by two edges to routing nodes 1-3.
  const Case cases[] = {
      {"dear group edges", {5, {{0, 1, 100}, {0, 2, 100}, {1, 2, 1}, {2, 3, 3}, {4, 2, 100}, {4, 3, 100}}, {0, 4}}, 50.0},
      {"equal weights", {5, {{0, 1, 2}, {0, 2, 2}, {1, 2, 2}, {2, 3, 2}, {4, 2, 2}, {4, 3, 2}}, {0, 4}}, 1.0},
      {"routing edges of weight 0", {5, {{0, 1, 5}, {0, 2, 5}, {1, 2, 0}, {2, 3, 0}, {4, 2, 5}, {4, 3, 5}}, {0, 4}}, inf},
      {"every edge at a terminal", {3, {{0, 1, 4}, {1, 2, 4}}, {0, 2}}, 0.0},
  };
  for (const Case& c : cases) {
    auto inst = redtest::withDiGraph(c.graph);
    EXPECT_EQ(c.ratio, TerminalDPPruned::terminalArcRatio(inst->digraph)) << c.name;
  }
}

}  // namespace

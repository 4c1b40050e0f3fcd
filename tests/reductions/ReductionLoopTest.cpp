// The reduction loop: each degree test fires on a small fixture with the counts, sizes and
// fixed cost worked out by hand; on random graphs (parallel edges and loops included) the
// reduced optimum plus the fixed cost is the optimum, and every tree of the reduced graph,
// written as the file's edges of its merged paths plus the fixed edges, joins the terminals of
// the graph as read at its cost.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "reductions/STPPreprocessing.h"
#include "reductions/STPReductionLoop.h"
#include "utility/ProgramOptions.h"
#include "tests/reductions/ReductionFixture.h"

namespace redtest {
namespace {

struct DegreeCase {
  const char* name;
  EdgeListInstance graph;
  bool parallelFirst;  // the parallel-edge test before the degree tests
  STPReductionLoop::Counts expected;
  int nodes;
  int edges;
  double fixedCost;
};

TEST(ReductionLoopTest, EachDegreeTestFiresOnItsFixture) {
  // Counts: {rounds, parallel, degree1, degree2, terminal}.
  const DegreeCase cases[] = {
      // 3 and then 2 hang off terminal 1; then terminal 1 has one edge left and goes into 0.
      {"pendant chain", {4, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}}, {0, 1}}, false, {0, 0, 2, 0, 1}, 1, 0, 1},
      // 3 becomes the edge 0-2 of weight 4; then 1 becomes 0-2 of weight 2, which replaces it;
      // then terminal 2 has one edge and is contracted: the fixed edges are 1-2 and 2-3.
      {"degree-two path", {4, {{0, 1, 1}, {1, 2, 1}, {0, 3, 2}, {3, 2, 2}}, {0, 2}}, false, {0, 0, 0, 2, 1}, 1, 0, 2},
      // 3 goes: the direct edge 0-2 (weight 3) is no heavier than the path through it (3);
      // then 2's lightest edge leads to terminal 0, and 1 is left with one edge.
      {"path no lighter than an edge",
       {4, {{0, 2, 3}, {0, 3, 1}, {3, 2, 2}, {0, 1, 5}, {1, 2, 5}}, {0, 2}}, false, {0, 0, 1, 1, 1}, 1, 0, 3},
      // Both edges of 1 lead to 0: it goes without a replacement (terminal 2 first goes into 0).
      {"both edges to one neighbour", {3, {{0, 2, 1}, {0, 1, 1}, {0, 1, 2}}, {0, 2}}, false, {0, 0, 0, 1, 1}, 1, 0, 1},
      // A triangle of terminals: the lightest edge at 2 (weight 3, to terminal 0) is contracted
      // although 2 has two edges; 1 then has one edge left.
      {"lightest edge to a terminal", {3, {{0, 1, 1}, {0, 2, 3}, {1, 2, 3}}, {0, 1, 2}}, false, {0, 0, 0, 0, 2}, 1, 0, 4},
      // A loop and the dearer of two parallel edges go; 1 then is a degree-2 node.
      {"parallel edges and a loop",
       {3, {{0, 1, 3}, {0, 1, 2}, {1, 1, 5}, {1, 2, 1}, {0, 2, 4}}, {0, 2}}, true, {0, 2, 0, 1, 1}, 1, 0, 3},
      // Nothing applies: every non-terminal has degree 3, no terminal's lightest edge leads to a
      // terminal.
      {"nothing to do",
       {5, {{0, 3, 1}, {1, 3, 1}, {2, 3, 1}, {0, 4, 1}, {1, 4, 1}, {2, 4, 1}}, {0, 1, 2}}, true, {0, 0, 0, 0, 0}, 5, 6, 0},
  };
  for (const DegreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto inst = makeInstance(c.graph);
    const double opt = optimum(c.graph);
    STPReductionLoop loop(*inst);
    if (c.parallelFirst) loop.parallelEdges();
    loop.degreeTests();
    EXPECT_EQ(loop.counts.parallel, c.expected.parallel);
    EXPECT_EQ(loop.counts.degree1, c.expected.degree1);
    EXPECT_EQ(loop.counts.degree2, c.expected.degree2);
    EXPECT_EQ(loop.counts.terminal, c.expected.terminal);
    EXPECT_EQ(inst->graph.numberOfNodes(), c.nodes);
    EXPECT_EQ(inst->graph.numberOfEdges(), c.edges);
    EXPECT_EQ(inst->fixedCost, c.fixedCost);
    EXPECT_TRUE(inst->graph.consistencyCheck());
    EXPECT_DOUBLE_EQ(optimum(*inst) + inst->fixedCost, opt);
  }
}

// The fixed edges of a contracted merged path are the file's edges of that path.
TEST(ReductionLoopTest, ContractedPathIsFixedAsTheFileEdges) {
  auto inst = makeInstance({4, {{0, 1, 1}, {1, 2, 1}, {0, 3, 2}, {3, 2, 2}}, {0, 2}});
  STPReductionLoop loop(*inst);
  loop.degreeTests();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> fixed;
  for (const auto& [a, b, w] : inst->fixedEdges) fixed.emplace_back(std::min(a, b), std::max(a, b));
  std::sort(fixed.begin(), fixed.end());
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected{{1, 2}, {2, 3}};
  EXPECT_EQ(fixed, expected);
}


// With and without the bound-based test (which deletes by the positions of nodes and edges in
// a copy's working graph).
TEST(ReductionLoopTest, KeepsTheOptimumAndMapsTreesBackOnRandomGraphs) {
  for (const int boundTests : {0, 2, -1}) {
    // -1: no bound-based test, the bottleneck distance tests instead (edges they add included).
    const bool bottleneck = boundTests < 0;
    int reducedSomething = 0;
    for (unsigned seed = 500; seed < 620; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", bound tests " + std::to_string(boundTests));
      const bool multi = seed % 2 == 0;
      const EdgeListInstance g = randomInstance(seed, 5, 18, 6, multi);
      const double opt = optimum(g);
      if (!std::isfinite(opt)) continue;
      std::srand(seed);
      auto inst = makeInstance(g);
      STPReductionLoop loop(*inst);
      loop.maxBoundTests = std::max(0, boundTests);
      loop.bottleneckTests = bottleneck;
      loop.run();
      const unsigned own = boundTests > 0 ? loop.counts.bound : bottleneck ? loop.counts.sdNodes : loop.counts.total();
      reducedSomething += own > 0 ? 1 : 0;
      ASSERT_TRUE(inst->graph.consistencyCheck());
      // The upper bound is the value of a tree of the graph read, and the nodes of that tree
      // handed on are nodes of the reduced graph.
      if (std::isfinite(loop.counts.upper)) {
        EXPECT_GE(loop.counts.upper, opt - 1e-9);
      }
      std::set<vgraph::node> alive;
      for (vgraph::node v : inst->graph.nodes) alive.insert(v);
      for (vgraph::node v : loop.bestTreeNodes()) EXPECT_EQ(alive.count(v), 1u);
      EXPECT_NEAR(optimum(*inst) + inst->fixedCost, opt, 1e-9);
      expectTreesMapBack(g, *inst, false);
    }
    EXPECT_GT(reducedSomething, 0);
  }
}

// A side x side grid of random weights 1..maxWeight with `count` random terminals (fewer when
// two draws meet), all drawn from rng.
EdgeListInstance randomGrid(std::mt19937& rng, int side, unsigned maxWeight, int count) {
  EdgeListInstance g;
  g.n = side * side;
  for (int r = 0; r < side; ++r) {
    for (int c = 0; c < side; ++c) {
      const int v = r * side + c;
      if (c + 1 < side) g.edges.emplace_back(v, v + 1, 1.0 + static_cast<double>(rng() % maxWeight));
      if (r + 1 < side) g.edges.emplace_back(v, v + side, 1.0 + static_cast<double>(rng() % maxWeight));
    }
  }
  for (int i = 0; i < count; ++i) g.terminals.push_back(static_cast<int>(rng() % static_cast<unsigned>(g.n)));
  std::sort(g.terminals.begin(), g.terminals.end());
  g.terminals.erase(std::unique(g.terminals.begin(), g.terminals.end()), g.terminals.end());
  return g;
}

// Graphs where weights tie everywhere: every test must keep an optimum when many trees are
// equally good, and the bound-based test must value its tree by its edges when the options ask
// for the node-only model (which counts nodes, right only while the weights stay uniform).
EdgeListInstance tiedInstance(unsigned seed) {
  std::mt19937 rng(seed);
  const auto pick = [&](unsigned n) { return static_cast<int>(rng() % n); };
  EdgeListInstance g;
  const int family = static_cast<int>(seed % 5);
  if (family == 0 || family == 1) {  // a grid, or a hypercube of dimension 3 or 4
    if (family == 0) {
      const int rows = 2 + pick(3);
      const int cols = 3 + pick(4);
      g.n = rows * cols;
      for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
          if (c + 1 < cols) g.edges.emplace_back(r * cols + c, r * cols + c + 1, 1.0);
          if (r + 1 < rows) g.edges.emplace_back(r * cols + c, (r + 1) * cols + c, 1.0);
        }
      }
    } else {
      const int dim = 3 + pick(2);
      g.n = 1 << dim;
      for (int v = 0; v < g.n; ++v) {
        for (int b = 0; b < dim; ++b) {
          if ((v ^ (1 << b)) > v) g.edges.emplace_back(v, v ^ (1 << b), 1.0);
        }
      }
    }
  } else {  // sparse random, weights all 1 or from {1, 2}
    g = randomInstance(seed, 6, 22, family == 2 ? 1 : 2, family == 4);
  }
  // Each edge split by a new node of degree 2 in a third of the graphs (halves of the weight
  // or the weight twice, both keep ties).
  if (seed % 3 == 0) {
    Edges split;
    for (const auto& [u, v, w] : g.edges) {
      if (rng() % 10 < 3 && u != v) {
        const int x = g.n++;
        const double half = seed % 2 == 0 ? w : w / 2;
        split.emplace_back(u, x, half);
        split.emplace_back(x, v, half);
      } else {
        split.emplace_back(u, v, w);
      }
    }
    g.edges = split;
  }
  g.terminals.clear();
  const int original = g.n;
  const unsigned share = 2 + rng() % 4;  // one node in 2 to 5 a terminal
  for (int v = 0; v < original; ++v) {
    if (rng() % share == 0 && g.terminals.size() < 9) g.terminals.push_back(v);
  }
  while (g.terminals.size() < 2) g.terminals.push_back(pick(static_cast<unsigned>(g.n)));
  std::sort(g.terminals.begin(), g.terminals.end());
  g.terminals.erase(std::unique(g.terminals.begin(), g.terminals.end()), g.terminals.end());
  if (g.terminals.size() < 2) g.terminals = {0, g.n - 1};
  return g;
}

// By the seed's remainder: a random graph, a graph of tied weights or a grid.
EdgeListInstance mixedGraph(unsigned seed) {
  std::mt19937 rng(seed);
  return seed % 3 == 0   ? randomInstance(seed, 5, 18, 6, seed % 2 == 0)
         : seed % 3 == 1 ? tiedInstance(seed)
                         : randomGrid(rng, 8, 10, 10);
}

// The loop started from a known tree's value (the run's restart hands it the search's tree):
// with the optimum itself, the tightest value a real tree gives, the bound-based test deletes
// what no tree of that value uses less the fixed cost at the time (ties with the optimum keep
// their edges by its slack), so the optimum stays, on random graphs, tied graphs and grids; the
// loop's upper bound stays that value, and on some grids, where the loop's own trees are heavier,
// the known value lets the test delete more.
TEST(ReductionLoopTest, LoopStartedFromTheOptimumKeepsIt) {
  int deletedMore = 0;
  for (unsigned seed = 500; seed < 600; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const EdgeListInstance g = mixedGraph(seed);
    const double opt = optimum(g);
    if (!std::isfinite(opt)) continue;
    unsigned plainBound = 0;
    {
      std::srand(seed);
      auto plain = makeInstance(g);
      STPReductionLoop loop(*plain);
      loop.maxBoundTests = 2;
      loop.run();
      plainBound = loop.counts.bound;
    }
    std::srand(seed);
    auto inst = makeInstance(g);
    STPReductionLoop loop(*inst);
    loop.maxBoundTests = 2;
    loop.startFrom({}, opt);
    loop.run();
    ASSERT_TRUE(inst->graph.consistencyCheck());
    EXPECT_NEAR(optimum(*inst) + inst->fixedCost, opt, 1e-9);
    EXPECT_NEAR(loop.counts.upper, opt, 1e-9);
    expectTreesMapBack(g, *inst, false);
    deletedMore += loop.counts.bound > plainBound ? 1 : 0;
  }
  EXPECT_GT(deletedMore, 0);
}

// The probe of a known tree (the run's restart asks it whether a pass with the search's tree
// would pay): with the optimum as the value, which no tree of the pass can undercut, it lists
// exactly what one bound-based pass from that value deletes, leaves the instance as it was, and
// with a small `enough` it may stop early but still says at least that much (or all it found
// when that is less). Random graphs, tied graphs and grids, as above.
TEST(ReductionLoopTest, ProbeListsWhatTheBoundTestDeletes) {
  int listedAny = 0;
  for (unsigned seed = 600; seed < 660; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const EdgeListInstance g = mixedGraph(seed);
    const double opt = optimum(g);
    if (!std::isfinite(opt)) continue;
    auto deleted = makeInstance(g);
    unsigned byTest = 0;
    {
      STPReductionLoop loop(*deleted);
      loop.startFrom({}, opt);
      byTest = loop.boundTest();
    }
    auto probed = makeInstance(g);
    const int nodes = probed->graph.numberOfNodes();
    const int edges = probed->graph.numberOfEdges();
    const unsigned all = STPReductionLoop(*probed).boundProbe(opt, std::numeric_limits<unsigned>::max());
    EXPECT_EQ(byTest, all);
    EXPECT_EQ(nodes, probed->graph.numberOfNodes());
    EXPECT_EQ(edges, probed->graph.numberOfEdges());
    const unsigned few = STPReductionLoop(*probed).boundProbe(opt, 1);
    EXPECT_GE(few, std::min(1u, all));
    EXPECT_LE(few, all);
    listedAny += all > 0 ? 1 : 0;
  }
  EXPECT_GT(listedAny, 0);
}

// Each test on its own, then the whole loop: the optimum stays, and every tree of the reduced
// graph maps back to a tree of the graph read at its cost.
TEST(ReductionLoopTest, KeepsTheOptimumWhenWeightsTie) {
  struct Step {
    const char* name;
    void (*apply)(STPInstance&);
  };
  const Step steps[] = {
      {"parallel edges", [](STPInstance& inst) { STPReductionLoop(inst).parallelEdges(); }},
      {"degree tests", [](STPInstance& inst) { STPReductionLoop(inst).degreeTests(); }},
      {"special distance", [](STPInstance& inst) { STPPreprocessing(&inst).specialDistanceTest(); }},
      {"terminal distance", [](STPInstance& inst) { STPPreprocessing(&inst).TDIST(); }},
      {"bound-based test", [](STPInstance& inst) { STPReductionLoop(inst).boundTest(); }},
      {"bound-based test, one tree and one root",
       [](STPInstance& inst) {
         STPReductionLoop loop(inst);
         loop.treeStarts = 0;
         loop.ascentRoots = 1;
         loop.boundTest();
       }},
      {"bound-based test, many trees and roots",
       [](STPInstance& inst) {
         STPReductionLoop loop(inst);
         loop.treeStarts = 9;
         loop.ascentRoots = 9;
         loop.boundTest();
       }},
      {"bound-based test with the tree along reduced costs",
       [](STPInstance& inst) {
         STPReductionLoop loop(inst);
         loop.guidedTree = true;
         loop.boundTest();
         loop.boundTest();
       }},
      // A tree after every ascent: the later ascents' tests use a lower upper bound than the
      // earlier ones did.
      {"bound-based test with a tree along each ascent's reduced costs",
       [](STPInstance& inst) {
         STPReductionLoop loop(inst);
         loop.guidedTrees = true;
         loop.guidedNodes = 0;
         loop.ascentRoots = 5;
         loop.boundTest();
         loop.boundTest();
       }},
      // The second pass starts from the first pass's tree spanned again over what is left.
      {"bound-based test twice",
       [](STPInstance& inst) {
         STPReductionLoop loop(inst);
         loop.boundTest();
         loop.boundTest();
       }},
      {"whole loop",
       [](STPInstance& inst) {
         STPReductionLoop loop(inst);
         loop.maxBoundTests = 2;
         loop.run();
       }},
      {"whole loop, bound-based tests while they remove anything",
       [](STPInstance& inst) {
         STPReductionLoop loop(inst);
         loop.maxBoundTests = 6;
         loop.run();
       }},
      {"whole loop with a tree along each ascent's reduced costs",
       [](STPInstance& inst) {
         STPReductionLoop loop(inst);
         loop.maxBoundTests = 6;
         loop.guidedTrees = true;
         loop.guidedNodes = 0;
         loop.run();
       }},
      // Guided trees after the first only while one of them came out lighter: the later
      // ascents' tests run with whichever upper bound the trees built so far give.
      {"whole loop with guided trees only while they come out lighter",
       [](STPInstance& inst) {
         STPReductionLoop loop(inst);
         loop.maxBoundTests = 6;
         loop.guidedTrees = true;
         loop.guidedNodes = 0;
         loop.guidedWhileLighter = true;
         loop.ascentRoots = 5;
         loop.run();
       }},
      // The bound test's searches end at a plateau of equal trees (the driver's default): its
      // upper bound is then a heavier tree's value at times, never a value below a tree.
      {"whole loop with the searches' plateau stop",
       [](STPInstance& inst) {
         STPReductionLoop loop(inst);
         loop.maxBoundTests = 2;
         loop.plateauPasses = 1;
         loop.guidedTrees = true;
         loop.guidedNodes = 0;
         loop.run();
       }},
      {"whole loop with the bottleneck distance tests",
       [](STPInstance& inst) {
         STPReductionLoop loop(inst);
         loop.maxBoundTests = 2;
         loop.bottleneckTests = true;
         loop.run();
       }},
      // The bound-based test between the bottleneck passes (one that removes little does not
      // count, and the test runs again after them): the order of the tests keeps the optimum.
      {"whole loop with the bound-based test before a second bottleneck pass",
       [](STPInstance& inst) {
         STPReductionLoop loop(inst);
         loop.maxBoundTests = 1;
         loop.bottleneckTests = true;
         loop.boundBeforeBottleneck = true;
         loop.run();
       }},
  };
  const int savedModel = params.ymodel;
  unsigned seeds = 120;
  if (const char* more = std::getenv("VORNHALT_STRESS_SEEDS")) seeds = static_cast<unsigned>(std::atoi(more));
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    const EdgeListInstance g = tiedInstance(seed);
    const double opt = optimum(g);
    if (!std::isfinite(opt)) continue;
    bool uniform = true;
    for (const auto& [u, v, w] : g.edges) uniform = uniform && w == std::get<2>(g.edges.front());
    for (const Step& step : steps) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", " + step.name);
      std::srand(seed);
      auto inst = makeInstance(g);
      inst->uniformWeights = uniform;
      // As the presets choose for uniform weights.
      params.ymodel = uniform ? 1 : 0;
      step.apply(*inst);
      params.ymodel = savedModel;
      ASSERT_TRUE(inst->graph.consistencyCheck());
      EXPECT_NEAR(optimum(*inst) + inst->fixedCost, opt, 1e-9);
      expectTreesMapBack(g, *inst, false);
    }
  }
  params.ymodel = savedModel;
}

// Grid graphs with random weights and a few terminals far apart: the shortest-path trees and
// their local search often end in a dearer tree than the one along the ascent's reduced costs.
// That tree can only lower the bound-based test's upper bound (it is offered besides the
// others), which stays the value of a tree of the graph read.
TEST(ReductionLoopTest, TreeAlongReducedCostsLowersTheUpperBound) {
  int lower = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const EdgeListInstance g = randomGrid(rng, 7, 30, 5);
    if (g.terminals.size() < 2) continue;
    double upper[2] = {0.0, 0.0};
    for (const bool guided : {false, true}) {
      std::srand(seed);
      auto inst = makeInstance(g);
      STPReductionLoop loop(*inst);
      loop.guidedTree = guided;
      loop.boundTest();
      upper[guided ? 1 : 0] = loop.counts.upper;
    }
    ASSERT_TRUE(std::isfinite(upper[0]));
    EXPECT_LE(upper[1], upper[0]);
    EXPECT_GE(upper[1], optimum(g) - 1e-9);
    lower += upper[1] < upper[0] ? 1 : 0;
  }
  EXPECT_GT(lower, 0);
}

// Larger grids of random weights with a few more terminals: the trees along the later ascents'
// reduced costs, offered besides the others, often end lighter than the first ascent's (their
// cuts differ), and any of them is a tree of the graph read. The trees' local search visits
// nodes in an order that may differ between runs, so single runs are compared only in sum:
// every ascent's trees lower the upper bound more often than the first one's alone.
// The seeded 12x12 grids the guided-tree tests share (those with two terminals or more), with
// their optima.
struct SeededGrid {
  unsigned seed;
  EdgeListInstance g;
  double opt;
};
std::vector<SeededGrid> guidedTreeGrids() {
  std::vector<SeededGrid> grids;
  for (unsigned seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(seed);
    EdgeListInstance g = randomGrid(rng, 12, 100, 9);
    if (g.terminals.size() < 2) continue;
    const double opt = optimum(g);
    grids.push_back({seed, std::move(g), opt});
  }
  return grids;
}

// A loop's upper bound is a tree's value, and the reduced graph keeps the optimum.
void expectBoundAndOptimumKept(double upper, double opt, const STPInstance& inst) {
  ASSERT_TRUE(std::isfinite(upper));
  EXPECT_GE(upper, opt - 1e-9);
  ASSERT_TRUE(inst.graph.consistencyCheck());
  EXPECT_NEAR(optimum(inst) + inst.fixedCost, opt, 1e-9);
}

TEST(ReductionLoopTest, TreesAlongEveryAscentLowerTheUpperBound) {
  struct Way {
    const char* name;
    bool first;  // guidedTree
    bool every;  // guidedTrees, on a graph of guidedNodes nodes
  };
  const Way ways[] = {
      {"shortest-path trees only", false, false},
      {"along the first ascent", true, false},
      {"along every ascent", false, true},
  };
  int lowerThanFirst = 0;
  int higherThanFirst = 0;
  int lowerThanPlain = 0;
  int higherThanPlain = 0;
  for (const auto& [seed, g, opt] : guidedTreeGrids()) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    double upper[3] = {};
    for (std::size_t w = 0; w < 3; ++w) {
      SCOPED_TRACE(ways[w].name);
      std::srand(seed);
      auto inst = makeInstance(g);
      STPReductionLoop loop(*inst);
      loop.guidedTree = ways[w].first;
      loop.guidedTrees = ways[w].every;
      loop.guidedNodes = g.n;
      loop.ascentRoots = 4;
      loop.boundTest();
      upper[w] = loop.counts.upper;
      expectBoundAndOptimumKept(upper[w], opt, *inst);
    }
    lowerThanFirst += upper[2] < upper[1] ? 1 : 0;
    higherThanFirst += upper[2] > upper[1] ? 1 : 0;
    lowerThanPlain += upper[2] < upper[0] ? 1 : 0;
    higherThanPlain += upper[2] > upper[0] ? 1 : 0;
  }
  EXPECT_GT(lowerThanFirst, higherThanFirst);
  EXPECT_GT(lowerThanPlain, higherThanPlain);
}

// The union of the trees the loop's last bound-based pass searched (the caller searches it
// exactly): on the guided grids, after one pass with trees along every ascent, it holds the best
// tree's nodes, so the graph cut to it and the terminals still holds a tree of the loop's upper
// bound; its optimum lies between the graph's and that bound. Where the pass searched several
// distinct trees the union is larger than the best tree on some grids.
TEST(ReductionLoopTest, UnionOfTheLastPassTreesHoldsTheBestTree) {
  int several = 0;
  int larger = 0;
  for (const auto& [seed, g, opt] : guidedTreeGrids()) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::srand(seed);
    auto inst = makeInstance(g);
    STPReductionLoop loop(*inst);
    loop.guidedTrees = true;
    loop.guidedNodes = g.n;
    loop.ascentRoots = 4;
    loop.boundTest();
    expectBoundAndOptimumKept(loop.counts.upper, opt, *inst);
    const std::vector<vgraph::node> best = loop.bestTreeNodes();
    const std::vector<vgraph::node> joined = loop.treeUnionNodes();
    if (inst->terminals.size() < 2 || best.empty()) continue;
    ASSERT_GT(loop.treeUnionTrees(), 0);
    for (vgraph::node v : best) EXPECT_NE(joined.end(), std::find(joined.begin(), joined.end(), v));
    several += loop.treeUnionTrees() >= 2 ? 1 : 0;
    larger += joined.size() > best.size() ? 1 : 0;
    // The instance cut to the union and the terminals (the copy's k-th node stands for the k-th).
    STPInstance cut(*inst);
    std::vector<char> keep;
    for (vgraph::node v : inst->graph.nodes) {
      keep.push_back(inst->terminals.isMember(v) || std::find(joined.begin(), joined.end(), v) != joined.end());
    }
    std::vector<vgraph::node> drop;
    std::size_t k = 0;
    for (vgraph::node v : cut.graph.nodes) {
      if (!keep[k++]) drop.push_back(v);
    }
    for (vgraph::node v : drop) cut.graph.delNode(v);
    const double inUnion = optimum(cut) + cut.fixedCost;
    EXPECT_LE(inUnion, loop.counts.upper + 1e-9);
    EXPECT_GE(inUnion, opt - 1e-9);
  }
  EXPECT_GT(several, 0);
  EXPECT_GT(larger, 0);
}

// The same grids with guided trees after the first one only while one of them came out
// lighter (two passes, four ascents each): a loop whose guided trees never came out lighter
// builds no second one, and either way the upper bound is a tree's value and the optimum stays.
TEST(ReductionLoopTest, GuidedTreesStopWhenNoneComesOutLighter) {
  int stopped = 0;
  int kept = 0;
  for (const auto& [seed, g, opt] : guidedTreeGrids()) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::srand(seed);
    auto inst = makeInstance(g);
    STPReductionLoop loop(*inst);
    loop.guidedTrees = true;
    loop.guidedNodes = g.n;
    loop.guidedWhileLighter = true;
    loop.ascentRoots = 4;
    loop.boundTest();
    loop.boundTest();
    const STPReductionLoop::Counts& c = loop.counts;
    if (c.guidedLighter == 0) {
      EXPECT_LE(c.guidedSearched, 1U);
      stopped += c.guidedSearched == 1 ? 1 : 0;
    } else {
      kept += c.guidedSearched > 1 ? 1 : 0;
    }
    expectBoundAndOptimumKept(c.upper, opt, *inst);
  }
  // Both ways occur on these grids.
  EXPECT_GT(stopped, 0);
  EXPECT_GT(kept, 0);
}

// Large sparse grids (over 10,000 edges) with a few terminals, far below a twentieth of the
// nodes: the bottleneck tests run there all the same (they delete edges the other tests leave),
// the bound-based test adds its tree along reduced costs, and the loop keeps the optimum with
// an upper bound that is a tree's value.
TEST(ReductionLoopTest, LargeGraphsWithFewTerminalsKeepTheOptimum) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const EdgeListInstance g = randomGrid(rng, 72, 100, 4);  // 5,184 nodes, 10,224 edges
    const double opt = optimum(g);
    struct Way {
      bool bottleneck;
      int boundTests;
    };
    unsigned sd[2] = {0, 0};  // without and with the bottleneck tests, no bound-based test
    for (const Way way : {Way{false, 0}, Way{true, 0}, Way{true, 2}}) {
      SCOPED_TRACE(std::string(way.bottleneck ? "bottleneck tests, " : "") + std::to_string(way.boundTests) +
                   " bound-based tests");
      std::srand(seed);
      auto inst = makeInstance(g);
      STPReductionLoop loop(*inst);
      loop.bottleneckTests = way.bottleneck;
      loop.maxBoundTests = way.boundTests;
      loop.run();
      if (way.boundTests == 0) sd[way.bottleneck ? 1 : 0] = loop.counts.sd;
      ASSERT_TRUE(inst->graph.consistencyCheck());
      EXPECT_NEAR(optimum(*inst) + inst->fixedCost, opt, 1e-9);
      if (way.boundTests > 0) {
        ASSERT_TRUE(std::isfinite(loop.counts.upper));
        EXPECT_GE(loop.counts.upper, opt - 1e-9);
      }
    }
    EXPECT_GT(sd[1], sd[0]);
  }
}

// On a graph that starts sparse with `largeBoundEdges` edges or more the bound-based test may
// run `largeBoundTests` times (each again only while the last pass removed 2 % of the edges),
// elsewhere `maxBoundTests` times; every way keeps the optimum. Small grids, and grids of
// 10,224 edges below the edge count asked for, never run more than `maxBoundTests` passes.
TEST(ReductionLoopTest, LargeSparseGraphsRunMoreBoundPasses) {
  struct Case {
    int side;
    int terminals;
    int largeBoundTests;
    int largeBoundEdges;
    unsigned mostPasses;
  };
  const Case cases[] = {
      {72, 8, 0, 10000, 2}, {72, 8, 8, 10000, 8}, {72, 8, 1, 10000, 2}, {72, 8, 8, 10225, 2},
      {20, 4, 8, 0, 2},     {20, 8, 8, 0, 2},
  };
  unsigned more = 0;  // runs of more than maxBoundTests passes
  for (const Case& c : cases) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE("side " + std::to_string(c.side) + ", " + std::to_string(c.terminals) + " terminals, " +
                   std::to_string(c.largeBoundTests) + " passes from " + std::to_string(c.largeBoundEdges) +
                   " edges, seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      const EdgeListInstance g = randomGrid(rng, c.side, 100, c.terminals);
      const double opt = optimum(g);
      std::srand(seed);
      auto inst = makeInstance(g);
      STPReductionLoop loop(*inst);
      loop.bottleneckTests = true;
      loop.boundBeforeBottleneck = true;
      loop.maxBoundTests = 2;
      loop.largeBoundTests = c.largeBoundTests;
      loop.largeBoundEdges = c.largeBoundEdges;
      loop.run();
      ASSERT_TRUE(inst->graph.consistencyCheck());
      EXPECT_NEAR(optimum(*inst) + inst->fixedCost, opt, 1e-9);
      // The first pass does not count when it removes little while a bottleneck pass waits for
      // it (boundBeforeBottleneck): one pass more than the limit at most.
      EXPECT_LE(loop.counts.boundPasses, c.mostPasses + 1);
      if (loop.counts.boundPasses > 3) ++more;
    }
  }
  EXPECT_GT(more, 0U);
}

// Past its deadline the loop stops before its first round and leaves the graph as it was.
TEST(ReductionLoopTest, StopsAtTheDeadline) {
  const EdgeListInstance g{4, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}}, {0, 1}};
  auto inst = makeInstance(g);
  STPReductionLoop loop(*inst);
  loop.deadline = Deadline::in(-1.0);
  EXPECT_EQ(loop.run(), 0u);
  EXPECT_EQ(inst->graph.numberOfNodes(), 4);
  EXPECT_EQ(inst->graph.numberOfEdges(), 3);
}

// Dense random graphs (over five edges a node, weights 1..10, so many trees tie): the best tree
// of the bound-based test gets one more search with the node exchange (`polishTree`) where the
// program's searches leave that out. Its tree is a tree of the graph, so the upper bound stays
// at or above the optimum and what the test deletes keeps it; the search lowers the bound more
// often than not (single runs are compared only in sum, as the search's order may differ).
TEST(ReductionLoopTest, NodeExchangeOnDenseGraphsLowersTheUpperBound) {
  const bool savedExchange = params.lsMstnodeinsrem;
  params.lsMstnodeinsrem = false;
  int lower = 0;
  int higher = 0;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    EdgeListInstance g;
    g.n = 300;
    std::set<std::pair<int, int>> present;
    const auto add = [&](int u, int v) {
      if (u == v || !present.insert({std::min(u, v), std::max(u, v)}).second) return;
      g.edges.emplace_back(u, v, 1.0 + static_cast<double>(rng() % 10));
    };
    for (int v = 1; v < g.n; ++v) add(static_cast<int>(rng() % static_cast<unsigned>(v)), v);
    while (static_cast<int>(g.edges.size()) < 8 * g.n) {
      add(static_cast<int>(rng() % static_cast<unsigned>(g.n)), static_cast<int>(rng() % static_cast<unsigned>(g.n)));
    }
    for (int t = 0; t < 12; ++t) g.terminals.push_back(t * 23);
    const double opt = optimum(g);
    double upper[2] = {};
    for (int polish = 0; polish < 2; ++polish) {
      SCOPED_TRACE(polish ? "with the node exchange" : "without");
      std::srand(seed);
      auto inst = makeInstance(g);
      STPReductionLoop loop(*inst);
      loop.polishTree = polish == 1;
      loop.boundTest();
      upper[polish] = loop.counts.upper;
      ASSERT_TRUE(std::isfinite(upper[polish]));
      EXPECT_GE(upper[polish], opt - 1e-9);
      ASSERT_TRUE(inst->graph.consistencyCheck());
      EXPECT_NEAR(optimum(*inst) + inst->fixedCost, opt, 1e-9);
    }
    lower += upper[1] < upper[0] ? 1 : 0;
    higher += upper[1] > upper[0] ? 1 : 0;
  }
  params.lsMstnodeinsrem = savedExchange;
  EXPECT_GT(lower, higher);
}

// The guided trees, over the arcs an ascent made tight by their real weights (`tightWeights`) or
// along the reduced costs: arcs with reduced cost left only carry a penalty, and either tree is
// valued by its arcs' weights like every other one. On dense random
// graphs with many ties and with zero-weight edges (tight at any tolerance), and on grids (too
// sparse for the tight arcs: the reduced costs either way), the upper bound stays the value of
// a tree of the graph read and the test keeps the optimum.
TEST(ReductionLoopTest, TreesOverTightArcsKeepTheOptimum) {
  struct Case {
    const char* name;
    int edgesPerNode;  // 0: a grid
    int lightest;
    int heaviest;
  };
  const Case cases[] = {
      {"dense, weights 1..10", 8, 1, 10},
      {"dense, weights 1..2", 8, 1, 2},
      {"dense, weights 0..3", 6, 0, 3},
      {"grid", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (unsigned seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      EdgeListInstance g;
      if (c.edgesPerNode == 0) {
        g = randomGrid(rng, 12, 100, 9);
        if (g.terminals.size() < 2) continue;
      } else {
        g.n = 200;
        std::set<std::pair<int, int>> present;
        const auto add = [&](int u, int v) {
          if (u == v || !present.insert({std::min(u, v), std::max(u, v)}).second) return;
          const unsigned span = static_cast<unsigned>(c.heaviest - c.lightest + 1);
          g.edges.emplace_back(u, v, static_cast<double>(c.lightest) + static_cast<double>(rng() % span));
        };
        for (int v = 1; v < g.n; ++v) add(static_cast<int>(rng() % static_cast<unsigned>(v)), v);
        while (static_cast<int>(g.edges.size()) < c.edgesPerNode * g.n) {
          add(static_cast<int>(rng() % static_cast<unsigned>(g.n)), static_cast<int>(rng() % static_cast<unsigned>(g.n)));
        }
        for (int t = 0; t < 10; ++t) g.terminals.push_back(t * 19);
      }
      const double opt = optimum(g);
      for (const bool tight : {false, true}) {
        SCOPED_TRACE(tight ? "over tight arcs" : "along reduced costs");
        std::srand(seed);
        auto inst = makeInstance(g);
        STPReductionLoop loop(*inst);
        loop.guidedTrees = true;
        loop.guidedNodes = 0;
        loop.tightWeights = tight;
        loop.boundTest();
        ASSERT_TRUE(std::isfinite(loop.counts.upper));
        EXPECT_GE(loop.counts.upper, opt - 1e-9);
        ASSERT_TRUE(inst->graph.consistencyCheck());
        EXPECT_NEAR(optimum(*inst) + inst->fixedCost, opt, 1e-9);
      }
    }
  }
}

// Without bound-based tests (maxBoundTests 0) no bottleneck pass waits for one: the loop runs the
// passes it runs without boundBeforeBottleneck.
TEST(ReductionLoopTest, BottleneckPassesDoNotWaitForABoundTestThatCannotCome) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const EdgeListInstance g = randomGrid(rng, 30, 10, 90);
    unsigned deleted[2] = {0, 0};
    int edges[2] = {0, 0};
    for (int waits = 0; waits < 2; ++waits) {
      std::srand(seed);
      auto inst = makeInstance(g);
      STPReductionLoop loop(*inst);
      loop.bottleneckTests = true;
      loop.boundBeforeBottleneck = waits == 1;
      loop.maxBoundTests = 0;
      loop.run();
      deleted[waits] = loop.counts.sd + loop.counts.sdNodes;
      edges[waits] = inst->graph.numberOfEdges();
    }
    EXPECT_EQ(deleted[1], deleted[0]);
    EXPECT_EQ(edges[1], edges[0]);
  }
}

}  // namespace
}  // namespace redtest

// The reduction loop of prize-collecting instances keeps the optimal value: on small generated
// PCSTP, RPCSTP and MWCS instances full of ties, the optimum of the reduced instance plus its
// fixed cost equals the optimum before (Dreyfus-Wagner over the prize nodes), with the
// contraction of prize edges on and off, every merged edge weighs what its file edges weigh
// less the prizes of the nodes inside its path, and every contracted node holds the prizes of
// its file nodes less its file edges; the fixed prize nodes of rooted instances and the
// special-distance test with ties alone on small tables of ties (prizes equal to distances, real
// weights whose sums round, paths whose prize nodes pay exactly for their extra edges); in a whole
// run, the solution file lists the merged path's and the contracted node's edges and nodes at the
// right value.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "model/STPInstance.h"
#include "reductions/PCBoundTest.h"
#include "reductions/PCReductionLoop.h"
#include "tests/support/DreyfusWagner.h"
#include "tests/support/ScratchDir.h"

namespace {

using Edges = std::vector<std::tuple<int, int, double>>;

enum class Weights { Uniform, OneTwo, Range, Real };
enum class Prizes { Sparse, OneTwo, Huge, Range };
enum class Kind { PCSTP, RPCSTP, MWCS };

struct PrizeCase {
  const char* name;
  Kind kind;
  Weights weights;
  Prizes prizes;
  int splits;        // edges replaced by a path of two (the middle node mostly without prize)
  bool rootLeaf;     // RPCSTP: the root hangs on one edge
};

void PrintTo(const PrizeCase& c, std::ostream* os) { *os << c.name; }

struct Generated {
  int n = 0;
  Edges edges;
  std::vector<double> prizes;  // MWCS: node weights
  int root = -1;
};

double drawWeight(std::mt19937& rng, Weights kind) {
  switch (kind) {
    case Weights::Uniform: return 1.0;
    case Weights::OneTwo: return static_cast<double>(1 + rng() % 2);
    case Weights::Range: return static_cast<double>(1 + rng() % 9);
    case Weights::Real: return 0.5 + static_cast<double>(rng() % 1000) / 250.0;
  }
  return 1.0;
}

double drawPrize(std::mt19937& rng, Prizes kind) {
  switch (kind) {
    case Prizes::Sparse: return rng() % 3 == 0 ? static_cast<double>(1 + rng() % 4) : 0.0;
    case Prizes::OneTwo: return static_cast<double>(rng() % 3);
    case Prizes::Huge: return rng() % 4 == 0 ? 1e9 : static_cast<double>(rng() % 3);
    case Prizes::Range: return static_cast<double>(rng() % 8);
  }
  return 0.0;
}

// A connected graph (a random tree and some more edges, parallel ones allowed), some edges
// split, at most `maxPrizeNodes` nodes of positive prize.
Generated generate(const PrizeCase& c, unsigned seed) {
  std::mt19937 rng(seed);
  Generated g;
  const bool mwcs = c.kind == Kind::MWCS;
  g.n = mwcs ? 5 + static_cast<int>(rng() % 5) : 6 + static_cast<int>(rng() % 9);
  for (int v = 1; v < g.n; ++v) {
    g.edges.emplace_back(static_cast<int>(rng() % v), v, drawWeight(rng, c.weights));
  }
  const int extra = static_cast<int>(rng() % static_cast<unsigned>(g.n));
  for (int k = 0; k < extra; ++k) {
    const int a = static_cast<int>(rng() % g.n);
    const int b = static_cast<int>(rng() % g.n);
    if (a != b) g.edges.emplace_back(a, b, drawWeight(rng, c.weights));
  }
  g.prizes.assign(static_cast<std::size_t>(g.n), 0.0);
  for (int k = 0; k < c.splits && !g.edges.empty(); ++k) {
    auto& [a, b, w] = g.edges[rng() % g.edges.size()];
    const int mid = g.n++;
    const double second = c.weights == Weights::Uniform ? 1.0 : drawWeight(rng, c.weights);
    const int end = b;
    const double first = w;  // the reference goes stale when the edge list grows
    b = mid;
    g.edges.emplace_back(mid, end, second);
    g.prizes.push_back(rng() % 4 == 0 ? std::min(first, second) : 0.0);
  }
  if (mwcs) {
    for (double& p : g.prizes) p = static_cast<double>(static_cast<int>(rng() % 5) - 2);
    return g;
  }
  const int maxPrizeNodes = 9;
  int positive = 0;
  for (double p : g.prizes) positive += p > 0.0 ? 1 : 0;
  for (int v = 0; v < g.n && positive < maxPrizeNodes; ++v) {
    if (g.prizes[v] > 0.0) continue;
    g.prizes[v] = drawPrize(rng, c.prizes);
    positive += g.prizes[v] > 0.0 ? 1 : 0;
  }
  if (c.kind == Kind::RPCSTP) {
    if (c.rootLeaf) {
      g.root = g.n++;
      g.prizes.push_back(0.0);
      g.edges.emplace_back(static_cast<int>(rng() % (g.n - 1)), g.root, drawWeight(rng, c.weights));
    } else {
      g.root = static_cast<int>(rng() % g.n);
    }
  }
  return g;
}

// The instance as the reader leaves it (file numbers 1..n, every prize node a terminal listed
// in prizeTerminals by falling prize, the root of an unrooted one its first), MWCS transformed.
std::unique_ptr<STPInstance> build(const Generated& g, Kind kind) {
  auto inst = std::make_unique<STPInstance>();
  std::vector<vgraph::node> nodes;
  for (int i = 0; i < g.n; ++i) {
    const vgraph::node v = inst->graph.newNode();
    inst->origNodeId[v] = static_cast<std::uint64_t>(i + 1);
    inst->nodePrize[v] = g.prizes[static_cast<std::size_t>(i)];
    nodes.push_back(v);
  }
  inst->uniformWeights = true;
  for (const auto& [a, b, w] : g.edges) {
    const vgraph::edge e = inst->graph.newEdge(nodes[a], nodes[b]);
    inst->edgeWeight[e] = w;
    inst->origEdgeEnds[e] = {static_cast<std::uint64_t>(a + 1), static_cast<std::uint64_t>(b + 1)};
    inst->maxEdgeWeight = std::max(inst->maxEdgeWeight, w);
    inst->minEdgeWeight = std::min(inst->minEdgeWeight, w);
    if (w != std::get<2>(g.edges.front())) inst->uniformWeights = false;
  }
  inst->prizeCollecting = true;
  if (kind == Kind::MWCS) {
    inst->problemType = toInt(ProblemType::MWCS);
    inst->transformMWCS2PCSTP();
    return inst;
  }
  inst->problemType = toInt(ProblemType::PCSTP);
  for (vgraph::node v : nodes) {
    if (inst->nodePrize[v] > 0.0) {
      inst->terminals.insert(v);
      inst->prizeTerminals.push_back(v);
    }
  }
  std::stable_sort(inst->prizeTerminals.begin(), inst->prizeTerminals.end(),
                   [&](vgraph::node a, vgraph::node b) { return inst->nodePrize[a] > inst->nodePrize[b]; });
  if (kind == Kind::RPCSTP) {
    inst->rooted = true;
    inst->root = nodes[static_cast<std::size_t>(g.root)];
  } else if (!inst->prizeTerminals.empty()) {
    inst->root = inst->prizeTerminals.front();
  }
  return inst;
}

// The instance of a table case: nodes by file number 1..n, edges between file numbers, root 0
// for none (a prize-collecting instance) or the file number of a rooted one's root.
std::unique_ptr<STPInstance> buildCase(int n, const Edges& edges, const std::vector<double>& prizes, int root) {
  Generated g;
  g.n = n;
  for (const auto& [a, b, w] : edges) g.edges.emplace_back(a - 1, b - 1, w);
  g.prizes = prizes;
  g.root = root - 1;
  return build(g, root > 0 ? Kind::RPCSTP : Kind::PCSTP);
}

// The prize-collecting optimum of the instance as it stands, fixed cost included.
double optimum(const STPInstance& inst) {
  vgraph::NodeArray<int> id(inst.graph, -1);
  int n = 0;
  std::vector<double> prizes;
  for (vgraph::node v : inst.graph.nodes) {
    id[v] = n++;
    prizes.push_back(inst.nodePrize[v]);
  }
  Edges edges;
  for (vgraph::edge e : inst.graph.edges) edges.emplace_back(id[e->source()], id[e->target()], inst.edgeWeight[e]);
  const int root = inst.rooted ? id[inst.root] : -1;
  return vtest::dreyfusWagnerPrizeCollecting(n, edges, prizes, root) + inst.fixedCost;
}

// The file nodes a node stands for: its own and the ends of the file edges contracted into it.
std::set<std::uint64_t> fileNodesOf(const STPInstance& inst, vgraph::node v) {
  std::set<std::uint64_t> nodes{inst.origNodeId[v]};
  std::vector<STPInstance::EdgeRecord> records;
  inst.appendNodeEdges(v, records);
  for (const auto& [a, b, w] : records) nodes.insert({a, b});
  return nodes;
}

// Every edge weighs its file edges less the prizes of the file nodes inside its path (those
// its ends do not stand for), and every node's prize is the prizes of the file nodes it stands
// for less the file edges contracted into it (file numbers as read): at most that where the
// loop capped prizes at its best tree's value.
void expectPathsAccounted(const STPInstance& inst, const std::vector<double>& filePrizes, bool capped = false) {
  for (vgraph::edge e : inst.graph.edges) {
    std::vector<STPInstance::EdgeRecord> records;
    inst.appendFileEdges(e, records);
    std::set<std::uint64_t> ends = fileNodesOf(inst, e->source());
    ends.merge(fileNodesOf(inst, e->target()));
    double sum = 0.0;
    std::set<std::uint64_t> inside;
    for (const auto& [a, b, w] : records) {
      sum += w;
      for (std::uint64_t x : {a, b}) {
        if (!ends.count(x)) inside.insert(x);
      }
    }
    for (std::uint64_t v : inside) sum -= filePrizes[v - 1];
    EXPECT_NEAR(inst.edgeWeight[e], sum, 1e-9 * std::max(1.0, sum)) << "edge " << inst.origEdgeEnds[e].first << "-"
                                                                     << inst.origEdgeEnds[e].second;
  }
  for (vgraph::node v : inst.graph.nodes) {
    if (inst.rooted && v == inst.root) continue;  // the root's prize is never paid
    std::vector<STPInstance::EdgeRecord> records;
    inst.appendNodeEdges(v, records);
    double sum = 0.0;
    for (std::uint64_t x : fileNodesOf(inst, v)) sum += filePrizes[x - 1];
    for (const auto& [a, b, w] : records) sum -= w;
    const double tolerance = 1e-9 * std::max(1.0, std::fabs(sum));
    if (capped) {
      EXPECT_LE(inst.nodePrize[v], sum + tolerance) << "node " << inst.origNodeId[v];
    } else {
      EXPECT_NEAR(inst.nodePrize[v], sum, tolerance) << "node " << inst.origNodeId[v];
    }
  }
}

class PrizeReductionOracle : public ::testing::TestWithParam<PrizeCase> {};

TEST_P(PrizeReductionOracle, ReducedOptimumPlusFixedCostIsTheOptimum) {
  const PrizeCase& c = GetParam();
  unsigned changed = 0;
  unsigned merged = 0;
  unsigned tied = 0;
  unsigned fixedContracted = 0;
  unsigned capped = 0;
  for (unsigned seed = 1; seed <= 120; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Generated g = generate(c, (seed + 1) / 2);
    auto inst = build(g, c.kind);
    std::vector<double> filePrizes;
    for (vgraph::node v : inst->graph.nodes) filePrizes.push_back(inst->nodePrize[v]);
    const double before = optimum(*inst);
    const bool uniform = inst->uniformWeights;
    PCReductionLoop loop(*inst);
    loop.fewPrizeNodes = 0;  // every test, however few the prize nodes
    // Each instance twice: with the contraction of prize edges, and without.
    loop.mergePrizeNodes = seed % 2 == 1;
    // Every other seed runs the rounds to the end: the rounds after a quiet one stay covered.
    if (seed % 4 >= 2) loop.tailShare = 0.0;
    // One seed in four without the special distances with ties and the fixed prize nodes.
    const bool newer = seed % 8 < 6;
    loop.tiedDistances = newer;
    loop.fixPrizeNodes = newer;
    // One seed in eight without the bound test's classes by first prize node (and so without
    // the rooting at a node they show every optimal tree to hold).
    loop.rootedClasses = seed % 8 == 3 ? 0 : 16;
    loop.rootAtHeldNode = seed % 8 != 5;
    changed += loop.run() > 0 ? 1 : 0;
    merged += loop.counts.merged;
    tied += loop.counts.sdTies;
    fixedContracted += loop.counts.fixedContracted;
    capped += loop.counts.capped;
    ASSERT_TRUE(inst->graph.consistencyCheck());
    const double after = optimum(*inst);
    EXPECT_NEAR(after, before, 1e-9 * std::max(1.0, std::fabs(before)));
    expectPathsAccounted(*inst, filePrizes, loop.counts.capped > 0);
    // What the instance says of itself still holds.
    for (vgraph::node t : inst->terminals.nodes()) EXPECT_FALSE(t->isDeleted());
    for (vgraph::node t : inst->prizeTerminals) EXPECT_FALSE(t->isDeleted());
    if (inst->root != nullptr) {
      EXPECT_FALSE(inst->root->isDeleted());
    }
    if (c.kind == Kind::RPCSTP) {
      EXPECT_EQ(inst->origNodeId[inst->root], static_cast<std::uint64_t>(g.root + 1));
    }
    if (uniform) {
      for (vgraph::edge e : inst->graph.edges) EXPECT_EQ(inst->edgeWeight[e], inst->edgeWeight[inst->graph.firstEdge()]);
    }
    // The prize list is ordered by prize still, and holds no node twice.
    for (std::size_t k = 1; k < inst->prizeTerminals.size(); ++k) {
      EXPECT_GE(inst->nodePrize[inst->prizeTerminals[k - 1]], inst->nodePrize[inst->prizeTerminals[k]]);
    }
    EXPECT_EQ(std::set<vgraph::node>(inst->prizeTerminals.begin(), inst->prizeTerminals.end()).size(),
              inst->prizeTerminals.size());
    // The best tree's nodes left, the driver's start: live, each once, joined by edges among
    // them (a spanning tree over them exists), with the root of a rooted instance.
    const std::vector<vgraph::node> start = loop.bestTreeNodes();
    std::set<vgraph::node> members(start.begin(), start.end());
    EXPECT_EQ(members.size(), start.size());
    for (vgraph::node v : start) EXPECT_FALSE(v->isDeleted());
    if (!start.empty()) {
      if (c.kind == Kind::RPCSTP) EXPECT_TRUE(members.count(inst->root));
      std::set<vgraph::node> reached{start.front()};
      std::vector<vgraph::node> queue{start.front()};
      for (std::size_t k = 0; k < queue.size(); ++k) {
        for (vgraph::adjEntry adj : queue[k]->adjEntries) {
          const vgraph::node w = adj->twinNode();
          if (members.count(w) && reached.insert(w).second) queue.push_back(w);
        }
      }
      EXPECT_EQ(reached.size(), members.size());
    }
  }
  EXPECT_GT(changed, 40u);
  // Ties of edge weights and prizes are common here: the contraction is not idle, nor are the
  // special distances with ties where sums are exact, nor the fixed nodes of rooted instances.
  EXPECT_GT(merged, 0u);
  if (c.weights != Weights::Real) {
    EXPECT_GT(tied, 0u);
  }
  if (c.kind == Kind::RPCSTP) {
    EXPECT_GT(fixedContracted, 0u);
  }
  // Prizes of 1e9 lie far above every tree of these graphs: the best tree caps them.
  if (c.prizes == Prizes::Huge) {
    EXPECT_GT(capped, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrizeReductionOracle,
    ::testing::Values(PrizeCase{"pcUniform", Kind::PCSTP, Weights::Uniform, Prizes::OneTwo, 3, false},
                      PrizeCase{"pcOneTwo", Kind::PCSTP, Weights::OneTwo, Prizes::OneTwo, 3, false},
                      PrizeCase{"pcRangeSparse", Kind::PCSTP, Weights::Range, Prizes::Sparse, 4, false},
                      PrizeCase{"pcRealRange", Kind::PCSTP, Weights::Real, Prizes::Range, 2, false},
                      PrizeCase{"pcHuge", Kind::PCSTP, Weights::OneTwo, Prizes::Huge, 3, false},
                      PrizeCase{"pcRealHuge", Kind::PCSTP, Weights::Real, Prizes::Huge, 2, false},
                      PrizeCase{"rpcOneTwo", Kind::RPCSTP, Weights::OneTwo, Prizes::OneTwo, 3, false},
                      PrizeCase{"rpcRootLeaf", Kind::RPCSTP, Weights::Range, Prizes::Sparse, 3, true},
                      PrizeCase{"rpcUniformRootLeaf", Kind::RPCSTP, Weights::Uniform, Prizes::OneTwo, 2, true},
                      PrizeCase{"rpcHuge", Kind::RPCSTP, Weights::Range, Prizes::Huge, 2, false},
                      PrizeCase{"mwcs", Kind::MWCS, Weights::Uniform, Prizes::Range, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The bound-based test alone, on the instance as generated. Its lower bound is a dual bound of
// the rooted digraph, whose trees are the instance's trees at their value (an unrooted one
// with its one root arc priced in): it is at most the optimum, and the tree it builds is worth
// at least the optimum. What it deletes is in no optimal tree once the tree's useless leaves
// of prize 0 are cut (the comparisons are strict, the upper bound carries a margin), so the
// optimum of what is left plus the prizes of the nodes it deleted is the optimum: a tie, where
// a second optimal tree uses what the test looks at, finds the test's sum equal to the upper
// bound and keeps it. The generated instances are full of such ties (weights 1 or 2, split
// edges whose middle node's prize equals a side, prizes 1e9 beside 0 to 2, a root of degree 1).
TEST_P(PrizeReductionOracle, BoundTestKeepsTheOptimum) {
  const PrizeCase& c = GetParam();
  unsigned changed = 0;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Generated g = generate(c, seed);
    auto inst = build(g, c.kind);
    const double before = optimum(*inst);
    const double tolerance = 1e-9 * std::max(1.0, std::fabs(before));
    // The ascent's and the trees' sums run over the prizes: beside fractional weights, prizes of
    // 1e9 round them at some 1e-7.
    double prizeSum = 0.0;
    for (vgraph::node v : inst->graph.nodes) prizeSum += inst->nodePrize[v];
    const double boundTolerance = tolerance + 1e-15 * prizeSum * inst->graph.numberOfNodes();
    PCBoundTest test(*inst);
    const unsigned deleted = test.run();
    changed += deleted > 0 ? 1 : 0;
    ASSERT_TRUE(inst->graph.consistencyCheck());
    if (std::isfinite(test.upper)) {
      EXPECT_LE(test.lower, before + boundTolerance);
      EXPECT_GE(test.upper, before - boundTolerance);
    }
    EXPECT_NEAR(optimum(*inst), before, tolerance);
    if (c.kind == Kind::RPCSTP) {
      ASSERT_NE(inst->root, nullptr);
      EXPECT_EQ(inst->origNodeId[inst->root], static_cast<std::uint64_t>(g.root + 1));
    }
    for (vgraph::node t : inst->terminals.nodes()) EXPECT_FALSE(t->isDeleted());
  }
  // The test finds something on these instances (it is not idle, which would pass trivially).
  EXPECT_GT(changed, 5u);
}

// The bound-based test with the classes of trees by their first prize node (one, two and
// sixteen rooted classes, the trees after them on one unrooted ascent): what the classes delete
// beyond the unrooted test keeps the optimum, and where they name a node every optimal tree
// holds (heldByAll), the instance rooted there as the loop roots it (its prize 0, out of the
// terminals) has the same optimum. The same instances with the classes off keep it too.
TEST_P(PrizeReductionOracle, BoundTestClassesKeepTheOptimum) {
  const PrizeCase& c = GetParam();
  unsigned classDeleted = 0;
  unsigned held = 0;
  for (unsigned seed = 1; seed <= 90; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Generated g = generate(c, seed);
    for (const int classes : {0, seed % 3 == 0 ? 1 : seed % 3 == 1 ? 2 : 16}) {
      SCOPED_TRACE("classes " + std::to_string(classes));
      auto inst = build(g, c.kind);
      const double before = optimum(*inst);
      const double tolerance = 1e-9 * std::max(1.0, std::fabs(before));
      PCBoundTest test(*inst);
      test.rootedClasses = classes;
      test.run();
      ASSERT_TRUE(inst->graph.consistencyCheck());
      EXPECT_NEAR(optimum(*inst), before, tolerance);
      if (classes == 0 || c.kind == Kind::RPCSTP) {
        EXPECT_EQ(test.classAscents, 0);
        EXPECT_EQ(test.heldByAll, nullptr);
      }
      classDeleted += test.classNodes + test.classEdges;
      if (test.heldByAll != nullptr) {
        ++held;
        const vgraph::node t = test.heldByAll;
        ASSERT_FALSE(t->isDeleted());
        inst->rooted = true;
        inst->root = t;
        inst->nodePrize[t] = 0.0;
        inst->terminals.remove(t);
        EXPECT_NEAR(optimum(*inst), before, tolerance);
      }
    }
  }
  // The classes name a node an optimal tree holds on these instances (ties and single prize
  // nodes far above the rest are common here), except on rooted ones, where they do not run.
  if (c.kind != Kind::RPCSTP) {
    EXPECT_GT(held, 5u);
  }
  // On graphs this small the unrooted test mostly deletes what the classes would: they add a
  // few deletions in all (ties of uniform weights, real weights, huge prizes). Not real weights
  // beside prizes of 1e9: the margin for rounding on sums that large exceeds every difference
  // between trees, and nothing goes (the loop caps such prizes before its bound test).
  const bool roundingBound = c.weights == Weights::Real && c.prizes == Prizes::Huge;
  if (c.kind == Kind::PCSTP && c.weights != Weights::OneTwo && c.prizes != Prizes::Sparse && !roundingBound) {
    EXPECT_GT(classDeleted, 0u);
  }
}

// The loop started from a known tree's value (the run's restart hands it the search's tree):
// with the optimum itself as that value, the tightest a real tree gives, every bound-based pass
// tests against it less the fixed cost then, and what goes is still in no optimal tree (ties
// keep their edges by the margin); the loop's upper bound stays that value.
TEST_P(PrizeReductionOracle, LoopStartedFromTheOptimumKeepsIt) {
  const PrizeCase& c = GetParam();
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Generated g = generate(c, seed);
    auto inst = build(g, c.kind);
    const double before = optimum(*inst);
    const double tolerance = 1e-9 * std::max(1.0, std::fabs(before));
    PCReductionLoop loop(*inst);
    loop.fewPrizeNodes = 0;
    loop.startFrom({}, before);
    loop.run();
    ASSERT_TRUE(inst->graph.consistencyCheck());
    EXPECT_NEAR(optimum(*inst), before, tolerance);
    EXPECT_NEAR(loop.upper, before, tolerance);
  }
}

// The bound test's upper bound from its trees alone (no local search), with the local searches
// on its best tree, and in a second pass handed the first pass's best tree: the searches never
// raise it, the second pass never ends above the first (the best tree survives the deletions,
// which take only what is dearer than it; the prizes deleted nodes leave go into the fixed
// cost), and each stays the value of a tree: at or above the optimum.
TEST_P(PrizeReductionOracle, SearchesAndTheLastTreeOnlyLowerTheUpperBound) {
  const PrizeCase& c = GetParam();
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Generated g = generate(c, seed);
    auto plain = build(g, c.kind);
    auto inst = build(g, c.kind);
    const double best = optimum(*inst);
    const double tolerance = 1e-9 * std::max(1.0, std::fabs(best));
    PCBoundTest without(*plain);
    without.searchPasses = 0;
    without.run();
    PCBoundTest first(*inst);
    first.run();
    if (!std::isfinite(first.upper)) continue;
    EXPECT_LE(first.upper, without.upper + tolerance);
    EXPECT_GE(first.upper, best - tolerance);
    ASSERT_FALSE(first.bestNodes.empty());
    const double total = first.upper + inst->fixedCost;
    PCBoundTest second(*inst);
    second.hint = first.bestNodes;
    second.run();
    ASSERT_TRUE(inst->graph.consistencyCheck());
    if (!std::isfinite(second.upper)) continue;
    EXPECT_LE(second.upper + inst->fixedCost, total + tolerance);
    EXPECT_GE(second.upper + inst->fixedCost, best - tolerance);
    EXPECT_NEAR(optimum(*inst), best, tolerance);
  }
}

// A hint of nodes that are no tree: two parts of the instance and a node deleted since. The tree
// spanned over what is left reaches one part; the bound stays at or above the optimum and the
// optimum stays. Path 1 - 2 - 3 (weights 1, prizes 5, 0, 5) beside edge 4 - 5 (weight 1, prizes
// 4, 4) and a node 6 of prize 1 on an edge of 3 at node 5.
TEST(PrizeBoundHint, HintInPartsAndWithDeletedNodes) {
  Generated g;
  g.n = 6;
  for (const auto& [a, b, w] : Edges{{1, 2, 1}, {2, 3, 1}, {4, 5, 1}, {5, 6, 3}}) g.edges.emplace_back(a - 1, b - 1, w);
  g.prizes = {5, 0, 5, 4, 4, 1};
  auto inst = build(g, Kind::PCSTP);
  const double best = optimum(*inst);
  std::vector<vgraph::node> hint;
  for (vgraph::node v : inst->graph.nodes) hint.push_back(v);
  const vgraph::node gone = hint.back();
  inst->fixedCost += inst->nodePrize[gone];
  inst->terminals.remove(gone);
  inst->graph.delNode(gone);
  PCBoundTest test(*inst);
  test.hint = hint;
  test.run();
  ASSERT_TRUE(std::isfinite(test.upper));
  EXPECT_GE(test.upper + inst->fixedCost, best - 1e-9);
  EXPECT_NEAR(optimum(*inst), best, 1e-9);
  for (vgraph::node v : test.bestNodes) EXPECT_FALSE(v->isDeleted());
}

// Small instances whose optimal trees tie: every edge of every optimal tree stays (the test
// deletes nothing an optimal tree needs, not only nothing the value needs). File numbers 1..n,
// root 0 for none; `kept` lists edges (by position) that some optimal tree holds.
struct TieCase {
  const char* name;
  int n;
  Edges edges;
  std::vector<double> prizes;
  int root;  // file number of the root, 0: unrooted
  std::vector<int> kept;
};

void PrintTo(const TieCase& c, std::ostream* os) { *os << c.name; }

class PrizeBoundTies : public ::testing::TestWithParam<TieCase> {};

// Path 1 - 2 - 3 (weights 1), prizes 2, 0, 2: {1}, {3} and the whole path are worth 2 each, so
// both edges are in an optimal tree; the tree's value 2 meets the dual bound, and the sum for
// each edge's arcs reaches it but does not pass it. With a pendant edge 2 - 4 (weight 1) to a
// node of prize 1: {1}, {3}, the path and the path with node 4 are worth 3 each. Rooted at
// node 1 of prize 0: {1}, {1, 2, 3} and {1, 2, 3, 4} are worth 3 each. With real weights,
// 0.1 + 0.2 against prizes of 0.3: the tie holds only up to rounding, which the margin covers.
TEST_P(PrizeBoundTies, EdgesOfOptimalTreesStay) {
  const TieCase& c = GetParam();
  auto inst = buildCase(c.n, c.edges, c.prizes, c.root);
  std::vector<vgraph::edge> byPosition;
  for (vgraph::edge e : inst->graph.edges) byPosition.push_back(e);
  const double before = optimum(*inst);
  PCBoundTest test(*inst);
  test.run();
  std::set<vgraph::edge> left;
  for (vgraph::edge e : inst->graph.edges) left.insert(e);
  for (int k : c.kept) EXPECT_TRUE(left.count(byPosition[static_cast<std::size_t>(k)])) << "edge " << k;
  EXPECT_NEAR(optimum(*inst), before, 1e-9 * std::max(1.0, before));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrizeBoundTies,
    ::testing::Values(TieCase{"pathTie", 3, {{1, 2, 1}, {2, 3, 1}}, {2, 0, 2}, 0, {0, 1}},
                      TieCase{"pendantTie", 4, {{1, 2, 1}, {2, 3, 1}, {2, 4, 1}}, {2, 0, 2, 1}, 0, {0, 1, 2}},
                      TieCase{"rootedPendantTie", 4, {{1, 2, 1}, {2, 3, 1}, {2, 4, 1}}, {0, 0, 2, 1}, 1, {0, 1, 2}},
                      TieCase{"realTie", 3, {{1, 2, 0.1}, {2, 3, 0.2}}, {0.3, 0, 0.3}, 0, {0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// Unrooted instances in parts: the bound test's trees start in different parts (the nodes of
// the highest prizes, and those the reduced costs point to), and the tree over the union of
// their nodes reaches only the part of the best one. Its value must still be that of a tree:
// the upper bound stays at or above the optimum, and the optimum stays. File numbers 1..n.
struct PartsCase {
  const char* name;
  int n;
  Edges edges;
  std::vector<double> prizes;
};

void PrintTo(const PartsCase& c, std::ostream* os) { *os << c.name; }

class PrizeBoundParts : public ::testing::TestWithParam<PartsCase> {};

TEST_P(PrizeBoundParts, TreesAreTreesOfOnePart) {
  const PartsCase& c = GetParam();
  Generated g;
  g.n = c.n;
  for (const auto& [a, b, w] : c.edges) g.edges.emplace_back(a - 1, b - 1, w);
  g.prizes = c.prizes;
  auto inst = build(g, Kind::PCSTP);
  const double before = optimum(*inst);
  const double tolerance = 1e-9 * std::max(1.0, before);
  PCBoundTest test(*inst);
  test.run();
  ASSERT_TRUE(std::isfinite(test.upper));
  EXPECT_GE(test.upper, before - tolerance);
  EXPECT_LE(test.lower, before + tolerance);
  EXPECT_NEAR(optimum(*inst), before, tolerance);
}

// Path 1 - 2 - 3 (weights 1, prizes 5, 0, 5) beside edge 4 - 5 (weight 1, prizes 4, 4): the
// path is worth 2 + 8 = 10, the edge 1 + 10. The same with the edge's side the better one, a
// part of prize 0 nodes in between, and real weights.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrizeBoundParts,
    ::testing::Values(PartsCase{"pathBesideEdge", 5, {{1, 2, 1}, {2, 3, 1}, {4, 5, 1}}, {5, 0, 5, 4, 4}},
                      PartsCase{"edgeBesidePath", 5, {{1, 2, 3}, {3, 4, 1}, {4, 5, 1}}, {2, 2, 6, 0, 6}},
                      PartsCase{"threeParts",
                                8,
                                {{1, 2, 2}, {2, 3, 2}, {4, 5, 1}, {6, 7, 1}, {7, 8, 1}},
                                {6, 1, 6, 0, 0, 3, 3, 3}},
                      PartsCase{"realParts", 6, {{1, 2, 0.1}, {2, 3, 0.2}, {4, 5, 0.3}, {5, 6, 0.4}},
                                {0.3, 0, 0.3, 0.5, 0, 0.5}}),
    [](const auto& info) { return std::string(info.param.name); });

// Twin connectors: nodes 4 and 5 are each joined to nodes 1, 2 and 3 (prize 10) by edges of
// weight c, and each has a prize equal to c. Through either twin the other's neighbours are
// joined at exactly its edges less its prize (a tie), so the node test lets the first twin go;
// the second must then stay, since the only other way between its neighbours went with the
// first. The searches of one pass run over a copy of the adjacency, which has to drop the edges
// of each node deleted. Weights 1 and a real weight whose sums round.
TEST(PrizeNodeTest, SecondTwinStaysOnceTheFirstWent) {
  for (const double c : {1.0, 0.1}) {
    SCOPED_TRACE("weight " + std::to_string(c));
    Generated g;
    g.n = 5;
    for (int twin : {3, 4}) {
      for (int x : {0, 1, 2}) g.edges.emplace_back(twin, x, c);
    }
    g.prizes = {10, 10, 10, c, c};
    for (const Kind kind : {Kind::PCSTP, Kind::RPCSTP}) {
      g.root = 0;
      auto inst = build(g, kind);
      const double before = optimum(*inst);
      std::vector<vgraph::node> twins;
      for (vgraph::node v : inst->graph.nodes) {
        if (inst->origNodeId[v] >= 4) twins.push_back(v);
      }
      PCReductionLoop loop(*inst);
      ASSERT_EQ(loop.nodeTest(), 1u) << "the first twin goes on the tie";
      EXPECT_NE(twins[0]->isDeleted(), twins[1]->isDeleted());
      EXPECT_NEAR(optimum(*inst), before, 1e-9 * std::max(1.0, before));
    }
  }
}

// The node test passes over a node that failed it before while the node's neighbourhood is
// unchanged; a change at its edges has it tested again. Node 1 (no prize) has neighbours 2 and 3
// (prize 5) joined by an edge of their own; it fails first, and passes after the change (with a
// tie where the edge gets heavier).
TEST(PrizeNodeTest, FailedNodeIsTestedAgainOnceItsEdgesChange) {
  using Change = std::function<void(STPInstance&)>;
  const auto edgeBetween = [](STPInstance& inst, std::uint64_t a, std::uint64_t b) -> vgraph::edge {
    for (vgraph::edge e : inst.graph.edges) {
      const std::uint64_t s = inst.origNodeId[e->source()];
      const std::uint64_t t = inst.origNodeId[e->target()];
      if ((s == a && t == b) || (s == b && t == a)) return e;
    }
    return nullptr;
  };
  struct Case {
    const char* name;
    int n;
    Edges edges;
    std::vector<double> prizes;
    Change change;
  };
  const std::vector<Case> cases{
      {"the edge to a neighbour out of reach goes",
       4,
       {{1, 2, 2}, {1, 3, 2}, {1, 4, 2}, {2, 3, 1}},
       {0, 5, 5, 5},
       [&](STPInstance& inst) { inst.graph.delEdge(edgeBetween(inst, 1, 4)); }},
      {"an edge at the node gets heavier",
       3,
       {{1, 2, 2}, {1, 3, 2}, {2, 3, 5}},
       {0, 5, 5},
       [&](STPInstance& inst) { inst.edgeWeight[edgeBetween(inst, 1, 2)] = 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto inst = buildCase(c.n, c.edges, c.prizes, 0);
    vgraph::node centre = nullptr;
    for (vgraph::node v : inst->graph.nodes) {
      if (inst->origNodeId[v] == 1) centre = v;
    }
    ASSERT_NE(centre, nullptr);
    PCReductionLoop loop(*inst);
    ASSERT_EQ(loop.nodeTest(), 0u);
    c.change(*inst);
    const double before = optimum(*inst);
    EXPECT_EQ(loop.nodeTest(), 1u);
    EXPECT_TRUE(centre->isDeleted());
    EXPECT_NEAR(optimum(*inst), before, 1e-9 * std::max(1.0, before));
  }
}

// The contraction of prize edges alone, on small instances of ties. File numbers 1..n, root 0
// for none; `merged` is how many edges it contracts.
struct MergeCase {
  const char* name;
  int n;
  Edges edges;
  std::vector<double> prizes;
  int root;
  unsigned merged;
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class PrizeEdgeContraction : public ::testing::TestWithParam<MergeCase> {};

TEST_P(PrizeEdgeContraction, ContractsWhatKeepsTheOptimum) {
  const MergeCase& c = GetParam();
  auto inst = buildCase(c.n, c.edges, c.prizes, c.root);
  const double before = optimum(*inst);
  PCReductionLoop loop(*inst);
  loop.prizeEdgeContraction();
  ASSERT_TRUE(inst->graph.consistencyCheck());
  EXPECT_EQ(loop.counts.merged, c.merged);
  EXPECT_NEAR(optimum(*inst), before, 1e-9 * std::max(1.0, before));
  expectPathsAccounted(*inst, c.prizes);
  if (c.root > 0) {
    ASSERT_FALSE(inst->root->isDeleted());
    EXPECT_EQ(inst->origNodeId[inst->root], static_cast<std::uint64_t>(c.root));
  }
  // No loops and no parallel edges at the contracted nodes.
  std::set<std::pair<vgraph::node, vgraph::node>> pairs;
  for (vgraph::edge e : inst->graph.edges) {
    EXPECT_NE(e->source(), e->target());
    EXPECT_TRUE(pairs.insert(std::minmax(e->source(), e->target())).second);
  }
}

// unitPath: 1 - 2 - 3 - 4, prizes 2, 1, 1, 2: edges go until two prize nodes are left.
// edgeAbovePrize: the edge outweighs one prize. lighterPathAround: 1 - 2 weighs 2, the path
// 1 - 3 - 2 has edges of 1: a tree holding 1 and 2 need not use the edge. equalPathAround: the
// same with every edge of weight 2 and node 3 a prize node: every path around has an edge as
// heavy, so 1 - 2 goes, then 1 - 3 (the edge 3 - 2 a parallel one then). rootWithoutPrize: the root (prize 0) takes its neighbour of prize 1
// over an edge of 1. twoPrizeNodes: never fewer than two prize nodes. parallelAfter: 1 and 2
// both joined to node 3, by edges of 2 and 1: after 1 - 2 goes, the edge of 1 stays.
// zeroEdge: an edge of weight 0 between nodes of prize 0.5 and 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrizeEdgeContraction,
    ::testing::Values(
        MergeCase{"unitPath", 4, {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}}, {2, 1, 1, 2}, 0, 2},
        MergeCase{"edgeAbovePrize", 4, {{1, 2, 2}, {2, 3, 3}, {3, 4, 3}}, {1, 5, 1, 1}, 0, 0},
        MergeCase{"lighterPathAround", 4, {{1, 2, 2}, {1, 3, 1}, {3, 2, 1}, {2, 4, 3}}, {5, 5, 0, 1}, 0, 0},
        MergeCase{"equalPathAround", 4, {{1, 2, 2}, {1, 3, 2}, {3, 2, 2}, {2, 4, 3}}, {5, 5, 2, 1}, 0, 2},
        MergeCase{"rootWithoutPrize", 4, {{1, 2, 1}, {2, 3, 3}, {2, 4, 3}}, {0, 1, 1, 1}, 1, 1},
        MergeCase{"twoPrizeNodes", 3, {{1, 2, 1}, {2, 3, 1}}, {5, 5, 0}, 0, 0},
        MergeCase{"parallelAfter", 4, {{1, 2, 1}, {1, 3, 2}, {2, 3, 1}, {3, 4, 1}, {1, 4, 3}}, {3, 3, 0, 2}, 0, 1},
        MergeCase{"zeroEdge", 4, {{1, 2, 0}, {2, 3, 2}, {3, 4, 2}}, {0.5, 3, 1, 1}, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The fixed prize nodes of rooted instances alone, on small instances of ties. File numbers
// 1..n, the root's given; `fixed` is how many prize nodes the pass finds in every optimal tree,
// `contracted` how many of their edges it contracts.
struct FixedCase {
  const char* name;
  int n;
  Edges edges;
  std::vector<double> prizes;
  int root;
  unsigned fixed;
  unsigned contracted;
};

void PrintTo(const FixedCase& c, std::ostream* os) { *os << c.name; }

class PrizeFixedNodes : public ::testing::TestWithParam<FixedCase> {};

TEST_P(PrizeFixedNodes, FixesAndContractsWhatKeepsTheOptimum) {
  const FixedCase& c = GetParam();
  auto inst = buildCase(c.n, c.edges, c.prizes, c.root);
  const double before = optimum(*inst);
  PCReductionLoop loop(*inst);
  loop.fixedNodeTest();
  ASSERT_TRUE(inst->graph.consistencyCheck());
  EXPECT_EQ(loop.counts.fixedNodes, c.fixed);
  EXPECT_EQ(loop.counts.fixedContracted, c.contracted);
  EXPECT_NEAR(optimum(*inst), before, 1e-9 * std::max(1.0, before));
  expectPathsAccounted(*inst, c.prizes);
  ASSERT_FALSE(inst->root->isDeleted());
  EXPECT_EQ(inst->origNodeId[inst->root], static_cast<std::uint64_t>(c.root));
  // Every node of positive prize but the root is a terminal and in the prize list.
  std::set<vgraph::node> listed(inst->prizeTerminals.begin(), inst->prizeTerminals.end());
  for (vgraph::node v : inst->graph.nodes) {
    if (v == inst->root || !(inst->nodePrize[v] > 0.0)) continue;
    EXPECT_TRUE(inst->terminals.isMember(v)) << "node " << inst->origNodeId[v];
    EXPECT_TRUE(listed.count(v)) << "node " << inst->origNodeId[v];
  }
}

// Root 1. aboveDistance: 1 -2- 2 -1- 3, prize of 3 is 4 > 3: fixed, and its one edge is
// contracted into node 2 (prize 0 + 4 - 1). equalDistance: prize 3 = 3, a tie: every optimal
// tree need not hold 3 (the root alone is as good), nothing fixed. throughPrizeNode: 1 -3- 2 -3- 3,
// prizes 4 and 4: 2 is fixed by the root, 3 by 2; 2's lightest edge goes to the root (fixed), so
// it is contracted; 3's neighbour took part in that contraction, so 3 waits for the next pass.
// secondEdgeLighter: 2 (prize 10) has edges 2 -1- 3 and 2 -3- 1, and 3 reaches the root only at
// 4 more (3 -4- 1): 1 + 4 > 3, the edge to 3 stays out. pathTiesSecondEdge: the same with
// 3 -2- 1: 1 + 2 = 3, the tree through 3 ties the edge to the root, contracted. realTie: real
// weights 0.1 + 0.2 against a prize of 0.3: a tie up to rounding, nothing fixed. leafOfZeroRoot:
// the root hangs on 2 (prize 5) by an edge of 5, a tie: 2 stays a prize node only.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrizeFixedNodes,
    ::testing::Values(
        FixedCase{"aboveDistance", 3, {{1, 2, 2}, {2, 3, 1}}, {0, 0, 4}, 1, 1, 1},
        FixedCase{"equalDistance", 3, {{1, 2, 2}, {2, 3, 1}}, {0, 0, 3}, 1, 0, 0},
        FixedCase{"throughPrizeNode", 3, {{1, 2, 3}, {2, 3, 3}}, {0, 4, 4}, 1, 2, 1},
        FixedCase{"secondEdgeLighter", 3, {{2, 3, 1}, {2, 1, 3}, {3, 1, 4}}, {0, 10, 0}, 1, 1, 0},
        FixedCase{"pathTiesSecondEdge", 3, {{2, 3, 1}, {2, 1, 3}, {3, 1, 2}}, {0, 10, 0}, 1, 1, 1},
        FixedCase{"realTie", 3, {{1, 2, 0.1}, {2, 3, 0.2}}, {0, 0, 0.3}, 1, 0, 0},
        FixedCase{"leafOfZeroRoot", 3, {{1, 2, 5}, {2, 3, 1}}, {0, 5, 1}, 1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The special-distance test with ties alone. File numbers 1..n, root 0 for none; `deleted` is how
// many edges it deletes.
struct TiedCase {
  const char* name;
  int n;
  Edges edges;
  std::vector<double> prizes;
  int root;
  unsigned deleted;
};

void PrintTo(const TiedCase& c, std::ostream* os) { *os << c.name; }

class PrizeTiedDistances : public ::testing::TestWithParam<TiedCase> {};

TEST_P(PrizeTiedDistances, DeletesWhatKeepsTheOptimum) {
  const TiedCase& c = GetParam();
  auto inst = buildCase(c.n, c.edges, c.prizes, c.root);
  const double before = optimum(*inst);
  PCReductionLoop loop(*inst);
  EXPECT_EQ(loop.tiedDistanceTest(), c.deleted);
  ASSERT_TRUE(inst->graph.consistencyCheck());
  EXPECT_NEAR(optimum(*inst), before, 1e-9 * std::max(1.0, before));
}

// unitTriangle: 1 - 2 - 3 - 1 (weights 1), node 3 of prize 1: 1 - 3 - 2 ties the edge 1 - 2, which
// goes; the other two stay (the path around has a node of prize 0, worth 2). twoTriangles: the
// edge 1 - 2 ties the paths through 3 and through 4 (prize 1 each) and goes; around every other
// edge lies node 1 or 2, of prize 0, so they stay.
// unitSquare: 1 - 2 - 3 - 4 - 1 with prizes on 3 and 4 only (1 each): the path around 1 - 2
// costs 3 less 2, its parts 1 - 4 - 3 and 4 - 3 - 2 cost 1 each: a tie. A prize of 0 on 4
// instead: nothing. rootedTriangle: the unit triangle rooted at 1. allEqual: a triangle of prize
// nodes 2, weights 2: each edge ties the path through the third node (2 + 2 - 2 = 2); one goes,
// then no other (the path around it would use the edge gone).
INSTANTIATE_TEST_SUITE_P(
    Cases, PrizeTiedDistances,
    ::testing::Values(TiedCase{"unitTriangle", 3, {{1, 2, 1}, {2, 3, 1}, {3, 1, 1}}, {0, 0, 1}, 0, 1},
                      TiedCase{"twoTriangles", 4, {{1, 2, 1}, {2, 3, 1}, {3, 1, 1}, {2, 4, 1}, {4, 1, 1}},
                               {0, 0, 1, 1}, 0, 1},
                      TiedCase{"unitSquare", 4, {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 1, 1}}, {0, 0, 1, 1}, 0, 1},
                      TiedCase{"unitSquareNoPrize", 4, {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 1, 1}}, {0, 0, 1, 0}, 0, 0},
                      TiedCase{"rootedTriangle", 3, {{1, 2, 1}, {2, 3, 1}, {3, 1, 1}}, {0, 0, 1}, 1, 1},
                      TiedCase{"allEqual", 3, {{1, 2, 2}, {2, 3, 2}, {3, 1, 2}}, {2, 2, 2}, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

const std::string kProgram = std::string(VORNHALT_BINARY_DIR) + "/vornhalt";

// One run of the program on an instance text in a scratch folder of its own, with a configuration
// file holding `config` (none when null): its exit status, console output, solution file and
// statistics record (empty unless the run ended with status 0).
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string solution;
  boost::property_tree::ptree stats;
};

ProgramRun runProgram(const std::string& instance, const char* config) {
  const vtest::ScratchDir dir("vornhalt-pcrun");
  std::ofstream(dir.file("pc.stp")) << instance;
  std::string command = kProgram + " " + dir.file("pc.stp") + " -t 10 -o " + dir.file("pc.sol") +
                        " --statisticfile " + dir.file("stats.json") + " > " + dir.file("out.txt") + " 2>&1";
  if (config != nullptr) {
    std::ofstream(dir.file("run.cfg")) << config;
    command = "STPSOLVER_CONFIGURATION=" + dir.file("run.cfg") + " " + command;
  }
  const auto slurp = [&dir](const char* name) {
    std::ifstream in(dir.file(name));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  ProgramRun r;
  r.status = std::system(command.c_str());
  r.out = slurp("out.txt");
  r.solution = slurp("pc.sol");
  if (r.status == 0) boost::property_tree::read_json(dir.file("stats.json"), r.stats);
  return r;
}

// A chain 1 - 2 - 3 - 4 (weights 2) with prizes 10, 0, 1, 10, a node 5 of prize 3 on an edge
// of 5 at node 1 and a node 6 of prize 4 on an edge of 1 at node 4. Node 5 goes (prize 3 at
// most its edge), nodes 2 and 3 are merged into one edge 1-4 of weight 5 (prize 1 into the
// fixed cost); node 6 is contracted into node 4 over its edge (weight 1 into the fixed cost,
// node 4 of prize 13), so the solution file lists that edge through node 4. The optimum 10
// takes the whole chain and node 6.
TEST(PrizeReductionRun, MergedPathIsWrittenAsTheFileEdges) {
  if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "program not built";
  const ProgramRun r = runProgram("33D32945 STP File, STP Format Version 1.0\n"
                                  "SECTION Comment\nName \"merged\"\n"
                                  "Problem \"Prize-Collecting Steiner Problem in Graphs\"\nEND\n"
                                  "SECTION Graph\nNodes 6\nEdges 5\n"
                                  "E 1 2 2\nE 2 3 2\nE 3 4 2\nE 1 5 5\nE 4 6 1\nEND\n"
                                  "SECTION Terminals\nTerminals 5\n"
                                  "TP 1 10\nTP 3 1\nTP 4 10\nTP 5 3\nTP 6 4\nEND\nEOF\n",
                                  nullptr);
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string& out = r.out;
  EXPECT_NE(out.find("reductions: 2 rounds, 4 changes (degree 1+2, merged 1, fixed 0, parallel 0, SD 0, node 0, bound 0)"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Warning"), std::string::npos) << out;

  const boost::property_tree::ptree& stats = r.stats;
  EXPECT_EQ(stats.get<std::string>("reductions.degree2"), "2");
  // Three prize nodes, but the search starts from the dual ascent with prizes: the whole loop
  // runs, and its one bound-based pass deletes nothing.
  EXPECT_EQ(stats.get<std::string>("reductions.bound"), "0");
  EXPECT_EQ(stats.get<std::string>("reductions.boundpasses"), "1");
  EXPECT_GE(stats.get<double>("reductions.boundtime"), 0.0);
  EXPECT_EQ(stats.get<std::string>("reductions.merged"), "1");
  EXPECT_EQ(stats.get<std::string>("reductions.nodes"), "2");
  EXPECT_EQ(stats.get<double>("reductions.fixedcost"), 5.0);
  EXPECT_EQ(stats.get<double>("solution.upperbound"), 10.0);
  EXPECT_EQ(stats.get<double>("solution.lowerbound"), 10.0);

  const std::string& sol = r.solution;
  for (const char* line : {"\nE 1 2\n", "\nE 2 3\n", "\nE 3 4\n", "\nE 4 6\n", "\nV 2\n", "\nV 3\n", "\nV 6\n"}) {
    EXPECT_NE(sol.find(line), std::string::npos) << line << sol;
  }
  EXPECT_NE(sol.find("Edges 4\n"), std::string::npos) << sol;
}

// The best tree is one contracted node: 1 - 2 (weight 1, prizes 10) beside a triangle 3, 4, 5
// (weights 7, prizes 8) joined to node 1 by an edge of 30. The loop contracts 1 - 2, 3 - 4 and
// 4 - 5 (two prize nodes left); the optimum 25 is the first node alone, which the solution file
// must write as the file's edge 1 - 2 with both its ends, whether the dynamic program over the
// prize nodes or the search finds it.
TEST(PrizeReductionRun, TreeOfOneContractedNodeIsWrittenAsItsEdges) {
  if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "program not built";
  for (const char* config : {"", "terminaldp = 0\n"}) {
    SCOPED_TRACE(config);
    const ProgramRun r = runProgram("33D32945 STP File, STP Format Version 1.0\n"
                                    "SECTION Comment\nName \"one\"\n"
                                    "Problem \"Prize-Collecting Steiner Problem in Graphs\"\nEND\n"
                                    "SECTION Graph\nNodes 5\nEdges 5\n"
                                    "E 1 2 1\nE 3 4 7\nE 4 5 7\nE 5 3 7\nE 3 1 30\nEND\n"
                                    "SECTION Terminals\nTerminals 5\n"
                                    "TP 1 10\nTP 2 10\nTP 3 8\nTP 4 8\nTP 5 8\nEND\nEOF\n",
                                    config);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.stats.get<std::string>("reductions.merged"), "3");
    EXPECT_EQ(r.stats.get<double>("solution.upperbound"), 25.0);
    EXPECT_EQ(r.stats.get<double>("solution.lowerbound"), 25.0);
    for (const char* line : {"\nV 1\n", "\nV 2\n", "Vertices 2\n", "\nE 1 2\n", "Edges 1\n"}) {
      EXPECT_NE(r.solution.find(line), std::string::npos) << line << r.solution << r.out;
    }
  }
}

}  // namespace

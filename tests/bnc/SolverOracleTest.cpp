// The exact solver against independent optima on small random instances of every problem type:
// Dreyfus-Wagner (STP), brute force (PCSTP, rooted PCSTP, MWCS, DCST). Each run must end with a
// tree of the oracle's value, proven: LB = OPT = UB, and LB <= OPT <= UB in any case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bnc/PCSTPSolver.h"
#include "model/DiGraph.h"
#include "model/ProblemType.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "tests/bnc/QuietSolverTest.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "tests/support/BruteForceSteiner.h"
#include "tests/support/DreyfusWagner.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"

using htest::Edges;
using vgraph::edge;
using vgraph::node;

namespace {

// Problem types under test; makeCase builds each one differently, and checkKind compares MWCS in
// weight terms and every other kind as a minimisation.
enum class Kind { STP, PCSTP, RPCSTP, MWCS, DCST };

// Kind names for failure messages; the trailing "?" is reached only for a value outside the enum.
const char* kindName(Kind k) {
  switch (k) {
    case Kind::STP: return "STP";
    case Kind::PCSTP: return "PCSTP";
    case Kind::RPCSTP: return "RPCSTP";
    case Kind::MWCS: return "MWCS";
    case Kind::DCST: return "DCST";
  }
  return "?";
}

// One solver setting per run, copied into params by checkKind; aggregate initialisers fill
// threads, ymodel, component, usercuts, then the optional deferrows and startbasis, so {1, 0,
// true, true, -1} means one thread, arc model, no deferred rows.
struct Config {
  int threads;
  int ymodel;
  bool component;
  bool usercuts;
  int deferrows = 0;  // model rows entering the LPs only when violated (mip.deferrows; 0 by model kind, -1 none)
  bool startbasis = false;  // dual ascent rows in the model, the root LP started from its basis
};

// Every assertion streams this label, so a failing run names the kind, seed and each setting
// needed to rerun it alone.
std::string describe(Kind k, unsigned seed, const Config& c) {
  std::ostringstream s;
  s << kindName(k) << " seed " << seed << " threads " << c.threads << " ymodel " << c.ymodel
    << " component " << c.component << " usercuts " << c.usercuts << " deferrows " << c.deferrows
    << " startbasis " << c.startbasis;
  return s.str();
}

// One random instance with its oracle optimum (in the solver's own terms).
struct Case {
  std::unique_ptr<STPInstance> inst;
  // Infinite when the oracle finds no feasible tree; checkKind skips such cases instead of solving
  // them.
  double optimum;
};

// Maximum weight of a connected node set (non-empty), by enumeration.
double bruteForceMwcs(int n, const Edges& edges, const std::vector<double>& weight) {
  // The solver's digraph is not used here: adjacency is rebuilt from the plain edge list so the
  // oracle stays independent of the code under test.
  std::vector<std::vector<int>> adj(static_cast<std::size_t>(n));
  for (const auto& [u, v, w] : edges) {
    adj[static_cast<std::size_t>(u)].push_back(v);
    adj[static_cast<std::size_t>(v)].push_back(u);
  }
  // Starts at minus infinity, but every single node is a connected set, so the result is finite
  // for any n >= 1 even when all weights are negative.
  double best = -std::numeric_limits<double>::infinity();
  // Each nonempty node subset is one bitmask; with n = 11 that is 2047 subsets, and n must stay
  // below the width of unsigned.
  for (unsigned mask = 1; mask < (1u << n); ++mask) {
    // Lowest set bit of the mask; the mask is nonzero, so this loop always stops.
    int first = 0;
    while (!(mask >> first & 1u)) ++first;
    unsigned seen = 1u << first;
    std::vector<int> stack{first};
    // Depth-first search from that node, stepping only onto nodes inside the mask.
    while (!stack.empty()) {
      const int u = stack.back();
      stack.pop_back();
      for (int v : adj[static_cast<std::size_t>(u)]) {
        if ((mask >> v & 1u) && !(seen >> v & 1u)) {
          seen |= 1u << v;
          stack.push_back(v);
        }
      }
    }
    // The subset is connected exactly when the search reached every node of the mask.
    if (seen != mask) continue;
    double sum = 0.0;
    for (int v = 0; v < n; ++v) {
      if (mask >> v & 1u) sum += weight[static_cast<std::size_t>(v)];
    }
    best = std::max(best, sum);
  }
  return best;
}

// Cheapest tree (edge subset) spanning the terminals within the degree bounds; +inf if none.
double bruteForceDcst(int n, const Edges& edges, const std::vector<int>& terminals,
                      const std::vector<unsigned>& bound) {
  // The edge count bounds the enumeration: with m = 12 there are 4095 nonempty edge subsets.
  const int m = static_cast<int>(edges.size());
  double best = std::numeric_limits<double>::infinity();
  for (unsigned mask = 1; mask < (1u << m); ++mask) {
    std::vector<int> parent(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) parent[static_cast<std::size_t>(i)] = i;
    // Union-find with path compression; std::function is needed because the lambda calls itself.
    std::function<int(int)> find = [&](int x) {
      return parent[static_cast<std::size_t>(x)] == x ? x : parent[static_cast<std::size_t>(x)] = find(parent[static_cast<std::size_t>(x)]);
    };
    std::vector<unsigned> degree(static_cast<std::size_t>(n), 0);
    double cost = 0.0;
    bool ok = true;
    std::set<int> touched;
    // The loop condition also tests ok, so after the first edge that closes a cycle no further
    // edge of this subset is read.
    for (int e = 0; e < m && ok; ++e) {
      if (!(mask >> e & 1u)) continue;
      const auto& [u, v, w] = edges[static_cast<std::size_t>(e)];
      const int a = find(u), b = find(v);
      // Both ends already in one component: this edge would close a cycle, so the subset is no
      // forest.
      if (a == b) ok = false;
      parent[static_cast<std::size_t>(a)] = b;
      ++degree[static_cast<std::size_t>(u)];
      ++degree[static_cast<std::size_t>(v)];
      touched.insert(u);
      touched.insert(v);
      cost += w;
    }
    // Cycles and subsets no cheaper than the best so far are dropped before the degree and
    // connectivity checks.
    if (!ok || cost >= best) continue;
    // A forest whose touched nodes all share one component is a single tree; each touched node
    // must also stay within its degree bound.
    for (int v : touched) {
      if (degree[static_cast<std::size_t>(v)] > bound[static_cast<std::size_t>(v)]) ok = false;
      if (find(v) != find(*touched.begin())) ok = false;
    }
    // Every terminal must be an end of a chosen edge; a terminal with no chosen edge fails even if
    // all else holds.
    for (int t : terminals) {
      if (!touched.count(t)) ok = false;
    }
    if (ok) best = cost;
  }
  return best;
}

Case makeCase(Kind kind, unsigned seed, bool uniform) {
  // The kind enters the seed, so one seed gives each kind its own draws of terminals, prizes,
  // weights or bounds.
  std::mt19937 rng(seed * 7919u + static_cast<unsigned>(kind));
  const int n = kind == Kind::DCST ? 8 : 11;
  const int m = kind == Kind::DCST ? 12 : 18;
  Edges edges = htest::randomGraph(seed, n, m, uniform ? 1 : 9);
  if (uniform) {
    // All weights become 3.0; the DCST branch tests w != 3.0 when it sets uniformWeights, so that
    // flag matches this value.
    for (auto& e : edges) std::get<2>(e) = 3.0;
  }
  Case c;
  switch (kind) {
    case Kind::STP: {
      std::vector<int> nodes(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) nodes[static_cast<std::size_t>(i)] = i;
      std::shuffle(nodes.begin(), nodes.end(), rng);
      // Four distinct terminals: the first four nodes of a shuffled order, sorted afterwards.
      std::vector<int> terminals(nodes.begin(), nodes.begin() + 4);
      std::sort(terminals.begin(), terminals.end());
      c.inst = htest::buildInstance(n, edges, terminals);
      c.optimum = vtest::dreyfusWagner(n, edges, terminals);
      break;
    }
    case Kind::PCSTP:
    case Kind::RPCSTP: {
      std::vector<double> prizes(static_cast<std::size_t>(n), 0.0);
      for (int i = 0; i < n; ++i) {
        // Roughly half of the nodes get a prize from 1 to 12; the others keep 0.
        if (rng() % 2 == 0) prizes[static_cast<std::size_t>(i)] = 1.0 + static_cast<double>(rng() % 12);
      }
      const int root = kind == Kind::RPCSTP ? static_cast<int>(rng() % static_cast<unsigned>(n)) : -1;
      // A drawn root that has prize 0 is given prize 1, so the root always carries a positive
      // prize.
      if (root >= 0 && prizes[static_cast<std::size_t>(root)] == 0.0) prizes[static_cast<std::size_t>(root)] = 1.0;
      c.inst = htest::buildInstance(n, edges, {}, prizes, root);
      c.optimum = vtest::bruteForcePrizeCollecting(n, edges, prizes, root);
      break;
    }
    case Kind::MWCS: {
      std::vector<double> weight(static_cast<std::size_t>(n));
      // rng() % 15 lies in 0..14, so each node weight is an integer from -8 to 6.
      for (int i = 0; i < n; ++i) weight[static_cast<std::size_t>(i)] = static_cast<double>(static_cast<int>(rng() % 15) - 8);
      auto inst = std::make_unique<STPInstance>();
      std::vector<node> nodes;
      for (int i = 0; i < n; ++i) {
        nodes.push_back(inst->graph.newNode());
        inst->origNodeId[nodes.back()] = static_cast<std::uint64_t>(i + 1);
        inst->nodePrize[nodes.back()] = weight[static_cast<std::size_t>(i)];
      }
      for (const auto& [u, v, w] : edges) {
        edge e = inst->graph.newEdge(nodes[static_cast<std::size_t>(u)], nodes[static_cast<std::size_t>(v)]);
        // Edges cost nothing; the whole MWCS objective sits in the node weights.
        inst->edgeWeight[e] = 0.0;
        inst->origEdgeEnds[e] = {static_cast<std::uint64_t>(u + 1), static_cast<std::uint64_t>(v + 1)};
      }
      // The problem type is set before the MWCS-to-PCSTP transformation; the terminal, metric,
      // digraph and compact-index steps then run in the same order as in the DCST branch.
      inst->problemType = toInt(ProblemType::MWCS);
      inst->transformMWCS2PCSTP();
      inst->calcRealTerminals();
      inst->calcMetrics();
      inst->createDiGraphs(inst->root);
      inst->digraph.buildCompactVariableIndex();
      c.optimum = bruteForceMwcs(n, edges, weight);
      c.inst = std::move(inst);
      break;
    }
    case Kind::DCST: {
      std::vector<int> terminals{0, 3, 5, 7};
      std::vector<unsigned> bound(static_cast<std::size_t>(n));
      // Degree bounds of 1, 2 or 3 per node; bounds of 1 make many trees infeasible, hence the
      // infinite-optimum skip in checkKind.
      for (int i = 0; i < n; ++i) bound[static_cast<std::size_t>(i)] = 1 + rng() % 3;
      auto inst = std::make_unique<STPInstance>();
      std::vector<node> nodes;
      for (int i = 0; i < n; ++i) {
        nodes.push_back(inst->graph.newNode());
        inst->origNodeId[nodes.back()] = static_cast<std::uint64_t>(i + 1);
        inst->maxDegree[nodes.back()] = bound[static_cast<std::size_t>(i)];
      }
      bool integral = true;
      for (const auto& [u, v, w] : edges) {
        edge e = inst->graph.newEdge(nodes[static_cast<std::size_t>(u)], nodes[static_cast<std::size_t>(v)]);
        inst->edgeWeight[e] = w;
        inst->origEdgeEnds[e] = {static_cast<std::uint64_t>(u + 1), static_cast<std::uint64_t>(v + 1)};
        inst->maxEdgeWeight = std::max(inst->maxEdgeWeight, w);
        // Any weight other than 3.0 clears uniformWeights; on uniform runs every weight is 3.0, so
        // the flag is never touched.
        if (w != 3.0) inst->uniformWeights = false;
        integral = integral && w == std::floor(w);
      }
      // True only when every edge weight is a whole number.
      inst->integerWeights = integral;
      for (int t : terminals) inst->terminals.insert(nodes[static_cast<std::size_t>(t)]);
      inst->problemType = toInt(ProblemType::DCST);
      inst->calcRealTerminals();
      inst->calcMetrics();
      inst->createDiGraphs(inst->root);
      inst->digraph.buildCompactVariableIndex();
      // Infinite when no edge subset meets the terminals and degree bounds.
      c.optimum = bruteForceDcst(n, edges, terminals, bound);
      c.inst = std::move(inst);
      break;
    }
  }
  return c;
}

using Outcome = btest::SolveOutcome;

class SolverOracle : public btest::QuietSolverTest {};

void checkKind(Kind kind, const std::vector<unsigned>& seeds, const std::vector<Config>& configs,
               bool uniform = false) {
  for (unsigned seed : seeds) {
    for (const Config& cfg : configs) {
      // A fresh guard for each run, so settings never leak from one configuration into the next.
      htest::ParamsGuard guard;
      params.threads = cfg.threads;
      params.ymodel = cfg.ymodel;
      params.mipComponent = cfg.component;
      params.mipUsercuts = cfg.usercuts;
      params.mipDeferrows = cfg.deferrows;
      // The start basis needs the dual ascent rows in the model, so both options are set together.
      if (cfg.startbasis) {
        params.mipDa = true;
        params.daStartbasis = 1;
      }
      // The case is rebuilt for each configuration, so every solve starts from an untouched
      // instance.
      Case c = makeCase(kind, seed, uniform);
      const std::string what = describe(kind, seed, cfg);
      if (!std::isfinite(c.optimum)) continue;  // terminals not connected, or no DCST tree
      const Outcome out = btest::solveQuietly(*c.inst);
      double value = out.objective;
      double bound = out.bound;
      // MWCS objective and bound are mapped back to weights, where a larger value is better, so
      // the bound must lie above the optimum: the opposite of the check on the other kinds.
      if (kind == Kind::MWCS) {
        value = c.inst->mwcsValue(out.objective);
        bound = c.inst->mwcsValue(out.bound);
        // In MWCS terms the bound is an upper bound of the weight.
        ASSERT_TRUE(out.valid) << what;
        EXPECT_NEAR(value, c.optimum, 1e-6) << what;
        EXPECT_GE(bound, c.optimum - 1e-6) << what;
        EXPECT_NEAR(bound, c.optimum, 1e-6) << what;
        continue;
      }
      // For minimisation the bound must not exceed the oracle's optimum, and matching it within
      // 1e-6 means the solve closed the gap.
      ASSERT_TRUE(out.valid) << what;
      EXPECT_NEAR(value, c.optimum, 1e-6) << what;
      EXPECT_LE(bound, c.optimum + 1e-6) << what;
      EXPECT_NEAR(bound, c.optimum, 1e-6) << what << " (not proven)";
    }
  }
}

// Arc model (ymodel 0) across threads, component and usercuts; the last three entries also vary
// deferrows: -1 (none deferred), 1 and 2.
const std::vector<Config> kArcConfigs = {
    {1, 0, true, true},        {1, 0, false, true},        {1, 0, true, false}, {4, 0, true, true},
    {4, 0, false, false},      {1, 0, true, true, -1},     {1, 0, true, true, 1},
    {4, 0, false, true, 2}};
// Node-only model (ymodel 1) on one thread with user cuts and on four threads without them.
const std::vector<Config> kNodeConfigs = {{1, 1, true, true}, {4, 1, true, false}};

}  // namespace

TEST_F(SolverOracle, SteinerTree) { checkKind(Kind::STP, {1, 2, 3, 4, 5}, kArcConfigs); }

// The root LP started from the dual ascent's basis (rows of the ascent in the model, with the
// other model rows in the LP or deferred), on integer and on uniform weights.
TEST_F(SolverOracle, SteinerTreeFromTheDualAscentsBasis) {
  const std::vector<Config> configs = {{1, 0, true, true, 0, true},
                                       {1, 0, false, true, -1, true},
                                       {4, 0, true, false, 2, true}};
  checkKind(Kind::STP, {1, 2, 3, 4, 5, 6, 7, 8}, configs);
  // Seeds 9 and 10 on uniform weights, where many trees tie at the optimum.
  checkKind(Kind::STP, {9, 10}, configs, true);
}

TEST_F(SolverOracle, SteinerTreeNodeModelOnUniformWeights) {
  checkKind(Kind::STP, {1, 2, 3, 4}, kNodeConfigs, true);
  // The arc model also runs on one uniform seed, next to the node model.
  checkKind(Kind::STP, {5}, kArcConfigs, true);
}

TEST_F(SolverOracle, PrizeCollecting) { checkKind(Kind::PCSTP, {1, 2, 3, 4, 5}, kArcConfigs); }

TEST_F(SolverOracle, PrizeCollectingNodeModelOnUniformWeights) {
  checkKind(Kind::PCSTP, {1, 2, 3}, kNodeConfigs, true);
}

TEST_F(SolverOracle, RootedPrizeCollecting) { checkKind(Kind::RPCSTP, {1, 2, 3, 4, 5}, kArcConfigs); }

TEST_F(SolverOracle, MaximumWeightConnectedSubgraph) {
  checkKind(Kind::MWCS, {1, 2, 3, 4, 5}, kArcConfigs);
}

TEST_F(SolverOracle, DegreeConstrained) { checkKind(Kind::DCST, {1, 2, 3, 4, 5}, kArcConfigs); }

// One thread and one seed: the same tree and bound twice.
TEST_F(SolverOracle, OneThreadIsRepeatable) {
  // Both instances come from the same seed, and the results are compared exactly, not within a
  // tolerance.
  params.threads = 1;
  for (Kind kind : {Kind::STP, Kind::PCSTP}) {
    Case a = makeCase(kind, 7, false);
    Case b = makeCase(kind, 7, false);
    const Outcome first = btest::solveQuietly(*a.inst);
    const Outcome second = btest::solveQuietly(*b.inst);
    EXPECT_EQ(first.objective, second.objective) << kindName(kind);
    EXPECT_EQ(first.bound, second.bound) << kindName(kind);
  }
}

// The root LP's reduced costs with the bound tests fix arcs and nodes at 0 on every graph
// (level 2; the 11-node graphs above end before the root LP has an incumbent to test against):
// graphs of 60 nodes and ten terminals, weights 1-9 or all 1 (ties between the incumbent and
// the paths' bounds everywhere), with one and four threads, deferred rows and the ascent's basis.
TEST_F(SolverOracle, SteinerTreeWithRootPathFixing) {
  // Every sixth node of 60 is a terminal, giving ten terminals.
  const std::vector<int> terminals{0, 6, 12, 18, 24, 30, 36, 42, 48, 54};
  struct Way {
    int threads, deferrows;
    bool startbasis;
  };
  for (unsigned seed : {11u, 12u, 13u, 14u}) {
    for (const bool uniform : {false, true}) {
      const Edges edges = htest::randomGraph(seed, 60, 150, uniform ? 1 : 9);
      // The oracle runs once per graph and is shared by the four ways below, so each way is held
      // to the same optimum.
      const double optimum = vtest::dreyfusWagner(60, edges, terminals);
      for (const Way& way : {Way{1, 0, false}, Way{4, 0, false}, Way{1, -1, false}, Way{1, 0, true}}) {
        htest::ParamsGuard guard;
        // Level 2 of the root path fixing, under each thread count, deferred-row setting and start
        // basis.
        params.mipRootpathfix = 2;
        params.threads = way.threads;
        params.mipDeferrows = way.deferrows;
        if (way.startbasis) {
          params.mipDa = true;
          params.daStartbasis = 1;
        }
        auto inst = htest::buildInstance(60, edges, terminals);
        const Outcome out = btest::solveQuietly(*inst);
        const std::string what = "seed " + std::to_string(seed) + (uniform ? " uniform" : "") + " threads " +
                                 std::to_string(way.threads) + " deferrows " + std::to_string(way.deferrows) +
                                 (way.startbasis ? " from the dual ascent's basis" : "");
        ASSERT_TRUE(out.valid) << what;
        EXPECT_NEAR(out.objective, optimum, 1e-6) << what;
        EXPECT_NEAR(out.bound, optimum, 1e-6) << what;
      }
    }
  }
}

// Integer weights of 1e15 and more (c13 times 1e15 once ended "optimal" two units above its
// optimum): the tree of the oracle's value, proven, at every scale.
TEST_F(SolverOracle, SteinerTreeWithHugeIntegerWeights) {
  for (unsigned seed : {6u, 7u}) {
    const Edges base = htest::randomGraph(seed, 60, 150, 9);
    const std::vector<int> terminals{0, 6, 12, 18, 24, 30, 36, 42, 48, 54};
    const double optimum = vtest::dreyfusWagner(60, base, terminals);
    for (const double scale : {1e14, 1e15, 1e18}) {
      // Three runs per scale: plain, from the dual ascent's basis, and with level 2 root path
      // fixing.
      for (const auto& [startBasis, pathFix] : {std::pair{false, 0}, std::pair{true, 0}, std::pair{false, 2}}) {
        htest::ParamsGuard guard;
        params.mipRootpathfix = pathFix;
        if (startBasis) {
          params.mipDa = true;
          params.daStartbasis = 1;
        }
        Edges edges = base;
        // Each weight is multiplied by the scale; at 1e18 the weights are far beyond the range in
        // which doubles hold every integer.
        for (auto& [u, v, w] : edges) w *= scale;
        auto inst = htest::buildInstance(60, edges, terminals);
        const Outcome out = btest::solveQuietly(*inst);
        const std::string what = "seed " + std::to_string(seed) + " scale " + std::to_string(scale) +
                                 (startBasis ? " from the dual ascent's basis" : "") +
                                 (pathFix > 0 ? " with the root LP's path fixing" : "");
        ASSERT_TRUE(out.valid) << what;
        // Exact comparison: at these scales a tolerance of 1e-6 lies below the spacing of doubles,
        // so the solver must return the oracle's value times the scale exactly.
        EXPECT_EQ(out.objective, optimum * scale) << what;
        EXPECT_EQ(out.bound, optimum * scale) << what;
      }
    }
  }
}

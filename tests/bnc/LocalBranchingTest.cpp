// Local branching, recombination and bound-based reduction of the exact solver: the distance
// rows against their definitions, the driver's schedules with scripted searches (radius,
// perturbation band, bad neighbourhoods, budgets, restores on every path out), and whole runs
// against independent optima (no bound of a restricted search ever passes the optimum).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bnc/LocalBranching.h"
#include "bnc/LocalBranchingRows.h"
#include "bnc/PCSTPSolver.h"
#include "heuristics/STPHeuristics.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "tests/reductions/ReductionFixture.h"
#include "tests/support/BruteForceSteiner.h"
#include "tests/support/DreyfusWagner.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"

using htest::Edges;
using vgraph::edge;
using vgraph::node;

namespace {

class LocBra : public ::testing::Test {
 protected:
  void SetUp() override {
    params.cplexOutput = 0;
    params.seed = 1;
    params.threads = 1;
    GLOBAL_LOG_LEVEL = LOG_LEVEL::Critical;
  }
  htest::ParamsGuard guard;
};

// A random STP instance (terminals 0..3 of a shuffled order) or a prize-collecting one.
struct Case {
  std::unique_ptr<STPInstance> inst;
  Edges edges;
  std::vector<int> terminals;
  double optimum;
};

Case stpCase(unsigned seed, int n = 11, int m = 20) {
  Case c;
  c.edges = htest::randomGraph(seed, n, m, 9);
  std::mt19937 rng(seed * 31u + 7u);
  std::vector<int> nodes(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) nodes[static_cast<std::size_t>(i)] = i;
  std::shuffle(nodes.begin(), nodes.end(), rng);
  c.terminals.assign(nodes.begin(), nodes.begin() + 4);
  std::sort(c.terminals.begin(), c.terminals.end());
  c.inst = htest::buildInstance(n, c.edges, c.terminals);
  c.optimum = vtest::dreyfusWagner(n, c.edges, c.terminals);
  return c;
}

Case pcCase(unsigned seed, int n = 10, int m = 16) {
  Case c;
  c.edges = htest::randomGraph(seed, n, m, 9);
  std::mt19937 rng(seed * 13u + 5u);
  std::vector<double> prizes(static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < n; ++i) {
    if (rng() % 2 == 0) prizes[static_cast<std::size_t>(i)] = 1.0 + static_cast<double>(rng() % 12);
  }
  c.inst = htest::buildInstance(n, c.edges, {}, prizes);
  c.optimum = vtest::bruteForcePrizeCollecting(n, c.edges, prizes, -1);
  return c;
}

// The point of a 0/1 selection t on the model's columns.
std::vector<double> pointOf(const PCSTPSolver& s, const Solution& t) {
  std::vector<double> p(static_cast<std::size_t>(s.model->numCols()), 0.0);
  const DiGraph& g = *s.graph;
  for (node v : g.graph.nodes) {
    if (g.yVars[v] >= 0) p[static_cast<std::size_t>(g.yVars[v])] = t.y[v];
  }
  for (edge a : g.graph.edges) {
    if (g.xVars[a] >= 0) p[static_cast<std::size_t>(g.xVars[a])] = t.x[a];
  }
  return p;
}

edge reverseOrSelf(const DiGraph& g, edge a) {
  const edge r = g.getOppositeArc(a);
  return r != nullptr ? r : a;
}

// The distance of t from s by the definitions (independent of the row builder).
double distanceByDefinition(const DiGraph& g, const Solution& s, const Solution& t, int kind) {
  auto eligible = [&](node v) { return g.prizeCollecting || !g.isTerminal[v]; };
  auto key = [&](node v) {
    int n = 0;
    for (edge a : g.graph.edges) {
      if (a->source() == v && a->target() != v && s.y[a->target()] > 0.5) ++n;
    }
    return n > 2;
  };
  double d = 0.0;
  if (kind == 3 || kind == 4) {
    for (edge a : g.graph.edges) {
      const edge r = reverseOrSelf(g, a);
      const bool inS = s.x[a] > 0.5 || s.x[r] > 0.5;
      if (kind == 3 && !inS) d += t.x[a];
      // Edges of s that t does not use (each edge once: the arc to the smaller index).
      if (kind == 4 && inS && (r == a || a->target()->index() < a->source()->index())) {
        d += 1.0 - t.x[a] - (r == a ? 0.0 : t.x[r]);
      }
    }
    return d;
  }
  for (node v : g.graph.nodes) {
    if (!eligible(v)) continue;
    if ((kind == 5 || kind == 6) && !key(v)) continue;
    const bool on = s.y[v] > 0.5;
    const bool off = s.y[v] < 0.5;
    if ((kind == 0 || kind == 5) && off) d += t.y[v];
    if ((kind == 1 || kind == 6) && on) d += 1.0 - t.y[v];
    if (kind == 2) d += on ? 1.0 - t.y[v] : t.y[v];
  }
  return d;
}

// Random selection: y in {0, 1} (one node at 0.5 when `half`), at most one arc per edge.
Solution randomSelection(const DiGraph& g, std::mt19937& rng, bool half) {
  Solution s(&g);
  for (node v : g.graph.nodes) s.y[v] = rng() % 2 == 0 ? 1.0 : 0.0;
  if (half) s.y[g.nodes[2]] = 0.5;
  std::set<edge> seen;
  for (edge a : g.graph.edges) {
    const edge r = reverseOrSelf(g, a);
    if (seen.count(a) || seen.count(r)) continue;
    seen.insert(a);
    const unsigned pick = rng() % 3;
    if (pick == 1) s.x[a] = 1.0;
    if (pick == 2 && r != a) s.x[r] = 1.0;
  }
  return s;
}

}  // namespace

// ---------------------------------------------------------------- distance rows

// offset + expr(t) equals the distance by definition for every kind, on STP and PC graphs,
// including a reference node at exactly 0.5.
TEST_F(LocBra, DistanceRowsMatchTheirDefinitions) {
  for (bool pc : {false, true}) {
    Case c = pc ? pcCase(3) : stpCase(3);
    PCSTPSolver solver(c.inst.get());
    solver.verbose = false;
    ASSERT_TRUE(solver.createModel());
    const DiGraph& g = *solver.graph;
    std::mt19937 rng(11);
    for (int round = 0; round < 6; ++round) {
      Solution s = randomSelection(g, rng, round % 2 == 0);
      for (int other = 0; other < 4; ++other) {
        Solution t = randomSelection(g, rng, false);
        const std::vector<double> point = pointOf(solver, t);
        for (int kind = 0; kind <= 6; ++kind) {
          const locbra::DistanceRow row = locbra::distanceRow(g, s, kind);
          EXPECT_DOUBLE_EQ(row.offset + row.expr.evaluate(point), distanceByDefinition(g, s, t, kind))
              << (pc ? "PC" : "STP") << " kind " << kind << " round " << round;
          // D(s) = 0 at s itself (s uses no edge in both directions).
          if (kind != 2 || round % 2 == 1) {
            EXPECT_DOUBLE_EQ(row.offset + row.expr.evaluate(pointOf(solver, s)), 0.0) << "kind " << kind;
          }
        }
      }
    }
  }
}

// Terminals enter no node row on an STP graph and every row on a prize-collecting one; option
// values outside 0..6 mean kind 1; arc kinds fall back to node kinds without arc columns.
TEST_F(LocBra, TerminalsAndKinds) {
  for (bool pc : {false, true}) {
    Case c = pc ? pcCase(4) : stpCase(4);
    PCSTPSolver solver(c.inst.get());
    solver.verbose = false;
    ASSERT_TRUE(solver.createModel());
    const DiGraph& g = *solver.graph;
    Solution s(&g);
    for (node v : g.graph.nodes) s.y[v] = g.isTerminal[v] ? 1.0 : 0.0;
    for (int kind : {0, 1, 2}) {
      const locbra::DistanceRow row = locbra::distanceRow(g, s, kind);
      bool terminalInRow = false;
      for (const auto& [col, a] : row.expr.terms) {
        for (node v : g.graph.nodes) terminalInRow |= g.yVars[v] == col && g.isTerminal[v];
      }
      EXPECT_EQ(terminalInRow, pc && kind != 0) << "kind " << kind << (pc ? " PC" : " STP");
    }
  }
  const std::vector<std::tuple<int, bool, int>> kinds = {
      {0, true, 0}, {3, true, 3}, {4, true, 4}, {6, true, 6}, {7, true, 1}, {-2, true, 1},
      {3, false, 0}, {4, false, 1}, {5, false, 5}};
  for (const auto& [option, arcs, expected] : kinds) {
    EXPECT_EQ(locbra::distanceKind(option, arcs), expected) << option << " " << arcs;
  }
}

// The rows in the model: upper row k - c, lower row k2 - c, replaced by the next call (a call
// without lower row leaves none), bad-neighbourhood rows k + 1 - c only for kinds 0..2.
TEST_F(LocBra, NeighbourhoodRowsInTheModel) {
  Case c = stpCase(5);
  PCSTPSolver solver(c.inst.get());
  solver.verbose = false;
  ASSERT_TRUE(solver.createModel());
  STPHeuristics h(solver.graph);
  Solution tree = h.multiStartAllTerminals(2, false);
  ASSERT_TRUE(tree.valid);
  mip::Model& m = *solver.model;
  const int before = m.numRows();
  const double c1 = locbra::distanceRow(*solver.graph, tree, 1).offset;
  ASSERT_GT(c1, 0.0);

  solver.addLocbraOne(&tree, 120, 80);
  EXPECT_EQ(m.numRows(), before + 2);
  EXPECT_DOUBLE_EQ(m.rowUpper(solver.locbraRow), 120 - c1);
  EXPECT_DOUBLE_EQ(m.rowLower(solver.locbraRow2), 80 - c1);
  solver.addLocbraZero(&tree, 10, -1);
  EXPECT_EQ(m.numRows(), before + 1);
  EXPECT_FALSE(m.contains(solver.locbraRow2));
  EXPECT_DOUBLE_EQ(m.rowUpper(solver.locbraRow), 10);
  solver.removeLocbraRows();
  EXPECT_EQ(m.numRows(), before);

  for (int type = 0; type <= 6; ++type) {
    const int rowsBefore = m.numRows();
    solver.setBadNeighborhoodCons(&tree, type, 10);
    if (type > 2) {
      EXPECT_EQ(m.numRows(), rowsBefore) << type;
      continue;
    }
    ASSERT_EQ(m.numRows(), rowsBefore + 1) << type;
    const mip::Row r = m.rowAt(m.numRows() - 1);
    EXPECT_DOUBLE_EQ(m.rowLower(r), 11 - locbra::distanceRow(*solver.graph, tree, type).offset) << type;
  }
}

TEST_F(LocBra, SearchBudget) {
  struct Row {
    double limit, elapsed, perSearch, units, expected;
  };
  const std::vector<Row> table = {
      {100, 40, 120, 1000, 60000},  // work units: what is left of the time limit
      {100, 40, 30, 1000, 30000},   // the per-search budget when less
      {100, 40, 120, 1, 60},        // wall seconds
      {0, 500, 120, 1, 120},        // no time limit
      {-1, 500, 120, 1000, 120000},
      {100, 100, 120, 1, 0},        // nothing left
      {100, 130, 120, 1, -30}};
  for (const Row& r : table) {
    EXPECT_DOUBLE_EQ(locbra::searchBudget(r.limit, r.elapsed, r.perSearch, r.units), r.expected)
        << r.limit << " " << r.elapsed << " " << r.perSearch << " " << r.units;
  }
}

// ---------------------------------------------------------------- the driver, scripted

namespace {

// What one scripted search saw, and what it does.
struct Seen {
  unsigned radius;
  int restart;
  bool perturbation;
  double rowUpper, rowLower;  // bounds of the neighbourhood rows (NaN when absent)
  long long solutionLimit, nodeLimit;
  mip::Emphasis emphasis;
  int heurcbfreq;
  int builtinHeuristicFreq;
};

using Script = std::function<LocalBranching::SearchResult(PCSTPSolver&, const Seen&, int call)>;

class ScriptedLocalBranching : public LocalBranching {
 public:
  ScriptedLocalBranching(PCSTPSolver& s, Script script) : LocalBranching(s), script_(std::move(script)) {}
  std::vector<Seen> seen;

 protected:
  SearchResult search() override {
    PCSTPSolver& s = solver();
    EXPECT_TRUE(s.heuristicMode && s.localBranchingActive);
    const mip::Model& m = *s.model;
    const mip::Params& p = s.mipSolver->params();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Seen w{radius(),
           restart(),
           s.perturbation,
           m.contains(s.locbraRow) ? m.rowUpper(s.locbraRow) : nan,
           m.contains(s.locbraRow2) ? m.rowLower(s.locbraRow2) : nan,
           p.solutionLimit,
           p.nodeLimit,
           p.emphasis,
           params.mipHeurcbfreq,
           p.builtinHeuristicFreq};
    seen.push_back(w);
    return script_(s, w, static_cast<int>(seen.size()));
  }

 private:
  Script script_;
};

// A solver on an STP instance with its model, a feasible incumbent (the heuristic's tree) and
// a running clock, as local branching finds it.
struct Prepared {
  Case c;
  std::unique_ptr<PCSTPSolver> solver;
  int rows = 0;
  mip::Params engine;
};

Prepared prepareOn(Case c) {
  Prepared p;
  p.c = std::move(c);
  p.solver = std::make_unique<PCSTPSolver>(p.c.inst.get());
  PCSTPSolver& s = *p.solver;
  s.verbose = false;
  s.writeStatistics = false;
  s.timeLimit = 0;
  s.timer.start();
  s.createModel();
  s.setCPLEXParameters();
  s.setCallbacks();
  STPHeuristics h(s.graph);
  s.setIncumbent(h.multiStartAllTerminals(2, false));
  p.rows = s.model->numRows();
  p.engine = s.mipSolver->params();
  return p;
}

Prepared prepare(unsigned seed = 6) { return prepareOn(stpCase(seed)); }

// stpCase's graph with one more terminal hanging on node 0 by an edge of weight 5, reduced as a
// run reduces it: the reductions contract that edge (and maybe more) into fixed cost.
Case reducedCase(unsigned seed) {
  const Case plain = stpCase(seed);
  redtest::EdgeListInstance src;
  src.n = 12;
  src.edges = plain.edges;
  src.edges.emplace_back(11, 0, 5.0);
  src.terminals = plain.terminals;
  src.terminals.push_back(11);
  Case c;
  c.inst = redtest::makeInstance(src);
  redtest::reduceLikeTheDriver(*c.inst);
  c.inst->calcRealTerminals();
  c.inst->calcMetrics();
  c.inst->createDiGraphs(nullptr);
  c.inst->digraph.buildCompactVariableIndex();
  c.optimum = vtest::dreyfusWagner(src.n, src.edges, src.terminals);
  return c;
}

// Everything local branching changes is back as it was.
void expectRestored(const Prepared& p, const ProgramOptions::Parameters& options, const std::string& what) {
  const PCSTPSolver& s = *p.solver;
  EXPECT_FALSE(s.heuristicMode || s.localBranchingActive || s.perturbation) << what;
  EXPECT_EQ(s.model->numRows() - p.rows, 0) << what;
  const mip::Params& e = s.mipSolver->params();
  EXPECT_EQ(e.nodeLimit, p.engine.nodeLimit) << what;
  EXPECT_EQ(e.solutionLimit, p.engine.solutionLimit) << what;
  EXPECT_EQ(e.emphasis, p.engine.emphasis) << what;
  EXPECT_EQ(e.builtinHeuristicFreq, p.engine.builtinHeuristicFreq) << what;
  EXPECT_EQ(params.locbraLimitSol, options.locbraLimitSol) << what;
  EXPECT_EQ(params.mipHeurcbfreq, options.mipHeurcbfreq) << what;
  EXPECT_EQ(params.mipUsercuts, options.mipUsercuts) << what;
  EXPECT_EQ(params.locbraLimitTime, options.locbraLimitTime) << what;
}

LocalBranching::SearchResult noImprovement(PCSTPSolver&, const Seen&, int) { return {true, 0.0}; }

// A better tree: the incumbent's value lowered (the tree itself stays feasible).
LocalBranching::SearchResult improveBy(PCSTPSolver& s, double d) {
  s.incumbent->objective -= d;
  return {true, 0.0};
}

}  // namespace

// Radius schedule: without improvements 10, 20, 30 are searched and the restart ends with the
// radius at 40; defaults make exactly one search; an improvement below 1e-4 widens the radius;
// every search runs with the neighbourhood row, the node and solution limits and feasibility
// emphasis.
TEST_F(LocBra, RadiusSchedule) {
  struct Row {
    const char* what;
    int time;
    int restarts;
    double gain;  // per search
    std::vector<unsigned> radii;
  };
  const std::vector<Row> table = {
      {"no improvement", 1000, 0, 0.0, {10, 20, 30}},
      {"defaults: one search", -1, 999999, 0.0, {10}},
      {"gain below 1e-4 widens", 1000, 0, 5e-5, {10, 20, 30}},
      {"a gain resets the radius", 1000, 0, 1.0, {10, 10, 10, 10}},
  };
  for (const Row& r : table) {
    htest::ParamsGuard g;
    Prepared p = prepare();
    params.locbraTime = r.time;
    params.locbraRestarts = r.restarts;
    params.locbraIterations = 4;
    params.locbraLimitNode = 77;
    params.locbraLimitSol = 2;
    const ProgramOptions::Parameters options = params;
    const double c1 = locbra::distanceRow(*p.solver->graph, *p.solver->incumbent, 1).offset;
    const double start = p.solver->incumbent->objective;
    const double gain = r.gain;
    ScriptedLocalBranching lb(*p.solver, [gain](PCSTPSolver& s, const Seen&, int) { return improveBy(s, gain); });
    lb.run();
    std::vector<unsigned> radii;
    for (const Seen& w : lb.seen) {
      radii.push_back(w.radius);
      EXPECT_DOUBLE_EQ(w.rowUpper, w.radius - c1) << r.what;
      EXPECT_TRUE(std::isnan(w.rowLower)) << r.what;
      EXPECT_EQ(w.nodeLimit, 77) << r.what;
      EXPECT_EQ(w.solutionLimit, 2) << r.what;
      EXPECT_EQ(w.emphasis, mip::Emphasis::Feasibility) << r.what;
    }
    EXPECT_EQ(radii, r.radii) << r.what;
    if (std::string(r.what) == "no improvement") EXPECT_EQ(lb.radius(), 40u);
    EXPECT_NEAR(p.solver->incumbent->objective, start - gain * static_cast<double>(radii.size()), 1e-9) << r.what;
    expectRestored(p, options, r.what);
  }
}

// A search that went to the end of a neighbourhood holding every tree (a radius of at least
// the number of the distance's terms) ends local branching: no restart can find a better tree,
// and its bound holds for every tree. One that stopped early, or a smaller radius, goes on
// into the next restart and leaves the bound alone.
TEST_F(LocBra, ACompleteSearchOfEveryTreeEndsLocalBranching) {
  struct Row {
    const char* what;
    bool complete;
    bool wholeRadius;
    int restarts;  // of the last search
  };
  const std::vector<Row> table = {
      {"complete, every tree", true, true, 1},
      {"stopped early, every tree", false, true, 2},
      {"complete, a smaller radius", true, false, 2},
  };
  for (const Row& r : table) {
    htest::ParamsGuard g;
    Prepared p = prepare();
    PCSTPSolver& s = *p.solver;
    for (Solution* t : s.startSolutions) delete t;
    s.startSolutions.clear();
    const int kind = locbra::distanceKind(params.locbraType, s.modelKind == PCSTPSolver::ModelKind::ArcNode);
    const std::size_t terms = locbra::distanceRow(*s.graph, *s.incumbent, kind).expr.terms.size();
    ASSERT_GE(terms, 1u) << "the radius cannot be below the number of terms";
    params.locbraK = static_cast<int>(r.wholeRadius ? terms : terms - 1);
    params.locbraKInc = 100;
    params.locbraLimitK = params.locbraK;
    params.locbraTime = 1000;
    params.locbraRestarts = 2;
    params.locbraPtype = 2;
    params.locbraIterations = 5;
    const ProgramOptions::Parameters options = params;
    const bool complete = r.complete;
    // The searches' bound: one below the tree, which holds for every tree only when the search
    // went through all of them.
    const double bound = s.incumbent->objective - 1.0;
    const double boundBefore = s.incumbent->bound;
    ASSERT_LT(boundBefore, bound);
    ScriptedLocalBranching lb(s, [complete, bound](PCSTPSolver&, const Seen&, int) {
      LocalBranching::SearchResult result;
      result.solved = true;
      result.complete = complete;
      result.bound = bound;
      return result;
    });
    lb.run();
    ASSERT_FALSE(lb.seen.empty()) << r.what;
    EXPECT_EQ(lb.seen.back().restart, r.restarts) << r.what;
    if (r.restarts == 1) {
      EXPECT_EQ(lb.seen.size(), 1u) << r.what;
      EXPECT_DOUBLE_EQ(s.incumbent->bound, bound) << r.what;
    } else {
      EXPECT_DOUBLE_EQ(s.incumbent->bound, boundBefore) << r.what;
    }
    expectRestored(p, options, r.what);
  }
}

// A search that brings the incumbent to the dual-ascent bound ends local branching. The ascent
// bounds the working graph, so the cost the reductions fixed comes on top of it (the incumbent's
// value counts it); on whole weights the bound rounds up to the next whole value, otherwise a
// rounding difference between the two sums still counts as reaching it. The scripted searches
// find a tree one cheaper each until three below the start tree, then nothing; a run that does
// not stop at the bound goes on into a second restart.
TEST_F(LocBra, ReachingTheDualAscentBoundEndsLocalBranching) {
  struct Row {
    const char* what;
    bool integer;
    double belowStart;  // the bound (with the fixed cost) this far below the start tree's value
    int searches;       // until local branching ends at the bound; 0: it does not
  };
  const double none = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Row> table = {
      {"bound reached by the third search", true, 3.0, 3},
      {"a fractional bound rounds up", true, 2.5, 2},
      {"fractional weights: a rounding difference", false, 3.0 + 1e-12, 3},
      {"fractional weights: a real gap", false, 3.001, 0},
      {"whole weights: a bound one below the best tree", true, 4.0, 0},
      {"no ascent ran", true, none, 0},
  };
  for (const Row& r : table) {
    htest::ParamsGuard g;
    Prepared p = prepareOn(reducedCase(6));
    PCSTPSolver& s = *p.solver;
    ASSERT_GE(s.graph->fixedCost, 5.0) << "the reductions fixed nothing: the test checks nothing";
    ASSERT_TRUE(s.incumbent->isFeasible());
    for (Solution* t : s.startSolutions) delete t;
    s.startSolutions.clear();
    p.c.inst->integerWeights = r.integer;
    params.locbraTime = 1000;
    params.locbraRestarts = 2;
    params.locbraPtype = 2;
    params.locbraIterations = 5;
    const ProgramOptions::Parameters options = params;
    const double start = s.incumbent->objective;
    s.daBound = std::isnan(r.belowStart) ? DBL_MAX : start - r.belowStart - s.graph->fixedCost;
    ScriptedLocalBranching lb(s, [start](PCSTPSolver& sv, const Seen&, int) {
      return improveBy(sv, sv.incumbent->objective > start - 3.0 + 0.5 ? 1.0 : 0.0);
    });
    lb.run();
    ASSERT_FALSE(lb.seen.empty()) << r.what;
    if (r.searches > 0) {
      EXPECT_EQ(static_cast<int>(lb.seen.size()), r.searches) << r.what;
      EXPECT_EQ(lb.seen.back().restart, 1) << r.what;
    } else {
      EXPECT_EQ(lb.seen.back().restart, 2) << r.what;
    }
    EXPECT_DOUBLE_EQ(s.incumbent->objective, start - (r.searches > 0 ? r.searches : 3)) << r.what;
    expectRestored(p, options, r.what);
  }
}

// Perturbation 0 at radius 40: the band 80 <= D <= 120, solution limit one below
// `locbra.limit.sol`, no heuristics; a better tree found there survives the finish (it is
// never replaced by the older best); without start solutions a failed perturbation search (and
// perturbation 2) goes back to the best tree.
TEST_F(LocBra, PerturbationAndFinish) {
  for (int ptype : {0, 1, 2}) {
    for (bool perturbationFinds : {true, false}) {
      htest::ParamsGuard g;
      Prepared p = prepare();
      PCSTPSolver& s = *p.solver;
      for (Solution* t : s.startSolutions) delete t;
      s.startSolutions.clear();
      params.locbraTime = 1000;
      params.locbraRestarts = 2;
      params.locbraPtype = ptype;
      params.locbraLimitSol = 2;
      const ProgramOptions::Parameters options = params;
      const double start = s.incumbent->objective;
      const std::string what = "ptype " + std::to_string(ptype) + (perturbationFinds ? " finds" : " fails");
      ScriptedLocalBranching lb(s, [&](PCSTPSolver& sv, const Seen& w, int) -> LocalBranching::SearchResult {
        if (!w.perturbation) return {false, 0.0};
        if (!perturbationFinds) return {false, 0.0};
        // A tree better than every tree seen before (value lowered below the start).
        sv.incumbent->objective = start - 3.0;
        return {true, 0.0};
      });
      lb.run();
      std::vector<const Seen*> bands;
      for (const Seen& w : lb.seen) {
        if (w.perturbation) bands.push_back(&w);
      }
      const double c1 = locbra::distanceRow(*s.graph, *s.incumbent, 1).offset;
      if (ptype == 0) {
        // One perturbation after each of the two restarts.
        ASSERT_EQ(bands.size(), 2u) << what;
        EXPECT_DOUBLE_EQ(bands[0]->rowUpper, 120 - c1) << what;
        EXPECT_DOUBLE_EQ(bands[0]->rowLower, 80 - c1) << what;
        EXPECT_EQ(bands[0]->solutionLimit, 1) << what;
        EXPECT_EQ(bands[0]->heurcbfreq, 0) << what;
        EXPECT_EQ(bands[0]->builtinHeuristicFreq, 0) << what;
        // Restart 2 searched radii 10 to 30 again.
        std::vector<unsigned> second;
        for (const Seen& w : lb.seen) {
          if (w.restart == 2 && !w.perturbation) second.push_back(w.radius);
        }
        EXPECT_EQ(second, (std::vector<unsigned>{10, 20, 30})) << what;
      } else {
        EXPECT_TRUE(bands.empty()) << what;
      }
      Solution& inc = *s.incumbent;
      EXPECT_TRUE(inc.isFeasible()) << what;
      if (ptype == 0 && perturbationFinds) {
        EXPECT_DOUBLE_EQ(inc.objective, start - 3.0) << what << ": the better tree was lost";
      } else {
        EXPECT_DOUBLE_EQ(inc.objective, start) << what;
      }
      expectRestored(p, options, what);
    }
  }
}

// A neighbourhood whose bound exceeds the best value is excluded for good (one row D >= k + 1
// stays in the model) and its centre dropped; a bound below it adds nothing.
TEST_F(LocBra, BadNeighbourhoodRow) {
  for (double bound : {1e6, 0.0}) {
    htest::ParamsGuard g;
    Prepared p = prepare();
    PCSTPSolver& s = *p.solver;
    params.locbraTime = 1000;
    params.locbraRestarts = 0;
    params.locbraIterations = 2;
    params.locbraBadn = true;
    params.locbraType = 1;
    const double c1 = locbra::distanceRow(*s.graph, *s.incumbent, 1).offset;
    ScriptedLocalBranching lb(s, [bound](PCSTPSolver& sv, const Seen&, int call) -> LocalBranching::SearchResult {
      if (call == 1) return improveBy(sv, 1.0);
      return {true, bound};
    });
    lb.run();
    ASSERT_EQ(lb.seen.size(), 2u);
    const int added = s.model->numRows() - p.rows;
    if (bound > 1.0) {
      // The centre of search 2 (the incumbent after search 1) got bound 1e6 > best: excluded.
      ASSERT_EQ(added, 1);
      const mip::Row r = s.model->rowAt(s.model->numRows() - 1);
      EXPECT_DOUBLE_EQ(s.model->rowLower(r), params.locbraK + 1 - c1);
    } else {
      EXPECT_EQ(added, 0);
    }
  }
}

// A failing search (an engine error), a user stop and an exhausted time limit all leave the
// model, the engine limits, the flags and the options as they were, with a feasible incumbent
// no worse than before.
TEST_F(LocBra, EveryPathOutRestores) {
  for (const char* path : {"throws", "user stop", "no time", "preset"}) {
    htest::ParamsGuard g;
    Prepared p = prepare();
    PCSTPSolver& s = *p.solver;
    params.locbraTime = 1000;
    params.locbraRestarts = 5;
    params.locbraPtype = 0;
    if (std::string(path) == "no time") {
      s.timeLimit = 1e-9;
    }
    if (std::string(path) == "preset") params.localbranching = true;
    const ProgramOptions::Parameters options = params;
    const double start = s.incumbent->objective;
    ScriptedLocalBranching lb(s, [path](PCSTPSolver& sv, const Seen& w, int call) -> LocalBranching::SearchResult {
      if (std::string(path) == "throws" && (call == 2 || w.perturbation)) throw std::runtime_error("engine error");
      if (std::string(path) == "user stop") sv.stopSignal->raise();
      if (std::string(path) == "preset") {
        EXPECT_FALSE(params.mipUsercuts);
        EXPECT_EQ(params.locbraLimitTime, 120u);
        // The preset allows 999999 restarts: a user stop ends them.
        if (call == 5) sv.stopSignal->raise();
      }
      return improveBy(sv, 0.0);
    });
    if (std::string(path) == "throws") {
      EXPECT_THROW(lb.run(), std::runtime_error);
    } else {
      lb.run();
    }
    if (std::string(path) == "user stop") EXPECT_EQ(lb.seen.size(), 1u);
    if (std::string(path) == "no time") EXPECT_TRUE(lb.seen.empty());
    EXPECT_TRUE(s.incumbent->isFeasible()) << path;
    EXPECT_LE(s.incumbent->objective, start) << path;
    expectRestored(p, options, path);
  }
}

// ---------------------------------------------------------------- recombination

namespace {

// Records the visible arcs when the engine starts a search.
class ArcRecorder : public mip::CandidateHandler {
 public:
  explicit ArcRecorder(const DiGraph& g, std::set<edge>& out) : g_(g), out_(out) {}
  void check(mip::CandidateContext&) override {}
  std::unique_ptr<mip::CandidateHandler> forThread(int) const override {
    out_.clear();
    for (edge a : g_.graph.edges) out_.insert(a);
    return std::make_unique<ArcRecorder>(g_, out_);
  }

 private:
  const DiGraph& g_;
  std::set<edge>& out_;
};

}  // namespace

// The search runs on the union of the trees (type 0: their edges in both directions; type 1:
// every arc between two of their nodes; on a prize-collecting graph every root arc), and the
// graph and every column bound are as before afterwards.
TEST_F(LocBra, RecombinationSearchesTheUnion) {
  for (bool pc : {false, true}) {
    for (int type : {0, 1}) {
      htest::ParamsGuard g;
      params.recombineType = type;
      Prepared p = prepare(8);
      Case pcc;
      std::unique_ptr<PCSTPSolver> pcSolver;
      PCSTPSolver* sp = p.solver.get();
      if (pc) {
        pcc = pcCase(8);
        pcSolver = std::make_unique<PCSTPSolver>(pcc.inst.get());
        pcSolver->verbose = false;
        pcSolver->writeStatistics = false;
        pcSolver->timeLimit = 0;
        pcSolver->timer.start();
        pcSolver->createModel();
        pcSolver->setCPLEXParameters();
        pcSolver->setCallbacks();
        sp = pcSolver.get();
      }
      PCSTPSolver& s = *sp;
      const DiGraph& gr = *s.graph;
      STPHeuristics h(s.graph);
      std::vector<Solution*> trees;
      if (pc) {
        vgraph::EdgeArray<double> cost(gr.graph, 0.0);
        for (edge a : gr.graph.edges) cost[a] = std::max(0.0, gr.arcWeight[a] - gr.nodePrize[a->target()]);
        trees.push_back(new Solution(h.multiStartTerminalSubset(3, false, cost)));
      } else {
        trees.push_back(new Solution(h.multiStartAllTerminals(3, false)));
      }
      Solution second(*trees[0]);
      second.root = trees[0]->root;
      trees.push_back(new Solution(second));
      s.setIncumbent(*trees[0]);
      std::vector<double> upper;
      for (int col = 0; col < s.model->numCols(); ++col) upper.push_back(s.model->upper(col));
      std::set<edge> arcsBefore;
      for (edge a : gr.graph.edges) arcsBefore.insert(a);
      std::set<edge> visible;
      const int recorder = s.mipSolver->install(std::make_shared<ArcRecorder>(gr, visible));
      const double before = s.incumbent->objective;
      const bool improved = s.recombine(trees);
      s.mipSolver->uninstall(recorder);
      const std::string what = std::string(pc ? "PC" : "STP") + " type " + std::to_string(type);

      std::set<edge> expected;
      for (edge a : gr.graph.edges) {
        const edge r = reverseOrSelf(gr, a);
        bool keep = false;
        for (Solution* t : trees) {
          if (pc && a->source() == gr.root) continue;
          keep |= type == 0 ? (t->x[a] != 0 || t->x[r] != 0) : (t->y[a->source()] > 0.5 && t->y[a->target()] > 0.5);
        }
        if (pc && (a->source() == gr.root || a->target() == gr.root)) keep = true;
        if (keep) expected.insert(a);
      }
      EXPECT_EQ(visible, expected) << what;
      EXPECT_EQ(s.incumbent->objective <= before, true) << what;
      EXPECT_EQ(improved, s.recombinationGain > 0) << what;
      if (!improved) EXPECT_EQ(s.recombinationGain, 0.0) << what;
      EXPECT_FALSE(s.recombination) << what;
      std::set<edge> after;
      for (edge a : gr.graph.edges) after.insert(a);
      EXPECT_EQ(after, arcsBefore) << what;
      for (int col = 0; col < s.model->numCols(); ++col) {
        EXPECT_EQ(s.model->upper(col), upper[static_cast<std::size_t>(col)]) << what << " column " << col;
      }
      for (Solution* t : trees) delete t;
    }
  }
}

TEST_F(LocBra, RecombinationOfNothing) {
  Prepared p = prepare();
  std::vector<Solution*> none;
  EXPECT_FALSE(p.solver->recombine(none));
  Solution empty(p.solver->graph);
  std::vector<Solution*> infeasible{&empty};
  EXPECT_FALSE(p.solver->recombine(infeasible));
  EXPECT_EQ(p.solver->model->numRows(), p.rows);
}

// ---------------------------------------------------------------- bound-based reduction

// With dual ascent and the start tree's value, the reduction keeps every optimal tree: the
// optimum of what stays visible is the oracle's; a second call finds nothing new; fixHide puts
// the removed nodes' columns at 0.
TEST_F(LocBra, BoundBasedReductionKeepsTheOptimum) {
  int removedSomewhere = 0;
  for (unsigned seed = 1; seed <= 8; ++seed) {
    htest::ParamsGuard g;
    params.mipDa = true;
    params.roots = 3;
    Case c = stpCase(seed, 14, 24);
    PCSTPSolver s(c.inst.get());
    s.verbose = false;
    s.writeStatistics = false;
    s.solveHeurAll();
    ASSERT_TRUE(s.incumbent->valid);
    ASSERT_GE(s.incumbent->objective, c.optimum - 1e-6);
    const DiGraph& g2 = *s.graph;
    // The visible edges (both arcs visible) of the working graph.
    auto visibleEdges = [&g2] {
      Edges out;
      for (edge a : g2.graph.edges) {
        const edge r = g2.getOppositeArc(a);
        if (r == nullptr || r->isHidden() || a->source()->index() > a->target()->index()) continue;
        out.emplace_back(a->source()->index(), a->target()->index(), g2.arcWeight[a]);
      }
      return out;
    };
    const std::size_t edgesBefore = visibleEdges().size();
    const bool changed = s.boundBasedReduce();
    const Edges left = visibleEdges();
    removedSomewhere += static_cast<int>(edgesBefore - left.size());
    EXPECT_EQ(changed, left.size() < edgesBefore) << "seed " << seed;
    std::vector<int> terminals;
    for (node v : g2.graph.nodes) {
      if (g2.isTerminal[v]) terminals.push_back(v->index());
    }
    EXPECT_NEAR(vtest::dreyfusWagner(g2.graph.numberOfNodes(), left, terminals), c.optimum, 1e-6) << "seed " << seed;
    EXPECT_FALSE(s.boundBasedReduce()) << "seed " << seed;
    s.createModel();
    for (node v : g2.graph.nodes) {
      if (s.nodeRemoved[v]) EXPECT_EQ(s.model->upper(g2.yVars[v]), 0.0) << "seed " << seed;
    }
  }
  EXPECT_GT(removedSomewhere, 0) << "no instance was reduced: the test checks nothing";
}

// ---------------------------------------------------------------- whole runs

namespace {

struct RunResult {
  double objective, bound;
  bool valid;
};

RunResult solveWith(STPInstance& inst, double timeLimit) {
  PCSTPSolver solver(&inst);
  solver.verbose = false;
  solver.writeStatistics = false;
  solver.timeLimit = timeLimit;
  solver.solve();
  Solution s = solver.getSolution();
  EXPECT_FALSE(solver.heuristicMode || solver.localBranchingActive || solver.perturbation || solver.recombination);
  return {s.objective, s.bound, s.valid};
}

}  // namespace

// Local branching, recombination and start reduction in every combination, with and without
// the final search: LB <= OPT <= UB always, and OPT proven when the final search runs.
TEST_F(LocBra, RunsAgainstTheOracle) {
  for (bool pc : {false, true}) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      for (int combo = 0; combo < 8; ++combo) {
        for (bool skip : {false, true}) {
          htest::ParamsGuard g;
          params.locbra = combo & 1;
          params.recombine = combo & 2;
          params.startreduce = combo & 4;
          params.mipDa = !pc;
          params.mipSkip = skip;
          params.locbraTime = seed == 1 ? 1000 : -1;
          params.locbraRestarts = 3;
          params.locbraPtype = static_cast<int>(seed % 3);
          params.locbraRecombine = seed == 2 ? 1 : -1;
          params.locbraReduce = !pc && seed == 3;
          params.locbraBadn = seed == 2;
          params.locbraLimitK = 20;
          params.pcstpStartrecomb = pc && seed == 3;
          params.roots = 2;
          Case c = pc ? pcCase(seed) : stpCase(seed);
          std::ostringstream what;
          what << (pc ? "PC" : "STP") << " seed " << seed << " locbra " << params.locbra << " recombine "
               << params.recombine << " startreduce " << params.startreduce << " skip " << skip;
          const RunResult r = solveWith(*c.inst, 30);
          ASSERT_TRUE(r.valid) << what.str();
          EXPECT_GE(r.objective, c.optimum - 1e-6) << what.str();
          EXPECT_LE(r.bound, c.optimum + 1e-6) << what.str();
          if (!skip) {
            EXPECT_NEAR(r.objective, c.optimum, 1e-6) << what.str();
            EXPECT_NEAR(r.bound, c.optimum, 1e-6) << what.str();
          }
        }
      }
    }
  }
}

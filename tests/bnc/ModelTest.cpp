// The exact solver's models, stored cuts and bound rules, checked row by row on tiny instances.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bnc/PCSTPCallbacks.h"
#include "bnc/PCSTPSolver.h"
#include "heuristics/STPHeuristics.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "tests/support/DreyfusWagner.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"

using htest::Edges;
using vgraph::edge;
using vgraph::node;

namespace {

class BncModel : public ::testing::Test {
 protected:
  void SetUp() override {
    params.cplexOutput = 0;
    GLOBAL_LOG_LEVEL = LOG_LEVEL::Critical;
  }
  htest::ParamsGuard guard;
};

node nodeOf(const STPInstance& inst, int id) { return inst.digraph.nodes[static_cast<std::size_t>(id)]; }

edge arcOf(const STPInstance& inst, int u, int v) {
  return inst.digraph.getArcByNodes(nodeOf(inst, u), nodeOf(inst, v));
}

// The rows of the model as maps column -> coefficient, with their bounds.
struct RowView {
  std::string name;
  std::map<int, double> coef;
  double lb, ub;
};
std::vector<RowView> rows(const mip::Model& m) {
  std::vector<RowView> out;
  for (int i = 0; i < m.numRows(); ++i) {
    const mip::Row r = m.rowAt(i);
    RowView v{m.rowName(r), {}, m.rowLower(r), m.rowUpper(r)};
    for (const auto& [c, a] : m.rowEntries(r)) v.coef[c] = a;
    out.push_back(v);
  }
  return out;
}

// Rows "x(a) + x(back) - y(v) <= 0" of the arc a = (u, v).
int twoNodeRows(const STPInstance& inst, const mip::Model& m, int u, int v) {
  const DiGraph& g = inst.digraph;
  const int xa = g.xVars[arcOf(inst, u, v)];
  const int xb = g.xVars[arcOf(inst, v, u)];
  const int yv = g.yVars[nodeOf(inst, v)];
  int count = 0;
  for (const RowView& r : rows(m)) {
    if (r.coef.size() == 3 && r.coef.count(xa) && r.coef.count(xb) && r.coef.count(yv) &&
        r.coef.at(xa) == 1.0 && r.coef.at(xb) == 1.0 && r.coef.at(yv) == -1.0 && r.ub == 0.0) {
      ++count;
    }
  }
  return count;
}

// Whether r is a two-node row x(a) + x(back) - y(head) <= 0 of some arc (two coefficients +1, not
// a flow-balance row y(v) - x(out) - x(out') <= 0).
bool isTwoNodeRow(const mip::Model& m, mip::Row r) {
  const auto& entries = m.rowEntries(r);
  if (entries.size() != 3 || m.rowUpper(r) != 0.0 || m.rowLower(r) > -1e300) return false;
  int plus = 0;
  for (const auto& entry : entries) plus += entry.second == 1.0 ? 1 : 0;
  return plus == 2;
}

int rowsNamed(const mip::Model& m, const std::string& prefix) {
  int count = 0;
  for (const RowView& r : rows(m)) count += r.name.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

}  // namespace

TEST_F(BncModel, ArcModelOnSteinerTree) {
  // Path 0-1-2 plus a pendant Steiner node 3 on 1; terminals 0 (the root), 1 and 2.
  auto inst = htest::buildInstance(4, {{0, 1, 2}, {1, 2, 3}, {1, 3, 1}}, {0, 1, 2});
  PCSTPSolver solver(inst.get());
  ASSERT_TRUE(solver.createModel());
  const mip::Model& m = *solver.model;
  EXPECT_EQ(solver.modelKind, PCSTPSolver::ModelKind::ArcNode);
  EXPECT_EQ(m.numCols(), 4 + 6);
  // Terminals forced in, arcs into the root closed.
  for (int t : {0, 1, 2}) EXPECT_EQ(m.lower(inst->digraph.yVars[nodeOf(*inst, t)]), 1.0);
  EXPECT_EQ(m.upper(inst->digraph.xVars[arcOf(*inst, 1, 0)]), 0.0);
  // Two adjacent terminals: only the arc towards the larger index has its two-node row.
  EXPECT_EQ(twoNodeRows(*inst, m, 1, 2), 1);
  EXPECT_EQ(twoNodeRows(*inst, m, 2, 1), 0);
  // The pendant Steiner node: flow balance as an equality y3 - x(3,1) = 0.
  const int y3 = inst->digraph.yVars[nodeOf(*inst, 3)];
  const int x31 = inst->digraph.xVars[arcOf(*inst, 3, 1)];
  bool equality = false;
  for (const RowView& r : rows(m)) {
    if (r.coef.size() == 2 && r.coef.count(y3) && r.coef.count(x31) && r.lb == 0.0 && r.ub == 0.0) {
      equality = r.coef.at(y3) == 1.0 && r.coef.at(x31) == -1.0;
    }
  }
  EXPECT_TRUE(equality);
  EXPECT_EQ(rowsNamed(m, "coupl_"), 3);
  EXPECT_EQ(rowsNamed(m, "asym_"), 0);
  // A second build, of either kind, changes nothing.
  const int before = m.numRows();
  EXPECT_TRUE(solver.createModel());
  EXPECT_TRUE(solver.createModelY());
  EXPECT_EQ(solver.model->numRows(), before);
  EXPECT_EQ(solver.modelKind, PCSTPSolver::ModelKind::ArcNode);
}

TEST_F(BncModel, ArcModelOnUnrootedPrizeCollecting) {
  const std::vector<double> prizes{5, 0, 6, 7};
  const Edges edges{{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {0, 3, 4}};
  auto inst = htest::buildInstance(4, edges, {}, prizes);
  {
    PCSTPSolver solver(inst.get());
    solver.createModel();
    const DiGraph& g = inst->digraph;
    const node front = g.terminalList.front();
    const mip::Model& m = *solver.model;
    for (vgraph::adjEntry adj : front->adjEntries) {
      edge a = adj->theEdge();
      if (a->target() != front) continue;
      EXPECT_EQ(m.upper(g.xVars[a]), a->source() == g.root ? 1.0 : 0.0);
    }
    EXPECT_EQ(rowsNamed(m, "couplfront"), 1);
    EXPECT_EQ(rowsNamed(m, "asym_"), 0);  // pcstp.separateroota is on by default
  }
  params.pcstpSeparateroota = false;
  auto again = htest::buildInstance(4, edges, {}, prizes);
  PCSTPSolver solver(again.get());
  solver.createModel();
  EXPECT_EQ(rowsNamed(*solver.model, "asym_"), static_cast<int>(again->digraph.terminalList.size()) - 2);
}

TEST_F(BncModel, NodeModelRows) {
  // Uniform weights. Terminals 0 and 1 adjacent; Steiner node 2 between terminals 1 and 3;
  // Steiner node 4 hangs on terminal 3 only, next to Steiner node 5.
  const Edges edges{{0, 1, 2}, {1, 2, 2}, {2, 3, 2}, {3, 4, 2}, {4, 5, 2}, {5, 3, 2}};
  auto inst = htest::buildInstance(6, edges, {0, 1, 3});
  PCSTPSolver solver(inst.get());
  ASSERT_TRUE(solver.createModelY());
  const mip::Model& m = *solver.model;
  EXPECT_EQ(solver.modelKind, PCSTPSolver::ModelKind::NodeOnly);
  EXPECT_EQ(m.numCols(), 6);
  EXPECT_TRUE(solver.arcVars.empty());
  EXPECT_EQ(rowsNamed(m, "fb0"), 0);    // terminal next to a terminal
  EXPECT_EQ(rowsNamed(m, "fb1"), 0);
  EXPECT_EQ(rowsNamed(m, "fb2NT"), 0);  // Steiner node with two terminal neighbours
  EXPECT_EQ(rowsNamed(m, "fb4NT"), 1);
  // A tree of k nodes costs W (k - 1): 0-1-2-3 has four nodes.
  std::vector<double> point(static_cast<std::size_t>(m.numCols()), 0.0);
  for (int v : {0, 1, 2, 3}) point[static_cast<std::size_t>(inst->digraph.yVars[nodeOf(*inst, v)])] = 1.0;
  EXPECT_DOUBLE_EQ(m.objective().evaluate(point), 2.0 * 3);
}

TEST_F(BncModel, StoredCutsBecomeRows) {
  auto inst = htest::buildInstance(4, {{0, 1, 2}, {1, 2, 3}, {2, 3, 1}, {0, 3, 5}}, {0, 2});
  PCSTPSolver solver(inst.get());
  solver.verbose = false;
  solver.createModel();
  const DiGraph& g = inst->digraph;
  const int before = solver.model->numRows();
  // A buffered cut x(0,1) + x(0,3) - y(2) >= 0 and its reversed form.
  auto* cut = new STPCut();
  cut->arcs.pushBack(arcOf(*inst, 0, 1));
  cut->arcs.pushBack(arcOf(*inst, 0, 3));
  cut->heads.pushBack(nodeOf(*inst, 2));
  auto* reversed = new STPCut(*cut);
  reversed->reversed = true;
  const STPCut spare(*cut);  // addPoolCuts deletes the buffered records
  ASSERT_FALSE(solver.cutBuffers.empty());
  solver.cutBuffers[0] = {cut, reversed};
  solver.addPoolCuts();
  EXPECT_TRUE(solver.cutBuffers[0].empty());
  ASSERT_EQ(solver.model->numRows(), before + 2);
  const mip::Row plain = solver.model->rowAt(before);
  const mip::Row back = solver.model->rowAt(before + 1);
  EXPECT_EQ(solver.model->coef(plain, g.xVars[arcOf(*inst, 0, 1)]), 1.0);
  EXPECT_EQ(solver.model->coef(plain, g.yVars[nodeOf(*inst, 2)]), -1.0);
  EXPECT_EQ(solver.model->coef(back, g.xVars[arcOf(*inst, 0, 3)]), -1.0);
  EXPECT_EQ(solver.model->coef(back, g.yVars[nodeOf(*inst, 2)]), 1.0);
  // After a model change the buffers are emptied without rows.
  solver.cutBuffers[0] = {new STPCut(spare)};
  solver.modelChanged = true;
  solver.addPoolCuts();
  EXPECT_FALSE(solver.modelChanged);
  EXPECT_TRUE(solver.cutBuffers[0].empty());
  EXPECT_EQ(solver.model->numRows(), before + 2);
  // Pooled covering cuts: none for a cut over exactly one node.
  auto one = std::make_shared<STPCut>();
  one->arcs.pushBack(arcOf(*inst, 1, 2));
  one->nodes.pushBack(nodeOf(*inst, 2));
  auto two = std::make_shared<STPCut>();
  two->arcs.pushBack(arcOf(*inst, 1, 2));
  two->arcs.pushBack(arcOf(*inst, 3, 2));
  two->nodes.pushBack(nodeOf(*inst, 2));
  two->nodes.pushBack(nodeOf(*inst, 3));
  solver.cutPool.insert(one);
  solver.cutPool.insert(two);
  solver.addCutsSTP(solver.cutPool);
  EXPECT_EQ(solver.model->numRows(), before + 3);
}

// Pooled dual-ascent rows only strengthen the model: once the solver's time is up no more are
// added (on a dense graph they hold millions of terms); with time left, or without a limit,
// all of them are.
TEST_F(BncModel, PooledRowsStopAtTheDeadline) {
  auto inst = htest::buildInstance(4, {{0, 1, 2}, {1, 2, 3}, {2, 3, 1}, {0, 3, 5}}, {0, 2});
  const struct {
    const char* name;
    double timeLimit;  // seconds on the solver's clock; 0: none
    int rows;
  } cases[] = {{"no limit", 0.0, 3}, {"an hour left", 3600.0, 3}, {"time up", 1e-9, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PCSTPSolver solver(inst.get());
    solver.verbose = false;
    solver.createModel();
    const int before = solver.model->numRows();
    for (const auto& [u, v] : {std::pair{3, 2}, std::pair{0, 1}, std::pair{0, 3}}) {
      auto cut = std::make_shared<STPCut>();
      cut->arcs.pushBack(arcOf(*inst, 1, 2));
      cut->arcs.pushBack(arcOf(*inst, u, v));
      cut->nodes.pushBack(nodeOf(*inst, 2));
      cut->nodes.pushBack(nodeOf(*inst, 3));
      solver.cutPool.insert(cut);
    }
    solver.timeLimit = c.timeLimit;
    solver.addCutsSTP(solver.cutPool);
    EXPECT_EQ(solver.model->numRows() - before, c.rows);
  }
}

// The ascent's rows of more arcs than `mip.dacuts.dense` are deferred model rows (they enter an
// LP only when violated); the others start in the LPs, as leaving rows with `mip.dacuts.leave`.
// With a start basis of the ascent (`da.startbasis`) every row stays in the model.
TEST_F(BncModel, DenseAscentRowsAreDeferred) {
  auto inst = htest::buildInstance(5, {{0, 1, 2}, {1, 2, 3}, {2, 3, 1}, {0, 3, 5}, {3, 4, 1}, {1, 4, 2}}, {0, 2});
  // Cuts of 2, 3 and 4 arcs into {2}, {2, 3} and {2, 3, 4}.
  const std::vector<std::vector<std::pair<int, int>>> cuts{
      {{1, 2}, {3, 2}}, {{1, 2}, {0, 3}, {4, 3}}, {{1, 2}, {0, 3}, {1, 4}, {0, 1}}};
  const struct {
    const char* name;
    int dense, leave, startBasis;
    std::vector<bool> deferred;  // by cut
    bool leaving;                // the rows not deferred
  } cases[] = {{"off", 0, 0, 0, {false, false, false}, false},
               {"above 2 arcs", 2, 0, 0, {false, true, true}, false},
               {"above 3 arcs", 3, 0, 0, {false, false, true}, false},
               {"above 4 arcs", 4, 0, 0, {false, false, false}, false},
               {"above 2 arcs, the others leave", 2, 1, 0, {false, true, true}, true},
               {"start basis", 2, 0, 1, {false, false, false}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    params.mipDacutsDense = c.dense;
    params.mipDacutsLeave = c.leave;
    params.daStartbasis = c.startBasis;
    PCSTPSolver solver(inst.get());
    solver.verbose = false;
    solver.createModel();
    const int before = solver.model->numRows();
    for (const auto& arcs : cuts) {
      auto cut = std::make_shared<STPCut>();
      for (const auto& [u, v] : arcs) cut->arcs.pushBack(arcOf(*inst, u, v));
      cut->nodes.pushBack(nodeOf(*inst, 2));
      cut->nodes.pushBack(nodeOf(*inst, 3));
      solver.cutPool.insert(cut);
    }
    const auto added = solver.addCutsSTP(solver.cutPool);
    ASSERT_EQ(added.size(), cuts.size());
    ASSERT_EQ(solver.model->numRows() - before, static_cast<int>(cuts.size()));
    for (std::size_t k = 0; k < cuts.size(); ++k) {
      const mip::Row row = added[k].first;
      EXPECT_EQ(solver.model->rowEntries(row).size(), cuts[k].size()) << "cut " << k;
      EXPECT_EQ(solver.model->deferred(row), c.deferred[k]) << "cut " << k;
      EXPECT_EQ(solver.model->leaving(row), !c.deferred[k] && c.leaving) << "cut " << k;
    }
  }
}

TEST_F(BncModel, TailoffRule) {
  auto inst = htest::buildInstance(3, {{0, 1, 1}, {1, 2, 1}}, {0, 2});
  params.mipSeparationTailoff = 0.001;
  params.mipSeparationTailoffcnt = 3;
  PCSTPSolver solver(inst.get());
  PCSTPUser user(solver);
  const std::vector<std::pair<double, bool>> calls{
      {100, true}, {100.05, true}, {100.06, true}, {100.07, true}, {100.08, false}, {101, true}};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(user.tailoffAllows(calls[i].first), calls[i].second) << "call " << i + 1;
  }
  EXPECT_EQ(solver.tailoffCounter, 3);
  // Equal bounds 0: the relative gain is NaN, which refills instead of counting down.
  solver.prevBound = solver.lastBound = DBL_MAX;
  solver.tailoffCounter = 1;
  EXPECT_TRUE(user.tailoffAllows(0.0));
  EXPECT_TRUE(user.tailoffAllows(0.0));
  EXPECT_EQ(solver.tailoffCounter, 3);
  // Off (the default): the state is never touched.
  params.mipSeparationTailoff = 0.0;
  solver.lastBound = 7.0;
  EXPECT_TRUE(user.tailoffAllows(1.0));
  EXPECT_EQ(solver.lastBound, 7.0);
}

// The share of the gap (`mip.separation.tailoffgap`): with the engine's bound flat, a round whose
// LP value closes 5 % of what was left to the value that closes the root (the incumbent less one
// with integral weights, the incumbent itself otherwise) refills the count; smaller steps, steps
// past that value and rounds without an incumbent count down as before.
TEST_F(BncModel, TailoffGapShare) {
  params.mipSeparationTailoff = 0.001;
  params.mipSeparationTailoffcnt = 2;
  params.mipSeparationTailoffgap = 0.05;
  constexpr double kNone = std::numeric_limits<double>::infinity();
  struct Call {
    double value;
    double incumbent;
    bool allowed;
    int counter;  // after the call
  };
  struct Case {
    const char* name;
    bool integral;
    std::vector<Call> calls;  // the engine's bound stays at 448 throughout
  };
  const std::vector<Case> cases{
      {"integral: 0.5 left, steps of 0.02 count down, 0.08 refills",
       true,
       {{447.5, 449, true, 2}, {447.5, 449, true, 1}, {447.52, 449, true, 0}, {447.6, 449, true, 2},
        {447.6, 449, true, 1}, {447.6, 449, true, 0}, {447.6, 449, false, 0}}},
      {"integral: a step of 0.1 with 2.5 left is 4 %",
       true,
       {{446.5, 450, true, 2}, {446.6, 450, true, 1}, {446.8, 450, true, 2}}},
      {"real weights: the incumbent itself closes, 1.5 left",
       false,
       {{447.5, 449, true, 2}, {447.56, 449, true, 1}, {447.64, 449, true, 2}}},
      {"at or past the closing value nothing is left to close",
       true,
       {{448.5, 449, true, 2}, {448.9, 449, true, 1}}},
      {"no incumbent",
       true,
       {{440.0, kNone, true, 2}, {447.0, kNone, true, 1}, {448.0, kNone, true, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto inst = htest::buildInstance(3, {{0, 1, c.integral ? 1.0 : 1.5}, {1, 2, 1}}, {0, 2});
    ASSERT_EQ(inst->integerWeights, c.integral);
    PCSTPSolver solver(inst.get());
    PCSTPUser user(solver);
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
      const Call& call = c.calls[i];
      EXPECT_EQ(user.tailoffAllows(448.0, call.value, call.incumbent), call.allowed) << "call " << i + 1;
      EXPECT_EQ(solver.tailoffCounter, call.counter) << "call " << i + 1;
    }
  }
}

// The limit of the root's LP values at their shrinking gains: the last seven values only, the
// gain of the last three rounds against the three before.
TEST(RootValueLimit, GeometricExtrapolation) {
  const double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<double> values;
    double expected;  // NaN: too few values
  };
  const std::vector<Case> cases{
      {"six values are too few", {1, 2, 3, 4, 5, 6}, std::numeric_limits<double>::quiet_NaN()},
      {"gains halving: half the last gain is left", {100, 100.3, 100.6, 100.8, 101.0, 101.1, 101.2}, 101.6},
      {"only the last seven count", {-50, 900, 100, 100.3, 100.6, 100.8, 101.0, 101.1, 101.2}, 101.6},
      {"gains growing: no limit", {100, 100.1, 100.2, 100.3, 100.5, 100.7, 100.9}, kInf},
      {"no gain before, some now: no limit", {100, 100, 100, 100, 100.1, 100.1, 100.2}, kInf},
      {"no gain now: the last value", {100, 100.5, 100.7, 100.8, 100.8, 100.7, 100.8}, 100.8},
      {"falling values: the last value", {100, 100.5, 100.7, 100.8, 100.7, 100.6, 100.5}, 100.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double limit = rootValueLimit(c.values);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(limit));
    } else if (std::isinf(c.expected)) {
      EXPECT_EQ(limit, c.expected);
    } else {
      EXPECT_NEAR(limit, c.expected, 1e-9);
    }
  }
}

// `mip.separation.tailoffnear`: with the engine's bound flat at 448, LP values approaching it as
// 448 - 0.5 * 0.8^k close a fifth of what is left every round, which the share of the gap counts
// as progress for ever. With the incumbent at 449 (the bound a unit below it, integral weights)
// the extrapolation sees the limit at the bound from the seventh round on and leaves three more
// rounds; values rising by a tenth a round extrapolate past the bound and keep cutting; a bound
// two units below the incumbent, real weights or the option off keep the rule on the share.
TEST_F(BncModel, TailoffNearTheIncumbent) {
  params.mipSeparationTailoff = 0.001;
  params.mipSeparationTailoffcnt = 20;
  params.mipSeparationTailoffgap = 0.05;
  std::vector<double> geometric;
  std::vector<double> linear;
  for (int k = 0; k < 10; ++k) {
    geometric.push_back(448.0 - 0.5 * std::pow(0.8, k));
    linear.push_back(447.0 + 0.1 * k);
  }
  struct Case {
    const char* name;
    bool integral;
    int near;
    double incumbent;
    const std::vector<double>* values;
    std::vector<std::pair<bool, int>> expected;  // allowed, counter after each call
  };
  const std::vector<std::pair<bool, int>> twenty(10, {true, 20});
  const std::vector<std::pair<bool, int>> shareOnly{{true, 20}, {true, 20}, {true, 20}, {true, 19}, {true, 18},
                                                    {true, 17}, {true, 16}, {true, 15}, {true, 14}, {true, 13}};
  const std::vector<Case> cases{
      {"a unit below, values tending to the bound: three more rounds",
       true,
       3,
       449,
       &geometric,
       {{true, 20}, {true, 20}, {true, 20}, {true, 20}, {true, 20}, {true, 20}, {true, 2}, {true, 1}, {true, 0},
        {false, 0}}},
      {"a unit below, values rising steadily past the bound", true, 3, 449, &linear, twenty},
      {"option off", true, 0, 449, &geometric, twenty},
      {"two units below: the share of the gap alone", true, 3, 450, &geometric, shareOnly},
      {"real weights: the share of the gap alone", false, 3, 449, &geometric, shareOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    params.mipSeparationTailoffnear = c.near;
    auto inst = htest::buildInstance(3, {{0, 1, c.integral ? 1.0 : 1.5}, {1, 2, 1}}, {0, 2});
    ASSERT_EQ(inst->integerWeights, c.integral);
    PCSTPSolver solver(inst.get());
    PCSTPUser user(solver);
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(user.tailoffAllows(448.0, (*c.values)[i], c.incumbent), c.expected[i].first) << "call " << i + 1;
      EXPECT_EQ(solver.tailoffCounter, c.expected[i].second) << "call " << i + 1;
    }
  }
}

// A cutoff below the optimum makes the final search infeasible: the heuristic tree stays and its
// bound is the cutoff (no tree below it exists), never "no bound".
TEST_F(BncModel, InfeasibleSearchKeepsTheTree) {
  const Edges edges = htest::randomGraph(3, 12, 20, 9);
  const std::vector<int> terminals{0, 4, 7, 9};
  const double opt = vtest::dreyfusWagner(12, edges, terminals);
  auto inst = htest::buildInstance(12, edges, terminals);
  params.mipCutup = opt - 1.0;
  PCSTPSolver solver(inst.get());
  solver.verbose = false;
  solver.writeStatistics = false;
  solver.solve();
  const Solution s = solver.getSolution();
  EXPECT_FALSE(solver.noBound);
  ASSERT_TRUE(s.valid);
  EXPECT_GE(s.objective, opt - 1e-9);
  EXPECT_LE(s.bound, opt + 1e-9);
  EXPECT_GE(s.bound, opt - 1.0 - 1e-9);
}

// Engine settings the engine cannot honour are said once in the engine's log: a tree size limit
// with node files (`cplex.treesize`) and Gomory or zero-half cuts asked for (`cplex.cplexcuts`
// 2 or 3); their defaults say nothing.
TEST_F(BncModel, SettingsWithoutEffectAreSaidOnce) {
  struct Case {
    const char* name;
    bool nodefile;
    int treesize;
    int cuts;
    int treeLines;
    int cutLines;
  };
  const Case cases[] = {
      {"defaults", false, 12288, 1, 0, 0},
      {"tree size without node files", false, 100, 1, 0, 0},
      {"tree size with node files", true, 100, 1, 1, 0},
      {"cuts off", false, 12288, 0, 0, 0},
      {"cuts on", false, 12288, 2, 0, 1},
      {"cuts aggressive", false, 12288, 3, 0, 1},
  };
  const Edges edges = htest::randomGraph(3, 12, 20, 9);
  auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    htest::ParamsGuard caseGuard;
    params.cplexOutput = 1;
    params.cplexNodefile = c.nodefile;
    params.cplexTreesize = c.treesize;
    params.cplexCplexcuts = c.cuts;
    auto inst = htest::buildInstance(12, edges, {0, 4, 7, 9});
    PCSTPSolver solver(inst.get());
    solver.verbose = false;
    solver.writeStatistics = false;
    std::ostringstream log;
    solver.engineLog = &log;
    solver.solve();
    EXPECT_EQ(c.treeLines, count(log.str(), "no tree size limit")) << log.str();
    EXPECT_EQ(c.cutLines, count(log.str(), "generic cut classes are not generated")) << log.str();
  }
}

// No node with a positive prize: the first node alone is the best single-node tree, worth the
// prize sum 0, and no tree does better; the run ends with it, proven.
TEST_F(BncModel, PrizeCollectingWithoutPrizes) {
  auto inst = htest::buildInstance(3, {{0, 1, 1}, {1, 2, 1}}, {}, {0, 0, 0});
  PCSTPSolver solver(inst.get());
  solver.verbose = false;
  solver.writeStatistics = false;
  EXPECT_DOUBLE_EQ(0.0, solver.enumerateSingleTermSolutions());
  ASSERT_NE(solver.singleTerminalSolution, nullptr);
  EXPECT_EQ(1u, solver.singleTerminalSolution->size() - 1);  // the node and the artificial root
  EXPECT_TRUE(solver.solve());
  Solution s = solver.getSolution();
  EXPECT_TRUE(s.isFeasible());
  EXPECT_DOUBLE_EQ(0.0, s.objective);
  EXPECT_DOUBLE_EQ(0.0, s.bound);
}

// The automatic `mip.deferrows` level defers the Steiner tree model's two-node and flow-balance
// rows on large sparse graphs (at most three edges per node) and on graphs of at least 60000
// arcs: a cycle plus `chords` families of chords (v, v + k), or a complete graph; terminals 0
// and n/2.
TEST_F(BncModel, AutomaticRowDeferralOnLargeSteinerGraphs) {
  struct Case {
    int nodes;
    int chords;  // -1: complete graph
    bool deferred;
  };
  const Case cases[] = {
      {999, 0, false},  // sparse, below the size
      {1000, 0, true},  // sparse, large enough
      {1000, 2, true},  // three edges per node: still sparse
      {1000, 3, false}, // four edges per node
      {245, -1, false}, // complete: 59780 arcs
      {246, -1, true},  // complete: 60270 arcs
  };
  const int steps[] = {7, 13, 29};
  for (const Case& c : cases) {
    Edges edges;
    if (c.chords < 0) {
      for (int v = 0; v < c.nodes; ++v) {
        for (int w = v + 1; w < c.nodes; ++w) edges.emplace_back(v, w, 1.0 + (v + w) % 7);
      }
    } else {
      for (int v = 0; v < c.nodes; ++v) edges.emplace_back(v, (v + 1) % c.nodes, 1.0);
    }
    for (int k = 0; k < c.chords; ++k) {
      for (int v = 0; v < c.nodes; ++v) edges.emplace_back(v, (v + steps[k]) % c.nodes, 5.0);
    }
    auto inst = htest::buildInstance(c.nodes, edges, {0, c.nodes / 2});
    PCSTPSolver solver(inst.get());
    ASSERT_TRUE(solver.createModel());
    const mip::Model& m = *solver.model;
    int deferred = 0;
    for (int i = 0; i < m.numRows(); ++i) {
      const mip::Row r = m.rowAt(i);
      deferred += m.deferred(r) ? 1 : 0;
      // The coupling rows (one per node but the root) always stay in the LP.
      if (m.rowName(r).rfind("coupl_", 0) == 0) EXPECT_FALSE(m.deferred(r));
    }
    const std::string what = std::to_string(c.nodes) + " nodes, " +
                             (c.chords < 0 ? std::string("complete") : std::to_string(c.chords) + " chord families");
    EXPECT_EQ(solver.autoDeferRows(), c.deferred) << what;
    if (c.deferred) {
      EXPECT_GT(deferred, c.nodes) << what;
    } else {
      EXPECT_EQ(deferred, 0) << what;
    }
  }
}

// With `mip.deferrows.ascent` s >= 0, the deferred two-node row of an edge stays in the LPs when
// both of its arcs have an ascent reduced cost of at most s times the gap between the incumbent
// and the ascent's bound (0 without an incumbent; every row with s infinite); the other two-node
// rows stay deferred. With `mip.separategsec` 1 the cut handler separates them all. A cycle 0-1-2-3-4-5 (weights 1 on 0-1-2-3, 2 on
// 3-4-5-0) with a chord 1-4 of weight 3, terminals 0 and 3: the start tree is the path 0-1-2-3 of
// value 3; the ascent's bound is set to 2 (gap 1), and the reduced costs of the arcs (1,2), (2,1)
// to 0, of (4,5) to 0.4, of (5,4) to 0.6, of every other arc to 5.
TEST_F(BncModel, AscentKeepsTwoNodeRowsOfCheapEdges) {
  enum class Fate { Kept, Deferred, Absent };
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double share;
    int gsec;           // mip.separategsec
    bool ascentRan;     // a bound from the ascent (else its reduced costs are not read)
    bool withTree;      // the start tree as incumbent
    bool pooled;        // the ascent's cuts pooled (da.cutpool): the root LP starts below its bound
    Fate edge12, edge45, edge14;
  };
  const Case cases[] = {
      {"off", -1.0, 0, true, true, false, Fate::Deferred, Fate::Deferred, Fate::Deferred},
      {"zero costs only", 0.0, 0, true, true, false, Fate::Kept, Fate::Deferred, Fate::Deferred},
      {"half the gap", 0.5, 0, true, true, false, Fate::Kept, Fate::Deferred, Fate::Deferred},
      {"the whole gap", 1.0, 0, true, true, false, Fate::Kept, Fate::Kept, Fate::Deferred},
      {"no incumbent: zero costs only", 1.0, 0, true, false, false, Fate::Kept, Fate::Deferred, Fate::Deferred},
      {"no ascent", 1.0, 0, false, true, false, Fate::Deferred, Fate::Deferred, Fate::Deferred},
      {"every row", kInf, 0, true, true, false, Fate::Kept, Fate::Kept, Fate::Kept},
      {"every row without an incumbent", kInf, 0, true, false, false, Fate::Kept, Fate::Kept, Fate::Kept},
      {"every row, no ascent", kInf, 0, false, true, false, Fate::Deferred, Fate::Deferred, Fate::Deferred},
      {"separated rows", kInf, 1, true, true, false, Fate::Absent, Fate::Absent, Fate::Absent},
      {"pooled ascent cuts", kInf, 0, true, true, true, Fate::Deferred, Fate::Deferred, Fate::Deferred},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    htest::ParamsGuard caseGuard;
    params.mipDeferrows = 1;
    params.mipSeparategsec = c.gsec;
    params.mipDeferrowsAscent = c.share;
    params.daCutpool = c.pooled;
    auto inst = htest::buildInstance(6, {{0, 1, 1.0}, {1, 2, 1.0}, {2, 3, 1.0}, {3, 4, 2.0}, {4, 5, 2.0}, {5, 0, 2.0}, {1, 4, 3.0}},
                                     {0, 3});
    DiGraph& D = inst->digraph;
    PCSTPSolver solver(inst.get());
    solver.verbose = false;
    solver.writeStatistics = false;
    if (c.withTree) {
      STPHeuristics h(&D);
      const Solution tree = h.multiStartAllTerminals(0, true);
      ASSERT_TRUE(tree.valid);
      ASSERT_DOUBLE_EQ(3.0, tree.objective);
      solver.setIncumbent(tree);
    }
    const auto arcOf = [&](int from, int to) { return D.getArcByNodes(nodeOf(*inst, from), nodeOf(*inst, to)); };
    for (edge a : D.graph.edges) solver.reducedCosts[a] = 5.0;
    for (const auto& [from, to, rc] : {std::tuple{1, 2, 0.0}, std::tuple{2, 1, 0.0}, std::tuple{4, 5, 0.4},
                                       std::tuple{5, 4, 0.6}}) {
      ASSERT_NE(arcOf(from, to), nullptr);
      solver.reducedCosts[arcOf(from, to)] = rc;
    }
    if (c.ascentRan) solver.daBound = 2.0;
    ASSERT_TRUE(solver.createModel());
    const mip::Model& m = *solver.model;
    // The fate of the two-node rows of edge {v, w}: both of them (one per head) the same.
    const auto fate = [&](int v, int w) {
      std::vector<Fate> seen;
      for (const auto& [from, to] : {std::pair{v, w}, std::pair{w, v}}) {
        const edge a = arcOf(from, to);
        const edge back = arcOf(to, from);
        const mip::Col head = D.yVars[a->target()];
        Fate f = Fate::Absent;
        for (int i = 0; i < m.numRows(); ++i) {
          const mip::Row r = m.rowAt(i);
          const auto& entries = m.rowEntries(r);
          if (entries.size() != 3 || m.rowUpper(r) != 0.0) continue;
          int matched = 0;
          for (const auto& [col, coef] : entries) {
            if ((col == D.xVars[a] || col == D.xVars[back]) && coef == 1.0) ++matched;
            if (col == head && coef == -1.0) ++matched;
          }
          if (matched == 3) f = m.deferred(r) ? Fate::Deferred : Fate::Kept;
        }
        seen.push_back(f);
      }
      EXPECT_EQ(seen[0], seen[1]) << "edge " << v << "-" << w;
      return seen[0];
    };
    EXPECT_EQ(c.edge12, fate(1, 2));
    EXPECT_EQ(c.edge45, fate(4, 5));
    EXPECT_EQ(c.edge14, fate(1, 4));
  }
}

// On a graph of more than three edges a node (the complete graph on 8 nodes) every two-node row
// stays deferred, even with every reduced cost 0 and an infinite `mip.deferrows.ascent`: there a
// row per arc in the first LP costs what deferring them saves. The same rows on a 6-node path
// stay in the LPs.
TEST_F(BncModel, AscentKeepsNoTwoNodeRowsOnDenseGraphs) {
  struct Case {
    const char* name;
    int nodes;
    bool complete;
    bool kept;
  };
  const Case cases[] = {{"complete on 8 nodes", 8, true, false}, {"path of 6 nodes", 6, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    htest::ParamsGuard caseGuard;
    params.mipDeferrows = 1;
    params.mipDeferrowsAscent = std::numeric_limits<double>::infinity();
    Edges edges;
    for (int v = 0; v < c.nodes; ++v) {
      for (int w = v + 1; w < c.nodes; ++w) {
        if (c.complete || w == v + 1) edges.emplace_back(v, w, 1.0 + (v + w) % 3);
      }
    }
    auto inst = htest::buildInstance(c.nodes, edges, {0, c.nodes - 1});
    PCSTPSolver solver(inst.get());
    solver.verbose = false;
    solver.writeStatistics = false;
    for (edge a : inst->digraph.graph.edges) solver.reducedCosts[a] = 0.0;
    solver.daBound = 1.0;
    ASSERT_TRUE(solver.createModel());
    const mip::Model& m = *solver.model;
    int twoNode = 0, kept = 0;
    for (int i = 0; i < m.numRows(); ++i) {
      const mip::Row r = m.rowAt(i);
      if (!isTwoNodeRow(m, r)) continue;
      ++twoNode;
      if (!m.deferred(r)) ++kept;
    }
    EXPECT_GT(twoNode, 0);
    EXPECT_EQ(c.kept ? twoNode : 0, kept);
  }
}

// With `mip.separategsec` 1 the two-node rows are no model rows, except with
// `mip.separategsec.modelarcs` at least the working graph's arcs on a sparse Steiner tree graph
// whose ascent ran and left its cuts as model rows: then every two-node row is a model row that
// no LP defers. A cycle of 6 nodes with a chord (sparse) and the complete graph on 8 nodes
// (dense), terminals 0 and 3.
TEST_F(BncModel, SeparatedTwoNodeRowsAsModelRows) {
  enum class Limit { None, Arcs, BelowArcs };
  enum class Fate { Kept, Deferred, Absent };
  struct Case {
    const char* name;
    int gsec;         // mip.separategsec
    Limit limit;      // mip.separategsec.modelarcs
    bool complete;    // the complete graph on 8 nodes instead of the cycle
    bool ascentRan;   // a bound from the ascent
    bool pooled;      // the ascent's cuts pooled (da.cutpool)
    Fate fate;
  };
  const Case cases[] = {
      {"separated, no limit", 1, Limit::None, false, true, false, Fate::Absent},
      {"separated, within the limit", 1, Limit::Arcs, false, true, false, Fate::Kept},
      {"separated, one arc over the limit", 1, Limit::BelowArcs, false, true, false, Fate::Absent},
      {"separated, pooled ascent cuts", 1, Limit::Arcs, false, true, true, Fate::Absent},
      {"separated, no ascent", 1, Limit::Arcs, false, false, false, Fate::Absent},
      {"separated, dense graph", 1, Limit::Arcs, true, true, false, Fate::Absent},
      {"model rows deferred as before", 0, Limit::Arcs, false, true, false, Fate::Deferred},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    htest::ParamsGuard caseGuard;
    params.mipDeferrows = 1;
    params.mipDeferrowsAscent = -1.0;
    params.mipSeparategsec = c.gsec;
    params.daCutpool = c.pooled;
    Edges edges;
    const int nodes = c.complete ? 8 : 6;
    for (int v = 0; v < nodes; ++v) {
      for (int w = v + 1; w < nodes; ++w) {
        const bool cycle = w == v + 1 || (v == 0 && w == nodes - 1) || (v == 1 && w == 4);
        if (c.complete || cycle) edges.emplace_back(v, w, 1.0 + (v + w) % 3);
      }
    }
    auto inst = htest::buildInstance(nodes, edges, {0, 3});
    const long long arcs = static_cast<long long>(inst->digraph.get_number_of_arcs_root());
    params.mipSeparategsecModelarcs = c.limit == Limit::None ? 0 : c.limit == Limit::Arcs ? arcs : arcs - 1;
    PCSTPSolver solver(inst.get());
    solver.verbose = false;
    solver.writeStatistics = false;
    for (edge a : inst->digraph.graph.edges) solver.reducedCosts[a] = 0.0;
    if (c.ascentRan) solver.daBound = 1.0;
    ASSERT_TRUE(solver.createModel());
    const mip::Model& m = *solver.model;
    int kept = 0, deferred = 0;
    for (int i = 0; i < m.numRows(); ++i) {
      const mip::Row r = m.rowAt(i);
      if (isTwoNodeRow(m, r)) ++(m.deferred(r) ? deferred : kept);
    }
    EXPECT_EQ(c.fate == Fate::Kept, kept > 0);
    EXPECT_EQ(c.fate == Fate::Deferred, deferred > 0);
    EXPECT_EQ(0, c.fate == Fate::Kept ? deferred : c.fate == Fate::Deferred ? kept : kept + deferred);
  }
}

// Programs on which the engine once answered wrongly: a basis carried over with rows missing, a
// factorization reused after an infeasible solve, CLP's verdicts on unbounded LPs, bound edits
// on columns in no row, rounded candidates on big coefficients, and endless root loops. Each
// case states the right answer (from enumeration or CBC) or compares with a fresh solve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "mip/Error.h"
#include "mip/Solver.h"
#include "mip/detail/LpRelaxation.h"
#include "mip/detail/Problem.h"
#include "mip/detail/Search.h"
#include "mip/detail/Worker.h"
#include "tests/mip/DiffPrograms.h"
#include "tests/mip/TestModels.h"

using namespace mip;

namespace {

using RowSpec = miptest::DiffRow;

LinExpr exprOf(const RowSpec& r) { return r.expr(); }

double violation(const RowSpec& r, const std::vector<double>& x) { return r.violation(x); }

// Optimum of min c.x + c0 over binary x and the rows, by enumeration (+inf when infeasible).
double enumerate(const std::vector<double>& costs, double c0, const std::vector<RowSpec>& rows)
{
  const int n = static_cast<int>(costs.size());
  double best = kInf;
  std::vector<double> x(n);
  for (long mask = 0; mask < (1L << n); ++mask) {
    double v = c0;
    for (int j = 0; j < n; ++j) {
      x[j] = static_cast<double>(mask >> j & 1);
      v += costs[j] * x[j];
    }
    bool ok = true;
    for (const auto& r : rows) ok = ok && violation(r, x) <= 1e-9;
    if (ok) best = std::min(best, v);
  }
  return best;
}

void addBinaries(Model& m, const std::vector<double>& costs)
{
  for (std::size_t j = 0; j < costs.size(); ++j)
    m.addColumn("x" + std::to_string(j), 0, 1, costs[j], ColType::Binary);
}

std::vector<Row> addRows(Model& m, const std::vector<RowSpec>& rows)
{
  std::vector<Row> out;
  for (const auto& r : rows) out.push_back(m.addRow(exprOf(r), r.lb, r.ub));
  return out;
}

void exact(Solver& s, int threads, unsigned seed = 0)
{
  s.params().threads = threads;
  s.params().seed = seed;
  s.params().relGap = 0;
  s.params().absGap = 1e-7;
  s.params().timeLimit = 60;  // a loop shows as AbortTimeLim, not as a hung suite
}

using LazyRows = miptest::DiffLazy;
using CutRows = miptest::DiffCuts;

// A pure 0-1 program with costs near 1e6 and coefficients up to 9117; row 1 is an equality.
const std::vector<double> kBigCosts = {4999960, -3999980, 6999950, -7999976, 5999964, -3999989, 8999961,
                                       3000044, -6999973, -5999956, 999951,   3000036,  7999984};
const std::vector<RowSpec> kBigRows = {
    {{{0, 4052}, {4, 5}, {5, 3039}, {8, -2}, {10, -9}, {12, 3039}}, 4046, kInf},
    {{{2, 1}, {3, -194}, {5, -3}, {6, 97}, {7, -291}, {8, -9}, {10, 4}}, -102, -102},
    {{{0, 9}, {1, -8104}, {2, -6}, {3, -1}, {4, 3}, {5, -3}, {7, 4}, {8, -8}, {11, -6}}, -8103, kInf},
    {{{1, 4}, {2, 7}, {3, -9}, {4, 7}, {5, -3}, {8, -3}, {10, -5}, {11, -1}, {12, -9117}}, -kInf, -3},
    {{{0, -8}, {2, -5065}, {4, 2026}, {5, -3039}, {8, -5065}, {9, 5065}, {12, 291}}, -kInf, -3047},
    {{{0, -3}, {1, -9117}, {4, -3039}, {6, -1}, {8, 9}, {9, -6}, {10, -6078}, {12, 8}}, -kInf, -18228},
};

// ---------------------------------------------------------------- the LP alone

// The root basis of the LP above, carried (by row) to the LP without its equality row, whose
// slack was nonbasic: one basic variable too many, which CLP's dual calls infeasible.
TEST(LpRestarts, BasisCarriedOverARemovedRowGivesTheColdOptimum)
{
  Model m;
  addBinaries(m, kBigCosts);
  std::vector<Row> rows = addRows(m, kBigRows);
  detail::Problem p = detail::Problem::fromModel(m);
  detail::LpRelaxation first(p);
  ASSERT_EQ(first.solve(LpAlgo::Dual, false, 1e9), detail::LpOutcome::Optimal);
  detail::Basis carried = first.basis();
  ASSERT_NE(carried.baseRows[1], 1) << "the test needs the equality's slack nonbasic";
  carried.baseRows.erase(carried.baseRows.begin() + 1);

  m.removeRow(rows[1]);
  detail::Problem q = detail::Problem::fromModel(m);
  detail::LpRelaxation cold(q);
  ASSERT_EQ(cold.solve(LpAlgo::Dual, false, 1e9), detail::LpOutcome::Optimal);
  detail::LpRelaxation warm(q);
  warm.setBasis(carried);
  ASSERT_EQ(warm.solve(LpAlgo::Dual, true, 1e9), detail::LpOutcome::Optimal);
  EXPECT_NEAR(warm.value(), cold.value(), 1e-6 * std::fabs(cold.value()));
}

// The LP of the interior tests: three covering rows, a packing row and a two-sided row over six
// columns.
std::vector<double> interiorCosts() { return {3, 2, 4, 1, 5, 2}; }
std::vector<RowSpec> interiorRows()
{
  return {
      {{{0, 1}, {1, 1}, {2, 1}}, 1, kInf},
      {{{1, 1}, {3, 1}}, 1, kInf},
      {{{2, 1}, {4, 1}, {5, 1}}, 1, kInf},
      {{{0, 1}, {4, 1}}, -kInf, 1.5},
      {{{3, 2}, {5, 1}}, 1, 2.5},
  };
}

// The interior tests' LP with `extra` rows as the engine's problem, and its column bounds with the
// `fixed` columns at their values.
detail::Problem interiorProblem(const std::vector<RowSpec>& extra = {})
{
  Model m;
  const std::vector<double> costs = interiorCosts();
  for (std::size_t j = 0; j < costs.size(); ++j)
    m.addColumn("x" + std::to_string(j), 0, 1, costs[j], ColType::Continuous);
  addRows(m, interiorRows());
  addRows(m, extra);
  return detail::Problem::fromModel(m);
}
std::pair<std::vector<double>, std::vector<double>> fixedBounds(const detail::Problem& p,
                                                                const std::vector<std::pair<int, double>>& fixed)
{
  std::vector<double> lb = p.lb, ub = p.ub;
  for (const auto& [j, v] : fixed) lb[static_cast<std::size_t>(j)] = ub[static_cast<std::size_t>(j)] = v;
  return {lb, ub};
}

// The barrier copy of an interior solve leaves out the fixed columns (a column fixed at 1 moves
// into the row bounds) and the rows left without a column. Each fixing below against the dual
// simplex on the same bounds: the interior point holds every row and bound, lies on the optimal
// face, keeps each fixed column at its value, and the bound proved from its prices reaches the
// optimum. A row whose columns are all fixed at values it does not allow leaves no interior
// optimum (the simplex says infeasible).
TEST(LpInterior, FixedColumnsLeaveTheBarrierCopy)
{
  const std::vector<double> costs = interiorCosts();
  const std::vector<RowSpec> rows = interiorRows();
  struct Case {
    const char* name;
    std::vector<std::pair<int, double>> fixed;
    bool feasible;
  };
  const Case cases[] = {
      {"nothing fixed", {}, true},
      {"one column at 0", {{1, 0}}, true},
      {"columns at 1 move into the row bounds", {{1, 1}, {4, 1}}, true},
      {"a row with every column fixed", {{3, 1}, {5, 0}}, true},
      {"an equality with every column fixed", {{0, 1}, {4, 0.5}}, true},
      {"every column fixed", {{0, 0}, {1, 1}, {2, 0}, {3, 0}, {4, 0}, {5, 1}}, true},
      {"a row its fixed columns cannot meet", {{0, 0}, {1, 0}, {2, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const detail::Problem p = interiorProblem();
    const auto [lb, ub] = fixedBounds(p, c.fixed);
    detail::LpRelaxation simplex(p);
    simplex.setColBounds(lb, ub);
    const detail::LpOutcome so = simplex.solve(LpAlgo::Dual, false, 1e9);
    detail::LpRelaxation lp(p);
    lp.setColBounds(lb, ub);
    const detail::LpOutcome io = lp.solveInterior(1e9, kInf);
    if (!c.feasible) {
      EXPECT_EQ(so, detail::LpOutcome::Infeasible);
      EXPECT_NE(io, detail::LpOutcome::Optimal);
      continue;
    }
    ASSERT_EQ(so, detail::LpOutcome::Optimal);
    ASSERT_EQ(io, detail::LpOutcome::Optimal);
    ASSERT_TRUE(lp.interior());
    const std::vector<double> x(lp.x(), lp.x() + p.numCols);
    for (const auto& r : rows) EXPECT_LE(violation(r, x), 1e-6);
    double value = 0;
    for (std::size_t j = 0; j < costs.size(); ++j) {
      EXPECT_GE(x[j], lb[j] - 1e-9);
      EXPECT_LE(x[j], ub[j] + 1e-9);
      value += costs[j] * x[j];
    }
    for (const auto& [j, v] : c.fixed) EXPECT_NEAR(x[static_cast<std::size_t>(j)], v, 1e-9) << "column " << j;
    EXPECT_NEAR(value, simplex.value(), 1e-6);
    double bound = 0, error = 0;
    ASSERT_TRUE(lp.provedBound(bound, error));
    EXPECT_GE(bound + error, simplex.value() - 1e-5);
    EXPECT_LE(bound, simplex.value() + 1e-6);
  }
}

// A barrier stopped after a few iterations: its point is the outcome, within the column bounds,
// with a value at or above the LP's optimum (after one iteration well above it), and the bound
// proved from its prices stays at or below the optimum; run to the end the same LP gives the
// optimum.
TEST(LpInterior, ABarrierStoppedEarlyGivesItsPointAndAValidBound)
{
  const std::vector<double> costs = interiorCosts();
  const std::vector<RowSpec> rows = interiorRows();
  Model m;
  for (std::size_t j = 0; j < costs.size(); ++j) m.addColumn("x" + std::to_string(j), 0, 1, costs[j], ColType::Continuous);
  addRows(m, rows);
  const detail::Problem p = detail::Problem::fromModel(m);
  detail::LpRelaxation simplex(p);
  simplex.setColBounds(p.lb, p.ub);
  ASSERT_EQ(simplex.solve(LpAlgo::Dual, false, 1e9), detail::LpOutcome::Optimal);
  const double optimum = simplex.value();
  for (int iterations : {1, 2, 3, 0}) {
    SCOPED_TRACE("iterations " + std::to_string(iterations));
    detail::LpRelaxation lp(p);
    lp.setColBounds(p.lb, p.ub);
    ASSERT_EQ(lp.solveInterior(1e9, kInf, iterations), detail::LpOutcome::Optimal);
    ASSERT_TRUE(lp.interior());
    const std::vector<double> x(lp.x(), lp.x() + p.numCols);
    for (std::size_t j = 0; j < x.size(); ++j) {
      EXPECT_GE(x[j], p.lb[j]);
      EXPECT_LE(x[j], p.ub[j]);
    }
    EXPECT_GE(lp.value(), optimum - 1e-6);
    if (iterations == 1) {
      EXPECT_GT(lp.value(), optimum + 1e-3);
    }
    if (iterations == 0) {
      EXPECT_NEAR(lp.value(), optimum, 1e-6);
      for (const auto& r : rows) EXPECT_LE(violation(r, x), 1e-6);
    }
    double bound = 0, error = 0;
    ASSERT_TRUE(lp.provedBound(bound, error));
    EXPECT_LE(bound, optimum + 1e-6);
  }
}

// The barrier called directly with its Cholesky's dense switch moved (goDense) against CLP's own
// barrier (goDense 0): at CLP's switch 0.7 the same outcome, point, prices and early stop; at
// other switches the same outcome and early stop, the optimum when run to the end, and a valid
// bound. Stopped early and run to the end, with and without fixed columns (the smaller copy),
// and an infeasible LP (run to the end: no point on either path).
TEST(LpInterior, TheDenseSwitchKeepsTheBarrierPointAndItsStatus)
{
  struct Case {
    const char* name;
    std::vector<std::pair<int, double>> fixed;
    std::vector<RowSpec> extra;
  };
  const Case cases[] = {
      {"nothing fixed", {}, {}},
      {"columns at 1 move into the row bounds", {{1, 1}, {4, 1}}, {}},
      {"rows no point meets", {}, {{{{0, 1}, {1, 1}}, 2.5, kInf}}},
  };
  for (const Case& c : cases) {
    const detail::Problem p = interiorProblem(c.extra);
    const auto [lb, ub] = fixedBounds(p, c.fixed);
    detail::LpRelaxation simplex(p);
    simplex.setColBounds(lb, ub);
    const detail::LpOutcome so = simplex.solve(LpAlgo::Dual, false, 1e9);
    for (int iterations : {1, 3, 0}) {
      detail::LpRelaxation old(p);
      old.setColBounds(lb, ub);
      const detail::LpOutcome oo = old.solveInterior(1e9, kInf, iterations, 0.0);
      if (c.extra.empty()) {
        ASSERT_EQ(oo, detail::LpOutcome::Optimal) << c.name;
      } else {
        // Stopped early, the barrier has its point however far from meeting the rows.
        EXPECT_EQ(so, detail::LpOutcome::Infeasible) << c.name;
        if (iterations == 0) EXPECT_NE(oo, detail::LpOutcome::Optimal) << c.name;
      }
      for (double goDense : {0.7, 0.05, 0.9, 1.0}) {
        SCOPED_TRACE(std::string(c.name) + ", iterations " + std::to_string(iterations) + ", goDense " +
                     std::to_string(goDense));
        detail::LpRelaxation lp(p);
        lp.setColBounds(lb, ub);
        const detail::LpOutcome io = lp.solveInterior(1e9, kInf, iterations, goDense);
        ASSERT_EQ(io, oo);
        if (io != detail::LpOutcome::Optimal) continue;
        EXPECT_EQ(lp.interiorStoppedEarly(), old.interiorStoppedEarly());
        const std::vector<double> x(lp.x(), lp.x() + p.numCols), xOld(old.x(), old.x() + p.numCols);
        double bound = 0, error = 0, boundOld = 0, errorOld = 0;
        std::vector<double> reduced, reducedOld;
        ASSERT_TRUE(lp.provedBound(bound, error, &reduced));
        ASSERT_TRUE(old.provedBound(boundOld, errorOld, &reducedOld));
        if (so == detail::LpOutcome::Optimal) EXPECT_LE(bound, simplex.value() + 1e-6);
        if (goDense == 0.7) {
          EXPECT_EQ(x, xOld);
          EXPECT_EQ(reduced, reducedOld);
          EXPECT_EQ(bound, boundOld);
        }
        if (iterations == 0) {
          EXPECT_NEAR(lp.value(), simplex.value(), 1e-6);
          EXPECT_GE(bound + error, simplex.value() - 1e-5);
        }
      }
    }
  }
}

// An LP over binaries and one continuous column with a big-M link: fixing the binaries makes it
// infeasible; with the bounds restored the same LP must give the fresh optimum again (the
// factorization of the infeasible solve is not reused).
TEST(LpRestarts, SolveAfterAnInfeasibleSolveGivesTheFreshOptimum)
{
  Model m;
  addBinaries(m, {43, -7, 49, 7, 31, -17, 19, 50, 7, 48, 11});
  m.addColumn("y", 0, 14123, -2, ColType::Continuous);
  m.addRow(term(11), 27, kInf);
  m.addRow(3000.0 * term(1) - 3.0 * term(4) + 5000.0 * term(5) + 9000.0 * term(8) + 8.0 * term(10), -kInf, 10204);
  m.addRow(-12000.0 * term(3) + term(11), -kInf, 0);
  detail::Problem p = detail::Problem::fromModel(m);
  detail::LpRelaxation fresh(p);
  ASSERT_EQ(fresh.solve(LpAlgo::Dual, false, 1e9), detail::LpOutcome::Optimal);

  detail::LpRelaxation lp(p);
  std::vector<double> lb = p.lb, ub = p.ub;
  const double fix[] = {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  for (int j = 0; j < 11; ++j) lb[j] = ub[j] = fix[j];
  lp.setColBounds(lb, ub);
  ASSERT_EQ(lp.solve(LpAlgo::Dual, false, 1e9), detail::LpOutcome::Infeasible);
  lp.setColBounds(p.lb, p.ub);
  ASSERT_EQ(lp.solve(LpAlgo::Dual, true, 1e9), detail::LpOutcome::Optimal);
  EXPECT_NEAR(lp.value(), fresh.value(), 1e-6);
}

// Cut rounds on one LP, the way the root's loop runs them: rows enter (slack basic), rows slack
// for a solve leave, and once a basis from another LP is set. The pricing weights carried over
// those changes (and the weights computed afresh, with the carrying off) only steer the pivots:
// after every round the warm LP's value is that of a fresh LP of the same rows, and the rows
// present are those the LP says it holds.
TEST(LpRestarts, CutRoundsWithRowsEnteringAndLeavingKeepTheFreshOptimum)
{
  const int n = 40;
  std::mt19937 rng(216500);
  std::uniform_int_distribution<int> col(0, n - 1), cost(1, 9);
  std::vector<double> costs;
  for (int j = 0; j < n; ++j) costs.push_back(cost(rng));
  // Covering rows: x(S) >= 1 for the model, x(S) >= 2 for the cuts (|S| 6 to 12).
  const auto coverRow = [&](double rhs) {
    std::vector<int> idx;
    const int size = 6 + static_cast<int>(rng() % 7);
    while (static_cast<int>(idx.size()) < size) {
      const int j = col(rng);
      if (std::find(idx.begin(), idx.end(), j) == idx.end()) idx.push_back(j);
    }
    std::sort(idx.begin(), idx.end());
    detail::SparseRow r;
    r.idx = idx;
    r.val.assign(idx.size(), 1.0);
    r.lb = rhs;
    return r;
  };
  std::vector<detail::SparseRow> base, cuts;
  for (int i = 0; i < 15; ++i) base.push_back(coverRow(1.0));
  for (int i = 0; i < 120; ++i) cuts.push_back(coverRow(2.0));
  const auto modelOf = [&](const std::vector<int>& present) {
    Model m;
    for (int j = 0; j < n; ++j) m.addColumn("x" + std::to_string(j), 0, 1, costs[j], ColType::Continuous);
    const auto add = [&](const detail::SparseRow& r) {
      LinExpr e;
      for (std::size_t k = 0; k < r.idx.size(); ++k) e += r.val[k] * term(r.idx[k]);
      m.addRow(e, r.lb, r.ub);
    };
    for (const auto& r : base) add(r);
    for (std::size_t c = 0; c < present.size(); ++c)
      if (present[c] != 0) add(cuts[c]);
    return detail::Problem::fromModel(m);
  };
  for (const bool carried : {true, false}) {
    SCOPED_TRACE(carried ? "weights carried" : "weights afresh");
    const detail::Problem p = modelOf({});
    detail::LpRelaxation lp(p);
    lp.setCarriedWeights(carried);
    ASSERT_EQ(lp.solve(LpAlgo::Dual, false, 1e9), detail::LpOutcome::Optimal);
    std::size_t next = 0;
    int dropped = 0;
    for (int round = 0; next < cuts.size(); ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      std::vector<std::pair<std::size_t, const detail::SparseRow*>> batch;
      for (int k = 0; k < 1 + round % 9 && next < cuts.size(); ++k, ++next) batch.emplace_back(next, &cuts[next]);
      lp.addCuts(batch);
      if (round == 6) {
        // A basis from another LP of the same columns and model rows, the way a node restores
        // its parent's.
        detail::LpRelaxation other(p);
        ASSERT_EQ(other.solve(LpAlgo::Dual, false, 1e9), detail::LpOutcome::Optimal);
        lp.setBasis(other.basis());
      }
      ASSERT_EQ(lp.solve(LpAlgo::Dual, true, 1e9), detail::LpOutcome::Optimal);
      std::vector<int> present = lp.cutPresence();
      present.resize(cuts.size(), 0);
      detail::LpRelaxation fresh(modelOf(present));
      ASSERT_EQ(fresh.solve(LpAlgo::Dual, false, 1e9), detail::LpOutcome::Optimal);
      EXPECT_NEAR(lp.value(), fresh.value(), 1e-7 * std::max(1.0, std::fabs(fresh.value())));
      EXPECT_EQ(lp.numRows(), static_cast<int>(base.size()) + std::count(present.begin(), present.end(), 1));
      // Every second round the rows slack in the last solve leave.
      if (round % 2 == 1) dropped += lp.dropAgedCuts(0);
    }
    EXPECT_GT(dropped, 0) << "the rounds should have rows leaving too";
  }
}

// A reused LP brought to a model in which a column in no row got a lower bound of -1: CLP kept
// the old bound under its scaling.
TEST(LpRestarts, RebaseSeesABoundEditOnAColumnInNoRow)
{
  Model m;
  addBinaries(m, {-7000, 0});
  Col y = m.addColumn("y", 0, kInf, 3, ColType::Continuous);
  m.addColumn("z", 0, 4, 4, ColType::Continuous);
  m.addRow(-180.0 * term(1), -3, 0);
  m.addRow(-120.0 * term(0) - term(3), -124, -120);
  detail::Problem p = detail::Problem::fromModel(m);
  detail::LpRelaxation lp(p);
  ASSERT_EQ(lp.solve(LpAlgo::Dual, false, 1e9), detail::LpOutcome::Optimal);
  EXPECT_NEAR(lp.value(), -7000, 1e-9);
  m.setBounds(y, -1, 6);
  detail::Problem q = detail::Problem::fromModel(m);
  lp.rebase(q, {}, static_cast<int>(q.rows.size()));
  ASSERT_EQ(lp.solve(LpAlgo::Dual, true, 1e9), detail::LpOutcome::Optimal);
  EXPECT_NEAR(lp.value(), -7003, 1e-9);
  EXPECT_NEAR(lp.x()[y], -1, 1e-9);
}

// A stop check that turns true ends the LP after that simplex iteration, as CLP's wall-clock
// limit ends it at the time limit: a stop signal must not wait for a long root LP to finish.
TEST(LpRestarts, StopCheckEndsTheSimplexAfterTheIteration)
{
  Model m;
  std::vector<Col> x;
  miptest::Random01::make(3, 200, 150).build(m, x);
  const detail::Problem p = detail::Problem::fromModel(m);
  detail::LpRelaxation whole(p);
  ASSERT_EQ(whole.solve(LpAlgo::Dual, false, 1e9), detail::LpOutcome::Optimal);
  ASSERT_GT(whole.iterations(), 20);
  for (const LpAlgo algo : {LpAlgo::Dual, LpAlgo::Primal}) {
    for (const int after : {0, 10}) {
      SCOPED_TRACE(after);
      detail::LpRelaxation lp(p);
      int asked = 0;
      lp.setStopCheck([&] { return ++asked > after; });
      EXPECT_EQ(lp.solve(algo, false, 1e9), detail::LpOutcome::Stopped);
      EXPECT_LE(lp.iterations(), after + 2);
    }
  }
}

// ---------------------------------------------------------------- re-solves

// solve, removeRow, solve on the same Solver (the local-branching pattern): the previous root
// basis carried by row id had one basic variable too many.
TEST(Resolve, RemovingARowGivesTheOptimumOfAFreshSolver)
{
  for (int threads : {1, 4}) {
    Model m;
    addBinaries(m, kBigCosts);
    m.setObjConstant(777);
    std::vector<Row> rows = addRows(m, kBigRows);
    Solver s(m);
    exact(s, threads, 1825);
    ASSERT_EQ(s.solve(), Status::Optimal);
    EXPECT_NEAR(s.objective(), 2000684, 1e-6);
    ASSERT_EQ(s.solve(), Status::Optimal);
    m.removeRow(rows[1]);
    ASSERT_EQ(s.solve(), Status::Optimal) << threads << " threads";
    EXPECT_NEAR(s.objective(), -7999222, 1e-6);
  }
}

// A column in no row whose bounds change between two solves of the same Solver.
TEST(Resolve, BoundEditOnAColumnInNoRowIsSeen)
{
  struct Case {
    double lb, ub, optimum;
  };
  for (const Case& c : {Case{-1, 6, -7003}, Case{-5, -1, -7015}, Case{-5, 3, -7015}}) {
    Model m;
    addBinaries(m, {-7000, 0});
    Col y = m.addColumn("y", 0, kInf, 3, ColType::Continuous);
    m.addColumn("z", 0, 4, 4, ColType::Continuous);
    m.addRow(-180.0 * term(1), -3, 0);
    m.addRow(-120.0 * term(0) - term(3), -124, -120);
    Solver s(m);
    exact(s, 1);
    ASSERT_EQ(s.solve(), Status::Optimal);
    EXPECT_NEAR(s.objective(), -7000, 1e-6);
    m.setBounds(y, c.lb, c.ub);
    ASSERT_EQ(s.solve(), Status::Optimal);
    EXPECT_NEAR(s.objective(), c.optimum, 1e-6) << "y in [" << c.lb << ", " << c.ub << "]";
    EXPECT_NEAR(s.bestBound(), c.optimum, 1e-6);
  }
}

// ---------------------------------------------------------------- unbounded LPs

// Programs whose LP relaxation is unbounded: the engine may say neither Optimal nor Infeasible
// (CLP's primal retry from a slack basis, and its dual on columns in no row, said infeasible).
TEST(Unbounded, FeasibleUnboundedProgramsAreNeverInfeasible)
{
  struct Case {
    const char* what;
    std::vector<double> lb, ub, obj;
    std::vector<int> binaries;
    std::vector<RowSpec> rows;
  };
  const std::vector<Case> cases = {
      {"big cost on a fixed binary, free ray in no row", {0, 0}, {1, kInf}, {-10000, -1}, {0}, {{{{0, -160}}, -160, -160}}},
      {"equality over binaries, columns in no row",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, -8, 0, -4, -kInf},
       {1, 1, 1, 0, 1, 1, 1, 1, 1, 4, kInf, kInf, 3},
       {-10000, 7000, 9000, 5000, 5000, 2000, 7000, -5000, -2000, 2, 0, -1, 5},
       {0, 1, 2, 3, 4, 5, 6, 7, 8},
       {{{{0, -160}, {1, -30}, {6, 280}, {8, -280}}, -160, -160}}},
  };
  for (const Case& c : cases)
    for (int threads : {1, 4}) {
      Model m;
      for (std::size_t j = 0; j < c.lb.size(); ++j) {
        const bool bin = std::find(c.binaries.begin(), c.binaries.end(), static_cast<int>(j)) != c.binaries.end();
        m.addColumn("x" + std::to_string(j), c.lb[j], c.ub[j], c.obj[j], bin ? ColType::Binary : ColType::Continuous);
      }
      addRows(m, c.rows);
      Solver s(m);
      exact(s, threads);
      const Status st = s.solve();
      EXPECT_NE(st, Status::Infeasible) << c.what << ", " << threads << " threads";
      EXPECT_NE(st, Status::Optimal) << c.what << ", " << threads << " threads";
      EXPECT_EQ(s.detail(), Detail::Unknown) << c.what;
      EXPECT_EQ(s.bestBound(), -kInf) << c.what;
    }
}

// The model rows alone leave the LP unbounded (y >= 0 with cost -3 is in no model row); the
// rows a candidate handler adds bound it. The answer is the optimum of the whole program.
TEST(Unbounded, LazyRowsThatBoundTheLpGiveTheOptimum)
{
  auto lazy = std::make_shared<const std::vector<RowSpec>>(std::vector<RowSpec>{
      {{{1, -5}, {4, -8}, {6, -1}}, -kInf, -21},
      {{{0, 2}, {2, -2}, {6, 8}}, 2, 2},
      {{{1, -8}, {2, -9}, {3, 9}, {5, 7}}, -kInf, 44},
      {{{2, -2}, {4, 4}, {6, 4}}, 13, 13},
      {{{0, 1}, {1, 8}, {3, -3}}, -2, -2},
  });
  for (int threads : {1, 4})
    for (bool withCuts : {false, true}) {
      Model m;
      addBinaries(m, {9, -4, 5, -1});
      m.addColumn("x4", 0, kInf, 0, ColType::Continuous);
      m.addColumn("x5", 0, kInf, -3, ColType::Continuous);
      m.addColumn("x6", 0, 8, 0, ColType::Continuous);
      m.setObjConstant(-6.5);
      m.addRow(-6.0 * term(2) - term(3) + 6.0 * term(6), -kInf, -1);
      Solver s(m);
      exact(s, threads);
      s.install(std::make_shared<LazyRows>(lazy, false));
      if (withCuts) s.install(std::make_shared<CutRows>(lazy));
      ASSERT_EQ(s.solve(), Status::Optimal) << threads << " threads, cuts " << withCuts;
      EXPECT_NEAR(s.objective(), -13.5, 1e-6);
    }
}

// ---------------------------------------------------------------- handler rows

// Rows given only through handlers, 4 threads: a child taken by a worker that had not yet seen
// the parent's rows got the parent's basis with rows missing; wrong Infeasible most of the time.
TEST(HandlerRows, ChildrenOfACutRootSolveOnEveryThread)
{
  const std::vector<RowSpec> rows = {
      {{{0, -5}, {1, 5}, {2, 97}, {3, 1}, {4, 3039}, {5, -97}, {7, 5065}, {11, -9}, {12, -291}}, -8, -8},
      {{{0, -8104}, {2, -7}, {6, 3}, {7, 6}, {8, -2026}, {9, -9}, {11, 1}, {12, -8104}}, -8109, kInf},
      {{{0, -873}, {1, 4}, {2, 3}, {5, -9117}, {7, 8}, {8, -776}}, -871, kInf},
      {{{0, -8}, {1, 776}, {4, -485}, {5, 8}, {6, 7}, {8, 8104}, {9, -1013}, {10, 8}, {11, 4052}, {12, 4052}}, 3814, 3814},
      {{{3, 1}, {4, -388}, {5, 4}, {8, -291}, {9, -1}, {12, 9117}}, -kInf, 1},
      {{{0, -194}, {4, 4}, {8, 8}, {11, -2026}}, -2220, -2220},
      {{{3, 5065}, {8, -4052}, {10, 2}}, 5065, 5065},
  };
  auto lazy = std::make_shared<const std::vector<RowSpec>>(std::vector<RowSpec>{rows[0], rows[5], rows[6]});
  for (int run = 0; run < 8; ++run) {
    Model m;
    addBinaries(m, {8000018, 8999968, -999950, -5000024, 2999951, 3000012, 5999991, 1000022, 999957, -2999992,
                    -1999969, 6999976, 5999979});
    m.setObjConstant(-54);
    addRows(m, {rows[1], rows[2], rows[3], rows[4]});
    Solver s(m);
    exact(s, 4, 1620);
    s.install(std::make_shared<LazyRows>(lazy, false));
    s.install(std::make_shared<CutRows>(lazy));
    ASSERT_EQ(s.solve(), Status::Optimal) << "run " << run;
    EXPECT_NEAR(s.objective(), 21999883, 1e-6);
  }
}

// Starts that violate the handler rows: the binaries-only start is completed by an LP that is
// infeasible once the handler rows are in; the root LP after it reused that LP's factorization.
TEST(HandlerRows, StartsWhoseCompletionIsInfeasibleLeaveTheRootExact)
{
  auto lazy = std::make_shared<const std::vector<RowSpec>>(std::vector<RowSpec>{
      {{{3, -12000}, {11, 1}}, -kInf, 0},
      {{{0, 2000}, {1, 4000}, {7, 6000}}, 2400, kInf},
  });
  for (bool withCuts : {false, true}) {
    Model m;
    addBinaries(m, {43, -7, 49, 7, 31, -17, 19, 50, 7, 48, 11});
    m.addColumn("y", 0, 14123, -2, ColType::Continuous);
    m.setObjConstant(46.5);
    m.addRow(term(11), 27, kInf);
    m.addRow(3000.0 * term(1) - 3.0 * term(4) + 5000.0 * term(5) + 9000.0 * term(8) + 8.0 * term(10), -kInf, 10204);
    Solver s(m);
    exact(s, 1, 1419);
    s.install(std::make_shared<LazyRows>(lazy, false));
    if (withCuts) s.install(std::make_shared<CutRows>(lazy));
    const std::vector<double> relaxed = {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 14123};
    std::vector<Col> cols;
    for (int j = 0; j < 12; ++j) cols.push_back(j);
    s.addStart(cols, relaxed, "relaxed");
    s.addStart(std::vector<Col>(cols.begin(), cols.begin() + 11), std::vector<double>(relaxed.begin(), relaxed.begin() + 11),
               "binaries");
    ASSERT_EQ(s.solve(), Status::Optimal) << "cuts " << withCuts;
    EXPECT_NEAR(s.objective(), -23970.5, 1e-6);
  }
}

// ---------------------------------------------------------------- tolerances

// Handler rows with coefficients up to 9117: the LP meets them within CLP's scaled tolerance,
// which is wider than 1e-6 absolute. The root used to drop such rows, find them "violated",
// add them back and re-solve without end; the candidate handler also sends rows the LP holds.
TEST(Tolerances, RowsWithLargeCoefficientsDoNotLoopAtTheRoot)
{
  const std::vector<RowSpec> all = {
      {{{0, 2}, {4, -7}, {6, -194}, {7, 7}, {8, 4}, {10, -291}}, -237, -184},
      {{{1, -3}, {2, -3}, {6, -3039}, {7, -8}, {8, -6}, {9, 8}, {11, 582}}, -kInf, -2464},
      {{{7, -291}, {8, 3}, {9, -9}, {10, -1}}, -10, 53},
      {{{3, -4}, {4, -7}, {5, 1013}, {9, 5065}}, -52, 26},
      {{{1, -4052}, {3, 3}, {6, -9117}, {7, 8104}, {8, -4}, {10, -3}, {11, 2026}}, -11144, -11144},
      {{{1, 3039}, {2, -485}, {3, 5}, {4, 7}, {6, 194}, {8, 97}, {9, -5}}, 3341, kInf},
      {{{0, 6}, {1, -7}, {2, 9117}, {3, -1}, {6, 2}, {9, 5065}, {10, -485}}, -6, -6},
      {{{0, -4}, {1, -388}, {3, 1}, {5, -9}, {6, 9117}, {8, -7}, {9, 4052}, {10, 9}, {11, 7}}, -kInf, 8732},
      {{{1, 582}, {3, 7091}, {4, 3}, {6, -1}, {9, 97}, {11, 9}}, 7684, 7684},
      {{{0, 291}, {2, -3}, {3, 6}, {5, 6078}, {7, 6}, {11, -388}}, -kInf, -379},
  };
  const std::vector<double> costs = {-1000050, -4999980, 3999960, -36, -4000020, -9000000,
                                     -1000030, 5000030,  1000020, -2999980, 9000010, -7000010};
  const double optimum = enumerate(costs, 511, all);
  ASSERT_LT(optimum, kInf);
  auto lazy = std::make_shared<const std::vector<RowSpec>>(
      std::vector<RowSpec>{all[1], all[2], all[7], all[8], all[9]});
  // Adds the first violated row and, with it, one the point satisfies.
  struct FirstAndSatisfied : CandidateHandler {
    std::shared_ptr<const std::vector<RowSpec>> rows;
    explicit FirstAndSatisfied(std::shared_ptr<const std::vector<RowSpec>> r) : rows(std::move(r)) {}
    void check(CandidateContext& ctx) override
    {
      for (const auto& r : *rows)
        if (violation(r, ctx.point()) > 1e-6) {
          ctx.addLazy(exprOf(r), r.lb, r.ub);
          for (const auto& k : *rows)
            if (violation(k, ctx.point()) <= 1e-6) {
              ctx.addLazy(exprOf(k), k.lb, k.ub);
              break;
            }
          return;
        }
    }
    std::unique_ptr<CandidateHandler> forThread(int) const override { return std::make_unique<FirstAndSatisfied>(rows); }
  };
  for (int threads : {1, 4}) {
    Model m;
    addBinaries(m, costs);
    m.setObjConstant(511);
    addRows(m, {all[0], all[3], all[4], all[5], all[6]});
    Solver s(m);
    exact(s, threads, 1244);
    s.params().timeLimit = 10;
    s.install(std::make_shared<FirstAndSatisfied>(lazy));
    s.install(std::make_shared<CutRows>(lazy));
    ASSERT_EQ(s.solve(), Status::Optimal) << threads << " threads: " << name(s.detail());
    EXPECT_NEAR(s.objective(), optimum, 1e-6);
  }
}

// The optimum has binaries with row coefficients up to 54000 and continuous columns with
// coefficients down to 0.009. A node LP point whose binaries are 6e-8 off misses a row by 1e-3
// once they are rounded; the all-fixed leaf has to place the continuous columns exactly instead
// of being pruned with the optimum.
struct WideProgram {
  std::vector<RowSpec> rows;  // equalities pinned to the known optimum's activity
  std::vector<double> known = {0, 0, 0, 0, 1, 1, 0, 1, 1, 0, 1, 1, -5, 3};
  static constexpr double optimum = 1999974.5;

  WideProgram()
      : rows{
            {{{1, -12000}, {2, 16000}, {3, 27000}, {5, 8000}, {6, -2000}, {8, -16000}, {9, -6000}, {10, 8000}, {11, -12000}, {12, 0.01}, {13, 6}}, -11984, kInf},
            {{{0, 48000}, {2, 1000}, {3, -2000}, {4, -28000}, {5, -2000}, {7, 3000}, {8, -54000}, {9, -32000}, {10, -3000}, {11, 35000}, {12, 2}, {13, 0.035}}, 0, 0},
            {{{0, 28000}, {1, 3000}, {2, 30000}, {4, 6000}, {6, -6000}, {9, 1000}, {10, 40000}, {11, 35000}, {12, -0.045}}, 80996.225, kInf},
            {{{0, -16000}, {2, -9000}, {3, 6000}, {4, -16000}, {5, -8000}, {6, -54000}, {7, 8000}, {8, -18000}, {10, 20000}, {12, -0.009}, {13, 0.081}}, -kInf, -13999.712},
            {{{1, -28000}, {2, -30000}, {4, -63000}, {5, -24000}, {6, 45000}, {7, -18000}, {8, -25000}, {10, 3000}, {11, -32000}, {12, -7}, {13, 0.032}}, -158966.904, kInf},
            {{{2, -1000}, {3, -14000}, {4, -1000}, {5, -5000}, {6, 30000}, {7, -1000}, {8, -56000}, {9, -35000}, {10, 25000}, {11, -6000}, {13, 6}}, -kInf, -43980},
            {{{2, 8000}, {3, 32000}, {4, -49000}, {5, -36000}, {6, 12000}, {7, -36000}, {8, -14000}, {9, -30000}, {11, 48000}, {12, 4}, {13, 0.009}}, -87020.973, kInf},
            {{{0, -5000}, {1, -24000}, {2, -20000}, {4, -56000}, {5, -12000}, {7, -5000}, {8, 9000}, {9, 32000}, {10, 48000}, {12, 5}, {13, 0.02}}, -16028.94, kInf},
            {{{1, -7}, {2, -3}, {3, -2}, {4, 4}, {5, -1}, {6, -4}, {8, -2}}, -10, kInf},
        }
  {
    for (RowSpec& r : rows)
      if (r.lb == r.ub) r.lb = r.ub = exprOf(r).evaluate(known);  // the equality holds exactly there
  }

  void build(Model& m) const
  {
    addBinaries(m, {-800000, -800000, -200000, 0, -100000, -200000, 200000, 500000, 700000, 400000, 700000, 400000});
    m.setBounds(0, 0, 0);
    m.addColumn("u", -kInf, -2, 3, ColType::Continuous);
    m.addColumn("v", -kInf, kInf, 0, ColType::Continuous);
    m.setObjConstant(-10.5);
    addRows(m, rows);
  }
};

TEST(Tolerances, RoundedCandidatesOnLargeCoefficientsKeepTheOptimum)
{
  const WideProgram w;
  for (const RowSpec& r : w.rows) ASSERT_LE(violation(r, w.known), 1e-9);
  for (int threads : {1, 4}) {
    Model m;
    w.build(m);
    Solver s(m);
    exact(s, threads);
    ASSERT_EQ(s.solve(), Status::Optimal) << threads << " threads";
    EXPECT_NEAR(s.objective(), WideProgram::optimum, 1e-6);
    const std::vector<double> x = s.values();
    for (const auto& r : w.rows) EXPECT_LE(violation(r, x), 1e-6);
  }
}

// A one-thread search of a model with default parameters and no handlers, and its first
// worker: for the search's rounding and the worker's candidate checks and branching choices.
struct LoneSearch {
  explicit LoneSearch(const Model& m) : p(detail::Problem::fromModel(m)) {}
  const detail::Problem p;
  Params params;
  detail::HandlerSet handlers;
  std::vector<int> priorities;
  detail::Search search{p, params, 1, handlers, priorities, nullptr, nullptr, {}};
  detail::Worker worker{search, 0};
};

// A leaf's LP point as CLP gave it in a four-thread search of the program above: the binaries
// of the optimum, the continuous columns placed so loosely that the equality misses by 0.079,
// more than 1e-6 times its largest coefficient (54000). The point was rejected and the leaf
// pruned with the optimum (a wrong Infeasible); the continuous columns must be placed again.
TEST(Tolerances, LooseNodePointWithTheOptimumsBinariesIsPlacedAgain)
{
  const WideProgram w;
  Model m;
  w.build(m);
  LoneSearch lone(m);
  detail::Search& search = lone.search;
  detail::Worker& worker = lone.worker;
  std::vector<double> loose(w.known);
  loose[12] = -5.03374432;
  loose[13] = 2.67115509;
  ASSERT_GT(violation(w.rows[1], loose), 54000 * 1e-6);
  EXPECT_TRUE(worker.checkCandidate(loose, CandidateContext::Source::NodeLp, 11, true, nullptr));
  EXPECT_NEAR(search.incumbentValue(), WideProgram::optimum, 1e-6);
}

// Binaries with coefficients up to 63000 and four continuous columns, two of them pinned through
// coefficients of 0.005 and 0.028 (u = -6, w = 1 at the binaries below): the bounds' decimals,
// rounded and multiplied by 1 / 0.005, leave the other rows a few 1e-9 off the one point the
// binaries allow, which holds every row to 1e-9. A node LP point with these binaries placed the
// continuous columns loosely; placing them again by an LP with a primal tolerance of 1e-9 said
// infeasible, the point was rejected without a row and its leaf pruned (a wrong Infeasible).
TEST(Tolerances, PinnedContinuousColumnsArePlacedAgainWithinTheRowTolerance)
{
  const std::vector<RowSpec> rows = {
      {{{2, -7000}, {3, 12000}, {7, 8000}, {10, 42000}, {11, 24000}, {19, 5000}, {23, -14000}, {27, -12000},
        {29, 24000}, {32, -18000}, {33, -32000}, {34, -16000}, {35, 0.005}},
       -18000.03, -18000.03},
      {{{0, 4000}, {4, 5000}, {6, 16000}, {7, 32000}, {8, -25000}, {11, 4000}, {18, 20000}, {19, 15000}, {20, 48000},
        {22, -10000}, {25, 54000}, {27, 12000}, {31, 25000}, {32, 2000}, {36, 7}, {37, 0.028}},
       36965.028, 36965.028},
      {{{2, 42000}, {9, -30000}, {10, -6000}, {12, -16000}, {13, -14000}, {16, 15000}, {17, -16000}, {20, -7000},
        {21, -63000}, {22, -14000}, {24, -4000}, {26, 36000}, {29, 35000}, {34, -12000}, {35, -6}, {36, 0.006},
        {38, 0.024}},
       -99963.982, -99961.982},
      {{{0, -35000}, {1, 63000}, {2, -54000}, {3, -54000}, {5, -8000}, {7, 16000}, {9, 2000}, {11, -21000},
        {12, -4000}, {16, -8000}, {17, -28000}, {19, -63000}, {21, 35000}, {25, 9000}, {26, -14000}, {28, 24000},
        {29, 45000}, {30, 18000}, {31, 42000}, {34, 15000}, {37, 0.004}, {38, -1}},
       95998.004, 96001.004},
      {{{1, 40000}, {2, 30000}, {3, 12000}, {8, -18000}, {14, -36000}, {15, 36000}, {16, -42000}, {18, 49000},
        {19, -40000}, {21, 36000}, {23, 9000}, {24, 4000}, {25, 16000}, {26, 4000}, {27, 20000}, {29, 20000},
        {30, 18000}, {34, 2000}, {37, -0.025}, {38, -0.04}},
       -16000.105, kInf},
  };
  Model m;
  addBinaries(m, {-1e5, 1e5,  -1e6, -6e5, -9e5, 2e5,  -4e5, 4e5,  3e5,  -1e6, 3e5,  8e5,
                  -2e5, -7e5, 7e5,  -7e5, 2e5,  -1e6, -5e5, 1e6,  -7e5, -8e5, 3e5,  -8e5,
                  3e5,  -7e5, 6e5,  7e5,  -1e5, 0,    2e5,  -1e5, 2e5,  -2e5, -9e5});
  m.addColumn("u", -kInf, -2, 0, ColType::Continuous);
  m.addColumn("v", -kInf, 4, -5, ColType::Continuous);
  m.addColumn("w", 0, 3, -3, ColType::Continuous);
  m.addColumn("z", 0, 8, 5, ColType::Continuous);
  m.setObjConstant(15.5);
  addRows(m, rows);
  const std::vector<double> known = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 1, 1, 0, 1, 0, 0, 0,
                                     0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, -6, -5, 1, 2};
  for (const RowSpec& r : rows) ASSERT_LE(violation(r, known), 1e-9);

  LoneSearch lone(m);
  detail::Search& search = lone.search;
  detail::Worker& worker = lone.worker;
  std::vector<double> loose(known);
  loose[35] = -6.0039562;
  loose[36] = -4.990214;
  loose[37] = 0.995553558;
  loose[38] = 1.89177905;
  ASSERT_GT(violation(rows[0], loose), 1e-6);
  EXPECT_TRUE(worker.checkCandidate(loose, CandidateContext::Source::NodeLp, 34, true, nullptr));
  // The leaf's optimum over these rows: the known point is one of its points.
  EXPECT_LE(search.incumbentValue(), lone.p.objective(known) + 1e-6);
}

// With an integral objective node bounds are rounded up; CLP's value of an LP with costs near
// 1e7 lies a little above its optimum, by more than an absolute 1e-6 at times. A value that
// high above an integer K must still round to K.
TEST(Tolerances, IntegralBoundsAllowForNoiseOfLargeCosts)
{
  Model m;
  addBinaries(m, {-9000012, 7000003, 5000041, -3000007, 8000019, 6000001});
  m.addRow(term(0) + term(1) + term(2) >= 1.0);
  LoneSearch lone(m);
  ASSERT_EQ(lone.p.objStep, 1.0);
  detail::Search& search = lone.search;
  EXPECT_EQ(search.roundBound(-1234.0 + 2e-5), -1234.0);
  EXPECT_EQ(search.roundBound(-1234.0 + 0.5), -1233.0);
  EXPECT_EQ(search.roundBound(77.0), 77.0);
}

// Costs of 1e15 and more: CLP called the LP of this odd cycle infeasible, and the engine said
// Infeasible (or, with a start, that the start was optimal). Node bounds round up to the next
// multiple of the costs' common step: with every cost a multiple of 1e15, rounding to a whole
// number would leave an LP bound of 3.99999 steps where it is.
TEST(Tolerances, LargeIntegralCostsKeepTheOptimumAndRoundToTheirStep)
{
  for (const double scale : {1.0, 1e14, 1e15, 1e16, 1e18}) {
    SCOPED_TRACE(scale);
    Model m;
    addBinaries(m, {3 * scale, 2 * scale, 2 * scale});
    m.addRow(term(0) + term(1) >= 1.0);
    m.addRow(term(0) + term(2) >= 1.0);
    m.addRow(term(1) + term(2) >= 1.0);
    Solver s(m);
    s.params().relGap = 0;
    s.params().absGap = 0;
    ASSERT_EQ(s.solve(), Status::Optimal);
    EXPECT_EQ(s.objective(), 4 * scale);
    EXPECT_EQ(s.bestBound(), 4 * scale);

    LoneSearch lone(m);
    EXPECT_EQ(lone.p.objStep, scale);
    detail::Search& search = lone.search;
    EXPECT_EQ(search.roundBound(3.99999 * scale), 4 * scale);
    EXPECT_EQ(search.roundBound(3.5 * scale), 4 * scale);
    EXPECT_EQ(search.roundBound(3 * scale), 3 * scale);
  }
}

// Costs near 1e9 and 1e12 with whole-number steps: a solution one or two steps better than
// the start is more than the step apart from it, though within 1e-9 relative. It must replace
// the start, not be refused as equal (which would leave the start "optimal").
TEST(Tolerances, ABetterSolutionByAFewStepsOfLargeCostsIsTaken)
{
  struct Case {
    double big, better;
  };
  for (const Case c : {Case{1e9 + 1, 1e9}, Case{1e12 + 2, 1e12}, Case{7e14 + 3, 7e14}}) {
    SCOPED_TRACE(c.big);
    Model m;
    addBinaries(m, {c.big, c.better});
    m.addRow(term(0) + term(1) == 1.0);
    Solver s(m);
    s.params().relGap = 0;
    s.params().absGap = 0;
    s.addStart({0, 1}, {1.0, 0.0});
    ASSERT_EQ(s.solve(), Status::Optimal);
    EXPECT_EQ(s.objective(), c.better);
    // Node bounds keep a slack for CLP's noise on large costs (1e-9 of their sum).
    EXPECT_LE(s.bestBound(), c.better);
    EXPECT_GE(s.bestBound(), c.better - 1e-8 * c.better);
  }
}

// Costs of a decimal grain near 6e8 (a maximum-weight subgraph shifted by its least weight): a
// solution better than the start by one grain of 0.001 lies within 1e-9 of its value. Told the
// grain, the engine must take it; where the values round more coarsely than half the grain
// (3e14: steps of 0.0625, sums rounding by more) it must end without claiming the start optimal.
TEST(Tolerances, ABetterSolutionByOneGrainOfDecimalCostsIsTaken)
{
  struct Case {
    double worse, better, grain;
    bool resolved;
  };
  for (const Case c : {Case{6e8 + 0.002, 6e8 + 0.001, 1e-3, true}, Case{-5e9 - 0.01, -5e9 - 0.02, 1e-2, true},
                       Case{3e14 + 0.5, 3e14 + 0.25, 0.25, false}}) {
    SCOPED_TRACE(c.worse);
    Model m;
    addBinaries(m, {c.worse, c.better});
    m.addRow(term(0) + term(1) == 1.0);
    Solver s(m);
    s.params().relGap = 0;
    s.params().absGap = 0;
    s.params().objGrain = c.grain;
    s.addStart({0, 1}, {1.0, 0.0});
    const Status status = s.solve();
    if (c.resolved) {
      ASSERT_EQ(status, Status::Optimal);
      EXPECT_EQ(s.objective(), c.better);
      EXPECT_LE(s.bestBound(), c.better);
    } else {
      EXPECT_EQ(status, Status::Feasible);
      EXPECT_LE(s.bestBound(), c.better);
    }
  }
}

// Forty costs near 1e9 with four decimals, twenty to take: values near 2e10 on a grain of 1e-4.
// The worst case of a double sum over every cost (40 times 2^-52 times 4e10, 3.5e-4) is coarser
// than half the grain, but the sum of a solution's costs in long double is not: the engine
// proves the twenty cheapest.
TEST(Tolerances, ManyCostsNearABillionOnAGrainAreProved)
{
  std::vector<double> costs;
  for (int j = 0; j < 40; ++j) costs.push_back(1e9 + 7919.0 * j + 0.0001 * ((j * 37) % 97));
  double optimum = 0.0;
  {
    std::vector<double> sorted = costs;
    std::sort(sorted.begin(), sorted.end());
    long double sum = 0.0L;
    for (int j = 0; j < 20; ++j) sum += sorted[static_cast<std::size_t>(j)];
    optimum = static_cast<double>(sum);
  }
  Model m;
  addBinaries(m, costs);
  LinExpr all;
  for (int j = 0; j < 40; ++j) all += term(j);
  m.addRow(all == 20.0);
  Solver s(m);
  s.params().relGap = 0;
  s.params().absGap = 0;
  s.params().objGrain = 1e-4;
  ASSERT_EQ(s.solve(), Status::Optimal);
  EXPECT_NEAR(s.objective(), optimum, 1e-5);
  EXPECT_LE(s.bestBound(), s.objective());
}

// Prizes of 1e9 beside small costs (a prize-collecting tree, whole numbers): the root LP's
// point is the optimum, its value exactly the optimum's, but the slack for CLP's noise (1e-9
// of the costs' sum, two units here) rounded the node bound below it. The solve ended
// "optimal" with a gap of two steps; the LP's proved bound closes it.
TEST(Tolerances, HugePrizesAreProvedWithoutAGap)
{
  struct Case {
    std::vector<double> costs;
    double optimum;
  };
  // y1, y2 earn the prizes; x pays 3 and is needed once both are taken (y1 + y2 <= 1 + x).
  for (const Case& c : {Case{{-1e9, -1e9, 3}, -2e9 + 3}, Case{{-1e9, -3e9, 7}, -4e9 + 7},
                        Case{{-1e12, -1e12, 5}, -2e12 + 5}}) {
    SCOPED_TRACE(c.optimum);
    for (const double constant : {0.0, 2e9 + 5108}) {
      Model m;
      addBinaries(m, c.costs);
      m.addRow(term(0) + term(1) - term(2) <= 1.0);
      m.setObjConstant(constant);
      Solver s(m);
      s.params().relGap = 0;
      s.params().absGap = 0;
      ASSERT_EQ(s.solve(), Status::Optimal);
      EXPECT_EQ(s.detail(), Detail::Optimal);
      EXPECT_EQ(s.objective(), c.optimum + constant);
      EXPECT_EQ(s.bestBound(), c.optimum + constant);
    }
  }
}

// The bound by weak duality from CLP's row prices holds below the LP value and meets it, on
// LPs with rows bounded on either side, equalities, free columns whose reduced cost is zero,
// and costs CLP gets scaled down (above 2^20).
TEST(Tolerances, ProvedLpBoundMeetsTheLpValue)
{
  for (const double scale : {1.0, 1e7, 1e12}) {
    SCOPED_TRACE(scale);
    Model m;
    const std::vector<double> costs = {3, -2, 5, -4, 1};
    for (std::size_t j = 0; j < costs.size(); ++j)
      m.addColumn("c" + std::to_string(j), 0, 1, costs[j] * scale, ColType::Continuous);
    m.addColumn("free", -kInf, kInf, 0.0, ColType::Continuous);
    m.addRow(term(0) + term(1) + term(2) >= 1.0);
    m.addRow(2.0 * term(1) - term(3) + term(5) == 0.5);
    m.addRow(term(3) + term(4) - term(0) <= 0.7);
    m.addRow(term(2) - term(4), -0.3, 0.4);
    const detail::Problem p = detail::Problem::fromModel(m);
    detail::LpRelaxation lp(p);
    ASSERT_EQ(lp.solve(LpAlgo::Dual, false, 1e9), detail::LpOutcome::Optimal);
    double bound = 0.0, error = 0.0;
    ASSERT_TRUE(lp.provedBound(bound, error));
    EXPECT_LE(bound - error, lp.value() + 1e-9 * scale);
    EXPECT_NEAR(bound, lp.value(), 1e-7 * scale);
    EXPECT_LT(error, 1e-12 * scale);
  }
}

// An integral point within the integrality tolerance: y = 1 - 6e-9 on a cost of 1e9 is worth
// six units, 1 - 2e-6 on a cost of 4e6 eight. Roundings worth no more than a tie (the tie
// tolerance of whole-number costs is half a unit) leave the gap to the continuous columns:
// the binary farthest from its integer, else any unfixed one; none at a leaf.
TEST(Tolerances, GapBranchColumnFollowsTheRoundingThatMovesTheValue)
{
  Model m;
  addBinaries(m, {1.0, -1e9, 4e6});
  m.addRow(term(0) + term(1) + term(2) >= 1.0);
  LoneSearch lone(m);
  detail::Worker& worker = lone.worker;
  EXPECT_EQ(worker.gapBranchColumn({1e-6, 1 - 6e-9, 0.0}), 1);
  EXPECT_EQ(worker.gapBranchColumn({1e-6, 1.0, 1.0 - 2e-6}), 2);
  EXPECT_EQ(worker.gapBranchColumn({1e-6, 1.0, 1.0}), 0);
  EXPECT_EQ(worker.gapBranchColumn({0.0, 1.0, 1.0}), 0);
}

// ---------------------------------------------------------------- model errors

TEST(ModelErrors, NotANumberInTheModelIsAnError)
{
  const double nan = std::nan("");
  for (int what = 0; what < 4; ++what) {
    Model m;
    Col x = m.addBinary("x");
    Col y = m.addContinuous("y", 0, 5);
    m.setObjective(term(x) + term(y));
    Row r = m.addRow(term(x) + 2.0 * term(y) >= 1.0);
    if (what == 0) m.setObjCoef(x, nan);
    if (what == 1) m.setObjConstant(nan);
    if (what == 2) m.setCoef(r, y, nan);
    if (what == 3) m.setUpper(y, nan);
    Solver s(m);
    EXPECT_THROW(s.solve(), Error) << "case " << what;
  }
}

}  // namespace

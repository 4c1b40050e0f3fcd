// Branch-and-bound answers on small MIPs against enumeration, across thread counts and emphases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

#include "mip/Error.h"
#include "mip/Solver.h"
#include "tests/mip/TestModels.h"

using namespace mip;

namespace {

// Knapsack as a minimisation: -value, with an objective constant that must show in the results.
struct Knapsack {
  std::vector<double> w, v;
  double cap;
  static Knapsack make(unsigned seed, int n)
  {
    std::mt19937 rng(seed);
    Knapsack k;
    double total = 0;
    for (int i = 0; i < n; ++i) {
      k.w.push_back(5 + rng() % 40);
      k.v.push_back(3 + rng() % 50);
      total += k.w.back();
    }
    k.cap = std::floor(total / 2.5);
    return k;
  }
  double brute() const
  {
    const int n = static_cast<int>(w.size());
    double best = 0;
    for (long m = 0; m < (1L << n); ++m) {
      double ww = 0, vv = 0;
      for (int i = 0; i < n; ++i)
        if (m >> i & 1) ww += w[i], vv += v[i];
      if (ww <= cap) best = std::max(best, vv);
    }
    return best;
  }
};

TEST(Solver, KnapsackWithObjectiveConstantMatchesEnumeration)
{
  for (unsigned seed : {1u, 2u, 3u}) {
    Knapsack k = Knapsack::make(seed, 16);
    Model m;
    LinExpr obj(100.0), row;
    for (std::size_t i = 0; i < k.w.size(); ++i) {
      Col c = m.addBinary("x(" + std::to_string(i) + ")");
      obj.add(c, -k.v[i]);
      row.add(c, k.w[i]);
    }
    m.setObjective(obj);
    m.addRow(row <= k.cap, "cap");
    Solver s(m);
    s.params().relGap = 0;
    s.params().absGap = 0;
    ASSERT_EQ(s.solve(), Status::Optimal);
    EXPECT_EQ(s.detail(), Detail::Optimal);
    EXPECT_NEAR(s.objective(), 100.0 - k.brute(), 1e-6) << "seed " << seed;
    EXPECT_NEAR(s.bestBound(), s.objective(), 1e-6);
    EXPECT_NEAR(s.relativeGap(), 0.0, 1e-9);
    // The reported values reproduce the objective, constant included.
    std::vector<double> x = s.values();
    EXPECT_NEAR(m.objective().evaluate(x), s.objective(), 1e-6);
  }
}

TEST(Solver, SetCoverMatchesEnumeration)
{
  std::mt19937 rng(7);
  const int sets = 14, elems = 20;
  std::vector<std::vector<int>> cover(elems);
  std::vector<double> cost(sets);
  for (int j = 0; j < sets; ++j) cost[j] = 1 + rng() % 9;
  for (int e = 0; e < elems; ++e) {
    for (int j = 0; j < sets; ++j)
      if (rng() % 4 == 0) cover[e].push_back(j);
    if (cover[e].empty()) cover[e].push_back(static_cast<int>(rng() % sets));
  }
  double best = kInf;
  for (long mask = 0; mask < (1L << sets); ++mask) {
    bool ok = std::all_of(cover.begin(), cover.end(), [&](const auto& c) {
      return std::any_of(c.begin(), c.end(), [&](int j) { return mask >> j & 1; });
    });
    if (!ok) continue;
    double v = 0;
    for (int j = 0; j < sets; ++j)
      if (mask >> j & 1) v += cost[j];
    best = std::min(best, v);
  }
  Model m;
  std::vector<Col> x;
  LinExpr obj;
  for (int j = 0; j < sets; ++j) {
    x.push_back(m.addBinary());
    obj.add(x[j], cost[j]);
  }
  m.setObjective(obj);
  for (const auto& c : cover) {
    LinExpr e;
    for (int j : c) e.add(x[j]);
    m.addRow(e >= 1.0);
  }
  Solver s(m);
  ASSERT_EQ(s.solve(), Status::Optimal);
  EXPECT_NEAR(s.objective(), best, 1e-6);
}

// Uncapacitated facility location: binaries open facilities, continuous columns assign customers.
TEST(Solver, FacilityLocationWithContinuousColumns)
{
  std::mt19937 rng(11);
  const int F = 8, C = 15;
  std::vector<double> open(F);
  std::vector<std::vector<double>> d(C, std::vector<double>(F));
  for (auto& o : open) o = 20 + rng() % 40;
  for (auto& row : d)
    for (auto& v : row) v = 1 + rng() % 30;
  double best = kInf;
  for (long mask = 1; mask < (1L << F); ++mask) {
    double v = 0;
    for (int f = 0; f < F; ++f)
      if (mask >> f & 1) v += open[f];
    for (int c = 0; c < C; ++c) {
      double m = kInf;
      for (int f = 0; f < F; ++f)
        if (mask >> f & 1) m = std::min(m, d[c][f]);
      v += m;
    }
    best = std::min(best, v);
  }
  Model m;
  std::vector<Col> y;
  std::vector<std::vector<Col>> x(C);
  LinExpr obj;
  for (int f = 0; f < F; ++f) {
    y.push_back(m.addBinary("y(" + std::to_string(f) + ")"));
    obj.add(y[f], open[f]);
  }
  for (int c = 0; c < C; ++c) {
    LinExpr assign;
    for (int f = 0; f < F; ++f) {
      x[c].push_back(m.addContinuous("x(" + std::to_string(c) + "," + std::to_string(f) + ")", 0, 1));
      obj.add(x[c][f], d[c][f]);
      assign.add(x[c][f]);
      m.addRow(term(x[c][f]) - term(y[f]) <= 0.0);
    }
    m.addRow(assign == 1.0);
  }
  m.setObjective(obj);
  for (int threads : {1, 3}) {
    Solver s(m);
    s.params().threads = threads;
    ASSERT_EQ(s.solve(), Status::Optimal);
    EXPECT_NEAR(s.objective(), best, 1e-5) << threads << " threads";
  }
}

struct RandomCase {
  unsigned seed;
  int n, m;
};

class RandomPrograms : public ::testing::TestWithParam<std::tuple<RandomCase, int>> {};

TEST_P(RandomPrograms, OptimumMatchesEnumerationForEveryThreadCount)
{
  const auto [rc, threads] = GetParam();
  auto prog = miptest::Random01::make(rc.seed, rc.n, rc.m);
  const double best = prog.bruteForce();
  Model m;
  std::vector<Col> x;
  prog.build(m, x);
  Solver s(m);
  s.params().threads = threads;
  s.params().relGap = 0;
  s.params().absGap = 1e-9;
  s.params().seed = rc.seed;
  const Status st = s.solve();
  if (best == kInf) {
    EXPECT_EQ(st, Status::Infeasible);
    EXPECT_EQ(s.detail(), Detail::Infeasible);
    EXPECT_EQ(s.bestBound(), kInf);
    EXPECT_THROW(s.values(), NoSolution);
    return;
  }
  ASSERT_EQ(st, Status::Optimal);
  EXPECT_NEAR(s.objective(), best, 1e-6);
  EXPECT_LE(s.bestBound(), s.objective() + 1e-6);
  // The incumbent is a certificate: feasible and of the reported value.
  const auto vals = s.values();
  for (const auto& r : prog.rows) {
    double a = 0;
    for (int j = 0; j < prog.n; ++j) a += r.a[j] * vals[x[j]];
    EXPECT_GE(a, r.lb - 1e-6);
    EXPECT_LE(a, r.ub + 1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomPrograms,
                         ::testing::Combine(::testing::Values(RandomCase{1, 14, 6}, RandomCase{2, 16, 8},
                                                              RandomCase{3, 18, 5}, RandomCase{4, 12, 12},
                                                              RandomCase{5, 18, 10}, RandomCase{6, 10, 14}),
                                            ::testing::Values(1, 2, 4, 8)));

TEST(Solver, EmphasesAgreeOnTheOptimum)
{
  auto prog = miptest::Random01::make(21, 18, 8);
  const double best = prog.bruteForce();
  ASSERT_LT(best, kInf);
  for (Emphasis e : {Emphasis::Balanced, Emphasis::Feasibility, Emphasis::Optimality}) {
    Model m;
    std::vector<Col> x;
    prog.build(m, x);
    Solver s(m);
    s.params().emphasis = e;
    s.params().relGap = 0;
    ASSERT_EQ(s.solve(), Status::Optimal);
    EXPECT_NEAR(s.objective(), best, 1e-6);
  }
}

TEST(Solver, OneThreadWithFixedSeedIsReproducible)
{
  auto prog = miptest::Random01::make(33, 22, 9);
  auto once = [&] {
    Model m;
    std::vector<Col> x;
    prog.build(m, x);
    Solver s(m);
    s.params().seed = 5;
    s.params().relGap = 0;
    s.solve();
    return std::make_tuple(s.nodes(), s.lpIterations(), s.values());
  };
  EXPECT_EQ(once(), once());
}

// Deferred rows stay out of the LP until violated, yet bind every answer: the LP optimum
// without them (all ones) is cut off, a start that violates them is refused, and they do not
// count as handler rows.
TEST(Solver, DeferredRowsBindLikeModelRows)
{
  Model m;
  std::vector<Col> x;
  for (int i = 0; i < 4; ++i) x.push_back(m.addBinary());
  m.setObjective(-1.0 * term(x[0]) - 2.0 * term(x[1]) - 1.0 * term(x[2]) - 1.5 * term(x[3]));
  m.setDeferred(m.addRow(term(x[0]) + term(x[1]) <= 1.0), true);
  m.setDeferred(m.addRow(term(x[1]) + term(x[2]) <= 1.0), true);
  m.addRow(term(x[2]) + term(x[3]) <= 1.0);
  for (int threads : {1, 3}) {
    Solver s(m);
    s.params().threads = threads;
    s.addStart(x, {1, 1, 1, 1});
    EXPECT_EQ(s.solve(), Status::Optimal) << threads;
    EXPECT_DOUBLE_EQ(s.objective(), -3.5) << threads;  // x1 and x3
    EXPECT_DOUBLE_EQ(s.bestBound(), -3.5) << threads;
    EXPECT_EQ(s.cuts(CutClass::User) + s.cuts(CutClass::Lazy), 0) << threads;
  }
}

// Leaving rows start in the LP as model rows do and may leave it while slack, yet bind every
// answer as model rows do: the same program with every row leaving, and with some deferred.
TEST(Solver, LeavingRowsBindLikeModelRows)
{
  for (bool someDeferred : {false, true}) {
    Model m;
    std::vector<Col> x;
    for (int i = 0; i < 4; ++i) x.push_back(m.addBinary());
    m.setObjective(-1.0 * term(x[0]) - 2.0 * term(x[1]) - 1.0 * term(x[2]) - 1.5 * term(x[3]));
    const Row a = m.addRow(term(x[0]) + term(x[1]) <= 1.0);
    const Row b = m.addRow(term(x[1]) + term(x[2]) <= 1.0);
    const Row c = m.addRow(term(x[2]) + term(x[3]) <= 1.0);
    m.setLeaving(a, true);
    m.setLeaving(b, true);
    m.setLeaving(c, true);
    if (someDeferred) m.setDeferred(b, true);  // deferred wins: it enters only when violated
    for (int threads : {1, 3}) {
      Solver s(m);
      s.params().threads = threads;
      s.params().rootSlackAge = 1;
      s.addStart(x, {1, 1, 1, 1});
      EXPECT_EQ(s.solve(), Status::Optimal) << threads << someDeferred;
      EXPECT_DOUBLE_EQ(s.objective(), -3.5) << threads << someDeferred;  // x1 and x3
      EXPECT_DOUBLE_EQ(s.bestBound(), -3.5) << threads << someDeferred;
      EXPECT_EQ(s.cuts(CutClass::User) + s.cuts(CutClass::Lazy), 0) << threads << someDeferred;
    }
  }
}

TEST(Solver, ModelEditsBetweenSolvesAreSeen)
{
  // min -x0 - x1 - x2, x0 + x1 + x2 <= 2, then forbid x0, then drop the row.
  Model m;
  std::vector<Col> x{m.addBinary(), m.addBinary(), m.addBinary()};
  m.setObjective(-1.0 * (term(x[0]) + term(x[1]) + term(x[2])));
  Row r = m.addRow(term(x[0]) + term(x[1]) + term(x[2]) <= 2.0);
  Solver s(m);
  ASSERT_EQ(s.solve(), Status::Optimal);
  EXPECT_NEAR(s.objective(), -2, 1e-9);
  m.setUpper(x[0], 0);
  m.setUpper(x[1], 0);
  ASSERT_EQ(s.solve(), Status::Optimal);
  EXPECT_NEAR(s.objective(), -1, 1e-9);
  m.setUpper(x[0], 1);
  m.setUpper(x[1], 1);
  EXPECT_TRUE(m.removeRow(r));
  EXPECT_FALSE(m.removeRow(r));
  ASSERT_EQ(s.solve(), Status::Optimal);
  EXPECT_NEAR(s.objective(), -3, 1e-9);
  m.setBounds(x[2], 1, 0);  // crossed bounds: nothing is feasible
  EXPECT_EQ(s.solve(), Status::Infeasible);
}

}  // namespace

namespace {

// The next solve starts its root LP from the previous root basis, mapped by row handle, so a
// re-solve after removing a row and adding one that does not bind needs few simplex iterations.
TEST(Solver, RootLpRestartsFromThePreviousBasis)
{
  std::mt19937 rng(3);
  const int F = 20, C = 60;
  Model m;
  std::vector<Col> y;
  LinExpr obj;
  for (int f = 0; f < F; ++f) {
    y.push_back(m.addBinary());
    obj.add(y[f], 200 + rng() % 100);
  }
  for (int c = 0; c < C; ++c) {
    LinExpr a;
    for (int f = 0; f < F; ++f) {
      Col x = m.addContinuous("", 0, 1);
      obj.add(x, 1 + rng() % 100);
      a.add(x);
      m.addRow(term(x) - term(y[f]) <= 0.0);
    }
    m.addRow(a == 1.0);
  }
  m.setObjective(obj);
  Row extra = m.addRow(term(y[0]) <= 1.0);
  Solver s(m);
  s.params().nodeLimit = 0;
  s.solve();
  const long long cold = s.lpIterations();
  const double bound = s.bestBound();
  ASSERT_GT(cold, 100);
  m.removeRow(extra);
  LinExpr all;
  for (Col c : y) all.add(c);
  m.addRow(all <= F);
  s.solve();
  EXPECT_LT(s.lpIterations() * 10, cold);
  EXPECT_NEAR(s.bestBound(), bound, 1e-6);
}

// Rows "one of these" over columns of distinct costs: the root LP's optimum takes the cheapest
// column of each row, and from the slack basis the dual simplex needs a pivot per row.
struct PickOne {
  static constexpr int kRows = 12, kWidth = 5;
  Model m;
  std::vector<std::vector<Col>> cols;  // by row, in increasing cost
  std::vector<Row> rows;
  double optimum = 0.0;
  PickOne()
  {
    LinExpr obj;
    for (int r = 0; r < kRows; ++r) {
      cols.emplace_back();
      LinExpr row;
      for (int k = 0; k < kWidth; ++k) {
        const Col c = m.addBinary();
        const double cost = 3.0 + r + 2.0 * k;
        obj.add(c, cost);
        row.add(c);
        cols.back().push_back(c);
        if (k == 0) optimum += cost;
      }
      rows.push_back(m.addRow(row >= 1.0));
    }
    m.setObjective(obj);
  }
};

TEST(Solver, StartBasisStartsTheRootLpAndKeepsItsOptimum)
{
  long long cold = 0;
  {
    PickOne p;
    Solver s(p.m);
    s.params().threads = 1;
    ASSERT_EQ(s.solve(), Status::Optimal);
    cold = s.lpIterations();
    EXPECT_NEAR(s.objective(), p.optimum, 1e-9);
  }
  ASSERT_GE(cold, PickOne::kRows);
  // Which columns are basic (by their rank in their row's costs, per row) and which rows tight.
  struct Case {
    const char* what;
    std::vector<std::vector<int>> basicRanks;  // by row; rows past the end: none
    std::vector<int> tightRows;                // -1: every row
    bool optimalStart;
  };
  const std::vector<Case> cases = {
      {"the optimal basis", {{0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}}, {-1}, true},
      {"dual infeasible: the dearest columns", {{4}, {4}, {4}, {4}, {4}, {4}, {4}, {4}, {4}, {4}, {4}, {4}}, {-1}, false},
      {"more basic columns than tight rows", {{0, 1}, {0, 2}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}}, {-1}, false},
      {"fewer basic columns than tight rows", {{0}, {0}, {0}}, {-1}, false},
      {"singular: two columns of one row for two rows", {{0, 1}}, {0, 1}, false},
      {"empty", {}, {}, false},
  };
  for (const Case& c : cases) {
    PickOne p;
    std::vector<Col> basic;
    for (std::size_t r = 0; r < c.basicRanks.size(); ++r)
      for (int k : c.basicRanks[r]) basic.push_back(p.cols[r][static_cast<std::size_t>(k)]);
    std::vector<Row> tight;
    if (c.tightRows == std::vector<int>{-1}) tight = p.rows;
    else
      for (int r : c.tightRows) tight.push_back(p.rows[static_cast<std::size_t>(r)]);
    Solver s(p.m);
    s.params().threads = 1;
    s.setStartBasis(basic, tight);
    ASSERT_EQ(s.solve(), Status::Optimal) << c.what;
    EXPECT_NEAR(s.objective(), p.optimum, 1e-9) << c.what;
    EXPECT_NEAR(s.bestBound(), p.optimum, 1e-9) << c.what;
    if (c.optimalStart) {
      EXPECT_EQ(s.lpIterations(), 0) << c.what;
    }
  }
}

// Any start basis, however far from a basis of the LP (singular, dual and primal infeasible,
// of the wrong size), leaves the answer as enumeration finds it.
TEST(Solver, ArbitraryStartBasesKeepTheAnswer)
{
  for (unsigned seed = 1; seed <= 24; ++seed) {
    const auto prog = miptest::Random01::make(seed, 14, 8);
    const double best = prog.bruteForce();
    std::mt19937 rng(seed + 1000);
    for (int threads : {1, 4}) {
      Model m;
      std::vector<Col> x;
      prog.build(m, x);
      std::vector<Col> basic;
      for (Col c : x)
        if (rng() % 3 == 0) basic.push_back(c);
      std::vector<Row> tight;
      for (int i = 0; i < m.numRows(); ++i)
        if (rng() % 2 == 0) tight.push_back(m.rowAt(i));
      Solver s(m);
      s.params().threads = threads;
      s.setStartBasis(basic, tight);
      const std::string what = "seed " + std::to_string(seed) + " threads " + std::to_string(threads);
      if (best == kInf) {
        EXPECT_EQ(s.solve(), Status::Infeasible) << what;
        continue;
      }
      ASSERT_EQ(s.solve(), Status::Optimal) << what;
      EXPECT_NEAR(s.objective(), best, 1e-6) << what;
    }
  }
}

TEST(Solver, StartBasisRefusesWhatIsNotInTheModel)
{
  PickOne p;
  Solver s(p.m);
  EXPECT_THROW(s.setStartBasis({p.m.numCols()}, {}), Error);
  EXPECT_THROW(s.setStartBasis({-1}, {}), Error);
  const Row gone = p.rows.back();
  p.m.removeRow(gone);
  EXPECT_THROW(s.setStartBasis({}, {gone}), Error);
  // Refused hints leave the solver as it was.
  ASSERT_EQ(s.solve(), Status::Optimal);
  EXPECT_NEAR(s.objective(), p.optimum - (3.0 + PickOne::kRows - 1), 1e-9);
}

}  // namespace

namespace {

TEST(Solver, LpAlgorithmsAgreeOnTheOptimum)
{
  auto prog = miptest::Random01::make(21, 18, 8);
  const double best = prog.bruteForce();
  ASSERT_LT(best, kInf);
  for (LpAlgo root : {LpAlgo::Auto, LpAlgo::Primal, LpAlgo::Dual, LpAlgo::Barrier, LpAlgo::Sifting,
                      LpAlgo::Network, LpAlgo::Concurrent}) {
    Model m;
    std::vector<Col> x;
    prog.build(m, x);
    Solver s(m);
    s.params().rootAlgo = root;
    s.params().nodeAlgo = root == LpAlgo::Primal ? LpAlgo::Primal : LpAlgo::Auto;
    s.params().relGap = 0;
    ASSERT_EQ(s.solve(), Status::Optimal) << static_cast<int>(root);
    EXPECT_NEAR(s.objective(), best, 1e-6) << static_cast<int>(root);
  }
}

}  // namespace

namespace {

TEST(Solver, DegenerateModelsSolve)
{
  {
    Model m;  // no columns: the constant is the optimum
    m.setObjConstant(5);
    Solver s(m);
    ASSERT_EQ(s.solve(), Status::Optimal);
    EXPECT_DOUBLE_EQ(s.objective(), 5);
  }
  {
    Model m;  // no rows
    Col a = m.addBinary();
    m.setObjective(term(a, -1.0) + 2.0);
    Solver s(m);
    ASSERT_EQ(s.solve(), Status::Optimal);
    EXPECT_DOUBLE_EQ(s.objective(), 1);
  }
  {
    Model m;  // a pure LP: the root LP is the answer
    Col a = m.addContinuous("a", 0, 3.5);
    m.setObjective(term(a, -1.0));
    Solver s(m);
    ASSERT_EQ(s.solve(), Status::Optimal);
    EXPECT_DOUBLE_EQ(s.objective(), -3.5);
  }
}

}  // namespace

namespace {

// A new incumbent must improve by more than objDifference; the rest of the tree is then pruned
// within that tolerance, so the solve ends OptimalTol with the start as incumbent.
TEST(Solver, ObjectiveDifferenceKeepsAnIncumbentThatIsCloseEnough)
{
  Model m;
  LinExpr obj, row;
  for (int j = 0; j < 8; ++j) {
    Col c = m.addBinary();
    obj.add(c, -(j + 1.0));
    row.add(c, j + 1.0);
  }
  m.setObjective(obj);
  m.addRow(row <= 10.0);  // optimum -10
  Solver s(m);
  s.addStart({0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0, 0, 0, 0, 1}, "value -8");
  s.params().objDifference = 2.5;
  ASSERT_EQ(s.solve(), Status::Optimal);
  EXPECT_EQ(s.detail(), Detail::OptimalTol);
  EXPECT_DOUBLE_EQ(s.objective(), -8);
  EXPECT_LE(s.bestBound(), -10 + 1e-9);
  s.params().objDifference = 0;
  ASSERT_EQ(s.solve(), Status::Optimal);
  EXPECT_DOUBLE_EQ(s.objective(), -10);
}

}  // namespace

namespace {

// One solver across a sequence of model edits must answer like a fresh solver after each edit:
// its LPs are brought up to date between solves (rows deleted and appended) or rebuilt.
TEST(Solver, EditsBetweenSolvesGiveTheAnswersOfAFreshSolver)
{
  auto prog = miptest::Random01::make(8, 16, 8);
  Model m;
  std::vector<Col> x;
  prog.build(m, x);
  Solver kept(m);
  kept.params().threads = 2;
  kept.params().relGap = 0;
  std::mt19937 rng(99);
  auto randomRow = [&] {
    LinExpr e;
    double pos = 0;
    for (Col c : x)
      if (rng() % 3 == 0) {
        const double a = static_cast<double>(rng() % 9) - 3.0;
        e.add(c, a);
        pos += std::max(0.0, a);
      }
    return std::make_pair(e, std::floor(pos * 0.6));
  };
  for (int step = 0; step < 24; ++step) {
    switch (step % 6) {
      case 0: {
        auto [e, cap] = randomRow();
        m.addRow(e <= cap);
        break;
      }
      case 1:
        if (m.numRows() > 1) m.removeRow(m.rowAt(static_cast<int>(rng() % m.numRows())));
        break;
      case 2: {
        const Col c = x[rng() % x.size()];
        m.setBounds(c, 0, rng() % 2 == 0 ? 0 : 1);
        break;
      }
      case 3: {
        const Row r = m.rowAt(static_cast<int>(rng() % m.numRows()));
        m.setCoef(r, x[rng() % x.size()], static_cast<double>(rng() % 5));
        break;
      }
      case 4: {
        const Row r = m.rowAt(static_cast<int>(rng() % m.numRows()));
        m.setRowBounds(r, m.rowLower(r), m.rowUpper(r) + 2);
        break;
      }
      case 5: m.setObjCoef(x[rng() % x.size()], -static_cast<double>(rng() % 12)); break;
    }
    Solver fresh(m);
    fresh.params().relGap = 0;
    const Status want = fresh.solve();
    ASSERT_EQ(kept.solve(), want) << "step " << step;
    if (want == Status::Optimal) {
      EXPECT_NEAR(kept.objective(), fresh.objective(), 1e-6) << "step " << step;
    }
  }
}

// One solve of p from the 0/1 start `start` (bit j: x_j) with no gap allowed and the engine's log
// kept, with or without the fixing below the root.
struct StartedRun {
  Status status;
  double objective = 0, bound = 0;
  std::string log;
};
StartedRun solveFromStart(const miptest::Random01& p, long start, int threads, bool nodeFixing)
{
  Model m;
  std::vector<Col> x;
  p.build(m, x);
  Solver s(m);
  s.params().threads = threads;
  s.params().relGap = 0;
  s.params().absGap = 0;
  s.params().logLevel = 1;
  s.params().nodeReducedCostFixing = nodeFixing;
  std::ostringstream log;
  s.setLog(&log, &log);
  std::vector<double> values;
  for (int j = 0; j < p.n; ++j) values.push_back(static_cast<double>(start >> j & 1));
  s.addStart(x, values);
  StartedRun run;
  run.status = s.solve();
  if (run.status == Status::Optimal) run.objective = s.objective(), run.bound = s.bestBound();
  run.log = log.str();
  return run;
}

// The root LP's reduced costs fix binaries against the incumbent for the whole tree. A start
// worse than the optimum makes the fixing judge against a value that later improves; unit
// costs give many optima of one value (ties). Every program must end at its enumerated
// optimum with a start of any quality, at 1 and 4 threads, and the table must make the
// fixing happen (else it would test nothing).
TEST(Solver, RootReducedCostFixingKeepsTheOptimum)
{
  struct Case {
    unsigned seed;
    int n, m;
    bool unitCosts;
    double startRank;  // the start: the feasible solution at this rank of the sorted values (0: an optimum)
  };
  // Seeds 11..59: row counts 4 to 8, unit costs on every third, a start just above the optimum
  // on every second (fixing happens on 15 of them, at both thread counts).
  std::vector<Case> cases;
  for (unsigned seed = 11; seed < 60; ++seed)
    cases.push_back({seed, 16, 4 + static_cast<int>(seed % 5), seed % 3 == 0, (seed % 2) * 0.01});

  int fixingRuns = 0;
  for (const Case& k : cases) {
    miptest::Random01 p = miptest::Random01::make(k.seed, k.n, k.m);
    if (k.unitCosts)
      for (double& c : p.c) c = c < 0 ? -1.0 : 1.0;
    // Every feasible solution with its value, to pick the start and to know the optimum.
    const std::vector<std::pair<double, long>> feasible = p.sortedSolutions();
    ASSERT_FALSE(feasible.empty()) << "seed " << k.seed;
    const long start = feasible[static_cast<std::size_t>(k.startRank * static_cast<double>(feasible.size() - 1))].second;
    for (int threads : {1, 4}) {
      const StartedRun run = solveFromStart(p, start, threads, true);
      ASSERT_EQ(run.status, Status::Optimal) << "seed " << k.seed << " threads " << threads;
      EXPECT_NEAR(run.objective, feasible.front().first, 1e-6) << "seed " << k.seed << " threads " << threads;
      EXPECT_NEAR(run.bound, run.objective, 1e-6) << "seed " << k.seed << " threads " << threads;
      if (run.log.find("root reduced costs fix") != std::string::npos) ++fixingRuns;
    }
  }
  EXPECT_GE(fixingRuns, 20);
}

// Below the root, a node's own LP fixes binaries for its subtree against the incumbent
// (Params::nodeReducedCostFixing). Starts at the optimum or just above it make the fixing judge
// against a value that may still improve; unit costs give ties. Every program must end at its
// enumerated optimum, with the fixing and without it, at 1 and 4 threads, and the table must
// make the fixing happen.
TEST(Solver, NodeReducedCostFixingKeepsTheOptimum)
{
  int fixingRuns = 0;
  for (unsigned seed = 61; seed < 101; ++seed) {
    miptest::Random01 p = miptest::Random01::make(seed, 18, 3 + static_cast<int>(seed % 4));
    if (seed % 3 == 0)
      for (double& c : p.c) c = c < 0 ? -1.0 : 1.0;
    const std::vector<std::pair<double, long>> feasible = p.sortedSolutions();
    ASSERT_FALSE(feasible.empty()) << "seed " << seed;
    const double rank = (seed % 2) * 0.01;
    const long start = feasible[static_cast<std::size_t>(rank * static_cast<double>(feasible.size() - 1))].second;
    for (bool fixing : {true, false}) {
      for (int threads : {1, 4}) {
        const StartedRun run = solveFromStart(p, start, threads, fixing);
        const std::string what = "seed " + std::to_string(seed) + " threads " + std::to_string(threads) +
                                 (fixing ? " with" : " without") + " node fixing";
        ASSERT_EQ(run.status, Status::Optimal) << what;
        EXPECT_NEAR(run.objective, feasible.front().first, 1e-6) << what;
        EXPECT_NEAR(run.bound, run.objective, 1e-6) << what;
        const bool fixed = run.log.find("node reduced costs fix") != std::string::npos;
        if (!fixing) EXPECT_FALSE(fixed) << what;
        if (fixed) ++fixingRuns;
      }
    }
  }
  EXPECT_GE(fixingRuns, 15);
}

}  // namespace

// Real Steiner instances through the directed-cut model: every connectivity row comes from the
// candidate handler or the cut handler, and the optimum must match the published value.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "mip/Solver.h"
#include "tests/mip/SteinerCut.h"

using namespace mip;

namespace {

struct SteinerCase {
  const char* file;
  double optimum;
  int threads;
  double scale = 1.0;  // every weight times this (CLP once failed on costs of 1e15)
  // Params::rootInteriorPivots: 1 sends every root round after a warm re-solve that pivots at all
  // to an interior point (whose value must not bound the root, and whose lack of a basis must not
  // reach branching or reduced-cost fixing).
  long long interiorPivots = 0;
  // Params::rootInteriorCostRatio: infinite lets every barrier round finish; 0 gives each, until
  // one has found its point, the least time CLP accepts, so that the simplex re-solves rounds the
  // barrier did not finish.
  double interiorCostRatio = kInf;
  // Params::rootInteriorIterations: barrier rounds stopped after this many iterations, at points
  // off the LP's optimal face whose value lies above the LP's optimum (0: to the optimum).
  int interiorIterations = 0;
};

class SteinerInstances : public ::testing::TestWithParam<SteinerCase> {};

TEST_P(SteinerInstances, CutModelReachesThePublishedOptimum)
{
  const auto& c = GetParam();
  const std::string path = std::string(VORNHALT_INSTANCE_DIR) + "/STP/B/" + c.file;
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "instance folder missing: " << path;
  miptest::SteinerInstance g;
  ASSERT_TRUE(g.read(path));
  for (auto& e : g.edges) std::get<2>(e) *= c.scale;
  miptest::SteinerCutModel sm(g);
  Model m;
  sm.build(m);
  Solver s(m);
  s.params().threads = c.threads;
  s.params().relGap = 0;
  s.params().absGap = 0.999;  // integral weights
  s.params().rootInteriorPivots = c.interiorPivots;
  s.params().rootInteriorCostRatio = c.interiorCostRatio;
  s.params().rootInteriorIterations = c.interiorIterations;
  s.install(std::make_shared<miptest::SteinerLazy>(sm));
  s.install(std::make_shared<miptest::SteinerCuts>(sm));
  ASSERT_EQ(s.solve(), Status::Optimal);
  EXPECT_NEAR(s.objective(), c.optimum * c.scale, 1e-6 * c.scale);
  EXPECT_GE(s.bestBound(), (c.optimum - 0.999) * c.scale);
  // The incumbent is a tree reaching every terminal from the root.
  const auto x = s.values();
  std::vector<double> cap(x.begin(), x.begin() + sm.tail.size()), none(cap.size(), 0.0);
  for (auto& v : cap) v = v > 0.5 ? 1.0 : 0.0;
  const auto reached = sm.reach(cap, none, 0.5);
  for (int t : g.terminals) EXPECT_TRUE(reached[t]) << "terminal " << t;
}

INSTANTIATE_TEST_SUITE_P(SetB, SteinerInstances,
                         ::testing::Values(SteinerCase{"b01.stp", 82, 1}, SteinerCase{"b02.stp", 83, 4},
                                           SteinerCase{"b04.stp", 59, 2}, SteinerCase{"b05.stp", 61, 8},
                                           SteinerCase{"b01.stp", 82, 1, 1e15}, SteinerCase{"b02.stp", 83, 4, 1e18},
                                           SteinerCase{"b01.stp", 82, 1, 1.0, 1}, SteinerCase{"b04.stp", 59, 2, 1.0, 1},
                                           SteinerCase{"b05.stp", 61, 1, 1e15, 1},
                                           SteinerCase{"b01.stp", 82, 1, 1.0, 1, 0.0},
                                           SteinerCase{"b04.stp", 59, 2, 1.0, 1, 0.0},
                                           SteinerCase{"b02.stp", 83, 1, 1.0, 1, kInf, 1},
                                           SteinerCase{"b04.stp", 59, 1, 1.0, 1, kInf, 3},
                                           SteinerCase{"b05.stp", 61, 2, 1e15, 1, kInf, 5}));

// Params::rootInteriorMaxRows: a root LP of more rows than the limit keeps the dual simplex for
// all its rounds (the log says so, and no round goes to an interior point), one within it goes
// to interior points after a re-solve that pivots; the optimum is reached either way.
struct InteriorRowsCase {
  long long maxRows;
  bool interiorRounds;  // expected: some root round separates at an interior point
};

class InteriorRowLimit : public ::testing::TestWithParam<InteriorRowsCase> {};

TEST_P(InteriorRowLimit, LargeRootLpsStayWithTheDualSimplex)
{
  const auto& c = GetParam();
  const std::string path = std::string(VORNHALT_INSTANCE_DIR) + "/STP/B/b04.stp";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "instance folder missing: " << path;
  miptest::SteinerInstance g;
  ASSERT_TRUE(g.read(path));
  miptest::SteinerCutModel sm(g);
  Model m;
  sm.build(m);
  Solver s(m);
  s.params().threads = 1;
  s.params().relGap = 0;
  s.params().absGap = 0.999;
  s.params().logLevel = 1;
  s.params().rootInteriorPivots = 1;
  s.params().rootInteriorCostRatio = kInf;
  s.params().rootInteriorMaxRows = c.maxRows;
  std::ostringstream log;
  s.setLog(&log, &log);
  s.install(std::make_shared<miptest::SteinerLazy>(sm));
  s.install(std::make_shared<miptest::SteinerCuts>(sm));
  ASSERT_EQ(s.solve(), Status::Optimal);
  EXPECT_NEAR(s.objective(), 59, 1e-6);
  const std::string text = log.str();
  EXPECT_EQ(text.find("separate at interior points") != std::string::npos, c.interiorRounds) << text;
  EXPECT_EQ(text.find("stay with the dual simplex") != std::string::npos, !c.interiorRounds) << text;
}

// b04's root LP holds a few hundred rows: a limit of 1 is below it, 1,000,000 far above it, 0 is
// none.
INSTANTIATE_TEST_SUITE_P(Limits, InteriorRowLimit,
                         ::testing::Values(InteriorRowsCase{1, false}, InteriorRowsCase{1000000, true},
                                           InteriorRowsCase{0, true}));

// Root interior rounds hand the barrier a copy without the fixed columns: a column fixed at 1
// moves into the row bounds, and a row whose columns are all fixed leaves the copy. Arcs fixed
// by their bounds (a seeded share at 0, and an arc of an optimal tree at 1) must give the same
// outcome with interior rounds as with the dual simplex alone.
struct FixedColumnsCase {
  const char* file;
  unsigned seed;
  double zeroShare;  // share of the arcs fixed at 0
  bool fixOne;       // also fix an arc of the unrestricted optimum at 1
};

class InteriorWithFixedColumns : public ::testing::TestWithParam<FixedColumnsCase> {};

TEST_P(InteriorWithFixedColumns, SameOutcomeAsTheDualSimplex)
{
  const auto& c = GetParam();
  const std::string path = std::string(VORNHALT_INSTANCE_DIR) + "/STP/B/" + c.file;
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "instance folder missing: " << path;
  miptest::SteinerInstance g;
  ASSERT_TRUE(g.read(path));
  miptest::SteinerCutModel sm(g);
  struct Outcome {
    Status status;
    double objective, bound;
    std::vector<double> x;
  };
  const auto run = [&](const std::vector<std::pair<int, double>>& fixes, long long interiorPivots) {
    Model m;
    sm.build(m);
    for (const auto& [col, v] : fixes) m.setBounds(col, v, v);
    Solver s(m);
    s.params().threads = 1;
    s.params().relGap = 0;
    s.params().absGap = 0.999;
    s.params().rootInteriorPivots = interiorPivots;
    s.params().rootInteriorCostRatio = kInf;
    s.install(std::make_shared<miptest::SteinerLazy>(sm));
    s.install(std::make_shared<miptest::SteinerCuts>(sm));
    Outcome o{s.solve(), 0.0, 0.0, {}};
    if (s.hasIncumbent()) {
      o.objective = s.objective();
      o.x = s.values();
    }
    o.bound = s.bestBound();
    return o;
  };
  const Outcome free = run({}, 0);
  ASSERT_EQ(free.status, Status::Optimal);
  std::vector<std::pair<int, double>> fixes;
  std::mt19937 rng(c.seed);
  std::uniform_real_distribution<double> coin(0.0, 1.0);
  const int arcs = static_cast<int>(sm.tail.size());
  int one = -1;
  if (c.fixOne) {
    std::vector<int> used;
    for (int a = 0; a < arcs; ++a)
      if (free.x[static_cast<std::size_t>(a)] > 0.5) used.push_back(a);
    ASSERT_FALSE(used.empty());
    one = used[rng() % used.size()];
    fixes.emplace_back(one, 1.0);
  }
  for (int a = 0; a < arcs; ++a)
    if (a != one && coin(rng) < c.zeroShare) fixes.emplace_back(a, 0.0);
  const Outcome simplex = run(fixes, 0);
  const Outcome interior = run(fixes, 1);
  ASSERT_EQ(interior.status, simplex.status);
  if (simplex.status != Status::Optimal) return;
  EXPECT_NEAR(interior.objective, simplex.objective, 1e-6);
  EXPECT_GE(interior.bound, simplex.objective - 0.999);
  for (const auto& [col, v] : fixes) EXPECT_NEAR(interior.x[static_cast<std::size_t>(col)], v, 1e-6) << "arc " << col;
}

INSTANTIATE_TEST_SUITE_P(Fixings, InteriorWithFixedColumns,
                         ::testing::Values(FixedColumnsCase{"b01.stp", 1, 0.0, true},
                                           FixedColumnsCase{"b01.stp", 2, 0.2, true},
                                           FixedColumnsCase{"b04.stp", 3, 0.1, true},
                                           FixedColumnsCase{"b04.stp", 4, 0.3, false},
                                           FixedColumnsCase{"b05.stp", 5, 0.5, false},
                                           FixedColumnsCase{"b05.stp", 6, 0.15, true}));

}  // namespace

// Real Steiner instances through the directed-cut model: every connectivity row comes from the
// candidate handler or the cut handler, and the optimum must match the published value.
#include <gtest/gtest.h>

#include <filesystem>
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
                                           SteinerCase{"b04.stp", 59, 2, 1.0, 1, 0.0}));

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

}  // namespace

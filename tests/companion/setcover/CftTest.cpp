// The three-phase heuristic: round control, the deadline between phases, and generated problems
// against exact optima from our engine (lower bound <= optimum <= cover value, covers feasible).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "companion/setcover/cft.h"
#include "tests/companion/setcover/ScpProblems.h"
#include "tests/companion/setcover/TestProblem.h"

using namespace setcover;
using scptest::TestProblem;

namespace {

// Outputs that CFT and threePhase write: the cover value (primal) with its 0/1 cover, and the
// lower bound (dual) with its multipliers u.
struct CftRun {
  double primal = 1e20, dual = -1e20;
  std::vector<double> cover, u;
};

// CFT with the objects cft_heuristic builds.
CftRun runCft(SetCover& model, double timeLimit, int maxRounds) {
  // runCft and RoundLimitZeroIsOneThreePhaseCall build these same three objects with the same
  // arguments, so that test can compare the two runs call for call.
  HybridSubgradient direction(1.5);
  PolyakStep step(1000, 2.0);
  Subgradient driver(10000, 20);
  // stop is passed by reference, but no test reads its value after the run.
  int stop = 0;
  CftRun r;
  CFT(model, direction, step, driver, stop, r.primal, r.dual, r.cover, r.u, timeLimit, maxRounds, nullptr);
  return r;
}

// Solves the MIP exactly on one thread and returns its objective. The checks use EXPECT, not
// ASSERT, so a failed solve still returns a value: v stays 0 if the objective query fails, and the
// later bound checks then report against that.
double exactOptimum(TestProblem& p) {
  mip::mipc_set_int_param(p.env, mip::MIPC_THREADS, 1);
  EXPECT_EQ(mip::mipc_mip_opt(p.env, p.lp), 0);
  EXPECT_EQ(mip::mipc_get_stat(p.env, p.lp), mip::MIPC_STAT_OPTIMAL);
  double v = 0;
  EXPECT_EQ(mip::mipc_get_objval(p.env, p.lp, &v), 0);
  return v;
}

}  // namespace

// With both flags false, nextFixFraction walks from 0.3 through a fixed cycle. Its twelfth value
// (index 11) is about 0.856, and the thirteenth is 0.3 again. Setting either flag restarts the
// cycle at 0.3 from any value.
TEST(Cft, FixFractionRunsATwelveValueCycle) {
  std::vector<double> seen;
  double pi = 0.3;
  // Thirteen values are recorded so that seen[12] shows the return to the starting 0.3.
  for (int k = 0; k < 13; ++k) {
    seen.push_back(pi);
    pi = nextFixFraction(pi, false, false);
  }
  EXPECT_NEAR(seen[11], 0.855935011833, 1e-12);
  EXPECT_DOUBLE_EQ(seen[12], 0.3);
  EXPECT_DOUBLE_EQ(nextFixFraction(0.5, true, false), 0.3);
  EXPECT_DOUBLE_EQ(nextFixFraction(0.5, false, true), 0.3);
}

// With round limit 0, CFT must match one direct threePhase call exactly: the same primal and dual,
// the same number of evaluations and the same random state. So CFT adds no evaluations or draws of
// its own at that limit. The time limit of 1e9 keeps the deadline out of play.
TEST(Cft, RoundLimitZeroIsOneThreePhaseCall) {
  const auto data = scptest::randomScp(60, 200, 0.05, true, 11);
  int status = 0;
  mip::MipcEnv* env = mip::mipc_open_env(&status);
  mip::MipcProb* lp = scptest::loadScp(env, data);
  // Each run gets its own SetCover over the same problem, with separate counters and generators.
  // Both start from the fixed seed that construction applies.
  SetCover viaCft(env, lp), direct(env, lp);
  const CftRun r = runCft(viaCft, 1e9, 0);

  HybridSubgradient direction(1.5);
  PolyakStep step(1000, 2.0);
  Subgradient driver(10000, 20);
  CftRun d;
  threePhase(direct, direction, step, driver, {}, d.primal, d.dual, d.cover, d.u);
  // The comparison is exact, not approximate: both paths must perform the identical sequence of
  // floating-point operations.
  EXPECT_EQ(r.primal, d.primal);
  EXPECT_EQ(r.dual, d.dual);
  EXPECT_EQ(viaCft.evalCalls, direct.evalCalls);
  EXPECT_EQ(viaCft.rngState(), direct.rngState());
  mip::mipc_free_prob(env, &lp);
  mip::mipc_close_env(&env);
}

TEST(Cft, ClosedGapStopsAndDeadlineHoldsBetweenPhases) {
  // Disjoint rows with one column each: the first subgradient phase closes the gap.
  TestProblem easy;
  // Each row has a single column, at costs 2, 3 and 4. Every column is therefore forced, and the
  // optimum is 2 + 3 + 4 = 9.
  easy.cols({2, 3, 4});
  easy.cover({0});
  easy.cover({1});
  easy.cover({2});
  SetCover model(easy.env, easy.lp);
  const CftRun r = runCft(model, 1e9, -1);
  // The cover value is exact. The dual comes from subgradient steps, so it only needs to be within
  // 1e-6 of 9.
  EXPECT_DOUBLE_EQ(r.primal, 9);
  EXPECT_NEAR(r.dual, 9, 1e-6);
  EXPECT_EQ(r.cover, (std::vector<double>{1, 1, 1}));

  // With no time at all the run keeps its first greedy cover and evaluates nothing.
  const auto data = scptest::randomScp(300, 3000, 0.02, false, 5);
  int status = 0;
  mip::MipcEnv* env = mip::mipc_open_env(&status);
  mip::MipcProb* lp = scptest::loadScp(env, data);
  SetCover big(env, lp);
  // With a time limit of 0, the deadline check between phases stops the run right after the first
  // greedy cover. That cover must still be feasible, and primal must equal its cost.
  const CftRun late = runCft(big, 0.0, -1);
  EXPECT_EQ(big.evalCalls, 0);
  EXPECT_EQ(big.greedyCalls, 1);
  EXPECT_TRUE(scptest::covers(data, late.cover));
  EXPECT_DOUBLE_EQ(scptest::costOf(data, late.cover), late.primal);
  mip::mipc_free_prob(env, &lp);
  mip::mipc_close_env(&env);
}

// cft_heuristic must return 0 and leave x and value at their sentinel 7 in two cases: when
// SetCover rejects the model (the equality row), and when no cover exists (a row with no column).
TEST(Cft, HeuristicEntryPointReturnsZeroOnBadModels) {
  struct Case {
    const char* name;
    void (*build)(TestProblem&);
  };
  const Case cases[] = {
      {"equality row", [](TestProblem& p) { p.cols({1, 1}); p.row({0, 1}, {1, 1}, 'E', 1); }},
      {"row without columns (no cover exists)", [](TestProblem& p) { p.cols({1}); p.cover({0}); p.row({}, {}, 'G', 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestProblem p;
    c.build(p);
    double x[2] = {7, 7}, value = 7;
    EXPECT_EQ(cft_heuristic(p.env, p.lp, 1e20, 5, 10, x, &value), 0);
    EXPECT_EQ(x[0], 7);
    EXPECT_EQ(value, 7);
  }
}

// Ten generated problems: five shapes with two seeds each. Every problem is solved exactly, then
// the heuristic is checked against that optimum. Its dual must not exceed the optimum and its
// primal must not fall below it, both within 1e-6. Its cover must be feasible and cost exactly
// primal.
TEST(Cft, GeneratedProblemsAgainstExactOptima) {
  struct Case {
    int rows, cols;
    double density;
    bool weighted;
    int plant;
  };
  const Case cases[] = {
      {30, 80, 0.08, true, 0}, {40, 120, 0.05, true, 0}, {40, 100, 0.06, false, 0},
      {50, 150, 0.04, true, 6}, {25, 60, 0.1, false, 4},
  };
  // seed is incremented in the inner loop's step, so the ten problems use seeds 1 through 10.
  int seed = 1;
  for (const auto& c : cases) {
    for (int rep = 0; rep < 2; ++rep, ++seed) {
      SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols) + " seed " + std::to_string(seed));
      const auto data = scptest::randomScp(c.rows, c.cols, c.density, c.weighted, seed, c.plant);
      TestProblem exact;
      // The TestProblem's own problem is freed and replaced by the generated one, keeping its
      // environment.
      mip::mipc_free_prob(exact.env, &exact.lp);
      exact.lp = scptest::loadScp(exact.env, data);
      const double opt = exactOptimum(exact);

      // A second environment and problem serve the heuristic runs, separate from the one the MIP
      // solve worked on.
      TestProblem p;
      mip::mipc_free_prob(p.env, &p.lp);
      p.lp = scptest::loadScp(p.env, data);
      SetCover model(p.env, p.lp);
      const CftRun r = runCft(model, 1e9, 50);
      EXPECT_LE(r.dual, opt + 1e-6);
      EXPECT_GE(r.primal, opt - 1e-6);
      EXPECT_TRUE(scptest::covers(data, r.cover));
      EXPECT_NEAR(scptest::costOf(data, r.cover), r.primal, 1e-9);
      // A heuristic: the benchmark reports the gaps (1 % is its target); 5 % here flags breakage.
      EXPECT_LE(r.primal, opt * 1.05 + 1e-9) << "optimum " << opt << " dual " << r.dual << " evals " << model.evalCalls;

      std::vector<double> x(data.cols, -1);
      double value = 0;
      // ASSERT ends this case if no cover is found, because x would still hold -1 and the coverage
      // checks would be meaningless.
      ASSERT_EQ(cft_heuristic(p.env, p.lp, 1e20, 3, 1e9, x.data(), &value), 1);
      EXPECT_TRUE(scptest::covers(data, x));
      EXPECT_NEAR(scptest::costOf(data, x), value, 1e-9);
      // The entry point's value is only checked against the optimum, not held to the 5 % margin
      // used for runCft.
      EXPECT_GE(value, opt - 1e-6);
    }
  }
}

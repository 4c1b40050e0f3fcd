// Subgradient machinery: direction policies, the Polyak step and the driver's policy test.
#include <gtest/gtest.h>

#include <vector>

#include "companion/setcover/subgradient.h"

using namespace setcover;

namespace {

// phi(u) = slope * u on one non-negative multiplier (s = slope); fails from call `failAt` on.
struct LinearOracle : Evaluator {
  double slope;
  int calls = 0;
  int failAt;
  explicit LinearOracle(double slope, int failAt = -1) : slope(slope), failAt(failAt) { domain.push("r", 'P', 0); }
  bool eval(const std::vector<double>& u, std::vector<double>& s, double& phi) override {
    if (failAt >= 0 && calls >= failAt) return false;
    ++calls;
    s.assign(1, slope);
    phi = slope * u[0];
    return true;
  }
};

}  // namespace

TEST(Directions, DeflectionThresholdAndHybridProjection) {
  DualDomain dom;
  dom.push("a", 'P', 0), dom.push("b", 'F', 0);
  const std::vector<double> u = {1, 1};
  std::vector<double> d(2);
  DeflectedSubgradient deflected(1.5);
  deflected.lastDir = {1, 0};
  deflected(dom, u, 0, {-1e-7, 1}, d);
  EXPECT_EQ(d, (std::vector<double>{-1e-7, 1}));  // not obtuse enough: plain subgradient
  deflected.lastDir = {1, 0};
  deflected(dom, u, 0, {-1e-5, 1}, d);
  EXPECT_NEAR(d[0], -1e-5 + 1.5e-5, 1e-15);
  EXPECT_EQ(d, deflected.lastDir);
  deflected.backtrack();
  EXPECT_TRUE(deflected.lastDir.empty());

  HybridSubgradient hybrid(1.5);
  hybrid.lastDir = {3, 3};
  hybrid(dom, {0, 1}, 0, {-0.5, 2}, d);  // leaves the domain at u_0 = 0
  EXPECT_EQ(d, (std::vector<double>{0, 2}));
  EXPECT_EQ(hybrid.lastDir, (std::vector<double>{3, 3}));  // neither used nor changed
  hybrid(dom, {1, 1}, 0, {-0.5, 2}, d);
  EXPECT_EQ(hybrid.lastDir, d);
}

TEST(PolyakStep, CapsAndZeroDirection) {
  struct Case {
    double ub, phi, lambda;
    std::vector<double> d;
    double expected;
  };
  const std::vector<Case> cases = {
      {0.5, -100, 2, {1}, 0.1},          // |UB| < 1: cap 0.1
      {-200, -10000, 2, {1}, 20},        // cap 0.1 |UB|
      {100, 90, 0.5, {2}, 0.5 * 10 / 4}, // below the cap
      {100, 90, 2, {0.0005}, 0},         // zero direction
      {100, 120, 2, {1}, -40},           // phi above UB: negative step (the driver stops)
  };
  for (const auto& c : cases) {
    PolyakStep step(c.ub, c.lambda);
    EXPECT_DOUBLE_EQ(step({0}, c.phi, c.d, c.d), c.expected) << c.ub << " " << c.phi;
  }
  PolyakStep step(1, 1.6);
  step.bonus();
  EXPECT_DOUBLE_EQ(step.lambda, 2.0);
  step.backtrack();
  EXPECT_DOUBLE_EQ(step.lambda, 1.0);
}

TEST(SubgradientDriver, PolicyTestOnlyAtPeriodMultiples) {
  // Ten iterations with period 20: only the test at iteration 0, always a bonus.
  // With slope 0.01 every step moves u by 1 (the cap 0.1 |UB| = 100 times d = 0.01).
  LinearOracle slow(0.01);
  HybridSubgradient dir(1.5);
  PolyakStep step(1000, 0.1);
  Subgradient driver(10, 20);
  std::vector<double> u = {1};
  driver(slow, dir, step, u);
  EXPECT_EQ(driver.iterations, 10);
  EXPECT_DOUBLE_EQ(step.lambda, 0.15);

  // A value rising by more than 1 % over the call backtracks at iteration 20: bonus, then half.
  LinearOracle rising(0.01);
  PolyakStep step2(1000, 0.1);
  HybridSubgradient dir2(1.5);
  Subgradient driver2(21, 20);
  std::vector<double> v = {1};
  EXPECT_TRUE(driver2(rising, dir2, step2, v));
  EXPECT_DOUBLE_EQ(step2.lambda, 0.075);
  EXPECT_EQ(driver2.iterations, 21);
  EXPECT_EQ(v, driver2.bestU);
  EXPECT_DOUBLE_EQ(v[0], 21);
  EXPECT_DOUBLE_EQ(driver2.bestPhi, 0.01 * v[0]);
}

TEST(SubgradientDriver, StopsOnZeroStepAndFailedOracle) {
  // At u = 0 the subgradient -1 points out of the domain: projected to 0, step 0, stop.
  LinearOracle falling(-1.0);
  HybridSubgradient dir(1.5);
  PolyakStep step(1000, 2);
  Subgradient driver(100, 20);
  std::vector<double> u = {0};
  EXPECT_TRUE(driver(falling, dir, step, u));
  EXPECT_EQ(driver.iterations, 0);
  EXPECT_EQ(falling.calls, 1);

  LinearOracle broken(1.0, 0);
  Subgradient driver2(100, 20);
  std::vector<double> v = {1};
  testing::internal::CaptureStdout();
  EXPECT_FALSE(driver2(broken, dir, step, v));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Problems inside oracle!\n");
  EXPECT_DOUBLE_EQ(driver2.bestPhi, -1e20);

  int stopFlag = 1;
  LinearOracle any(1.0);
  Subgradient stopped(100, 20, &stopFlag);
  EXPECT_TRUE(stopped(any, dir, step, v));
  EXPECT_EQ(any.calls, 0);
}

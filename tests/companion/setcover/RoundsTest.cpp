// The set-covering rounds of the companion solver: which model rows become covering rows, the
// shuffle, and the level switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <vector>

#include "companion/SetCoverRounds.h"
#include "tests/companion/setcover/TestProblem.h"

namespace stein {
namespace {

using scptest::TestProblem;

// Columns: y0 (cost 1) and y1 (cost 2) free binaries, y2 a binary fixed at 1 (cost 5), c3 a
// continuous column 0..10 (cost 0). One row per case.
void companionColumns(TestProblem& p) {
  // Costs 1, 2, 5 with lower bounds 0, 0, 1 and upper bounds all 1. This makes y2 the column fixed
  // at 1.
  p.cols({1, 2, 5}, {0, 0, 1}, {1, 1, 1});
  const double obj = 0, lb = 0, ub = 10;
  const char type = 'C';
  // The continuous column c3 is added separately, with type 'C' and bounds 0..10.
  mip::mipc_new_cols(p.env, p.lp, 1, &obj, &lb, &ub, &type, nullptr);
}

// Each case adds one row to the companion columns. solve_setcovering_relaxation returns 1 and
// writes x and value only when that row becomes a covering row. For example, with y0 + y1 >= 1 the
// cheap y0 (cost 1) is chosen, plus the fixed y2 (cost 5), giving value 6. When y1 alone must
// cover, the value is 2 + 5 = 7. In every result-0 case, x and value must keep their sentinel 7.
TEST(SetCoverRounds, RowsThatReduceToCoveringRows) {
  struct Case {
    const char* name;
    std::vector<int> ind;
    std::vector<double> val;
    char sense;
    double rhs;
    int result;
    std::vector<double> x;  // when result is 1
    double value;
  };
  const std::vector<Case> cases = {
      {"y0 + y1 >= 1", {0, 1}, {1, 1}, 'G', 1, 1, {1, 0, 1, 0}, 6},
      {"coefficient 2 leaves the row out", {0, 1}, {1, 2}, 'G', 1, 0, {}, 0},
      {"only negative entries: empty row", {0, 1}, {-1, -1}, 'G', -1, 0, {}, 0},
      {"-y0 - y1 <= -1 is a covering row", {0, 1}, {-1, -1}, 'L', -1, 1, {1, 0, 1, 0}, 6},
      {"met by the fixed column: rhs 0", {0, 2}, {1, 1}, 'G', 1, 0, {}, 0},
      {"rhs 3 is clamped to 1", {0, 1}, {1, 1}, 'G', 3, 1, {1, 0, 1, 0}, 6},
      {"rhs 0.5 is left out", {1}, {1}, 'G', 0.5, 0, {}, 0},
      {"coefficient 0.5 becomes 1", {1}, {0.5}, 'G', 1, 1, {0, 1, 1, 0}, 7},
      {"a continuous column folds at its bound", {1, 3}, {1, 1}, 'G', 1, 1, {0, 1, 1, 0}, 7},
      {"an equality row counts as >=", {0, 1}, {1, 1}, 'E', 1, 1, {1, 0, 1, 0}, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestProblem p;
    companionColumns(p);
    p.row(c.ind, c.val, c.sense, c.rhs);
    // Sentinel values that reveal any write by a call returning 0.
    std::vector<double> x(4, 7.0);
    double value = 7;
    ASSERT_EQ(solve_setcovering_relaxation(p.env, p.lp, 1e20, 5, 10, x.data(), &value), c.result);
    if (c.result == 1) {
      EXPECT_EQ(x, c.x);
      EXPECT_DOUBLE_EQ(value, c.value);
    } else {
      EXPECT_EQ(x, std::vector<double>(4, 7.0));
      EXPECT_EQ(value, 7);
    }
  }

  // No free column at all.
  TestProblem fixedOnly;
  // Column 0 is fixed at 1 and column 1 at 0. No column is left free, so the call returns 0.
  fixedOnly.cols({1, 1}, {1, 0}, {1, 0});
  fixedOnly.cover({0, 1});
  double x[2] = {7, 7}, value = 7;
  EXPECT_EQ(solve_setcovering_relaxation(fixedOnly.env, fixedOnly.lp, 1e20, 5, 10, x, &value), 0);
}

// Sizes 0 and 1 test the empty and trivial edge cases. After shake, sorting the array must give
// back 0..n-1 exactly.
TEST(SetCoverRounds, ShakeKeepsAPermutation) {
  for (int n : {0, 1, 2, 17}) {
    std::vector<int> p(n);
    std::iota(p.begin(), p.end(), 0);
    shake(n, p.data());
    std::vector<int> sorted = p;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> expected(n);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(sorted, expected);
  }
}

// With heu_levels[7] at 0, do_cft_heuristic must leave the engine untouched. The cutoff parameter
// must stay at 42, and no lazy callback may be installed.
TEST(SetCoverRounds, LevelWithoutRoundsLeavesTheEngineAlone) {
  TestProblem p;
  p.cols({1});
  p.cover({0});
  mip::mipc_set_dbl_param(p.env, mip::MIPC_CUTUP, 42.0);
  instance inst;
  inst.heu_levels[7] = 0;
  do_cft_heuristic(p.env, p.lp, &inst);
  double cutup = 0;
  mip::mipc_get_dbl_param(p.env, mip::MIPC_CUTUP, &cutup);
  EXPECT_EQ(cutup, 42.0);
  mip::MipcLazyCallback fn = nullptr;
  void* handle = nullptr;
  mip::mipc_get_lazy_callback(p.env, &fn, &handle);
  EXPECT_EQ(fn, nullptr);
}

}  // namespace
}  // namespace stein

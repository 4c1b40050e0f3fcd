// SetCover: construction checks with their exact texts, the generator, and the Lagrangian
// operations (eval, rcf, greedy, oneOpt) and fixing helpers on hand-made problems.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>

#include "companion/setcover/setcover.h"
#include "tests/companion/setcover/TestProblem.h"

using setcover::SetCover;
using scptest::TestProblem;

namespace {

// One constructor case: a name, a builder for the problem, and the expected exception text.
struct BuildCase {
  const char* name;
  std::function<void(TestProblem&)> build;
  const char* error;  // nullptr: accepted
};

}  // namespace

// Constructor checks throw std::runtime_error with exact texts. Column bounds are checked before
// rows, and the first offending row decides the message. A '<=' row with a negative rhs is negated
// first. So -x1 - x2 <= -1 becomes x1 + x2 >= 1 and is accepted. By contrast, x1 + x2 <= -1
// becomes -x1 - x2 >= 1 and fails the matrix check.
TEST(SetCoverBuild, ChecksColumnsThenRowsWithExactTexts) {
  const std::vector<BuildCase> cases = {
      // A '<=' row with a negative right-hand side is turned around before the '>=' checks.
      {"x1 + x2 <= -1", [](TestProblem& p) { p.cols({1, 1}); p.row({0, 1}, {1, 1}, 'L', -1); },
       "This is not a set covering problem (non binary matrix)"},
      {"-x1 - x2 <= -1 is turned", [](TestProblem& p) { p.cols({1, 1}); p.row({0, 1}, {-1, -1}, 'L', -1); }, nullptr},
      {"-x1 - x2 <= -2 turned, rhs 2", [](TestProblem& p) { p.cols({1, 1}); p.row({0, 1}, {-1, -1}, 'L', -2); },
       "This is not a set covering problem (rhs != 1)"},
      {"x1 + x2 <= 1", [](TestProblem& p) { p.cols({1, 1}); p.row({0, 1}, {1, 1}, 'L', 1); },
       "This is not a set covering problem (<= constraint)"},
      {"x1 + 2 x2 >= 1", [](TestProblem& p) { p.cols({1, 1}); p.row({0, 1}, {1, 2}, 'G', 1); },
       "This is not a set covering problem (non binary matrix)"},
      {"x1 + x2 >= 2", [](TestProblem& p) { p.cols({1, 1}); p.row({0, 1}, {1, 1}, 'G', 2); },
       "This is not a set covering problem (rhs != 1)"},
      {"x1 + x2 = 1", [](TestProblem& p) { p.cols({1, 1}); p.row({0, 1}, {1, 1}, 'E', 1); },
       "This is not a set covering problem (equality constraint)"},
      {"bounds 0..2", [](TestProblem& p) { p.cols({1, 1}, {0, 0}, {1, 2}); p.cover({0, 1}); },
       "This is not a set covering problem (non binary variables)"},
      {"bounds -1..1", [](TestProblem& p) { p.cols({1, 1}, {-1, 0}, {1, 1}); p.cover({0, 1}); },
       "This is not a set covering problem (non binary variables)"},
      {"bounds 1..1", [](TestProblem& p) { p.cols({1, 1}, {1, 0}, {1, 1}); p.cover({0, 1}); },
       "No support for unshifted variables (yet): lower bound must be zero"},
      {"bounds 0..0 pass", [](TestProblem& p) { p.cols({1, 1}, {0, 0}, {0, 1}); p.cover({0, 1}); }, nullptr},
      {"columns are checked before rows",
       [](TestProblem& p) { p.cols({1, 1}, {0, 0}, {2, 1}); p.row({0, 1}, {1, 1}, 'E', 1); },
       "This is not a set covering problem (non binary variables)"},
      {"first offending row decides",
       [](TestProblem& p) { p.cols({1, 1}); p.row({0}, {1}, 'G', 2); p.row({1}, {1}, 'E', 1); },
       "This is not a set covering problem (rhs != 1)"},
      {"empty >= row passes", [](TestProblem& p) { p.cols({1, 1}); p.row({}, {}, 'G', 1); }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestProblem p;
    c.build(p);
    // For accepted cases, construction only has to not throw.
    if (!c.error) {
      EXPECT_NO_THROW(SetCover(p.env, p.lp));
      continue;
    }
    // Catching here lets each case report its own wrong text. ADD_FAILURE marks a case that
    // constructed without throwing.
    try {
      SetCover model(p.env, p.lp);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

TEST(SetCoverBuild, ObjectiveSenseIsCheckedFirstAndQueriesCarryTheirLine) {
  TestProblem p;
  p.cols({1});
  p.cover({0});
  // The engine only minimises; a problem that cannot answer the sense query fails the assertion.
  try {
    // A null problem cannot answer the objective-sense query. The failed assertion comes back as
    // std::logic_error, with the text naming "setcover:73".
    SetCover model(p.env, nullptr);
    ADD_FAILURE();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "setcover:73: assertion 'CPXgetobjsen(env, lp) == CPX_MIN' failed");
  }
}

TEST(SetCoverBuild, StateAfterConstruction) {
  TestProblem p;
  p.cols({1, 2.5, 0});
  p.row({0, 1}, {1, 1}, 'G', 1, "first");
  p.row({1, 2}, {1, 1}, 'G', 1, "second");
  SetCover model(p.env, p.lp);
  EXPECT_EQ(model.numRows(), 2);
  EXPECT_EQ(model.numCols(), 3);
  // No multipliers are applied yet, so each reduced cost equals its column cost.
  EXPECT_EQ(model.reducedCosts(), model.costs());
  ASSERT_EQ(model.domain.size(), 2u);
  EXPECT_EQ(model.domain.name(0), "first");
  EXPECT_EQ(model.domain.name(1), "second");
  EXPECT_EQ(model.domain.type(1), 'P');
  // The seed advanced by 1000 draws: the model's first draw is the 1001st number after the seed.
  std::minstd_rand0 reference(20130717);
  reference.discard(999);
  EXPECT_EQ(model.rngState(), reference());

  // Rows added without names give empty domain names.
  TestProblem unnamed;
  unnamed.cols({1});
  unnamed.cover({0});
  SetCover plain(unnamed.env, unnamed.lp);
  EXPECT_EQ(plain.domain.name(0), "");
}

// checkSol is true only when every row has a chosen column. A row with no columns makes every x
// fail, even all ones.
TEST(SetCoverBuild, CheckSolAndEmptyRow) {
  TestProblem p;
  p.cols({1, 1});
  p.cover({0});
  p.cover({1});
  SetCover model(p.env, p.lp);
  EXPECT_FALSE(model.checkSol({0, 0}));
  EXPECT_FALSE(model.checkSol({1, 0}));
  EXPECT_TRUE(model.checkSol({1, 1}));

  TestProblem e;
  e.cols({1});
  e.cover({0});
  e.row({}, {}, 'G', 1);
  SetCover withEmpty(e.env, e.lp);
  EXPECT_FALSE(withEmpty.checkSol({1}));
}

// With caps of 2 rows and 2 columns, row 2 and column 2 are dropped. Row 0 keeps only column 0 and
// row 1 only column 1. So (1, 1) covers and (1, 0) does not.
TEST(SetCoverBuild, CapsKeepTheFirstRowsAndColumns) {
  TestProblem p;
  p.cols({1, 1, 1});
  p.cover({0, 2});
  p.cover({1, 2});
  p.cover({2});
  SetCover model(p.env, p.lp, 2, 2);
  EXPECT_EQ(model.numRows(), 2);
  EXPECT_EQ(model.numCols(), 2);
  EXPECT_TRUE(model.checkSol({1, 1}));
  EXPECT_FALSE(model.checkSol({1, 0}));
}

TEST(SetCoverBuild, WriteTurni) {
  TestProblem p;
  p.cols({1, 2.5});
  p.cover({0});
  p.cover({0, 1});
  SetCover model(p.env, p.lp);
  const std::string path = ::testing::TempDir() + "/turni.txt";
  model.writeTURNI(path);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // The first line holds two counts, both 2 here. Then each column gets a line with its cost, its
  // number of rows and its 1-based row indices. Column 1 (cost 2.5) covers row 2 only.
  EXPECT_EQ(text.str(), "2 2\n1 2 1 2\n2.5 1 2\n");
  std::remove(path.c_str());
  // An unwritable path must not throw. Any exception would fail the test.
  model.writeTURNI("/nonexistent-dir/turni.txt");  // no file, no error
}

// Rows 0 and 1; column 0 covers both (cost 3), column 1 row 0 and column 2 row 1 (cost 1 each).
struct ThreeColumns : ::testing::Test {
  TestProblem p;
  // Column 0 covers both rows at cost 3. Columns 1 and 2 cover one row each at cost 1.
  void SetUp() override {
    p.cols({3, 1, 1});
    p.cover({0, 1});
    p.cover({0, 2});
  }
};

// At u = 0, columns 1 and 2 together cost 2, against 3 for column 0. picks lists them in index
// order.
TEST_F(ThreeColumns, GreedyPicksByScoreAndLowerIndexOnTies) {
  SetCover model(p.env, p.lp);
  std::vector<double> x;
  std::vector<int> picks;
  double value = 0;
  EXPECT_TRUE(model.greedy({0, 0}, x, value, picks));
  EXPECT_EQ(picks, (std::vector<int>{1, 2}));
  EXPECT_EQ(x, (std::vector<double>{0, 1, 1}));
  EXPECT_DOUBLE_EQ(value, 2);
}

// When column 0 is fixed in, greedy puts it in x without listing it in picks, so the value is 3.
// Once columns 0 and 2 are fixed out, row 1 cannot be covered. greedy then returns false, but x
// still keeps column 1 for row 0. Bounds read back afterwards must equal the ones last set, so
// greedy does not change them.
TEST_F(ThreeColumns, GreedyKeepsFixedColumnsAndFailsOnAFixedOutRow) {
  SetCover model(p.env, p.lp);
  std::vector<double> lb, ub, x;
  std::vector<int> picks;
  double value = 0;
  model.getBounds(lb, ub);
  lb[0] = 1;
  model.changeBounds(lb, ub);
  EXPECT_TRUE(model.greedy({0, 0}, x, value, picks));
  EXPECT_TRUE(picks.empty());
  EXPECT_EQ(x, (std::vector<double>{1, 0, 0}));
  EXPECT_DOUBLE_EQ(value, 3);

  lb[0] = 0, ub[0] = 0, ub[2] = 0;  // row 1 has no column left
  model.changeBounds(lb, ub);
  EXPECT_FALSE(model.greedy({0, 0}, x, value, picks));
  EXPECT_EQ(x, (std::vector<double>{0, 1, 0}));
  std::vector<double> lb2, ub2;
  model.getBounds(lb2, ub2);
  EXPECT_EQ(lb2, lb);
  EXPECT_EQ(ub2, ub);
}

TEST_F(ThreeColumns, EvalAtZeroAndRepeatedEval) {
  SetCover model(p.env, p.lp);
  std::vector<double> s;
  double phi = -1;
  // At u = 0 every reduced cost is positive, so no column is chosen. Each row's subgradient entry
  // is then 1, and phi is 0.
  EXPECT_TRUE(model.eval({0, 0}, s, phi));
  EXPECT_DOUBLE_EQ(phi, 0);
  EXPECT_EQ(s, (std::vector<double>{1, 1}));

  // u = (2, 2): reduced costs -1, -1, -1: every column at 1, phi = 4 - 3 = 1; column 0 is removed
  // as redundant (most expensive first), so rows are covered once.
  double phi1 = 0, phi2 = 0;
  std::vector<double> s1, s2;
  model.eval({2, 2}, s1, phi1);
  // Evaluating twice at the same u must give identical phi and subgradient: eval leaves no state
  // that changes a later result.
  model.eval({2, 2}, s2, phi2);
  EXPECT_DOUBLE_EQ(phi1, 1);
  EXPECT_DOUBLE_EQ(phi2, phi1);
  EXPECT_EQ(s1, (std::vector<double>{0, 0}));
  EXPECT_EQ(s2, s1);
  EXPECT_EQ(model.lagrangianX(), (std::vector<double>{0, 1, 1}));

  // Multipliers within 1e-9 of zero count for nothing.
  std::vector<double> rc;
  double sum = -1;
  // Row 0's multiplier of 1e-10 counts as 0, so the sum is 0.5. Reduced costs are then 3 - 0.5 =
  // 2.5 for column 0, 1 - 0 = 1 for column 1 and 1 - 0.5 = 0.5 for column 2.
  model.computeRedCosts({1e-10, 0.5}, rc, sum);
  EXPECT_DOUBLE_EQ(sum, 0.5);
  EXPECT_EQ(rc, (std::vector<double>{2.5, 1, 0.5}));

  // A u whose size does not match the row count fails the size assertion with a logic_error, whose
  // text names "setcover:221".
  try {
    model.eval({0}, s, phi);
    ADD_FAILURE();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "setcover:221: assertion 'u.size() == domain.size()' failed");
  }
}

TEST(SetCoverOps, ReducedCostFixingMargins) {
  // One row per column, so u_j alone sets the reduced cost c_j - u_j; L = sum u + sum of negatives.
  struct Case {
    double cost, u, ub;  // a single column covering a single row
    int fixedIn, fixedOut;
  };
  // L = u + min(0, c - u); gap = ub - L.
  const std::vector<Case> cases = {
      {0, 5, 4, 1, 0},     // rc -5, L = 0, gap 4: fixed in
      {5, 0, 4, 0, 1},     // rc 5, L = 0, gap 4: fixed out
      {4, 0, 4, 0, 0},     // rc 4 = gap: margin 1e-6, nothing
      {5, 0, 100, 0, 0},   // large gap
      {1, 1, 0, 0, 0},     // rc 0: skipped
  };
  for (const auto& c : cases) {
    TestProblem p;
    p.cols({c.cost});
    p.cover({0});
    SetCover model(p.env, p.lp);
    std::vector<double> lb, ub;
    model.getBounds(lb, ub);
    // rcf writes its fixes into the lb and ub passed in and returns how many columns it fixed.
    const int n = model.rcf({c.u}, c.ub, lb, ub);
    EXPECT_EQ(n, c.fixedIn + c.fixedOut) << c.cost << " " << c.u;
    EXPECT_EQ(lb[0], c.fixedIn);
    EXPECT_EQ(ub[0], 1 - c.fixedOut);
    std::vector<double> lb0, ub0;
    model.getBounds(lb0, ub0);
    EXPECT_EQ(lb0[0], 0);  // the model's own bounds are untouched
  }
}

// Two columns each cover both rows, and both start chosen. oneOpt must remove one, leaving value
// 2. Each row's cover entry falls by one. With second = 3, column 1 is the dearer one and is
// removed. With second = 2 both cost 2, and only the count and value are checked.
TEST(SetCoverOps, OneOptRemovesTheDearerDuplicate) {
  for (double second : {3.0, 2.0}) {
    TestProblem p;
    p.cols({2, second});
    p.cover({0, 1});
    p.cover({0, 1});
    SetCover model(p.env, p.lp);
    std::vector<double> x = {1, 1};
    zantrel::IndexSet cols(2);
    cols.add(0), cols.add(1);
    std::vector<int> cover = {1, 1};
    double value = 2 + second;
    model.oneOpt(x, cols, cover, value);
    EXPECT_EQ(cols.size(), 1);
    EXPECT_EQ(cover, (std::vector<int>{0, 0}));
    EXPECT_DOUBLE_EQ(value, 2);
    if (second == 3.0) {
      EXPECT_EQ(x, (std::vector<double>{1, 0}));
    }
  }
}

// The costs differ by 5e-7, which greedy treats as a tie, so the lower index, column 0, is picked.
TEST(SetCoverOps, GreedyTieWithinToleranceGoesToLowerIndex) {
  TestProblem p;
  p.cols({1 + 5e-7, 1});
  p.cover({0, 1});
  SetCover model(p.env, p.lp);
  std::vector<double> x;
  std::vector<int> picks;
  double value;
  EXPECT_TRUE(model.greedy({0}, x, value, picks));
  EXPECT_EQ(picks, std::vector<int>{0});
}

// Each row gets the minimum, over its columns, of cost divided by the number of rows that column
// covers. Row 0 gets min(4/3, 3/1) = 4/3, and row 1 gets 0 through column 2. The empty row gets
// 1e20. u is resized from 6 entries down to 4.
TEST(SetCoverOps, UStart) {
  TestProblem p;
  p.cols({4, 3, 0, 7});
  p.cover({0, 1});  // 4/3 (column 0 has 3 rows) against 3/1
  p.cover({0, 2});  // column 2 costs 0
  p.cover({0});
  p.row({}, {}, 'G', 1);  // no column
  SetCover model(p.env, p.lp);
  std::vector<double> u = {9, 9, 9, 9, 9, 9};
  model.uStart(u);
  ASSERT_EQ(u.size(), 4u);
  EXPECT_DOUBLE_EQ(u[0], 4.0 / 3);
  EXPECT_DOUBLE_EQ(u[1], 0);
  EXPECT_DOUBLE_EQ(u[2], 4.0 / 3);
  EXPECT_DOUBLE_EQ(u[3], 1e20);
}

// Each row takes two draws, six in all for three rows, even when its multiplier ends up 0. Nonzero
// multipliers are scaled into [0.9, 1.1) of their value. Once every column is fixed at 1, every
// row is covered and all multipliers become 0, yet the draw count is unchanged.
TEST(SetCoverOps, PerturbeDrawsTwicePerRowAndZeroesCoveredRows) {
  TestProblem p;
  p.cols({1, 1, 1});
  p.cover({0, 1});
  p.cover({1, 2});
  p.cover({2});
  SetCover model(p.env, p.lp);
  // Returns the state reached after the given number of steps from the given state.
  auto advanced = [](std::uint32_t state, int draws) {
    std::minstd_rand0 g(state);
    g.discard(draws - 1);
    return static_cast<std::uint32_t>(g());
  };
  std::vector<double> u = {1, 2, 0};
  std::uint32_t before = model.rngState();
  model.perturbe(u);
  EXPECT_EQ(model.rngState(), advanced(before, 6));
  EXPECT_GE(u[0], 0.9);
  EXPECT_LT(u[0], 1.1);
  EXPECT_GE(u[1], 1.8);
  EXPECT_LT(u[1], 2.2);
  EXPECT_EQ(u[2], 0);

  std::vector<double> lb, ub;
  model.getBounds(lb, ub);
  lb = {1, 1, 1};
  model.changeBounds(lb, ub);
  u = {1, 2, 3};
  before = model.rngState();
  model.perturbe(u);
  EXPECT_EQ(u, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(model.rngState(), advanced(before, 6));
}

TEST(SetCoverOps, SelectToFixCounts) {
  // Ten rows, column k covers row k alone (cost 1); all chosen, u = 1: every delta is 0.
  TestProblem p;
  std::vector<double> cost(10, 1.0);
  p.cols(cost);
  for (int i = 0; i < 10; ++i) p.cover({i});
  SetCover model(p.env, p.lp);
  const std::vector<double> x(10, 1.0), u(10, 1.0);
  struct Case {
    double pi;
    std::size_t expected;
  };
  // All ten scores are equal. A fraction of 0.25 of ten selects three, 0 still selects one, and 1
  // selects all ten.
  for (const Case& c : {Case{0.3, 3}, Case{0.25, 3}, Case{0.0, 1}, Case{1.0, 10}}) {
    std::vector<int> toFix;
    model.selectToFix(x, u, toFix, c.pi);
    EXPECT_EQ(toFix.size(), c.expected) << c.pi;
    // Equal scores: increasing column index.
    for (std::size_t k = 0; k < toFix.size(); ++k) EXPECT_EQ(toFix[k], int(k));
  }
  const std::uint32_t before = model.rngState();
  std::vector<int> toFix = {7};
  // With no column chosen there is nothing to fix. toFix is cleared, dropping the 7 it held, and
  // no random draws are made.
  model.selectToFix(std::vector<double>(10, 0.0), u, toFix, 0.3);
  EXPECT_TRUE(toFix.empty());
  EXPECT_EQ(model.rngState(), before);
}

// The set-covering toolbox: index set, dense and sparse helpers, the iteration display and the
// multiplier domain.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <vector>

#include "companion/setcover/domain.h"
#include "companion/setcover/utils/display.h"
#include "companion/setcover/utils/index_partition.h"
#include "companion/setcover/utils/machine_utils.h"
#include "companion/setcover/utils/maths.h"

namespace {

// Tests for the set-covering utilities: the index set, the dense and sparse vector helpers, the
// iteration display, the multiplier domain and the clock. Each test builds a small object, drives
// it through a few calls, and compares the result with literal vectors, strings or assertion
// messages. The index set is compared in iteration order, so the tests check the order as well as
// the contents. Assertion failures surface as std::logic_error, whose text the tests match word
// for word.
std::vector<int> members(const zantrel::IndexSet& s) {
  std::vector<int> out;
  for (int i : s.members()) out.push_back(i);
  return out;
}

// Returns the message of an exception of type E, or "(nothing)" when f returns normally. Any other
// exception type is not caught here and fails the test.
template <class E, class F>
std::string thrown(F f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "(nothing)";
}

}  // namespace

TEST(IndexSet, InsertionOrderRemovalAndErrors) {
  zantrel::IndexSet s(5);
  s.add(3), s.add(1), s.add(2);
  // Removing 1 leaves 3 and 2 in their original insertion order.
  s.remove(1);
  EXPECT_EQ(members(s), (std::vector<int>{3, 2}));
  s.remove(4);  // absent: no change
  EXPECT_EQ(s.size(), 2);
  EXPECT_TRUE(s.has(3));
  EXPECT_FALSE(s.has(1));
  // A re-added index goes to the end: members come back in insertion order, not index order.
  s.add(1);
  EXPECT_EQ(members(s), (std::vector<int>{3, 2, 1}));
  // The expected texts name the source file and the line of each assertion, so they must change
  // whenever those lines move.
  EXPECT_EQ(thrown<std::logic_error>([&] { s.add(3); }), "utils/index_partition:183: assertion '!has(index)' failed");
  EXPECT_EQ(thrown<std::logic_error>([&] { s.add(5); }),
            "utils/index_partition:182: assertion 'index >= 0 && index < numIndices' failed");
  EXPECT_EQ(thrown<std::logic_error>([&] { s.remove(-1); }),
            "utils/index_partition:206: assertion 'index >= 0 && index < numIndices' failed");
  s.clear();
  EXPECT_EQ(s.size(), 0);
  EXPECT_TRUE(members(s).empty());
  s.add(4);
  EXPECT_EQ(members(s), std::vector<int>{4});
}

TEST(DenseHelpers, Table) {
  const double a[] = {1, 0, 1}, b[] = {0, 1, 0}, c[] = {0, 0, 1};
  EXPECT_TRUE(zantrel::disjoint(a, b, 3));
  EXPECT_FALSE(zantrel::disjoint(a, c, 3));
  // q differs from p by 1e-7 and still compares equal, so lexComp works within a tolerance; r is 1
  // larger and gives -1 or 1.
  const double p[] = {1, 2}, q[] = {1, 2 + 1e-7}, r[] = {1, 3};
  EXPECT_EQ(zantrel::lexComp(p, q, 2), 0);
  EXPECT_EQ(zantrel::lexComp(p, r, 2), -1);
  EXPECT_EQ(zantrel::lexComp(r, p, 2), 1);
  // Blocks of eight plus a tail.
  std::vector<double> v(19), w(19);
  double expected = 0;
  // Nineteen entries make two blocks of eight plus a tail of three.
  for (int i = 0; i < 19; ++i) v[i] = i + 1, w[i] = 0.5 * i, expected += v[i] * w[i];
  EXPECT_DOUBLE_EQ(zantrel::dotProduct(v.data(), w.data(), 19), expected);
  EXPECT_DOUBLE_EQ(zantrel::euclidianNorm(b, 3), 1);
  std::vector<double> acc = {1, 1, 1};
  // acc gains 2 * a, so {1+2, 1+0, 1+2}.
  zantrel::accumulate(acc.data(), a, 3, 2.0);
  EXPECT_EQ(acc, (std::vector<double>{3, 1, 3}));
}

TEST(SparseVector, GatherKeepsOrderAndCopiesAreAligned) {
  std::vector<double> dense(2000, 0.0);
  // Only the first 1500 entries are nonzero, so gather keeps exactly those, at index k with value
  // k + 1.
  for (int j = 0; j < 1500; ++j) dense[j] = j + 1.0;
  zantrel::SparseVector s;
  s.gather(dense.data(), 2000);
  ASSERT_EQ(s.size(), 1500u);
  for (unsigned k = 0; k < s.size(); ++k) {
    ASSERT_EQ(s.index(k), int(k));
    ASSERT_EQ(s.value(k), k + 1.0);
  }
  zantrel::SparseVector t(s);
  EXPECT_TRUE(t == s);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(t.idx()) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(t.coef()) % 16, 0u);
  std::vector<double> back(2000, 7.0);
  // After scatter with true, back equals dense, including the 500 tail entries that held 7, so
  // those are reset to zero too.
  t.scatter(back.data(), 2000, true);
  EXPECT_EQ(back, dense);
  t.unscatter(back.data());
  EXPECT_EQ(back, std::vector<double>(2000, 0.0));
  zantrel::SparseVector empty;
  // Assigning an empty vector leaves no storage: the index array becomes null.
  t = empty;
  EXPECT_EQ(t.size(), 0u);
  EXPECT_EQ(t.idx(), nullptr);
}

TEST(IterationDisplay, PrintsOnlyWithColumns) {
  zantrel::IterationDisplay d;
  std::ostringstream none;
  d.printHeader(none);
  d.printIteration(none);
  EXPECT_EQ(none.str(), "");
  EXPECT_TRUE(d.addColumn("it", 0, 4));
  // A second column with an existing name is refused.
  EXPECT_FALSE(d.addColumn("it", 3, 4));
  EXPECT_TRUE(d.addColumn("phi", 5, 8));
  d.set("phi", 1.5, 2);
  std::ostringstream out;
  d.printHeader(out);
  d.printIteration(out);
  // Names and values are right-aligned to widths 4 and 8; the unset "it" prints as blanks and 1.5
  // prints with 2 decimals.
  EXPECT_EQ(out.str(), "  it     phi\n        1.50\n");
}

TEST(DualDomain, ProjectionsAndErrors) {
  setcover::DualDomain dom;
  dom.push("p", 'P', 0), dom.push("n", 'N', 0), dom.push("f", 'F', 0), dom.push("z", 'Z', 0);
  std::vector<double> u = {-1, 1, -1, 1};
  // P clamps to at least 0, N to at most 0, Z to 0, and F stays free: {-1, 1, -1, 1} becomes {0,
  // 0, -1, 0}.
  dom.project(u);
  EXPECT_EQ(u, (std::vector<double>{0, 0, -1, 0}));
  std::vector<double> d = {-0.5, 0.5, -0.5, 0.5};
  EXPECT_TRUE(dom.isDirectionInfeasible(u, d));
  dom.projectDirection(u, d);
  EXPECT_EQ(d, (std::vector<double>{0, 0, -0.5, 0}));
  EXPECT_FALSE(dom.isDirectionInfeasible(u, d));
  EXPECT_EQ(thrown<std::logic_error>([&] { dom.push("x", 'Q', 0); }),
            "domain:15: assertion '(type == 'P') || (type == 'N') || (type == 'F') || (type == 'Z')' failed");
  EXPECT_EQ(thrown<std::logic_error>([&] { dom.set(4, "x", 'P', 0); }), "domain:23: assertion 'i < uNames.size()' failed");
  std::vector<double> shortU = {0};
  EXPECT_EQ(thrown<std::logic_error>([&] { dom.project(shortU); }),
            "domain:46: assertion 'u.size() == uNames.size()' failed");
  EXPECT_EQ(thrown<std::logic_error>([&] { dom.projectDirection(u, shortU); }),
            "domain:58: assertion 'd.size() == uNames.size()' failed");
  // Entries added by resize get type 'F'.
  dom.resize(5);
  EXPECT_EQ(dom.type(4), 'F');
}

TEST(Clock, SecondIsMonotonic) {
  const double a = zantrel::second();
  const double b = zantrel::second();
  EXPECT_LE(a, b);
  EXPECT_GE(zantrel::gChrono().getCPUElapsed(), 0.0);
}

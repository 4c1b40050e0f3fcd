// Model editing, sorted queries and the LP writer.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "mip/Error.h"
#include "mip/Model.h"

using namespace mip;

namespace {

TEST(Model, RowsKeepHandlesAcrossRemovalAndSortOnRead)
{
  Model m;
  Col a = m.addBinary("a"), b = m.addBinary("b"), c = m.addContinuous("c", -1, 5);
  // The two terms in a merge into one entry of 3, and entries are read back sorted by column, so a
  // comes before c.
  Row r0 = m.addRow(term(c, 2) + term(a) + term(a, 2) >= 1.0, "r0");  // a merged to 3
  // An empty row with only an upper bound of 4.
  Row r1 = m.addRow(LinExpr{}, -kInf, 4.0);
  // The constant 3 moves to the right side: 5 - 3 = 2.
  Row r2 = m.addRow(term(b) + 3.0 <= 5.0, "r2");                        // constant moves: b <= 2
  // Single-coefficient edits in any order: the last write wins, a zero removes the entry.
  m.setCoef(r1, c, 1.0);
  m.setCoef(r1, a, 7.0);
  m.setCoef(r1, c, 4.0);
  m.setCoef(r1, b, 2.0);
  // Writing zero drops b from r1, leaving only a and c.
  m.setCoef(r1, b, 0.0);
  using E = std::vector<std::pair<Col, double>>;
  EXPECT_EQ(m.rowEntries(r0), (E{{a, 3.0}, {c, 2.0}}));
  EXPECT_EQ(m.rowEntries(r1), (E{{a, 7.0}, {c, 4.0}}));
  EXPECT_DOUBLE_EQ(m.rowUpper(r2), 2.0);
  // Column entries report row positions, not Row handles: r0 at 0 and r1 at 1.
  EXPECT_EQ(m.colEntries(a), (std::vector<std::pair<int, double>>{{0, 3.0}, {1, 7.0}}));
  // Five nonzeros: two in r0, two in r1, one in r2.
  EXPECT_EQ(m.numNonzeros(), 5);

  EXPECT_TRUE(m.removeRow(r1));
  EXPECT_FALSE(m.contains(r1));
  EXPECT_FALSE(m.removeRow(r1));  // removing an absent row is a no-op
  // Removing r1 shifts r2 from position 2 down to 1, while its handle stays valid.
  EXPECT_EQ(m.rowIndex(r2), 1);
  EXPECT_EQ(m.rowAt(1), r2);
  Row r3 = m.addRow(term(a) <= 1.0);
  EXPECT_NE(r3, r1);  // ids are never reused
  // The generated name is not derived from r3's current position, which is 2.
  EXPECT_EQ(m.displayName(r3), "c4");
  // Reading a removed row throws rather than returning a value.
  EXPECT_THROW(m.rowLower(r1), Error);

  // Rows r0, r2 and r3 now sit at positions 0 to 2; removing positions 1 through 2 leaves only r0.
  m.removeRows(1, 2);  // tail
  EXPECT_EQ(m.numRows(), 1);
  EXPECT_TRUE(m.contains(r0));
  EXPECT_FALSE(m.contains(r2));
}

TEST(Model, RevisionMovesWithEveryChange)
{
  Model m;
  auto rev = m.revision();
  Col a = m.addBinary();
  EXPECT_GT(m.revision(), rev);
  rev = m.revision();
  m.setBounds(a, 1, 1);
  EXPECT_GT(m.revision(), rev);
  rev = m.revision();
  Row r = m.addRow(term(a) >= 0.0);
  EXPECT_GT(m.revision(), rev);
  rev = m.revision();
  m.removeRow(r);
  EXPECT_GT(m.revision(), rev);
  rev = m.revision();
  Row d = m.addRow(term(a) >= 0.0);
  // This addRow moved the revision as well, so rev is read again before the flag change.
  EXPECT_FALSE(m.deferred(d));
  rev = m.revision();
  m.setDeferred(d, true);
  EXPECT_TRUE(m.deferred(d));
  EXPECT_GT(m.revision(), rev);
  rev = m.revision();
  m.setDeferred(d, true);  // no change
  EXPECT_EQ(m.revision(), rev);
  EXPECT_FALSE(m.leaving(d));
  m.setLeaving(d, true);
  EXPECT_TRUE(m.leaving(d));
  EXPECT_GT(m.revision(), rev);
  rev = m.revision();
  m.setLeaving(d, true);  // no change
  EXPECT_EQ(m.revision(), rev);
  (void)m.rowEntries(m.addRow(term(a) >= 0.0));
  rev = m.revision();
  (void)m.numNonzeros();  // queries do not count as changes
  EXPECT_EQ(m.revision(), rev);
}

TEST(Model, RemovingColumnsShiftsRowEntries)
{
  Model m;
  Col a = m.addBinary("a"), b = m.addBinary("b"), c = m.addBinary("c");
  Row r = m.addRow(term(a) + term(b, 2) + term(c, 3) >= 1.0);
  // The range is inclusive, so (b, b) removes only b.
  m.removeColumns(b, b);
  EXPECT_EQ(m.numCols(), 2);
  EXPECT_EQ(m.colName(1), "c");
  // Column handles are positions and shift down on removal, unlike row handles, so c's entry now
  // shows column 1.
  EXPECT_EQ(m.rowEntries(r), (std::vector<std::pair<Col, double>>{{a, 1.0}, {1, 3.0}}));
}

TEST(Model, LpFileKeepsNamesWithParenthesesAndCommas)
{
  Model m;
  Col y = m.addBinary("y(1)");
  Col x = m.addBinary("x(3,4)");
  Col f = m.addContinuous("f(3,4)", 0, 2.5);
  // The objective constant is written as a term on a column named Constant, bounded to 1 in the
  // Bounds section.
  m.setObjective(term(x, 2) + term(y, -1) + 7.0);
  m.addRow(term(x) - term(y) <= 0.0, "cpl(3,4)");
  // A range row is written as two rows carrying _lo and _up suffixes.
  m.addRow(range(1.0, term(x) + term(f), 3.0), "rng");
  // This unnamed third row is written under the generated name c3.
  m.addRow(term(f) == 1.0);
  const std::string path = std::string(VORNHALT_BINARY_DIR) + "/mip_model_test.lp";
  m.writeLp(path);
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  for (const char* want : {"Minimize", "obj: -y(1) + 2 x(3,4) + 7 Constant", "Subject To",
                           "cpl(3,4): -y(1) + x(3,4) <= 0", "rng_lo: x(3,4) + f(3,4) >= 1",
                           "rng_up: x(3,4) + f(3,4) <= 3", "c3: f(3,4) = 1", "Bounds",
                           "0 <= f(3,4) <= 2.5", "Constant = 1", "Binaries", "y(1) x(3,4)", "End"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  // A path that cannot be opened throws Error.
  EXPECT_THROW(m.writeLp("/nonexistent-dir/x.lp"), Error);
}

}  // namespace

// The MIP model: columns (0-1 and continuous), named rows, a minimised objective with a constant.
// It is the single source of truth; a Solver snapshots it at every solve. Edits happen between
// solves. A Model is used by one thread at a time (queries may sort rows lazily).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mip/LinExpr.h"
#include "mip/Types.h"

namespace mip {

class Model {
 public:
  Model() = default;

  // ---- columns ----
  // A 0-1 column (lb 0, ub 1, objective 0).
  Col addBinary(std::string name = {});
  // A continuous column with the given bounds and objective 0.
  Col addContinuous(std::string name, double lb, double ub);
  // Any column; a Binary column keeps the given bounds (they are clipped to [0,1] at solve time).
  Col addColumn(std::string name, double lb, double ub, double obj, ColType type);
  // Removes the columns first..last (inclusive); later columns move down, row entries follow.
  void removeColumns(Col first, Col last);

  int numCols() const { return static_cast<int>(cols_.size()); }
  const std::string& colName(Col c) const;
  void setColName(Col c, std::string name);
  ColType colType(Col c) const;
  void setColType(Col c, ColType t);
  // No lb <= ub check: a crossed pair is legal between solves and makes the problem infeasible.
  void setBounds(Col c, double lb, double ub);
  void setLower(Col c, double lb);
  void setUpper(Col c, double ub);
  double lower(Col c) const;
  double upper(Col c) const;

  // ---- objective (always minimised) ----
  // Replaces the whole objective: coefficients of columns not in `e` become 0.
  void setObjective(const LinExpr& e);
  void setObjCoef(Col c, double a);
  double objCoef(Col c) const;
  void setObjConstant(double k);
  double objConstant() const { return objConstant_; }
  // The objective as an expression (sorted terms and the constant).
  LinExpr objective() const;

  // ---- rows: lb <= sum a_j x_j <= ub ----
  // The expression's constant is moved into the bounds. Unnamed rows print as "c<id+1>".
  Row addRow(const LinExpr& e, double lb, double ub, std::string name = {});
  Row addRow(const Range& r, std::string name = {}) { return addRow(r.expr, r.lb, r.ub, std::move(name)); }
  // False (and no change) when the row is not in the model.
  bool removeRow(Row r);
  // Removes rows at positions first..last (inclusive); removing a tail is cheap.
  void removeRows(int first, int last);
  bool contains(Row r) const;

  int numRows() const { return static_cast<int>(rows_.size()); }
  // Position of a row in the current row order (0..numRows()-1), -1 when absent.
  int rowIndex(Row r) const;
  Row rowAt(int index) const;
  const std::string& rowName(Row r) const;  // the given name, or "" when unnamed
  std::string displayName(Row r) const;     // given name or the default "c<id+1>"
  double rowLower(Row r) const;
  double rowUpper(Row r) const;
  void setRowBounds(Row r, double lb, double ub);
  // A deferred row enters a node's LP only when the LP point violates it (and may leave it
  // again while slack); it holds for every accepted solution like any other row. For large
  // families of rows few of which bind at an optimum: the LPs stay small.
  void setDeferred(Row r, bool deferred);
  bool deferred(Row r) const;
  // A leaving row starts in every LP as a model row does, but it lives in the row pool: it
  // leaves an LP once it has stayed slack there as long as a pooled row may, and comes back when
  // violated. For rows that bind at first and stop binding as cut rows come in.
  void setLeaving(Row r, bool leaving);
  bool leaving(Row r) const;
  // Sets one coefficient; the last value written wins, 0 removes the entry.
  void setCoef(Row r, Col c, double a);
  double coef(Row r, Col c) const;
  // Entries of a row in increasing column order, no duplicates, no zeros.
  const std::vector<std::pair<Col, double>>& rowEntries(Row r) const;
  // Entries of a column as (row position, coefficient) in increasing row position.
  std::vector<std::pair<int, double>> colEntries(Col c) const;
  long long numNonzeros() const;

  // Writes the model in LP-text sections (Minimize, Subject To, Bounds, Binaries, End); names
  // are kept as given, "x(3,4)" included. Throws mip::Error when the file cannot be written.
  void writeLp(const std::string& path) const;

  // Bumped by every change; a Solver keeps its cut rows and incumbent only while it is unchanged.
  std::uint64_t revision() const { return revision_; }

 private:
  struct ColData {
    std::string name;
    double lb, ub, obj;
    ColType type;
  };
  struct RowData {
    int id;
    std::string name;
    double lb, ub;
    bool deferred = false;
    bool leaving = false;
    mutable std::vector<std::pair<Col, double>> entries;
    mutable bool dirty = false;  // entries unsorted or with duplicates (last write wins)
  };
  const RowData& rowData(Row r) const;
  RowData& rowData(Row r);
  void normalize(const RowData& row) const;
  void touch() { ++revision_; }

  std::vector<ColData> cols_;
  std::vector<RowData> rows_;
  std::vector<int> rowPos_;  // by row id: position in rows_, -1 when removed
  double objConstant_ = 0.0;
  std::uint64_t revision_ = 0;
};

}  // namespace mip

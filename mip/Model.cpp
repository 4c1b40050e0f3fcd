// Model storage and the LP-text writer. Rows keep their entries unsorted while they are edited
// coefficient by coefficient (builders set millions of single entries); they are sorted and merged
// once when read.
#include "mip/Model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "mip/Error.h"

namespace mip {

namespace {

// Valid columns are 0 .. n-1. Anything else throws Error with the column in its message.
void checkCol(Col c, int n)
{
  if (c < 0 || c >= n) throw Error("column " + std::to_string(c) + " out of range");
}

}  // namespace

// ---------------------------------------------------------------- columns

Col Model::addColumn(std::string name, double lb, double ub, double obj, ColType type)
{
  cols_.push_back(ColData{std::move(name), lb, ub, obj, type});
  touch();
  // A new column is always appended, so its index is the last position.
  return numCols() - 1;
}

Col Model::addBinary(std::string name) { return addColumn(std::move(name), 0.0, 1.0, 0.0, ColType::Binary); }

Col Model::addContinuous(std::string name, double lb, double ub)
{
  return addColumn(std::move(name), lb, ub, 0.0, ColType::Continuous);
}

// Removes the inclusive range first..last and does nothing when first > last. Columns above last
// move down by k. Example: removing 2..4 (k = 3) turns the entries (1,a), (3,b), (6,c) into (1,a),
// (3,c).
void Model::removeColumns(Col first, Col last)
{
  if (first > last) return;
  checkCol(first, numCols());
  checkCol(last, numCols());
  const int k = last - first + 1;
  cols_.erase(cols_.begin() + first, cols_.begin() + last + 1);
  for (auto& row : rows_) {
    // Each row is normalized first, so it is sorted and duplicate-free before entries are dropped
    // or renumbered. Shifting by k keeps that order.
    normalize(row);
    std::vector<std::pair<Col, double>> kept;
    kept.reserve(row.entries.size());
    for (const auto& [c, a] : row.entries) {
      if (c < first) kept.emplace_back(c, a);
      else if (c > last) kept.emplace_back(c - k, a);
    }
    row.entries.swap(kept);
  }
  touch();
}

const std::string& Model::colName(Col c) const
{
  checkCol(c, numCols());
  return cols_[c].name;
}

void Model::setColName(Col c, std::string name)
{
  checkCol(c, numCols());
  cols_[c].name = std::move(name);
  touch();
}

ColType Model::colType(Col c) const
{
  checkCol(c, numCols());
  return cols_[c].type;
}

void Model::setColType(Col c, ColType t)
{
  checkCol(c, numCols());
  cols_[c].type = t;
  touch();
}

void Model::setBounds(Col c, double lb, double ub)
{
  checkCol(c, numCols());
  cols_[c].lb = lb;
  cols_[c].ub = ub;
  touch();
}

void Model::setLower(Col c, double lb)
{
  checkCol(c, numCols());
  cols_[c].lb = lb;
  touch();
}

void Model::setUpper(Col c, double ub)
{
  checkCol(c, numCols());
  cols_[c].ub = ub;
  touch();
}

double Model::lower(Col c) const
{
  checkCol(c, numCols());
  return cols_[c].lb;
}

double Model::upper(Col c) const
{
  checkCol(c, numCols());
  return cols_[c].ub;
}

// ---------------------------------------------------------------- objective

void Model::setObjective(const LinExpr& e)
{
  // All coefficients are cleared first, so a column that is absent from e ends with objective 0.
  for (auto& col : cols_) col.obj = 0.0;
  for (const auto& [c, a] : e.merged()) {
    checkCol(c, numCols());
    cols_[c].obj = a;
  }
  objConstant_ = e.constant;
  touch();
}

void Model::setObjCoef(Col c, double a)
{
  checkCol(c, numCols());
  cols_[c].obj = a;
  touch();
}

double Model::objCoef(Col c) const
{
  checkCol(c, numCols());
  return cols_[c].obj;
}

void Model::setObjConstant(double k)
{
  objConstant_ = k;
  touch();
}

LinExpr Model::objective() const
{
  // Rebuilt in column order from the nonzero coefficients only. The result is already merged.
  LinExpr e;
  for (int c = 0; c < numCols(); ++c)
    if (cols_[c].obj != 0.0) e.add(c, cols_[c].obj);
  e.constant = objConstant_;
  return e;
}

// ---------------------------------------------------------------- rows

Row Model::addRow(const LinExpr& e, double lb, double ub, std::string name)
{
  RowData row;
  // A row's id is the number of rows ever added. Ids are never reused, and rowPos_ maps each id to
  // the row's current position, or -1 once the row is removed.
  row.id = static_cast<int>(rowPos_.size());
  row.name = std::move(name);
  // The constant moves into the bounds. Example: x + 2 with bounds [0, 5] is stored as x in [-2,
  // 3].
  row.lb = lb - e.constant;
  row.ub = ub - e.constant;
  row.entries = e.merged();
  // Checked after merging, so an out-of-range column throws before anything is stored.
  for (const auto& t : row.entries) checkCol(t.first, numCols());
  rowPos_.push_back(static_cast<int>(rows_.size()));
  rows_.push_back(std::move(row));
  touch();
  return Row{rows_.back().id};
}

bool Model::contains(Row r) const
{
  // True only for an id that was issued and not yet removed.
  return r.id >= 0 && r.id < static_cast<int>(rowPos_.size()) && rowPos_[r.id] >= 0;
}

int Model::rowIndex(Row r) const { return contains(r) ? rowPos_[r.id] : -1; }

Row Model::rowAt(int index) const
{
  if (index < 0 || index >= numRows()) throw Error("row index " + std::to_string(index) + " out of range");
  return Row{rows_[index].id};
}

const Model::RowData& Model::rowData(Row r) const
{
  if (!contains(r)) throw Error("row " + std::to_string(r.id) + " is not in the model");
  return rows_[rowPos_[r.id]];
}

Model::RowData& Model::rowData(Row r)
{
  if (!contains(r)) throw Error("row " + std::to_string(r.id) + " is not in the model");
  return rows_[rowPos_[r.id]];
}

bool Model::removeRow(Row r)
{
  if (!contains(r)) return false;
  const int p = rowPos_[r.id];
  removeRows(p, p);
  return true;
}

void Model::removeRows(int first, int last)
{
  if (first > last) return;
  if (first < 0 || last >= numRows()) throw Error("row range out of range");
  // Removed ids are set to -1 first. After the erase, every row from first onward has moved down,
  // so its position is rewritten. Example: removing position 1 of four rows moves the rows at
  // positions 2 and 3 to 1 and 2.
  for (int i = first; i <= last; ++i) rowPos_[rows_[i].id] = -1;
  rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
  for (int i = first; i < numRows(); ++i) rowPos_[rows_[i].id] = i;
  touch();
}

const std::string& Model::rowName(Row r) const { return rowData(r).name; }

std::string Model::displayName(Row r) const
{
  const RowData& row = rowData(r);
  // The label comes from the id, not the position, so it stays the same after other rows are
  // removed. writeLp uses the same label.
  return row.name.empty() ? "c" + std::to_string(row.id + 1) : row.name;
}

double Model::rowLower(Row r) const { return rowData(r).lb; }
double Model::rowUpper(Row r) const { return rowData(r).ub; }

void Model::setRowBounds(Row r, double lb, double ub)
{
  RowData& row = rowData(r);
  row.lb = lb;
  row.ub = ub;
  touch();
}

void Model::setDeferred(Row r, bool deferred)
{
  RowData& row = rowData(r);
  // An unchanged flag returns early, without calling touch().
  if (row.deferred == deferred) return;
  row.deferred = deferred;
  touch();
}

bool Model::deferred(Row r) const { return rowData(r).deferred; }

void Model::setLeaving(Row r, bool leaving)
{
  RowData& row = rowData(r);
  if (row.leaving == leaving) return;
  row.leaving = leaving;
  touch();
}

bool Model::leaving(Row r) const { return rowData(r).leaving; }

void Model::setCoef(Row r, Col c, double a)
{
  checkCol(c, numCols());
  RowData& row = rowData(r);
  // Appending keeps single-entry edits O(1); the last write wins when the row is normalised.
  if (!row.entries.empty() && row.entries.back().first >= c) row.dirty = true;
  row.entries.emplace_back(c, a);
  // A zero also marks the row dirty, so normalization drops the entry. Example: setCoef(r,5,2)
  // followed by setCoef(r,5,0) leaves (5,0) as the last write, and the row then has no entry for
  // column 5.
  if (a == 0.0) row.dirty = true;
  touch();
}

double Model::coef(Row r, Col c) const
{
  const auto& e = rowEntries(r);
  // This binary search relies on rowEntries having normalized the row into sorted, unique columns.
  auto it = std::lower_bound(e.begin(), e.end(), c, [](const auto& t, Col x) { return t.first < x; });
  return it != e.end() && it->first == c ? it->second : 0.0;
}

// Works on a const row, so entries and dirty must be mutable members. Rows that are not dirty are
// already sorted with unique nonzero entries.
void Model::normalize(const RowData& row) const
{
  if (!row.dirty) return;
  auto& e = row.entries;
  // The stable sort keeps the writes to one column in the order they were made, so the last one in
  // each run is the latest. Example: (4,1), (2,3), (4,7) becomes (2,3), (4,1), (4,7) and then
  // (2,3), (4,7).
  std::stable_sort(e.begin(), e.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::size_t w = 0;
  for (std::size_t i = 0; i < e.size();) {
    std::size_t j = i;
    while (j + 1 < e.size() && e[j + 1].first == e[i].first) ++j;
    if (e[j].second != 0.0) e[w++] = e[j];  // last write wins
    i = j + 1;
  }
  e.resize(w);
  row.dirty = false;
}

const std::vector<std::pair<Col, double>>& Model::rowEntries(Row r) const
{
  const RowData& row = rowData(r);
  normalize(row);
  return row.entries;
}

std::vector<std::pair<int, double>> Model::colEntries(Col c) const
{
  checkCol(c, numCols());
  std::vector<std::pair<int, double>> out;
  // Scans every row with a binary search. The returned ints are row positions, not ids.
  for (int i = 0; i < numRows(); ++i) {
    const RowData& row = rows_[i];
    normalize(row);
    auto it = std::lower_bound(row.entries.begin(), row.entries.end(), c,
                               [](const auto& t, Col x) { return t.first < x; });
    if (it != row.entries.end() && it->first == c) out.emplace_back(i, it->second);
  }
  return out;
}

long long Model::numNonzeros() const
{
  long long n = 0;
  for (const auto& row : rows_) {
    // Normalizing first keeps duplicate and zero entries out of the count.
    normalize(row);
    n += static_cast<long long>(row.entries.size());
  }
  return n;
}

// ---------------------------------------------------------------- LP writer

namespace {

std::string num(double v)
{
  char buf[32];
  // 15 significant digits, enough to round-trip most values written into the text.
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// Keeps lines short: readers of the format limit line length.
class LineWriter {
 public:
  explicit LineWriter(std::ostream& out) : out_(out) {}
  void put(const std::string& token)
  {
    // Every token gets a leading space. A token that would push the line past 200 characters
    // starts a new line instead.
    if (len_ + token.size() + 1 > 200) newline();
    out_ << ' ' << token;
    len_ += token.size() + 1;
  }
  void newline()
  {
    out_ << '\n';
    len_ = 0;
  }

 private:
  std::ostream& out_;
  std::size_t len_ = 0;
};

}  // namespace

void Model::writeLp(const std::string& path) const
{
  // The whole text is built in memory and written to the file in one step, so the file is only
  // opened once the text is complete.
  std::ostringstream out;
  // An unnamed column is labelled by its position + 1, so column 0 becomes x1.
  auto colLabel = [&](Col c) { return cols_[c].name.empty() ? "x" + std::to_string(c + 1) : cols_[c].name; };
  auto terms = [&](LineWriter& w, const std::vector<std::pair<Col, double>>& entries) {
    bool first = true;
    for (const auto& [c, a] : entries) {
      std::string t;
      // The first term carries its sign attached, and later terms get a separate "+ " or "- ". A
      // magnitude of 1 is omitted. Example: (0,-1), (2,2.5) is written as "-x1" and "+ 2.5 x3".
      if (a < 0) t = first ? "-" : "- ";
      else if (!first) t = "+ ";
      double m = std::fabs(a);
      if (m != 1.0) t += num(m) + " ";
      t += colLabel(c);
      w.put(t);
      first = false;
    }
    // An empty expression still gets one term with coefficient 0, so the line is never just a
    // label.
    if (first) w.put("0 " + (cols_.empty() ? std::string("x1") : colLabel(0)));
  };

  out << "\\ written by the vornhalt MIP engine\n";
  out << "Minimize\n";
  {
    LineWriter w(out);
    w.put("obj:");
    std::vector<std::pair<Col, double>> obj;
    for (int c = 0; c < numCols(); ++c)
      if (cols_[c].obj != 0.0) obj.emplace_back(c, cols_[c].obj);
    terms(w, obj);
    // The format has no constant term, so the constant is written as the coefficient of a column
    // named Constant, which the Bounds section fixes at 1.
    if (objConstant_ != 0.0) w.put((objConstant_ < 0 ? "- " : "+ ") + num(std::fabs(objConstant_)) + " Constant");
    w.newline();
  }
  out << "Subject To\n";
  for (const auto& row : rows_) {
    normalize(row);
    std::string label = row.name.empty() ? "c" + std::to_string(row.id + 1) : row.name;
    auto one = [&](const std::string& lab, const char* sense, double rhs) {
      LineWriter w(out);
      w.put(lab + ":");
      terms(w, row.entries);
      w.put(std::string(sense) + " " + num(rhs));
      w.newline();
    };
    // A row with neither bound is still written, as >= -1e30, so every stored row appears in the
    // file.
    const bool hasLb = row.lb > -kInf, hasUb = row.ub < kInf;
    if (hasLb && hasUb && row.lb == row.ub) one(label, "=", row.lb);
    else if (hasLb && hasUb) {
      // A range becomes two rows: the format has no portable two-sided row.
      one(label + "_lo", ">=", row.lb);
      one(label + "_up", "<=", row.ub);
    } else if (hasLb) one(label, ">=", row.lb);
    else if (hasUb) one(label, "<=", row.ub);
    else one(label, ">=", -1e30);
  }
  out << "Bounds\n";
  if (objConstant_ != 0.0) out << " Constant = 1\n";  // carries the objective constant
  for (int c = 0; c < numCols(); ++c) {
    const ColData& col = cols_[c];
    const std::string lab = colLabel(c);
    // Binaries with bounds [0, 1] are skipped because the Binaries section implies those bounds.
    // Binaries with any other bounds are written out.
    if (col.type == ColType::Binary && col.lb == 0.0 && col.ub == 1.0) continue;
    if (col.lb == -kInf && col.ub == kInf) out << ' ' << lab << " free\n";
    else if (col.lb == col.ub) out << ' ' << lab << " = " << num(col.lb) << '\n';
    else {
      out << ' ' << (col.lb == -kInf ? std::string("-inf") : num(col.lb)) << " <= " << lab << " <= "
          << (col.ub == kInf ? std::string("+inf") : num(col.ub)) << '\n';
    }
  }
  bool anyBinary = false;
  for (const auto& col : cols_) anyBinary = anyBinary || col.type == ColType::Binary;
  // The Binaries section is written only when at least one binary column exists.
  if (anyBinary) {
    out << "Binaries\n";
    LineWriter w(out);
    for (int c = 0; c < numCols(); ++c)
      if (cols_[c].type == ColType::Binary) w.put(colLabel(c));
    w.newline();
  }
  out << "End\n";

  // Binary mode writes each '\n' unchanged, and trunc replaces any existing file.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw Error("cannot open \"" + path + "\" for writing");
  file << out.str();
  // The flush comes before the state check, so a failed write surfaces here as Error.
  file.flush();
  if (!file) throw Error("cannot write \"" + path + "\"");
}

}  // namespace mip

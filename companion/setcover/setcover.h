// SetCover: one weighted set-covering problem (minimise c.x subject to every row covered by a
// chosen column, x binary), read and checked from a problem of the engine's procedural interface,
// with the 0/1 matrix kept row-wise and column-wise. It is the Lagrangian oracle of the
// subgradient method (one non-negative multiplier per row) and carries the primal side of the
// Lagrangian heuristic: evaluation, reduced costs, reduced-cost fixing, the Lagrangian greedy,
// removal of redundant columns, the choice of columns to fix and the multiplier start and
// perturbation. All scratch arrays are sized in the constructor, so the operations that run in
// every subgradient iteration or greedy call do not allocate.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "companion/setcover/domain.h"
#include "companion/setcover/utils/index_partition.h"
#include "mip/Procedural.h"

namespace setcover {

// The minimal-standard generator: x' = 16807 x mod (2^31 - 1), draws in 1..2147483646.
struct MinStd {
  std::uint32_t state = 20070512;
  std::uint32_t draw() {
    state = static_cast<std::uint32_t>((std::uint64_t(state) * 16807u) % 2147483647u);
    return state;
  }
  // A double in [0, 1) from two consecutive draws, the first one the low part.
  double uniform01();
};

// The uniform perturbation range [low, high).
struct Perturbation {
  double low = 0;
  double high = 1;
  double operator()(MinStd& rng) { return low + (high - low) * rng.uniform01(); }
};

// Appends the names of rows begin..end (end -1: the last row) of lp to names; empty names when the
// problem has none. Throws std::runtime_error "setcover:61: ..." when the name query fails.
void getRowNames(mip::MipcEnv* env, mip::MipcProb* lp, std::vector<std::string>& names, int begin, int end);

class SetCover : public Evaluator {
 public:
  // Reads the problem (the first maxRows rows / maxCols columns; -1: all). Throws
  // std::logic_error when the objective is not minimised, std::runtime_error with the exact text
  // when the problem is not a set-covering problem or a query fails.
  SetCover(mip::MipcEnv* env, mip::MipcProb* lp, int maxRows = -1, int maxCols = -1);
  ~SetCover() override = default;
  SetCover(const SetCover&) = delete;
  SetCover& operator=(const SetCover&) = delete;

  // The Lagrangian value phi at u and the subgradient s (1 minus the coverage of each row by the
  // Lagrangian solution after removal of redundant columns). Always true.
  bool eval(const std::vector<double>& u, std::vector<double>& s, double& phi) override;
  // rc := c - u^T A over the rows with |u_i| > 1e-9, sumU := their multiplier sum.
  void computeRedCosts(const std::vector<double>& u, std::vector<double>& rc, double& sumU) const;
  // Reduced-cost fixing against the upper bound ub into the caller's bound copies; returns the
  // number of columns fixed.
  int rcf(const std::vector<double>& u, double ub, std::vector<double>& lbOut, std::vector<double>& ubOut);
  // The Lagrangian greedy cover guided by u (x: 0/1 per column, value its cost, picks the columns
  // chosen in order). True when x covers every row.
  bool greedy(const std::vector<double>& u, std::vector<double>& x, double& value, std::vector<int>& picks);
  // Removes redundant columns (not fixed in, cost above 1e-6) from the column set (x, cols,
  // cover = coverage minus one per row), most expensive first; value drops by their costs.
  void oneOpt(std::vector<double>& x, zantrel::IndexSet& cols, std::vector<int>& cover, double& value);
  // Start multipliers: per row the least cost per row of its columns (1e20 for an empty row).
  void uStart(std::vector<double>& u) const;
  // Zeroes the multipliers of rows covered by columns fixed in and perturbs the others by a
  // factor in [0.9, 1.1); always draws two numbers per row.
  void perturbe(std::vector<double>& u);
  // The columns of the cover x to fix next: lowest (perturbed) excess cost first, until they cover
  // about pi * nrows rows (at least one column when x has one).
  void selectToFix(const std::vector<double>& x, const std::vector<double>& u, std::vector<int>& toFix, double pi);
  void getBounds(std::vector<double>& lbOut, std::vector<double>& ubOut) const { lbOut = lb, ubOut = ub; }
  void changeBounds(const std::vector<double>& lbIn, const std::vector<double>& ubIn) { lb = lbIn, ub = ubIn; }
  // True when every row has a column j with x_j > 0.5.
  bool checkSol(const std::vector<double>& x);
  // Writes "nrows ncols", then per column "cost count rows..." with 1-based rows; nothing when
  // the file cannot be opened.
  void writeTURNI(const std::string& fileName) const;

  int numRows() const { return nrows; }
  int numCols() const { return ncols; }
  const std::vector<double>& costs() const { return obj; }
  const std::vector<double>& lower() const { return lb; }
  const std::vector<double>& upper() const { return ub; }
  std::uint32_t rngState() const { return rng.state; }
  // Column indices of row i / row indices of column j, increasing.
  std::pair<const int*, const int*> rowCols(int i) const {
    return {rowInd.data() + rowBeg[i], rowInd.data() + rowBeg[i] + rowCnt[i]};
  }
  std::pair<const int*, const int*> colRows(int j) const {
    return {colInd.data() + colBeg[j], colInd.data() + colBeg[j] + colCnt[j]};
  }
  const std::vector<double>& reducedCosts() const { return redCosts; }
  double multiplierSum() const { return uSum; }
  const std::vector<double>& lagrangianX() const { return lagrX; }
  const zantrel::IndexSet& lagrangianCols() const { return lagrCols; }

  // Work counters for benchmarks: evaluations and greedy calls since construction.
  long long evalCalls = 0;
  long long greedyCalls = 0;

 private:
  double score(double gamma, int count) const {
    if (gamma >= -1e-6 && gamma <= 1e-6) return 0.0;
    return gamma < 0 ? gamma * count : gamma / count;
  }

  MinStd rng;
  Perturbation perturbation;
  std::vector<double> obj;
  std::vector<double> lb;
  std::vector<double> ub;
  std::vector<double> redCosts;
  double uSum = 0;
  std::vector<double> lagrX;
  zantrel::IndexSet lagrCols;
  std::vector<double> workRedCosts;
  std::vector<double> scores;
  std::vector<int> lagrCover;
  std::vector<int> cover;
  std::vector<int> colcounts;
  std::vector<std::pair<double, int>> sortBuf;
  zantrel::IndexSet uncovered;
  zantrel::IndexSet solCols;
  zantrel::IndexSet candidates;  // scratch of greedy: the columns still worth picking
  int nrows = 0;
  int ncols = 0;
  int nnz = 0;
  std::vector<int> rowBeg;
  std::vector<int> rowCnt;
  std::vector<int> rowInd;
  std::vector<int> colBeg;
  std::vector<int> colCnt;
  std::vector<int> colInd;
};

}  // namespace setcover

// One worker's LP: the model rows, the pool rows this worker holds, node bounds and a basis.
// CLP stays behind a pointer; nothing outside mip/ sees it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "mip/Params.h"
#include "mip/detail/Problem.h"

class ClpSimplex;

namespace mip::detail {

// A basis that survives changes of the row set: pool rows are keyed by their pool index, rows
// missing from the basis become basic slacks when it is restored.
struct Basis {
  std::vector<unsigned char> cols, baseRows;
  std::vector<std::pair<std::size_t, unsigned char>> cutRows;
};

// Stopped: the stop check (setStopCheck) turned true during the solve; nothing is known.
enum class LpOutcome { Optimal, Infeasible, Unbounded, TimeLimit, Failed, Stopped };

// min c'x over `rows` and the bounds lb..ub in a fresh, unscaled CLP model with tight
// tolerances (for a point whose rows must hold to 1e-6 absolute); an LP found infeasible is tried
// again with looser primal tolerances below that. False when there is no optimum.
bool solveUnscaled(const Problem& p, const std::vector<const SparseRow*>& rows, const std::vector<double>& lb,
                   const std::vector<double>& ub, std::vector<double>& x);

class LpRelaxation {
 public:
  explicit LpRelaxation(const Problem& p);
  ~LpRelaxation();
  LpRelaxation(const LpRelaxation&) = delete;
  LpRelaxation& operator=(const LpRelaxation&) = delete;

  // Brings an LP built for an earlier model to `p` when only rows changed: drops every pool row
  // and the model rows at `dropRows` (LP row indices, increasing), appends p.rows[firstNew..],
  // and sets row and column bounds. The basis of the kept rows stays.
  void rebase(const Problem& p, const std::vector<int>& dropRows, int firstNew);

  // Changes only the columns whose bounds differ from the LP's.
  void setColBounds(const std::vector<double>& lb, const std::vector<double>& ub);
  // Appends pool rows (pool index, row); new rows start basic.
  void addCuts(const std::vector<std::pair<std::size_t, const SparseRow*>>& rows);
  bool hasCut(std::size_t poolIndex) const
  {
    return poolIndex < rowOfCut_.size() && rowOfCut_[poolIndex] >= 0;
  }
  // By pool index: 1 when the row is in this LP (may be shorter than the pool).
  const std::vector<int>& cutPresence() const { return present_; }
  std::size_t numCuts() const { return cutOfRow_.size(); }
  int numBasicBaseRows() const;
  int numRows() const { return baseRows_ + static_cast<int>(cutOfRow_.size()); }
  // Pool rows that stayed basic (slack) for more than maxAge consecutive solves leave the LP.
  int dropAgedCuts(int maxAge);

  Basis basis() const;
  void setBasis(const Basis& b);

  // Optimal: x() is an optimum. Unbounded: no optimum; when boxedPoint(), x() is the optimum of
  // the LP with every infinite bound replaced by a large box, a point the handlers may cut off.
  LpOutcome solve(LpAlgo algo, bool warm, double wallSeconds);
  // Solves a copy of the LP by the barrier method without crossover: x() and provedBound() then
  // come from a point in the relative interior of the optimal face (near its centre) and the
  // prices of that copy. The simplex basis of this LP stays as it was (new rows basic), and no
  // basis, reduced costs or slack ages belong to the point: interior() tells. Failed when the
  // barrier gives no optimum, or none within budgetSeconds (wall seconds, at most wallSeconds);
  // TimeLimit only when wallSeconds ran out; Stopped as for solve().
  // maxIterations > 0: the barrier stops after that many iterations, and its point then is the
  // outcome (Optimal): nearer the centre of the LP's feasible region than its optimal face, with
  // a value above the LP's optimum and rows met only within the barrier's progress; its prices
  // still prove a bound (provedBound), and a row counts as slack there only where its slack
  // exceeds its price (the barrier drives the smaller of the two to 0).
  // goDense > 0: the barrier's Cholesky factorization turns dense only past that share of dense
  // columns (CLP's barrier: 0.7); 0 leaves CLP's barrier as it is. Both give the same point at
  // 0.7.
  LpOutcome solveInterior(double wallSeconds, double budgetSeconds, int maxIterations = 0, double goDense = 0.0);
  bool interior() const { return interior_; }
  // The last interior solve's barrier stopped at its iteration limit.
  bool interiorStoppedEarly() const { return interiorEarly_; }
  // Asked after every simplex iteration (from the solving thread): true ends the solve with
  // LpOutcome::Stopped, as CLP's wall-clock limit ends it at the time limit. Empty: never.
  void setStopCheck(std::function<bool()> check) { stopCheck_ = std::move(check); }
  // Off: CLP's exact steepest-edge weights are computed afresh after every change of rows.
  void setCarriedWeights(bool on);
  bool stopChecked() const { return stopCheck_ && stopCheck_(); }
  const double* x() const;
  double value() const;  // c'x, without the objective constant
  // After an optimal solve (or an interior one): a lower bound on the LP's optimum (without the objective
  // constant) from CLP's row prices by weak duality, and how far its own rounding may have
  // moved it. It holds however loosely CLP met its tolerances; false when it gives no bound
  // (a reduced cost against an infinite column bound, the boxed LP).
  // The reduced costs c - A'u go to `reduced` when given.
  bool provedBound(double& bound, double& error, std::vector<double>* reduced = nullptr) const;
  // The last outcome came from the boxed LP (its point is in x(); CLP's basis is not its basis).
  bool boxedPoint() const { return boxed_; }
  long long iterations() const { return iterations_; }
  int numCols() const { return numCols_; }

 private:
  std::unique_ptr<ClpSimplex> lp_;
  int numCols_ = 0;
  int baseRows_ = 0;
  std::vector<std::size_t> cutOfRow_;  // LP row - baseRows_ -> pool index
  std::vector<int> age_;               // parallel to cutOfRow_
  std::vector<int> rowOfCut_;          // pool index -> LP row, -1 when absent
  std::vector<int> present_;
  std::vector<double> curLb_, curUb_;
  std::vector<double> obj_;  // the model's costs (CLP holds them scaled, see lpCosts)
  long long iterations_ = 0;
  bool factorValid_ = false;  // the last factorization matches the current basis and rows
  bool boxed_ = false;
  bool interior_ = false;
  bool interiorEarly_ = false;
  std::vector<double> ipX_, ipY_;  // point and row prices of the last interior solve
  std::vector<char> ipSlack_;      // by LP row: slack at that point
  std::chrono::steady_clock::time_point deadline_;  // end of the time given to the current solve
  bool timeUp() const { return std::chrono::steady_clock::now() >= deadline_ - std::chrono::milliseconds(1); }
  // A solve's start: no boxed or interior point yet, the deadline wallSeconds from now.
  void startSolve(double wallSeconds);
  // One barrier solve for solveInterior on a copy of the LP, without its fixed columns and the
  // rows they leave empty when dropFixed (dropped: some were left out), within `seconds`.
  LpOutcome interiorOnCopy(bool dropFixed, double seconds, int maxIterations, double goDense, bool& dropped);
  double secondsLeft() const;  // until deadline_ (+inf without a limit)
  std::vector<double> boxX_;
  std::function<bool()> stopCheck_;

  static void configure(ClpSimplex& lp, bool carried);
  bool carryWeights_ = true;
  // Replaces the CLP model by a fresh one with the same rows, bounds and basis.
  void renewClp();
  // Solves the LP in a fresh CLP model from a slack basis, every infinite bound replaced by a
  // large box; the point is kept in boxX_. Unbounded when the box binds.
  LpOutcome solveFresh();
  // Puts every column in no row at its optimal value in CLP's point; false when such a column
  // makes the LP unbounded.
  bool settleEmptyColumns();
  // True when CLP's infeasibility ray is a Farkas proof for the LP's rows and bounds.
  bool rayProvesInfeasible() const;
  // Makes the number of basic variables equal the number of rows (a basis carried over from an
  // LP with other rows may have too many or too few; CLP's dual misjudges such a start).
  void repairBasisCount();
};

}  // namespace mip::detail

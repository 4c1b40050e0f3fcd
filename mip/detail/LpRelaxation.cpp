// CLP wrapper of a worker. The dual simplex restarts from the stored basis after bound changes
// and new rows, which is what makes node LPs cheap.
#include "mip/detail/LpRelaxation.h"

#include <coin/ClpCholeskyBase.hpp>
#include <coin/ClpDualRowSteepest.hpp>
#include <coin/ClpEventHandler.hpp>
#include <coin/ClpFactorization.hpp>
#include <coin/ClpInterior.hpp>
#include <coin/ClpSimplex.hpp>
#include <coin/CoinIndexedVector.hpp>
#include <coin/CoinPackedMatrix.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

namespace mip::detail {

namespace {

// Keeps CLP's factorization and work arrays between solves: freeing and re-allocating them on
// every node LP costs more than the simplex iterations themselves.
constexpr int kKeepWorkAreas = 1;
// After bound changes alone (a dive) the last factorization still fits the basis.
constexpr int kReuseFactorization = 2;

double clpBound(double v) { return std::isinf(v) ? (v > 0 ? COIN_DBL_MAX : -COIN_DBL_MAX) : v; }

// Dual steepest-edge pricing with exact weights whose set-up after a change of rows reuses the
// weights of the last solve. CLP throws its weights away whenever the number of rows changes and
// computes them afresh, one backward solve per row: on a root LP of 24,000 rows that gains a few
// cut rows a round, this set-up took most of each re-solve (0.3 s of a 1-pivot re-solve on a
// 2,187-node Hamming graph). A cut row enters with its slack basic and an aged row leaves with
// its slack basic, and then the rows of the basis inverse that belong to the other basic
// variables do not change: their weights carry over exactly by variable. Only rows whose basic
// variable has no carried weight (the new cut rows) get the backward solve. A basis set from
// elsewhere (a node's parent) gets its weights afresh, as before; where rows leave whose slack
// was not basic (a rebase, an aged row that an interior point called slack) the carried weights
// are those of a nearby basis. The weights only guide the choice of pivots, never the LP's
// optimum. On instance193 of PACE 2018 Track 1, 80,000 carried weights checked against fresh
// ones: 7 differed by more than 1e-3 (2.0026 against 2).
class CarriedSteepest : public ClpDualRowSteepest {
 public:
  CarriedSteepest() : ClpDualRowSteepest(1) {}
  CarriedSteepest(const CarriedSteepest&) = default;
  CarriedSteepest& operator=(const CarriedSteepest&) = delete;
  ~CarriedSteepest() override = default;

  ClpDualRowPivot* clone(bool copyData = true) const override
  {
    return copyData ? new CarriedSteepest(*this) : new CarriedSteepest();
  }

  // The weights of the LP's basis by variable (columns first, then the rows' slacks), after an
  // optimal dual solve.
  void keep(const ClpSimplex& lp)
  {
    const int m = lp.numberRows(), n = lp.numberColumns();
    carried_.assign(static_cast<std::size_t>(n + m), -1.0);
    const int* basic = lp.pivotVariable();
    if (weights_ == nullptr || basic == nullptr || state_ == -1 || infeasible_ == nullptr ||
        infeasible_->capacity() != m) {
      carried_.clear();
      return;
    }
    // Stored by variable (state 1): the variable of each weight is the one CLP noted beside it,
    // since the basis's order may have changed at a factorization after that.
    const int* of = state_ == 1 && alternateWeights_ != nullptr ? alternateWeights_->getIndices() : basic;
    for (int i = 0; i < m; ++i) {
      const int s = of[i];
      if (s >= 0 && s < n + m) carried_[static_cast<std::size_t>(s)] = weights_[i];
    }
  }

  void forget() { carried_.clear(); }

  // Rows deleted from the LP (positions before the deletion, any order): the slacks after them
  // move up.
  void dropRows(int numCols, std::vector<int> rows)
  {
    if (carried_.empty()) return;
    std::sort(rows.begin(), rows.end());
    std::vector<double> kept(carried_.begin(), carried_.begin() + numCols);
    std::size_t d = 0;
    for (std::size_t s = static_cast<std::size_t>(numCols); s < carried_.size(); ++s) {
      const int row = static_cast<int>(s) - numCols;
      while (d < rows.size() && rows[d] < row) ++d;
      if (d < rows.size() && rows[d] == row) continue;
      kept.push_back(carried_[s]);
    }
    carried_.swap(kept);
  }

  void saveWeights(ClpSimplex* model, int mode) override
  {
    const bool setUp = (mode == 2 || mode == 4) && (weights_ == nullptr || state_ == -1);
    if (!setUp || carried_.empty() || model->factorization() == nullptr) {
      ClpDualRowSteepest::saveWeights(model, mode);
      return;
    }
    // CLP's set-up with unit weights (arrays and state), then the weights themselves.
    mode_ = 0;
    ClpDualRowSteepest::saveWeights(model, mode);
    mode_ = 1;
    if (weights_ == nullptr) return;
    const int m = model->numberRows();
    const int* basic = model->pivotVariable();
    CoinIndexedVector work, unit;
    work.reserve(m);
    unit.reserve(m);
    for (int i = 0; i < m; ++i) {
      const int s = basic[i];
      if (s >= 0 && static_cast<std::size_t>(s) < carried_.size() && carried_[static_cast<std::size_t>(s)] > 0.0) {
        weights_[i] = std::max(carried_[static_cast<std::size_t>(s)], 1e-4);
        continue;
      }
      unit.clear();
      unit.insert(i, 1.0);
      model->factorization()->updateColumnTranspose(&work, &unit);
      const int* idx = unit.getIndices();
      const double* val = unit.denseVector();
      double w = 0.0;
      for (int k = 0; k < unit.getNumElements(); ++k) w += val[idx[k]] * val[idx[k]];
      weights_[i] = std::max(w, 1e-4);
    }
    unit.clear();
  }

 private:
  std::vector<double> carried_;  // by variable; negative: none
};

// CLP's wall-clock limit of one call (counted from the call's start).
double clpSeconds(double seconds) { return std::isinf(seconds) ? 1e100 : std::max(seconds, 1e-3); }

// Half-width of the box that replaces infinite bounds when CLP's verdict on an LP with infinite
// bounds is checked. Points of the programs we solve stay far inside it.
constexpr double kBox = 1e9;

// The costs CLP sees: the model's costs times a power of two (an exact scaling) that brings the
// largest below kMaxLpCost. CLP's dual and primal simplex fail on large costs: they called the
// feasible root LP of a Steiner tree model with integer costs near 1e15 infeasible (and no ray
// of theirs proves such a verdict wrong), and at 1e14 their optima drift so far that nodes are
// not closed. The LP's values are reported in the model's units (value() sums the model's costs).
constexpr double kMaxLpCost = 1048576.0;  // 2^20

// Ends a CLP solve after any simplex iteration once the LP's stop check turns true (a stop
// signal, another worker's stop): a root LP of a large instance runs for seconds, and the stop
// must not wait for it any more than the time limit does (CLP's own wall-clock limit).
class StopEvents : public ClpEventHandler {
 public:
  explicit StopEvents(const LpRelaxation& lp) : owner_(&lp) {}
  int event(Event which) override { return which == endOfIteration && owner_->stopChecked() ? 0 : -1; }
  ClpEventHandler* clone() const override { return new StopEvents(*this); }

 private:
  const LpRelaxation* owner_;
};

std::vector<double> lpCosts(const std::vector<double>& obj)
{
  double big = 0.0;
  for (double c : obj)
    if (std::isfinite(c)) big = std::max(big, std::fabs(c));
  if (big <= kMaxLpCost) return obj;
  int exponent = 0;
  std::frexp(big, &exponent);  // big = m * 2^exponent, 0.5 <= m < 1
  // The largest scaled cost lies in [2^9, 2^10).
  std::vector<double> out(obj);
  for (double& c : out) c = std::ldexp(c, 10 - exponent);
  return out;
}

}  // namespace

LpRelaxation::LpRelaxation(const Problem& p) : lp_(std::make_unique<ClpSimplex>())
{
  numCols_ = p.numCols;
  baseRows_ = static_cast<int>(p.rows.size());
  // Column-major matrix from the row snapshot.
  std::vector<CoinBigIndex> start(numCols_ + 1, 0);
  for (const auto& r : p.rows)
    for (int c : r.idx) ++start[c + 1];
  for (int c = 0; c < numCols_; ++c) start[c + 1] += start[c];
  std::vector<int> index(start[numCols_]);
  std::vector<double> value(start[numCols_]);
  std::vector<CoinBigIndex> fill(start.begin(), start.end() - 1);
  for (int i = 0; i < baseRows_; ++i) {
    const auto& r = p.rows[i];
    for (std::size_t k = 0; k < r.idx.size(); ++k) {
      const CoinBigIndex at = fill[r.idx[k]]++;
      index[at] = i;
      value[at] = r.val[k];
    }
  }
  std::vector<double> rlb(baseRows_), rub(baseRows_);
  for (int i = 0; i < baseRows_; ++i) {
    rlb[i] = clpBound(p.rows[i].lb);
    rub[i] = clpBound(p.rows[i].ub);
  }
  curLb_.resize(numCols_);
  curUb_.resize(numCols_);
  for (int c = 0; c < numCols_; ++c) {
    curLb_[c] = clpBound(p.lb[c]);
    curUb_[c] = clpBound(p.ub[c]);
  }
  obj_ = p.obj;
  const std::vector<double> costs = lpCosts(p.obj);
  lp_->loadProblem(numCols_, baseRows_, start.data(), index.data(), value.data(), curLb_.data(), curUb_.data(),
                   costs.data(), rlb.data(), rub.data());
  configure(*lp_, carryWeights_);
  lp_->passInEventHandler(std::make_unique<StopEvents>(*this).get());
}

void LpRelaxation::setCarriedWeights(bool on)
{
  if (on == carryWeights_) return;
  carryWeights_ = on;
  configure(*lp_, on);
}

void LpRelaxation::configure(ClpSimplex& lp, bool carried)
{
  lp.setLogLevel(0);
  // Keep the ray of an infeasible LP: it is checked as a proof before the verdict is taken.
  lp.setSpecialOptions(lp.specialOptions() | 32);
  lp.setOptimizationDirection(1.0);
  // Exact dual steepest-edge weights whenever CLP has to set them up afresh (new rows, a new
  // basis). CLP's default starts from unit weights, which after a cut round with many dense rows
  // takes several times the pivots; the exact weights cost one backward solve per row, once, and
  // the weights of the rows that stay carry over (CarriedSteepest).
  if (carried) {
    CarriedSteepest exactWeights;
    lp.setDualRowPivotAlgorithm(exactWeights);
  } else {
    ClpDualRowSteepest exactWeights(1);
    lp.setDualRowPivotAlgorithm(exactWeights);
  }
}

namespace {
CarriedSteepest* carriedPricing(ClpSimplex& lp) { return dynamic_cast<CarriedSteepest*>(lp.dualRowPivot()); }
}  // namespace

void LpRelaxation::renewClp()
{
  auto fresh = std::make_unique<ClpSimplex>();
  fresh->loadProblem(*lp_->matrix(), curLb_.data(), curUb_.data(), lp_->objective(), lp_->rowLower(), lp_->rowUpper());
  configure(*fresh, carryWeights_);
  fresh->passInEventHandler(std::make_unique<StopEvents>(*this).get());
  if (lp_->statusArray() != nullptr) fresh->copyinStatus(lp_->statusArray());
  lp_ = std::move(fresh);
  factorValid_ = false;
}

LpRelaxation::~LpRelaxation() = default;

void LpRelaxation::rebase(const Problem& p, const std::vector<int>& dropRows, int firstNew)
{
  std::vector<int> drop(dropRows);
  for (int r = baseRows_; r < lp_->numberRows(); ++r) drop.push_back(r);
  if (!drop.empty()) {
    if (CarriedSteepest* w = carriedPricing(*lp_)) w->dropRows(numCols_, drop);
    lp_->deleteRows(static_cast<int>(drop.size()), drop.data());
  }
  baseRows_ -= static_cast<int>(dropRows.size());
  cutOfRow_.clear();
  age_.clear();
  rowOfCut_.clear();
  present_.clear();
  const int fresh = static_cast<int>(p.rows.size()) - firstNew;
  if (fresh > 0) {
    std::vector<CoinBigIndex> starts{0};
    std::vector<int> cols;
    std::vector<double> vals, lbs, ubs;
    for (int i = firstNew; i < static_cast<int>(p.rows.size()); ++i) {
      const SparseRow& r = p.rows[i];
      cols.insert(cols.end(), r.idx.begin(), r.idx.end());
      vals.insert(vals.end(), r.val.begin(), r.val.end());
      starts.push_back(static_cast<CoinBigIndex>(cols.size()));
      lbs.push_back(clpBound(r.lb));
      ubs.push_back(clpBound(r.ub));
    }
    const int first = lp_->numberRows();
    lp_->addRows(fresh, lbs.data(), ubs.data(), starts.data(), cols.data(), vals.data());
    for (int i = first; i < first + fresh; ++i) lp_->setRowStatus(i, ClpSimplex::basic);
  }
  baseRows_ = static_cast<int>(p.rows.size());
  const double* rl = lp_->rowLower();
  const double* ru = lp_->rowUpper();
  for (int i = 0; i < baseRows_; ++i) {
    const double l = clpBound(p.rows[i].lb), u = clpBound(p.rows[i].ub);
    if (rl[i] != l || ru[i] != u) lp_->setRowBounds(i, l, u);
  }
  // CLP misses a bound change on a column in no row of a model it has solved (its scaled copy
  // of the bound stays): such a change needs a fresh CLP model.
  bool renew = false;
  const int* len = lp_->matrix()->getVectorLengths();
  for (int c = 0; c < numCols_ && !renew; ++c)
    renew = len[c] == 0 && (clpBound(p.lb[c]) != curLb_[c] || clpBound(p.ub[c]) != curUb_[c]);
  setColBounds(p.lb, p.ub);
  if (renew) renewClp();
  // Deleting a model row whose slack was nonbasic leaves one basic variable too many.
  repairBasisCount();
  lp_->setWhatsChanged(0);
  factorValid_ = false;
}

void LpRelaxation::setColBounds(const std::vector<double>& lb, const std::vector<double>& ub)
{
  for (int c = 0; c < numCols_; ++c) {
    const double l = clpBound(lb[c]), u = clpBound(ub[c]);
    if (l != curLb_[c] || u != curUb_[c]) {
      lp_->setColumnBounds(c, l, u);
      curLb_[c] = l;
      curUb_[c] = u;
    }
  }
}

void LpRelaxation::addCuts(const std::vector<std::pair<std::size_t, const SparseRow*>>& rows)
{
  if (rows.empty()) return;
  std::vector<CoinBigIndex> starts{0};
  std::vector<int> cols;
  std::vector<double> vals, lbs, ubs;
  const int first = lp_->numberRows();
  for (const auto& [poolIndex, row] : rows) {
    if (hasCut(poolIndex)) continue;
    cols.insert(cols.end(), row->idx.begin(), row->idx.end());
    vals.insert(vals.end(), row->val.begin(), row->val.end());
    starts.push_back(static_cast<CoinBigIndex>(cols.size()));
    lbs.push_back(clpBound(row->lb));
    ubs.push_back(clpBound(row->ub));
    if (rowOfCut_.size() <= poolIndex) {
      rowOfCut_.resize(poolIndex + 1, -1);
      present_.resize(poolIndex + 1, 0);
    }
    rowOfCut_[poolIndex] = first + static_cast<int>(lbs.size()) - 1;
    present_[poolIndex] = 1;
    cutOfRow_.push_back(poolIndex);
    age_.push_back(0);
  }
  const int n = static_cast<int>(lbs.size());
  if (n == 0) return;
  lp_->addRows(n, lbs.data(), ubs.data(), starts.data(), cols.data(), vals.data());
  factorValid_ = false;
  for (int i = first; i < first + n; ++i) lp_->setRowStatus(i, ClpSimplex::basic);
}

int LpRelaxation::numBasicBaseRows() const
{
  int n = 0;
  for (int i = 0; i < baseRows_; ++i) n += lp_->getRowStatus(i) == ClpSimplex::basic ? 1 : 0;
  return n;
}

int LpRelaxation::dropAgedCuts(int maxAge)
{
  std::vector<int> drop;
  for (std::size_t k = 0; k < cutOfRow_.size(); ++k) {
    const int row = baseRows_ + static_cast<int>(k);
    // At an interior point of the optimal face a row slack there has a zero price in every
    // optimal dual solution: it leaves the LP's value alone as a basic slack does at a vertex.
    const bool slack = interior_ ? row < static_cast<int>(ipSlack_.size()) && ipSlack_[row] != 0
                                 : lp_->getRowStatus(row) == ClpSimplex::basic;
    if (slack) {
      if (++age_[k] > maxAge) drop.push_back(row);
    } else {
      age_[k] = 0;
    }
  }
  // Removing rows costs CLP a whole new setup (scaling, row copy, factorization, pricing
  // weights), and a dropped row that is violated again costs another one when it comes back.
  // A few slack rows cost the simplex little: wait until they are a sizeable part of the LP.
  const std::size_t rows = static_cast<std::size_t>(lp_->numberRows());
  if (drop.empty() || (drop.size() < 20 && drop.size() * 20 < rows)) return 0;
  if (CarriedSteepest* w = carriedPricing(*lp_)) w->dropRows(numCols_, drop);
  lp_->deleteRows(static_cast<int>(drop.size()), drop.data());
  factorValid_ = false;
  // The simplex basis kept beside an interior point may have had some of those rows nonbasic.
  if (interior_) {
    repairBasisCount();
    ipSlack_.clear();
  }
  std::vector<std::size_t> keptCut;
  std::vector<int> keptAge;
  std::size_t d = 0;
  for (std::size_t k = 0; k < cutOfRow_.size(); ++k) {
    const int row = baseRows_ + static_cast<int>(k);
    if (d < drop.size() && drop[d] == row) {
      ++d;
      rowOfCut_[cutOfRow_[k]] = -1;
      present_[cutOfRow_[k]] = 0;
      continue;
    }
    rowOfCut_[cutOfRow_[k]] = baseRows_ + static_cast<int>(keptCut.size());
    keptCut.push_back(cutOfRow_[k]);
    keptAge.push_back(age_[k]);
  }
  cutOfRow_.swap(keptCut);
  age_.swap(keptAge);
  return static_cast<int>(drop.size());
}

Basis LpRelaxation::basis() const
{
  Basis b;
  const unsigned char* st = lp_->statusArray();
  if (st == nullptr) return b;
  b.cols.resize(numCols_);
  for (int c = 0; c < numCols_; ++c) b.cols[c] = st[c] & 7;
  b.baseRows.resize(baseRows_);
  for (int i = 0; i < baseRows_; ++i) b.baseRows[i] = st[numCols_ + i] & 7;
  b.cutRows.reserve(cutOfRow_.size());
  for (std::size_t k = 0; k < cutOfRow_.size(); ++k)
    b.cutRows.emplace_back(cutOfRow_[k], st[numCols_ + baseRows_ + k] & 7);
  return b;
}

void LpRelaxation::setBasis(const Basis& b)
{
  if (b.cols.empty()) return;
  const int m = lp_->numberRows();
  std::vector<unsigned char> st(numCols_ + m, ClpSimplex::basic);
  std::copy(b.cols.begin(), b.cols.end(), st.begin());
  std::copy(b.baseRows.begin(), b.baseRows.end(), st.begin() + numCols_);
  for (const auto& [poolIndex, s] : b.cutRows)
    if (hasCut(poolIndex)) st[numCols_ + rowOfCut_[poolIndex]] = s;
  lp_->copyinStatus(st.data());
  // The weights carried from the last solve belong to another basis.
  if (CarriedSteepest* w = carriedPricing(*lp_)) w->forget();
  // Rows of the basis this LP does not hold, or model rows the basis did not know, change the
  // number of basic variables.
  repairBasisCount();
  // CLP keeps work arrays between solves; make it set everything up again from the new basis.
  lp_->setWhatsChanged(0);
  factorValid_ = false;
}

void LpRelaxation::repairBasisCount()
{
  const int m = lp_->numberRows();
  if (lp_->statusArray() == nullptr) return;
  int basic = 0;
  for (int c = 0; c < numCols_; ++c) basic += lp_->getColumnStatus(c) == ClpSimplex::basic;
  for (int i = 0; i < m; ++i) basic += lp_->getRowStatus(i) == ClpSimplex::basic;
  // Too many: the last basic columns leave the basis at the bound their cost favours.
  const double* cost = lp_->objective();
  for (int c = numCols_ - 1; c >= 0 && basic > m; --c) {
    if (lp_->getColumnStatus(c) != ClpSimplex::basic) continue;
    const double l = curLb_[c], u = curUb_[c];
    const bool lowFinite = l > -COIN_DBL_MAX, upFinite = u < COIN_DBL_MAX;
    ClpSimplex::Status to = ClpSimplex::isFree;
    if (lowFinite && (cost[c] >= 0.0 || !upFinite)) to = ClpSimplex::atLowerBound;
    else if (upFinite) to = ClpSimplex::atUpperBound;
    lp_->setColumnStatus(c, to);
    --basic;
  }
  // Too few: the newest rows' slacks become basic.
  for (int i = m - 1; i >= 0 && basic < m; --i) {
    if (lp_->getRowStatus(i) == ClpSimplex::basic) continue;
    lp_->setRowStatus(i, ClpSimplex::basic);
    ++basic;
  }
}

void LpRelaxation::startSolve(double wallSeconds)
{
  boxed_ = false;
  interior_ = false;
  interiorEarly_ = false;
  deadline_ = !(wallSeconds < 1e8) ? std::chrono::steady_clock::time_point::max()
                                      : std::chrono::steady_clock::now() +
                                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                std::chrono::duration<double>(std::max(wallSeconds, 0.0)));
}

LpOutcome LpRelaxation::solveInterior(double wallSeconds, double budgetSeconds, int maxIterations, double goDense)
{
  startSolve(wallSeconds);
  const auto start = std::chrono::steady_clock::now();
  const double limit = std::min(wallSeconds, budgetSeconds);
  bool dropped = false;
  const LpOutcome out = interiorOnCopy(true, limit, maxIterations, goDense, dropped);
  if (out != LpOutcome::Failed || !dropped) return out;
  // CLP's barrier now and then gives no point on the smaller copy where it finds one on the
  // whole copy (a generated grid, once 2,138 columns were fixed): the whole copy gets the time
  // left.
  const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!(limit - spent > 0.0)) return LpOutcome::Failed;
  return interiorOnCopy(false, limit - spent, maxIterations, goDense, dropped);
}

LpOutcome LpRelaxation::interiorOnCopy(bool dropFixed, double seconds, int maxIterations, double goDense, bool& dropped)
{
  dropped = false;
  // A copy: the barrier leaves no basis, and the next simplex solve starts from this LP's.
  ClpSimplex ip(*lp_);
  ip.setLogLevel(0);
  ip.setMaximumWallSeconds(clpSeconds(seconds));
  // Fixed columns (reduced-cost fixing at the root) leave the copy: the barrier's normal
  // equations then hold only the columns that can move. A column fixed at a value other than 0
  // moves its share into the row bounds. The row prices are those of the same rows.
  const int m = lp_->numberRows();
  std::vector<int> kept;
  std::vector<int> fixedCols;
  if (dropFixed) {
    const double* cl = ip.columnLower();
    const double* cu = ip.columnUpper();
    for (int c = 0; c < numCols_; ++c) (cl[c] == cu[c] ? fixedCols : kept).push_back(c);
  }
  if (!fixedCols.empty() && !kept.empty()) {
    const CoinPackedMatrix* mat = ip.matrix();
    const CoinBigIndex* start = mat->getVectorStarts();
    const int* length = mat->getVectorLengths();
    const int* index = mat->getIndices();
    const double* element = mat->getElements();
    double* rowLo = ip.rowLower();
    double* rowUp = ip.rowUpper();
    for (int c : fixedCols) {
      const double v = ip.columnLower()[c];
      if (v == 0.0) continue;
      for (CoinBigIndex k = start[c]; k < start[c] + length[c]; ++k) {
        const int r = index[k];
        if (rowLo[r] > -COIN_DBL_MAX) rowLo[r] -= element[k] * v;
        if (rowUp[r] < COIN_DBL_MAX) rowUp[r] -= element[k] * v;
      }
    }
    ip.deleteColumns(static_cast<int>(fixedCols.size()), fixedCols.data());
  } else {
    kept.clear();
    fixedCols.clear();
  }
  // Rows left without a column leave the copy too (the barrier cannot price an empty row); each
  // holds 0 within its bounds or the LP is infeasible.
  std::vector<int> keptRows;
  std::vector<int> emptyRows;
  std::vector<char> emptySlack;
  if (!fixedCols.empty()) {
    std::vector<int> count(static_cast<std::size_t>(m), 0);
    const CoinPackedMatrix* mat = ip.matrix();
    const int* index = mat->getIndices();
    const CoinBigIndex* start = mat->getVectorStarts();
    const int* length = mat->getVectorLengths();
    for (int j = 0; j < ip.numberColumns(); ++j)
      for (CoinBigIndex k = start[j]; k < start[j] + length[j]; ++k) ++count[static_cast<std::size_t>(index[k])];
    for (int r = 0; r < m; ++r) (count[static_cast<std::size_t>(r)] == 0 ? emptyRows : keptRows).push_back(r);
    for (int r : emptyRows) {
      if (ip.rowLower()[r] > 1e-9 || ip.rowUpper()[r] < -1e-9) return LpOutcome::Failed;
      emptySlack.push_back(ip.rowLower()[r] < -1e-6 && ip.rowUpper()[r] > 1e-6);
    }
    if (!emptyRows.empty()) ip.deleteRows(static_cast<int>(emptyRows.size()), emptyRows.data());
  }
  dropped = !fixedCols.empty();
  // CLP's barrier takes an iteration limit below 1,000 as its own (status 3 when reached).
  const bool limited = maxIterations > 0 && maxIterations < 1000;
  if (limited) ip.setMaximumIterations(maxIterations);
  if (goDense > 0.0) {
    // ClpSimplex::barrier(false) with the dense switch of its Cholesky factorization moved:
    // the same borrowed model, Cholesky, diagonal perturbation and iteration limit, and the
    // same status, iterations and solution in the copy after returnModel.
    ClpInterior barrier;
    barrier.borrowModel(ip);
    auto* cholesky = new ClpCholeskyBase();
    cholesky->setGoDense(goDense);
    barrier.setCholesky(cholesky);  // the barrier owns it
    barrier.setDiagonalPerturbation(1.0e-14);
    if (limited) barrier.setMaximumBarrierIterations(maxIterations);
    barrier.primalDual();
    barrier.returnModel(ip);
  } else {
    ip.barrier(false);
  }
  if (stopChecked()) return LpOutcome::Stopped;
  const bool stoppedEarly = limited && ip.status() == 3 && !timeUp() && ip.numberIterations() >= maxIterations;
  if (ip.status() != 0 && !stoppedEarly) return timeUp() ? LpOutcome::TimeLimit : LpOutcome::Failed;
  // A row is slack at the point when its activity is off both bounds; at a point the barrier
  // stopped early every row is off its bounds by about the barrier's gap over its price, and
  // only a slack above the price marks it slack.
  const auto slackAt = [&](double a, double lo, double up, double price) {
    const double tol = 1e-6 * std::max(1.0, std::fabs(a));
    if (!(a > lo + tol && a < up - tol)) return false;
    return !stoppedEarly || std::min(a - lo, up - a) > std::fabs(price);
  };
  if (fixedCols.empty()) {
    ipX_.assign(ip.primalColumnSolution(), ip.primalColumnSolution() + numCols_);
  } else {
    ipX_.assign(static_cast<std::size_t>(numCols_), 0.0);
    for (int c : fixedCols) ipX_[static_cast<std::size_t>(c)] = lp_->columnLower()[c];
    const double* xs = ip.primalColumnSolution();
    for (std::size_t j = 0; j < kept.size(); ++j) ipX_[static_cast<std::size_t>(kept[j])] = xs[j];
  }
  ipSlack_.assign(m, 0);
  const double* act = ip.primalRowSolution();
  const double* rl = ip.rowLower();
  const double* ru = ip.rowUpper();
  if (emptyRows.empty()) {
    ipY_.assign(ip.dualRowSolution(), ip.dualRowSolution() + m);
    for (int i = 0; i < m; ++i) ipSlack_[i] = slackAt(act[i], rl[i], ru[i], ipY_[i]);
  } else {
    // An empty row has price 0 and is slack unless one of its bounds is 0.
    ipY_.assign(static_cast<std::size_t>(m), 0.0);
    const double* y = ip.dualRowSolution();
    for (std::size_t i = 0; i < keptRows.size(); ++i) {
      const int r = keptRows[i];
      ipY_[static_cast<std::size_t>(r)] = y[i];
      ipSlack_[static_cast<std::size_t>(r)] = slackAt(act[i], rl[i], ru[i], y[i]);
    }
    for (std::size_t i = 0; i < emptyRows.size(); ++i) ipSlack_[static_cast<std::size_t>(emptyRows[i])] = emptySlack[i];
  }
  // The point within the column bounds (the barrier stops a hair outside them).
  for (int c = 0; c < numCols_; ++c) ipX_[c] = std::min(std::max(ipX_[c], curLb_[c]), curUb_[c]);
  interior_ = true;
  interiorEarly_ = stoppedEarly;
  return LpOutcome::Optimal;
}

LpOutcome LpRelaxation::solve(LpAlgo algo, bool warm, double wallSeconds)
{
  startSolve(wallSeconds);
  lp_->setMaximumWallSeconds(clpSeconds(wallSeconds));
  bool kept = false;
  switch (algo) {
    case LpAlgo::Primal:
    case LpAlgo::Sifting: lp_->primal(); break;
    case LpAlgo::Barrier:
      if (!warm) {
        lp_->barrier(true);
        break;
      }
      lp_->dual(0, kKeepWorkAreas);
      break;
    default:
      lp_->dual(0, kKeepWorkAreas | (factorValid_ ? kReuseFactorization : 0));
      kept = true;
      break;
  }
  iterations_ += lp_->numberIterations();
  int status = lp_->status();
  // Only an optimal solve leaves a factorization the next solve may start from: after an
  // infeasible or unbounded verdict CLP's factorization does not match its basis.
  factorValid_ = kept && status == 0;
  if (CarriedSteepest* w = carriedPricing(*lp_)) {
    if (kept && status == 0) w->keep(*lp_);
    else w->forget();
  }
  if (stopChecked()) {
    factorValid_ = false;
    return LpOutcome::Stopped;
  }
  if (status != 0 && status != 1 && status != 2 && status != 3) {
    // Numerical trouble: retry from scratch with the primal simplex.
    lp_->allSlackBasis(true);
    lp_->setMaximumWallSeconds(clpSeconds(secondsLeft()));
    lp_->primal();
    iterations_ += lp_->numberIterations();
    status = lp_->status();
    if (stopChecked()) return LpOutcome::Stopped;
  }
  // CLP's dual calls some feasible LPs infeasible (from a start basis carried over from other
  // rows, with infinite bounds) and its unbounded verdicts are no proof either. An infeasible
  // verdict stands when CLP's ray proves it; otherwise, and for unbounded, a fresh model decides.
  if (status == 2 || (status == 1 && !rayProvesInfeasible())) return solveFresh();
  // Status 3 is also CLP's iteration limit: a stop within the time left is a failure to solve.
  if (status == 3 && !timeUp()) return solveFresh();
  if (status == 0 && !settleEmptyColumns()) return solveFresh();
  switch (status) {
    case 0: return LpOutcome::Optimal;
    case 1: return LpOutcome::Infeasible;
    case 3: return LpOutcome::TimeLimit;
    default: return LpOutcome::Failed;
  }
}

bool LpRelaxation::settleEmptyColumns()
{
  // CLP may keep a stale value for a column in no row after its bounds changed (a scaled copy
  // of the old bound). Such a column's optimal value depends on its cost and bounds alone.
  const int* len = lp_->matrix()->getVectorLengths();
  double* x = lp_->primalColumnSolution();
  const double* cost = lp_->objective();
  for (int c = 0; c < numCols_; ++c) {
    if (len[c] != 0) continue;
    const double l = curLb_[c], u = curUb_[c];
    double v = std::min(std::max(x[c], l), u);
    if (cost[c] > 0.0) {
      if (l <= -COIN_DBL_MAX) return false;  // unbounded: CLP's optimum is wrong
      v = l;
    } else if (cost[c] < 0.0) {
      if (u >= COIN_DBL_MAX) return false;
      v = u;
    }
    if (v == x[c]) continue;
    x[c] = v;
    if (lp_->getColumnStatus(c) != ClpSimplex::basic)
      lp_->setColumnStatus(c, v == l ? ClpSimplex::atLowerBound : (v == u ? ClpSimplex::atUpperBound : ClpSimplex::superBasic));
    factorValid_ = false;
  }
  return true;
}

bool LpRelaxation::rayProvesInfeasible() const
{
  std::unique_ptr<double[]> ray(lp_->infeasibilityRay());
  if (!ray) return false;
  const int m = lp_->numberRows();
  const CoinPackedMatrix* a = lp_->matrix();
  const int* ind = a->getIndices();
  const double* el = a->getElements();
  const CoinBigIndex* start = a->getVectorStarts();
  const int* len = a->getVectorLengths();
  // r = A'y and the magnitude of its terms (to tell cancellation noise from a real entry).
  std::vector<double> r(numCols_, 0.0), mag(numCols_, 0.0);
  for (int c = 0; c < numCols_; ++c)
    for (CoinBigIndex k = start[c]; k < start[c] + len[c]; ++k) {
      r[c] += el[k] * ray[ind[k]];
      mag[c] += std::fabs(el[k] * ray[ind[k]]);
    }
  const double* rl = lp_->rowLower();
  const double* ru = lp_->rowUpper();
  // Farkas: y'Ax >= L(y) for every x within the row bounds, y'Ax <= M(y) within the column
  // bounds; M(y) < L(y) proves that no x meets both. The ray's sign is CLP's; try both.
  for (const double sign : {1.0, -1.0}) {
    double low = 0.0, high = 0.0, scale = 0.0;
    bool finite = true;
    for (int i = 0; i < m && finite; ++i) {
      const double y = sign * ray[i];
      if (y == 0.0) continue;
      const double b = y > 0.0 ? rl[i] : ru[i];
      if (std::fabs(b) >= COIN_DBL_MAX) finite = false;
      low += y * b;
      scale += std::fabs(y * b);
    }
    for (int c = 0; c < numCols_ && finite; ++c) {
      const double rc = sign * r[c];
      if (std::fabs(rc) <= 1e-11 * mag[c]) continue;
      const double b = rc > 0.0 ? curUb_[c] : curLb_[c];
      if (std::fabs(b) >= COIN_DBL_MAX) finite = false;
      high += rc * b;
      scale += std::fabs(rc * b);
    }
    if (finite && high < low - 1e-9 * std::max(1.0, scale)) return true;
  }
  return false;
}

LpOutcome LpRelaxation::solveFresh()
{
  factorValid_ = false;
  std::vector<double> lb(curLb_), ub(curUb_);
  std::vector<char> lowBoxed(numCols_, 0), upBoxed(numCols_, 0);
  for (int c = 0; c < numCols_; ++c) {
    if (lb[c] <= -COIN_DBL_MAX) {
      lb[c] = std::min(ub[c] < COIN_DBL_MAX ? ub[c] : 0.0, 0.0) - kBox;
      lowBoxed[c] = 1;
    }
    if (ub[c] >= COIN_DBL_MAX) {
      ub[c] = std::max(lb[c], 0.0) + kBox;
      upBoxed[c] = 1;
    }
  }
  // A fresh CLP model, cold: the worker's model carries state (its start basis, scaled copies of
  // bounds) that misled it.
  ClpSimplex box;
  box.setLogLevel(0);
  box.loadProblem(*lp_->matrix(), lb.data(), ub.data(), lp_->objective(), lp_->rowLower(), lp_->rowUpper());
  box.passInEventHandler(std::make_unique<StopEvents>(*this).get());
  // Each CLP call counts its limit from its own start: it gets what is left of this solve's time.
  box.setMaximumWallSeconds(clpSeconds(secondsLeft()));
  box.dual();
  iterations_ += box.numberIterations();
  int status = box.status();
  if (stopChecked()) return LpOutcome::Stopped;
  if (status != 0 && status != 1 && status != 3) {
    box.allSlackBasis(true);
    box.setMaximumWallSeconds(clpSeconds(secondsLeft()));
    box.primal();
    iterations_ += box.numberIterations();
    status = box.status();
    if (stopChecked()) return LpOutcome::Stopped;
  }
  if (status == 1) return LpOutcome::Infeasible;
  if (status == 3 && timeUp()) return LpOutcome::TimeLimit;
  if (status != 0) return LpOutcome::Failed;
  boxed_ = true;
  boxX_.assign(box.primalColumnSolution(), box.primalColumnSolution() + numCols_);
  bool onBox = false;
  for (int c = 0; c < numCols_; ++c)
    onBox = onBox || (lowBoxed[c] && boxX_[c] <= lb[c] + 1.0) || (upBoxed[c] && boxX_[c] >= ub[c] - 1.0);
  // Off the box, the fresh model's basis is a basis of this LP: later solves start from it.
  if (!onBox) {
    lp_->copyinStatus(box.statusArray());
    lp_->setWhatsChanged(0);
  }
  // The box binds when a column sits on a box bound that its reduced cost pushes against: then
  // the LP without the box has no optimum (as far as a box this wide can tell). A column on the
  // box with a zero reduced cost lies on a ray of zero cost: the optimum stands.
  const double* d = box.dualColumnSolution();
  const double tol = 1e-7;
  for (int c = 0; c < numCols_; ++c) {
    if (lowBoxed[c] && boxX_[c] <= lb[c] + 1.0 && d[c] > tol) return LpOutcome::Unbounded;
    if (upBoxed[c] && boxX_[c] >= ub[c] - 1.0 && d[c] < -tol) return LpOutcome::Unbounded;
  }
  return LpOutcome::Optimal;
}

bool solveUnscaled(const Problem& p, const std::vector<const SparseRow*>& rows, const std::vector<double>& lb,
                   const std::vector<double>& ub, std::vector<double>& x)
{
  std::vector<int> ri, ci;
  std::vector<double> v, rl, ru;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SparseRow& r = *rows[i];
    for (std::size_t k = 0; k < r.idx.size(); ++k) {
      ri.push_back(static_cast<int>(i));
      ci.push_back(r.idx[k]);
      v.push_back(r.val[k]);
    }
    rl.push_back(clpBound(r.lb));
    ru.push_back(clpBound(r.ub));
  }
  CoinPackedMatrix m(true, ri.data(), ci.data(), v.data(), static_cast<CoinBigIndex>(v.size()));
  m.setDimensions(static_cast<int>(rows.size()), p.numCols);
  std::vector<double> l(p.numCols), u(p.numCols);
  for (int c = 0; c < p.numCols; ++c) {
    l[c] = clpBound(lb[c]);
    u[c] = clpBound(ub[c]);
  }
  const std::vector<double> costs = lpCosts(p.obj);
  // Tight first: the point must hold every row to kRowTol absolute. When the binaries pin
  // continuous columns through equalities with small coefficients (0.005 x = -18000.03 - the
  // binaries' part), the rounding of the decimal bounds, multiplied by 1 / 0.005, leaves other
  // rows a few 1e-9 off the only point there is: a tolerance of 1e-9 calls that LP infeasible,
  // and the leaf that holds the optimum was pruned. An infeasible verdict is tried again with
  // looser primal tolerances, still below kRowTol (the caller checks the point's rows against
  // kRowTol itself), each on a fresh CLP model: CLP re-solving after an infeasible verdict
  // reuses a factorization that can give a wrong optimum.
  std::unique_ptr<ClpSimplex> lp;
  for (const double tol : {1e-9, 1e-7, 0.5 * kRowTol}) {
    lp = std::make_unique<ClpSimplex>();
    lp->setLogLevel(0);
    lp->loadProblem(m, l.data(), u.data(), costs.data(), rl.data(), ru.data());
    lp->scaling(0);
    lp->setPrimalTolerance(tol);
    lp->dual();
    if (lp->status() != 1) break;
  }
  if (lp->status() != 0) return false;
  x.assign(lp->primalColumnSolution(), lp->primalColumnSolution() + p.numCols);
  return true;
}

double LpRelaxation::secondsLeft() const
{
  if (deadline_ == std::chrono::steady_clock::time_point::max()) return kInf;
  return std::chrono::duration<double>(deadline_ - std::chrono::steady_clock::now()).count();
}

const double* LpRelaxation::x() const
{
  if (interior_) return ipX_.data();
  return boxed_ ? boxX_.data() : lp_->primalColumnSolution();
}

bool LpRelaxation::provedBound(double& bound, double& error, std::vector<double>* reduced) const
{
  if (boxed_) return false;
  const int rows = lp_->numberRows();
  const double* y = interior_ ? ipY_.data() : lp_->dualRowSolution();
  const double* lpCost = lp_->objective();
  const double* rowLb = lp_->rowLower();
  const double* rowUb = lp_->rowUpper();
  const CoinPackedMatrix* m = lp_->matrix();
  if (y == nullptr || lpCost == nullptr || m == nullptr || !m->isColOrdered()) return false;
  // CLP holds the costs times a power of two (lpCosts); its duals are in the same unit.
  double scale = 1.0;
  for (int j = 0; j < numCols_; ++j)
    if (obj_[j] != 0.0 && lpCost[j] != 0.0) {
      scale = obj_[j] / lpCost[j];
      break;
    }
  // Weak duality for any row prices u: min c'x over the rows and the box is at least
  // sum_i u_i * (the row bound u_i's sign selects) + sum_j min over [lb_j, ub_j] of d_j x_j,
  // with d = c - A'u. A price whose row bound is infinite on its side counts as 0, and a
  // reduced cost whose column bound is infinite on its side leaves no bound. The sums run in
  // long double, so that the bound needs no slack for CLP's accuracy, only for this rounding.
  std::vector<long double> u(static_cast<std::size_t>(rows), 0.0L);
  long double sum = 0.0L, size = 0.0L;
  for (int i = 0; i < rows; ++i) {
    const long double ui = static_cast<long double>(y[i]) * scale;
    if (ui > 0.0L && rowLb[i] > -COIN_DBL_MAX) {
      u[i] = ui;
      sum += ui * rowLb[i];
      size += std::fabs(ui * rowLb[i]);
    } else if (ui < 0.0L && rowUb[i] < COIN_DBL_MAX) {
      u[i] = ui;
      sum += ui * rowUb[i];
      size += std::fabs(ui * rowUb[i]);
    }
  }
  const CoinBigIndex* start = m->getVectorStarts();
  const int* length = m->getVectorLengths();
  const int* index = m->getIndices();
  const double* element = m->getElements();
  for (int j = 0; j < numCols_; ++j) {
    long double d = obj_[j], dSize = std::fabs(obj_[j]);
    for (CoinBigIndex k = start[j]; k < start[j] + length[j]; ++k) {
      const long double t = u[index[k]] * element[k];
      d -= t;
      dSize += std::fabs(t);
    }
    if (reduced) {
      if (j == 0) reduced->assign(numCols_, 0.0);
      (*reduced)[j] = static_cast<double>(d);
    }
    if (d == 0.0L) continue;
    const double at = d > 0.0L ? curLb_[j] : curUb_[j];
    if (!(std::fabs(at) < COIN_DBL_MAX)) return false;
    sum += d * at;
    size += std::fabs(d * at) + dSize * std::fabs(at);
  }
  bound = static_cast<double>(sum);
  // Each of the `terms` products and sums above rounds by at most a unit in the last place of
  // a long double, relative to the sizes summed; the conversion to double adds half of one of
  // its own.
  const long double terms = static_cast<long double>(rows) + numCols_ + static_cast<long double>(m->getNumElements()) + 2;
  error = static_cast<double>(size * terms * std::numeric_limits<long double>::epsilon()) +
          std::fabs(bound) * std::numeric_limits<double>::epsilon();
  return std::isfinite(bound) && std::isfinite(error);
}

double LpRelaxation::value() const
{
  const double* x = this->x();
  const double* c = obj_.data();
  double v = 0.0;
  for (int j = 0; j < numCols_; ++j) v += c[j] * x[j];
  return v;
}

}  // namespace mip::detail

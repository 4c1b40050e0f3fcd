/*
 * Reads a minimising 0/1 covering problem from the engine into row- and column-wise patterns and
 * runs the Lagrangian pieces on it. eval keeps the Lagrangian solution lagrX, its column set and
 * its per-row coverage between calls, so only columns whose reduced cost crossed 1e-6 are touched.
 * greedy, selectToFix, checkSol and perturbe all reuse the one scratch array cover with different
 * meanings, so its contents hold only inside the call that filled it. oneOpt expects coverage
 * minus one per row, which is why eval's lagrCover and greedy's cover start at -1.
 */
#include "companion/setcover/setcover.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

#include "companion/setcover/utils/maths.h"

namespace setcover {

using namespace mip;

// Two draws in 1..2147483646 become the digits of a base-2147483646 number, e.g. draws 1 and 1
// give 0; the largest pair rounds to 1.0 in double, hence the clamp just below 1.
double MinStd::uniform01() {
  const double d1 = double(draw()), d2 = double(draw());
  constexpr double range = 2147483646.0;
  const double u = ((d1 - 1) + (d2 - 1) * range) / (range * range);
  return u < 1.0 ? u : std::nextafter(1.0, 0.0);
}

namespace {

// Throws "setcover:<line>: <engine text>" (less the text's final newline) for a failed query.
void check(MipcEnv* env, int status, int line) {
  // Status 0 is success; any other value becomes an exception.
  if (status == 0) return;
  char errmsg[4096];
  const char* text = mipc_error_string(env, status, errmsg);
  std::string message = text ? std::string(text) : "unknown error " + std::to_string(status) + "\n";
  // Drops the engine text's final newline; the fallback text ends in one too, so both are trimmed
  // alike.
  if (!message.empty()) message.pop_back();
  throw std::runtime_error("setcover:" + std::to_string(line) + ": " + message);
}

}  // namespace

void getRowNames(MipcEnv* env, MipcProb* lp, std::vector<std::string>& names, int begin, int end) {
  if (end == -1) end = mipc_get_num_rows(env, lp) - 1;
  if (end < begin) return;
  const int n = end - begin + 1;
  std::vector<char*> pointers(n, nullptr);
  int surplus = 0;
  // A query with no space reports the needed byte count as a negative surplus; zero means the
  // problem has no row names, so one empty name per row is appended.
  mipc_get_row_name(env, lp, pointers.data(), nullptr, 0, &surplus, begin, end);
  if (surplus == 0) {
    names.insert(names.end(), n, std::string());
    return;
  }
  std::vector<char> store(-surplus);
  check(env, mipc_get_row_name(env, lp, pointers.data(), store.data(), -surplus, &surplus, begin, end), 61);
  for (int k = 0; k < n; ++k) names.emplace_back(pointers[k] ? pointers[k] : "");
}

SetCover::SetCover(MipcEnv* env, MipcProb* lp, int maxRows, int maxCols) {
  if (!(mipc_get_objsen(env, lp) == MIPC_MIN))
    throw std::logic_error("setcover:73: assertion 'CPXgetobjsen(env, lp) == CPX_MIN' failed");
  ncols = mipc_get_num_cols(env, lp);
  // A cap below the problem's size truncates; max(0, …) turns any other negative cap into zero
  // columns.
  if (maxCols != -1 && maxCols < ncols) ncols = std::max(0, maxCols);
  nrows = mipc_get_num_rows(env, lp);
  if (maxRows != -1 && maxRows < nrows) nrows = std::max(0, maxRows);

  obj.resize(ncols);
  lb.resize(ncols);
  ub.resize(ncols);
  if (ncols > 0) {
    check(env, mipc_get_obj(env, lp, obj.data(), 0, ncols - 1), 79);
    check(env, mipc_get_lb(env, lp, lb.data(), 0, ncols - 1), 82);
    check(env, mipc_get_ub(env, lp, ub.data(), 0, ncols - 1), 84);
  }
  // redCosts starts as the costs, i.e. the reduced costs at u = 0, until the first eval.
  redCosts = obj;
  for (int j = 0; j < ncols; ++j) {
    // Bounds must lie in [0,1] with lower bound 0, so every column starts free between 0 and 1.
    if (lb[j] < -1e-6 || ub[j] - 1 > 1e-6)
      throw std::runtime_error("This is not a set covering problem (non binary variables)");
    if (std::fabs(lb[j]) > 1e-6)
      throw std::runtime_error("No support for unshifted variables (yet): lower bound must be zero");
  }

  lagrX.assign(ncols, 0.0);
  lagrCols.reset(ncols);
  workRedCosts.resize(ncols);
  scores.resize(ncols);
  sortBuf.reserve(ncols);
  colcounts.resize(ncols);
  solCols.reset(ncols);
  candidates.reset(ncols);
  cover.resize(nrows);
  uncovered.reset(nrows);
  // lagrCover holds coverage minus one per row; with no Lagrangian columns yet every row is at -1.
  lagrCover.assign(nrows, -1);

  // Row-wise pattern; the coefficients are read only to be checked.
  const int total = mipc_get_num_nz(env, lp);
  rowBeg.assign(nrows + 1, 0);
  rowCnt.assign(nrows, 0);
  // max(total, 1) gives the buffers at least one element even when the problem has no entries.
  rowInd.resize(std::max(total, 1));
  std::vector<double> values(std::max(total, 1));
  int surplus = 0;
  if (nrows > 0)
    check(env, mipc_get_rows(env, lp, &nnz, rowBeg.data(), rowInd.data(), values.data(), total, &surplus, 0, nrows - 1), 110);
  // Closing the begin array lets rowBeg[i+1] - rowBeg[i] give each row's length, the last one
  // included.
  rowBeg[nrows] = nnz;
  for (int i = 0; i < nrows; ++i) rowCnt[i] = rowBeg[i + 1] - rowBeg[i];

  std::vector<std::string> names;
  getRowNames(env, lp, names, 0, -1);

  std::vector<char> sense(std::max(nrows, 1));
  std::vector<double> rhs(std::max(nrows, 1));
  if (nrows > 0) {
    check(env, mipc_get_sense(env, lp, sense.data(), 0, nrows - 1), 117);
    check(env, mipc_get_rhs(env, lp, rhs.data(), 0, nrows - 1), 119);
  }

  for (int i = 0; i < nrows; ++i) {
    // Keeps the row's leading entries with index below ncols; with increasing indices these are
    // all its columns within the cap.
    int kept = 0;
    while (kept < rowCnt[i] && rowInd[rowBeg[i] + kept] < ncols) ++kept;
    rowCnt[i] = kept;
    double* a = values.data() + rowBeg[i];
    // A <= row with rhs -1 is a >= row negated: -x1 - x2 <= -1 becomes x1 + x2 >= 1 and is then
    // checked like any >= row.
    if (sense[i] == 'L') {
      if (rhs[i] < -1e-6) {
        sense[i] = 'G';
        rhs[i] = -rhs[i];
        for (int k = 0; k < kept; ++k) a[k] = -a[k];
      } else {
        throw std::runtime_error("This is not a set covering problem (<= constraint)");
      }
    }
    if (sense[i] == 'G') {
      if (std::fabs(rhs[i] - 1) > 1e-6) throw std::runtime_error("This is not a set covering problem (rhs != 1)");
      for (int k = 0; k < kept; ++k)
        if (std::fabs(a[k] - 1) > 1e-6) throw std::runtime_error("This is not a set covering problem (non binary matrix)");
    } else if (sense[i] == 'E') {
      throw std::runtime_error("This is not a set covering problem (equality constraint)");
    }
    // One non-negative multiplier per kept row, named after the row when names exist.
    domain.push(i < int(names.size()) ? names[i] : std::string(), 'P', 0.0);
  }

  // Column-wise pattern. The space is the problem's entry count, so that a row cap (which drops
  // entries from the row query) still leaves room for the columns' entries in dropped rows.
  colBeg.assign(ncols + 1, 0);
  colCnt.assign(ncols, 0);
  colInd.resize(std::max(total, 1));
  if (ncols > 0)
    check(env, mipc_get_cols(env, lp, &nnz, colBeg.data(), colInd.data(), values.data(), total, &surplus, 0, ncols - 1), 159);
  else
    nnz = 0;
  colBeg[ncols] = nnz;
  for (int j = 0; j < ncols; ++j) {
    // As for rows, column j keeps its leading row indices below nrows.
    int kept = 0;
    const int len = colBeg[j + 1] - colBeg[j];
    while (kept < len && colInd[colBeg[j] + kept] < nrows) ++kept;
    colCnt[j] = kept;
  }

  perturbation.low = -0.1;
  perturbation.high = 0.1;
  // A fixed seed advanced by 1000 draws, so every model built from the same problem draws the same
  // perturbations.
  rng.state = 20130717;
  for (int k = 0; k < 1000; ++k) rng.draw();
}

bool SetCover::checkSol(const std::vector<double>& x) {
  // cover here is plain coverage starting at 0, unlike in greedy.
  std::fill(cover.begin(), cover.end(), 0);
  for (int j = 0; j < ncols; ++j)
    if (x[j] > 0.5)
      for (int k = colBeg[j]; k < colBeg[j] + colCnt[j]; ++k) ++cover[colInd[k]];
  for (int i = 0; i < nrows; ++i)
    if (cover[i] <= 0) return false;
  return true;
}

void SetCover::writeTURNI(const std::string& fileName) const {
  std::ofstream out(fileName, std::ios::trunc);
  if (!out) return;
  out << nrows << ' ' << ncols << '\n';
  for (int j = 0; j < ncols; ++j) {
    out << obj[j] << ' ' << colCnt[j];
    // Rows are written 1-based.
    for (int k = colBeg[j]; k < colBeg[j] + colCnt[j]; ++k) out << ' ' << colInd[k] + 1;
    out << '\n';
  }
}

void SetCover::computeRedCosts(const std::vector<double>& u, std::vector<double>& rc, double& sumU) const {
  rc = obj;
  sumU = 0;
  for (int i = 0; i < nrows; ++i) {
    const double ui = u[i];
    // Near-zero multipliers are skipped entirely, adding neither to sumU nor to any reduced cost.
    if (std::fabs(ui) <= 1e-9) continue;
    sumU += ui;
    for (int k = rowBeg[i], e = rowBeg[i] + rowCnt[i]; k < e; ++k) rc[rowInd[k]] -= ui;
  }
}

bool SetCover::eval(const std::vector<double>& u, std::vector<double>& s, double& phi) {
  if (u.size() != domain.size()) throw std::logic_error("setcover:221: assertion 'u.size() == domain.size()' failed");
  ++evalCalls;
  s.resize(u.size());
  computeRedCosts(u, redCosts, uSum);
  phi = uSum;
  for (int j = 0; j < ncols; ++j) {
    const double old = lagrX[j];
    // phi = sum u + sum_j rc_j x_j, x_j at ub when rc_j <= 1e-6, else at lb: one row with u = 5
    // and a column of cost 3 give rc = -2, x = 1, phi = 5 - 2 = 3.
    const double now = redCosts[j] <= 1e-6 ? ub[j] : lb[j];
    lagrX[j] = now;
    phi += now * redCosts[j];
    // Only columns whose value flipped update lagrCols and lagrCover, so the coverage stays exact
    // without recounting every column.
    if (now > old + 0.5) {
      lagrCols.add(j);
      for (int k = colBeg[j], e = colBeg[j] + colCnt[j]; k < e; ++k) ++lagrCover[colInd[k]];
    } else if (now < old - 0.5) {
      lagrCols.remove(j);
      for (int k = colBeg[j], e = colBeg[j] + colCnt[j]; k < e; ++k) --lagrCover[colInd[k]];
    }
  }
  double removed = 0;
  // Pruning runs after phi is summed, so it shapes only the subgradient and the solution the next
  // call compares against, not phi; the removed cost is discarded.
  oneOpt(lagrX, lagrCols, lagrCover, removed);
  // lagrCover is coverage minus one, so s_i = 1 - coverage: positive for an uncovered row,
  // negative for an overcovered one.
  for (int i = 0; i < nrows; ++i) s[i] = -lagrCover[i];
  return true;
}

int SetCover::rcf(const std::vector<double>& u, double ubound, std::vector<double>& lbOut, std::vector<double>& ubOut) {
  double L = 0;
  // L starts as the multiplier sum and gains each reduced cost at the bound that minimises it,
  // giving the Lagrangian bound at u.
  computeRedCosts(u, workRedCosts, L);
  for (int j = 0; j < ncols; ++j) {
    const double g = workRedCosts[j];
    if (std::fabs(g) > 1e-6) L += g * (g < -1e-6 ? ub[j] : lb[j]);
  }
  const double gap = ubound - L;
  int fixedCount = 0;
  for (int j = 0; j < ncols; ++j) {
    const double g = workRedCosts[j];
    // Columns already fixed (bounds closer than 0.5) and those with zero reduced cost are skipped.
    if (std::fabs(g) <= 1e-6 || ub[j] - lb[j] < 0.5) continue;
    // Moving a column off its Lagrangian value raises the bound by |g|; beyond the gap that move
    // cannot beat ubound. With ubound 10 and L 8 (gap 2), g = -3 sets lb to 1, g = 2.5 sets ub to
    // 0, g = 1.5 fixes nothing.
    if (g < -1e-6 && -g - gap > 1e-6) {
      lbOut[j] = 1;
      ++fixedCount;
    } else if (g > 1e-6 && g - gap > 1e-6) {
      ubOut[j] = 0;
      ++fixedCount;
    }
  }
  return fixedCount;
}

bool SetCover::greedy(const std::vector<double>& u, std::vector<double>& x, double& value, std::vector<int>& picks) {
  ++greedyCalls;
  double ignored = 0;
  computeRedCosts(u, workRedCosts, ignored);
  // gamma aliases the scratch reduced costs, which the greedy raises as rows get covered.
  std::vector<double>& gamma = workRedCosts;
  picks.clear();
  // Columns fixed in (lb 1) start in the cover; the loop below counts their rows as covered before
  // any choice.
  x.assign(lb.begin(), lb.end());
  // colcounts[j] is the number of rows of j still uncovered.
  for (int j = 0; j < ncols; ++j) colcounts[j] = colCnt[j];
  uncovered.clear();
  for (int i = 0; i < nrows; ++i) uncovered.add(i);
  candidates.clear();
  solCols.clear();
  // cover starts at -1 so it ends as coverage minus one, the form oneOpt needs.
  std::fill(cover.begin(), cover.end(), -1);

  // A newly covered row lowers the uncovered count of its columns.
  auto coverRow = [&](int i) { uncovered.remove(i); };
  for (int j = 0; j < ncols; ++j) {
    if (x[j] > 0.5) {
      solCols.add(j);
      for (int k = colBeg[j], e = colBeg[j] + colCnt[j]; k < e; ++k) {
        const int i = colInd[k];
        ++cover[i];
        if (uncovered.has(i)) {
          coverRow(i);
          for (int q = rowBeg[i], qe = rowBeg[i] + rowCnt[i]; q < qe; ++q) --colcounts[rowInd[q]];
        }
      }
    } else if (ub[j] > 0.5) {
      // Only free columns (ub 1, not yet in x) become candidates.
      candidates.add(j);
    }
  }
  // A candidate whose rows are all covered by fixed columns can never help and is dropped before
  // scoring.
  for (int k = candidates.first(); k != candidates.end();) {
    const int nextK = candidates.after(k);
    if (colcounts[k] == 0)
      candidates.remove(k);
    else
      scores[k] = score(gamma[k], colcounts[k]);
    k = nextK;
  }

  while (!uncovered.empty()) {
    if (candidates.empty()) break;
    int best = -1;
    double S = 1e20;
    for (int k = candidates.first(); k != candidates.end(); k = candidates.after(k)) {
      if (!(colcounts[k] > 0)) throw std::logic_error("setcover:326: assertion 'colcounts[col] > 0' failed");
      // Only a score lower by more than 1e-6 replaces the best, so among near-equal scores the
      // first in candidate order wins.
      if (scores[k] - S < -1e-6) {
        best = k;
        S = scores[k];
      }
    }
    if (best < 0) break;
    x[best] = 1;
    solCols.add(best);
    candidates.remove(best);
    picks.push_back(best);
    for (int k = colBeg[best], e = colBeg[best] + colCnt[best]; k < e; ++k) {
      const int i = colInd[k];
      ++cover[i];
      if (!uncovered.has(i)) continue;
      coverRow(i);
      const double ui = u[i];
      for (int q = rowBeg[i], qe = rowBeg[i] + rowCnt[i]; q < qe; ++q) {
        const int c = rowInd[q];
        if (ub[c] < 0.5) continue;
        // The covered row's multiplier no longer discounts its columns: a cost-4 column on rows
        // with u = 1 and 2 has gamma 1 and score 1/2 = 0.5; once the u = 2 row is covered, gamma
        // is 3 and the score 3/1 = 3.
        gamma[c] += ui;
        // Dropping a column with no uncovered rows left keeps colcounts > 0 for every candidate,
        // as the check in the scan demands.
        if (--colcounts[c] == 0)
          candidates.remove(c);
        else
          scores[c] = score(gamma[c], colcounts[c]);
      }
    }
  }
  // value counts every column of x, fixed ones included, before redundant ones are removed.
  value = zantrel::dotProduct(x.data(), obj.data(), ncols);
  oneOpt(x, solCols, cover, value);
  // False when candidates ran out with rows left uncovered; checkSol also overwrites cover with
  // plain coverage.
  return checkSol(x);
}

void SetCover::oneOpt(std::vector<double>& x, zantrel::IndexSet& cols, std::vector<int>& cov, double& value) {
  sortBuf.clear();
  // Fixed-in and zero-cost columns are never removed.
  for (int j : cols.members())
    if (lb[j] < 0.5 && obj[j] > 1e-6) sortBuf.emplace_back(obj[j], j);
  // std::sort is not stable, so the order among equal costs is unspecified.
  std::sort(sortBuf.begin(), sortBuf.end(),
            [](const std::pair<double, int>& a, const std::pair<double, int>& b) { return a.first > b.first; });
  for (const auto& [cost, j] : sortBuf) {
    bool redundant = true;
    // cov >= 1 means coverage >= 2 for that row, so the column can leave without uncovering it.
    for (int k = colBeg[j], e = colBeg[j] + colCnt[j]; k < e && redundant; ++k) redundant = cov[colInd[k]] >= 1;
    if (!redundant) continue;
    x[j] = 0;
    cols.remove(j);
    value -= cost;
    // Lowering coverage at once makes each later test see the columns already removed.
    for (int k = colBeg[j], e = colBeg[j] + colCnt[j]; k < e; ++k) --cov[colInd[k]];
  }
}

void SetCover::uStart(std::vector<double>& u) const {
  u.resize(nrows);
  for (int i = 0; i < nrows; ++i) {
    double best = 1e20;
    for (int k = rowBeg[i], e = rowBeg[i] + rowCnt[i]; k < e; ++k) {
      const int j = rowInd[k];
      // max(1, count) avoids dividing by zero for a column without rows; columns of cost 6 on 3
      // rows and cost 4 on 1 row give min(2, 4) = 2.
      best = std::min(best, obj[j] / std::max(1, colCnt[j]));
    }
    // A row with no columns keeps 1e20.
    u[i] = best;
  }
}

void SetCover::perturbe(std::vector<double>& u) {
  std::fill(cover.begin(), cover.end(), 0);
  for (int j = 0; j < ncols; ++j)
    if (lb[j] > 0.5)
      for (int k = colBeg[j], e = colBeg[j] + colCnt[j]; k < e; ++k) ++cover[colInd[k]];
  for (int i = 0; i < nrows; ++i) {
    // The factor is drawn for every row, covered or not, so the generator advances by the same
    // amount whatever is fixed.
    const double factor = 1 + perturbation(rng);
    // Rows covered by fixed-in columns are already satisfied, so their multiplier drops to 0.
    if (cover[i] > 0)
      u[i] = 0;
    else
      u[i] *= factor;
  }
}

void SetCover::selectToFix(const std::vector<double>& x, const std::vector<double>& u, std::vector<int>& toFix, double pi) {
  toFix.clear();
  double ignored = 0;
  computeRedCosts(u, workRedCosts, ignored);
  // Per row, the number of columns of x covering it.
  std::fill(cover.begin(), cover.end(), 0);
  for (int j = 0; j < ncols; ++j)
    if (x[j] > 0.5)
      for (int k = colBeg[j], e = colBeg[j] + colCnt[j]; k < e; ++k) ++cover[colInd[k]];
  std::vector<std::pair<double, int>> list;
  for (int j = 0; j < ncols; ++j) {
    if (!(x[j] > 0.5)) continue;
    // Excess cost of column j: its positive reduced cost plus, per row, the share u_i (n-1)/n of a
    // multiplier paid too often; a row covered by 2 columns with u = 4 adds 2.
    double delta = std::max(workRedCosts[j], 0.0);
    for (int k = colBeg[j], e = colBeg[j] + colCnt[j]; k < e; ++k) {
      const int i = colInd[k];
      const double n = std::max(1, cover[i]);
      delta += u[i] * (n - 1) / n;
    }
    // The perturbation lets repeated calls on the same cover pick different columns.
    list.emplace_back(delta * (1 + perturbation(rng)), j);
  }
  // Ascending by perturbed excess cost, ties by column index.
  std::sort(list.begin(), list.end());
  const double target = nrows * pi;
  // The row target is lround(nrows * pi), e.g. 100 rows at pi 0.3 give 30; a target within 1e-6 of
  // 0 gives 0.
  const long count = std::fabs(target) <= 1e-6 ? 0 : std::lround(target);
  zantrel::IndexSet coveredRows(nrows);
  long covered = 0;
  for (std::size_t p = 0; p < list.size(); ++p) {
    const int j = list[p].second;
    toFix.push_back(j);
    for (int k = colBeg[j], e = colBeg[j] + colCnt[j]; k < e; ++k)
      if (!coveredRows.has(colInd[k])) {
        coveredRows.add(colInd[k]);
        ++covered;
      }
    // The test follows the push, so one column is fixed even with a count of 0.
    if (!(covered < count)) break;
  }
}

}  // namespace setcover

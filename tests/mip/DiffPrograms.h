// Differential checking of the MIP engine: generated mixed 0-1 programs in five classes, their
// answer by enumeration of the binaries (an LP over the continuous columns for each assignment),
// and the engine run in several scenarios (plain, rows only through handlers, node limit,
// re-solve after a model edit) at 1 and 4 threads. Used by the suite (a few hundred programs)
// and by bench/mip (a long run that prints every disagreement).
#pragma once

#include <coin/ClpSimplex.hpp>
#include <coin/CoinPackedMatrix.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mip/Solver.h"

namespace miptest {

// A sparse row given as (column, coefficient) pairs with the range lb..ub. An infinite side makes
// the row one-sided.
struct DiffRow {
  std::vector<std::pair<int, double>> e;
  double lb = -mip::kInf, ub = mip::kInf;

  double activity(const std::vector<double>& x) const
  {
    double s = 0;
    for (auto [j, a] : e) s += a * x[j];
    return s;
  }
  double violation(const std::vector<double>& x) const
  {
    const double s = activity(x);
    // Distance to the nearer violated side, or 0 inside the range. With lb 1, ub infinite and
    // activity 0.2, the violation is 0.8.
    return s < lb ? lb - s : (s > ub ? s - ub : 0.0);
  }
  mip::LinExpr expr() const
  {
    mip::LinExpr x;
    for (auto [j, a] : e) x.add(j, a);
    return x;
  }
};

// Columns 0..nb-1 are binary, then nc continuous ones.
struct DiffProgram {
  // `nb` binaries first, then `nc` continuous columns. lb, ub and obj are indexed by column, and
  // c0 is the objective constant.
  int nb = 0, nc = 0;
  std::vector<double> lb, ub, obj;
  double c0 = 0;
  std::vector<DiffRow> rows;
  int n() const { return nb + nc; }
};

// Program classes: 0 small mixed programs (equality and range rows, negative coefficients, free
// and half-free columns, unbounded LPs); 1 big-M coupling rows and large integral objectives;
// 2 more binaries (12-14), pure or with bounded continuous columns; 3 pure 0-1 with large
// integral costs and coefficients; 4 the same with dense objective values.
inline DiffProgram generateProgram(unsigned seed, int cls)
{
  // Mixes seed and class into one deterministic stream, so a reported disagreement can be replayed
  // from (seed, cls) alone. Every draw below comes from this stream in a fixed order.
  std::mt19937 rng(seed * 2654435761u + static_cast<unsigned>(cls) * 97u + 1u);
  // U draws an integer in the closed range [a, b]. P returns true with probability p.
  auto U = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  auto P = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  DiffProgram g;
  const double inf = mip::kInf;
  if (cls == 1) {
    g.nb = U(3, 9);
    g.nc = U(1, 3);
    // All columns start in [0, 1]. Continuous columns get their own upper bound below.
    g.lb.assign(g.n(), 0), g.ub.assign(g.n(), 1), g.obj.assign(g.n(), 0);
    const double ms[] = {7.5, 40, 300, 2500, 12000, 99999};
    const bool integral = P(0.6);
    // Scale is 1 with probability 0.5, 1000 with probability 0.25 and 100000 with probability
    // 0.25.
    const double scale = P(0.5) ? 1.0 : (P(0.5) ? 1000.0 : 100000.0);
    for (int j = 0; j < g.nb; ++j) g.obj[j] = U(-20, 50) * scale;
    for (int k = 0; k < g.nc; ++k) {
      const int j = g.nb + k;
      g.ub[j] = P(0.5) ? inf : U(5, 20000);
      // When `integral` holds, continuous columns cost nothing and c0 is an integer, so every
      // objective term is integral.
      g.obj[j] = integral ? 0.0 : U(-3, 6) + (P(0.3) ? 0.25 : 0.0);
      DiffRow link;  // y <= M x
      // Encodes -M·x_b + y ≤ 0 for a random binary b and a big-M picked from `ms`. Column y can be
      // positive only when x_b is 1.
      link.e = {{U(0, g.nb - 1), -ms[U(0, 5)]}, {j, 1.0}};
      link.ub = 0;
      g.rows.push_back(link);
    }
    g.c0 = integral ? U(-50, 50) : U(-50, 50) + 0.5;
    DiffRow demand;
    // The demand row asks for a weighted sum of all continuous columns to reach lb (an equality
    // 40% of the time). The 0.37 factor makes lb fractional.
    for (int k = 0; k < g.nc; ++k) demand.e.emplace_back(g.nb + k, P(0.5) ? 1.0 : U(1, 9) * 0.1);
    demand.lb = U(1, 300) * (P(0.5) ? 1.0 : 0.37);
    if (P(0.4)) demand.ub = demand.lb;
    g.rows.push_back(demand);
    DiffRow r;
    double sum = 0;
    for (int j = 0; j < g.nb; ++j)
      if (P(0.5)) {
        const double a = U(-9, 9) * (P(0.5) ? 1.0 : 1000.0);
        // `sum` is the largest activity this row can reach, the sum of its positive coefficients.
        // For coefficients 3, -2 and 5, sum is 8, which gives ub = floor(4.8) = 4 or lb =
        // floor(1.6) = 1.
        if (a != 0) r.e.emplace_back(j, a), sum += std::max(0.0, a);
      }
    if (!r.e.empty()) {
      if (P(0.5)) r.ub = std::floor(sum * 0.6);
      else r.lb = std::floor(sum * 0.2);
      g.rows.push_back(r);
    }
    return g;
  }
  if (cls == 3 || cls == 4) {
    g.nb = U(6, 12);
    g.lb.assign(g.n(), 0), g.ub.assign(g.n(), 1), g.obj.resize(g.n());
    const double scale = P(0.5) ? 1e5 : 1e6;
    // In class 4 an objective is -1e6, 0 or 1e6 plus a term from -3..3, so 1 and -2 give 999998.
    for (int j = 0; j < g.nb; ++j) g.obj[j] = cls == 4 ? U(-1, 1) * 1e6 + U(-3, 3) : U(-9, 9) * scale + U(-50, 50);
    g.c0 = U(-1000, 1000);
    // Each row below is built around its activity at the 0-1 point `ref`. Every bound case keeps
    // that activity inside the range, so `ref` is feasible and these classes are never infeasible.
    std::vector<double> ref(g.nb);
    for (auto& v : ref) v = U(0, 1);
    const int m = U(2, 8);
    for (int i = 0; i < m; ++i) {
      DiffRow r;
      for (int j = 0; j < g.nb; ++j)
        if (P(0.6)) {
          const double a = U(-9, 9) * (P(0.5) ? 1.0 : (P(0.5) ? 97.0 : 1013.0));
          if (a != 0) r.e.emplace_back(j, a);
        }
      if (r.e.empty()) continue;
      const double a0 = r.activity(ref);
      switch (U(0, 3)) {
        case 0: r.lb = r.ub = a0; break;
        case 1: r.ub = a0 + U(0, 3); break;
        case 2: r.lb = a0 - U(0, 3); break;
        default: r.lb = a0 - U(0, 50), r.ub = a0 + U(0, 50); break;
      }
      g.rows.push_back(r);
    }
    // If every draw left its row empty, the program still gets the row x0 ≤ 1.
    if (g.rows.empty()) g.rows.push_back(DiffRow{{{0, 1.0}}, -inf, 1});
    return g;
  }
  // Classes 0 and 2.
  const int kind = U(0, 9);  // 0-1: pure binary; 8: big coefficients; 9: fractional data
  g.nb = cls == 2 ? U(12, 14) : U(1, 8);
  // Pure-binary kinds (0 and 1) have no continuous columns. Class 2 has 0 to 2 of them, and only
  // when nb is 12.
  g.nc = kind <= 1 ? 0 : (cls == 2 ? (g.nb == 12 ? U(0, 2) : 0) : U(1, 3));
  g.lb.resize(g.n()), g.ub.resize(g.n()), g.obj.resize(g.n());
  const double big = kind == 8 ? (P(0.5) ? 1000.0 : 100000.0) : 1.0;
  for (int j = 0; j < g.n(); ++j) {
    if (j < g.nb) {
      g.lb[j] = 0, g.ub[j] = 1;
      // About 5% of the binaries are fixed to 0 or 1 by equal bounds.
      if (P(0.05)) g.lb[j] = g.ub[j] = U(0, 1);
      g.obj[j] = U(-10, 10) * big + (kind == 9 ? U(0, 3) * 0.25 : 0.0);
      continue;
    }
    // Class 2 draws only the two bounded cases, so its continuous columns always have finite
    // bounds.
    switch (cls == 2 ? U(0, 1) : U(0, 5)) {
      case 0: g.lb[j] = 0, g.ub[j] = U(1, 10); break;
      case 1: g.lb[j] = -U(0, 10), g.ub[j] = U(0, 10); break;
      case 2: g.lb[j] = 0, g.ub[j] = inf; break;
      case 3: g.lb[j] = -inf, g.ub[j] = inf; break;
      case 4: g.lb[j] = -inf, g.ub[j] = U(-3, 5); break;
      default: g.lb[j] = U(-5, 0), g.ub[j] = inf; break;
    }
    g.obj[j] = P(0.3) ? 0.0 : U(-5, 5) * (kind == 9 ? 0.5 : 1.0);
  }
  if (P(0.3)) g.c0 = P(0.5) ? U(-20, 20) : U(-20, 20) + 0.5;
  std::vector<double> ref(g.n());
  for (int j = 0; j < g.n(); ++j) {
    if (j < g.nb) {
      ref[j] = g.lb[j] == g.ub[j] ? g.lb[j] : U(0, 1);
    } else {
      const double lo = std::isinf(g.lb[j]) ? -8 : g.lb[j], hi = std::isinf(g.ub[j]) ? 8 : g.ub[j];
      // Continuous reference values are integers inside the bounds, with infinite sides replaced
      // by ±8. Bounds are integers, so max(lo, …) only guards the lower edge.
      ref[j] = std::max(lo, std::floor(lo + (hi - lo) * std::uniform_real_distribution<double>(0, 1)(rng)));
    }
  }
  const int m = cls == 2 ? U(4, 12) : U(1, 8);
  // Each column enters a row with a probability between 0.25 and 0.85.
  const double dens = 0.25 + 0.6 * std::uniform_real_distribution<double>(0, 1)(rng);
  for (int i = 0; i < m; ++i) {
    DiffRow r;
    for (int j = 0; j < g.n(); ++j) {
      if (!P(dens)) continue;
      double a = U(-9, 9);
      if (a == 0) continue;
      if (kind == 9 && P(0.4)) a += 0.5;
      if (kind == 8) a *= j < g.nb ? big / 100.0 * U(1, 7) : (P(0.5) ? 1.0 : 0.001 * U(1, 9));
      r.e.emplace_back(j, a);
    }
    // A row never stays empty; at worst it gets one random term.
    if (r.e.empty()) r.e.emplace_back(U(0, g.n() - 1), U(1, 5));
    double a0 = r.activity(ref);
    // In 15% of rows the centre moves by -6..6 away from `ref`. These rows can exclude `ref`, so
    // the program can become infeasible.
    if (!P(0.85)) a0 += U(-6, 6);
    // Gives 30% upper-bound rows, 30% lower-bound rows, 20% equalities and 20% ranges.
    switch (U(0, 9)) {
      case 0:
      case 1:
      case 2: r.ub = a0 + U(0, 4); break;
      case 3:
      case 4:
      case 5: r.lb = a0 - U(0, 4); break;
      case 6:
      case 7: r.lb = r.ub = a0; break;
      default: r.lb = a0 - U(0, 3), r.ub = a0 + U(0, 3); break;
    }
    g.rows.push_back(r);
  }
  return g;
}

enum class Truth { Optimal, Infeasible, Unbounded, Unknown };

struct Answer {
  Truth t = Truth::Unknown;
  // `v` stays NaN unless the answer is Optimal.
  double v = std::nan("");
};

// The program over the given rows, by enumeration of the binaries. For each assignment the
// continuous columns get an LP: feasibility first with a zero objective (CLP may call a feasible
// unbounded LP infeasible), then the objective.
inline Answer enumerateProgram(const DiffProgram& g, const std::vector<int>& rowsUsed)
{
  Answer ans;
  const double dmax = COIN_DBL_MAX;
  // CLP is given COIN_DBL_MAX in place of infinities.
  auto fin = [&](double v) { return std::isinf(v) ? (v > 0 ? dmax : -dmax) : v; };
  for (int j = 0; j < g.n(); ++j)
    if (g.lb[j] > g.ub[j]) return Answer{Truth::Infeasible};
  // Only rows with at least one continuous term go to the LP. Rows over binaries alone are checked
  // directly for each assignment.
  std::vector<int> lpRows;
  for (int i : rowsUsed)
    for (auto [j, a] : g.rows[i].e)
      if (j >= g.nb) {
        lpRows.push_back(i);
        break;
      }
  std::unique_ptr<ClpSimplex> lp;
  if (g.nc > 0) {
    std::vector<int> ri, ci;
    std::vector<double> v;
    for (std::size_t k = 0; k < lpRows.size(); ++k)
      for (auto [j, a] : g.rows[lpRows[k]].e)
        if (j >= g.nb) ri.push_back(static_cast<int>(k)), ci.push_back(j - g.nb), v.push_back(a);
    // Triplet form in row order. LP row k is lpRows[k], and LP column c is program column nb + c.
    // setDimensions fixes the shape even when trailing rows or columns have no entries.
    CoinPackedMatrix mat(false, ri.data(), ci.data(), v.data(), static_cast<CoinBigIndex>(v.size()));
    mat.setDimensions(static_cast<int>(lpRows.size()), g.nc);
    // Row bounds start free and are set again for each assignment.
    std::vector<double> clb(g.nc), cub(g.nc), cobj(g.nc), rl(lpRows.size(), -dmax), ru(lpRows.size(), dmax);
    for (int k = 0; k < g.nc; ++k) clb[k] = fin(g.lb[g.nb + k]), cub[k] = fin(g.ub[g.nb + k]), cobj[k] = g.obj[g.nb + k];
    lp = std::make_unique<ClpSimplex>();
    lp->setLogLevel(0);
    lp->loadProblem(mat, clb.data(), cub.data(), cobj.data(), rl.data(), ru.data());
  }
  double best = mip::kInf;
  bool any = false, unbounded = false;
  std::vector<double> x(g.n(), 0.0);
  // Bit j of `mask` is x_j, so mask 5 gives x0 = 1, x1 = 0, x2 = 1. With at most 14 binaries, that
  // is 16384 assignments.
  for (long mask = 0; mask < (1L << g.nb); ++mask) {
    bool ok = true;
    double val = g.c0;
    for (int j = 0; j < g.nb; ++j) {
      x[j] = static_cast<double>(mask >> j & 1);
      // Binaries fixed by equal bounds reject the assignments that contradict them.
      ok = ok && x[j] >= g.lb[j] && x[j] <= g.ub[j];
      val += g.obj[j] * x[j];
    }
    for (std::size_t k = 0; k < rowsUsed.size() && ok; ++k) {
      const DiffRow& r = g.rows[rowsUsed[k]];
      // Rows with a continuous term are left to the LP.
      if (std::any_of(r.e.begin(), r.e.end(), [&](auto t) { return t.first >= g.nb; })) continue;
      ok = r.violation(x) <= 1e-9;
    }
    if (!ok) continue;
    if (g.nc > 0) {
      for (std::size_t k = 0; k < lpRows.size(); ++k) {
        const DiffRow& r = g.rows[lpRows[k]];
        double sb = 0;
        for (auto [j, a] : r.e)
          if (j < g.nb) sb += a * x[j];
        // The binary part moves to the bounds. For the row 2x0 + y ≥ 3 at x0 = 1, the LP row
        // becomes y ≥ 1.
        lp->setRowBounds(static_cast<int>(k), std::isinf(r.lb) ? -dmax : r.lb - sb, std::isinf(r.ub) ? dmax : r.ub - sb);
      }
      ClpSimplex feas(*lp);
      for (int k = 0; k < g.nc; ++k) feas.setObjectiveCoefficient(k, 0.0);
      feas.allSlackBasis(true);
      // Status 1 means infeasible, so only this assignment is dropped. Any other failure makes the
      // whole answer Unknown.
      feas.primal();
      if (feas.status() == 1) continue;
      if (feas.status() != 0) return Answer{};
      // From a slack basis the real objective is solved with primal, then with dual if primal
      // fails. A failure on an LP already shown feasible counts as unbounded.
      lp->allSlackBasis(true);
      lp->primal();
      if (lp->status() != 0) {
        lp->allSlackBasis(true);
        lp->dual();
      }
      if (lp->status() != 0) {
        unbounded = any = true;
        continue;
      }
      val += lp->objectiveValue();
    }
    any = true;
    best = std::min(best, val);
  }
  // Unboundedness takes precedence over any optimum found for other assignments.
  if (unbounded) return Answer{Truth::Unbounded};
  if (!any) return Answer{Truth::Infeasible};
  return Answer{Truth::Optimal, best};
}

// Columns are named x0, x1, …. Handles are pushed in rowsUsed order, so handles[k] belongs to
// rowsUsed[k].
inline void buildProgram(const DiffProgram& g, const std::vector<int>& rowsUsed, mip::Model& m, std::vector<mip::Row>* handles)
{
  for (int j = 0; j < g.n(); ++j)
    m.addColumn("x" + std::to_string(j), g.lb[j], g.ub[j], g.obj[j], j < g.nb ? mip::ColType::Binary : mip::ColType::Continuous);
  m.setObjConstant(g.c0);
  for (int i : rowsUsed) {
    const mip::Row r = m.addRow(g.rows[i].expr(), g.rows[i].lb, g.rows[i].ub);
    if (handles != nullptr) handles->push_back(r);
  }
}

// Rows known only to handlers: a candidate handler adds the violated ones (all, or the first),
// a cut handler separates one per round.
struct DiffLazy : mip::CandidateHandler {
  // The rows are shared, not copied, between the handler and its per-thread copies from forThread.
  std::shared_ptr<const std::vector<DiffRow>> rows;
  bool firstOnly;
  DiffLazy(std::shared_ptr<const std::vector<DiffRow>> r, bool first) : rows(std::move(r)), firstOnly(first) {}
  void check(mip::CandidateContext& ctx) override
  {
    for (const auto& r : *rows)
      if (r.violation(ctx.point()) > 1e-6) {
        ctx.addLazy(r.expr(), r.lb, r.ub);
        if (firstOnly) return;
      }
  }
  std::unique_ptr<mip::CandidateHandler> forThread(int) const override { return std::make_unique<DiffLazy>(rows, firstOnly); }
};

struct DiffCuts : mip::CutHandler {
  std::shared_ptr<const std::vector<DiffRow>> rows;
  explicit DiffCuts(std::shared_ptr<const std::vector<DiffRow>> r) : rows(std::move(r)) {}
  void separate(mip::CutContext& ctx) override
  {
    // Adds at most one cut per call: the first violated row.
    for (const auto& r : *rows)
      if (r.violation(ctx.point()) > 1e-6) {
        ctx.addCut(r.expr(), r.lb, r.ub);
        return;
      }
  }
  std::unique_ptr<mip::CutHandler> forThread(int) const override { return std::make_unique<DiffCuts>(rows); }
};

// The engine's answer held against the truth; empty when they agree. `limited`: a node limit
// was set, so only what the engine claims is checked.
inline std::string judge(const DiffProgram& g, const Answer& truth, mip::Solver& s, bool limited)
{
  std::ostringstream os;
  // A tolerance of 1e-5 relative to the optimum, and never below 1e-5 absolute.
  const double tol = 1e-5 * std::max(1.0, std::fabs(truth.v));
  // The incumbent is checked against every row of `g`, not only the rows given to the model. Its
  // objective is recomputed from the column values.
  if (s.hasIncumbent()) {
    const std::vector<double> x = s.values();
    double v = g.c0;
    for (int j = 0; j < g.n(); ++j) {
      v += g.obj[j] * x[j];
      if (x[j] < g.lb[j] - 1e-6 || x[j] > g.ub[j] + 1e-6) os << "incumbent violates the bounds of column " << j << "; ";
    }
    for (std::size_t i = 0; i < g.rows.size(); ++i)
      if (g.rows[i].violation(x) > 1e-5) os << "incumbent violates row " << i << "; ";
    if (std::fabs(v - s.objective()) > 1e-5 * std::max(1.0, std::fabs(v))) os << "objective " << s.objective() << " but x gives " << v << "; ";
    if (truth.t == Truth::Infeasible) os << "incumbent in an infeasible program; ";
    if (truth.t == Truth::Optimal && s.objective() < truth.v - tol) os << "incumbent " << s.objective() << " below the optimum; ";
  }
  if (s.detail() == mip::Detail::AbortTimeLim) os << "no end within the time limit; ";
  const mip::Status st = s.status();
  // With a node limit, an early stop with Feasible or Unknown is accepted. Optimal or Infeasible
  // must still be right.
  if (st == mip::Status::Optimal || st == mip::Status::Infeasible || !limited) {
    const bool unknown = st == mip::Status::Unknown || st == mip::Status::Feasible;
    if (truth.t == Truth::Optimal) {
      if (st != mip::Status::Optimal) os << "status " << mip::name(st) << "/" << mip::name(s.detail()) << " vs optimum " << truth.v << "; ";
      else if (std::fabs(s.objective() - truth.v) > tol) os << "optimum " << s.objective() << " vs " << truth.v << "; ";
    } else if (truth.t == Truth::Infeasible) {
      // For an infeasible program, Unknown status with Unknown detail is also accepted.
      if (st != mip::Status::Infeasible && !(st == mip::Status::Unknown && s.detail() == mip::Detail::Unknown))
        os << "status " << mip::name(st) << " vs infeasible; ";
    } else if (truth.t == Truth::Unbounded) {
      // For an unbounded program, only Unknown or Feasible are accepted.
      if (!unknown) os << "status " << mip::name(st) << " vs unbounded; ";
    }
  }
  // The program is a minimisation, so a valid bound never exceeds the optimum.
  if (truth.t == Truth::Optimal && s.bestBound() > truth.v + tol) os << "bound " << s.bestBound() << " above the optimum " << truth.v << "; ";
  return os.str();
}

// One program in every scenario; returns one line per disagreement ("scenario: what").
inline std::vector<std::string> checkProgram(unsigned seed, int cls, double timeLimit = 20)
{
  std::vector<std::string> out;
  const DiffProgram g = generateProgram(seed, cls);
  std::vector<int> all(g.rows.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
  const Answer truth = enumerateProgram(g, all);
  // When enumeration could not settle the truth, the program is skipped and yields no lines.
  if (truth.t == Truth::Unknown) return out;
  auto setUp = [&](mip::Solver& s, int threads) {
    s.params().threads = threads;
    s.params().seed = seed;
    // A zero relative gap and an absolute gap of 1e-7 make the engine prove its optimum within the
    // check's tolerance.
    s.params().relGap = 0;
    s.params().absGap = 1e-7;
    s.params().timeLimit = timeLimit;
  };
  auto record = [&](const std::string& scen, mip::Solver& s, bool limited, const Answer& t, const DiffProgram& prog) {
    const std::string why = judge(prog, t, s, limited);
    if (!why.empty()) out.push_back(scen + ": " + why);
  };
  for (int threads : {1, 4}) {
    mip::Model m;
    buildProgram(g, all, m, nullptr);
    mip::Solver s(m);
    setUp(s, threads);
    s.solve();
    record("plain/" + std::to_string(threads), s, false, truth, g);
  }
  if (g.rows.size() >= 2)
    for (int threads : {1, 4}) {
      std::mt19937 rng(seed * 31 + static_cast<unsigned>(threads));
      std::vector<int> kept;
      auto lazy = std::make_shared<std::vector<DiffRow>>();
      // A coin flip sends each row either to the model or to the handlers. The comma with void()
      // gives both branches of the conditional the same type.
      for (int i : all) (rng() % 2 ? lazy->push_back(g.rows[i]), void() : kept.push_back(i));
      // At least one row must reach the handlers, so the last kept row moves over if none did.
      if (lazy->empty()) lazy->push_back(g.rows[kept.back()]), kept.pop_back();
      mip::Model m;
      buildProgram(g, kept, m, nullptr);
      mip::Solver s(m);
      setUp(s, threads);
      // The candidate handler adds either all violated rows or the first. Half the time a cut
      // handler over the same rows is installed too.
      s.install(std::make_shared<DiffLazy>(lazy, rng() % 2 == 0));
      if (rng() % 2) s.install(std::make_shared<DiffCuts>(lazy));
      s.solve();
      record("lazy/" + std::to_string(threads), s, false, truth, g);
    }
  {
    mip::Model m;
    buildProgram(g, all, m, nullptr);
    mip::Solver s(m);
    setUp(s, 4);
    // A node limit from 0 to 5, taken from the seed. The truth is unchanged; only `limited`
    // relaxes the status check.
    s.params().nodeLimit = seed % 6;
    s.solve();
    record("limit", s, true, truth, g);
  }
  for (int threads : {1, 4}) {
    // Deferred rows: a random part of the rows enters the LPs only while an LP point violates
    // it; with 4 threads a cut handler that knows those rows runs in the same rounds. Then
    // every row deferred, solved again by the same Solver (a model change).
    std::mt19937 rng(seed * 53 + static_cast<unsigned>(threads));
    std::vector<mip::Row> handles;
    mip::Model m;
    buildProgram(g, all, m, &handles);
    auto deferred = std::make_shared<std::vector<DiffRow>>();
    for (std::size_t i = 0; i < handles.size(); ++i)
      if (rng() % 2) {
        m.setDeferred(handles[i], true);
        deferred->push_back(g.rows[i]);
      }
    mip::Solver s(m);
    setUp(s, threads);
    if (threads == 4 && !deferred->empty()) s.install(std::make_shared<DiffCuts>(deferred));
    s.solve();
    record("deferred/" + std::to_string(threads), s, false, truth, g);
    for (const mip::Row& h : handles) m.setDeferred(h, true);
    // Deferring rows does not change the program, so the second solve is judged against the same
    // truth.
    s.solve();
    record("deferred-all/" + std::to_string(threads), s, false, truth, g);
  }
  for (int threads : {1, 4}) {
    // Leaving rows: a random part of the rows starts in the LPs and leaves them while slack
    // (after one LP solve), another part is deferred. Then every row leaving, solved again.
    std::mt19937 rng(seed * 61 + static_cast<unsigned>(threads));
    std::vector<mip::Row> handles;
    mip::Model m;
    buildProgram(g, all, m, &handles);
    for (std::size_t i = 0; i < handles.size(); ++i) {
      // k = 0 leaves the row as it is, 1 makes it leaving, and 2 defers it.
      const unsigned k = rng() % 3;
      if (k == 1) m.setLeaving(handles[i], true);
      if (k == 2) m.setDeferred(handles[i], true);
    }
    mip::Solver s(m);
    setUp(s, threads);
    s.params().rootSlackAge = 1;
    s.solve();
    record("leaving/" + std::to_string(threads), s, false, truth, g);
    // Every row becomes leaving and none stays deferred.
    for (const mip::Row& h : handles) {
      m.setDeferred(h, false);
      m.setLeaving(h, true);
    }
    s.solve();
    record("leaving-all/" + std::to_string(threads), s, false, truth, g);
  }
  {
    // The same Solver: solve, edit, solve again (twice).
    std::mt19937 rng(seed * 131 + 17);
    // `g2` follows every edit to the model, and used[k] is the row of `g2` behind handles[k].
    DiffProgram g2 = g;
    std::vector<mip::Row> handles;
    mip::Model m;
    buildProgram(g, all, m, &handles);
    std::vector<int> used = all;
    mip::Solver s(m);
    setUp(s, seed % 2 ? 4 : 1);
    s.solve();
    for (int round = 0; round < 2; ++round) {
      std::string what;
      switch (rng() % 4) {
        case 0: {
          const DiffProgram other = generateProgram(seed + 7919u * (round + 1), cls);
          DiffRow r;
          // The first row of another generated program, keeping only terms on columns that exist
          // here.
          for (auto [j, a] : other.rows[0].e)
            if (j < g2.n()) r.e.emplace_back(j, a);
          r.lb = other.rows[0].lb, r.ub = other.rows[0].ub;
          g2.rows.push_back(r);
          handles.push_back(m.addRow(r.expr(), r.lb, r.ub));
          used.push_back(static_cast<int>(g2.rows.size()) - 1);
          what = "addRow";
          break;
        }
        case 1: {
          if (handles.empty()) break;
          const std::size_t k = rng() % handles.size();
          m.removeRow(handles[k]);
          // The removed row is replaced in `g2` by an empty row, which is never violated. This
          // keeps the indices in `used` for later rows valid.
          g2.rows[used[k]] = DiffRow{};
          handles.erase(handles.begin() + static_cast<long>(k));
          used.erase(used.begin() + static_cast<long>(k));
          what = "removeRow";
          break;
        }
        case 2: {
          const int j = static_cast<int>(rng() % g2.n());
          if (j < g2.nb) {
            // A binary is fixed to 0 or 1. A continuous column gets lb in -5..0 and ub from lb to
            // lb + 7.
            g2.lb[j] = g2.ub[j] = rng() % 2;
          } else {
            g2.lb[j] = -static_cast<double>(rng() % 6);
            g2.ub[j] = g2.lb[j] + static_cast<double>(rng() % 8);
          }
          m.setBounds(j, g2.lb[j], g2.ub[j]);
          what = "colBounds";
          break;
        }
        default: {
          if (handles.empty()) break;
          const std::size_t k = rng() % handles.size();
          DiffRow& r = g2.rows[used[k]];
          // Finite sides move together by -2..2, and a swap keeps lb ≤ ub.
          const double shift = static_cast<double>(static_cast<int>(rng() % 5) - 2);
          if (!std::isinf(r.lb)) r.lb += shift;
          if (!std::isinf(r.ub)) r.ub += shift;
          if (r.lb > r.ub) std::swap(r.lb, r.ub);
          m.setRowBounds(handles[k], r.lb, r.ub);
          what = "rowBounds";
          break;
        }
      }
      std::vector<int> rows2(g2.rows.size());
      for (std::size_t i = 0; i < rows2.size(); ++i) rows2[i] = static_cast<int>(i);
      // The truth is recomputed over every row of `g2`, including emptied ones.
      const Answer t2 = enumerateProgram(g2, rows2);
      s.solve();
      if (t2.t != Truth::Unknown) record("resolve/" + what, s, false, t2, g2);
    }
  }
  return out;
}

}  // namespace miptest

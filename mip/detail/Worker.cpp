// Node processing of one worker: the cut loop, the candidate check, handler calls and branching.
//
// Every integer point (node LP optimum, heuristic proposal, start) passes one candidate check:
// bounds, integrality, model rows and pool rows, then the thread's candidate handlers; it becomes
// the incumbent only when no handler added a row or rejected it and its recomputed objective is
// better. Node LPs hold the model rows and the pool rows they have seen; rows that stay slack
// leave a worker's LP but stay in the pool, and pool rows violated at a new LP point come back
// before any handler is asked, so node bounds are those of the full row set.
#include "mip/detail/Worker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "mip/detail/Search.h"

namespace mip::detail {

namespace {

constexpr int kMaxNodeCutRounds = 10;  // cut handler rounds at a node below the root
constexpr int kMaxSlackAge = 8;        // LP solves a pool row may stay slack in a node LP
constexpr unsigned char kBasicStatus = 1;  // status of a basic variable in a stored basis
constexpr int kMaxStalls = 3;              // LP solves in a row without progress before a node branches
// A root interior round stopped at its iteration limit whose point's value lies more than this
// share above the bound its prices prove doubles the limit of the next; CLP's barrier takes a
// limit of kMaxInteriorIterations or more as none.
constexpr double kInteriorEarlyGap = 0.01;
constexpr int kMaxInteriorIterations = 1000;

bool isIntegral(const Problem& p, const double* x)
{
  for (int c = 0; c < p.numCols; ++c)
    if (p.binary[c] && std::fabs(x[c] - std::round(x[c])) > kIntTol) return false;
  return true;
}

}  // namespace

Worker::Worker(Search& s, int thread, std::unique_ptr<LpRelaxation> lp)
    : s_(s), thread_(thread), lpOwned_(std::move(lp)), rng_(s.params().seed * 7919u + static_cast<unsigned>(thread)),
      lb_(s.problem().lb), ub_(s.problem().ub)
{
  if (lpOwned_) {
    reportedIterations_ = lpOwned_->iterations();  // a reused LP has counted earlier solves
    lpOwned_->setStopCheck([search = &s] { return search->stopPending(); });
  }
  for (const auto& h : s.handlers_.candidate) candidate_.push_back(h->forThread(thread));
  for (const auto& h : s.handlers_.cut) cut_.push_back(h->forThread(thread));
  for (const auto& h : s.handlers_.heuristic) heuristic_.push_back(h->forThread(thread));
}

LpRelaxation& Worker::lp()
{
  // Built on first use, on the worker's own thread: a solve that ends at the root (or by its
  // time limit) builds no LP for the other workers, and the others build theirs in parallel.
  if (!lpOwned_) {
    lpOwned_ = std::make_unique<LpRelaxation>(s_.problem());
    lpOwned_->setStopCheck([search = &s_] { return search->stopPending(); });
    lpOwned_->setCarriedWeights(s_.params().carryPricingWeights);
  }
  return *lpOwned_;
}

std::unique_ptr<LpRelaxation> Worker::releaseLp()
{
  // The LP outlives this search (the next solve reuses it): it must not ask this one.
  if (lpOwned_) lpOwned_->setStopCheck(nullptr);
  return std::move(lpOwned_);
}

void Worker::syncPool()
{
  const std::size_t size = s_.pool().size();
  if (seen_ >= size) return;
  std::vector<std::pair<std::size_t, PoolCut>> fresh;
  s_.pool().copyFrom(seen_, fresh);
  seen_ += fresh.size();
  std::vector<std::pair<std::size_t, const SparseRow*>> rows;
  rows.reserve(fresh.size());
  for (const auto& [i, c] : fresh)
    if (!c.deferred) rows.emplace_back(i, &c.row);  // deferred rows come in only when violated
  lp().addCuts(rows);
}

void Worker::setNodeBounds(const Node& n)
{
  const Problem& p = s_.problem();
  refreshRootFixing();
  refreshZeroFixing();
  lb_ = fixedLb_.empty() ? p.lb : fixedLb_;
  ub_ = fixedUb_.empty() ? p.ub : fixedUb_;
  holdZeroFixings(lb_, ub_);
  for (const auto& [c, v] : n.fixes) lb_[c] = ub_[c] = v;
  lp().setColBounds(lb_, ub_);
}

std::vector<std::size_t> Worker::addRowsToPool(std::vector<PoolCut>& rows, CutClass kind)
{
  std::vector<std::size_t> out;
  for (auto& r : rows) {
    r.kind = kind;
    out.push_back(s_.pool().add(std::move(r)));
  }
  rows.clear();
  return out;
}

void Worker::addPoolRows(const std::vector<std::size_t>& poolRows)
{
  if (poolRows.empty()) return;
  std::vector<std::size_t> sorted(poolRows);
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::pair<std::size_t, PoolCut>> rows;
  s_.pool().copyFrom(sorted.front(), rows);
  std::vector<std::pair<std::size_t, const SparseRow*>> add;
  for (const auto& [i, c] : rows)
    if (std::binary_search(sorted.begin(), sorted.end(), i)) add.emplace_back(i, &c.row);
  lp().addCuts(add);
}

void Worker::addUnheldRows(const std::vector<std::size_t>& poolRows)
{
  std::vector<std::size_t> missing;
  for (std::size_t i : poolRows)
    if (i < seen_ && !lp().hasCut(i)) missing.push_back(i);
  addPoolRows(missing);  // sorts them, and takes each pool row once
}

void Worker::giveUp(double bound) { lowerTo(s_.lostBound_, bound); }

bool Worker::anyViolated(const std::vector<std::size_t>& poolRows, const std::vector<double>& x)
{
  if (poolRows.empty()) return false;
  std::vector<std::pair<std::size_t, PoolCut>> rows;
  s_.pool().copyFrom(poolRows.front(), rows);
  // A row the LP holds counts as violated only beyond what the LP itself leaves on it: it would
  // otherwise be re-added and re-solved without end. A row the LP has not held yet counts as
  // soon as the point breaks it: the point was never asked to keep it (a row of large
  // coefficients that a handler found for an integral point can be broken by less than its
  // LP tolerance, and the point is still no solution).
  for (const auto& [i, c] : rows) {
    if (std::find(poolRows.begin(), poolRows.end(), i) == poolRows.end()) continue;
    const double tolerance = lp().hasCut(i) ? c.row.lpTolerance() : kRowTol;
    if (c.row.violation(x.data()) > tolerance) return true;
  }
  return false;
}

bool Worker::rowsHold(const std::vector<double>& x, double slack)
{
  const Problem& p = s_.problem();
  auto tol = [&](const SparseRow& r) { return slack > 0.0 ? std::max(kRowTol, slack * r.lpTolerance()) : kRowTol; };
  for (const auto& r : p.rows)
    if (r.violation(x.data()) > tol(r)) return false;
  if (slack <= 0.0) return !s_.pool().anyViolated(x.data(), kRowTol);
  std::vector<std::pair<std::size_t, PoolCut>> rows;
  s_.pool().copyFrom(0, rows);
  for (const auto& [i, c] : rows)
    if (c.row.violation(x.data()) > tol(c.row)) return false;
  return true;
}

bool Worker::polish(std::vector<double>& x)
{
  const Problem& p = s_.problem();
  std::vector<double> lb(p.lb), ub(p.ub);
  for (int c = 0; c < p.numCols; ++c)
    if (p.binary[c]) lb[c] = ub[c] = x[c];
  std::vector<std::pair<std::size_t, PoolCut>> pool;
  s_.pool().copyFrom(0, pool);
  std::vector<const SparseRow*> rows;
  rows.reserve(p.rows.size() + pool.size());
  for (const auto& r : p.rows) rows.push_back(&r);
  for (const auto& [i, c] : pool) rows.push_back(&c.row);
  std::vector<double> out;
  if (!solveUnscaled(p, rows, lb, ub, out)) return false;
  for (int c = 0; c < p.numCols; ++c)
    if (!p.binary[c]) x[c] = std::min(std::max(out[c], p.lb[c]), p.ub[c]);
  return true;
}

bool Worker::checkCandidate(const std::vector<double>& x, CandidateContext::Source src, int depth, bool counts,
                            std::vector<std::size_t>* newRows)
{
  const Problem& p = s_.problem();
  if (static_cast<int>(x.size()) != p.numCols) return false;
  for (int c = 0; c < p.numCols; ++c) {
    if (!(x[c] >= p.lb[c] - kRowTol && x[c] <= p.ub[c] + kRowTol)) return false;
    if (p.binary[c] && std::fabs(x[c] - std::round(x[c])) > kIntTol) return false;
  }
  // The point that is checked, handed to the handlers and kept has its binaries exactly 0 or 1
  // and every column inside its bounds: an LP point within the tolerances would otherwise carry
  // its rounding noise into the incumbent and its objective (an optimum reported a hair low).
  std::vector<double> snapped(x);
  for (int c = 0; c < p.numCols; ++c) {
    if (p.binary[c]) snapped[c] = std::round(snapped[c]);
    snapped[c] = std::min(std::max(snapped[c], p.lb[c]), p.ub[c]);
  }
  if (!rowsHold(snapped, 0.0)) {
    // Within the LP's own tolerance the point may still be a solution whose continuous part CLP
    // placed loosely (scaled rows with large coefficients; snapped binaries move such rows by
    // far more than 1e-6): the continuous columns are placed again by an unscaled LP.
    // A node LP's point is always placed again: CLP holds rows to its tolerance on the scaled
    // LP, and continuous columns with tiny coefficients are scaled up so far that a row may
    // miss by more than 1e-6 times its largest coefficient. Rejecting such a point would
    // prune the leaf that holds it (with the optimum); only the unscaled LP can tell whether
    // its binaries admit a solution.
    const bool lpPoint = src == CandidateContext::Source::NodeLp;
    if (!p.hasContinuous || !(lpPoint || rowsHold(snapped, 1.0)) || !polish(snapped) || !rowsHold(snapped, 0.0))
      return false;
  }

  CallState st = callState(snapped, depth);
  st.source = src;
  long long calls = 0;
  for (auto& h : candidate_) {
    CandidateContext ctx(st);
    h->check(ctx);
    ++calls;
    if (st.rejected || !st.rows.empty()) break;
  }
  s_.addWork(0, calls);
  const bool refused = st.rejected || !st.rows.empty();
  auto added = addRowsToPool(st.rows, CutClass::Lazy);
  if (newRows != nullptr) *newRows = std::move(added);
  bool accepted = false;
  if (!refused) accepted = s_.tryIncumbent(snapped, st.pointObjective, counts);
  if (st.stop) s_.requestStop(StopReason::User);
  return accepted;
}

bool Worker::completeStart(std::vector<double>& x)
{
  const Problem& p = s_.problem();
  std::vector<double> lb = p.lb, ub = p.ub;
  for (int c = 0; c < p.numCols; ++c)
    if (p.binary[c]) lb[c] = ub[c] = std::round(x[c]);
  lp().setColBounds(lb, ub);
  syncPool();
  const LpOutcome out = lp().solve(LpAlgo::Dual, false, s_.remainingSeconds());
  lp().setColBounds(p.lb, p.ub);
  s_.addWork(0, 0);
  if (out == LpOutcome::Stopped) s_.stopRequested();  // records why
  if (out != LpOutcome::Optimal) return false;
  const double* sol = lp().x();
  for (int c = 0; c < p.numCols; ++c)
    if (std::isnan(x[c])) x[c] = sol[c];
  return true;
}

CallState Worker::callState(const std::vector<double>& x, int depth)
{
  CallState st;
  st.search = &s_;
  st.worker = this;
  st.point = &x;
  st.pointObjective = s_.problem().objective(x);
  st.depth = depth;
  return st;
}

void Worker::runHeuristics(const std::vector<double>& x, int depth)
{
  if (heuristic_.empty()) return;
  const auto start = std::chrono::steady_clock::now();
  CallState st = callState(x, depth);
  for (auto& h : heuristic_) {
    HeuristicContext ctx(st);
    h->run(ctx);
  }
  s_.addWork(0, static_cast<long long>(heuristic_.size()));
  // Proposals are checked only now: the handler may hold locks the candidate handler needs.
  for (auto& prop : st.proposals) checkCandidate(prop, CandidateContext::Source::Heuristic, depth, true, nullptr);
  traceHeurSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (st.stop) s_.requestStop(StopReason::User);
}

bool Worker::runCutHandlers(const std::vector<double>& x, int depth)
{
  if (cut_.empty()) return false;
  const auto start = std::chrono::steady_clock::now();
  CallState st = callState(x, depth);
  for (auto& h : cut_) {
    CutContext ctx(st);
    h->separate(ctx);
  }
  traceCutSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  traceRows_ += static_cast<long long>(st.rows.size());
  s_.addWork(0, static_cast<long long>(cut_.size()));
  bool violated = false;
  for (const auto& r : st.rows) violated = violated || r.row.violation(x.data()) > r.row.lpTolerance();
  addUnheldRows(addRowsToPool(st.rows, CutClass::User));
  if (st.stop) s_.requestStop(StopReason::User);
  return violated;
}

int Worker::pickBranchColumn(const std::vector<double>& x, bool fractionalOnly)
{
  const Problem& p = s_.problem();
  int best = -1, bestPrio = 0, ties = 0;
  double bestScore = -1.0, bestDistance = -1.0;
  // Among the fractional columns of the top priority: the best pseudo-cost score, then the
  // largest distance to the nearest integer. A rejected integer point has no fractional column:
  // any unfixed binary of the top priority.
  const PseudoCosts::Scorer scorer = s_.pseudoCosts().scorer();
  for (int c = 0; c < p.numCols; ++c) {
    if (!p.binary[c] || lb_[c] == ub_[c]) continue;
    const double f = x[c] - std::floor(x[c]);
    const double distance = std::min(f, 1.0 - f);
    if (fractionalOnly && distance <= kIntTol) continue;
    const int prio = s_.priority(c);
    if (best >= 0 && prio < bestPrio) continue;
    const double score = fractionalOnly ? scorer.score(c, f) : 0.0;
    const bool better = score > bestScore || (score == bestScore && distance > bestDistance);
    if (best < 0 || prio > bestPrio || better) {
      best = c;
      bestPrio = prio;
      bestScore = score;
      bestDistance = distance;
      ties = 1;
    } else if (score == bestScore && distance == bestDistance) {
      // Exact ties: a seeded draw, uniform over the tied columns.
      if (std::uniform_int_distribution<int>(0, ties)(rng_) == 0) best = c;
      ++ties;
    }
  }
  return best;
}

int Worker::gapBranchColumn(const std::vector<double>& x, const std::vector<double>& reduced) const
{
  const Problem& p = s_.problem();
  int costliest = -1, farthest = -1, any = -1, misplaced = -1;
  double most = 0.0, total = 0.0, far = 0.0, against = 0.0;
  for (int c = 0; c < p.numCols; ++c) {
    if (!p.binary[c] || lb_[c] == ub_[c]) continue;
    if (any < 0) any = c;
    if (!reduced.empty()) {
      // What the column's place costs against its reduced cost (above its lower end with a
      // positive one, below its upper end with a negative one): the LP priced it blind.
      const double d = reduced[c];
      const double w = d > 0.0 ? d * (x[c] - lb_[c]) : d * (x[c] - ub_[c]);
      if (w > against) {
        against = w;
        misplaced = c;
      }
    }
    const double distance = std::fabs(x[c] - std::round(x[c]));
    const double moved = distance * std::fabs(p.obj[c]);
    total += moved;
    if (moved > most) {
      most = moved;
      costliest = c;
    }
    if (distance > far) {
      far = distance;
      farthest = c;
    }
  }
  // Roundings that together move the value by no more than a tie do not explain the gap: it
  // lies in the continuous columns, which a binary near its bound times a large coefficient
  // lets the LP place far from where they go once it is exact.
  const double tie = p.tieTolerance(s_.incumbentValue());
  if (against > tie && against >= most) return misplaced;
  if (total > tie) return costliest;
  return farthest >= 0 ? farthest : any;
}

int Worker::refreshRootFixing()
{
  const Problem& p = s_.problem();
  const RootDuals& r = s_.rootDuals_;
  if (r.reduced.empty()) return 0;
  const double against = std::min(s_.incumbentValue(), s_.params().cutoff);
  if (!(against < fixedAgainst_)) return -1;  // no better incumbent since the last pass
  fixedAgainst_ = against;
  // Weak duality over the root LP's rows (every row holds for every solution: model, handler
  // and pool rows alike) gives c'x >= proved + sum_j d_j (x_j - the bound d_j pushes x_j to)
  // for every x in the model's box. A binary moved off the bound its reduced cost d_j pushes it
  // to therefore costs at least proved + |d_j|; where that is prunable against the incumbent
  // (or the cutoff) no solution with the binary moved can improve on it, and the binary stays
  // where it is in the whole tree. The sums that made d_j round too: their error and a
  // relative margin on |d_j| come off first.
  std::vector<double> lb = p.lb, ub = p.ub;
  // A column the root-fixing handlers fixed at 0 sat at bound [0, 0] in the root LP (or came
  // after it): a negative reduced cost there pushes it to 0, not to the model's upper bound,
  // and would read as the cost of moving it off 1. It stays at 0 and out of this test.
  holdZeroFixings(lb, ub);
  int fixed = 0;
  for (int c = 0; c < p.numCols; ++c) {
    if (!p.binary[c] || lb[c] == ub[c]) continue;
    const double d = r.reduced[c];
    if (d == 0.0 || !std::isfinite(d)) continue;
    const double gain = std::fabs(d) * (ub[c] - lb[c]);
    const double slack = r.error + 1e-9 * (std::fabs(d) + std::fabs(r.proved) + 1.0);
    if (!s_.prunable(s_.roundProvedBound(r.proved + gain, slack))) continue;
    if (d > 0.0) ub[c] = lb[c];
    else lb[c] = ub[c];
    ++fixed;
  }
  if (fixed == 0) return 0;
  fixedLb_ = std::move(lb);
  fixedUb_ = std::move(ub);
  return fixed;
}

std::vector<std::pair<int, char>> Worker::nodeFixings(const std::vector<double>& reduced, double proved, double error,
                                                      int skip)
{
  // Weak duality over the node's LP (rows that hold for every solution, the node's box): every
  // solution in the subtree costs at least proved + sum_j d_j (x_j - the bound d_j pushes x_j
  // to). A binary moved off that bound costs at least proved + |d_j|; where that is prunable
  // no solution of the subtree with it moved improves on the incumbent, and the binary stays
  // in the whole subtree (its box only narrows). As at the root, the sums' rounding error and a
  // relative margin come off |d_j| first. Columns already fixed (branching, root fixing, the
  // root-fixing handlers' zeros) are left as they are.
  const Problem& p = s_.problem();
  std::vector<std::pair<int, char>> fixes;
  if (static_cast<int>(reduced.size()) < p.numCols) return fixes;
  for (int c = 0; c < p.numCols; ++c) {
    if (c == skip || !p.binary[c] || lb_[c] == ub_[c]) continue;
    const double d = reduced[c];
    if (d == 0.0 || !std::isfinite(d)) continue;
    const double gain = std::fabs(d) * (ub_[c] - lb_[c]);
    const double slack = error + 1e-9 * (std::fabs(d) + std::fabs(proved) + 1.0);
    if (!s_.prunable(s_.roundProvedBound(proved + gain, slack))) continue;
    fixes.emplace_back(c, static_cast<char>(d > 0.0 ? lb_[c] : ub_[c]));
  }
  return fixes;
}

void Worker::holdZeroFixings(const std::vector<double>& lb, std::vector<double>& ub)
{
  if (s_.zeroCount_.load(std::memory_order_acquire) == 0) return;
  std::lock_guard<std::mutex> lock(s_.zeroMutex_);
  for (int c : s_.zeroCols_)
    if (lb[c] == 0.0) ub[c] = 0.0;
}

int Worker::askRootFixing(const std::vector<double>& reduced, double proved, double error, double against, int round)
{
  const Problem& p = s_.problem();
  // Weak duality over the LP's rows and box: a column at lower bound 0 with a positive reduced
  // cost adds that cost times its value to the proved bound; the others add nothing or more
  // (a negative reduced cost pushes a column to its upper bound), so leaving them out keeps
  // the bound valid for every solution in the box.
  std::vector<double> positive(static_cast<std::size_t>(p.numCols), 0.0);
  for (int c = 0; c < p.numCols && c < static_cast<int>(reduced.size()); ++c) {
    const double d = reduced[static_cast<std::size_t>(c)];
    if (d > 0.0 && std::isfinite(d) && p.lb[c] == 0.0) positive[static_cast<std::size_t>(c)] = d;
  }
  const RootReducedCosts in{positive, proved + p.objConstant, error, against, round};
  std::vector<int> zero;
  for (const auto& h : s_.handlers_.rootFixing) {
    std::vector<int> more = h->zeroColumns(in);
    zero.insert(zero.end(), more.begin(), more.end());
  }
  int fresh = 0;
  std::lock_guard<std::mutex> lock(s_.zeroMutex_);
  if (s_.zeroMask_.empty()) s_.zeroMask_.assign(static_cast<std::size_t>(p.numCols), 0);
  for (int c : zero) {
    if (c < 0 || c >= p.numCols || !p.binary[c] || p.lb[c] != 0.0) continue;
    if (s_.zeroMask_[static_cast<std::size_t>(c)]) continue;
    s_.zeroMask_[static_cast<std::size_t>(c)] = 1;
    s_.zeroCols_.push_back(c);
    ++fresh;
  }
  s_.zeroCount_.store(static_cast<int>(s_.zeroCols_.size()), std::memory_order_release);
  return fresh;
}

void Worker::refreshZeroFixing()
{
  if (s_.handlers_.rootFixing.empty()) return;
  const RootDuals& r = s_.rootDuals_;
  if (r.reduced.empty()) return;
  const double against = std::min(s_.incumbentValue(), s_.params().cutoff);
  if (!(against < kInf)) return;
  std::lock_guard<std::mutex> call(s_.rootFixingCall_);
  if (!(against < s_.rootFixingAgainst_)) return;
  s_.rootFixingAgainst_ = against;
  const int fixed = askRootFixing(r.reduced, r.proved, r.error, against, 0);
  if (fixed > 0 && s_.params().logLevel > 0)
    s_.log("root reduced costs with paths fix " + std::to_string(fixed) + " more columns at 0 (incumbent " +
           std::to_string(against) + ")");
}

std::optional<Node> Worker::process(Node node, bool continuing)
{
  const Problem& p = s_.problem();
  const Params& prm = s_.params();
  const bool root = node.depth == 0 && s_.nodes() == 0 && thread_ == 0 && node.fixes.empty();
  setNodeBounds(node);
  if (!continuing && node.basis) {
    // The basis names pool rows by index: the LP must hold every row the basis has nonbasic,
    // else the restored basis has more basic variables than rows.
    syncPool();
    std::vector<std::size_t> missing;
    for (const auto& [poolIndex, status] : node.basis->cutRows)
      if (status != kBasicStatus && !lp().hasCut(poolIndex)) missing.push_back(poolIndex);
    addPoolRows(missing);
    lp().setBasis(*node.basis);
  }
  bool warm = continuing || node.basis != nullptr;
  // Root rounds at an interior point of the LP's optimal face (Params::rootInteriorPivots): a cut
  // round of a few hundred rows on a highly degenerate LP (many equal costs) takes the dual
  // simplex thousands of pivots that barely move the objective, and the vertex it ends at is cut
  // off by rows that move the bound as little.
  bool interiorAllowed = prm.rootInteriorPivots > 0;
  bool interiorActive = false;
  // Wall seconds of the root's last warm dual re-solve: what a barrier round is measured against
  // until one has found its point.
  double resolveSeconds = kInf;
  bool interiorPaid = false;
  // Barrier iterations of the next interior round (0: to the optimum). A round stopped so early
  // that its point's value lies more than 1 % above the bound its prices prove doubles it: near
  // the centre of the feasible region the rows found barely follow the objective, and the rounds
  // would not end (B set b02 with 1 iteration a round).
  int interiorIterations = prm.rootInteriorIterations;
  int cutRounds = 0;
  int rootRounds = 0;  // root LPs solved, for the progress lines
  std::vector<double> x;
  bool integralRejected = false;
  bool unbounded = false;
  int snapColumn = -1;  // set when an accepted integral point's rounding left a gap below it
  std::vector<double> reduced;  // the LP's reduced costs in the model's costs (empty: none)
  double lastProved = -kInf, lastError = 0.0;  // the proved bound of the LP `reduced` belongs to
  double askedProved = -kInf, askedAgainst = kInf;  // what the root-fixing handlers last saw
  // Progress of the loop: LP solves in a row that gave the same value and point. Rows added
  // without moving the point mean the handlers and the LP disagree within tolerances; the
  // node then stops asking and branches.
  int stalls = 0;
  double lastValue = kInf;
  std::vector<double> lastX;
  s_.setActiveBound(thread_, node.bound);

  auto requeue = [&]() -> std::optional<Node> {
    s_.push(std::move(node));
    return std::nullopt;
  };

  for (;;) {
    if (s_.stopRequested()) return requeue();
    syncPool();
    const LpAlgo algo = root && !warm ? prm.rootAlgo : (prm.nodeAlgo == LpAlgo::Primal ? LpAlgo::Primal : LpAlgo::Dual);
    const bool interiorRound = root && warm && interiorActive;
    const long long pivotsBefore = lp().iterations();
    auto lpStart = std::chrono::steady_clock::now();
    const auto secondsSince = [](std::chrono::steady_clock::time_point t) {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    };
    LpOutcome out;
    if (interiorRound) {
      // Once a barrier round of this root has found its point, later ones have no budget of
      // their own: the dual simplex that would take over re-solves from the vertex before the
      // interior rounds with every row they added, and took far longer than the barrier round
      // it replaced (PACE 2018 Track 1 instance199: barrier rounds of 2 and 7 s, then one stopped
      // at 10 s, after which the simplex took 86 s for that round; on generated grids of 4,000
      // nodes a round stopped at 8 s left a re-solve that did not end within the next 40 s).
      const double budget = interiorPaid ? kInf : prm.rootInteriorCostRatio * resolveSeconds;
      out = lp().solveInterior(s_.remainingSeconds(), budget, interiorIterations, prm.rootInteriorGoDense);
      if (out == LpOutcome::Optimal) interiorPaid = true;
      if (out == LpOutcome::Failed) {
        // No interior optimum, or none within the budget: the simplex takes over for the rest
        // of the root.
        if (prm.logLevel > 0)
          s_.log("root LP " + std::to_string(rootRounds + 1) + ": no interior point within " + std::to_string(budget) +
                 " s; the simplex solves the rest of the root");
        interiorActive = false;
        interiorAllowed = false;
        lpStart = std::chrono::steady_clock::now();
        out = lp().solve(algo, warm, s_.remainingSeconds());
      }
    } else {
      out = lp().solve(algo, warm, s_.remainingSeconds());
    }
    if (root && warm && !lp().interior() && out == LpOutcome::Optimal) {
      resolveSeconds = secondsSince(lpStart);
      if (interiorAllowed && prm.rootInteriorMaxRows > 0 && lp().numRows() > prm.rootInteriorMaxRows) {
        interiorAllowed = false;
        if (prm.logLevel > 0)
          s_.log("root LP " + std::to_string(rootRounds + 1) + " has " + std::to_string(lp().numRows()) +
                 " rows: the root's rounds stay with the dual simplex");
      }
      if (interiorAllowed && lp().iterations() - pivotsBefore >= prm.rootInteriorPivots) {
        interiorActive = true;
        if (prm.logLevel > 0)
          s_.log("root LP " + std::to_string(rootRounds + 1) + " took " +
                 std::to_string(lp().iterations() - pivotsBefore) + " pivots in " + std::to_string(resolveSeconds) +
                 " s; the next rounds separate at interior points");
      }
    }
    if (root && prm.logLevel > 1) {
      char line[256];
      std::snprintf(line, sizeof line,
                    "root trace %d: value %.10g, %lld pivots in %.2f s, LP rows %d (pool rows %zu, model rows slack %d), before it: cut handlers %.2f s "
                    "(%lld rows), heuristics %.2f s",
                    rootRounds + 1, lp().value() + p.objConstant, lp().iterations() - pivotsBefore, secondsSince(lpStart),
                    lp().numRows(), lp().numCuts(), lp().numBasicBaseRows(), traceCutSeconds_, traceRows_, traceHeurSeconds_);
      s_.log(line);
      traceCutSeconds_ = traceHeurSeconds_ = 0.0;
      traceRows_ = 0;
    }
    if (interiorRound && lp().interior() && prm.logLevel > 1)
      s_.log("root LP " + std::to_string(rootRounds + 1) + ": interior point in " + std::to_string(secondsSince(lpStart)) + " s");
    warm = true;
    const long long pivots = lp().iterations() - reportedIterations_;
    s_.addWork(pivots, 0);
    // A dual simplex pivot costs about a solve with the basis (its rows) and a pricing pass
    // over the columns: on Steiner tree LPs of 450 to 82,000 columns and 240 to 3,700 rows,
    // rows plus a quarter of the columns made 11 to 13 million a second.
    s_.addLpWork(pivots * (static_cast<long long>(lp().numRows()) + lp().numCols() / 4));
    reportedIterations_ = lp().iterations();
    if (out == LpOutcome::TimeLimit) {
      s_.requestStop(StopReason::Time);
      return requeue();
    }
    if (out == LpOutcome::Stopped) {
      s_.stopRequested();  // records the reason when a stop signal ended the LP
      return requeue();
    }
    if (out == LpOutcome::Infeasible) {
      s_.nodeDone();
      return std::nullopt;
    }
    if (out == LpOutcome::Failed) {
      // A failed relaxation gives no bound: the node is given up, and its bound stays in the
      // results so that the solve does not claim optimality or infeasibility.
      s_.warn("MIP engine: node LP failed; node given up");
      giveUp(node.bound);
      s_.nodeDone();
      return std::nullopt;
    }
    // Unbounded: no bound, but the point of the boxed LP goes through the candidate check and
    // the handlers like any other, and their rows may bound the LP.
    unbounded = out == LpOutcome::Unbounded;
    if (!unbounded && node.parentValue < kInf && !node.fixes.empty()) {
      // The first LP of a child: what the branching gained.
      const auto& [col, value] = node.fixes.back();
      s_.pseudoCosts().record(col, value == 1, lp().value() - node.parentValue, node.branchChange);
    }
    node.parentValue = kInf;
    if (!unbounded) {
      if (root && !lp().boxedPoint() && !lp().interior()) s_.rootBasis_ = lp().basis();
      // CLP's point can be worth more than the LP's optimum when small costs lie below its
      // tolerance beside large ones (a prize of 0.02 beside one of 1e9): its value stands only
      // where the bound proved from the LP's duals confirms it up to rounding.
      const double lpValue = lp().value();
      double proved = 0.0, error = 0.0;
      reduced.clear();
      lastProved = -kInf;
      if (lp().provedBound(proved, error, &reduced)) {
        lastProved = proved;
        lastError = error;
        double blur = p.lpValueBlur(lpValue + p.objConstant) + p.objNoise + error;
        // With a grain, CLP's value may stand at most a quarter of it above the LP's optimum,
        // rounding of both sums included: beside shifts of 1e10 the sums' noise alone passes
        // the grain, and a node better by one grain would be pruned at the incumbent's tie.
        if (p.objGrain > 0.0) blur = std::min(blur, 0.25 * p.objGrain) - error;
        const double provedBound = s_.roundProvedBound(proved, error);
        if (lp().interiorStoppedEarly() && interiorIterations > 0 &&
            lpValue - proved > kInteriorEarlyGap * std::max(1.0, std::fabs(lpValue)))
          interiorIterations = interiorIterations >= kMaxInteriorIterations / 2 ? 0 : 2 * interiorIterations;
        // An interior point's value lies above the LP's optimum by the barrier's gap: only its
        // prices bound the node.
        if (!lp().interior() && proved >= lpValue - blur) node.bound = std::max(node.bound, s_.roundBound(lpValue + p.objConstant));
        node.bound = std::max(node.bound, provedBound);
      } else if (!lp().interior()) {
        reduced.clear();
        node.bound = std::max(node.bound, s_.roundBound(lpValue + p.objConstant));
      }
      s_.setActiveBound(thread_, node.bound);
      if (root) s_.rootRoundDone(++rootRounds);
      if (s_.prunable(node.bound)) {
        s_.nodeDone();
        return std::nullopt;
      }
      // The root-fixing handlers see every root LP whose bound or incumbent moved since they
      // last did; what they fix leaves this LP at once.
      const double against = std::min(s_.incumbentValue(), prm.cutoff);
      if (root && !s_.handlers_.rootFixing.empty() && lastProved > -kInf && !reduced.empty() && against < kInf &&
          (lastProved > askedProved || against < askedAgainst)) {
        askedProved = lastProved;
        askedAgainst = against;
        int fixed = 0;
        {
          std::lock_guard<std::mutex> call(s_.rootFixingCall_);
          fixed = askRootFixing(reduced, lastProved, lastError, against, rootRounds);
        }
        if (fixed > 0) {
          holdZeroFixings(lb_, ub_);
          lp().setColBounds(lb_, ub_);
          if (prm.logLevel > 0)
            s_.log("root LP " + std::to_string(rootRounds) + ": reduced costs with paths fix " + std::to_string(fixed) +
                   " columns at 0 (" + std::to_string(s_.zeroCount_.load()) + " in all)");
        }
      }
    }
    x.assign(lp().x(), lp().x() + p.numCols);
    const double value = lp().value();
    bool samePoint = value == lastValue || std::fabs(value - lastValue) <= 1e-9 * std::max(1.0, std::fabs(value));
    for (int c = 0; c < p.numCols && samePoint; ++c) samePoint = std::fabs(x[c] - lastX[c]) <= 1e-9;
    stalls = samePoint ? stalls + 1 : 0;
    lastValue = value;
    lastX = x;
    const bool progress = stalls < kMaxStalls;
    // Rows slack for long leave this LP (they stay in the pool and return when violated):
    // long cut loops would otherwise grow the LP with rows that no longer matter.
    lp().dropAgedCuts(root ? prm.rootSlackAge : kMaxSlackAge);

    // Pool rows this LP dropped (or never held) and that cut the point come back first.
    // (Nothing to scan while this LP holds every pool row.)
    const auto back = !progress || lp().numCuts() == s_.pool().size()
                          ? std::vector<std::size_t>{}
                          : s_.pool().violatedBeyondLp(x.data(), lp().cutPresence());
    if (!back.empty()) {
      addPoolRows(back);
      // The cut handlers see a fractional point in the same round: rows they find at it are
      // valid whatever the pool rows say, and a round that brings both kinds saves an LP
      // solve per round of a long loop (deferred model rows come back a few at a time).
      if ((root || cutRounds < kMaxNodeCutRounds) && !isIntegral(p, x.data())) {
        runCutHandlers(x, node.depth);
        ++cutRounds;
        // With deferred model rows nearly every root LP brings some back, and the root's
        // heuristics would otherwise never see an LP point (their handler spaces its own runs).
        if (root) {
          runHeuristics(x, node.depth);
          if (s_.prunable(node.bound)) {
            s_.nodeDone();
            return std::nullopt;
          }
        }
      }
      continue;
    }

    if (lp().interior() && (isIntegral(p, x.data()) || !progress)) {
      // The candidate check, branching and reduced-cost fixing need an optimal vertex.
      interiorActive = false;
      stalls = 0;
      continue;
    }
    if (isIntegral(p, x.data())) {
      std::vector<std::size_t> fresh;
      if (checkCandidate(x, CandidateContext::Source::NodeLp, node.depth, true, &fresh)) {
        // An accepted point of an unbounded LP: the program has no optimum below this node.
        if (unbounded) {
          giveUp(-kInf);
          s_.nodeDone();
          return std::nullopt;
        }
        // The accepted value is that of the snapped point; what this node proves is its LP
        // bound. Within the integrality tolerance a binary with a large cost moves the value
        // by far more than the tie tolerance (1 - 6e-9 on a cost of 1e9 is 6 units), and so
        // may one with a large coefficient through the continuous columns: the node ends only
        // when its bound reaches the incumbent (or the gap the user allows), else it splits.
        if (s_.prunable(node.bound)) {
          s_.nodeDone();
          return std::nullopt;
        }
        snapColumn = gapBranchColumn(x, reduced);
        if (snapColumn < 0) {
          // A leaf: every binary is fixed, and the continuous columns of the accepted point
          // are those of the unscaled LP over its rows, the leaf's optimum.
          s_.nodeDone();
          return std::nullopt;
        }
        break;
      }
      // Rows the handlers just added, or that another thread added to the pool since this LP
      // was solved, may cut the point: solve again.
      if (progress && (anyViolated(fresh, x) || !s_.pool().violatedBeyondLp(x.data(), lp().cutPresence()).empty())) {
        addUnheldRows(fresh);
        continue;
      }
      if (s_.stopRequested()) return requeue();
      integralRejected = true;
      break;
    }

    bool again = false;
    if (root || cutRounds < kMaxNodeCutRounds) {
      again = runCutHandlers(x, node.depth);
      ++cutRounds;
    }
    if (root) {
      runHeuristics(x, node.depth);
      if (s_.prunable(node.bound)) {
        s_.nodeDone();
        return std::nullopt;
      }
      // Rows the heuristic's candidates received may cut the current point.
      if (!again) again = !s_.pool().violatedBeyondLp(x.data(), lp().cutPresence()).empty();
    }
    if (s_.stopRequested()) return requeue();
    if (lp().interior() && !again) {
      // Nothing cuts the interior point: the loop goes on from an optimal vertex.
      interiorActive = false;
      continue;
    }
    if (!again || !progress) break;
  }

  if (!root && snapColumn < 0) {
    runHeuristics(x, node.depth);
    if (s_.prunable(node.bound)) {
      s_.nodeDone();
      return std::nullopt;
    }
    if (s_.stopRequested()) return requeue();
  }

  // A rejected integer point with no violated row: split on any unfixed binary; a leaf with every
  // binary fixed holds only that point.
  const int col = snapColumn >= 0 ? snapColumn : pickBranchColumn(x, !integralRejected);
  s_.nodeDone();
  if (col < 0) {
    // A leaf whose unbounded LP gave a rejected point: other points of it were never checked.
    if (unbounded) giveUp(-kInf);
    return std::nullopt;
  }
  if (root && !unbounded && lastProved > -kInf && !reduced.empty()) {
    // Written on thread 0 while the root is the only node: the other workers start after it
    // and only read it.
    s_.rootDuals_ = {reduced, lastProved, lastError};
    const int fixed = refreshRootFixing();
    if (fixed > 0 && prm.logLevel > 0)
      s_.log("root reduced costs fix " + std::to_string(fixed) + " binaries for the whole search");
  }
  // Below the root the node's own reduced costs fix binaries for its subtree (the root's fix
  // them for the whole search above).
  std::vector<std::pair<int, char>> subtreeFixes;
  if (!root && prm.nodeReducedCostFixing && !unbounded && !integralRejected && snapColumn < 0 && lastProved > -kInf &&
      !reduced.empty()) {
    subtreeFixes = nodeFixings(reduced, lastProved, lastError, col);
    s_.subtreeFixings_ += static_cast<long long>(subtreeFixes.size());
  }
  auto basis = std::make_shared<const Basis>(lp().basis());
  Node down, up;
  for (Node* child : {&down, &up}) {
    child->bound = node.bound;
    child->depth = node.depth + 1;
    child->fixes = node.fixes;
    // Before the branching decision: the first LP of the child reads its pseudo-cost from the
    // last fix.
    child->fixes.insert(child->fixes.end(), subtreeFixes.begin(), subtreeFixes.end());
    child->basis = basis;
    child->seq = s_.nextSeq();
    child->parentValue = unbounded ? kInf : lastValue;
  }
  down.fixes.emplace_back(col, 0);
  up.fixes.emplace_back(col, 1);
  down.branchChange = x[col] - std::floor(x[col]);
  up.branchChange = std::ceil(x[col]) - x[col];
  const bool upFirst = x[col] >= 0.5;
  Node& first = upFirst ? up : down;
  Node& second = upFirst ? down : up;
  stash(std::move(second));
  if (s_.shouldDive(first, localMin_)) return std::move(first);
  stash(std::move(first));
  return std::nullopt;
}

void Worker::stash(Node n)
{
  localMin_ = std::min(localMin_, n.bound);
  s_.setLocalMin(thread_, localMin_);
  local_.push_back(std::move(n));
  if (local_.size() >= 16 || s_.someoneIdle()) flush();
  s_.setKept(thread_, local_.size());
}

void Worker::flush()
{
  if (local_.empty()) return;
  s_.pushMany(local_);
  s_.setKept(thread_, 0);
  localMin_ = kInf;
  s_.setLocalMin(thread_, kInf);
}

void Worker::run(std::optional<Node> first)
{
  std::optional<Node> cur = std::move(first);
  bool continuing = cur.has_value();
  bool holding = cur.has_value();
  // A worker counts as busy while it holds a node; it hands its kept nodes over in the same
  // step in which it stops being busy, so an empty queue with no busy worker means the tree is
  // done. One lock acquisition per finished dive.
  for (;;) {
    if (!cur) {
      cur = s_.next(thread_, local_, holding);
      s_.setKept(thread_, 0);  // handed over with the call
      localMin_ = kInf;
      s_.setLocalMin(thread_, kInf);
      holding = cur.has_value();
      if (!cur) break;
      continuing = false;
    }
    if (s_.prunable(cur->bound)) {
      cur.reset();
      continue;
    }
    if (s_.nodes() >= std::max<long long>(1, s_.params().nodeLimit)) s_.requestStop(StopReason::Nodes);
    if (s_.stopRequested()) {
      local_.push_back(std::move(*cur));
      cur.reset();
      s_.next(thread_, local_, holding);  // hands everything back; returns nothing once stopped
      holding = false;
      break;
    }
    cur = process(std::move(*cur), continuing);
    continuing = true;
  }
  flush();
}

}  // namespace mip::detail

// Solver facade: settings that persist across solves (parameters, priorities, starts, handlers,
// stop signal), the results of the last solve, and the rows and incumbent kept for the next
// solve while the model is unchanged.
#include "mip/Solver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ostream>
#include <thread>
#include <unordered_map>
#include <variant>

#include "mip/Error.h"
#include "mip/Version.h"
#include "mip/detail/Search.h"

namespace mip {

namespace detail {

// Holds everything a Solver keeps between calls; solve() reads the settings and handlers, runs one
// Search, then stores its results, pool rows, incumbent, root basis and worker LPs for the next
// call.
class SolverImpl {
 public:
  explicit SolverImpl(Model& m) : model(m) {}

  Model& model;
  Params params;
  std::vector<int> priorities;
  std::vector<StartData> starts;
  struct Installed {
    int handle;
    // The alternative order is relied on by solve(), which tests indices 0, 1 and 3 and takes
    // anything else as index 2, the heuristic handler.
    std::variant<std::shared_ptr<CandidateHandler>, std::shared_ptr<CutHandler>, std::shared_ptr<HeuristicHandler>,
                 std::shared_ptr<RootFixingHandler>>
        h;
  };
  std::vector<Installed> installed;
  // Handles start at 1 and only grow, so one uninstalled is never handed out again.
  int nextHandle = 1;
  std::shared_ptr<StopSignal> signal;
  std::ostream* out = nullptr;
  std::ostream* warn = nullptr;
  // Becomes true only once a notice was printed; until then each solve checks the settings again.
  bool toldNoOps = false;

  SearchResult last;
  bool solved = false;

  // Kept while the model revision is unchanged.
  bool retained = false;
  // Compared with model.revision() in solve(); any model change since the last solve drops the
  // kept rows, incumbent and cut basis.
  std::uint64_t retainedRevision = 0;
  std::vector<PoolCut> retainedRows;
  std::vector<double> retainedIncumbent;

  // The last root basis, by Model row id, to start the next root LP (kept across model changes).
  int basisCols = -1;
  std::vector<unsigned char> basisColStatus;
  std::unordered_map<int, unsigned char> basisRowStatus;
  std::vector<std::pair<std::size_t, unsigned char>> basisCutStatus;

  // Worker LPs of the last solve and the problem they were built for: the next solve brings
  // them up to date (rows deleted and appended) instead of building them anew, when the columns
  // and the kept rows are unchanged.
  std::vector<std::unique_ptr<LpRelaxation>> lpCache;
  Problem lpProblem;

  // LPs from the cache brought to `p`, or none when `p` differs in more than rows.
  std::vector<std::unique_ptr<LpRelaxation>> reuseLps(const Problem& p);

  void tellNoOps(int threads);
  void setStartBasis(const std::vector<Col>& basic, const std::vector<Row>& tight);
  Status solve();
};

// The LP solver's status codes of a stored basis.
constexpr unsigned char kFreeStatus = 0;
constexpr unsigned char kBasicStatus = 1;
constexpr unsigned char kAtUpperStatus = 2;
constexpr unsigned char kAtLowerStatus = 3;

// Builds a basis from scratch: columns default to a finite bound, then listed columns become basic
// and listed rows sit at a bound. Everything is checked before any member is written, so a throw
// leaves the previous basis in place. Rows not listed stay out of the map and start basic in
// solve().
void SolverImpl::setStartBasis(const std::vector<Col>& basic, const std::vector<Row>& tight)
{
  const int n = model.numCols();
  std::vector<unsigned char> cols(static_cast<std::size_t>(n), kFreeStatus);
  for (Col c = 0; c < n; ++c) {
    const double lb = model.lower(c), ub = model.upper(c);
    const bool lowFinite = std::isfinite(lb), upFinite = std::isfinite(ub);
    // A column rests at its lower bound when the cost does not push it up or it has no upper
    // bound; e.g. bounds 0..5 with cost -2 go to the upper bound, and a column with no finite
    // bound stays free.
    if (lowFinite && (model.objCoef(c) >= 0.0 || !upFinite)) cols[static_cast<std::size_t>(c)] = kAtLowerStatus;
    else if (upFinite) cols[static_cast<std::size_t>(c)] = kAtUpperStatus;
  }
  for (Col c : basic) {
    if (c < 0 || c >= n) throw Error("start basis names column " + std::to_string(c) + ", not in the model");
    cols[static_cast<std::size_t>(c)] = kBasicStatus;
  }
  std::unordered_map<int, unsigned char> rows;
  for (Row r : tight) {
    if (!model.contains(r)) throw Error("start basis names row " + std::to_string(r.id) + ", not in the model");
    const bool lowFinite = std::isfinite(model.rowLower(r));
    if (!lowFinite && !std::isfinite(model.rowUpper(r))) continue;  // a free row stays basic
    // A row with both sides finite, e.g. a range or equality, is placed at its lower side.
    rows[r.id] = lowFinite ? kAtLowerStatus : kAtUpperStatus;
  }
  basisCols = n;
  basisColStatus = std::move(cols);
  basisRowStatus = std::move(rows);
  // Cut statuses belong to pool indices of an earlier solve, so a user-given basis discards them.
  basisCutStatus.clear();
}

// Prints, to the normal log only, each set parameter that the engine holds without acting on it.
void SolverImpl::tellNoOps(int threads)
{
  if (toldNoOps || out == nullptr) return;
  bool any = false;
  auto say = [&](const char* what) {
    *out << "MIP engine: " << what << '\n' << std::flush;
    any = true;
  };
  // One line covers all generic cut classes, printed for the first one found with a positive
  // setting.
  for (const auto& [cls, v] : params.genericCuts)
    if (v > 0) {
      say("generic cut classes are not generated; their counts read 0");
      break;
    }
  if (params.builtinHeuristicFreq > 0) say("no built-in heuristics; the frequency has no effect");
  if (params.nodeFiles) say("node files are not available; open nodes stay in memory");
  if (params.treeLimitMB > 0) say("no tree size limit; open nodes are limited by the memory limit alone");
  if (params.presolve) say("no presolve; the model is solved as given");
  if (params.deterministic && threads > 1) say("several threads run opportunistically, not deterministically");
  toldNoOps = any;
}

// The cache is always emptied here, so LPs are either handed on to this solve or dropped. Example:
// old row ids [3,5,8], new [3,8,9]: 3 and 8 match (k = 2), old position 1 goes to drop, and 9
// exceeds the newest old id 8, so the LPs are rebased.
std::vector<std::unique_ptr<LpRelaxation>> SolverImpl::reuseLps(const Problem& p)
{
  std::vector<std::unique_ptr<LpRelaxation>> lps = std::move(lpCache);
  lpCache.clear();
  const Problem& old = lpProblem;
  if (lps.empty() || old.numCols != p.numCols || old.obj != p.obj || old.binary != p.binary) return {};
  // Model rows keep their order; removed rows leave gaps and new rows come last.
  std::vector<int> drop;
  std::size_t k = 0;  // position in p
  for (std::size_t i = 0; i < old.rows.size(); ++i) {
    if (k < p.rows.size() && p.rowIds[k] == old.rowIds[i]) {
      const SparseRow& a = old.rows[i];
      const SparseRow& b = p.rows[k];
      // A kept row whose coefficients changed cannot be patched in place, so all LPs are rebuilt.
      if (a.idx != b.idx || a.val != b.val) return {};
      ++k;
    } else {
      drop.push_back(static_cast<int>(i));
    }
  }
  // Every row of p before k matched an old row; rows from k on must all be new.
  const int newest = old.rowIds.empty() ? -1 : *std::max_element(old.rowIds.begin(), old.rowIds.end());
  for (std::size_t j = k; j < p.rows.size(); ++j)
    if (p.rowIds[j] <= newest) return {};
  for (auto& lp : lps)
    if (lp) lp->rebase(p, drop, static_cast<int>(k));
  return lps;
}

Status SolverImpl::solve()
{
  // The time limit covers the whole call: the model snapshot and bringing the LPs up to date too.
  const auto started = std::chrono::steady_clock::now();
  Problem p = Problem::fromModel(model);
  // The grain parameter applies only when the problem itself gave no positive objective step.
  if (p.objStep <= 0.0 && params.objGrain > 0.0 && std::isfinite(params.objGrain)) p.objGrain = params.objGrain;
  int threads = params.threads;
  // Zero or negative asks for the hardware count, at least 1 when that count is unknown.
  if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  tellNoOps(threads);

  const bool keep = retained && retainedRevision == model.revision();
  HandlerSet hs;
  for (const auto& ins : installed) {
    if (auto* c = std::get_if<0>(&ins.h)) hs.candidate.push_back(*c);
    else if (auto* u = std::get_if<1>(&ins.h)) hs.cut.push_back(*u);
    else if (auto* f = std::get_if<3>(&ins.h)) hs.rootFixing.push_back(*f);
    else hs.heuristic.push_back(std::get<2>(ins.h));
  }
  std::vector<PoolCut> rows;
  if (keep) {
    // Copied, not moved: retainedRows is replaced after the search anyway, but this keeps it whole
    // if the search throws.
    rows = retainedRows;
  } else {
    // Deferred model rows open the pool; a kept pool holds them already, at the same indices.
    for (SparseRow& r : p.deferredRows) {
      PoolCut c;
      c.row = std::move(r);
      c.deferred = true;
      rows.push_back(std::move(c));
    }
    p.deferredRows.clear();
    // Leaving rows follow the deferred ones, so deferred rows take the first pool indices.
    for (SparseRow& r : p.leavingRows) {
      PoolCut c;
      c.row = std::move(r);
      rows.push_back(std::move(c));
    }
    p.leavingRows.clear();
  }
  std::ostream* log = params.logLevel > 0 ? out : nullptr;
  // Stays false if the search throws, so callers never see stale results as those of this call.
  solved = false;
  {
    // Columns unchanged: the previous root basis, mapped by row id, starts the root LP warm.
    Basis start;
    if (basisCols == p.numCols) {
      start.cols = basisColStatus;
      // Rows with no stored status, such as new rows, start basic.
      start.baseRows.resize(p.rows.size(), 1);  // new rows: basic slacks
      for (std::size_t i = 0; i < p.rowIds.size(); ++i) {
        auto it = basisRowStatus.find(p.rowIds[i]);
        if (it != basisRowStatus.end()) start.baseRows[i] = it->second;
      }
      // Cut statuses are indexed by pool position, valid only when the pool was carried over
      // unchanged.
      if (keep) start.cutRows = basisCutStatus;  // pool indices are kept with the rows
    }
    // reuseLps runs before p is moved into lpProblem below, so it compares against the previous
    // solve's problem.
    Search search(p, params, threads, hs, priorities, signal, log, std::move(rows), warn, reuseLps(p), started);
    // The kept incumbent is offered only when the model revision is unchanged.
    last = search.run(starts, keep && !retainedIncumbent.empty() ? &retainedIncumbent : nullptr,
                      start.cols.empty() ? nullptr : &start);
    lpCache = search.releaseLps();
  }
  // Stored by row id rather than position, so the basis survives row deletions and additions while
  // the columns stay the same.
  if (!last.rootBasis.cols.empty()) {
    basisCols = p.numCols;
    basisColStatus = std::move(last.rootBasis.cols);
    basisRowStatus.clear();
    for (std::size_t i = 0; i < p.rowIds.size(); ++i) basisRowStatus[p.rowIds[i]] = last.rootBasis.baseRows[i];
    basisCutStatus = std::move(last.rootBasis.cutRows);
    last.rootBasis = Basis{};
  }
  solved = true;
  retained = true;
  retainedRevision = model.revision();
  // The final pool becomes the starting pool of the next solve at this revision.
  retainedRows = std::move(last.pool);
  last.pool.clear();
  retainedIncumbent = last.hasIncumbent ? last.incumbent : std::vector<double>{};
  if (log != nullptr) {
    *log << "MIP engine: " << name(last.detail) << ", objective " << last.incumbentValue << ", bound "
         << last.bestBound << ", nodes " << last.nodes << ", " << last.seconds << " s" << std::endl;
  }
  lpProblem = std::move(p);
  return last.status;
}

}  // namespace detail

using detail::SolverImpl;


Solver::Solver(Model& model) : impl_(std::make_unique<SolverImpl>(model)) {}
Solver::~Solver() = default;

Model& Solver::model() { return impl_->model; }
Params& Solver::params() { return impl_->params; }
const Params& Solver::params() const { return impl_->params; }

void Solver::setPriority(Col c, int priority)
{
  if (c < 0) throw Error("negative column in setPriority");
  // Growing fills the unset columns with priority 0, the same value priority() reports for columns
  // beyond the vector.
  if (static_cast<int>(impl_->priorities.size()) <= c) impl_->priorities.resize(c + 1, 0);
  impl_->priorities[c] = priority;
}

int Solver::priority(Col c) const
{
  return c >= 0 && c < static_cast<int>(impl_->priorities.size()) ? impl_->priorities[c] : 0;
}

void Solver::clearPriorities() { impl_->priorities.clear(); }

void Solver::addStart(std::vector<Col> cols, std::vector<double> vals, std::string name)
{
  // Each column needs exactly one value; column indices are not checked against the model here.
  if (cols.size() != vals.size()) throw Error("start with " + std::to_string(cols.size()) + " columns and " +
                                              std::to_string(vals.size()) + " values");
  impl_->starts.push_back(detail::StartData{std::move(cols), std::move(vals), std::move(name)});
}

void Solver::setStartBasis(const std::vector<Col>& basic, const std::vector<Row>& tight)
{
  impl_->setStartBasis(basic, tight);
}

int Solver::numStarts() const { return static_cast<int>(impl_->starts.size()); }
void Solver::clearStarts() { impl_->starts.clear(); }

int Solver::install(std::shared_ptr<CandidateHandler> h)
{
  // The handle returned is the one stored, so uninstall(handle) removes exactly this entry; the
  // post-increment readies the next one.
  impl_->installed.push_back({impl_->nextHandle, std::move(h)});
  return impl_->nextHandle++;
}

int Solver::install(std::shared_ptr<CutHandler> h)
{
  impl_->installed.push_back({impl_->nextHandle, std::move(h)});
  return impl_->nextHandle++;
}

int Solver::install(std::shared_ptr<HeuristicHandler> h)
{
  impl_->installed.push_back({impl_->nextHandle, std::move(h)});
  return impl_->nextHandle++;
}

int Solver::install(std::shared_ptr<RootFixingHandler> h)
{
  impl_->installed.push_back({impl_->nextHandle, std::move(h)});
  return impl_->nextHandle++;
}

void Solver::uninstall(int handle)
{
  auto& v = impl_->installed;
  // An unknown handle removes nothing and raises no error.
  v.erase(std::remove_if(v.begin(), v.end(), [&](const auto& i) { return i.handle == handle; }), v.end());
}

void Solver::attach(std::shared_ptr<StopSignal> signal) { impl_->signal = std::move(signal); }
void Solver::detach() { impl_->signal.reset(); }

void Solver::setLog(std::ostream* out, std::ostream* warn)
{
  impl_->out = out;
  impl_->warn = warn;
}

Status Solver::solve() { return impl_->solve(); }

Status Solver::status() const { return impl_->last.status; }
Detail Solver::detail() const { return impl_->last.detail; }
// No sub-status is tracked; it reads 0 in every state.
int Solver::subStatus() const { return 0; }
bool Solver::hasIncumbent() const { return impl_->last.hasIncumbent; }

double Solver::objective() const
{
  // Results describe the last solve only; with no incumbent, both the value and the solution throw
  // NoSolution.
  if (!impl_->last.hasIncumbent) throw NoSolution();
  return impl_->last.incumbentValue;
}

std::vector<double> Solver::values() const
{
  if (!impl_->last.hasIncumbent) throw NoSolution();
  return impl_->last.incumbent;
}

double Solver::value(Col c) const
{
  if (!impl_->last.hasIncumbent) throw NoSolution();
  // Range is checked against the incumbent's length, that is, the column count at the last solve.
  if (c < 0 || c >= static_cast<int>(impl_->last.incumbent.size())) throw Error("column out of range");
  return impl_->last.incumbent[c];
}

double Solver::bestBound() const { return impl_->last.bestBound; }

double Solver::relativeGap() const
{
  const auto& r = impl_->last;
  if (!r.hasIncumbent) return kInf;
  // The 1e-10 keeps the division finite for a zero incumbent; e.g. incumbent 100 and bound 90 give
  // 10 / 100 = 0.1. With no incumbent the gap is infinite.
  return (r.incumbentValue - r.bestBound) / (1e-10 + std::fabs(r.incumbentValue));
}

long long Solver::nodes() const { return impl_->last.nodes; }
long long Solver::openNodes() const { return impl_->last.openNodes; }
long long Solver::lpIterations() const { return impl_->last.iterations; }

long long Solver::cuts(CutClass c) const
{
  // Only user and lazy cuts are counted; every other class reads 0, as the notice in tellNoOps
  // says.
  if (c == CutClass::User) return impl_->last.userCuts;
  if (c == CutClass::Lazy) return impl_->last.lazyCuts;
  return 0;
}

double Solver::seconds() const { return impl_->last.seconds; }
double Solver::work() const { return impl_->last.work; }
double Solver::lpWork() const { return impl_->last.lpWork; }

std::string Solver::versionText() { return engineVersion(); }
// A fixed number, independent of the version text.
int Solver::versionNumber() { return 10000; }

}  // namespace mip

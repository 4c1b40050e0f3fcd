// Branch-and-cut search of one solve: starts, the root on worker 0, then all workers on the
// shared best-bound queue; limits, the incumbent, the global bound and the final status.
#include "mip/detail/Search.h"
#include "mip/detail/Worker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <sstream>
#include <thread>

namespace mip::detail {

namespace {

// Heap order: the top is the node to take next.
struct NodeOrder {
  bool depthFirst;
  template <class N>
  bool operator()(const N& a, const N& b) const
  {
    if (depthFirst && a.depth != b.depth) return a.depth < b.depth;
    if (a.bound != b.bound) return a.bound > b.bound;
    return a.seq > b.seq;
  }
};

std::size_t nodeBytes(const Node& n)
{
  std::size_t b = sizeof(Node) + n.fixes.size() * sizeof(n.fixes[0]);
  if (n.basis) b += (n.basis->cols.size() + n.basis->baseRows.size() + 16 * n.basis->cutRows.size()) / 2;
  return b;
}

}  // namespace

Search::Search(const Problem& p, const Params& params, int threads, const HandlerSet& handlers,
               const std::vector<int>& priorities, std::shared_ptr<StopSignal> signal, std::ostream* log,
               std::vector<PoolCut> retainedRows, std::ostream* warn,
               std::vector<std::unique_ptr<LpRelaxation>> lps, std::chrono::steady_clock::time_point start)
    : p_(p), params_(params), threads_(threads), handlers_(handlers), priorities_(priorities),
      signal_(std::move(signal)), log_(log), warn_(warn), start_(start), pseudoCosts_(p.numCols),
      active_(new std::atomic<double>[threads]), localMin_(new std::atomic<double>[threads]),
      kept_(new std::atomic<long long>[threads])
{
  for (int t = 0; t < threads_; ++t) {
    active_[t].store(kInf);
    localMin_[t].store(kInf);
    kept_[t].store(0);
  }
  active_[0].store(-kInf);  // no bound before the root LP (starts are checked first)
  for (auto& r : retainedRows) pool_.add(std::move(r));
  retainedRows_ = pool_.size();
  for (int t = 0; t < threads_; ++t) {
    std::unique_ptr<LpRelaxation> lp;
    if (t < static_cast<int>(lps.size())) lp = std::move(lps[t]);
    workers_.push_back(std::make_unique<Worker>(*this, t, std::move(lp)));
  }
}

Search::~Search() = default;

std::vector<std::unique_ptr<LpRelaxation>> Search::releaseLps()
{
  std::vector<std::unique_ptr<LpRelaxation>> out;
  for (auto& w : workers_) out.push_back(w->releaseLp());
  return out;
}

double Search::elapsed() const
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

double Search::remainingSeconds() const { return params_.timeLimit - elapsed(); }

double Search::workTicks() const
{
  return static_cast<double>(iterations_.load()) / 50.0 + 0.5 * static_cast<double>(handlerCalls_.load()) +
         0.5 * static_cast<double>(nodes_.load());
}

void Search::addWork(long long iterations, long long handlerCalls)
{
  if (iterations != 0) iterations_.fetch_add(iterations, std::memory_order_relaxed);
  if (handlerCalls != 0) handlerCalls_.fetch_add(handlerCalls, std::memory_order_relaxed);
}

void Search::requestStop(StopReason r)
{
  int expected = 0;
  if (stop_.compare_exchange_strong(expected, static_cast<int>(r))) {
    std::lock_guard lock(qMutex_);
    qCv_.notify_all();
  }
}

bool Search::stopRequested()
{
  if (stop_.load(std::memory_order_acquire) != 0) return true;
  if (signal_ && signal_->raised()) requestStop(StopReason::User);
  else if (elapsed() >= params_.timeLimit) requestStop(StopReason::Time);
  else if (workTicks() >= params_.workLimit || lpWork() >= params_.lpWorkLimit) requestStop(StopReason::Work);
  return stop_.load(std::memory_order_acquire) != 0;
}

double Search::roundBound(double v) const
{
  if (p_.objStep <= 0.0 || std::isinf(v)) return v;
  // CLP's value of an LP with large costs lies above the LP optimum by more than an absolute
  // 1e-6 now and then; rounding that up would cut off a solution of value K at a node whose
  // LP optimum is exactly K. The bound goes up to the next value a solution can have: with
  // costs that are multiples of 1e15 a bound of 257.99997e15 is 258e15, where rounding to a
  // whole number would change nothing.
  const double slack = std::max(1e-6, 1e-9 * p_.objMagnitude);
  return std::ceil((v - p_.objConstant - slack) / p_.objStep) * p_.objStep + p_.objConstant;
}

double Search::roundProvedBound(double v, double error) const
{
  // The constant is added last; its addition rounds by a relative 2^-53 at most.
  const double low = v - error - 4e-16 * (std::fabs(v) + std::fabs(p_.objConstant));
  if (p_.objStep <= 0.0) return low + p_.objConstant;
  return std::ceil(low / p_.objStep) * p_.objStep + p_.objConstant;
}

bool Search::prunable(double bound)
{
  if (bound >= params_.cutoff) return true;
  const double inc = incumbentValue();
  if (inc == kInf) return false;
  const double tol = std::max({params_.absGap, params_.relGap * std::fabs(inc), params_.objDifference});
  if (bound >= inc - p_.tieTolerance(inc)) return true;
  if (bound >= inc - tol) {
    lowerTo(tolBound_, bound);
    return true;
  }
  return false;
}

double Search::globalBound()
{
  // The open minimum first: a node leaving the queue is marked active before the minimum moves.
  double b = std::min(incumbentValue(), openMin_.load());
  for (int t = 0; t < threads_; ++t) b = std::min({b, localMin_[t].load(), active_[t].load()});
  return std::min(b, tolBound_.load());
}

void Search::setActiveBound(int t, double b)
{
  active_[t].store(b);
}

void Search::refreshOpenMin()
{
  double m = kInf;
  if (params_.emphasis == Emphasis::Feasibility) {
    if (!openBounds_.empty()) m = *openBounds_.begin();
  } else if (!heap_.empty()) {
    m = heap_.front().bound;
  }
  openMin_.store(m);
}

bool Search::tryIncumbent(const std::vector<double>& x, double value, bool counts)
{
  bool reached = false;
  {
    std::lock_guard lock(incMutex_);
    const double inc = incValue_.load();
    if (!(value < params_.cutoff)) return false;
    if (inc < kInf && !(value < inc - std::max(params_.objDifference, p_.tieTolerance(inc))))
      return false;
    incX_ = x;
    incValue_.store(value, std::memory_order_release);
    if (counts) ++solutions_;
    reached = solutions_ >= std::max<long long>(1, params_.solutionLimit);
  }
  if (params_.logLevel > 0) {
    std::ostringstream os;
    os << "new incumbent " << value << " after " << nodes() << " nodes";
    log(os.str());
  }
  if (reached) requestStop(StopReason::Solutions);
  return true;
}

void Search::nodeDone()
{
  const long long n = nodes_.fetch_add(1, std::memory_order_acq_rel) + 1;
  progress(n, 0);
}

void Search::rootRoundDone(int round) { progress(0, round); }

void Search::progress(long long nodes, int rootRound)
{
  if (log_ == nullptr || params_.logLevel <= 0) return;
  const double now = elapsed();
  bool due = rootRound == 0 && params_.logInterval > 0 && nodes % params_.logInterval == 0;
  if (!due) {
    // One thread claims the line of an interval; the others see the new time and pass.
    double last = lastProgress_.load(std::memory_order_relaxed);
    while (!due && now - last >= params_.logSeconds) due = lastProgress_.compare_exchange_weak(last, now);
    if (!due) return;
  }
  // The columns of established MIP logs: nodes done (or the root's cut round), open nodes, the
  // incumbent and the global bound with the gap between them, rows of the LP (the model's and
  // the pool's) and the engine's seconds.
  const double inc = incumbentValue(), bound = globalBound();
  auto number = [](double v) {
    char b[32];
    if (std::isinf(v)) return std::string("-");
    std::snprintf(b, sizeof b, "%.10g", v);
    return std::string(b);
  };
  std::string where;
  if (rootRound > 0) where = "root " + std::to_string(rootRound);
  else where = std::to_string(nodes);
  std::string gap = "-";
  if (inc < kInf && bound > -kInf) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f%%", 100.0 * (inc - bound) / std::max(1e-10, std::fabs(inc)));
    gap = b;
  }
  long long open = openCount_.load(std::memory_order_relaxed);
  for (int t = 0; t < threads_; ++t) open += kept_[t].load(std::memory_order_relaxed);
  char line[200];
  std::snprintf(line, sizeof line, "%12s %10lld %16s %16s %9s %9zu %8.1fs", where.c_str(), open, number(inc).c_str(),
                number(bound).c_str(), gap.c_str(), p_.rows.size() + pool_.size(), now);
  std::lock_guard lock(logMutex_);
  if (!progressHeader_) {
    char header[200];
    std::snprintf(header, sizeof header, "%12s %10s %16s %16s %9s %9s %9s", "Nodes", "Open", "Incumbent", "Bound",
                  "Gap", "Rows", "Time");
    *log_ << header << '\n' << std::flush;
    progressHeader_ = true;
  }
  *log_ << line << '\n' << std::flush;
}

void Search::warn(const std::string& line)
{
  if (warn_ == nullptr) return;
  std::lock_guard lock(logMutex_);
  *warn_ << line << '\n' << std::flush;
}

void Search::log(const std::string& line)
{
  if (log_ == nullptr) return;
  std::lock_guard lock(logMutex_);
  // Flushed line by line: a user following a log file sees the search's progress as it goes.
  *log_ << line << '\n' << std::flush;
}

void Search::fail(std::exception_ptr e)
{
  {
    std::lock_guard lock(errorMutex_);
    if (!error_) error_ = e;
  }
  requestStop(StopReason::User);
}

void Search::trimBasis(Node& n) const
{
  // Past the budget open nodes keep no basis: they restart from the worker's current one. The
  // read of openBytes_ is unlocked on purpose; the budget is approximate.
  const std::size_t budget = params_.memoryLimitMB > 0 ? static_cast<std::size_t>(params_.memoryLimitMB) << 19
                                                       : std::size_t{1} << 30;
  if (n.basis && openBytesApprox_.load(std::memory_order_relaxed) > budget) n.basis.reset();
}

void Search::push(Node n)
{
  std::vector<Node> one;
  one.push_back(std::move(n));
  pushMany(one);
}

std::vector<Search::OpenNode> Search::openEntries(std::vector<Node>& nodes, std::size_t& bytes) const
{
  std::vector<OpenNode> entries;
  bytes = 0;
  entries.reserve(nodes.size());
  for (auto& n : nodes) {
    trimBasis(n);
    const auto b = static_cast<std::uint32_t>(std::min<std::size_t>(nodeBytes(n), UINT32_MAX));
    bytes += b;
    entries.push_back(OpenNode{n.bound, n.depth, b, n.seq, store_.put(std::move(n))});
  }
  nodes.clear();
  return entries;
}

bool Search::enqueueLocked(std::vector<OpenNode>& entries, std::size_t bytes)
{
  openBytes_ += bytes;
  const NodeOrder order{params_.emphasis == Emphasis::Feasibility};
  for (auto& e : entries) {
    if (params_.emphasis == Emphasis::Feasibility) openBounds_.insert(e.bound);
    heap_.push_back(std::move(e));
    std::push_heap(heap_.begin(), heap_.end(), order);
  }
  openCount_.store(static_cast<long long>(heap_.size()), std::memory_order_relaxed);
  return params_.memoryLimitMB > 0 && openBytes_ > static_cast<std::size_t>(params_.memoryLimitMB) * 1024 * 1024;
}

bool Search::stopForMemory()
{
  int expected = 0;
  return stop_.compare_exchange_strong(expected, static_cast<int>(StopReason::Memory));
}

void Search::pushMany(std::vector<Node>& nodes)
{
  if (nodes.empty()) return;
  std::size_t bytes = 0;
  std::vector<OpenNode> entries = openEntries(nodes, bytes);
  bool overMemory = false;
  {
    std::lock_guard lock(qMutex_);
    const bool overLimit = enqueueLocked(entries, bytes);
    openBytesApprox_.store(openBytes_, std::memory_order_relaxed);
    refreshOpenMin();
    if (overLimit) overMemory = stopForMemory();
  }
  // Wake-ups outside the lock, and only when somebody waits: a futex call inside the critical
  // section would make every other worker queue up behind it.
  if (overMemory || idle_.load() > 0) qCv_.notify_all();
}

std::optional<Node> Search::next(int t, std::vector<Node>& give, bool holding)
{
  std::size_t bytes = 0;
  std::vector<OpenNode> entries = openEntries(give, bytes);
  std::unique_lock lock(qMutex_);
  if (!entries.empty()) {
    if (enqueueLocked(entries, bytes)) {
      stopForMemory();
      qCv_.notify_all();
    } else if (idle_.load() > 0) {
      qCv_.notify_all();
    }
  }
  if (holding) {
    active_[t].store(kInf);
    --busy_;
  }
  for (;;) {
    if (stop_.load() != 0) {
      refreshOpenMin();
      openBytesApprox_.store(openBytes_, std::memory_order_relaxed);
      if (busy_ == 0) qCv_.notify_all();
      return std::nullopt;
    }
    if (started_ && !heap_.empty()) {
      std::pop_heap(heap_.begin(), heap_.end(), NodeOrder{params_.emphasis == Emphasis::Feasibility});
      const OpenNode taken = heap_.back();
      heap_.pop_back();
      openCount_.store(static_cast<long long>(heap_.size()), std::memory_order_relaxed);
      if (params_.emphasis == Emphasis::Feasibility) openBounds_.erase(openBounds_.find(taken.bound));
      openBytes_ -= std::min<std::size_t>(openBytes_, taken.bytes);
      openBytesApprox_.store(openBytes_, std::memory_order_relaxed);
      active_[t].store(taken.bound);
      refreshOpenMin();
      ++busy_;
      lock.unlock();
      // Allocating and freeing memory other threads use may wait for their allocator: never
      // under the queue lock.
      return std::optional<Node>(store_.take(taken.node));
    }
    refreshOpenMin();
    if (started_ && busy_ == 0) {
      qCv_.notify_all();
      return std::nullopt;
    }
    idle_.fetch_add(1);
    qCv_.wait(lock);
    idle_.fetch_sub(1);
  }
}

void Search::release(int t)
{
  std::lock_guard lock(qMutex_);
  active_[t].store(kInf);
  --busy_;
  if (busy_ == 0 && heap_.empty()) qCv_.notify_all();
}

bool Search::shouldDive(const Node& child, double localMin)
{
  if (params_.emphasis == Emphasis::Feasibility) return true;
  const double best = std::min(openMin_.load(), localMin);
  if (best == kInf) return true;
  if (params_.emphasis == Emphasis::Optimality) return child.bound <= best + 1e-9;
  const double inc = incumbentValue();
  if (inc == kInf) return true;
  return child.bound <= best + 0.5 * (inc - best);
}

SearchResult Search::run(const std::vector<StartData>& starts, const std::vector<double>* retainedIncumbent,
                         const Basis* rootStart)
{
  SearchResult res;
  Worker& w0 = *workers_[0];
  const int n = p_.numCols;

  if (!p_.crossedBounds) {
    // The previous solve's incumbent, then the starts, all on thread 0 before the root.
    if (retainedIncumbent != nullptr && static_cast<int>(retainedIncumbent->size()) == n)
      w0.checkCandidate(*retainedIncumbent, CandidateContext::Source::Start, -1, false, nullptr);
    for (const auto& st : starts) {
      if (stop_.load() != 0) break;
      std::vector<double> x(n, std::nan(""));
      bool ok = true;
      for (std::size_t k = 0; k < st.cols.size() && k < st.vals.size(); ++k) {
        if (st.cols[k] < 0 || st.cols[k] >= n) {
          ok = false;
          break;
        }
        x[st.cols[k]] = st.vals[k];
      }
      if (!ok) continue;
      bool complete = true, binariesSet = true;
      for (int c = 0; c < n; ++c)
        if (std::isnan(x[c])) {
          complete = false;
          if (p_.binary[c]) binariesSet = false;
        }
      if (!complete && !(binariesSet && w0.completeStart(x))) continue;
      w0.checkCandidate(x, CandidateContext::Source::Start, -1, true, nullptr);
    }

    Node root;
    root.seq = nextSeq();
    if (rootStart != nullptr && !rootStart->cols.empty()) root.basis = std::make_shared<const Basis>(*rootStart);
    {
      std::lock_guard lock(qMutex_);
      busy_ = 1;
      active_[0].store(root.bound);
    }
    std::optional<Node> dive;
    if (stopRequested()) {
      push(std::move(root));
    } else {
      try {
        dive = w0.process(std::move(root), false);
      } catch (...) {
        fail(std::current_exception());
      }
    }
    w0.flush();
    if (!dive) release(0);
    {
      std::lock_guard lock(qMutex_);
      started_ = true;
      qCv_.notify_all();
    }
    std::vector<std::thread> pool;
    // Every started worker is joined on every way out: a thread left joinable ends the process.
    struct JoinAll {
      std::vector<std::thread>& threads;
      ~JoinAll()
      {
        for (auto& th : threads)
          if (th.joinable()) th.join();
      }
    } joinAll{pool};
    auto guarded = [this](int t, std::optional<Node> first) {
      try {
        workers_[t]->run(std::move(first));
      } catch (...) {
        fail(std::current_exception());
      }
    };
    for (int t = 1; t < threads_; ++t) {
      try {
        pool.emplace_back(guarded, t, std::nullopt);
      } catch (const std::exception&) {
        // No thread for this worker (no memory for its stack, or a process limit): the search
        // stops, the workers already started end and are joined, and the caller learns it as
        // a lack of memory.
        fail(std::make_exception_ptr(std::bad_alloc()));
        break;
      }
    }
    guarded(0, std::move(dive));
    for (auto& th : pool) th.join();
    if (error_) std::rethrow_exception(error_);
  }

  // ---- results ----
  if (params_.logLevel > 0 && subtreeFixings_.load() > 0)
    log("node reduced costs fix " + std::to_string(subtreeFixings_.load()) + " binaries in their subtrees");
  const StopReason reason = static_cast<StopReason>(stop_.load());
  res.hasIncumbent = incValue_.load() < kInf;
  res.incumbentValue = incValue_.load();
  res.incumbent = incX_;
  res.nodes = nodes_.load();
  res.openNodes = static_cast<long long>(heap_.size());
  res.iterations = iterations_.load();
  res.userCuts = pool_.count(CutClass::User, retainedRows_);
  res.lazyCuts = pool_.count(CutClass::Lazy, retainedRows_);
  res.seconds = elapsed();
  res.work = workTicks();
  res.lpWork = lpWork();
  res.pool = pool_.snapshot();
  res.rootBasis = std::move(rootBasis_);

  double bound = res.incumbentValue;
  for (const auto& nd : heap_) bound = std::min(bound, nd.bound);
  bound = std::min(bound, tolBound_.load());
  const double lost = lostBound_.load();
  bound = std::min(bound, lost);
  const bool complete = p_.crossedBounds || heap_.empty();
  const double gapTol = std::max({params_.absGap, params_.relGap * std::fabs(res.incumbentValue), params_.objDifference});
  if (complete && lost < kInf && (!res.hasIncumbent || lost < res.incumbentValue - gapTol)) {
    // Nodes were given up: neither optimality nor infeasibility is proven.
    res.status = res.hasIncumbent ? Status::Feasible : Status::Unknown;
    res.detail = Detail::Unknown;
    res.bestBound = bound;
    return res;
  }
  if (complete && res.hasIncumbent && bound < res.incumbentValue - std::max(gapTol, p_.tieTolerance(res.incumbentValue))) {
    // A node ended below the incumbent by more than the gap allows (its integral point's
    // rounding was worth more than its bound showed, and no binary accounts for it): the tree
    // is done, but the incumbent is not proven.
    res.status = Status::Feasible;
    res.detail = Detail::Unknown;
    res.bestBound = bound;
    return res;
  }
  if (complete && res.hasIncumbent && !p_.resolves(res.incumbentValue)) {
    // Values this large round more coarsely than the caller's grain: a better solution may have
    // counted as a tie of the incumbent, so the tree ends without a proof, and the bound holds
    // only as far as the nodes pruned as ties allow.
    res.status = Status::Feasible;
    res.detail = Detail::Unknown;
    res.bestBound = std::min(bound, res.incumbentValue - p_.tieTolerance(res.incumbentValue));
    return res;
  }
  if (complete) {
    if (res.hasIncumbent) {
      res.status = Status::Optimal;
      const double inc = res.incumbentValue;
      res.detail = bound >= inc - p_.tieTolerance(inc) ? Detail::Optimal : Detail::OptimalTol;
      res.bestBound = bound;
    } else {
      res.status = Status::Infeasible;
      res.detail = Detail::Infeasible;
      res.bestBound = kInf;
    }
    return res;
  }
  res.bestBound = bound;
  // Nodes pruned as ties of an incumbent the rounding cannot tell from a better one leave the
  // bound no higher than the tie below it, whatever the open nodes hold.
  if (res.hasIncumbent && !p_.resolves(res.incumbentValue))
    res.bestBound = std::min(bound, res.incumbentValue - p_.tieTolerance(res.incumbentValue));
  const Status found = res.hasIncumbent ? Status::Feasible : Status::Unknown;
  res.status = found;
  switch (reason) {
    case StopReason::User: res.detail = Detail::AbortUser; break;
    case StopReason::Time: res.detail = Detail::AbortTimeLim; break;
    case StopReason::Work: res.detail = Detail::AbortWorkLim; break;
    case StopReason::Solutions: res.detail = Detail::SolLim; break;
    case StopReason::Nodes: res.detail = res.hasIncumbent ? Detail::NodeLimFeas : Detail::NodeLimInfeas; break;
    case StopReason::Memory: res.detail = res.hasIncumbent ? Detail::MemLimFeas : Detail::MemLimInfeas; break;
    case StopReason::None: res.detail = Detail::Unknown; break;
  }
  return res;
}

}  // namespace mip::detail

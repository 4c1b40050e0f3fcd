// One solve: the shared state of the branch-and-cut (node queue, pool, incumbent, limits) and
// the workers that process nodes. The root runs on worker 0 alone; then all T workers take
// nodes from the shared queue, diving below the node they processed while that looks good.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "mip/Handlers.h"
#include "mip/Params.h"
#include "mip/Status.h"
#include "mip/StopSignal.h"
#include "mip/detail/CutPool.h"
#include "mip/detail/LpRelaxation.h"
#include "mip/detail/NodeStore.h"
#include "mip/detail/Problem.h"
#include "mip/detail/PseudoCosts.h"
#include "mip/detail/SearchTypes.h"

namespace mip::detail {

class Worker;

// a = min(a, v), atomically.
inline void lowerTo(std::atomic<double>& a, double v)
{
  double cur = a.load();
  while (v < cur && !a.compare_exchange_weak(cur, v)) {
  }
}

class Search {
 public:
  Search(const Problem& p, const Params& params, int threads, const HandlerSet& handlers,
         const std::vector<int>& priorities, std::shared_ptr<StopSignal> signal, std::ostream* log,
         std::vector<PoolCut> retainedRows, std::ostream* warn = nullptr,
         std::vector<std::unique_ptr<LpRelaxation>> lps = {},
         std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now());
  ~Search();

  // `start`: when the solve began (the time limit counts from there, model snapshot included).
  // The workers' LPs, for the next solve (call after run()).
  std::vector<std::unique_ptr<LpRelaxation>> releaseLps();

  // rootStart: a basis for the first root LP (e.g. the previous solve's), or null.
  SearchResult run(const std::vector<StartData>& starts, const std::vector<double>* retainedIncumbent,
                   const Basis* rootStart = nullptr);

  // ---- used by workers and contexts ----
  const Problem& problem() const { return p_; }
  // Simplex pivots so far, each times the size of its LP (Solver::lpWork).
  double lpWork() const { return static_cast<double>(lpWork_.load(std::memory_order_relaxed)); }
  void addLpWork(long long n) { lpWork_.fetch_add(n, std::memory_order_relaxed); }
  const Params& params() const { return params_; }
  int priority(int c) const { return c < static_cast<int>(priorities_.size()) ? priorities_[c] : 0; }
  CutPool& pool() { return pool_; }
  PseudoCosts& pseudoCosts() { return pseudoCosts_; }

  bool stopRequested();  // also checks the signal, time and work
  // A stop requested or signalled, without reading the clock: cheap enough for every simplex
  // iteration (the LP's own wall-clock limit stands for the time limit there).
  bool stopPending() const
  {
    return stop_.load(std::memory_order_relaxed) != 0 || (signal_ && signal_->raised());
  }
  void requestStop(StopReason r);
  bool prunable(double bound);  // records bounds pruned only by the gap tolerances
  double globalBound();
  bool hasIncumbent() const { return incValue_.load(std::memory_order_acquire) < kInf; }
  double incumbentValue() const { return incValue_.load(std::memory_order_acquire); }
  bool tryIncumbent(const std::vector<double>& x, double value, bool counts);
  long long nodes() const { return nodes_.load(std::memory_order_acquire); }
  void nodeDone();
  // After an LP of the root's cut loop (round 1, 2, ...): a progress line when one is due.
  void rootRoundDone(int round);
  void addWork(long long iterations, long long handlerCalls);
  double remainingSeconds() const;
  double roundBound(double v) const;
  // A proved LP bound v (without the constant) that its rounding may have moved by `error`,
  // as a bound on the objective: rounded up to the next value a solution can have.
  double roundProvedBound(double v, double error) const;
  void setActiveBound(int t, double b);

  void push(Node n);
  void pushMany(std::vector<Node>& nodes);
  void setLocalMin(int t, double b) { localMin_[t].store(b); }
  // Open nodes worker t keeps until it hands them to the queue (for progress lines).
  void setKept(int t, std::size_t n) { kept_[t].store(static_cast<long long>(n), std::memory_order_relaxed); }
  bool someoneIdle() const { return idle_.load(std::memory_order_relaxed) > 0; }
  // Hands over `give`, stops holding a node when `holding`, and takes the next open node
  // (waiting while other workers may still produce some). Empty when the search is over.
  std::optional<Node> next(int t, std::vector<Node>& give, bool holding);
  void release(int t);
  bool shouldDive(const Node& child, double localMin);
  long long nextSeq() { return seq_.fetch_add(1, std::memory_order_relaxed); }
  void log(const std::string& line);
  void warn(const std::string& line);
  // Keeps the first exception of a worker, stops the search; run() rethrows it.
  void fail(std::exception_ptr e);

 private:
  double elapsed() const;
  double workTicks() const;
  // Writes a progress line when one is due: every logSeconds of the engine's time (claimed by
  // one thread), and with logInterval every that many nodes. rootRound > 0: a line of the root.
  void progress(long long nodes, int rootRound);
  void refreshOpenMin();  // under qMutex_
  void trimBasis(Node& n) const;

  const Problem& p_;
  const Params& params_;
  const int threads_;
  const HandlerSet& handlers_;
  const std::vector<int>& priorities_;
  std::shared_ptr<StopSignal> signal_;
  std::ostream* log_;
  std::ostream* warn_;
  std::mutex logMutex_;
  std::chrono::steady_clock::time_point start_;
  std::atomic<double> lastProgress_{0.0};  // engine seconds of the last progress line
  bool progressHeader_ = false;            // under logMutex_

  CutPool pool_;
  PseudoCosts pseudoCosts_;
  std::size_t retainedRows_ = 0;  // rows carried over from the previous solve

  std::mutex incMutex_;
  std::vector<double> incX_;
  std::atomic<double> incValue_{kInf};
  long long solutions_ = 0;

  std::mutex qMutex_;
  std::condition_variable qCv_;
  // Heap entries are small so that the work under the queue lock stays short. The nodes
  // themselves live in the store, which frees them all at once when the search ends.
  struct OpenNode {
    double bound;
    int depth;
    std::uint32_t bytes;  // the node's share of the open-node memory (nodeBytes)
    long long seq;
    NodeStore::Record* node;
  };
  mutable NodeStore store_;  // thread-safe; filled by openEntries()
  // Wraps nodes for the heap (their bases trimmed) and adds up their memory, outside the lock.
  std::vector<OpenNode> openEntries(std::vector<Node>& nodes, std::size_t& bytes) const;
  // Under qMutex_: puts the entries on the heap; true when the open nodes now exceed the
  // memory limit.
  bool enqueueLocked(std::vector<OpenNode>& entries, std::size_t bytes);
  // Stops the search for memory unless it is stopping already; true when this call stopped it.
  bool stopForMemory();
  std::vector<OpenNode> heap_;
  std::atomic<long long> openCount_{0};  // heap_.size(), for progress lines outside the lock
  std::multiset<double> openBounds_;  // kept only for depth-first order (heap top is not the least)
  // Read without the queue lock by bound queries, so that handlers and dives never queue up
  // behind node pushes: the least open bound, each worker's node bound, and the least bound of
  // a node pruned only by the gap tolerances.
  std::atomic<double> openMin_{kInf};
  std::unique_ptr<std::atomic<double>[]> active_;
  std::unique_ptr<std::atomic<double>[]> localMin_;  // least bound of the nodes a worker keeps
  std::unique_ptr<std::atomic<long long>[]> kept_;   // number of the nodes a worker keeps
  std::atomic<int> idle_{0};
  std::atomic<double> tolBound_{kInf};
  std::atomic<long long> subtreeFixings_{0};  // binaries fixed by node reduced costs below the root
  std::atomic<double> lostBound_{kInf};  // least bound of a node whose LP could not be solved
  int busy_ = 0;
  bool started_ = false;        // the root is done; other workers may take nodes
  std::size_t openBytes_ = 0;
  std::atomic<std::size_t> openBytesApprox_{0};

  std::atomic<int> stop_{0};
  std::atomic<long long> nodes_{0}, iterations_{0}, handlerCalls_{0}, seq_{0}, lpWork_{0};

  std::mutex errorMutex_;
  std::exception_ptr error_;

  Basis rootBasis_;
  // The last LP of the root: its reduced costs and proved bound (empty until the root branches;
  // written on thread 0 before the other workers start, read-only after).
  RootDuals rootDuals_;

  // Columns the root-fixing handlers fixed at 0 for the rest of the solve (zeroMask_ by
  // column), read by every worker when it sets a node's bounds.
  std::mutex zeroMutex_;
  std::vector<int> zeroCols_;
  std::vector<char> zeroMask_;
  std::atomic<int> zeroCount_{0};
  // Held across a root-fixing handler call: the handlers are asked by one thread at a time.
  std::mutex rootFixingCall_;
  // Under rootFixingCall_: the incumbent (or cutoff) of the last call with the root's last LP.
  double rootFixingAgainst_ = kInf;

  std::vector<std::unique_ptr<Worker>> workers_;
  friend class Worker;
};

}  // namespace mip::detail

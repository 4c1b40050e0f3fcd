// One solve: the shared state of the branch-and-cut (node queue, pool, incumbent, limits) and
// the workers that process nodes. The root runs on worker 0 alone; then all T workers take
// nodes from the shared queue, diving below the node they processed while that looks good.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mip/Context.h"
#include "mip/Handlers.h"
#include "mip/Params.h"
#include "mip/Status.h"
#include "mip/StopSignal.h"
#include "mip/detail/CutPool.h"
#include "mip/detail/LpRelaxation.h"
#include "mip/detail/Problem.h"

namespace mip::detail {

class Search;
class Worker;

// Engine side of one handler call (see mip/Context.h).
struct CallState {
  Search* search = nullptr;
  Worker* worker = nullptr;
  const std::vector<double>* point = nullptr;
  double pointObjective = 0.0;
  int depth = 0;
  CandidateContext::Source source = CandidateContext::Source::NodeLp;
  std::vector<PoolCut> rows;
  bool rejected = false;
  bool stop = false;
  std::vector<std::vector<double>> proposals;
};

struct Node {
  double bound = -kInf;
  int depth = 0;
  long long seq = 0;
  std::vector<std::pair<int, char>> fixes;  // branching decisions (binary column, value)
  std::shared_ptr<const Basis> basis;
};

enum class StopReason { None, User, Time, Work, Nodes, Solutions, Memory };

struct StartData {
  std::vector<Col> cols;
  std::vector<double> vals;
  std::string name;
};

struct HandlerSet {
  std::vector<std::shared_ptr<CandidateHandler>> candidate;
  std::vector<std::shared_ptr<CutHandler>> cut;
  std::vector<std::shared_ptr<HeuristicHandler>> heuristic;
};

// What a solve hands back.
struct SearchResult {
  Status status = Status::Unknown;
  Detail detail = Detail::Unknown;
  bool hasIncumbent = false;
  double incumbentValue = kInf;
  std::vector<double> incumbent;
  double bestBound = -kInf;
  long long nodes = 0, openNodes = 0, iterations = 0;
  long long userCuts = 0, lazyCuts = 0;
  double seconds = 0.0, work = 0.0;
  std::vector<PoolCut> pool;
  Basis rootBasis;  // final basis of the root LP (empty when the root was not solved)
};

class Worker {
 public:
  Worker(Search& s, int thread);
  // Processes a node; returns the child to dive into, if any.
  std::optional<Node> process(Node node, bool continuing);
  // Candidate check through which every integer point passes. True when accepted.
  bool checkCandidate(const std::vector<double>& x, CandidateContext::Source src, int depth, bool counts,
                      std::vector<std::size_t>* newRows);
  // Completes a start that fixes every binary with an LP over the continuous columns.
  bool completeStart(std::vector<double>& x);
  void run(std::optional<Node> first);
  // Hands the locally kept open nodes to the shared queue.
  void flush();

  int thread() const { return thread_; }

 private:
  friend class Search;
  // Keeps an open node locally; the shared queue gets it in batches or when a worker idles.
  void stash(Node n);
  void syncPool();
  void setNodeBounds(const Node& n);
  void runHeuristics(const std::vector<double>& x, int depth);
  bool runCutHandlers(const std::vector<double>& x, int depth);
  int pickBranchColumn(const std::vector<double>& x, bool fractionalOnly);
  std::vector<std::size_t> addRowsToPool(std::vector<PoolCut>& rows, CutClass kind);
  bool anyViolated(const std::vector<std::size_t>& poolRows, const std::vector<double>& x);

  Search& s_;
  int thread_;
  LpRelaxation lp_;
  std::vector<std::unique_ptr<CandidateHandler>> candidate_;
  std::vector<std::unique_ptr<CutHandler>> cut_;
  std::vector<std::unique_ptr<HeuristicHandler>> heuristic_;
  std::mt19937 rng_;
  std::vector<double> lb_, ub_;
  std::size_t seen_ = 0;  // pool rows already offered to lp_
  std::vector<Node> local_;
  double localMin_ = kInf;
  long long reportedIterations_ = 0;
};

class Search {
 public:
  Search(const Problem& p, const Params& params, int threads, const HandlerSet& handlers,
         const std::vector<int>& priorities, std::shared_ptr<StopSignal> signal, std::ostream* log,
         std::vector<PoolCut> retainedRows, std::ostream* warn = nullptr);
  ~Search();

  // rootStart: a basis for the first root LP (e.g. the previous solve's), or null.
  SearchResult run(const std::vector<StartData>& starts, const std::vector<double>* retainedIncumbent,
                   const Basis* rootStart = nullptr);

  // ---- used by workers and contexts ----
  const Problem& problem() const { return p_; }
  const Params& params() const { return params_; }
  int priority(int c) const { return c < static_cast<int>(priorities_.size()) ? priorities_[c] : 0; }
  CutPool& pool() { return pool_; }

  bool stopRequested();  // also checks the signal, time and work
  void requestStop(StopReason r);
  bool prunable(double bound);  // records bounds pruned only by the gap tolerances
  double globalBound();
  bool hasIncumbent() const { return incValue_.load(std::memory_order_acquire) < kInf; }
  double incumbentValue() const { return incValue_.load(std::memory_order_acquire); }
  bool tryIncumbent(const std::vector<double>& x, double value, bool counts);
  long long nodes() const { return nodes_.load(std::memory_order_acquire); }
  void nodeDone();
  void addWork(long long iterations, long long handlerCalls);
  double remainingSeconds() const;
  double roundBound(double v) const;
  void setActiveBound(int t, double b);

  void push(Node n);
  void pushMany(std::vector<Node>& nodes);
  void setLocalMin(int t, double b) { localMin_[t].store(b); }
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
  void refreshOpenMin();  // under qMutex_
  void trimBasis(Node& n) const;
  double workTicks() const;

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

  CutPool pool_;
  std::size_t retainedRows_ = 0;  // rows carried over from the previous solve

  std::mutex incMutex_;
  std::vector<double> incX_;
  std::atomic<double> incValue_{kInf};
  long long solutions_ = 0;

  std::mutex qMutex_;
  std::condition_variable qCv_;
  // Heap entries are small so that the work under the queue lock stays short.
  struct OpenNode {
    double bound;
    int depth;
    long long seq;
    std::unique_ptr<Node> node;
  };
  std::vector<OpenNode> heap_;
  std::multiset<double> openBounds_;  // kept only for depth-first order (heap top is not the least)
  // Read without the queue lock by bound queries, so that handlers and dives never queue up
  // behind node pushes: the least open bound, each worker's node bound, and the least bound of
  // a node pruned only by the gap tolerances.
  std::atomic<double> openMin_{kInf};
  std::unique_ptr<std::atomic<double>[]> active_;
  std::unique_ptr<std::atomic<double>[]> localMin_;  // least bound of the nodes a worker keeps
  std::atomic<int> idle_{0};
  std::atomic<double> tolBound_{kInf};
  std::atomic<double> lostBound_{kInf};  // least bound of a node whose LP could not be solved
  int busy_ = 0;
  bool started_ = false;        // the root is done; other workers may take nodes
  std::size_t openBytes_ = 0;
  std::atomic<std::size_t> openBytesApprox_{0};

  std::atomic<int> stop_{0};
  std::atomic<long long> nodes_{0}, iterations_{0}, handlerCalls_{0}, seq_{0};

  std::mutex errorMutex_;
  std::exception_ptr error_;

  Basis rootBasis_;

  std::vector<std::unique_ptr<Worker>> workers_;
  friend class Worker;
};

}  // namespace mip::detail

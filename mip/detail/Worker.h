// One worker thread of the search: its own LP, its handler copies, the node it processes and the
// open nodes it keeps until it hands them to the shared queue.
#pragma once

#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "mip/Handlers.h"
#include "mip/detail/LpRelaxation.h"
#include "mip/detail/SearchTypes.h"

namespace mip::detail {

class Search;

class Worker {
 public:
  // `lp`: an LP already brought to the search's problem, or null to build one when needed.
  Worker(Search& s, int thread, std::unique_ptr<LpRelaxation> lp = nullptr);
  // The LP, for the next solve (null when this worker never needed one).
  std::unique_ptr<LpRelaxation> releaseLp();
  // Processes a node; returns the child to dive into, if any.
  std::optional<Node> process(Node node, bool continuing);
  // Candidate check through which every integer point passes. True when accepted.
  bool checkCandidate(const std::vector<double>& x, CandidateContext::Source src, int depth, bool counts,
                      std::vector<std::size_t>* newRows);
  // Completes a start that fixes every binary with an LP over the continuous columns.
  bool completeStart(std::vector<double>& x);
  void run(std::optional<Node> first);
  // The column an accepted integral point's node splits on while its bound stays below the
  // point: the unfixed binary whose place its reduced cost (`reduced`, may be empty)
  // contradicts most when that is worth more than a tie and more than any rounding; else the
  // unfixed binary whose rounding moves the objective most (distance times the absolute cost)
  // when the roundings together move it by more than a tie, else the unfixed binary farthest
  // from its integer, else any unfixed binary; -1 at a leaf.
  int gapBranchColumn(const std::vector<double>& x, const std::vector<double>& reduced = {}) const;
  // Fixes in this worker's node bounds the binaries that the root LP's reduced costs
  // (`Search::rootDuals_`) keep from any solution better than the incumbent or the cutoff,
  // again whenever that value has improved since the last pass. Returns how many are fixed
  // (-1: nothing new to do).
  int refreshRootFixing();
  // Asks the root-fixing handlers with an LP's reduced costs (`reduced`: c - A'u by column) and
  // records the columns they return in the search's zero fixings. Returns how many are new.
  int askRootFixing(const std::vector<double>& reduced, double proved, double error, double against, int round);
  // Once the root has branched: asks the root-fixing handlers with the root's last LP when the
  // incumbent has improved since the last such call.
  void refreshZeroFixing();
  // Sets `ub` to 0 on the columns the root-fixing handlers fixed at 0 that `lb` leaves free.
  void holdZeroFixings(const std::vector<double>& lb, std::vector<double>& ub);
  // Hands the locally kept open nodes to the shared queue.
  void flush();

  int thread() const { return thread_; }

 private:
  friend class Search;
  // Keeps an open node locally; the shared queue gets it in batches or when a worker idles.
  void stash(Node n);
  void syncPool();
  void setNodeBounds(const Node& n);
  // What a handler call sees of this worker at the point `x` (kept alive by the caller).
  CallState callState(const std::vector<double>& x, int depth);
  void runHeuristics(const std::vector<double>& x, int depth);
  bool runCutHandlers(const std::vector<double>& x, int depth);
  int pickBranchColumn(const std::vector<double>& x, bool fractionalOnly);
  // Reduced-cost fixing for the subtree of a node whose last LP (in the node's box lb_..ub_)
  // proved `proved` (rounding error `error`) with reduced costs `reduced`: the binaries that,
  // moved off the bound their reduced cost pushes them to, would make the node prunable, as
  // (column, value) pairs; `skip` (the branching column) stays free.
  std::vector<std::pair<int, char>> nodeFixings(const std::vector<double>& reduced, double proved, double error,
                                                int skip);
  std::vector<std::size_t> addRowsToPool(std::vector<PoolCut>& rows, CutClass kind);
  // Copies the given pool rows into this worker's LP.
  void addPoolRows(const std::vector<std::size_t>& poolRows);
  // Adds to the LP those of `poolRows` that this worker has seen and its LP does not hold (a
  // handler's row equal to a pool row gets that row's index, which syncPool does not offer).
  void addUnheldRows(const std::vector<std::size_t>& poolRows);
  // Records a node given up without a proof; `bound` stays in the results.
  void giveUp(double bound);
  // Model and pool rows hold at x: within kRowTol when slack is 0, else within slack times
  // the LP tolerance of each row.
  bool rowsHold(const std::vector<double>& x, double slack);
  // Places the continuous columns of x again, its binaries fixed, by an unscaled LP over the
  // model and pool rows. False when that LP has no optimum.
  bool polish(std::vector<double>& x);
  bool anyViolated(const std::vector<std::size_t>& poolRows, const std::vector<double>& x);

  Search& s_;
  int thread_;
  std::unique_ptr<LpRelaxation> lpOwned_;
  LpRelaxation& lp();
  std::vector<std::unique_ptr<CandidateHandler>> candidate_;
  std::vector<std::unique_ptr<CutHandler>> cut_;
  std::vector<std::unique_ptr<HeuristicHandler>> heuristic_;
  std::mt19937 rng_;
  std::vector<double> lb_, ub_;
  // The model's column bounds narrowed by the root's reduced costs against `fixedAgainst_`
  // (empty: none fixed).
  std::vector<double> fixedLb_, fixedUb_;
  double fixedAgainst_ = kInf;
  std::size_t seen_ = 0;  // pool rows already offered to the LP
  std::vector<Node> local_;
  double localMin_ = kInf;
  long long reportedIterations_ = 0;
  // Root trace (log level 2): wall seconds in the cut and heuristic handlers and rows the cut
  // handlers gave since the last root LP.
  double traceCutSeconds_ = 0.0, traceHeurSeconds_ = 0.0;
  long long traceRows_ = 0;
};

}  // namespace mip::detail

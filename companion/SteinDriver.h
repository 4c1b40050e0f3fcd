// SteinDriver: the bridge between the system's instance classes and the companion node-based
// solver (companion/Companion.h). It runs the solver in-process: in modes 0 to 5 once per
// iteration in the calling thread with the heuristic level equal to the mode, in mode 6 in one
// worker thread per `threads` (all cores when 0), each on a re-weighted copy of the instance or,
// with uniform edge weights, on the instance itself with its own seed. The node sets that come
// back are spanned into trees of the working graph; the trees, the improvement log, the bound and
// the time of the optimality proof are handed on.
//
// Soundness rules kept here: a companion error ends only its run (reported, the run goes on,
// failed() tells main to end with status 1); workers' exceptions are caught and every started
// worker is joined; temporary files are created exclusively (mode 0600) and only our own are
// removed; the solver always reads a file whose node ids minus 1 are the working graph's compact
// node indices; values of re-weighted copies never pass as objectives, bounds or proofs; the
// bound is clamped where the node model overstates it; no non-finite value enters the history.
#pragma once

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "companion/Companion.h"
#include "graph/Graph.h"
#include "utility/ImprovementHistory.h"

class DiGraph;
class STPInstance;
class Solution;
struct cbData;

// The results of one solver run.
struct stein_results {
  std::vector<stein::slog_pair> log;   // the run's improvement log (solver clock, model value)
  std::vector<int> nodes;              // 1-based ids of the best solution's nodes
  double bound = -1e38;
  double best_value = 1e38;
  double time_to_opt = -1;
  bool failed = false;                 // the run ended with an error
};

// A file created exclusively (O_EXCL, mode 0600) in the system's temporary folder under a fresh
// name "stp-hhhh-hhhh-hhhh"; removed by the destructor, and registered in TempFiles so that a
// process ended by a second interrupt or a crash removes it too. Throws std::runtime_error when
// no file can be created.
class TemporaryFile {
 public:
  TemporaryFile();
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int slot_ = -1;  // TempFiles registration
};

class SteinDriver {
 public:
  SteinDriver();
  virtual ~SteinDriver();

  // Runs st.iterations iterations; returns the best tree (owned by the driver; never null, not
  // valid when nothing was found). Appends improvements to history; timeToOpt := the time of the
  // optimality proof when the companion's model is the instance itself, else -1.
  // Throws std::bad_alloc (after every worker is joined) when a run ran out of memory.
  Solution* solve(STPInstance* inst, DiGraph* dg, ImprovementHistory* history, double* timeToOpt);

  // The feasible trees, best first; the caller owns them from then on.
  std::vector<Solution*> releaseSolutions();
  // A companion run ended with an error (already reported).
  bool failed() const { return failed_; }

  // The re-weighted copies: edge costs 0, non-terminals (real terminals for prize-collecting
  // instances) priced by scheme k mod 4, perturbed around `best` with st.perturb.
  STPInstance constructInstance(STPInstance* inst, int k, std::mt19937& rng);
  STPInstance constructInstancePCSTP(STPInstance* inst, int k, std::mt19937& rng);
  void adjustWeights(STPInstance& copy, std::mt19937& rng);
  void getNsolNodes(STPInstance& copy, int n, std::vector<vgraph::node>& list, bool descending);
  void getNAdjacentNodes(STPInstance& copy, int n, std::vector<vgraph::node>& list);

  std::mt19937 generator;
  std::vector<std::unique_ptr<Solution>> solutions;  // sorted by objective ascending
  double startTime = 0.0;
  std::unique_ptr<Solution> best;
  int iteration = 0;
  bool multiRun = false;

 private:
  struct Iteration;
  void st_fork(const std::string& file, int mode, Iteration& it, double timePerIteration,
               unsigned seed);
  void st_worker(Iteration& it, int k, int N, const std::string& file, double timePerIteration,
                 unsigned seed);
  void st_extract_data(Iteration& it, DiGraph* dg, ImprovementHistory* history, double* timeToOpt);
  // Without st.time: the seconds the companion gets from now, its share of the time left.
  double companionShare() const;
  // The deadline of a run of modes 0 to 5 on the run's clock: st.time, else now plus the share.
  double singleRunDeadline() const;
  // The time of iteration i (from 0) in mode 6, as st_worker reads it: st.time shared by the
  // iterations, else the share split among the iterations still to come.
  double timePerIteration(int i) const;
  // The run itself, errors caught and reported.
  void run(const std::string& file, cbData* data, double elapsed, double timeLimit, int threads,
           int seed, int hlev, stein_results& out);

  STPInstance* inst_ = nullptr;
  std::atomic<bool> failed_{false};
  std::atomic<bool> outOfMemory_{false};  // a run ran out of memory: solve throws std::bad_alloc
  bool exactModel_ = false;  // the companion's model is the instance itself (uniform, no copy)
};

bool sol_sort(const Solution* a, const Solution* b);

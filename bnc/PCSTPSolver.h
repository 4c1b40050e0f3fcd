// PCSTPSolver: the exact solver of one instance.
//
// This is the part the heuristics need today: the solver object bound to an instance and its
// working graph, the incumbent with its improvement history (setIncumbent), the start
// solutions handed in, and the pool of distinct good solutions. The branch-and-cut itself
// (models, callbacks, solve) is not here yet.
#pragma once

#include <deque>
#include <mutex>
#include <shared_mutex>
#include <tuple>
#include <unordered_set>
#include <vector>

#include <boost/heap/fibonacci_heap.hpp>

#include "heuristics/IncumbentSink.h"
#include "utility/CPUTime.h"
#include "utility/ImprovementHistory.h"
#include "utility/Timer.h"

class DiGraph;
class STPInstance;
class Solution;

class PCSTPSolver : public IncumbentSink {
 public:
  // Orders pooled solutions by objective; the pool keeps the largest objective on top.
  struct cmpSol {
    bool operator()(const Solution* a, const Solution* b) const;
  };

  // Binds to the instance and its working graph (numbered for the columns); the incumbent is
  // an empty Solution of the graph; timeLimit := option `timelimit`.
  explicit PCSTPSolver(STPInstance* instance);
  // Deletes the incumbent, the start solutions and the pooled solutions.
  virtual ~PCSTPSolver();
  PCSTPSolver(const PCSTPSolver&) = delete;
  PCSTPSolver& operator=(const PCSTPSolver&) = delete;

  // Offers a tree: a valid tree better than the incumbent by more than 1e-4 (or any valid tree
  // while the incumbent is infeasible) becomes the incumbent under the incumbent lock, with its
  // time stamp, the kept bound and, when it beats the best so far, a history entry. The caller
  // keeps its tree.
  void setIncumbent(const Solution& s) override;
  // Fail-safe output, checked on every valid offer: when the solver's stopwatch shows more
  // whole seconds than 600 x failSafeWrites (and the solver writes statistics and is not in
  // heuristic mode), counts one more write and writes the incumbent, under the incumbent lock.
  void failSafeCheck();
  // Writes (a copy of) s with the solver's history merged with externalHistory to the file
  // named by option `output` (nothing when empty), through the atomic writer; a failed write is
  // logged and the search goes on. In the node-only model the tree is re-spanned first.
  void failSafeWriteOutput(Solution* s);
  // Takes the solutions as start solutions; the solver owns and deletes them from then on.
  void addExternalSolPool(std::vector<Solution*> v);
  // Offers a copy of s to the pool of distinct good solutions (capacity solPoolSize).
  void addToSolPool(Solution& s);
  // Empties the pool into a vector sorted by objective (the caller owns the solutions).
  std::vector<Solution*> getBestSolutions();
  // A copy of the incumbent.
  Solution getSolution();
  Solution* getIncumbent() { return incumbent; }

  STPInstance* instance;
  DiGraph* graph;
  int nodeCount;
  int arcCount;
  double timeLimit;
  Timer timer;
  CPUTime timeToOptimality;
  bool writeStatistics = true;
  bool verbose = true;
  bool externalStarts = false;
  bool heuristicMode = false;
  bool provenOptimal = false;
  Solution* incumbent;
  std::shared_mutex incumbentMutex;
  int incumbentUpdates = 0;
  double keptBound = 0.0;
  double historyBest;
  std::deque<std::tuple<CPUTime, double>> history;
  ImprovementHistory* externalHistory = nullptr;
  int failSafeWrites = 1;
  std::vector<Solution*> startSolutions;
  boost::heap::fibonacci_heap<Solution*, boost::heap::compare<cmpSol>> solPool;
  std::unordered_set<std::vector<bool>> poolSignatures;
  int solPoolSize = 10;
  double solPoolCutoff = -1.0;

 private:
  std::mutex poolMutex;
};

// True when a's objective is smaller: the order of start solutions and of getBestSolutions.
bool sol_sort2(Solution* a, Solution* b);
// True when a's time is earlier.
bool history_sort2(std::tuple<double, double> a, std::tuple<double, double> b);
// Sorts h by time and keeps only the entries that improve on the previous kept one by more
// than 1e-4 (the same rule as history_cleanup).
void history_cleanup2(std::deque<std::tuple<double, double>>& h);

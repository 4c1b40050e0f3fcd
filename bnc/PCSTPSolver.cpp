// The exact solver's state: construction and destruction, the incumbent, start solutions and
// solution pool, and the small result and setting operations (see the header).
#include "bnc/PCSTPSolver.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <limits>
#include <sstream>
#include <thread>

#include "bnc/PCSTPInc.h"
#include "heuristics/STPHeuristics.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"

bool PCSTPSolver::cmpSol::operator()(const Solution* a, const Solution* b) const {
  return a->objective < b->objective;
}

// An explicit positive thread count wins; otherwise the hardware count is used, falling back to 1
// when the library reports 0 (unknown).
int PCSTPSolver::threadCount() {
  if (params.threads > 0) return params.threads;
  const unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 1 : static_cast<int>(hw);
}

PCSTPSolver::PCSTPSolver(STPInstance* inst)
    : instance(inst),
      graph(&inst->digraph),
      nodeCount(inst->digraph.graph.numberOfNodes()),
      arcCount(inst->digraph.graph.numberOfEdges()),
      timeLimit(static_cast<double>(params.timelimit)),
      incumbent(new Solution(&inst->digraph)),
      historyBest(std::numeric_limits<double>::max()),
      prevBound(DBL_MAX),
      lastBound(DBL_MAX),
      tailoffCounter(params.mipSeparationTailoffcnt),
      daBound(DBL_MAX),
      reducedCosts(inst->digraph.graph, 0.0),
      arcRemoved(inst->digraph.graph, false),
      nodeRemoved(inst->digraph.graph, false),
      stopSignal(std::make_shared<mip::StopSignal>()),
      heuristicHandlerFactory(makePCSTPInc),
      heurcbfreqinc(params.mipHeurcbfreqinc) {
  poolSignatures.reserve(10);
  // One atomic flag per arc id; std::max(1, ...) keeps the array non-empty on a graph with no arc
  // ids. Relaxed stores are enough because the solver is not yet shared while it is being built.
  gsecSeparated = std::make_unique<GsecFlags>(static_cast<std::size_t>(std::max(1, graph->graph.edgeIndexBound())));
  for (auto& flag : *gsecSeparated) flag.store(0, std::memory_order_relaxed);
  // Cut records are buffered per thread, so there is one buffer for each of threadCount() threads;
  // setThreads resizes this later.
  if (params.mipCutpool) cutBuffers.resize(static_cast<std::size_t>(threadCount()));
  graph->buildCompactVariableIndex();
}

// The solver owns the incumbent, every buffered cut record and every solution in the lists below,
// and deletes them here.
PCSTPSolver::~PCSTPSolver() {
  delete incumbent;
  for (auto& buffer : cutBuffers) {
    for (STPCut* c : buffer) delete c;
    buffer.clear();
  }
  // The engine goes before the model it refers to; handler copies die with their solve.
  mipSolver.reset();
  model.reset();
  for (Solution* s : startSolutions) delete s;
  for (Solution* s : localBranchingBest) delete s;
  for (Solution* s : localBranchingSolutions) delete s;
  for (Solution* s : solPool) delete s;
  delete singleTerminalSolution;
  delete twoTerminalSolution;
}

// Invalid offers are ignored. A valid offer that holds the fixed root replaces the incumbent only
// if it beats it by more than the tie tolerance, or if the current incumbent is infeasible. For
// example, with a tie of 0, an offer of 10 against 12 replaces it.
void PCSTPSolver::setIncumbent(const Solution& s) {
  if (!s.valid) return;
  const double objective = s.objective;
  const CPUTime t = Timer::total.elapsed();
  // A selection without the fixed root of a rooted graph is no solution and never becomes the
  // incumbent; as a valid offer it still passes the fail-safe check below.
  if (s.holdsFixedRoot()) {
    // The test runs under the lock: isFeasible writes into the incumbent, and another thread
    // may have got there first.
    std::unique_lock<std::shared_mutex> lock(incumbentMutex);
    const double tie = treeValueTie(incumbent->objective, instance->integerWeights, instance->weightGrain);
    if (objective < incumbent->objective - tie || !incumbent->isFeasible()) {
      ++incumbentUpdates;
      *incumbent = s;
      incumbent->time = t;
      // The bound only ever rises across incumbent changes.
      keptBound = std::max(keptBound, s.bound);
      incumbent->bound = keptBound;
      // 0.0 first: a bound of -0.0 would print as "-0".
      if (instance->integerWeights) {
        // The 0.001 slack absorbs round-off: a kept bound of 41.9995 rounds to 42, while 41.0005
        // rounds to 41.
        incumbent->bound = std::max(0.0, std::ceil(keptBound - 0.001));
      }
      // The history keeps only record-low objectives, each with its time stamp.
      if (objective < historyBest) {
        historyBest = objective;
        history.emplace_back(t, objective);
      }
    }
  }
  // This runs for every valid offer, whether or not it was accepted, and outside the lock.
  failSafeCheck();
}

// The solver takes over the pointers and deletes them in its destructor.
void PCSTPSolver::addExternalSolPool(std::vector<Solution*> v) {
  externalStarts = true;
  startSolutions.insert(startSolutions.end(), v.begin(), v.end());
}

// The lock is released before the re-seeding because addToSolPool takes poolMutex itself, and
// std::mutex is not recursive.
void PCSTPSolver::resetSolPool() {
  {
    std::lock_guard<std::mutex> lock(poolMutex);
    poolSignatures.clear();
    while (!solPool.empty()) {
      delete solPool.top();
      solPool.pop();
    }
  }
  if (incumbent->valid) addToSolPool(*incumbent);
}

void PCSTPSolver::addToSolPool(Solution& s) {
  std::lock_guard<std::mutex> lock(poolMutex);
  // A positive cutoff rejects offers at or above it. Offers worse than the top entry are dropped
  // as well.
  if (solPoolCutoff > 0 && s.objective >= solPoolCutoff) return;
  if (!solPool.empty() && solPool.top()->valid && s.objective > solPool.top()->objective) return;
  // The signature is the set of selected nodes by compact index; a node set already seen is
  // rejected even when its arcs differ.
  std::vector<bool> signature(static_cast<std::size_t>(nodeCount), false);
  for (vgraph::node v : graph->graph.nodes) {
    if (s.y[v] != 0.0) signature[static_cast<std::size_t>(graph->nodeVarIndex[v])] = true;
  }
  if (!poolSignatures.insert(signature).second) return;
  // The pool holds its own copy, with the objective recomputed.
  auto* c = new Solution(s);
  c->computeObjective();
  // On uniform graphs the stored tree is rebuilt by an MST restricted to the selected nodes (y >
  // 0.5). The time stamp is saved and restored around clearFull.
  if (graph->uniform) {
    std::vector<double> lp(static_cast<std::size_t>(nodeCount), 1.0);
    for (vgraph::node v : graph->graph.nodes) {
      lp[static_cast<std::size_t>(graph->nodeVarIndex[v])] = c->y[v] > 0.5 ? 1.0 : 0.0;
    }
    const CPUTime stamp = c->time;
    c->clearFull();
    STPHeuristics heuristics(graph);
    heuristics.checkDuplicateSets = false;
    heuristics.MSTrestricted(lp, c, 0.5, graph->arcWeight, graph->nodePrize, graph->isTerminal);
    c->time = stamp;
  }
  solPool.push(c);
  // Once the pool holds more than solPoolSize entries, the top entry is evicted.
  if (static_cast<int>(solPool.size()) > solPoolSize) {
    delete solPool.top();
    solPool.pop();
  }
}

// This drains the pool, and the caller owns the returned solutions. The signatures stay, so the
// same node sets are still rejected later.
std::vector<Solution*> PCSTPSolver::getBestSolutions() {
  std::lock_guard<std::mutex> lock(poolMutex);
  std::vector<Solution*> out;
  while (!solPool.empty()) {
    out.push_back(solPool.top());
    solPool.pop();
  }
  std::sort(out.begin(), out.end(), sol_sort2);
  return out;
}

// The shared lock keeps a concurrent setIncumbent from writing while the copy is made.
Solution PCSTPSolver::getSolution() {
  std::shared_lock<std::shared_mutex> lock(incumbentMutex);
  return Solution(*incumbent);
}

void PCSTPSolver::setRelativeGap(double g) { params.gap = g; }

void PCSTPSolver::setOutput(bool b) {
  verbose = b;
  // Statistics are switched on whether output is enabled or not.
  writeStatistics = true;
  params.cplexOutput = b ? 3 : 0;
}

void PCSTPSolver::setThreads(int n) {
  // A value of 0 means one thread per hardware thread, as in threadCount.
  if (n == 0) {
    const unsigned hw = std::thread::hardware_concurrency();
    n = hw == 0 ? 1 : static_cast<int>(hw);
  }
  params.threads = n;
  if (!params.mipCutpool) return;
  const auto size = static_cast<std::size_t>(n);
  // Records held in buffers beyond the new count are deleted before the resize drops those
  // buffers.
  for (std::size_t t = size; t < cutBuffers.size(); ++t) {
    for (STPCut* c : cutBuffers[t]) delete c;
  }
  cutBuffers.resize(size);
}

void PCSTPSolver::initIncumbentPool(const Solution* s) {
  setIncumbent(*s);
  lastBound = s->bound;
}

void PCSTPSolver::setStartSolution(Solution* s) {
  externalStarts = true;
  // Offering the incumbent itself would clear it below, so that case returns early.
  if (s == incumbent) return;
  s->computeObjective();
  {
    std::unique_lock<std::shared_mutex> lock(incumbentMutex);
    // With the incumbent cleared, s is measured against a cleared incumbent rather than the old
    // objective.
    incumbent->clearFull();
  }
  setIncumbent(*s);
}

Deadline PCSTPSolver::deadline() const {
  // With no positive limit, a default Deadline is returned; otherwise the remaining time, which is
  // negative once the limit has passed.
  if (!(timeLimit > 0)) return Deadline();
  return Deadline::in(timeLimit - timer.elapsed().getSeconds());
}

double PCSTPSolver::roundBound(double b) const {
  // This uses the same 0.001 slack and the same clamp at 0 as setIncumbent.
  if (instance->integerWeights) return std::max(std::ceil(b - 0.001), 0.0);
  return b;
}

void PCSTPSolver::printStatusText(const Solution& s, const std::string& label) const {
  // Nothing is printed when there is no finite objective (this includes NaN).
  if (!(s.objective < DBL_MAX)) return;
  std::ostringstream line;
  line << magenta << "[" << std::fixed << std::setprecision(4) << std::setw(6)
       << s.time.getSeconds() << "] " << label << ": " << std::setprecision(2) << s.objective;
  // The gap percentage is printed only for a positive bound: an objective of 110 over a bound of
  // 100 gives 10%. The 1e-10 guards the division.
  if (s.bound > 1e-4) {
    line << " (" << s.bound << "): " << green << std::setprecision(3) << std::setw(4)
         << (s.objective - s.bound) / (s.bound + 1e-10) * 100.0 << "%";
  }
  line << normal;
  std::cout << line.str() << std::endl;
}

// The exact solver's incumbent, start solutions and solution pool (see the header).
#include "bnc/PCSTPSolver.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "heuristics/STPHeuristics.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "utility/ProgramOptions.h"

bool PCSTPSolver::cmpSol::operator()(const Solution* a, const Solution* b) const {
  return a->objective < b->objective;
}

PCSTPSolver::PCSTPSolver(STPInstance* inst)
    : instance(inst),
      graph(&inst->digraph),
      nodeCount(inst->digraph.graph.numberOfNodes()),
      arcCount(inst->digraph.graph.numberOfEdges()),
      timeLimit(static_cast<double>(params.timelimit)),
      incumbent(new Solution(&inst->digraph)),
      historyBest(std::numeric_limits<double>::max()) {
  poolSignatures.reserve(10);
  graph->buildCompactVariableIndex();
}

PCSTPSolver::~PCSTPSolver() {
  delete incumbent;
  for (Solution* s : startSolutions) delete s;
  for (Solution* s : solPool) delete s;
}

void PCSTPSolver::setIncumbent(const Solution& s) {
  if (!s.valid) return;
  const double objective = s.objective;
  const CPUTime t = Timer::total.elapsed();
  {
    // The test runs under the lock: isFeasible writes into the incumbent, and another thread
    // may have got there first.
    std::unique_lock<std::shared_mutex> lock(incumbentMutex);
    if (objective < incumbent->objective - 1e-4 || !incumbent->isFeasible()) {
      ++incumbentUpdates;
      *incumbent = s;
      incumbent->time = t;
      keptBound = std::max(keptBound, s.bound);
      incumbent->bound = keptBound;
      // 0.0 first: a bound of -0.0 would print as "-0".
      if (instance->integerWeights) {
        incumbent->bound = std::max(0.0, std::ceil(keptBound - 0.001));
      }
      if (objective < historyBest) {
        historyBest = objective;
        history.emplace_back(t, objective);
      }
    }
  }
  failSafeCheck();
}

void PCSTPSolver::addExternalSolPool(std::vector<Solution*> v) {
  externalStarts = true;
  startSolutions.insert(startSolutions.end(), v.begin(), v.end());
}

void PCSTPSolver::addToSolPool(Solution& s) {
  std::lock_guard<std::mutex> lock(poolMutex);
  if (solPoolCutoff > 0 && s.objective >= solPoolCutoff) return;
  if (!solPool.empty() && solPool.top()->valid && s.objective > solPool.top()->objective) return;
  std::vector<bool> signature(static_cast<std::size_t>(nodeCount), false);
  for (vgraph::node v : graph->graph.nodes) {
    if (s.y[v] != 0.0) signature[static_cast<std::size_t>(graph->nodeVarIndex[v])] = true;
  }
  if (!poolSignatures.insert(signature).second) return;
  auto* c = new Solution(s);
  c->computeObjective();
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
  if (static_cast<int>(solPool.size()) > solPoolSize) {
    delete solPool.top();
    solPool.pop();
  }
}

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

Solution PCSTPSolver::getSolution() {
  std::shared_lock<std::shared_mutex> lock(incumbentMutex);
  return Solution(*incumbent);
}

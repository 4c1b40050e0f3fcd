// The exact solver's fail-safe output: during long searches the incumbent is written to the
// solution file every 600 s of solver time, so that a run that is killed later still leaves
// its best tree behind (see the header).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>
#include <iostream>
#include <mutex>
#include <vector>

#include "bnc/PCSTPSolver.h"
#include "heuristics/STPHeuristics.h"
#include "io/SteinLibWriter.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "utility/Enumerations.h"
#include "utility/ImprovementHistory.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"
#include "utility/ResultFile.h"

bool sol_sort2(Solution* a, Solution* b) { return a->objective < b->objective; }

double treeValueTie(double value, bool integerWeights, double grain) {
  // Sums of whole weights are exact up to 2^53; beyond, their rounding counts as well.
  if (integerWeights) return std::min(std::max(1e-4, 1e-9 * std::fabs(value)), std::max(0.5, 4e-16 * std::fabs(value)));
  // Other weights: 1e-9 of the value, as the engine ties its values. A fixed 1e-4 tied trees of
  // value 0.0105 that lie 7e-6 apart: the engine proved the lighter one optimal while the
  // heavier one stayed the incumbent, and the run claimed it.
  const double relative = 1e-9 * std::max(1.0, std::fabs(value));
  // Weights of a decimal grain: two trees differ by a multiple of it, so a tie stays below a
  // quarter of it where the relative rule would exceed that (values near 1e9 from a
  // maximum-weight subgraph shifted by its least weight, optima 0.001 apart).
  if (grain > 0.0) return std::min(relative, std::max(0.25 * grain, 4.0 * DBL_EPSILON * std::fabs(value)));
  return relative;
}

bool history_sort2(std::tuple<double, double> a, std::tuple<double, double> b) {
  return history_sort(a, b);
}

// The same reduction as the run's own history: sorted by time, strictly improving values.
void history_cleanup2(std::deque<std::tuple<double, double>>& h) { history_cleanup(h); }

void PCSTPSolver::failSafeCheck() {
  if (!writeStatistics || heuristicMode) return;
  const auto elapsed = static_cast<long long>(timer.elapsed().getSeconds());
  std::unique_lock<std::shared_mutex> lock(incumbentMutex);
  if (elapsed <= 600LL * failSafeWrites) return;
  ++failSafeWrites;
  failSafeWriteOutput(incumbent);
}

void PCSTPSolver::failSafeWriteOutput(Solution* s) {
  // A copy is written: the incumbent itself stays as the search left it.
  Solution tree(*s);
  tree.noBound = s->noBound;
  if (params.ymodel == 1) {
    std::vector<double> nodeValues(static_cast<std::size_t>(nodeCount), 0.0);
    for (vgraph::node v : graph->graph.nodes) {
      if (instance->problemType == toInt(ProblemType::PCSTP) && v == graph->root) continue;
      if (tree.y[v] > 0.5) nodeValues[static_cast<std::size_t>(graph->nodeVarIndex[v])] = 1.0;
    }
    Solution spanned(tree);
    spanned.clearFull();
    STPHeuristics heuristics(graph);
    heuristics.checkDuplicateSets = false;
    heuristics.MSTrestricted(nodeValues, &spanned, 0.5, graph->arcWeight, graph->nodePrize,
                             graph->isTerminal);
    // A node alone that is no terminal of the working graph spans nothing: the tree is written
    // as it stands.
    if (spanned.valid) {
      const double bound = tree.bound;
      tree = spanned;
      tree.bound = bound;
    }
  }
  ImprovementHistory merged;
  for (const auto& [time, value] : history) merged.emplace_back(time.getSeconds(), value);
  if (externalHistory != nullptr) {
    merged.insert(merged.end(), externalHistory->begin(), externalHistory->end());
  }
  history_cleanup2(merged);
  if (heuristicMode) tree.bound = 0.0;
  if (params.output.empty()) return;
  // A failed interim write loses nothing (the final write comes at the end of the run): it is
  // reported and the search goes on.
  try {
    SteinLibWriter::writeDIMACS(params.output, tree, merged);
  } catch (const std::exception& e) {
    ResultFile::reportFailure("solution", params.output, e);
  }
}

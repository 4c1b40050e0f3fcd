// Compact multi-commodity-flow Steiner models solved by CBC: an independent oracle for tests and
// the reference figure in the benchmarks. CBC is never part of the solver.
#pragma once

#include <tuple>
#include <utility>
#include <vector>

namespace vtest {

struct CbcOutcome {
  bool optimal = false;     // finished: proved optimal (or proved infeasible)
  bool infeasible = false;  // proved infeasible: the terminals are not connected
  bool feasible = false;    // a solution was found
  double value = 0;         // best solution value (with the prize constant)
  double bound = 0;         // best proved bound
  double seconds = 0;       // wall seconds of the whole solve, model building included
  long long nodes = 0;      // branch-and-bound nodes
  std::vector<int> edgesInTree;  // indices into the edge list of the best solution
  std::vector<int> nodesInTree;  // its nodes (the terminals and edge ends; the chosen nodes)
};

// Steiner tree: a minimum-cost tree of the undirected graph on nodes 0..n-1 that connects all
// terminals. Directed multi-commodity flow from the first terminal to every other.
CbcOutcome cbcSolveSteiner(int n, const std::vector<std::tuple<int, int, double>>& edges,
                           const std::vector<int>& terminals, double timeLimit = 1e9);

// Steiner tree whose tree degree at node v is at most maxDegree[v] (one bound per node).
CbcOutcome cbcSolveDegreeConstrained(int n, const std::vector<std::tuple<int, int, double>>& edges,
                                     const std::vector<int>& terminals, const std::vector<int>& maxDegree,
                                     double timeLimit = 1e9);

// Prize-collecting Steiner tree: edge costs plus the prizes of nodes outside the tree. With a
// root >= 0 the tree must contain it (rooted variant); an empty tree is allowed when unrooted.
CbcOutcome cbcSolvePrizeCollecting(int n, const std::vector<std::tuple<int, int, double>>& edges,
                                   const std::vector<double>& prizes, int root = -1,
                                   double timeLimit = 1e9);

// Maximum-weight connected subgraph: a non-empty connected node set of the largest weight sum
// (weights of either sign). `value` is that weight, `bound` a bound on it from above; the
// chosen nodes are in nodesInTree and a tree of them in edgesInTree.
CbcOutcome cbcSolveMaximumWeightConnected(int n, const std::vector<std::pair<int, int>>& edges,
                                          const std::vector<double>& weights, double timeLimit = 1e9);

// The optimum values (+inf when infeasible); throw std::runtime_error when CBC does not finish.
double cbcSteinerOptimum(int n, const std::vector<std::tuple<int, int, double>>& edges,
                         const std::vector<int>& terminals);
double cbcPrizeCollectingOptimum(int n, const std::vector<std::tuple<int, int, double>>& edges,
                                 const std::vector<double>& prizes, int root = -1);

}  // namespace vtest

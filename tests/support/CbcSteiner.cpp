#include "tests/support/CbcSteiner.h"

#include <CbcModel.hpp>
#include <CoinPackedMatrix.hpp>
#include <OsiClpSolverInterface.hpp>
#include <ClpSimplex.hpp>
#include <ClpSolve.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace vtest {
namespace {

// Row-wise model collected as triplets, handed to CBC in one piece.
struct CompactModel {
  std::vector<double> colLb, colUb, obj;
  std::vector<bool> integer;
  std::vector<double> rowLb, rowUb;
  std::vector<int> rowIdx, colIdx;
  std::vector<double> coef;
  double constant = 0;

  int addCol(double lb, double ub, double c, bool isInt) {
    colLb.push_back(lb);
    colUb.push_back(ub);
    obj.push_back(c);
    integer.push_back(isInt);
    return int(obj.size()) - 1;
  }
  int addRow(double lb, double ub) {
    rowLb.push_back(lb);
    rowUb.push_back(ub);
    return int(rowLb.size()) - 1;
  }
  void set(int row, int col, double a) {
    rowIdx.push_back(row);
    colIdx.push_back(col);
    coef.push_back(a);
  }
};

// Arcs of the bidirected graph: arc 2e is u->v of edge e, arc 2e+1 is v->u. Loops get no arcs.
struct Arcs {
  std::vector<int> tail, head, edge;
};

Arcs bidirect(int n, const std::vector<std::tuple<int, int, double>>& edges) {
  Arcs a;
  for (int e = 0; e < int(edges.size()); ++e) {
    auto [u, v, c] = edges[e];
    if (u < 0 || v < 0 || u >= n || v >= n) throw std::invalid_argument("edge out of range");
    if (u == v) continue;
    a.tail.push_back(u), a.head.push_back(v), a.edge.push_back(e);
    a.tail.push_back(v), a.head.push_back(u), a.edge.push_back(e);
  }
  return a;
}

// `nodeCol` gives each node's column when the model has node variables (empty otherwise).
CbcOutcome solve(const CompactModel& m, double timeLimit, const std::vector<int>& arcCol,
                 const Arcs& arcs, std::chrono::steady_clock::time_point start,
                 const std::vector<int>& nodeCol = {}) {
  CoinPackedMatrix matrix(false, m.rowIdx.data(), m.colIdx.data(), m.coef.data(),
                          CoinBigIndex(m.coef.size()));
  matrix.setDimensions(int(m.rowLb.size()), int(m.obj.size()));
  OsiClpSolverInterface lp;
  lp.messageHandler()->setLogLevel(0);
  lp.loadProblem(matrix, m.colLb.data(), m.colUb.data(), m.obj.data(), m.rowLb.data(), m.rowUb.data());
  for (int j = 0; j < int(m.integer.size()); ++j)
    if (m.integer[j]) lp.setInteger(j);

  // The flow LP is large and highly degenerate: CLP's default start (idiot crash and primal
  // crossover) takes seconds where the dual simplex takes a fraction of one. The flow LP is also
  // nearly integral, so plain branch-and-bound beats CBC's full default strategy here.
  ClpSolve options;
  options.setSolveType(ClpSolve::useDual);
  lp.setSolveOptions(options);
  lp.setHintParam(OsiDoDualInInitial, true, OsiHintDo);
  // CBC's own limit is not checked inside its first LP, which dominates on large flow models.
  lp.getModelPtr()->setMaximumWallSeconds(std::max(0.0, timeLimit));

  CbcModel model(lp);
  model.setLogLevel(0);
  model.messageHandler()->setLogLevel(0);
  model.setMaximumSeconds(std::max(0.0, timeLimit));
  model.initialSolve();
  model.branchAndBound();

  CbcOutcome out;
  // An LP stopped by the clock reads as infeasible to CBC: only a solve within the limit proves.
  const double used = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool stopped = model.status() == 1 || model.isSecondsLimitReached() || used >= 0.99 * timeLimit ||
                       model.solver()->isAbandoned();
  out.infeasible = !stopped && model.isProvenInfeasible();
  out.optimal = !stopped && (model.isProvenOptimal() || out.infeasible);
  // A solve stopped early may hold a placeholder "solution" of value 1e50.
  out.feasible = model.bestSolution() != nullptr && model.getObjValue() < 1e49;
  out.bound = model.getBestPossibleObjValue() + m.constant;
  out.nodes = model.getNodeCount();
  if (out.feasible) {
    out.value = model.getObjValue() + m.constant;
    const double* x = model.bestSolution();
    for (std::size_t a = 0; a < arcCol.size(); ++a) {
      if (x[arcCol[a]] > 0.5) out.edgesInTree.push_back(arcs.edge[a]);
    }
    std::sort(out.edgesInTree.begin(), out.edgesInTree.end());
    out.edgesInTree.erase(std::unique(out.edgesInTree.begin(), out.edgesInTree.end()), out.edgesInTree.end());
    for (std::size_t v = 0; v < nodeCol.size(); ++v)
      if (x[nodeCol[v]] > 0.5) out.nodesInTree.push_back(int(v));
  } else {
    out.value = std::numeric_limits<double>::infinity();
  }
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return out;
}

}  // namespace

namespace {

// The Steiner model, with a bound on the tree degree of each node when `maxDegree` is given.
CbcOutcome solveSteiner(int n, const std::vector<std::tuple<int, int, double>>& edges,
                        const std::vector<int>& terminalList, const std::vector<int>* maxDegree,
                        double timeLimit) {
  auto start = std::chrono::steady_clock::now();
  std::vector<int> terminals = terminalList;
  std::sort(terminals.begin(), terminals.end());
  terminals.erase(std::unique(terminals.begin(), terminals.end()), terminals.end());
  CbcOutcome trivial;
  trivial.optimal = trivial.feasible = true;
  if (terminals.size() < 2) return trivial;

  const Arcs arcs = bidirect(n, edges);
  const int numArcs = int(arcs.tail.size());
  const int root = terminals.front();
  CompactModel m;
  std::vector<int> x(numArcs);
  for (int a = 0; a < numArcs; ++a)
    x[a] = m.addCol(0, arcs.head[a] == root ? 0 : 1, std::get<2>(edges[arcs.edge[a]]), true);
  // At most one arc enters a node, and each edge is used in one direction at most.
  std::vector<int> inRow(n);
  for (int v = 0; v < n; ++v) inRow[v] = m.addRow(v == root ? 0 : -1e30, v == root ? 0 : 1);
  for (int a = 0; a < numArcs; ++a) m.set(inRow[arcs.head[a]], x[a], 1);
  for (int a = 0; a < numArcs; a += 2) {
    int r = m.addRow(-1e30, 1);
    m.set(r, x[a], 1);
    m.set(r, x[a + 1], 1);
  }
  // The tree degree of a node counts the chosen arcs at it, in either direction.
  if (maxDegree != nullptr) {
    if (int(maxDegree->size()) != n) throw std::invalid_argument("one degree bound per node expected");
    std::vector<int> degreeRow(n);
    for (int v = 0; v < n; ++v) degreeRow[v] = m.addRow(-1e30, (*maxDegree)[v]);
    for (int a = 0; a < numArcs; ++a) {
      m.set(degreeRow[arcs.tail[a]], x[a], 1);
      m.set(degreeRow[arcs.head[a]], x[a], 1);
    }
  }
  // One unit of flow from the root to each other terminal, only along chosen arcs.
  for (std::size_t k = 1; k < terminals.size(); ++k) {
    const int t = terminals[k];
    std::vector<int> balance(n);
    for (int v = 0; v < n; ++v) {
      double b = v == t ? 1 : v == root ? -1 : 0;
      balance[v] = m.addRow(b, b);
    }
    for (int a = 0; a < numArcs; ++a) {
      int f = m.addCol(0, 1, 0, false);
      m.set(balance[arcs.head[a]], f, 1);
      m.set(balance[arcs.tail[a]], f, -1);
      int r = m.addRow(-1e30, 0);
      m.set(r, f, 1);
      m.set(r, x[a], -1);
    }
  }
  CbcOutcome out = solve(m, timeLimit, x, arcs, start);
  if (out.feasible) {
    std::vector<char> in(n, 0);
    for (int t : terminals) in[t] = 1;
    for (int e : out.edgesInTree) in[std::get<0>(edges[e])] = in[std::get<1>(edges[e])] = 1;
    for (int v = 0; v < n; ++v)
      if (in[v]) out.nodesInTree.push_back(v);
  }
  return out;
}

// The prize-collecting model; `nonEmpty` asks for at least one node in the tree.
CbcOutcome solvePrizeCollecting(int n, const std::vector<std::tuple<int, int, double>>& edges,
                                const std::vector<double>& prizes, int root, bool nonEmpty,
                                double timeLimit) {
  auto start = std::chrono::steady_clock::now();
  if (int(prizes.size()) != n) throw std::invalid_argument("one prize per node expected");
  Arcs arcs = bidirect(n, edges);
  const int numArcs = int(arcs.tail.size());
  // An artificial source s = n sends into exactly one node of the tree (the root when given).
  const int s = n;
  CompactModel m;
  std::vector<int> x(numArcs), y(n), sx(n, -1);
  for (int a = 0; a < numArcs; ++a)
    x[a] = m.addCol(0, arcs.head[a] == root ? 0 : 1, std::get<2>(edges[arcs.edge[a]]), true);
  for (int v = 0; v < n; ++v) {
    m.constant += prizes[v];
    y[v] = m.addCol(v == root ? 1 : 0, 1, -prizes[v], true);
  }
  for (int v = 0; v < n; ++v)
    if (root < 0 || v == root) sx[v] = m.addCol(v == root ? 1 : 0, 1, 0, true);
  // A node is in the tree exactly when one arc enters it; the source has at most one arc.
  for (int v = 0; v < n; ++v) {
    int r = m.addRow(0, 0);
    m.set(r, y[v], -1);
    if (sx[v] >= 0) m.set(r, sx[v], 1);
    for (int a = 0; a < numArcs; ++a)
      if (arcs.head[a] == v) m.set(r, x[a], 1);
  }
  {
    int r = m.addRow(nonEmpty ? 1 : -1e30, 1);
    for (int v = 0; v < n; ++v)
      if (sx[v] >= 0) m.set(r, sx[v], 1);
  }
  for (int a = 0; a < numArcs; a += 2) {
    int r = m.addRow(-1e30, 1);
    m.set(r, x[a], 1);
    m.set(r, x[a + 1], 1);
  }
  // Every arc leaving a node needs the node in the tree.
  for (int a = 0; a < numArcs; ++a) {
    int r = m.addRow(-1e30, 0);
    m.set(r, x[a], 1);
    m.set(r, y[arcs.tail[a]], -1);
  }
  // Flow of y_t from the source to every node t with a prize, only along chosen arcs.
  for (int t = 0; t < n; ++t) {
    if (prizes[t] <= 0 || t == root) continue;
    std::vector<int> balance(n + 1);
    for (int v = 0; v <= n; ++v) {
      balance[v] = m.addRow(0, 0);
      if (v == t) m.set(balance[v], y[t], -1);
      if (v == s) m.set(balance[v], y[t], 1);
    }
    auto flowArc = [&](int tail, int head, int xcol) {
      int f = m.addCol(0, 1, 0, false);
      m.set(balance[head], f, 1);
      m.set(balance[tail], f, -1);
      int r = m.addRow(-1e30, 0);
      m.set(r, f, 1);
      m.set(r, xcol, -1);
    };
    for (int a = 0; a < numArcs; ++a) flowArc(arcs.tail[a], arcs.head[a], x[a]);
    for (int v = 0; v < n; ++v)
      if (sx[v] >= 0) flowArc(s, v, sx[v]);
  }
  return solve(m, timeLimit, x, arcs, start, y);
}

}  // namespace

CbcOutcome cbcSolveSteiner(int n, const std::vector<std::tuple<int, int, double>>& edges,
                           const std::vector<int>& terminals, double timeLimit) {
  return solveSteiner(n, edges, terminals, nullptr, timeLimit);
}

CbcOutcome cbcSolveDegreeConstrained(int n, const std::vector<std::tuple<int, int, double>>& edges,
                                     const std::vector<int>& terminals, const std::vector<int>& maxDegree,
                                     double timeLimit) {
  return solveSteiner(n, edges, terminals, &maxDegree, timeLimit);
}

CbcOutcome cbcSolvePrizeCollecting(int n, const std::vector<std::tuple<int, int, double>>& edges,
                                   const std::vector<double>& prizes, int root, double timeLimit) {
  return solvePrizeCollecting(n, edges, prizes, root, false, timeLimit);
}

CbcOutcome cbcSolveMaximumWeightConnected(int n, const std::vector<std::pair<int, int>>& edges,
                                          const std::vector<double>& weights, double timeLimit) {
  // Node weights as prizes on a graph of free edges: the nodes left out cost their weight, so
  // the least cost is the weight sum less the best connected node set.
  std::vector<std::tuple<int, int, double>> free;
  for (auto [u, v] : edges) free.emplace_back(u, v, 0.0);
  CbcOutcome out = solvePrizeCollecting(n, free, weights, -1, true, timeLimit);
  double total = 0;
  for (double w : weights) total += w;
  // The model's bound on the cost is a bound on the weight from above (none when CBC stopped
  // before it had one: it then reports a huge placeholder).
  out.value = out.feasible ? total - out.value : -std::numeric_limits<double>::infinity();
  out.bound = std::fabs(out.bound) < 1e49 ? total - out.bound : std::numeric_limits<double>::infinity();
  return out;
}

double cbcSteinerOptimum(int n, const std::vector<std::tuple<int, int, double>>& edges,
                         const std::vector<int>& terminals) {
  CbcOutcome out = cbcSolveSteiner(n, edges, terminals);
  if (!out.optimal) throw std::runtime_error("CBC did not prove optimality");
  return out.infeasible ? std::numeric_limits<double>::infinity() : out.value;
}

double cbcPrizeCollectingOptimum(int n, const std::vector<std::tuple<int, int, double>>& edges,
                                 const std::vector<double>& prizes, int root) {
  CbcOutcome out = cbcSolvePrizeCollecting(n, edges, prizes, root);
  if (!out.optimal) throw std::runtime_error("CBC did not prove optimality");
  return out.infeasible ? std::numeric_limits<double>::infinity() : out.value;
}

}  // namespace vtest

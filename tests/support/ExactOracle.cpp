/*
 * Gives an exact value, and where it can a checked tree, for each problem kind, choosing the
 * method by instance size. The Dreyfus-Wagner program is used when there are few terminals, prize
 * nodes or positive nodes, exhaustive search is used for small graphs, and CBC with a time limit
 * handles the rest. fromCbc turns a solver outcome into lower and upper bounds. A tree taken from
 * any method is kept only when checkTree gives it the oracle's value. simpleTree builds a cheap
 * feasible tree and reports whether it passes the same check.
 */
#include "tests/support/ExactOracle.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>

#include "tests/support/BruteForceSteiner.h"
#include "tests/support/CbcSteiner.h"
#include "tests/support/DreyfusWagner.h"
#include "tests/support/SolutionCheck.h"

namespace vtest {
namespace {

// Stands for the worst value: +inf when minimizing, -inf when maximizing.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Limits up to which the exhaustive and dynamic-programming oracles stay well under a second.
constexpr int kDreyfusWagnerTerminals = 11;
// Brute force is picked by node count for STP, prize-collecting and MWCS, but by edge count for
// DCST.
constexpr int kBruteForceNodes = 15;
constexpr int kBruteForceEdges = 22;

std::vector<std::pair<int, int>> edgeEnds(const TestInstance& inst) {
  std::vector<std::pair<int, int>> ends;
  for (const auto& [u, v, c] : inst.edges) ends.emplace_back(u, v);
  return ends;
}

// The part of a chosen edge set that holds `anchor`, as a tree (breadth first over the chosen
// edges): flow models may carry free cycles beside the tree.
void treeAround(const TestInstance& inst, int anchor, const std::vector<int>& chosenEdges,
                std::vector<int>& nodes, std::vector<int>& edges) {
  // Each adjacency entry stores the edge index, so the tree can say which of several parallel
  // edges it used.
  std::vector<std::vector<std::pair<int, int>>> adj(inst.numNodes);
  for (int e : chosenEdges) {
    auto [u, v, c] = inst.edges[e];
    adj[u].emplace_back(v, e);
    adj[v].emplace_back(u, e);
  }
  std::vector<char> seen(inst.numNodes, 0);
  nodes = {anchor};
  edges.clear();
  seen[anchor] = 1;
  // nodes grows while it is scanned, and each new node enters by exactly one edge, so cycles fall
  // away. With chosen edges 0-1, 1-2, 0-2 and anchor 0, the result is nodes {0,1,2} and edges 0-1,
  // 0-2.
  for (std::size_t i = 0; i < nodes.size(); ++i)
    for (auto [w, e] : adj[nodes[i]])
      if (!seen[w]) seen[w] = 1, nodes.push_back(w), edges.push_back(e);
}

// A spanning tree of the subgraph induced by a connected node set.
void spanInduced(const TestInstance& inst, const std::vector<int>& set, std::vector<int>& nodes,
                 std::vector<int>& edges) {
  std::vector<char> in(inst.numNodes, 0);
  for (int v : set) in[v] = 1;
  std::vector<int> within;
  // All edges inside the set are kept, parallel ones included; treeAround keeps whichever reaches
  // a node first. The set must be non-empty, because set.front() is the anchor.
  for (int e = 0; e < int(inst.edges.size()); ++e)
    if (in[std::get<0>(inst.edges[e])] && in[std::get<1>(inst.edges[e])]) within.push_back(e);
  treeAround(inst, set.front(), within, nodes, edges);
}

// Keeps the tree only when the independent check values it at the oracle's figure.
void keepTreeIfRight(const TestInstance& inst, OracleAnswer& answer, const std::vector<int>& nodes,
                     const std::vector<int>& edges, double value) {
  std::vector<std::pair<int, int>> ends;
  for (int e : edges) ends.emplace_back(std::get<0>(inst.edges[e]), std::get<1>(inst.edges[e]));
  // The edges go in as endpoint pairs, so the stored edge indices are the ones the check resolved.
  // On a mismatch, hasTree stays false but the value still stands.
  const TreeCheck check = checkTree(inst, nodes, ends);
  if (check.ok && nearlyEqual(check.value, value)) {
    answer.hasTree = true;
    answer.treeNodes = nodes;
    answer.treeEdges = check.edges;
  }
}

void fromCbc(const TestInstance& inst, const CbcOutcome& out, int anchor, OracleAnswer& answer) {
  // optimal is false when the solve stopped at its limit.
  answer.method = out.optimal ? "cbc" : "cbc-unfinished";
  answer.exact = out.optimal && !out.infeasible;
  answer.feasible = !out.infeasible;
  if (out.infeasible) {
    // With no feasible tree, both bounds sit at the worst value.
    answer.lower = answer.upper = maximizes(inst.problem) ? -kInf : kInf;
    return;
  }
  // With no incumbent, the found value is the worst one.
  const double best = out.feasible ? out.value : (maximizes(inst.problem) ? -kInf : kInf);
  // A solve stopped by the clock gives no bound: the LP solver's own wall-clock limit stops the
  // LP of the node it is in, and CBC takes that node for infeasible and prunes it, so its best
  // possible value can pass the optimum (degree-bounded instances whose checked trees of 14, 63
  // and 106 lay beyond such bounds of 15, 77 and 108).
  if (maximizes(inst.problem)) {
    // Only a finished solve bounds both sides. For example, an unfinished minimization with
    // incumbent 63 gives upper 63 and lower -inf.
    answer.lower = best;
    answer.upper = out.optimal ? best : kInf;
  } else {
    answer.upper = best;
    answer.lower = out.optimal ? best : -kInf;
  }
  // An anchor of -1 means no tree is taken, as for an empty prize-collecting tree.
  if (out.feasible && anchor >= 0) {
    std::vector<int> nodes, edges;
    treeAround(inst, anchor, out.edgesInTree, nodes, edges);
    keepTreeIfRight(inst, answer, nodes, edges, best);
  }
}

// Duplicates are removed so they cannot inflate the terminal count that picks the method.
std::vector<int> distinctTerminals(const TestInstance& inst) {
  std::vector<int> t = inst.terminals;
  std::sort(t.begin(), t.end());
  t.erase(std::unique(t.begin(), t.end()), t.end());
  return t;
}

}  // namespace

OracleAnswer exactAnswer(const TestInstance& inst, double cbcSeconds) {
  const auto start = std::chrono::steady_clock::now();
  OracleAnswer answer;
  const int n = inst.numNodes;
  const int m = int(inst.edges.size());
  switch (inst.problem) {
    case Problem::STP: {
      const std::vector<int> terminals = distinctTerminals(inst);
      // Dreyfus-Wagner wins when both methods apply; brute force runs only with more than 11
      // terminals on at most 15 nodes.
      if (int(terminals.size()) <= kDreyfusWagnerTerminals || n <= kBruteForceNodes) {
        const bool dp = int(terminals.size()) <= kDreyfusWagnerTerminals;
        const double value = dp ? dreyfusWagner(n, inst.edges, terminals) : bruteForceSteiner(n, inst.edges, terminals);
        answer.method = dp ? "dreyfus-wagner" : "brute-force";
        // An infinite value means the terminals are disconnected, which is reported as infeasible
        // rather than exact.
        answer.exact = !std::isinf(value);
        answer.feasible = !std::isinf(value);
        answer.lower = answer.upper = value;
      } else {
        // Here there are more than 11 terminals, so front() exists.
        fromCbc(inst, cbcSolveSteiner(n, inst.edges, terminals, cbcSeconds), terminals.front(), answer);
      }
      break;
    }
    case Problem::DCST: {
      const std::vector<int> terminals = distinctTerminals(inst);
      // Only the edge count decides here; the bounded problem has no Dreyfus-Wagner route.
      if (m <= kBruteForceEdges) {
        std::vector<int> tree;
        const double value = bruteForceDegreeConstrained(n, inst.edges, terminals, inst.maxDegree, &tree);
        answer.method = "brute-force";
        answer.exact = answer.feasible = !std::isinf(value);
        answer.lower = answer.upper = value;
        // Without terminals there is no anchor, so no tree is kept.
        if (answer.feasible && !terminals.empty()) {
          std::vector<int> nodes, edges;
          treeAround(inst, terminals.front(), tree, nodes, edges);
          keepTreeIfRight(inst, answer, nodes, edges, value);
        }
      } else {
        fromCbc(inst, cbcSolveDegreeConstrained(n, inst.edges, terminals, inst.maxDegree, cbcSeconds),
                terminals.empty() ? -1 : terminals.front(), answer);
        // The Steiner value without bounds is a lower bound: a bounded tree that reaches it is
        // optimal, however far CBC's own bound lags (symmetric uniform graphs).
        if (!answer.exact && answer.feasible && std::isfinite(answer.upper) &&
            int(terminals.size()) <= kDreyfusWagnerTerminals) {
          // No bounded tree costs less than the unbounded Steiner value. For example, a free value
          // of 14 against a CBC upper bound of 14 proves 14 optimal.
          const double free = dreyfusWagner(n, inst.edges, terminals);
          answer.lower = std::max(answer.lower, free);
          if (nearlyEqual(free, answer.upper)) answer.lower = answer.upper, answer.exact = true, answer.method = "cbc+dreyfus-wagner";
        }
      }
      break;
    }
    case Problem::PCSTP:
    case Problem::RPCSTP: {
      const int root = inst.problem == Problem::RPCSTP ? inst.root : -1;
      int prized = 0;
      // The root is not counted, matching the count dreyfusWagnerPrizeCollecting limits to 16.
      for (int v = 0; v < n; ++v) prized += inst.prizes[v] > 0 && v != root ? 1 : 0;
      if (prized <= kDreyfusWagnerTerminals || n <= kBruteForceNodes) {
        const bool dp = prized <= kDreyfusWagnerTerminals;
        const double value = dp ? dreyfusWagnerPrizeCollecting(n, inst.edges, inst.prizes, root)
                                : bruteForcePrizeCollecting(n, inst.edges, inst.prizes, root);
        answer.method = dp ? "dreyfus-wagner" : "brute-force";
        // Set without an infinity test: the empty tree, or the root alone, is always a candidate.
        answer.exact = true;
        answer.lower = answer.upper = value;
      } else {
        CbcOutcome out = cbcSolvePrizeCollecting(n, inst.edges, inst.prizes, root, cbcSeconds);
        // The anchor: the root, else the chosen node of largest prize (none: the empty tree).
        int anchor = root;
        for (int v : out.nodesInTree)
          if (anchor < 0 || (root < 0 && inst.prizes[v] > inst.prizes[anchor])) anchor = v;
        // If even that node has no positive prize, no tree is taken.
        if (anchor >= 0 && root < 0 && !(inst.prizes[anchor] > 0)) anchor = -1;
        fromCbc(inst, out, anchor, answer);
      }
      break;
    }
    case Problem::MWCS: {
      const auto ends = edgeEnds(inst);
      int positive = 0;
      for (double w : inst.nodeWeights) positive += w > 0 ? 1 : 0;
      // Graphs of up to 15 nodes go to brute force even with few positive nodes, since brute force
      // also returns a node set. The Dreyfus-Wagner branch keeps no tree.
      if (positive <= kDreyfusWagnerTerminals && n > kBruteForceNodes) {
        const double value = dreyfusWagnerMaximumWeight(n, ends, inst.nodeWeights);
        answer.method = "dreyfus-wagner";
        answer.exact = true;
        answer.lower = answer.upper = value;
      } else if (n <= kBruteForceNodes) {
        std::vector<int> set;
        const double value = bruteForceMaximumWeightConnected(n, ends, inst.nodeWeights, &set);
        answer.method = "brute-force";
        answer.exact = true;
        answer.lower = answer.upper = value;
        // An empty set yields no tree, since spanInduced needs a first node.
        if (!set.empty()) {
          std::vector<int> nodes, edges;
          spanInduced(inst, set, nodes, edges);
          keepTreeIfRight(inst, answer, nodes, edges, value);
        }
      } else {
        CbcOutcome out = cbcSolveMaximumWeightConnected(n, ends, inst.nodeWeights, cbcSeconds);
        int anchor = -1;
        // The anchor is the chosen node of largest weight, or -1 when CBC chose none.
        for (int v : out.nodesInTree)
          if (anchor < 0 || inst.nodeWeights[v] > inst.nodeWeights[anchor]) anchor = v;
        fromCbc(inst, out, anchor, answer);
      }
      break;
    }
  }
  // The time covers whichever branch ran, tree checks included.
  answer.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return answer;
}

bool simpleTree(const TestInstance& inst, std::vector<int>& nodes, std::vector<int>& edges) {
  nodes.clear();
  edges.clear();
  switch (inst.problem) {
    case Problem::STP:
    case Problem::DCST: {
      const std::vector<int> terminals = distinctTerminals(inst);
      // With no terminals there is nothing to join, and false is returned.
      if (terminals.empty()) return false;
      edges = pathHeuristicTree(inst.numNodes, inst.edges, terminals);
      // Terminals are added explicitly so that a single terminal with no edges still appears.
      std::set<int> set(terminals.begin(), terminals.end());
      for (int e : edges) set.insert(std::get<0>(inst.edges[e])), set.insert(std::get<1>(inst.edges[e]));
      nodes.assign(set.begin(), set.end());
      break;
    }
    case Problem::RPCSTP:
      nodes = {inst.root};
      break;
    case Problem::PCSTP:
    case Problem::MWCS: {
      const std::vector<double>& value = inst.problem == Problem::MWCS ? inst.nodeWeights : inst.prizes;
      if (inst.numNodes == 0) return false;
      // The anchor is the first node of largest value. For PCSTP it may have zero prize, and a
      // single node needs no edges.
      nodes = {int(std::max_element(value.begin(), value.end()) - value.begin())};
      break;
    }
  }
  std::vector<std::pair<int, int>> ends;
  for (int e : edges) ends.emplace_back(std::get<0>(inst.edges[e]), std::get<1>(inst.edges[e]));
  // The result is whether the independent check accepts this tree; DCST bounds built around the
  // path tree are expected to pass.
  return checkTree(inst, nodes, ends).ok;
}

}  // namespace vtest

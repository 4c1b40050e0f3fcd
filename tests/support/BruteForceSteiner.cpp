/*
 * Exact reference values for tiny graphs, found by enumeration. The Steiner and prize-collecting
 * functions walk every node subset as a bit mask and price it with Kruskal's spanning cost. The
 * degree-constrained function branches on each edge, in or out, keeping a forest in a union-find
 * that it can undo, and prunes at the best cost so far. The maximum-weight function walks node
 * masks and tests each one for connectivity by growing a reachable set.
 */
#include "tests/support/BruteForceSteiner.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace vtest {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Kruskal over the edges sorted by cost, restricted to the node set `mask`; +inf if the set is
// not connected. An empty or single-node set costs 0.
double spanningCost(int n, const std::vector<std::tuple<int, int, double>>& sorted, unsigned mask) {
  std::vector<int> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  // Path halving makes each visited node point at its grandparent; this is fine here because no
  // union is ever undone.
  auto find = [&](int v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  };
  // parts starts at the number of nodes in the set and each union lowers it by one. A connected
  // set ends at 1 (the empty set at 0), so both are accepted. Example: mask 0b1011 holds 3 nodes,
  // and two unions bring parts to 1.
  int parts = __builtin_popcount(mask);
  double cost = 0;
  for (const auto& [u, v, c] : sorted) {
    // An edge with an end outside the set is skipped, so the tree uses only nodes of the set.
    if (!((mask >> u) & 1u) || !((mask >> v) & 1u)) continue;
    int a = find(u), b = find(v);
    if (a == b) continue;
    parent[a] = b;
    cost += c;
    --parts;
  }
  return parts <= 1 ? cost : kInf;
}

std::vector<std::tuple<int, int, double>> sortedEdges(int n, std::vector<std::tuple<int, int, double>> edges) {
  // The cap keeps 1u << n and the per-node mask shifts within an unsigned.
  if (n > 24) throw std::invalid_argument("brute force: too many nodes");
  for (const auto& [u, v, c] : edges)
    if (u < 0 || v < 0 || u >= n || v >= n) throw std::invalid_argument("brute force: edge out of range");
  std::sort(edges.begin(), edges.end(),
            [](const auto& a, const auto& b) { return std::get<2>(a) < std::get<2>(b); });
  return edges;
}

}  // namespace

double bruteForceSteiner(int n, const std::vector<std::tuple<int, int, double>>& edges,
                         const std::vector<int>& terminals) {
  auto sorted = sortedEdges(n, edges);
  unsigned required = 0;
  for (int t : terminals) required |= 1u << t;
  double best = kInf;
  for (unsigned mask = 0; mask < (1u << n); ++mask)
    if ((mask & required) == required) best = std::min(best, spanningCost(n, sorted, mask));
  return best;
}

double bruteForcePrizeCollecting(int n, const std::vector<std::tuple<int, int, double>>& edges,
                                 const std::vector<double>& prizes, int root) {
  auto sorted = sortedEdges(n, edges);
  double best = kInf;
  for (unsigned mask = 0; mask < (1u << n); ++mask) {
    // Unrooted, mask 0 is allowed, so the empty tree costs the sum of all prizes.
    if (root >= 0 && !((mask >> root) & 1u)) continue;
    double value = spanningCost(n, sorted, mask);
    for (int v = 0; v < n; ++v)
      if (!((mask >> v) & 1u)) value += prizes[v];
    best = std::min(best, value);
  }
  return best;
}

double bruteForceDegreeConstrained(int n, const std::vector<std::tuple<int, int, double>>& edges,
                                   const std::vector<int>& terminals, const std::vector<int>& maxDegree,
                                   std::vector<int>* tree) {
  if (edges.size() > 40) throw std::invalid_argument("brute force: too many edges");
  if (int(maxDegree.size()) != n) throw std::invalid_argument("brute force: one degree bound per node expected");
  for (const auto& [u, v, c] : edges)
    if (u < 0 || v < 0 || u >= n || v >= n) throw std::invalid_argument("brute force: edge out of range");
  std::vector<int> distinct = terminals;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  if (distinct.size() <= 1) {
    if (tree) tree->clear();
    return 0.0;
  }
  const int m = int(edges.size());
  // Union-find without path compression, so that a union can be undone.
  std::vector<int> parent(n), size(n, 1), degree(n, 0), chosen, best;
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&parent](int v) {
    while (parent[v] != v) v = parent[v];
    return v;
  };
  double bestCost = kInf;
  // Each edge in or out, in order; a forest throughout. At the end the terminals must share one
  // part; the chosen edges of other parts are dropped from the reported tree.
  std::function<void(int, double)> visit = [&](int e, double cost) {
    // A branch whose running cost already reaches the best is cut. On ties, the first tree found
    // is kept.
    if (cost >= bestCost) return;
    if (e == m) {
      const int r = find(distinct.front());
      for (int t : distinct)
        if (find(t) != r) return;
      bestCost = cost;
      best.clear();
      for (int k : chosen)
        if (find(std::get<0>(edges[k])) == r) best.push_back(k);
      return;
    }
    auto [u, v, c] = edges[e];
    const int a = find(u), b = find(v);
    // An edge is taken only when it joins two parts, which keeps the forest, and both ends still
    // have degree room. Loops are never taken.
    if (u != v && a != b && degree[u] < maxDegree[u] && degree[v] < maxDegree[v]) {
      // Union by size keeps find shallow without compression. The undo below is exact because
      // child was a root before the link.
      const bool swap = size[a] > size[b];
      const int child = swap ? b : a, root = swap ? a : b;
      parent[child] = root;
      size[root] += size[child];
      ++degree[u], ++degree[v];
      chosen.push_back(e);
      visit(e + 1, cost + c);
      chosen.pop_back();
      --degree[u], --degree[v];
      size[root] -= size[child];
      parent[child] = child;
    }
    visit(e + 1, cost);
  };
  visit(0, 0.0);
  if (tree) *tree = best;
  return bestCost;
}

double bruteForceMaximumWeightConnected(int n, const std::vector<std::pair<int, int>>& edges,
                                        const std::vector<double>& weights, std::vector<int>* nodes) {
  if (n > 20) throw std::invalid_argument("brute force: too many nodes");
  // With no nodes, -inf is returned and nodes is left untouched.
  if (n == 0) return -kInf;
  std::vector<unsigned> neighbours(n, 0);
  for (auto [u, v] : edges) {
    if (u < 0 || v < 0 || u >= n || v >= n) throw std::invalid_argument("brute force: edge out of range");
    neighbours[u] |= 1u << v;
    neighbours[v] |= 1u << u;
  }
  double best = -kInf;
  unsigned bestMask = 0;
  for (unsigned mask = 1; mask < (1u << n); ++mask) {
    double weight = 0;
    for (int v = 0; v < n; ++v)
      if ((mask >> v) & 1u) weight += weights[v];
    // Masks that are not strictly heavier are skipped before the costly connectivity test, so on
    // ties the earlier mask wins.
    if (weight <= best) continue;
    // ~mask + 1 is the two's complement, so this keeps only the lowest set bit: 0b0110 gives
    // 0b0010. Reach then grows through neighbours inside the mask until it stops changing, and the
    // set is connected exactly when reach equals mask.
    unsigned reach = mask & (~mask + 1);
    for (;;) {
      unsigned next = reach;
      for (int v = 0; v < n; ++v)
        if ((reach >> v) & 1u) next |= neighbours[v] & mask;
      if (next == reach) break;
      reach = next;
    }
    if (reach == mask) best = weight, bestMask = mask;
  }
  if (nodes) {
    nodes->clear();
    for (int v = 0; v < n; ++v)
      if ((bestMask >> v) & 1u) nodes->push_back(v);
  }
  return best;
}

}  // namespace vtest

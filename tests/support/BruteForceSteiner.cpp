#include "tests/support/BruteForceSteiner.h"

#include <algorithm>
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
  auto find = [&](int v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  };
  int parts = __builtin_popcount(mask);
  double cost = 0;
  for (const auto& [u, v, c] : sorted) {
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
    if (root >= 0 && !((mask >> root) & 1u)) continue;
    double value = spanningCost(n, sorted, mask);
    for (int v = 0; v < n; ++v)
      if (!((mask >> v) & 1u)) value += prizes[v];
    best = std::min(best, value);
  }
  return best;
}

}  // namespace vtest

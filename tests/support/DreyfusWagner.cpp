#include "tests/support/DreyfusWagner.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <queue>
#include <stdexcept>

namespace vtest {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

using Adjacency = std::vector<std::vector<std::pair<int, double>>>;

// Multi-source Dijkstra in place: d[w] = min over v of d[v] + leave[v] + c(v, w), where `leave`
// (nullptr for none) is what a partial tree pays for a node once it grows past it.
void relax(std::vector<double>& d, const Adjacency& adj, const std::vector<double>* leave = nullptr) {
  using Item = std::pair<double, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
  for (int v = 0; v < int(d.size()); ++v)
    if (d[v] < kInf) heap.emplace(d[v], v);
  while (!heap.empty()) {
    auto [dv, v] = heap.top();
    heap.pop();
    if (dv > d[v]) continue;
    const double next = leave ? dv + (*leave)[v] : dv;
    for (auto [w, c] : adj[v])
      if (next + c < d[w]) {
        d[w] = next + c;
        heap.emplace(d[w], w);
      }
  }
}

// dp[s][v] = min over splits of s into two non-empty parts of dp[a][v] + dp[s \ a][v]; each
// unordered split once (the part holding the lowest bit of s).
void joinSplits(std::vector<std::vector<double>>& dp, std::size_t s) {
  std::vector<double>& cur = dp[s];
  const std::size_t low = s & (~s + 1);
  for (std::size_t a = (s - 1) & s; a > 0; a = (a - 1) & s) {
    if (!(a & low)) continue;
    const std::vector<double>& da = dp[a];
    const std::vector<double>& db = dp[s ^ a];
    for (std::size_t v = 0; v < cur.size(); ++v) cur[v] = std::min(cur[v], da[v] + db[v]);
  }
}

}  // namespace

double dreyfusWagner(int n, const std::vector<std::tuple<int, int, double>>& edges,
                     const std::vector<int>& terminalList) {
  std::vector<int> terminals = terminalList;
  std::sort(terminals.begin(), terminals.end());
  terminals.erase(std::unique(terminals.begin(), terminals.end()), terminals.end());
  for (int t : terminals)
    if (t < 0 || t >= n) throw std::invalid_argument("dreyfusWagner: terminal out of range");
  if (terminals.size() > 16) throw std::invalid_argument("dreyfusWagner: too many terminals");
  if (terminals.size() < 2) return 0.0;

  Adjacency adj(n);
  for (const auto& [u, v, c] : edges) {
    if (u < 0 || v < 0 || u >= n || v >= n) throw std::invalid_argument("dreyfusWagner: edge out of range");
    adj[u].emplace_back(v, c);
    adj[v].emplace_back(u, c);
  }

  // The last terminal is the root; subsets range over the others.
  const int k = int(terminals.size()) - 1;
  const int root = terminals.back();
  const std::size_t full = (std::size_t(1) << k) - 1;
  std::vector<std::vector<double>> dp(full + 1, std::vector<double>(n, kInf));

  for (int i = 0; i < k; ++i) {
    dp[std::size_t(1) << i][terminals[i]] = 0.0;
    relax(dp[std::size_t(1) << i], adj);
  }
  for (std::size_t s = 1; s <= full; ++s) {
    if ((s & (s - 1)) == 0) continue;  // singletons are done
    joinSplits(dp, s);
    relax(dp[s], adj);
  }
  return dp[full][root];
}

double dreyfusWagnerPrizeCollecting(int n, const std::vector<std::tuple<int, int, double>>& edges,
                                    const std::vector<double>& prizes, int root) {
  if (int(prizes.size()) != n) throw std::invalid_argument("dreyfusWagnerPrizeCollecting: one prize per node");
  if (root >= n) throw std::invalid_argument("dreyfusWagnerPrizeCollecting: root out of range");
  std::vector<int> prized;
  for (int v = 0; v < n; ++v)
    if (prizes[v] > 0 && v != root) prized.push_back(v);
  if (prized.size() > 16) throw std::invalid_argument("dreyfusWagnerPrizeCollecting: too many prize nodes");
  Adjacency adj(n);
  for (const auto& [u, v, c] : edges) {
    if (u < 0 || v < 0 || u >= n || v >= n)
      throw std::invalid_argument("dreyfusWagnerPrizeCollecting: edge out of range");
    adj[u].emplace_back(v, c);
    adj[v].emplace_back(u, c);
  }
  // dp[s][v]: the least tree holding the prize nodes of s and v.
  const int k = int(prized.size());
  const std::size_t full = (std::size_t(1) << k) - 1;
  std::vector<std::vector<double>> dp(full + 1, std::vector<double>(n, kInf));
  // Prizes of the prize nodes in s, summed (not subtracted from the total, which would lose
  // small prizes beside large ones); those outside s are the sum of the complement.
  std::vector<double> within(full + 1, 0.0);
  for (std::size_t s = 1; s <= full; ++s) within[s] = within[s & (s - 1)] + prizes[prized[__builtin_ctzll(s)]];
  // Unrooted, the empty tree; rooted, the root alone.
  double best = within[full];
  for (std::size_t s = 1; s <= full; ++s) {
    std::vector<double>& cur = dp[s];
    if ((s & (s - 1)) == 0) {
      cur[prized[__builtin_ctzll(s)]] = 0.0;
    } else {
      joinSplits(dp, s);
    }
    relax(cur, adj);
    const double tree = root >= 0 ? cur[root] : cur[prized[__builtin_ctzll(s)]];
    best = std::min(best, tree + within[full ^ s]);
  }
  return best;
}

double dreyfusWagnerMaximumWeight(int n, const std::vector<std::pair<int, int>>& edges,
                                  const std::vector<double>& weights) {
  if (int(weights.size()) != n) throw std::invalid_argument("dreyfusWagnerMaximumWeight: one weight per node");
  if (n == 0) return -kInf;
  std::vector<int> positive;
  for (int v = 0; v < n; ++v)
    if (weights[v] > 0) positive.push_back(v);
  if (positive.size() > 16) throw std::invalid_argument("dreyfusWagnerMaximumWeight: too many positive nodes");
  Adjacency adj(n);
  for (auto [u, v] : edges) {
    if (u < 0 || v < 0 || u >= n || v >= n) throw std::invalid_argument("dreyfusWagnerMaximumWeight: edge out of range");
    adj[u].emplace_back(v, 0.0);
    adj[v].emplace_back(u, 0.0);
  }
  // cost[v]: what a tree pays for holding v; the root of a partial tree has not paid yet.
  std::vector<double> cost(n);
  for (int v = 0; v < n; ++v) cost[v] = weights[v] < 0 ? -weights[v] : 0.0;
  double best = *std::max_element(weights.begin(), weights.end());
  // A tree rooted at v grows to a new root u next to v: v then pays.
  const int k = int(positive.size());
  const std::size_t full = (std::size_t(1) << k) - 1;
  std::vector<std::vector<double>> dp(full + 1, std::vector<double>(n, kInf));
  std::vector<double> within(full + 1, 0.0);
  for (std::size_t s = 1; s <= full; ++s) {
    within[s] = within[s & (s - 1)] + weights[positive[__builtin_ctzll(s)]];
    std::vector<double>& cur = dp[s];
    if ((s & (s - 1)) == 0) {
      cur[positive[__builtin_ctzll(s)]] = 0.0;
    } else {
      joinSplits(dp, s);
    }
    relax(cur, adj, &cost);
    double tree = kInf;
    for (int v = 0; v < n; ++v) tree = std::min(tree, cur[v] + cost[v]);
    best = std::max(best, within[s] - tree);
  }
  return best;
}

}  // namespace vtest

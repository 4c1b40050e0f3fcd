#include "tests/support/DreyfusWagner.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <queue>
#include <stdexcept>

namespace vtest {

double dreyfusWagner(int n, const std::vector<std::tuple<int, int, double>>& edges,
                     const std::vector<int>& terminalList) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::vector<int> terminals = terminalList;
  std::sort(terminals.begin(), terminals.end());
  terminals.erase(std::unique(terminals.begin(), terminals.end()), terminals.end());
  for (int t : terminals)
    if (t < 0 || t >= n) throw std::invalid_argument("dreyfusWagner: terminal out of range");
  if (terminals.size() > 16) throw std::invalid_argument("dreyfusWagner: too many terminals");
  if (terminals.size() < 2) return 0.0;

  std::vector<std::vector<std::pair<int, double>>> adj(n);
  for (const auto& [u, v, c] : edges) {
    if (u < 0 || v < 0 || u >= n || v >= n) throw std::invalid_argument("dreyfusWagner: edge out of range");
    adj[u].emplace_back(v, c);
    adj[v].emplace_back(u, c);
  }

  // The last terminal is the root; subsets range over the others.
  const int k = int(terminals.size()) - 1;
  const int root = terminals.back();
  const std::size_t full = (std::size_t(1) << k) - 1;
  std::vector<std::vector<double>> dp(full + 1, std::vector<double>(n, inf));

  using Item = std::pair<double, int>;
  auto relax = [&](std::vector<double>& d) {
    // Multi-source Dijkstra: d[v] = min_u d[u] + dist(u, v).
    std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
    for (int v = 0; v < n; ++v)
      if (d[v] < inf) heap.emplace(d[v], v);
    while (!heap.empty()) {
      auto [dv, v] = heap.top();
      heap.pop();
      if (dv > d[v]) continue;
      for (auto [w, c] : adj[v])
        if (dv + c < d[w]) {
          d[w] = dv + c;
          heap.emplace(d[w], w);
        }
    }
  };

  for (int i = 0; i < k; ++i) {
    dp[std::size_t(1) << i][terminals[i]] = 0.0;
    relax(dp[std::size_t(1) << i]);
  }
  for (std::size_t s = 1; s <= full; ++s) {
    if ((s & (s - 1)) == 0) continue;  // singletons are done
    std::vector<double>& cur = dp[s];
    // Split s into two non-empty parts; each unordered split once (the part holding the lowest bit).
    const std::size_t low = s & (~s + 1);
    for (std::size_t a = (s - 1) & s; a > 0; a = (a - 1) & s) {
      if (!(a & low)) continue;
      const std::vector<double>& da = dp[a];
      const std::vector<double>& db = dp[s ^ a];
      for (int v = 0; v < n; ++v) {
        double val = da[v] + db[v];
        if (val < cur[v]) cur[v] = val;
      }
    }
    relax(cur);
  }
  return dp[full][root];
}

}  // namespace vtest

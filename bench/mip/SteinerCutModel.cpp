#include "bench/mip/SteinerCutModel.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <limits>

namespace mipbench {

using mip::detail::SparseRow;

std::shared_ptr<const Digraph> buildSteinerCutModel(int n, const std::vector<std::tuple<int, int, double>>& edges,
                                                    const std::vector<int>& terminalList, mip::Model& m) {
  auto g = std::make_shared<Digraph>();
  g->n = n;
  std::vector<int> terminals = terminalList;
  std::sort(terminals.begin(), terminals.end());
  terminals.erase(std::unique(terminals.begin(), terminals.end()), terminals.end());
  std::vector<char> isTerminal(n, 0);
  for (int t : terminals) isTerminal[t] = 1;
  // Root: the terminal of highest degree, which makes the first cuts more balanced.
  std::vector<int> degree(n, 0);
  for (const auto& [u, v, c] : edges)
    if (u != v) ++degree[u], ++degree[v];
  g->root = terminals.empty() ? 0 : terminals.front();
  for (int t : terminals)
    if (degree[t] > degree[g->root]) g->root = t;
  for (int t : terminals)
    if (t != g->root) g->terminals.push_back(t);

  for (const auto& [u, v, c] : edges) {
    if (u == v) continue;
    for (int dir = 0; dir < 2; ++dir) {
      const int a = dir ? v : u, b = dir ? u : v;
      g->tail.push_back(a);
      g->head.push_back(b);
      g->cost.push_back(c);
      m.addColumn("x(" + std::to_string(a + 1) + "," + std::to_string(b + 1) + ")", 0.0, b == g->root ? 0.0 : 1.0, c,
                  mip::ColType::Binary);
    }
  }
  const int arcs = static_cast<int>(g->tail.size());
  std::vector<std::vector<int>> in(n), out(n);
  for (int a = 0; a < arcs; ++a) in[g->head[a]].push_back(a), out[g->tail[a]].push_back(a);
  for (int v = 0; v < n; ++v) {
    if (v == g->root) continue;
    mip::LinExpr e;
    for (int a : in[v]) e.add(a);
    if (isTerminal[v]) {
      m.addRow(e, 1.0, 1.0);
    } else {
      m.addRow(e, -mip::kInf, 1.0);
      // A Steiner node with an arc leaving it has an arc entering it.
      for (int a : out[v]) {
        mip::LinExpr f = e;
        f.add(a, -1.0);
        m.addRow(f, 0.0, mip::kInf);
      }
    }
  }
  for (int a = 0; a < arcs; a += 2) m.addRow(mip::term(a) + mip::term(a + 1), -mip::kInf, 1.0);
  return g;
}

namespace {

// A small capacity on every arc makes the minimum cut with the fewest arcs win among equal
// cuts: far fewer rounds on instances with few terminals (c11: 147 cuts instead of 728).
constexpr double kCreep = 1e-4;

// Dinic's max-flow on the arcs of positive value, stopped once one unit arrives.
class MaxFlow {
 public:
  // Every arc enters the network (capacity x_a), so a cut found can be saturated afterwards.
  MaxFlow(const Digraph& g, const std::vector<double>& x) : n_(g.n), first_(g.n, -1) {
    for (int a = 0; a < static_cast<int>(g.tail.size()); ++a) {
      addArc(g.tail[a], g.head[a], std::max(0.0, x[a]) + kCreep);
      addArc(g.head[a], g.tail[a], 0.0);
    }
    original_ = base_;
    cap_ = base_;
  }

  // Capacity 1 on arc a (network edge 2a) for the following runs.
  void saturate(int a) { base_[2 * a] = 1.0; }
  // Back to the point's capacities.
  void reset() { base_ = original_; }

  double run(int s, int t) {
    cap_ = base_;
    double flow = 0;
    while (flow < 1.0 - kEps && levels(s, t)) {
      iter_.assign(first_.begin(), first_.end());
      while (flow < 1.0 - kEps) {
        double pushed = push(s, t, 1.0 - flow);
        if (pushed <= kEps) break;
        flow += pushed;
      }
    }
    return flow;
  }

  // Nodes that reach t in the residual graph of the last run: the sink side of a minimum cut.
  std::vector<char> sinkSide(int t) const {
    std::vector<char> inT(n_, 0);
    std::vector<int> stack{t};
    inT[t] = 1;
    while (!stack.empty()) {
      int w = stack.back();
      stack.pop_back();
      for (int e = first_[w]; e >= 0; e = next_[e]) {
        const int u = to_[e];
        if (!inT[u] && cap_[e ^ 1] > kEps) inT[u] = 1, stack.push_back(u);
      }
    }
    return inT;
  }

 private:
  static constexpr double kEps = 1e-9;

  void addArc(int u, int v, double c) {
    to_.push_back(v);
    base_.push_back(c);
    next_.push_back(first_[u]);
    first_[u] = static_cast<int>(to_.size()) - 1;
  }

  bool levels(int s, int t) {
    level_.assign(n_, -1);
    std::vector<int> queue{s};
    level_[s] = 0;
    for (std::size_t q = 0; q < queue.size(); ++q) {
      const int v = queue[q];
      for (int e = first_[v]; e >= 0; e = next_[e])
        if (cap_[e] > kEps && level_[to_[e]] < 0) level_[to_[e]] = level_[v] + 1, queue.push_back(to_[e]);
    }
    return level_[t] >= 0;
  }

  double push(int v, int t, double limit) {
    if (v == t) return limit;
    for (int& e = iter_[v]; e >= 0; e = next_[e]) {
      const int w = to_[e];
      if (cap_[e] <= kEps || level_[w] != level_[v] + 1) continue;
      double d = push(w, t, std::min(limit, cap_[e]));
      if (d > kEps) {
        cap_[e] -= d;
        cap_[e ^ 1] += d;
        return d;
      }
    }
    return 0.0;
  }

  int n_;
  std::vector<int> first_, next_, to_, level_, iter_;
  std::vector<double> base_, cap_, original_;
};

SparseRow cutInto(const Digraph& g, const std::vector<char>& inT) {
  SparseRow row;
  for (int a = 0; a < static_cast<int>(g.tail.size()); ++a)
    if (!inT[g.tail[a]] && inT[g.head[a]]) row.idx.push_back(a), row.val.push_back(1.0);
  row.lb = 1.0;
  return row;
}

}  // namespace

std::vector<SparseRow> separateCuts(const Digraph& g, const std::vector<double>& x, int limit) {
  // Nested cuts: after each cut its arcs get capacity 1 and the flow runs again, so one terminal
  // yields a family of cuts between it and the root in one round. Worth it with few terminals
  // (many rounds otherwise); with many, one cut each keeps the LP small.
  const int kNestedPerTerminal = std::clamp(50 / std::max<int>(1, static_cast<int>(g.terminals.size())), 1, 10);
  std::vector<SparseRow> cuts;
  MaxFlow flow(g, x);
  for (int t : g.terminals) {
    for (int k = 0; k < kNestedPerTerminal && static_cast<int>(cuts.size()) < limit; ++k) {
      if (flow.run(g.root, t) >= 1.0 - 1e-4) break;
      cuts.push_back(cutInto(g, flow.sinkSide(t)));
      for (int a : cuts.back().idx) flow.saturate(a);
    }
    flow.reset();
    if (static_cast<int>(cuts.size()) >= limit) break;
  }
  return cuts;
}

void SteinerCutHandler::separate(mip::CutContext& ctx) {
  for (const SparseRow& r : separateCuts(*g_, ctx.point(), std::numeric_limits<int>::max())) {
    mip::LinExpr e;
    for (std::size_t k = 0; k < r.idx.size(); ++k) e.add(r.idx[k], r.val[k]);
    ctx.addCut(e, r.lb, r.ub);
  }
}

void SteinerLazyHandler::check(mip::CandidateContext& ctx) {
  // Nodes reached from the root along chosen arcs; the rest must receive an arc.
  const std::vector<double>& x = ctx.point();
  std::vector<std::vector<int>> out(g_->n);
  for (int a = 0; a < static_cast<int>(g_->tail.size()); ++a)
    if (x[a] > 0.5) out[g_->tail[a]].push_back(g_->head[a]);
  std::vector<char> reached(g_->n, 0);
  std::vector<int> stack{g_->root};
  reached[g_->root] = 1;
  while (!stack.empty()) {
    int v = stack.back();
    stack.pop_back();
    for (int w : out[v])
      if (!reached[w]) reached[w] = 1, stack.push_back(w);
  }
  bool missing = false;
  for (int t : g_->terminals) missing = missing || !reached[t];
  if (!missing) return;
  std::vector<char> inT(g_->n);
  for (int v = 0; v < g_->n; ++v) inT[v] = !reached[v];
  SparseRow r = cutInto(*g_, inT);
  mip::LinExpr e;
  for (std::size_t k = 0; k < r.idx.size(); ++k) e.add(r.idx[k], r.val[k]);
  ctx.addLazy(e, 1.0, mip::kInf);
}

void SteinerPathHeuristic::run(mip::HeuristicContext& ctx) {
  const Digraph& g = *g_;
  const std::vector<double>& x = ctx.point();
  const int arcs = static_cast<int>(g.tail.size());
  std::vector<std::vector<int>> out(g.n);
  for (int a = 0; a < arcs; ++a) out[g.tail[a]].push_back(a);
  std::vector<double> w(arcs);
  for (int a = 0; a < arcs; ++a) w[a] = g.cost[a] * std::max(0.0, 1.0 - x[a]) + 1e-6 * g.cost[a];
  std::vector<char> inTree(g.n, 0), isTerminal(g.n, 0);
  for (int t : g.terminals) isTerminal[t] = 1;
  inTree[g.root] = 1;
  std::vector<int> pred(g.n, -1);  // arc entering the node in the tree
  int missing = static_cast<int>(g.terminals.size());
  using Item = std::pair<double, int>;
  while (missing > 0) {
    std::vector<double> dist(g.n, std::numeric_limits<double>::infinity());
    std::vector<int> via(g.n, -1);
    std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
    for (int v = 0; v < g.n; ++v)
      if (inTree[v]) dist[v] = 0, heap.emplace(0.0, v);
    int reached = -1;
    while (!heap.empty()) {
      auto [d, v] = heap.top();
      heap.pop();
      if (d > dist[v]) continue;
      if (isTerminal[v] && !inTree[v]) {
        reached = v;
        break;
      }
      for (int a : out[v]) {
        const int h = g.head[a];
        if (inTree[h] || d + w[a] >= dist[h]) continue;
        dist[h] = d + w[a];
        via[h] = a;
        heap.emplace(dist[h], h);
      }
    }
    if (reached < 0) return;  // terminals not connected under the current bounds
    for (int v = reached; !inTree[v]; v = g.tail[via[v]]) {
      inTree[v] = 1;
      pred[v] = via[v];
      if (isTerminal[v]) --missing;
    }
  }
  // Drop Steiner leaves until none is left.
  std::vector<int> children(g.n, 0);
  for (int v = 0; v < g.n; ++v)
    if (pred[v] >= 0) ++children[g.tail[pred[v]]];
  for (int v = 0; v < g.n; ++v) {
    int u = v;
    while (u != g.root && inTree[u] && !isTerminal[u] && children[u] == 0) {
      inTree[u] = 0;
      const int parent = g.tail[pred[u]];
      pred[u] = -1;
      --children[parent];
      u = parent;
    }
  }
  std::vector<double> proposal(x.size(), 0.0);
  for (int v = 0; v < g.n; ++v)
    if (pred[v] >= 0) proposal[pred[v]] = 1.0;
  ctx.propose(std::move(proposal));
}

}  // namespace mipbench

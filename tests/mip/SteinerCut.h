// Directed-cut Steiner tree model for the engine tests and probes: arc columns, in-degree rows,
// and connectivity rows that come only from handlers (a lazy check of integer points and a
// max-flow separator of fractional ones).
#pragma once

#include <algorithm>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mip/Handlers.h"
#include "mip/Model.h"

namespace miptest {

struct SteinerInstance {
  int n = 0;                                  // nodes 1..n
  std::vector<std::tuple<int, int, double>> edges;
  std::vector<int> terminals;

  bool read(const std::string& path)
  {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      std::string key;
      ls >> key;
      if (key == "Nodes") ls >> n;
      else if (key == "E") {
        int u, v;
        double w;
        ls >> u >> v >> w;
        edges.emplace_back(u, v, w);
      } else if (key == "T") {
        int t;
        ls >> t;
        terminals.push_back(t);
      }
    }
    return n > 0;
  }
};

// Arc 2e is edge e forward (u->v), 2e+1 backward; the column of arc a is a.
struct SteinerCutModel {
  const SteinerInstance& g;
  int root;
  std::vector<int> tail, head;

  explicit SteinerCutModel(const SteinerInstance& inst) : g(inst), root(inst.terminals.front())
  {
    for (const auto& [u, v, w] : g.edges) {
      tail.push_back(u), head.push_back(v);
      tail.push_back(v), head.push_back(u);
    }
  }

  void build(mip::Model& m) const
  {
    mip::LinExpr obj;
    std::vector<mip::LinExpr> in(g.n + 1), out(g.n + 1);
    for (std::size_t a = 0; a < tail.size(); ++a) {
      const mip::Col c = m.addBinary("x(" + std::to_string(tail[a]) + "," + std::to_string(head[a]) + ")");
      obj.add(c, std::get<2>(g.edges[a / 2]));
      in[head[a]].add(c);
      out[tail[a]].add(c);
      if (head[a] == root) m.setUpper(c, 0);
    }
    m.setObjective(obj);
    std::vector<char> isTerm(g.n + 1, 0);
    for (int t : g.terminals) isTerm[t] = 1;
    for (int v = 1; v <= g.n; ++v) {
      if (v == root) continue;
      if (isTerm[v]) {
        m.addRow(in[v] == 1.0);
      } else {
        m.addRow(in[v] <= 1.0);
        m.addRow(in[v] - out[v] <= 0.0);  // a Steiner node in the tree leads somewhere
      }
    }
    for (std::size_t e = 0; e < g.edges.size(); ++e) m.addRow(mip::term(2 * e) + mip::term(2 * e + 1) <= 1.0);
  }

  // Nodes reachable from the root over arcs with capacity cap[a] - flow[a] > eps.
  std::vector<char> reach(const std::vector<double>& cap, const std::vector<double>& flow, double eps) const
  {
    std::vector<char> seen(g.n + 1, 0);
    std::deque<int> q{root};
    seen[root] = 1;
    std::vector<std::vector<int>> outArcs(g.n + 1);
    for (std::size_t a = 0; a < tail.size(); ++a) outArcs[tail[a]].push_back(static_cast<int>(a));
    while (!q.empty()) {
      int v = q.front();
      q.pop_front();
      for (int a : outArcs[v]) {
        // Residual: forward capacity left, or flow on the reverse arc to undo.
        const int rev = a ^ 1;
        const double res = cap[a] - flow[a] + flow[rev];
        if (res > eps && !seen[head[a]]) {
          seen[head[a]] = 1;
          q.push_back(head[a]);
        }
      }
    }
    return seen;
  }

  // The row x(arcs leaving S) >= 1 for the node set S.
  mip::Range cutRow(const std::vector<char>& S) const
  {
    mip::LinExpr e;
    for (std::size_t a = 0; a < tail.size(); ++a)
      if (S[tail[a]] && !S[head[a]]) e.add(static_cast<int>(a));
    return e >= 1.0;
  }

  // Max flow from the root to t (augmenting paths); returns the flow value and leaves the
  // residual-reachable set in S.
  double maxflow(const std::vector<double>& cap, int t, std::vector<char>& S) const
  {
    const std::size_t A = tail.size();
    std::vector<double> flow(A, 0.0);
    std::vector<std::vector<int>> outArcs(g.n + 1);
    for (std::size_t a = 0; a < A; ++a) outArcs[tail[a]].push_back(static_cast<int>(a));
    double total = 0;
    for (;;) {
      std::vector<int> pred(g.n + 1, -1);
      std::vector<char> seen(g.n + 1, 0);
      std::deque<int> q{root};
      seen[root] = 1;
      while (!q.empty() && !seen[t]) {
        int v = q.front();
        q.pop_front();
        for (int a : outArcs[v]) {
          const double res = cap[a] - flow[a] + flow[a ^ 1];
          if (res > 1e-9 && !seen[head[a]]) {
            seen[head[a]] = 1;
            pred[head[a]] = a;
            q.push_back(head[a]);
          }
        }
      }
      if (!seen[t] || total >= 1.0) {
        S = reach(cap, flow, 1e-9);
        return total;
      }
      double bottleneck = 1e18;
      for (int v = t; v != root; v = tail[pred[v]]) {
        const int a = pred[v];
        bottleneck = std::min(bottleneck, cap[a] - flow[a] + flow[a ^ 1]);
      }
      for (int v = t; v != root; v = tail[pred[v]]) {
        const int a = pred[v];
        // Cancel reverse flow first, then push forward.
        const double undo = std::min(flow[a ^ 1], bottleneck);
        flow[a ^ 1] -= undo;
        flow[a] += bottleneck - undo;
      }
      total += bottleneck;
    }
  }
};

struct SteinerLazy : mip::CandidateHandler {
  const SteinerCutModel& sm;
  explicit SteinerLazy(const SteinerCutModel& m) : sm(m) {}
  void check(mip::CandidateContext& ctx) override
  {
    std::vector<double> cap(ctx.point().begin(), ctx.point().begin() + sm.tail.size());
    for (auto& c : cap) c = c > 0.5 ? 1.0 : 0.0;
    std::vector<double> none(cap.size(), 0.0);
    auto S = sm.reach(cap, none, 0.5);
    for (int t : sm.g.terminals)
      if (!S[t]) {
        ctx.addLazy(sm.cutRow(S));
        return;
      }
  }
  std::unique_ptr<mip::CandidateHandler> forThread(int) const override { return std::make_unique<SteinerLazy>(sm); }
};

struct SteinerCuts : mip::CutHandler {
  const SteinerCutModel& sm;
  explicit SteinerCuts(const SteinerCutModel& m) : sm(m) {}
  void separate(mip::CutContext& ctx) override
  {
    std::vector<double> cap(ctx.point().begin(), ctx.point().begin() + sm.tail.size());
    std::vector<char> S;
    for (int t : sm.g.terminals) {
      if (t == sm.root) continue;
      if (sm.maxflow(cap, t, S) < 1.0 - 1e-4) ctx.addCut(sm.cutRow(S));
    }
  }
  std::unique_ptr<mip::CutHandler> forThread(int) const override { return std::make_unique<SteinerCuts>(sm); }
};

}  // namespace miptest

// Small models with known optima for the engine tests, and a brute-force oracle over the binaries.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "mip/Model.h"

namespace miptest {

// A random 0-1 program: minimise c.x with mixed <=/>= rows, small enough for enumeration.
struct Random01 {
  int n = 0;
  std::vector<double> c;
  struct R {
    std::vector<double> a;
    double lb, ub;
  };
  std::vector<R> rows;

  static Random01 make(unsigned seed, int n, int m)
  {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coef(-5, 9), cost(-10, 10);
    Random01 p;
    p.n = n;
    for (int j = 0; j < n; ++j) p.c.push_back(cost(rng));
    for (int i = 0; i < m; ++i) {
      R r;
      double sum = 0;
      for (int j = 0; j < n; ++j) {
        r.a.push_back(rng() % 3 == 0 ? 0.0 : coef(rng));
        sum += std::max(0.0, r.a.back());
      }
      if (i % 2 == 0) {
        r.lb = -1e30;
        r.ub = std::floor(sum * 0.45);
      } else {
        r.lb = std::floor(sum * 0.2);
        r.ub = 1e30;
      }
      p.rows.push_back(r);
    }
    return p;
  }

  void build(mip::Model& m, std::vector<mip::Col>& x) const
  {
    mip::LinExpr obj;
    for (int j = 0; j < n; ++j) {
      x.push_back(m.addBinary("x" + std::to_string(j)));
      obj.add(x[j], c[j]);
    }
    m.setObjective(obj);
    for (const auto& r : rows) {
      mip::LinExpr e;
      for (int j = 0; j < n; ++j)
        if (r.a[j] != 0) e.add(x[j], r.a[j]);
      m.addRow(e, r.lb <= -1e30 ? -mip::kInf : r.lb, r.ub >= 1e30 ? mip::kInf : r.ub);
    }
  }

  // Whether the 0/1 point of `mask` (bit j: x_j) keeps every row, and its value.
  bool feasible(long mask) const
  {
    for (const auto& r : rows) {
      double s = 0;
      for (int j = 0; j < n; ++j)
        if (mask >> j & 1) s += r.a[j];
      if (s < r.lb - 1e-9 || s > r.ub + 1e-9) return false;
    }
    return true;
  }
  double value(long mask) const
  {
    double v = 0;
    for (int j = 0; j < n; ++j)
      if (mask >> j & 1) v += c[j];
    return v;
  }

  // Every feasible point with its value, cheapest first (by enumeration).
  std::vector<std::pair<double, long>> sortedSolutions() const
  {
    std::vector<std::pair<double, long>> all;
    for (long mask = 0; mask < (1L << n); ++mask)
      if (feasible(mask)) all.emplace_back(value(mask), mask);
    std::sort(all.begin(), all.end());
    return all;
  }

  // Optimum by enumeration; +inf when infeasible.
  double bruteForce() const
  {
    double best = mip::kInf;
    for (long mask = 0; mask < (1L << n); ++mask)
      if (feasible(mask)) best = std::min(best, value(mask));
    return best;
  }
};

}  // namespace miptest

namespace miptest {

// Symmetric TSP on random points: x(i,j) per edge, degree rows only. Connectivity comes from
// handlers, so the model alone admits subtours.
struct Tsp {
  int n = 0;
  std::vector<std::vector<double>> d;
  std::vector<std::pair<int, int>> edges;

  static Tsp make(unsigned seed, int n)
  {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 100);
    std::vector<double> px(n), py(n);
    // Three clusters far apart: the degree rows alone then pick subtours.
    for (int i = 0; i < n; ++i) px[i] = u(rng) / 5 + 200 * (i % 3), py[i] = u(rng) / 5 + 90 * (i % 2);
    Tsp t;
    t.n = n;
    t.d.assign(n, std::vector<double>(n));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) t.d[i][j] = std::round(std::hypot(px[i] - px[j], py[i] - py[j]));
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) t.edges.emplace_back(i, j);
    return t;
  }

  void build(mip::Model& m) const
  {
    mip::LinExpr obj;
    std::vector<mip::LinExpr> deg(n);
    for (const auto& [i, j] : edges) {
      mip::Col c = m.addBinary("x(" + std::to_string(i) + "," + std::to_string(j) + ")");
      obj.add(c, d[i][j]);
      deg[i].add(c);
      deg[j].add(c);
    }
    m.setObjective(obj);
    for (int i = 0; i < n; ++i) m.addRow(deg[i] == 2.0, "deg(" + std::to_string(i) + ")");
  }

  // Components of the support graph (edges with value > eps); label per city.
  std::vector<int> components(const std::vector<double>& x, double eps) const
  {
    std::vector<int> comp(n, -1);
    int k = 0;
    for (int s = 0; s < n; ++s) {
      if (comp[s] >= 0) continue;
      std::vector<int> stack{s};
      comp[s] = k;
      while (!stack.empty()) {
        int v = stack.back();
        stack.pop_back();
        for (std::size_t e = 0; e < edges.size(); ++e) {
          if (x[e] <= eps) continue;
          int a = edges[e].first, b = edges[e].second;
          int w = a == v ? b : (b == v ? a : -1);
          if (w >= 0 && comp[w] < 0) {
            comp[w] = k;
            stack.push_back(w);
          }
        }
      }
      ++k;
    }
    return comp;
  }

  // sum of x over edges leaving the component `label` >= 2.
  mip::Range subtourRow(const std::vector<int>& comp, int label) const
  {
    mip::LinExpr e;
    for (std::size_t k = 0; k < edges.size(); ++k)
      if ((comp[edges[k].first] == label) != (comp[edges[k].second] == label)) e.add(static_cast<int>(k));
    return e >= 2.0;
  }

  // Held-Karp optimum.
  double optimum() const
  {
    const int full = 1 << n;
    std::vector<double> dp(static_cast<std::size_t>(full) * n, 1e18);
    dp[1 * n + 0] = 0;
    for (int mask = 1; mask < full; mask += 2)
      for (int v = 0; v < n; ++v) {
        double cur = dp[static_cast<std::size_t>(mask) * n + v];
        if (cur >= 1e18) continue;
        for (int w = 0; w < n; ++w)
          if (!(mask >> w & 1)) {
            double& nx = dp[static_cast<std::size_t>(mask | 1 << w) * n + w];
            nx = std::min(nx, cur + d[v][w]);
          }
      }
    double best = 1e18;
    for (int v = 1; v < n; ++v) best = std::min(best, dp[static_cast<std::size_t>(full - 1) * n + v] + d[v][0]);
    return best;
  }
};

}  // namespace miptest

namespace miptest {

// Multi-dimensional knapsack with correlated weights: a tree-heavy 0-1 program.
inline void hardKnapsack(mip::Model& mo, int n, int m, unsigned seed)
{
  std::mt19937 rng(seed);
  std::vector<std::vector<double>> w(m, std::vector<double>(n));
  std::vector<mip::Col> x;
  mip::LinExpr obj;
  for (int j = 0; j < n; ++j) x.push_back(mo.addBinary());
  for (int j = 0; j < n; ++j) {
    double s = 0;
    for (int i = 0; i < m; ++i) {
      w[i][j] = 1 + rng() % 1000;
      s += w[i][j];
    }
    obj.add(x[j], -(s / m + rng() % 100));
  }
  mo.setObjective(obj);
  for (int i = 0; i < m; ++i) {
    mip::LinExpr e;
    double t = 0;
    for (int j = 0; j < n; ++j) {
      e.add(x[j], w[i][j]);
      t += w[i][j];
    }
    mo.addRow(e <= std::floor(t / 2));
  }
}

}  // namespace miptest

// The rows the exact solver takes from the prize-collecting dual ascent, checked against every
// tree of small instances with many ties (uniform weights and prizes, split edges): no row cuts
// off a tree, the ascent's bound is at most the optimum, and whole runs end at the optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <queue>
#include <sstream>
#include <string>
#include <vector>

#include "bnc/PCSTPSolver.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "tests/bnc/QuietSolverTest.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "utility/ProgramOptions.h"

using htest::Edges;
using vgraph::edge;
using vgraph::node;

namespace {

struct Shape {
  const char* name;
  unsigned seed;
  int n, m;
  bool split;           // every edge becomes two of half its weight through a new node of prize 0
  bool prizeEverywhere;  // prize on every node, else on every other one
  bool rooted;
};

// Uniform weights 2 (1 on split edges) and uniform prizes 3: many trees of equal value.
std::unique_ptr<STPInstance> build(const Shape& s) {
  Edges edges = htest::randomGraph(s.seed, s.n, s.m, 1);
  int n = s.n;
  if (s.split) {
    Edges halves;
    for (const auto& [u, v, w] : edges) {
      const int mid = n++;
      halves.emplace_back(u, mid, 1.0);
      halves.emplace_back(mid, v, 1.0);
    }
    edges = halves;
  } else {
    for (auto& e : edges) std::get<2>(e) = 2.0;
  }
  std::vector<double> prizes(static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < s.n; ++i) {
    if (s.prizeEverywhere || i % 2 == 0) prizes[static_cast<std::size_t>(i)] = 3.0;
  }
  return htest::buildInstance(n, edges, {}, prizes, s.rooted ? 0 : -1);
}

// Every connected node set of the working graph (its root left out) as a bit mask over `real`,
// with the value of its cheapest spanning tree plus the prizes outside.
struct Trees {
  std::vector<node> real;
  std::map<int, int> pos;  // node index -> bit
  std::vector<unsigned> sets;
  std::vector<double> values;
  double optimum = std::numeric_limits<double>::infinity();
};

Trees allTrees(const DiGraph& g) {
  Trees t;
  for (node v : g.graph.nodes) {
    if (v != g.root) t.real.push_back(v);
  }
  const int n = static_cast<int>(t.real.size());
  for (int i = 0; i < n; ++i) t.pos[t.real[static_cast<std::size_t>(i)]->index()] = i;
  std::map<int, int>& pos = t.pos;
  for (unsigned mask = 1; mask < (1u << n); ++mask) {
    if (g.rooted && !(mask >> pos[g.fixedRoot->index()] & 1u)) continue;
    // Prim's tree over the arcs inside the set; a set it does not span is not connected.
    int first = 0;
    while (!(mask >> first & 1u)) ++first;
    unsigned in = 1u << first;
    double weight = 0.0;
    for (;;) {
      double best = std::numeric_limits<double>::infinity();
      int next = -1;
      for (edge a : g.graph.edges) {
        if (a->source() == g.root) continue;
        const int u = pos[a->source()->index()];
        const int v = pos[a->target()->index()];
        if ((in >> u & 1u) && !(in >> v & 1u) && (mask >> v & 1u) && g.arcWeight[a] < best) {
          best = g.arcWeight[a];
          next = v;
        }
      }
      if (next < 0) break;
      in |= 1u << next;
      weight += best;
    }
    if (in != mask) continue;
    double value = weight + g.fixedCost;
    for (int i = 0; i < n; ++i) {
      if (!(mask >> i & 1u)) value += g.nodePrize[t.real[static_cast<std::size_t>(i)]];
    }
    t.sets.push_back(mask);
    t.values.push_back(value);
    t.optimum = std::min(t.optimum, value);
  }
  return t;
}

// True when some arborescence of the set, hung from the root by r->top, leaves the row
// sum x(arcs) - y(head) >= 0 unmet: the head is in the set, r->top is not in the row, and the
// arcs outside the row reach the whole set from top.
bool cutsOff(const DiGraph& g, const Trees& t, unsigned mask, node top, const std::map<int, double>& coef) {
  const auto inRow = [&](edge a) { return g.xVars[a] >= 0 && coef.count(g.xVars[a]) && coef.at(g.xVars[a]) > 0; };
  const std::map<int, int>& pos = t.pos;
  node head = nullptr;
  for (node v : t.real) {
    if (g.yVars[v] >= 0 && coef.count(g.yVars[v]) && coef.at(g.yVars[v]) < 0) head = v;
  }
  if (head == nullptr || !(mask >> pos.at(head->index()) & 1u)) return false;
  const edge rootArc = g.getArcByNodes(g.root, top);
  if (rootArc == nullptr || inRow(rootArc)) return false;
  unsigned reached = 1u << pos.at(top->index());
  std::queue<node> open;
  open.push(top);
  while (!open.empty()) {
    const node u = open.front();
    open.pop();
    for (vgraph::adjEntry adj : u->adjEntries) {
      const edge a = adj->theEdge();
      if (a->source() != u || a->target() == g.root || inRow(a)) continue;
      const int v = pos.at(a->target()->index());
      if (!(mask >> v & 1u) || (reached >> v & 1u)) continue;
      reached |= 1u << v;
      open.push(a->target());
    }
  }
  return reached == mask;
}

class PrizeCuts : public btest::QuietSolverTest {};

const Shape kShapes[] = {
    {"sparse", 1, 9, 12, false, true, false},    {"sparse half prizes", 2, 9, 13, false, false, false},
    {"dense", 3, 8, 16, false, true, false},     {"dense half prizes", 4, 9, 20, false, false, false},
    {"split", 5, 6, 8, true, true, false},       {"split half prizes", 6, 6, 9, true, false, false},
    {"rooted", 7, 9, 14, false, true, true},     {"rooted half prizes", 8, 9, 14, false, false, true},
    {"rooted split", 9, 6, 8, true, false, true},
};

std::string describe(const Shape& s) {
  std::ostringstream o;
  o << s.name << " (seed " << s.seed << ")";
  return o.str();
}

}  // namespace

// Every row holds at every tree of the model (each top it may hang from), and the bound is at
// most the optimum.
TEST_F(PrizeCuts, RowsKeepEveryTree) {
  for (const Shape& shape : kShapes) {
    const std::string what = describe(shape);
    auto inst = build(shape);
    DiGraph& g = inst->digraph;
    PCSTPSolver solver(inst.get());
    solver.verbose = false;
    solver.writeStatistics = false;
    g.buildCompactVariableIndex();
    const double bound = solver.solvePrizeDA();
    ASSERT_FALSE(solver.prizeCuts.empty()) << what;
    const Trees trees = allTrees(g);
    EXPECT_LE(bound + g.fixedCost, trees.optimum + 1e-9) << what;
    EXPECT_GT(bound, 0.0) << what;

    solver.createModel();
    const int before = solver.model->numRows();
    solver.addPrizeCuts();
    ASSERT_GT(solver.model->numRows(), before) << what;
    std::vector<node> tops;
    for (node v : trees.real) {
      if (g.getArcByNodes(g.root, v) != nullptr) tops.push_back(v);
    }
    for (int i = before; i < solver.model->numRows(); ++i) {
      const mip::Row r = solver.model->rowAt(i);
      ASSERT_EQ(solver.model->rowLower(r), 0.0) << what;
      std::map<int, double> coef;
      for (const auto& [c, a] : solver.model->rowEntries(r)) coef[c] = a;
      for (std::size_t k = 0; k < trees.sets.size(); ++k) {
        for (node top : tops) {
          ASSERT_FALSE(cutsOff(g, trees, trees.sets[k], top, coef))
              << what << ": row " << i << " cuts off the tree on node set " << trees.sets[k] << " (value "
              << trees.values[k] << ", optimum " << trees.optimum << ") hung from node " << top->index();
        }
      }
    }
  }
}

// Whole runs with the rows, on the arc-and-node model, end at the optimum, proven.
TEST_F(PrizeCuts, RunsReachTheOptimum) {
  for (const Shape& shape : kShapes) {
    for (const int threads : {1, 3}) {
      htest::ParamsGuard guard;
      params.ymodel = 0;
      params.mipDa = true;
      params.threads = threads;
      const std::string what = describe(shape) + " threads " + std::to_string(threads);
      auto inst = build(shape);
      const double optimum = allTrees(inst->digraph).optimum;
      const btest::SolveOutcome out = btest::solveQuietly(*inst);
      ASSERT_TRUE(out.valid) << what;
      EXPECT_NEAR(out.objective, optimum, 1e-9) << what;
      EXPECT_NEAR(out.bound, optimum, 1e-9) << what;
    }
  }
}

// Option mip.da switches the ascent: without it the run takes neither its bound nor its rows,
// as on Steiner tree instances; with it both.
TEST_F(PrizeCuts, DualAscentFollowsItsOption) {
  for (const bool on : {false, true}) {
    htest::ParamsGuard guard;
    params.mipDa = on;
    auto inst = build(kShapes[0]);
    inst->digraph.buildCompactVariableIndex();
    PCSTPSolver solver(inst.get());
    solver.verbose = false;
    solver.writeStatistics = false;
    const double bound = solver.solveDA();
    if (on) {
      EXPECT_GT(bound, 0.0);
      EXPECT_FALSE(solver.prizeCuts.empty());
    } else {
      EXPECT_EQ(bound, 0.0);
      EXPECT_TRUE(solver.prizeCuts.empty());
      EXPECT_FALSE(solver.daBound < std::numeric_limits<double>::max());
    }
  }
}

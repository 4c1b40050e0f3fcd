// Symmetry rows of the node-only model: whole solves of symmetric uniform instances reach the
// Dreyfus-Wagner optimum, proven, with the rows and without, on one thread and four; and every
// tree of a small symmetric instance, mapped by leadingPoint, is still a tree of the same size
// that meets every row of the model (so the engine accepts starts and proposals).
#include <gtest/gtest.h>

#include <algorithm>
#include <queue>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bnc/PCSTPSolver.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "tests/bnc/QuietSolverTest.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "tests/support/DreyfusWagner.h"
#include "utility/ProgramOptions.h"

using htest::Edges;
using vgraph::node;

namespace {

class Symmetry : public btest::QuietSolverTest {};

struct Shape {
  std::string name;
  int n;
  Edges edges;
  std::vector<int> terminals;
  bool symmetric = true;  // known to have automorphisms moving Steiner nodes (random cubes: unknown)
};

// A root joined to the seven points of the Fano plane, seven Steiner nodes each joined to the four
// points off one line, and seven terminals, each joined to the nodes of the four lines avoiding
// one point: one block of the covering structure of the integrality-gap instances.
Shape fanoGadget() {
  const int lines[7][3] = {{0, 1, 2}, {0, 3, 4}, {0, 5, 6}, {1, 3, 5}, {1, 4, 6}, {2, 3, 6}, {2, 4, 5}};
  auto onLine = [&](int l, int p) { return lines[l][0] == p || lines[l][1] == p || lines[l][2] == p; };
  Shape s{"FanoGadget", 22, {}, {0}};
  for (int p = 0; p < 7; ++p) s.edges.emplace_back(0, 1 + p, 1.0);
  for (int l = 0; l < 7; ++l) {
    for (int p = 0; p < 7; ++p) {
      if (!onLine(l, p)) s.edges.emplace_back(1 + p, 8 + l, 1.0);
    }
  }
  for (int p = 0; p < 7; ++p) {
    s.terminals.push_back(15 + p);
    for (int l = 0; l < 7; ++l) {
      if (!onLine(l, p)) s.edges.emplace_back(8 + l, 15 + p, 1.0);
    }
  }
  return s;
}

Shape hypercube(int d, int t, unsigned seed) {
  std::mt19937 rng(seed);
  Shape s{"Cube" + std::to_string(d) + "_" + std::to_string(seed), 1 << d, {}, {}, false};
  for (int u = 0; u < s.n; ++u) {
    for (int b = 0; b < d; ++b) {
      if (u < (u ^ (1 << b))) s.edges.emplace_back(u, u ^ (1 << b), 1.0);
    }
  }
  std::vector<int> nodes(static_cast<std::size_t>(s.n));
  for (int i = 0; i < s.n; ++i) nodes[static_cast<std::size_t>(i)] = i;
  std::shuffle(nodes.begin(), nodes.end(), rng);
  s.terminals.assign(nodes.begin(), nodes.begin() + t);
  std::sort(s.terminals.begin(), s.terminals.end());
  return s;
}

Shape grid(int w, int h) {
  Shape s{"Grid" + std::to_string(w) + "x" + std::to_string(h), w * h, {}, {0, w - 1, w * h - w, w * h - 1}};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (x + 1 < w) s.edges.emplace_back(y * w + x, y * w + x + 1, 1.0);
      if (y + 1 < h) s.edges.emplace_back(y * w + x, (y + 1) * w + x, 1.0);
    }
  }
  return s;
}

// The complete graph K7 with three terminals; a wheel with six spokes and alternate rim terminals.
Shape complete7() {
  Shape s{"Complete7", 7, {}, {0, 1, 2}};
  for (int u = 0; u < 7; ++u) {
    for (int v = u + 1; v < 7; ++v) s.edges.emplace_back(u, v, 1.0);
  }
  return s;
}
Shape wheel6() {
  Shape s{"Wheel6", 7, {}, {1, 3, 5}};
  for (int i = 1; i <= 6; ++i) {
    s.edges.emplace_back(0, i, 1.0);
    s.edges.emplace_back(i, i % 6 + 1, 1.0);
  }
  return s;
}

std::vector<Shape> shapes() {
  return {fanoGadget(), hypercube(4, 6, 1), hypercube(4, 9, 2), hypercube(5, 10, 3), grid(4, 4), complete7(), wheel6()};
}

}  // namespace

TEST_F(Symmetry, SymmetricInstancesKeepTheOptimum) {
  for (const Shape& shape : shapes()) {
    const double opt = vtest::dreyfusWagner(shape.n, shape.edges, shape.terminals);
    for (int threads : {1, 4}) {
      for (bool rows : {true, false}) {
        htest::ParamsGuard g;
        params.ymodel = 1;
        params.threads = threads;
        params.mipSymmetry = rows;
        auto inst = htest::buildInstance(shape.n, shape.edges, shape.terminals);
        PCSTPSolver solver(inst.get());
        btest::runQuietly(solver);
        const Solution tree = solver.getSolution();
        std::ostringstream what;
        what << shape.name << " threads " << threads << " rows " << rows;
        if (!rows) EXPECT_EQ(solver.symmetry, nullptr) << what.str();
        if (rows && shape.symmetric && solver.mipSolver) EXPECT_NE(solver.symmetry, nullptr) << what.str();
        ASSERT_TRUE(tree.valid) << what.str();
        EXPECT_NEAR(tree.objective, opt, 1e-6) << what.str();
        EXPECT_NEAR(tree.bound, opt, 1e-6) << what.str() << " (not proven)";
      }
    }
  }
}

// Every Steiner-node set of the Fano gadget that connects the terminals, mapped onto the kept
// member of its class: the same number of nodes, still connecting the terminals, and every model
// row met.
TEST_F(Symmetry, MappedTreesMeetEveryRow) {
  const Shape shape = fanoGadget();
  params.ymodel = 1;
  auto inst = htest::buildInstance(shape.n, shape.edges, shape.terminals);
  PCSTPSolver solver(inst.get());
  solver.verbose = false;
  solver.writeStatistics = false;
  solver.createModelY();
  ASSERT_NE(solver.symmetry, nullptr);
  const DiGraph& g = *solver.graph;
  const mip::Model& model = *solver.model;
  const int n = static_cast<int>(solver.nodeVars.size());
  std::vector<node> byIndex(static_cast<std::size_t>(n), nullptr);
  for (node v : g.graph.nodes) byIndex[static_cast<std::size_t>(g.nodeVarIndex[v])] = v;
  std::vector<int> steiner;
  for (int i = 0; i < n; ++i) {
    if (!g.isTerminal[byIndex[static_cast<std::size_t>(i)]]) steiner.push_back(i);
  }
  ASSERT_LE(steiner.size(), 20U);

  // The chosen nodes (point > 0.5) induce a connected graph holding every terminal.
  auto connectsTerminals = [&](const std::vector<double>& point) {
    auto in = [&](int i) { return point[static_cast<std::size_t>(solver.nodeVars[static_cast<std::size_t>(i)])] > 0.5; };
    std::vector<bool> seen(static_cast<std::size_t>(n), false);
    std::queue<node> queue;
    queue.push(g.root);
    seen[static_cast<std::size_t>(g.nodeVarIndex[g.root])] = true;
    while (!queue.empty()) {
      node v = queue.front();
      queue.pop();
      for (vgraph::adjEntry adj : v->adjEntries) {
        node w = adj->twinNode();
        const auto wi = static_cast<std::size_t>(g.nodeVarIndex[w]);
        if (!seen[wi] && in(static_cast<int>(wi))) {
          seen[wi] = true;
          queue.push(w);
        }
      }
    }
    for (int i = 0; i < n; ++i) {
      if (g.isTerminal[byIndex[static_cast<std::size_t>(i)]] && !seen[static_cast<std::size_t>(i)]) return false;
    }
    return true;
  };

  int trees = 0;
  int moved = 0;
  for (unsigned mask = 0; mask < (1U << steiner.size()); ++mask) {
    std::vector<double> point(static_cast<std::size_t>(model.numCols()), 0.0);
    for (int i = 0; i < n; ++i) {
      if (g.isTerminal[byIndex[static_cast<std::size_t>(i)]]) point[static_cast<std::size_t>(solver.nodeVars[static_cast<std::size_t>(i)])] = 1.0;
    }
    for (std::size_t k = 0; k < steiner.size(); ++k) {
      if ((mask >> k) & 1U) point[static_cast<std::size_t>(solver.nodeVars[static_cast<std::size_t>(steiner[k])])] = 1.0;
    }
    if (!connectsTerminals(point)) continue;
    ++trees;
    const std::vector<double> before = point;
    solver.leadingPoint(point);
    if (point != before) ++moved;
    EXPECT_EQ(std::count(point.begin(), point.end(), 1.0), std::count(before.begin(), before.end(), 1.0)) << mask;
    EXPECT_TRUE(connectsTerminals(point)) << mask;
    for (int r = 0; r < model.numRows(); ++r) {
      const mip::Row row = model.rowAt(r);
      double activity = 0.0;
      for (auto [c, a] : model.rowEntries(row)) activity += a * point[static_cast<std::size_t>(c)];
      EXPECT_GE(activity, model.rowLower(row) - 1e-9) << "set " << mask << " row " << model.displayName(row);
      EXPECT_LE(activity, model.rowUpper(row) + 1e-9) << "set " << mask << " row " << model.displayName(row);
    }
  }
  EXPECT_GT(trees, 0);
  EXPECT_GT(moved, 0) << "no tree needed mapping: the rows were never tested against a real move";
}

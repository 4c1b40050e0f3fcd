// Small instances with model columns, every tree of them as a point of the arc-and-node model,
// and random points, for checking that separated rows are violated and valid.
#pragma once

#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bnc/PCSTPSolver.h"
#include "mip/LinExpr.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "utility/ProgramOptions.h"

namespace septest {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Restores the options after a test; no random terminal order, so runs are reproducible.
struct Quiet : htest::ParamsGuard {
  Quiet() { params.pcstpSeparationPerturbe = false; }
};

// Columns of a row with their coefficients (duplicates summed).
inline std::map<int, double> coefs(const mip::Range& r) {
  std::map<int, double> out;
  for (auto [col, a] : r.expr.merged()) out[col] = a;
  return out;
}

// An instance, its solver and the columns of the arc-and-node model: y of node v at its compact
// index, x of arc a at (node count + compact arc index), as the model builder lays them out.
struct Case {
  std::unique_ptr<STPInstance> inst;
  std::unique_ptr<PCSTPSolver> solver;
  DiGraph* g = nullptr;
  int numCols = 0;

  vgraph::node node(int id) const { return g->nodes[static_cast<std::size_t>(id)]; }
  vgraph::edge arc(int tail, int head) const;
  int x(int tail, int head) const { return g->xVars[arc(tail, head)]; }
  int y(int id) const { return g->yVars[node(id)]; }
  // A point with every column 0 and the root's y at 1.
  std::vector<double> zero() const;
};

// STP when prizes is empty, else prize-collecting (rooted when root >= 0).
Case makeCase(int n, const htest::Edges& edges, const std::vector<int>& terminals,
              const std::vector<double>& prizes = {}, int root = -1);

// Every feasible solution of the arc-and-node model as a point: trees oriented away from the
// root; unrooted prize-collecting trees hold a terminal and hang from the root by the arc to
// their first terminal in terminal-list order (the asymmetry the model imposes).
// optimalShape: keep only trees without non-terminal leaves and without a neighbour whose prize
// exceeds the edge to it (the trees the flow-balance and two-cycle rows must keep).
std::vector<std::vector<double>> allTrees(const Case& c, bool optimalShape = false);

// Amount by which the point violates the row (<= 0 when it holds).
double violation(const mip::Range& r, const std::vector<double>& p);

// Random fractional point: x in [0, 1] (multiples of 1/16) with arcs into the root 0, y of a
// node the sum of its in-arcs capped at 1, the root's y 1; root arcs of an unrooted
// prize-collecting graph sum to at most 1.
std::vector<double> randomPoint(const Case& c, std::mt19937& rng);
// Random integer point that keeps the model's degree rows: every chosen node has one in-arc from
// a chosen node (the root's out-degree is 1 on prize-collecting graphs); may hold cycles.
std::vector<double> randomIntegerPoint(const Case& c, std::mt19937& rng);
// True when the integer point is a tree (every chosen node reached from the root by chosen arcs).
bool isTree(const Case& c, const std::vector<double>& p);
// True when a terminal with y 1 is not reached from the root by arcs at 1.
bool terminalCutOff(const Case& c, const std::vector<double>& p);

// Random connected instance: STP (kind 0), unrooted PCSTP (1) or rooted PCSTP (2).
Case randomCase(std::mt19937& rng, int kind, int n, int m);

std::string describe(const mip::Range& r);

}  // namespace septest

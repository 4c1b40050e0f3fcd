#include "bnc/RootPathFixing.h"

#include <algorithm>
#include <cmath>

#include "bnc/PCSTPSolver.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "reductions/STPReduction.h"
#include "utility/ProgramOptions.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

namespace {

constexpr int kLargeGraphArcs = 2000;  // the least working-graph arcs at level 1

double columnValue(const std::vector<double>& reduced, int c)
{
  return c >= 0 && c < static_cast<int>(reduced.size()) ? reduced[static_cast<std::size_t>(c)] : 0.0;
}

}  // namespace

std::vector<int> rootPathFixColumns(const DiGraph& g, const std::vector<double>& reduced, double bound, double error,
                                    double incumbent)
{
  std::vector<int> out;
  if (!std::isfinite(bound) || !std::isfinite(incumbent) || g.root == nullptr) return out;
  vgraph::EdgeArray<double> rc(g.graph, 0.0);
  for (edge a : g.graph.edges) {
    const double own = columnValue(reduced, g.xVars[a]);
    const double head = columnValue(reduced, g.yVars[a->target()]);
    rc[a] = std::max(0.0, own) + std::max(0.0, head);
  }
  // The tests are strict; the bound comes down by its own rounding error and by a relative
  // margin that covers the sums of reduced costs along the paths.
  const double lower = bound - error - 1e-9 * (std::fabs(bound) + std::fabs(incumbent) + 1.0);
  if (!(lower < incumbent)) {
    // No tree is cheaper than the incumbent by the bound alone; the search ends on its own.
    return out;
  }
  STPReduction red(&g);
  red.arcPaths = true;
  red.reduce(rc, nullptr, lower, incumbent);
  for (node v : red.reducedNodes()) {
    if (g.yVars[v] >= 0) out.push_back(g.yVars[v]);
    for (adjEntry adj : v->adjEntries)
      if (g.xVars[adj->theEdge()] >= 0) out.push_back(g.xVars[adj->theEdge()]);
  }
  for (edge a : red.reducedEdges())
    if (g.xVars[a] >= 0) out.push_back(g.xVars[a]);
  return out;
}

std::vector<char> rootFixedEdges(const DiGraph& g, const std::vector<int>& zeroColumns)
{
  std::vector<char> zero;
  for (int c : zeroColumns) {
    if (c < 0) continue;
    if (static_cast<std::size_t>(c) >= zero.size()) zero.resize(static_cast<std::size_t>(c) + 1, 0);
    zero[static_cast<std::size_t>(c)] = 1;
  }
  int bound = 0;
  for (edge a : g.graph.edges) {
    if (const edge e = g.arcToEdge.get(a)) bound = std::max(bound, e->index() + 1);
  }
  std::vector<int> open(static_cast<std::size_t>(bound), 0);
  std::vector<int> shut(static_cast<std::size_t>(bound), 0);
  for (edge a : g.graph.edges) {
    const edge e = g.arcToEdge.get(a);
    if (e == nullptr || a->target() == g.root) continue;
    const std::size_t i = static_cast<std::size_t>(e->index());
    ++open[i];
    const int c = g.xVars[a];
    if (c >= 0 && static_cast<std::size_t>(c) < zero.size() && zero[static_cast<std::size_t>(c)] != 0) ++shut[i];
  }
  std::vector<char> out(static_cast<std::size_t>(bound), 0);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = open[i] > 0 && shut[i] == open[i] ? 1 : 0;
  return out;
}

bool rootPathFixingActs(const DiGraph& g)
{
  const int level = params.mipRootpathfix;
  return level >= 2 || (level == 1 && g.graph.numberOfEdges() >= kLargeGraphArcs);
}

std::vector<int> RootPathFixing::zeroColumns(const mip::RootReducedCosts& in)
{
  PCSTPSolver& s = solver_;
  const int level = params.mipRootpathfix;
  if (level == 0) return {};
  if (s.heuristicMode || s.recombination || s.perturbation || s.localBranchingActive) return {};
  if (s.modelKind != PCSTPSolver::ModelKind::ArcNode || s.graph->prizeCollecting ||
      s.instance->problemType != toInt(ProblemType::STP))
    return {};
  if (!rootPathFixingActs(*s.graph)) return {};
  // Below the dual ascent's bound the LP's tests find little that the ascent's did not (the LP
  // started from the ascent's cuts carries much the same reduced costs): level 1 waits for the
  // LP's bound to pass it.
  if (level == 1 && in.bound - in.error <= s.reductionBound) return {};
  std::vector<int> zero = rootPathFixColumns(*s.graph, in.reduced, in.bound, in.error, in.incumbent);
  // Kept only for a search that may stop at its root to go on without them (the search by pieces).
  if (s.rootRestartShare > 0.0) s.rootZeroColumns.insert(s.rootZeroColumns.end(), zero.begin(), zero.end());
  return zero;
}

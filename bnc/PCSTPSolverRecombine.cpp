// The exact solver's restrictions of the model to a part of the working graph: recombination
// (a search on the union of known trees, everything else switched off for its duration) and
// bound-based reduction (nodes and arcs proven useless hidden for good, their columns fixed).
#include <iostream>
#include <utility>
#include <vector>

#include "bnc/PCSTPSolver.h"
#include "bnc/RestrictedSearch.h"
#include "model/DiGraph.h"
#include "model/Solution.h"
#include "reductions/STPReduction.h"
#include "utility/ProgramOptions.h"
#include "utility/Timer.h"

using vgraph::edge;
using vgraph::node;

namespace {

// Gives the arc of the opposite direction, or the arc itself when the graph has none, so an edge
// is treated as a whole even where it has only one direction.
edge reverseOrSelf(const DiGraph& g, edge a) {
  const edge r = g.getOppositeArc(a);
  return r != nullptr ? r : a;
}

// The arcs and nodes a recombination switched off, with the upper bounds their columns had, so
// that they come back exactly as they were (arcs in hiding order).
struct SwitchedOff {
  // Each hidden arc with the upper bound its column had; 0.0 stands for an arc without a column or
  // a model without arc columns, and restoring leaves such an arc's bound alone.
  std::vector<std::pair<edge, double>> arcs;
  std::vector<std::pair<node, double>> nodes;
};

}  // namespace

// Restricts the model to the arcs of the feasible trees in the list, hides all others, and runs a
// feasibility-minded search from the cheapest of those trees; returns true only when the
// incumbent's objective dropped.
bool PCSTPSolver::recombine(std::vector<Solution*>& solutions) {
  Timer watch(true);
  std::cout << "Number of stored solutions for recombine: " << solutions.size() << std::endl;
  if (solutions.empty()) {
    std::cout << "POOL EMPTY" << std::endl;
    return false;
  }
  if (!mipSolver) return false;
  DiGraph& g = *graph;
  const bool pc = g.prizeCollecting;
  // True means the arc will be hidden; an arc kept by any tree is cleared in both directions, so a
  // marked arc is one no tree touches.
  vgraph::EdgeArray<bool> marked(g.graph, true);
  const double before = incumbent->objective;

  Solution* best = nullptr;
  for (std::size_t i = 0; i < solutions.size(); ++i) {
    Solution* s = solutions[i];
    if (s == nullptr || !s->isFeasible()) continue;
    std::cout << "sol " << i << ": " << s->objective << std::endl;
    for (edge a : g.graph.edges) {
      // Root arcs are skipped here because every arc at the root is kept further down anyway.
      if (pc && a->source() == g.root) continue;
      const edge r = reverseOrSelf(g, a);
      bool keep = false;
      // Type 0 keeps an edge when either direction carries flow; type 1 keeps every arc whose two
      // ends the tree holds, so type 1 can keep arcs that tree does not use.
      if (params.recombineType == 0) keep = s->x[a] != 0.0 || s->x[r] != 0.0;
      if (params.recombineType == 1) keep = s->y[a->source()] > 0.5 && s->y[a->target()] > 0.5;
      if (keep) marked[a] = marked[r] = false;
    }
    if (best == nullptr || s->objective < best->objective) best = s;
  }
  // No feasible tree in the list: there is nothing to recombine around.
  if (best == nullptr) {
    std::cout << "no feasible solution to recombine" << std::endl;
    return false;
  }
  std::cout << "best " << best->objective << std::endl;
  // With prizes the tree may hang from any node, so every arc at the root stays whatever the trees
  // used.
  if (pc) {
    for (edge a : g.graph.edges) {
      if (a->source() == g.root || a->target() == g.root) marked[a] = false;
    }
  }

  recombination = true;
  EngineStateGuard engineState(*this);
  SwitchedOff off;
  const bool arcColumns = modelKind == ModelKind::ArcNode;
  std::vector<edge> toHide;
  for (edge a : g.graph.edges) {
    if (marked[a]) toHide.push_back(a);
  }
  for (edge a : toHide) {
    const int col = g.xVars[a];
    off.arcs.emplace_back(a, arcColumns && col >= 0 ? model->upper(col) : 0.0);
    if (arcColumns && col >= 0) model->setUpper(col, 0.0);
    g.graph.hideEdge(a);
  }
  // A node left with no arc cannot be in any tree of the restricted graph, so its y column is set
  // to 0 and its old bound is kept.
  for (node v : g.graph.nodes) {
    if (v->indeg() + v->outdeg() != 0 || g.yVars[v] < 0) continue;
    off.nodes.emplace_back(v, model->upper(g.yVars[v]));
    model->setUpper(g.yVars[v], 0.0);
  }
  std::cout << "edges hidden " << off.arcs.size() << std::endl;
  std::cout << "nodes fixed " << off.nodes.size() << std::endl;

  // Everything switched off comes back however the search ends.
  auto switchOn = [&] {
    for (const auto& [a, upper] : off.arcs) {
      const int col = g.xVars[a];
      if (arcColumns && col >= 0) model->setUpper(col, upper);
      g.graph.restoreEdge(a);
    }
    for (const auto& [v, upper] : off.nodes) model->setUpper(g.yVars[v], upper);
    off = {};
    recombination = false;
  };
  try {
    mipSolver->params().emphasis = mip::Emphasis::Feasibility;
    if (limitNextSearch(*this, mip::kInf)) solveILP(best, false);
  } catch (...) {
    switchOn();
    throw;
  }
  engineState.restore();
  switchOn();

  watch.stop();
  watch.registerTime(TIME_RECOMBINE);
  // Minimisation: a positive gain means the search found a cheaper tree.
  recombinationGain = before - incumbent->objective;
  std::cout << "BEST before Recomb " << before << std::endl;
  std::cout << "BEST " << incumbent->objective << std::endl;
  return recombinationGain > 0;
}

// Nodes and arcs the reduction proves useless under the reduced costs are marked removed for good;
// a removed node takes every arc at it. Returns true only when a newly removed arc exists.
bool PCSTPSolver::boundBasedReduce() {
  std::cout << "--------------------- DO BOUND-BASED REDUCTIONS" << std::endl;
  std::cout << "dared " << reductionBound << " " << incumbent->objective << std::endl;
  DiGraph& g = *graph;
  STPReduction reduction(graph);
  reduction.reduce(reducedCosts, nullptr, reductionBound, incumbent->objective);
  const vgraph::List<node> nodes = reduction.reducedNodes();
  const vgraph::List<edge> arcs = reduction.reducedEdges();
  std::cout << "nodes " << nodes.size() << std::endl;
  std::cout << "edges " << arcs.size() << std::endl;

  std::vector<edge> toHide;
  auto take = [&](edge a) {
    // Arcs already removed, or reached twice through both their ends, are collected only once.
    if (arcRemoved[a]) return;
    arcRemoved[a] = true;
    toHide.push_back(a);
  };
  for (node v : nodes) {
    if (nodeRemoved[v]) continue;
    nodeRemoved[v] = true;
    for (vgraph::adjEntry adj : v->adjEntries) take(adj->theEdge());
  }
  for (edge a : arcs) take(a);

  std::cout << "num " << nodes.size() << std::endl;
  std::cout << "numE " << arcs.size() << std::endl;
  for (edge a : toHide) {
    // An arc may already be hidden, for example by an earlier step.
    if (!a->isHidden()) g.graph.hideEdge(a);
  }
  std::cout << "cnt " << toHide.size() << std::endl;
  return !toHide.empty();
}

// Fixes to 0 the columns of every node and arc marked removed; arcs or nodes without a column
// (index below 0) are skipped.
void PCSTPSolver::fixHide() {
  if (!model) return;
  const DiGraph& g = *graph;
  for (edge a : g.graph.edges) {
    if (arcRemoved[a] && g.xVars[a] >= 0) model->setUpper(g.xVars[a], 0.0);
  }
  for (node v : g.graph.nodes) {
    if (nodeRemoved[v] && g.yVars[v] >= 0) model->setUpper(g.yVars[v], 0.0);
  }
}

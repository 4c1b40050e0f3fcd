// Symmetry rows of the node-only model.
//
// On instances built from copies of one gadget, the branch-and-bound tree explores every
// symmetric copy of a subtree again: trees that an automorphism of the working graph maps onto
// each other have the same cost, and the LP cannot tell them apart. The automorphisms that keep
// the terminals (uniform weights: every edge costs the same) form a group; along its stabilizer
// chain (base points b1, b2, ... among the Steiner nodes) the rows y(b_k) >= y(j), j in the orbit
// of b_k under the automorphisms fixing b1..b_(k-1), keep in every class of symmetric trees the
// one that is greatest in the lexicographic order listing b1, b2, ... first: no optimum is lost.
// Trees found outside the engine (start heuristics, the heuristic handler) are mapped onto their
// class's kept tree before the engine sees them.
//
// Reductions run before the model is built, so the group is that of the graph the model
// describes. Bound-based fixings remove only trees no better than the incumbent, which a
// symmetric image of a better tree never is. Restricted searches (local branching,
// recombination) fix columns around one tree: the rows are not added when they run.
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "bnc/PCSTPSolver.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"

using vgraph::edge;
using vgraph::node;

namespace {

// Larger graphs are not searched for automorphisms: the rows would be few against the time.
constexpr int kMaxNodes = 50000;
constexpr int kMaxArcs = 1000000;

}  // namespace

void PCSTPSolver::addSymmetryRows() {
  symmetry.reset();
  const DiGraph& g = *graph;
  if (!params.mipSymmetry || modelKind != ModelKind::NodeOnly || g.prizeCollecting || !g.uniform) return;
  if (instance->problemType != toInt(ProblemType::STP)) return;
  if (params.locbra || params.localbranching || params.recombine || params.pcstpStartrecomb ||
      params.mipSkip) {
    return;
  }
  const int n = g.graph.numberOfNodes();
  if (n < 3 || n > kMaxNodes || g.graph.numberOfEdges() > kMaxArcs) return;

  vgraph::ColouredGraph cg;
  cg.numVertices = n;
  cg.colour.assign(static_cast<std::size_t>(n), 0);
  std::vector<bool> candidate(static_cast<std::size_t>(n), false);
  for (node v : g.graph.nodes) {
    const auto i = static_cast<std::size_t>(g.nodeVarIndex[v]);
    cg.colour[i] = g.isTerminal[v] ? 1 : 0;
    candidate[i] = !g.isTerminal[v];
  }
  for (edge a : g.graph.edges) {
    // The node-only model reads the arcs of both directions: a one-way arc breaks the symmetry
    // of its rows.
    if (g.oppositeArc[a] == nullptr) return;
    const int u = g.nodeVarIndex[a->source()];
    const int v = g.nodeVarIndex[a->target()];
    if (u < v) cg.edges.emplace_back(u, v);
  }

  // At most 2 s, and a twentieth of the time left: the search needs the rest more than the rows.
  vgraph::AutomorphismLimits limits;
  limits.maxSeconds = 2.0;
  const Deadline end = deadline();
  if (!end.never()) limits.maxSeconds = std::min(limits.maxSeconds, 0.05 * std::max(0.0, end.secondsLeft()));
  auto chain = std::make_unique<vgraph::StabilizerChain>(vgraph::StabilizerChain::compute(cg, candidate, limits));
  if (chain->trivial()) return;

  int rows = 0;
  for (const vgraph::StabilizerChain::Level& level : chain->levels()) {
    const mip::Col b = nodeVars[static_cast<std::size_t>(level.base)];
    for (std::size_t i = 1; i < level.orbit.size(); ++i) {
      const mip::Col j = nodeVars[static_cast<std::size_t>(level.orbit[i])];
      model->addRow(mip::term(b) - mip::term(j) >= 0.0,
                    "sym" + std::to_string(level.base) + "_" + std::to_string(level.orbit[i]));
      ++rows;
    }
  }
  if (verbose) {
    char order[32];
    std::snprintf(order, sizeof order, "%.1f", chain->log10Order());
    std::cout << " symmetry: group order 10^" << order << ", " << chain->levels().size() << " base nodes, "
              << rows << " rows" << std::endl;
  }
  symmetry = std::move(chain);
}

void PCSTPSolver::leadingPoint(std::vector<double>& point) const {
  if (!symmetry || modelKind != ModelKind::NodeOnly) return;
  std::vector<double> y(nodeVars.size(), 0.0);
  for (std::size_t i = 0; i < nodeVars.size(); ++i) {
    const auto c = static_cast<std::size_t>(nodeVars[i]);
    if (c < point.size()) y[i] = point[c];
  }
  symmetry->makeLeading(y);
  for (std::size_t i = 0; i < nodeVars.size(); ++i) {
    const auto c = static_cast<std::size_t>(nodeVars[i]);
    if (c < point.size()) point[c] = y[i];
  }
}

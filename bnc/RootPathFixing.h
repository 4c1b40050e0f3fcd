// Fixing at 0, from the root LP of the arc-and-node Steiner tree model, the arcs and nodes that
// no tree better than the incumbent uses (option `mip.rootpathfix`).
//
// Weak duality over the root LP gives, for every solution (x, y) in its box,
//   cost(x, y) >= bound + sum_a d(a) x(a) + sum_v d(v) y(v)
// with d the LP's positive reduced costs of columns at lower bound 0. The in-degree row makes
// y(v) the sum of x over the arcs into v for every node but the root, so the node's part moves
// onto its in-arcs: rc(a) = d(a) + d(head of a), non-negative, and every tree costs at least
// bound + rc(tree). On these arc costs the bound tests with paths (STPReduction) list the
// non-terminals and edges of no tree of cost at most the incumbent.
#pragma once

#include <memory>
#include <vector>

#include "mip/Handlers.h"

class DiGraph;
class PCSTPSolver;

// Columns (x of arcs, y of nodes, by the DiGraph's xVars / yVars) of what the bound tests with
// paths exclude, given the positive reduced costs by column (`reduced`), the bound they add to
// (objective constant included), its rounding error and the incumbent's value. The bound is
// lowered first by the error and a relative margin for the sums along the paths.
std::vector<int> rootPathFixColumns(const DiGraph& g, const std::vector<double>& reduced, double bound, double error,
                                    double incumbent);

// Whether the handler may fix anything on the arc-and-node model of `g` (option
// mip.rootpathfix: 2 always, 1 on graphs of at least 2,000 arcs).
bool rootPathFixingActs(const DiGraph& g);

// By instance edge index (the working graph's instance): 1 where every arc of the edge that can
// carry a tree is among `zeroColumns` (an arc into the working graph's root never can), so no
// tree of the fixing's incumbent value or lighter uses the edge; else 0.
std::vector<char> rootFixedEdges(const DiGraph& g, const std::vector<int>& zeroColumns);

// The engine handler: acts on unrestricted Steiner tree searches of the arc-and-node model
// (never within local branching, recombination or perturbed searches).
class RootPathFixing : public mip::RootFixingHandler {
 public:
  explicit RootPathFixing(PCSTPSolver& solver) : solver_(solver) {}
  std::vector<int> zeroColumns(const mip::RootReducedCosts& in) override;

 private:
  PCSTPSolver& solver_;
};

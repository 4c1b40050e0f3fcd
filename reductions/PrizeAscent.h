// Dual ascent with prizes: the rooted digraph of a prize-collecting graph and the ascent on it,
// for a lower bound on the value of every tree, reduced costs, and (on request) the node sets
// the ascent raised. The bound test of prize-collecting instances and the exact solver's root
// model both start from it.
//
// The caller builds a DiGraph D holding the graph's nodes and both arcs of every edge (weight
// c(e) each), and names the root: the fixed root's node (rooted) or a new node of D without
// arcs (unrooted). The ascent adds, for every node v of positive prize p(v) (other than a fixed
// root), a new terminal v' with the arcs v->v' of weight 0 and root->v' of weight p(v); on an
// unrooted graph also a root arc root->t of weight M = P + 1 to every node t a tree may hang
// from (P the sum of those prizes).
//
// Rooted: the arborescences from the root that reach every v' are exactly the trees T holding
// the root, each at the value of T (c(T) plus the prizes outside T). A tree T gives the
// arborescence of T's edges directed away from the root, v->v' for the prize nodes of T and
// root->v' for the others: it costs c(T) plus the prizes outside T. Conversely the real arcs of
// an arborescence A form a tree T holding the root (a v' has no arc out, so every real node of
// A is reached over real arcs), and each v' is entered by v->v' (v in T, weight 0) or by
// root->v' (weight p(v)): A costs at least T's value. The optimum of the digraph is the optimum
// of the graph.
//
// Unrooted: the arborescences from the root that reach every v' and use exactly one root arc
// are, in the same way, the trees that hold a node t with a root arc (the arc enters the node T
// is hung from), each at its value plus M. Dual ascent does not know the one-arc constraint, and
// with root arcs of weight 0 it would end at once (v', then v, then root->v saturates). So it
// prices the constraint in: the root arcs weigh M. After the run every arc's weight is its
// reduced cost plus R(a), the sum of the raised values of the cuts it enters; for a root arc a,
// R(a) = M - rc(a). An arborescence A enters every raised cut at least once, so cost(A) = rc(A)
// + sum of R over A >= rc(A) + LB, LB the ascent's bound. For the arborescence A of a tree T,
// with its one root arc a0, value(T) = cost(A) - M, so with m the largest R over the root arcs:
//   value(T) >= LB - M + rc(a0) + rc(A - a0) = (LB - m) + (m - R(a0)) + rc(A - a0).
// So LB - m is a lower bound and, with the root arcs' reduced costs set to m - R(a) (>= 0, and
// rc(a) less the least rc of a root arc), every bound drawn from the reduced costs of a part of
// A holds unchanged. The same sums bound a fractional point that sends one unit out of the root
// (the arcs' values in place of A's arcs), so LB - m also bounds the LP of such a model with the
// raised cuts as rows. The root arcs never saturate during the run: a step for the terminal v'
// raises a cut that root->v' enters, so the steps of v' raise at most p(v) in all and every cut
// together at most P < M.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "graph/Graph.h"
#include "graph/GraphArrays.h"
#include "utility/Deadline.h"

class DiGraph;
class STPDualAscent;

class PrizeAscent {
 public:
  // D holds the graph (see above); root is the fixed root's node (rooted) or a new node without
  // arcs (unrooted). prized: the nodes of positive prize with their prizes (a fixed root left
  // out); rootTargets (unrooted only): the nodes a tree may hang from. Adds the terminals and
  // arcs of the ascent to D and marks the root and the new terminals as D's terminals.
  PrizeAscent(DiGraph& D, vgraph::node root, bool rooted, const std::vector<std::pair<vgraph::node, double>>& prized,
              const std::vector<vgraph::node>& rootTargets);
  ~PrizeAscent();
  PrizeAscent(const PrizeAscent&) = delete;
  PrizeAscent& operator=(const PrizeAscent&) = delete;

  // Runs the ascent (stopping at `deadline` with what it has). With recordSets every raised
  // set is kept (raisedSets, setMembers). False when it stalled (a terminal the root cannot
  // reach): then neither the bound nor the reduced costs are to be used.
  bool run(const Deadline& deadline, bool recordSets);
  // After a run with recordSets, the raised sets in the order raised: (terminal s, size), the
  // set being the first `size` nodes of setMembers()[index of s] (STPDualAscent::raisedSets).
  const std::vector<std::pair<vgraph::node, int>>& raisedSets() const;
  const std::vector<std::vector<vgraph::node>>& setMembers() const;

  vgraph::node root;
  bool rooted;
  double rootArcWeight = 0.0;        // M (unrooted), 0 otherwise
  std::vector<vgraph::edge> rootArcs;  // unrooted: root->t of every root target
  // By node index of D: the real node v of a terminal v' (null elsewhere).
  std::vector<vgraph::node> prizeNodeOf;
  // By node index of D: the terminal v' of a real node v (null elsewhere).
  std::vector<vgraph::node> terminalOf;
  // After run: the lower bound on every tree's value, the reduced costs (non-negative, the root
  // arcs' as above) and whether the ascent stopped at the deadline.
  double lower = 0.0;
  vgraph::EdgeArray<double> reduced;
  bool timedOut = false;

 private:
  DiGraph& D_;
  std::unique_ptr<STPDualAscent> ascent_;
};

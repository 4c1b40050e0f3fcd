/*
 * Builds the digraph part of prize-collecting dual ascent and runs the ascent on it. The
 * constructor adds, for each prized node, a new terminal entered by a zero arc from that node and
 * by an arc of its prize from the root; an unrooted graph also gets root arcs to the given
 * targets. run creates the ascent, takes its bound and its reduced costs, clamped at zero, and on
 * an unrooted graph removes the largest raised value of a root arc from the bound. raisedSets and
 * setMembers read the ascent object, so they need run first.
 */
#include "reductions/PrizeAscent.h"

#include <algorithm>
#include <limits>

#include "model/DiGraph.h"
#include "reductions/STPDualAscent.h"

using vgraph::edge;
using vgraph::node;

PrizeAscent::PrizeAscent(DiGraph& D, node rootNode, bool isRooted, const std::vector<std::pair<node, double>>& prized,
                         const std::vector<node>& rootTargets)
    : root(rootNode), rooted(isRooted), D_(D) {
  vgraph::Graph& H = D.graph;
  double prizeSum = 0.0;
  for (const auto& entry : prized) prizeSum += entry.second;
  // M = P + 1 exceeds all the ascent can raise, so no root arc saturates; prizes 3 and 4 give M =
  // 8.
  rootArcWeight = rooted ? 0.0 : prizeSum + 1.0;
  const auto newArc = [&](node from, node to, double weight) {
    const edge a = H.newEdge(from, to);
    D.arcWeight[a] = weight;
    return a;
  };
  D.isTerminal[root] = true;
  D.terminalSet.insert(root);
  D.terminalList.pushBack(root);
  for (const auto& [v, p] : prized) {
    const node t = H.newNode();
    // Both maps grow on demand by D's node index; unmapped slots stay null.
    if (prizeNodeOf.size() <= static_cast<std::size_t>(t->index())) {
      prizeNodeOf.resize(static_cast<std::size_t>(t->index()) + 1, nullptr);
    }
    prizeNodeOf[static_cast<std::size_t>(t->index())] = v;
    if (terminalOf.size() <= static_cast<std::size_t>(v->index())) {
      terminalOf.resize(static_cast<std::size_t>(v->index()) + 1, nullptr);
    }
    terminalOf[static_cast<std::size_t>(v->index())] = t;
    D.isTerminal[t] = true;
    D.terminalSet.insert(t);
    D.terminalList.pushBack(t);
    newArc(v, t, 0.0);
    newArc(root, t, p);
  }
  if (!rooted) {
    for (node t : rootTargets) rootArcs.push_back(newArc(root, t, rootArcWeight));
  }
  D.root = root;
}

PrizeAscent::~PrizeAscent() = default;

bool PrizeAscent::run(const Deadline& deadline, bool recordSets) {
  ascent_ = std::make_unique<STPDualAscent>(&D_);
  ascent_->deadline = deadline;
  ascent_->recordSets = recordSets;
  const double raised = ascent_->runNew(false, root);
  timedOut = ascent_->timedOut;
  // On a stall, lower and reduced keep their earlier values.
  if (ascent_->stalled) return false;
  reduced = ascent_->reducedCosts;
  // A saturated arc may end a rounding error below 0; the bounds drawn from them want none.
  for (edge a : D_.graph.edges) reduced[a] = std::max(0.0, reduced[a]);
  lower = raised;
  if (!rooted) {
    // With no root target no tree can hang anywhere, so there is no bound.
    if (rootArcs.empty()) return false;
    double least = std::numeric_limits<double>::infinity();
    for (edge a : rootArcs) least = std::min(least, reduced[a]);
    // m = M - least: the bound loses m, and the root arcs' reduced costs become m - R(a).
    lower = raised - (rootArcWeight - least);
    for (edge a : rootArcs) reduced[a] -= least;
  }
  return true;
}

const std::vector<std::pair<node, int>>& PrizeAscent::raisedSets() const { return ascent_->raisedSets; }

const std::vector<std::vector<node>>& PrizeAscent::setMembers() const { return ascent_->setMembers; }

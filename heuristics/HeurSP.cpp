// Shortest-path heuristic on the instance graph (see the header).
#include "heuristics/HeurSP.h"

#include <cmath>
#include <limits>
#include <vector>

#include "graph/BinaryHeap2.h"
#include "model/STPInstance.h"
#include "model/STPSolution.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

namespace {
constexpr double kInf = std::numeric_limits<double>::max();
}

void ShortestPath::shorestPathHeuristic(node root, const vgraph::Graph& g,
                                        const vgraph::EdgeArray<double>& cost,
                                        const vgraph::NodeSet& terminals, vgraph::NodeSet* chosen,
                                        vgraph::List<edge>* pathEdges) const {
  // Every node starts at the NodeInfo defaults, the largest double as distance and the int maximum
  // as hops, so the first relaxation that reaches it always wins.
  vgraph::NodeArray<NodeInfo> info(g, NodeInfo{});
  vgraph::NodeArray<bool> onTree(g, false);
  // A lazy heap: a node is inserted again on every improvement.
  vgraph::BinaryHeap2<double, node> heap;
  info[root].pred = nullptr;
  info[root].dist = 0.0;
  info[root].hops = 0.0;
  onTree[root] = true;
  heap.insert(root, 0.0);
  if (chosen) chosen->insert(root);
  const int k = terminals.size();
  // With at most one terminal nothing is joined, and chosen holds only the root.
  if (k <= 1) return;
  // c counts the terminals already joined; the root counts only when it is a terminal.
  int c = terminals.isMember(root) ? 1 : 0;
  while (c < k) {
    if (!heap.empty()) {
      node v = heap.extractMin();
      // Tree nodes and non-terminals relax their edges. A terminal outside the tree is joined
      // below instead, and its edges are relaxed only when its zero-key entry comes out later.
      if (onTree[v] || !terminals.isMember(v)) {
        for (adjEntry adj : v->adjEntries) {
          edge e = adj->theEdge();
          node w = adj->twinNode();
          const double nd = info[v].dist + cost[e];
          if (info[w].dist > nd) {
            info[w].pred = e;
            info[w].dist = nd;
            heap.insert(w, nd);
            info[w].hops = info[v].hops + 1;
          } else if (std::trunc(info[w].dist) == std::trunc(nd) &&
                     info[w].hops > info[v].hops + 1) {
            // When the integer parts of the distances tie, fewer hops wins. For example, w at 5.2
            // with 4 hops and nd = 5.7 through v with 1 hop: pred becomes e, but w keeps 5.2 and
            // is not reinserted.
            info[w].pred = e;
            info[w].hops = info[v].hops + 1;
          }
        }
        continue;
      }
      // Walks the pred chain back to the tree. Each node gets distance 0 and a new heap entry, so
      // the whole path acts as a source for the next terminals.
      for (;;) {
        info[v].dist = 0.0;
        info[v].hops = 0.0;
        onTree[v] = true;
        heap.insert(v, 0.0);
        edge p = info[v].pred;
        if (p == nullptr) break;
        if (chosen) chosen->insert(v);
        if (pathEdges) pathEdges->pushBack(p);
        v = p->opposite(v);
        if (onTree[v]) break;
      }
    }
    // A pass with an empty heap also counts, so the loop ends once the remaining terminals cannot
    // be reached.
    ++c;
  }
}

double HeurSP::construct(STPSolution& sol, const STPInstance& inst) const {
  return construct(sol, inst.graph, inst.edgeWeight, inst.terminals, inst.root);
}

double HeurSP::construct(STPSolution& sol, const STPInstance& inst, node root) const {
  return construct(sol, inst.graph, inst.edgeWeight, inst.terminals, root);
}

double HeurSP::construct(STPSolution& sol, const STPInstance& inst,
                         const vgraph::EdgeArray<double>& cost, node root) const {
  return construct(sol, inst.graph, cost, inst.terminals, root);
}

double HeurSP::construct(STPSolution& sol, const vgraph::Graph& g,
                         const vgraph::EdgeArray<double>& cost, const vgraph::NodeSet& terminals,
                         node root) const {
  if (root == nullptr) {
    // No root given (an STP instance keeps none): start from the first terminal.
    if (terminals.empty()) return kInf;
    root = terminals.nodes().front();
  }
  vgraph::NodeSet chosen(g);
  shortestPath.shorestPathHeuristic(root, g, cost, terminals, &chosen, nullptr);
  return mstPrune(g, root, sol, cost, terminals, chosen);
}

double HeurSP::mstPrune(const vgraph::Graph& g, node root, STPSolution& sol,
                        const vgraph::EdgeArray<double>& cost, const vgraph::NodeSet& terminals,
                        const vgraph::NodeSet& chosen) const {
  vgraph::NodeArray<NodeInfo> info(g, NodeInfo{});
  sol.edges.clear();
  sol.nodes.clear();
  vgraph::BinaryHeap2<double, node> heap;
  for (node v : chosen.nodes()) {
    heap.insert(v, kInf, &info[v].pos);
    info[v].inSet = true;
  }
  // The root is the only node keyed 0, so it comes out first. Each node later extracted still at
  // the largest double has no pred and starts a tree of its own.
  if (info[root].inSet) heap.decreaseKey(info[root].pos, 0.0);
  while (!heap.empty()) {
    node v = heap.extractMin();
    info[v].done = true;
    for (adjEntry adj : v->adjEntries) {
      edge e = adj->theEdge();
      node w = adj->twinNode();
      if (info[w].inSet && !info[w].done && cost[e] < heap.getPriority(info[w].pos)) {
        heap.decreaseKey(info[w].pos, cost[e]);
        info[w].pred = e;
      }
    }
  }
  int r = 0;
  for (node v : chosen.nodes()) {
    if (edge e = info[v].pred) {
      info[e->source()].degree += 1;
      info[e->target()].degree += 1;
      sol.nodes[e->source()->index()] = e->source();
      sol.nodes[e->target()->index()] = e->target();
      sol.edges[e->index()] = e;
    } else {
      ++r;
    }
  }
  // Exactly one node without pred means the Prim edges span all chosen nodes as one tree.
  if (r != 1) return kInf;
  std::vector<node> stack;
  for (node v : chosen.nodes()) {
    if (info[v].degree == 1 && !terminals.isMember(v) && v != root) stack.push_back(v);
  }
  while (!stack.empty()) {
    node v = stack.back();
    stack.pop_back();
    // A non-root leaf's only edge is its pred edge. Its degree counts that edge plus the edges of
    // nodes that took it as pred. Stripping it may turn u into a leaf in turn.
    edge e = info[v].pred;
    node u = e->opposite(v);
    info[u].degree -= 1;
    sol.delEdge(e);
    if (info[u].degree == 1 && !terminals.isMember(u) && u != root) stack.push_back(u);
  }
  return sol.calculateCosts();
}

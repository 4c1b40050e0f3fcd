#include "reductions/STPReduction.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "graph/BinaryHeap2.h"
#include "model/DiGraph.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

namespace {
constexpr double kLargest = std::numeric_limits<double>::max();
}  // namespace

STPReduction::STPReduction(const DiGraph* g)
    : digraph(g),
      numNodes(g->graph.numberOfNodes()),
      numArcs(g->graph.numberOfEdges()),
      nearestTerminal(g->graph, nullptr),
      predBackward(g->graph, nullptr),
      distBackward(g->graph, kLargest),
      predForward(g->graph, nullptr),
      distForward(g->graph, kLargest),
      heapSlot(g->graph, -1) {}

STPReduction::~STPReduction() = default;

void STPReduction::reduce(const vgraph::EdgeArray<double>& rc, node root, double LB, double UB) {
  const DiGraph& D = *digraph;
  const vgraph::Graph& G = D.graph;
  reducedNodeList.clear();
  reducedArcList.clear();
  if (root == nullptr) root = D.root;

  const int count = std::max(numNodes, G.numberOfNodes());
  vgraph::BinaryHeap2<double, node> heap(count + 1);
  std::vector<int> position(static_cast<std::size_t>(count), 0);
  // An extracted node's position is stale; with non-negative costs it is never improved again,
  // the flag only guards against a cost that breaks that precondition.
  std::vector<char> extracted(static_cast<std::size_t>(count), 0);
  auto slotOf = [&](node v) { return static_cast<std::size_t>(heapSlot[v]); };

  // One Dijkstra search over the reduced costs from every node `isSource` accepts: along the
  // arcs when `forward`, against them otherwise. `nearest`, when given, records the source each
  // node was reached from.
  auto search = [&](bool forward, vgraph::NodeArray<double>& dist, vgraph::NodeArray<edge>& pred,
                    vgraph::NodeArray<node>* nearest, auto isSource) {
    int running = 0;
    for (node v : G.nodes) {
      heapSlot[v] = running++;
      const bool source = isSource(v);
      dist[v] = source ? 0.0 : kLargest;
      pred[v] = nullptr;
      if (nearest) (*nearest)[v] = source ? v : nullptr;
      extracted[slotOf(v)] = 0;
      heap.insert(v, dist[v], &position[slotOf(v)]);
    }
    while (!heap.empty()) {
      const node u = heap.extractMin();
      extracted[slotOf(u)] = 1;
      for (adjEntry adj : u->adjEntries) {
        const edge a = adj->theEdge();
        if ((forward ? a->source() : a->target()) != u) continue;
        const node w = forward ? a->target() : a->source();
        const double d = dist[u] + rc[a];
        if (dist[w] > d && !extracted[slotOf(w)]) {
          dist[w] = d;
          heap.decreaseKey(position[slotOf(w)], d);
          pred[w] = a;
          if (nearest) (*nearest)[w] = (*nearest)[u];
        }
      }
    }
  };
  // Forward: from every terminal, the root included, along the arcs.
  search(true, distForward, predForward, nullptr, [&](node v) { return bool(D.isTerminal[v]); });
  // Backward: towards every terminal other than the root, against the arcs.
  search(false, distBackward, predBackward, &nearestTerminal,
         [&](node v) { return D.isTerminal[v] && v != root; });

  for (node v : G.nodes) {
    if (D.isTerminal[v]) continue;
    if ((LB + distBackward[v]) + distForward[v] > UB) reducedNodeList.pushBack(v);
  }
  // With extensions, per non-terminal v: the least df(p) + rc(p, v) over its in-arcs and the
  // least over in-arcs from another tail than that one's; the same for rc(v, w) + db(w) over
  // its out-arcs.
  struct Extension {
    double first = kLargest;
    node end = nullptr;
    double second = kLargest;
    void offer(node w, double value) {
      if (w == end) {
        first = std::min(first, value);
      } else if (value < first) {
        // The old least has another end than the new one, and no value with another end than
        // the old one's was below it.
        second = first;
        first = value;
        end = w;
      } else {
        second = std::min(second, value);
      }
    }
    double without(node w) const { return w == end ? second : first; }
  };
  const auto sum = [](double x, double y) { return x >= kLargest || y >= kLargest ? kLargest : x + y; };
  std::vector<Extension> into;
  std::vector<Extension> outOf;
  if (arcPaths && arcExtensions) {
    into.resize(static_cast<std::size_t>(count));
    outOf.resize(static_cast<std::size_t>(count));
    for (edge a : G.edges) {
      const node u = a->source();
      const node v = a->target();
      if (u == v) continue;
      if (!D.isTerminal[v]) into[slotOf(v)].offer(u, sum(distForward[u], rc[a]));
      if (!D.isTerminal[u]) outOf[slotOf(u)].offer(v, sum(rc[a], distBackward[v]));
    }
  }
  // Distances of unreached nodes are kLargest: the sum becomes infinite or stays kLargest,
  // above any finite UB, as it should (no tree reaches them).
  const auto arcOut = [&](edge a) {
    if (!arcPaths) return LB + rc[a] > UB;
    const node u = a->source();
    const node v = a->target();
    if (((LB + distForward[u]) + rc[a]) + distBackward[v] > UB) return true;
    if (!arcExtensions) return false;
    const double above = D.isTerminal[u] ? distForward[u] : into[slotOf(u)].without(v);
    const double below = D.isTerminal[v] ? distBackward[v] : outOf[slotOf(v)].without(u);
    return ((LB + above) + rc[a]) + below > UB;
  };
  for (edge a : G.edges) {
    if (!arcOut(a)) continue;
    const edge back = D.oppositeArc[a];
    // An arc without a reverse (an artificial root arc) is judged alone.
    if (back == nullptr || arcOut(back)) reducedArcList.pushBack(a);
  }
}

// Minimum spanning tree by Prim's method on a BinaryHeap2.
//
// From s, pop the nearest node v and mark it processed; for each entry of v in adjacency order
// with other end w: if w was never queued, queue it with the edge weight and set pred[w] = e;
// else if w is not processed and the weight is strictly smaller than its key, decrease the key
// and set pred[w] = e. The tree spans s's component only (other nodes keep pred null).
// Visible edges only.
#pragma once

#include <vector>

#include "graph/BinaryHeap2.h"
#include "graph/Graph.h"
#include "graph/GraphArrays.h"

namespace vgraph {

// Tree from s: pred[v] is the tree edge towards s (null for s and unreached nodes),
// isInTree[e] marks the tree edges. Returns the sum of the tree edges' weights, added in node
// list order.
template <class T>
T computeMinST(node s, const Graph& G, const EdgeArray<T>& weight, NodeArray<edge>& pred,
               EdgeArray<bool>& isInTree) {
  pred.init(G, nullptr);
  isInTree.init(G, false);
  if (s == nullptr) return T();

  NodeArray<int> slot(G, -1);
  NodeArray<bool> processed(G, false);
  BinaryHeap2<T, node> heap(G.numberOfNodes());
  heap.insert(s, T(), &slot[s]);
  while (!heap.empty()) {
    const node v = heap.extractMin();
    processed[v] = true;
    for (adjEntry adj : v->adjEntries) {
      const node w = adj->twinNode();
      const edge e = adj->theEdge();
      int& ws = slot[w];
      if (ws == -1) {
        heap.insert(w, weight[e], &ws);
        pred[w] = e;
      } else if (!processed[w] && weight[e] < heap.getPriority(ws)) {
        heap.decreaseKey(ws, weight[e]);
        pred[w] = e;
      }
    }
  }

  T treeWeight = T();
  for (node v : G.nodes) {
    if (const edge e = pred[v]) {
      isInTree[e] = true;
      treeWeight += weight[e];
    }
  }
  return treeWeight;
}

// Tree from the first node, with pred.
template <class T>
T computeMinST(const Graph& G, const EdgeArray<T>& weight, NodeArray<edge>& pred,
               EdgeArray<bool>& isInTree) {
  return computeMinST(G.firstNode(), G, weight, pred, isInTree);
}

// Tree from the first node.
template <class T>
T computeMinST(const Graph& G, const EdgeArray<T>& weight, EdgeArray<bool>& isInTree) {
  NodeArray<edge> pred;
  return computeMinST(G.firstNode(), G, weight, pred, isInTree);
}

}  // namespace vgraph

/*
 * Finds connected components with a union-find over node indexes. unite reads the edge list once
 * and joins the roots of each edge's two ends. label then numbers each root the first time one of
 * its nodes appears in node-list order, and connected checks that every node has the first node's
 * root.
 */
#include "model/Components.h"

#include <cstddef>
#include <vector>

namespace components {

namespace {

int findRoot(std::vector<int>& parent, int x) {
  while (parent[static_cast<std::size_t>(x)] != x) {
    int& px = parent[static_cast<std::size_t>(x)];
    px = parent[static_cast<std::size_t>(px)];  // path halving
    x = px;
  }
  return x;
}

// parent[] of a union-find over node indexes after uniting the ends of every visible edge.
std::vector<int> unite(const vgraph::Graph& G) {
  std::vector<int> parent(static_cast<std::size_t>(G.nodeIndexBound()));
  for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = static_cast<int>(i);
  // The ends of the edge 16 places ahead are prefetched, so their node records are loading while
  // this edge's roots are found.
  constexpr int kAhead = 16;
  vgraph::edge ahead = G.firstEdge();
  for (int k = 0; k < kAhead && ahead != nullptr; ++k) ahead = ahead->succ();
  for (vgraph::edge e = G.firstEdge(); e != nullptr; e = e->succ()) {
    if (ahead != nullptr) {
      __builtin_prefetch(ahead->source());
      __builtin_prefetch(ahead->target());
      ahead = ahead->succ();
    }
    const int a = findRoot(parent, e->source()->index());
    const int b = findRoot(parent, e->target()->index());
    // There are no ranks: the smaller root points at the larger, and the path halving in findRoot
    // shortens the chains it walks.
    if (a != b) parent[static_cast<std::size_t>(a < b ? a : b)] = a < b ? b : a;
  }
  return parent;
}

}  // namespace

int label(const vgraph::Graph& G, vgraph::NodeArray<int>& component) {
  component.init(G, -1);
  std::vector<int> parent = unite(G);
  // Number of the component whose union-find root is r, -1 until its first node shows up.
  std::vector<int> numberOfRoot(parent.size(), -1);
  int count = 0;
  for (vgraph::node v : G.nodes) {
    int& number = numberOfRoot[static_cast<std::size_t>(findRoot(parent, v->index()))];
    // Example: three nodes in list order with roots 7, 3, 7 get the numbers 0, 1, 0, and count
    // ends at 2.
    if (number < 0) number = count++;
    component[v] = number;
  }
  return count;
}

bool connected(const vgraph::Graph& G) {
  if (G.empty()) return true;
  std::vector<int> parent = unite(G);
  const int first = findRoot(parent, G.firstNode()->index());
  for (vgraph::node v : G.nodes) {
    if (findRoot(parent, v->index()) != first) return false;
  }
  return true;
}

}  // namespace components

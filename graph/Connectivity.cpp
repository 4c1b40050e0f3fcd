// Components by an explicit-stack search, and the structural tests.
#include "graph/Connectivity.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vgraph {

// Depth-first search with an explicit stack, so a deep graph cannot overflow the call stack. Only
// visible adjacency entries are followed, so hidden edges join nothing. Example: edges a-b and b-c
// plus an isolated d label a, b and c 0, label d 1, and return 2.
int connectedComponents(const Graph& G, NodeArray<int>& component) {
  component.init(G, -1);
  int count = 0;
  std::vector<node> stack;
  for (node v : G.nodes) {
    if (component[v] != -1) continue;
    // A node is labelled when pushed, not when popped, so it enters the stack at most once.
    component[v] = count;
    stack.push_back(v);
    while (!stack.empty()) {
      const node u = stack.back();
      stack.pop_back();
      for (adjEntry adj : u->adjEntries) {
        const node w = adj->twinNode();
        if (component[w] == -1) {
          component[w] = count;
          stack.push_back(w);
        }
      }
    }
    ++count;
  }
  return count;
}

bool isConnected(const Graph& G) {
  // Without this, the 0 components of an empty graph would compare unequal to 1.
  if (G.empty()) return true;
  NodeArray<int> component;
  return connectedComponents(G, component) == 1;
}

bool isLoopFree(const Graph& G) {
  for (edge e : G.edges) {
    if (e->isSelfLoop()) return false;
  }
  return true;
}

namespace {

bool hasDuplicatePairs(const Graph& G, bool undirected) {
  std::vector<std::pair<int, int>> pairs;
  pairs.reserve(static_cast<std::size_t>(G.numberOfEdges()));
  for (edge e : G.edges) {
    int s = e->source()->index();
    int t = e->target()->index();
    // Ordering each pair turns both 3->1 and 1->3 into (1,3), so sorting puts them side by side
    // and adjacent_find sees the duplicate.
    if (undirected && t < s) std::swap(s, t);
    pairs.emplace_back(s, t);
  }
  std::sort(pairs.begin(), pairs.end());
  return std::adjacent_find(pairs.begin(), pairs.end()) != pairs.end();
}

}  // namespace

bool isParallelFree(const Graph& G) { return !hasDuplicatePairs(G, false); }

bool isParallelFreeUndirected(const Graph& G) { return !hasDuplicatePairs(G, true); }

bool isSimple(const Graph& G) { return isLoopFree(G) && isParallelFree(G); }

bool isSimpleUndirected(const Graph& G) { return isLoopFree(G) && isParallelFreeUndirected(G); }

bool isAcyclicUndirected(const Graph& G) {
  // A forest has exactly n - c edges; every extra edge (loops and parallels included) closes
  // a cycle.
  NodeArray<int> component;
  const int c = connectedComponents(G, component);
  // Example: nodes a, b, c with edges a-b and b-c give c = 1 and 2 == 3 - 1; adding a loop at c
  // gives 3 != 2.
  return G.numberOfEdges() == G.numberOfNodes() - c;
}

}  // namespace vgraph

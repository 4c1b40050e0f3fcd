// Small instances built in memory for the model tests: node of file number i is the i-th node.
#pragma once

#include <initializer_list>
#include <tuple>
#include <vector>

#include "model/STPInstance.h"

namespace modeltest {

struct E {
  int a;
  int b;
  double w;
};

// Nodes 1..n, the edges as given (orientation kept), terminals with optional prizes; the
// reader's settling of the root is imitated (prize-collecting: highest prize; else first
// terminal).
inline void build(STPInstance& inst, int n, std::initializer_list<E> edges,
                  std::vector<std::pair<int, double>> terminals, int type = 0) {
  std::vector<vgraph::node> nodes{nullptr};
  for (int i = 1; i <= n; ++i) {
    vgraph::node v = inst.graph.newNode();
    inst.origNodeId[v] = static_cast<std::uint64_t>(i);
    nodes.push_back(v);
  }
  for (const E& e : edges) {
    vgraph::edge k = inst.graph.newEdge(nodes[e.a], nodes[e.b]);
    inst.edgeWeight[k] = e.w;
    inst.origEdgeEnds[k] = {static_cast<std::uint64_t>(e.a), static_cast<std::uint64_t>(e.b)};
    if (e.w > inst.maxEdgeWeight) inst.maxEdgeWeight = e.w;
  }
  inst.problemType = type;
  inst.prizeCollecting = type == 1;
  double best = -1;
  for (auto [t, p] : terminals) {
    inst.terminals.insert(nodes[t]);
    inst.nodePrize[nodes[t]] = p;
    if (inst.prizeCollecting ? p > best : inst.root == nullptr) {
      best = p;
      inst.root = nodes[t];
    }
  }
  inst.stem = "fixture";
}

inline vgraph::node nodeNumber(const STPInstance& inst, std::uint64_t number) {
  for (vgraph::node v : inst.graph.nodes) {
    if (inst.origNodeId[v] == number) return v;
  }
  return nullptr;
}

}  // namespace modeltest

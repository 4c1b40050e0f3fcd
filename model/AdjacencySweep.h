// AdjacencySweep: visits a node's adjacency entries in list order after loading their records
// ahead.
//
// The passes over a whole instance (Voronoi regions, components) spend their time waiting for
// memory: each entry lives in its edge's record and each neighbour in its node record, both
// anywhere in hundreds of MiB. Walking the entries once to prefetch the edge records, once more
// to read the neighbours and prefetch their records, and only then doing the work lets those
// loads overlap. The entries are visited in the same order as `for (adjEntry a :
// v->adjEntries)`, so results and ties do not change. The work must not change the list.
#pragma once

#include <vector>

#include "graph/Graph.h"

class AdjacencySweep {
 public:
  struct Item {
    vgraph::adjEntry adj;
    vgraph::node other;  // adj->twinNode()
  };

  // The entries of v with their neighbours, in adjacency order (valid until the next call).
  const std::vector<Item>& of(vgraph::node v) {
    items_.clear();
    for (vgraph::adjEntry adj : v->adjEntries) __builtin_prefetch(adj);
    for (vgraph::adjEntry adj : v->adjEntries) {
      vgraph::node other = adj->twinNode();
      __builtin_prefetch(other);
      items_.push_back(Item{adj, other});
    }
    return items_;
  }

  // The same for the arcs leaving v (v the source, the other end not v), other = the head.
  const std::vector<Item>& outgoing(vgraph::node v) {
    items_.clear();
    for (vgraph::adjEntry adj : v->adjEntries) __builtin_prefetch(adj);
    for (vgraph::adjEntry adj : v->adjEntries) {
      vgraph::edge a = adj->theEdge();
      vgraph::node head = a->target();
      if (head == v) continue;  // entering arcs and loops
      __builtin_prefetch(head);
      items_.push_back(Item{adj, head});
    }
    return items_;
  }

 private:
  std::vector<Item> items_;
};

// STPSolution: tree edits, cost and the tree check on the instance graph.
#include "model/STPSolution.h"

#include <cstdlib>
#include <iostream>
#include <vector>

#include "graph/Connectivity.h"
#include "model/STPInstance.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

// The tag drawn here is what operator== compares, so only copies of one construction compare
// equal, unless two constructions happen to draw the same rand() value; the tree starts with no
// nodes and no edges.
STPSolution::STPSolution(const STPInstance& inst)
    : tag(std::rand()), name(inst.stem), instance(&inst) {}

STPSolution::~STPSolution() = default;

bool STPSolution::isOf(const STPInstance& inst) const { return *instance == inst; }

// sub.parentEdge maps each edge of the sub-instance to its edge in this instance. Entries are
// keyed by index, so an edge or end shared by several part trees ends up under one key.
void STPSolution::addSubInstanceEdges(const STPInstance& sub, const STPSolution& partSolution) {
  for (const auto& entry : partSolution.edges) {
    edge e = entry.info();
    edge p = sub.parentEdge[e];
    // The dump lists the parent edges of the sub-instance's edges that come before e in
    // sub.graph's order, then e itself. Nothing of e is added.
    if (p == nullptr) {
      // Diagnostic of a sub-instance edge without parent; the edge is then skipped.
      std::cout << "--------------------" << std::endl;
      for (edge f : sub.graph.edges) {
        if (f == e) {
          std::cout << "-found " << std::endl;
          break;
        }
        std::cout << sub.parentEdge[f] << std::endl;
      }
      std::cout << "--------------------" << std::endl;
      std::cout << e << std::endl;
      std::cout << "--------------------" << std::endl;
      continue;
    }
    nodes.insert(p->source()->index(), p->source());
    nodes.insert(p->target()->index(), p->target());
    edges.insert(p->index(), p);
  }
}

// Refusing while an incident tree edge remains keeps every tree edge's ends inside `nodes`;
// valid() depends on that.
void STPSolution::delNode(node v) {
  for (const auto& entry : edges) {
    edge e = entry.info();
    if (e->source() == v || e->target() == v) return;
  }
  nodes.undefine(v->index());
}

// After erasing e, an end stays only if one of its adjacency entries still has a defined edge.
// Example: in the path a–b–c, deleting a–b drops a and keeps b, which still touches b–c.
void STPSolution::delEdge(edge e) {
  edges.undefine(e->index());
  for (node v : {e->source(), e->target()}) {
    bool touched = false;
    for (adjEntry adj : v->adjEntries) {
      if (edges.isDefined(adj->theEdge()->index())) {
        touched = true;
        break;
      }
    }
    if (!touched) nodes.undefine(v->index());
  }
}

double STPSolution::calculateCosts() const {
  const STPInstance& inst = *instance;
  std::vector<char> chosen(static_cast<std::size_t>(inst.graph.nodeIndexBound()), 0);
  // chosen starts from the tree nodes; in prize-collecting instances the ends of each tree edge
  // are marked as well.
  for (const auto& entry : nodes) chosen[static_cast<std::size_t>(entry.key())] = 1;
  double cost = 0.0;
  for (const auto& entry : edges) {
    edge e = entry.info();
    if (inst.prizeCollecting) {
      chosen[static_cast<std::size_t>(e->source()->index())] = 1;
      chosen[static_cast<std::size_t>(e->target()->index())] = 1;
    }
    cost += inst.edgeWeight[e];
  }
  for (node v : inst.graph.nodes) {
    if (!chosen[static_cast<std::size_t>(v->index())]) cost += inst.nodePrize[v];
  }
  // Example: edges of weight 2 and 3, one node outside the tree with prize 5, fixed cost 1:
  // 2+3+5+1 = 11.
  return cost + inst.fixedCost;
}

bool STPSolution::valid() const {
  if (instance->rooted && instance->root != nullptr && !nodes.isDefined(instance->root->index())) {
    return false;
  }
  vgraph::Graph h;
  // copyOf maps an instance node index to its copy in h; it stays null for nodes not in the tree,
  // and that is what the check below detects.
  std::vector<node> copyOf(static_cast<std::size_t>(instance->graph.nodeIndexBound()), nullptr);
  for (const auto& entry : nodes) {
    copyOf[static_cast<std::size_t>(entry.key())] = h.newNode(entry.key());
  }
  for (const auto& entry : edges) {
    edge e = entry.info();
    node s = copyOf[static_cast<std::size_t>(e->source()->index())];
    node t = copyOf[static_cast<std::size_t>(e->target()->index())];
    if (s == nullptr || t == nullptr) return false;  // an edge end missing from `nodes`
    h.newEdge(s, t);
  }
  // Connected plus acyclic in h means the selection is one tree. A tree edge whose ends both lie
  // outside `nodes` has already made the method return false.
  if (!vgraph::isConnected(h)) return false;
  return vgraph::isAcyclicUndirected(h);
}

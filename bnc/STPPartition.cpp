// STPPartition: cutting an instance into sub-instances along a node numbering.
#include "bnc/STPPartition.h"

#include <iostream>
#include <memory>
#include <vector>

#include "model/STPInstance.h"

using vgraph::edge;
using vgraph::node;

STPPartition::STPPartition(STPInstance& inst, const vgraph::NodeArray<int>& partOf, bool quiet)
    : parts(nullptr, 256), instance(&inst) {
  try {
    // Maps each instance node index to its copy; nodes in no part keep nullptr, and edges come
    // after all nodes so that both ends already have copies.
    std::vector<node> image(static_cast<std::size_t>(inst.graph.nodeIndexBound()), nullptr);
    for (node v : inst.graph.nodes) {
      const int p = partOf[v];
      if (p < 0) continue;  // reached by no terminal: in no part
      // A reference into the table, so the part created for the first node numbered p is stored
      // there.
      STPInstance*& sub = parts[p];
      if (sub == nullptr) sub = new STPInstance();
      node q = sub->graph.newNode();
      sub->parentNode[q] = v;
      image[static_cast<std::size_t>(v->index())] = q;
      if (inst.terminals.isMember(v)) {
        sub->terminals.insert(q);
        // The first terminal in node order becomes the part's root.
        if (sub->root == nullptr) sub->root = q;
      }
    }
    for (edge e : inst.graph.edges) {
      const int p = partOf[e->source()];
      // Drops edges between two parts and edges touching a node in no part.
      if (p < 0 || p != partOf[e->target()]) continue;
      STPInstance& sub = *parts[p];
      edge f = sub.graph.newEdge(image[static_cast<std::size_t>(e->source()->index())],
                                 image[static_cast<std::size_t>(e->target()->index())]);
      sub.parentEdge[f] = e;
      const double w = inst.edgeWeight[e];
      sub.edgeWeight[f] = w;
      if (w > sub.maxEdgeWeight) sub.maxEdgeWeight = w;
      if (w < sub.minEdgeWeight) sub.minEdgeWeight = w;
    }
    // Dereferences every number from 0 to size()-1, so it needs the gapless numbering the header
    // requires.
    for (int i = 0; i < parts.size(); ++i) {
      STPInstance& sub = *parts[i];
      sub.calcVoronoiRegions();
      sub.calcConnectedComponents();
      // Before the prize-collecting flag is copied: every terminal of a part is a real one.
      sub.calcRealTerminals();
      sub.uniformWeights = inst.uniformWeights;
      sub.prizeCollecting = inst.prizeCollecting;
      sub.problemType = inst.problemType;
      sub.integerWeights = inst.integerWeights;
      sub.weightGrain = inst.weightGrain;
    }
  } catch (...) {
    // A throwing constructor runs no destructor, so the parts built so far are deleted here before
    // the exception goes on.
    for (auto& entry : parts) delete entry.info();
    throw;
  }
  if (!quiet) printStatistics();
}

STPPartition::~STPPartition() {
  for (auto& entry : parts) delete entry.info();
}

void STPPartition::printStatistics() const {
  for (int i = 0; i < parts.size(); ++i) {
    const STPInstance& sub = *parts[i];
    const int nodes = sub.graph.numberOfNodes();
    const int terminals = sub.terminals.size();
    // Nodes per terminal by integer division; a part without terminals prints 0 rather than
    // dividing by zero.
    std::cout << "p" << i << " (" << nodes << ", " << sub.graph.numberOfEdges() << ", " << terminals
              << ")" << " \t1:" << (terminals == 0 ? 0 : nodes / terminals) << std::endl;
  }
}

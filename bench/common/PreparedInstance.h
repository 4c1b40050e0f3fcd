// How the benchmarks prepare an instance they have read, in the order a run does.
// Header only: every benchmark that includes it links the model library anyway.
#pragma once

#include "model/DiGraph.h"
#include "model/STPInstance.h"

namespace vbench {

// The analyses after reading and checking: Voronoi regions, components, real terminals and
// metrics.
inline void analyse(STPInstance& inst) {
  inst.calcVoronoiRegions();
  inst.calcConnectedComponents();
  inst.calcRealTerminals();
  inst.calcMetrics();
}

// Everything before the heuristics start: the check, the analyses, the working graph (no
// fixed root) and its column index.
inline DiGraph& prepareWorkingGraph(STPInstance& inst) {
  inst.valid();
  analyse(inst);
  inst.createDiGraphs(nullptr);
  inst.digraph.buildCompactVariableIndex();
  return inst.digraph;
}

}  // namespace vbench

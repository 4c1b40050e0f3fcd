// What the program does to a read instance up to its working graph: the measurements, the
// removal (and renumbering) of the nodes no terminal can reach, the Voronoi regions, then the
// bidirected digraph with its compact variable index. The reader fuzzer and the test of its
// findings both run it, so a finding replays the steps that failed.
#pragma once

#include "model/STPInstance.h"

namespace readerfuzz {

inline void buildWorkingState(STPInstance& inst)
{
  inst.calcConnectedComponents();
  inst.calcRealTerminals();
  inst.calcMetrics();
  inst.dropNodesAwayFromTerminals();
  inst.calcVoronoiRegions();
  inst.createDiGraphs(nullptr);
  inst.digraph.buildCompactVariableIndex();
}

}  // namespace readerfuzz

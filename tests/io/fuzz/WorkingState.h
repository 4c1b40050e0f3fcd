// What happens to a read instance up to its working graph: the analyses, then the bidirected
// digraph with its compact variable index. The reader fuzzer and the test of its findings
// both run it, so a finding replays the steps that failed.
#pragma once

#include "model/STPInstance.h"

namespace readerfuzz {

inline void buildWorkingState(STPInstance& inst)
{
  inst.calcVoronoiRegions();
  inst.calcConnectedComponents();
  inst.calcRealTerminals();
  inst.calcMetrics();
  inst.createDiGraphs(nullptr);
  inst.digraph.buildCompactVariableIndex();
}

}  // namespace readerfuzz

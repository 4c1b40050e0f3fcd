// Mode 6 of the companion bridge with 1, 4 and 8 workers on a uniform and a non-uniform
// instance, for a ThreadSanitizer build (not part of the suite). Prints "ok" when every run gave
// a valid tree.
#include <iostream>

#include "companion/SteinDriver.h"
#include "model/Solution.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "utility/ProgramOptions.h"

int main() {
  int failures = 0;
  for (const bool uniform : {true, false}) {
    htest::Edges edges = htest::randomGraph(uniform ? 3 : 4, 40, 90, uniform ? 1 : 9);
    auto inst = htest::buildInstance(40, edges, {0, 7, 13, 21, 33, 39});
    for (const int threads : {1, 4, 8}) {
      params.stMode = 6;
      params.stTime = 4;
      params.threads = threads;
      params.showProgress = false;
      params.file = "/nonexistent/instance.stp";
      ImprovementHistory history;
      double timeToOpt = -1;
      SteinDriver driver;
      Solution* best = driver.solve(inst.get(), &inst->digraph, &history, &timeToOpt);
      for (Solution* s : driver.releaseSolutions()) delete s;
      std::cout << (uniform ? "uniform" : "non-uniform") << " threads " << threads << ": "
                << best->getObjective() << (driver.failed() ? " (failed)" : "") << std::endl;
      if (!best->valid || driver.failed()) ++failures;
    }
  }
  std::cout << (failures == 0 ? "ok" : "FAILED") << std::endl;
  return failures == 0 ? 0 : 1;
}

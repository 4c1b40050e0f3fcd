// Mode 6 of the companion bridge with 1, 4 and 8 workers on a uniform and a non-uniform
// instance, for a ThreadSanitizer build (not part of the suite). Prints "ok" when every run gave
// a valid tree.
#include <cmath>
#include <iostream>

#include "companion/SteinDriver.h"
#include "model/Solution.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "utility/ProgramOptions.h"
#include "utility/Timer.h"

int main() {
  int failures = 0;
  for (const bool uniform : {true, false}) {
    htest::Edges edges = htest::randomGraph(uniform ? 3 : 4, 40, 90, uniform ? 1 : 9);
    auto inst = htest::buildInstance(40, edges, {0, 7, 13, 21, 33, 39});
    for (const int threads : {1, 4, 8}) {
      params.stMode = 6;
      // A worker runs st.time - 2 S from its start, S being the process's age when the bridge
      // starts (its workers run set-covering rounds until their deadline): 4 s each run.
      params.stTime = 4 + 2 * static_cast<int>(std::ceil(Timer::total.elapsed().getSeconds()));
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

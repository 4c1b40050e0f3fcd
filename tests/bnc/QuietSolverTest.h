// Fixture of the solver tests: the solver runs silently with seed 1, and every option a test
// changes is restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include "bnc/PCSTPSolver.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"

namespace btest {

class QuietSolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    params.cplexOutput = 0;
    params.seed = 1;
    GLOBAL_LOG_LEVEL = LOG_LEVEL::Critical;
  }
  htest::ParamsGuard guard;
};

struct SolveOutcome {
  double objective;
  double bound;
  bool valid;
  bool noBound;
};

// One solve by `solver`: 60 s, no statistics record, no console lines; for tests that look
// into the solver afterwards.
inline void runQuietly(PCSTPSolver& solver) {
  solver.verbose = false;
  solver.writeStatistics = false;
  solver.timeLimit = 60;
  solver.solve();
}

// One solve of the instance as it stands (runQuietly).
inline SolveOutcome solveQuietly(STPInstance& inst) {
  PCSTPSolver solver(&inst);
  runQuietly(solver);
  const Solution s = solver.getSolution();
  return {s.objective, s.bound, s.valid, solver.noBound};
}

}  // namespace btest

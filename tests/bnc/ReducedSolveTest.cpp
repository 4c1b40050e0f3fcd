// The exact solver with the reductions on and off: on small random Steiner instances (reduction
// passes, dual ascent and its cuts switched on and off) and on the public Steiner instances that
// it solves in moments, every run must end with a tree of the independent optimum (Dreyfus-
// Wagner, or the published value) and prove it: the reductions keep an optimal tree, and what
// they contract comes back as fixed cost.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bnc/PCSTPSolver.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "reductions/STPPreprocessing.h"
#include "tests/bnc/QuietSolverTest.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "tests/reductions/ReductionFixture.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"

namespace {

struct Outcome {
  double objective;
  double bound;
  bool valid;
  bool solved = true;  // false when the reductions left one terminal
};

// The special-distance and terminal-distance passes as the driver runs them (fresh objects,
// console lines swallowed), optionally; then the working graph and one solve.
Outcome reduceAndSolve(STPInstance& inst, bool reductions) {
  if (reductions) redtest::reduceLikeTheDriver(inst);
  inst.calcRealTerminals();
  inst.calcMetrics();
  // One terminal left: the run takes that node with the contracted edges, priced by the fixed
  // cost, without a solve.
  if (inst.terminals.size() == 1) return {inst.fixedCost, inst.fixedCost, true, false};
  inst.createDiGraphs(nullptr);
  inst.digraph.buildCompactVariableIndex();
  const btest::SolveOutcome s = btest::solveQuietly(inst);
  return {s.objective, s.bound, s.valid};
}

class ReducedSolve : public btest::QuietSolverTest {};

struct Setting {
  bool reductions;  // special-distance and terminal-distance passes
  bool dualAscent;  // dual-ascent bound and its cuts
  bool fast;        // the score-ordered ascent instead of the component-growing one
  int threads;
};

std::string describe(unsigned seed, const Setting& s) {
  std::ostringstream out;
  out << "seed " << seed << " reductions " << s.reductions << " dual ascent " << s.dualAscent
      << " fast " << s.fast << " threads " << s.threads;
  return out.str();
}

}  // namespace

TEST_F(ReducedSolve, RandomInstancesReachTheOptimumWithReductionsOnAndOff) {
  const std::vector<Setting> settings = {{false, false, false, 1}, {true, false, false, 1},
                                         {false, true, false, 1},  {true, true, false, 1},
                                         {true, true, true, 1},    {true, true, false, 4}};
  int reducedSomething = 0;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    // Few weight values: ties are where reductions go wrong.
    const redtest::EdgeListInstance g = redtest::randomInstance(seed, 9, 16, seed % 2 ? 3 : 9);
    const double opt = redtest::optimum(g);
    if (!std::isfinite(opt)) continue;
    for (const Setting& s : settings) {
      htest::ParamsGuard guard;
      params.threads = s.threads;
      params.mipDa = s.dualAscent;
      params.mipDacuts = s.dualAscent;
      params.daFast = s.fast;
      std::srand(seed);
      auto inst = redtest::makeInstance(g);
      const int edgesBefore = inst->graph.numberOfEdges();
      const Outcome out = reduceAndSolve(*inst, s.reductions);
      if (s.reductions && inst->graph.numberOfEdges() < edgesBefore) ++reducedSomething;
      const std::string what = describe(seed, s);
      ASSERT_TRUE(out.valid) << what;
      EXPECT_NEAR(out.objective, opt, 1e-6) << what;
      EXPECT_NEAR(out.bound, opt, 1e-6) << what << " (not proven)";
    }
  }
  EXPECT_GT(reducedSomething, 10);  // the passes did work on these instances
}

// Both passes on, as a run with preprocessingSD and preprocessingTDIST does it: the published
// optimum of every public Steiner instance of the listed sets, which the solver finishes in
// moments (PUC, GAPS and PACE take longer; they run in bench/solve).
TEST_F(ReducedSolve, PublicInstancesKeepTheirOptimumThroughBothPasses) {
  const std::vector<std::string> sets = {"STP/B/", "STP/C/", "STP/ES10FST/", "STP/I080/",
                                         "STP/SP/", "STP/X/", "STP/D/", "STP/MC/"};
  int checked = 0;
  int solved = 0;
  for (const std::string& set : sets) {
    for (const auto& row : redtest::publicInstances(set)) {
      SCOPED_TRACE(row.file);
      htest::ParamsGuard guard;
      params.mipDa = true;  // as the presets set it for Steiner instances
      std::srand(1);
      auto inst =
          redtest::makeInstance(redtest::fromFile(vtest::readStpFile(redtest::instanceDir() + "/" + row.file)));
      const Outcome out = reduceAndSolve(*inst, true);
      ASSERT_TRUE(out.valid);
      EXPECT_NEAR(out.objective, row.optimum, 1e-6);
      EXPECT_NEAR(out.bound, row.optimum, 1e-6) << "(not proven)";
      ++checked;
      solved += out.solved ? 1 : 0;
    }
  }
  if (checked == 0) GTEST_SKIP() << "public instances not found";
  std::cout << checked << " instances, " << solved << " of them solved after the reductions\n";
  EXPECT_GT(solved, checked / 2);
}

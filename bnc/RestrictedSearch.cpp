/*
 * Brackets a restricted search: the guard copies the engine parameters and last status at
 * construction and writes the chosen fields back once, and limitNextSearch caps the next search by
 * the solver's remaining time.
 */
#include "bnc/RestrictedSearch.h"

#include "bnc/LocalBranchingRows.h"
#include "bnc/PCSTPSolver.h"
#include "utility/ProgramOptions.h"

EngineStateGuard::EngineStateGuard(PCSTPSolver& solver)
    : solver_(solver),
      saved_(solver.mipSolver ? solver.mipSolver->params() : mip::Params{}),
      status_(solver.lastStatus),
      detail_(solver.lastDetail) {}

EngineStateGuard::~EngineStateGuard() { restore(); }

void EngineStateGuard::restore() {
  if (restored_) return;
  restored_ = true;
  solver_.lastStatus = status_;
  solver_.lastDetail = detail_;
  // The status comes back even without an engine; of the parameters, only the six fields below are
  // written back, and others keep any change made meanwhile.
  if (!solver_.mipSolver) return;
  mip::Params& p = solver_.mipSolver->params();
  p.nodeLimit = saved_.nodeLimit;
  p.solutionLimit = saved_.solutionLimit;
  p.timeLimit = saved_.timeLimit;
  p.workLimit = saved_.workLimit;
  p.emphasis = saved_.emphasis;
  p.builtinHeuristicFreq = saved_.builtinHeuristicFreq;
}

bool limitNextSearch(PCSTPSolver& solver, double perSearchSeconds) {
  if (!solver.mipSolver) return false;
  const double elapsed = solver.timer.elapsed().getSeconds();
  const double left = locbra::searchBudget(solver.timeLimit, elapsed, mip::kInf, 1.0);
  // The negated test also returns false when left is NaN.
  if (!(left > 0)) return false;
  mip::Params& p = solver.mipSolver->params();
  if (params.cplexDeterministicTime) {
    p.workLimit = locbra::searchBudget(solver.timeLimit, elapsed, perSearchSeconds, params.cplexTicks);
    p.timeLimit = left;
  } else {
    p.timeLimit = locbra::searchBudget(solver.timeLimit, elapsed, perSearchSeconds, 1.0);
  }
  return true;
}

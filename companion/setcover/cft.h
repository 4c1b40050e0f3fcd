// The three-phase Lagrangian set-covering heuristic: threePhase runs subgradient optimisation for
// a lower bound and multipliers, turns multipliers into covers with the Lagrangian greedy and fixes
// columns of the last cover until the restricted problem's bound reaches the best cover; CFT
// repeats it around the best cover with a growing fraction of fixed columns; cft_heuristic builds
// the model from an engine problem and runs CFT, returning 0 instead of throwing.
#pragma once

#include <limits>
#include <vector>

#include "companion/setcover/setcover.h"
#include "companion/setcover/subgradient.h"
#include "companion/setcover/utils/display.h"
#include "mip/Procedural.h"

namespace setcover {

// One three-phase call with the columns in `fixed` fixed to 1. True when it found the first cover
// or a better one (by more than 1e-6). Updates primalBound and bestCover on every improvement,
// dualBound and bestU only in the first round of a call without fixed columns. Leaves the model's
// bounds changed. `deadline` (on second()) is tested between phases: past it the call returns.
bool threePhase(SetCover& model, HybridSubgradient& direction, PolyakStep& step, Subgradient& driver,
                const std::vector<int>& fixed, double& primalBound, double& dualBound,
                std::vector<double>& bestCover, std::vector<double>& bestU,
                double deadline = std::numeric_limits<double>::infinity());

// The outer loop: stops on `stop` non-zero, after maxRounds + 1 calls (maxRounds < 0: no limit),
// when the dual bound reaches the primal bound, or after timeLimit seconds (tested also between
// the phases of a call). display may be null.
void CFT(SetCover& model, HybridSubgradient& direction, PolyakStep& step, Subgradient& driver, int& stop,
         double& primalBound, double& dualBound, std::vector<double>& bestCover, std::vector<double>& bestU,
         double timeLimit, int maxRounds, zantrel::IterationDisplay* display);

// The next fraction of rows that CFT's fixed columns should cover: 0.3 after an improving round or
// a round without fixed columns, else 1.1 times the last, back to 0.3 once that reaches 0.9.
double nextFixFraction(double pi, bool improved, bool fixedEmpty);

// Builds the model of the set-covering problem lp and runs CFT on it (round limit `iterations`,
// `timeLimit` seconds). Returns 1 and writes the best cover (one 0/1 entry per column of lp) and
// its value, or 0 on any exception (x and value untouched). The cutoff is not used.
int cft_heuristic(mip::MipcEnv* env, mip::MipcProb* lp, double cutoff, int iterations, double timeLimit,
                  double* x, double* value);

}  // namespace setcover

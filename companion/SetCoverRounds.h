// The rounds of the iterated set-covering heuristic of the companion solver: each round turns the
// node model with its connectivity cuts into a pure set-covering problem over the free node
// columns, solves it with the Lagrangian heuristic (companion/setcover/), thins the cover, and
// lets the engine complete it to a tree by a radius-0 local-branching solve.
#pragma once

#include "companion/Companion.h"

namespace stein {

// Builds the set-covering relaxation of the model lp (its own environment and problem
// "scp_steiner"), solves it with the Lagrangian heuristic (round limit `iterations`, `timeLimit`
// seconds) and writes the node vector (one entry per column of lp: the cover on free columns, the
// lower bound elsewhere) into x and the cover's value plus the fixed columns' cost into value.
// Returns 1 on success, 0 when the relaxation has no column or no row or the heuristic found no
// cover (x and value untouched then). The cutoff is handed on and not used.
int solve_setcovering_relaxation(cpxenv* env, cpxlp* lp, double cutoff, int iterations, double timeLimit,
                                 double* x, double* value);

// Shuffles p[0..n-1] in place by n swaps of two positions drawn with random01().
void shake(int n, int* p);

}  // namespace stein

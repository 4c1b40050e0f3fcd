// Generated 0-1 programs for the benchmark, and CBC on any mip::Model as the reference.
#pragma once

#include <string>

#include "mip/Model.h"

namespace mipbench {

// Multidimensional knapsack, maximising profit as a minimisation of -profit: n items, m
// capacity rows at half the total weight, profits correlated with the weights. Tree-heavy.
void multiKnapsack(mip::Model& m, int n, int rows, unsigned seed);

// Set covering: `rows` rows, `cols` columns, each column covers about density * rows rows,
// every row at least two columns; costs 1..20.
void setCover(mip::Model& m, int rows, int cols, double density, unsigned seed);

// Uncapacitated facility location: open binaries, continuous assignment fractions.
void facilityLocation(mip::Model& m, int facilities, int customers, unsigned seed);

struct CbcRun {
  bool optimal = false;
  bool feasible = false;
  double value = 0;
  double seconds = 0;
  long long nodes = 0;
};

// Solves the model with CBC's branch-and-cut (CBC's default cut generators, one thread).
CbcRun cbcSolveModel(const mip::Model& m, double timeLimit);

}  // namespace mipbench

// An independent check of a tree against a test instance, and a reader of DIMACS-challenge
// solution files: the same judgement as the checker script in the shared tools (a tree of the
// instance graph, feasible for the problem, its value recomputed), in process for speed.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/RandomInstances.h"

namespace vtest {

// What a solution file says. Node numbers as written (1-based).
struct SolutionFile {
  bool hasTree = false;  // a FinalSolution section was there
  std::vector<long> vertices;
  std::vector<std::pair<long, long>> edges;
  bool hasPrimal = false, primalInfinite = false;
  double primal = 0;
  bool hasDual = false, dualInfinite = false;
  double dual = 0;
};

// Throws std::runtime_error when the file cannot be read.
SolutionFile readSolutionFile(const std::string& path);

struct TreeCheck {
  bool ok = false;
  std::string why;          // the first fault when not ok
  double value = 0;         // in the problem's own sense (MWCS: node weight sum)
  std::vector<int> nodes;   // 0-based
  std::vector<int> edges;   // indices into instance.edges (the cheapest of parallel ones)
};

// A tree given by 0-based nodes and edge ends. Between parallel edges the cheapest counts, as in
// the checker script.
TreeCheck checkTree(const TestInstance& instance, const std::vector<int>& nodes,
                    const std::vector<std::pair<int, int>>& edgeEnds);

// The FinalSolution section of a solution file (1-based numbers).
TreeCheck checkSolutionTree(const TestInstance& instance, const SolutionFile& file);

// Whether a and b agree: relative 1e-9 with an absolute floor of 1e-6.
bool nearlyEqual(double a, double b);
// A tolerance for comparing values of the size of a and b.
double tolerance(double a, double b);

}  // namespace vtest

// The optimum of a test instance by an independent exact method chosen for its size: the
// Dreyfus-Wagner program for few terminals (or prize nodes), exhaustive search for tiny graphs,
// the CBC flow models otherwise.
#pragma once

#include <string>
#include <vector>

#include "tests/support/RandomInstances.h"

namespace vtest {

struct OracleAnswer {
  bool exact = false;     // `lower` == `upper` is the optimum
  bool feasible = true;   // false: proven that no feasible tree exists
  double lower = 0;       // bounds on the optimum, in the problem's own sense (MWCS: weight)
  double upper = 0;
  std::string method;     // "dreyfus-wagner", "brute-force", "cbc", "cbc-unfinished"
  double seconds = 0;
  // An optimal (or the best known) tree when the method gives one: nodes and edge indices.
  bool hasTree = false;
  std::vector<int> treeNodes, treeEdges;
};

// `cbcSeconds` bounds a CBC solve; one that does not finish gives its bounds, not exact.
OracleAnswer exactAnswer(const TestInstance& instance, double cbcSeconds = 120);

// A feasible tree that is usually not optimal, made without any exact method: the path
// heuristic's tree (STP, DCST: may break a bound, then none), the root alone (RPCSTP), the
// node of largest prize or weight alone (PCSTP, MWCS). False when there is none.
bool simpleTree(const TestInstance& instance, std::vector<int>& nodes, std::vector<int>& edges);

}  // namespace vtest

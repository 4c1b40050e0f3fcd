// Builds the program's instance (with its working graph) from plain edge lists, the way a run
// prepares it before the heuristics start, and checks trees independently of the heuristics.
#pragma once

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "model/STPInstance.h"
#include "model/STPSolution.h"
#include "model/Solution.h"
#include "tests/support/StpFile.h"
#include "utility/ProgramOptions.h"

namespace htest {

// Restores the parameter record after a test changes it.
class ParamsGuard {
 public:
  ParamsGuard() : saved_(params) {}
  ~ParamsGuard() { params = saved_; }

 private:
  ProgramOptions::Parameters saved_;
};

// A choice of the four local searches (ls.* options).
struct SearchSet {
  const char* name;
  bool nodeIns, nodeExch, keypath, keynode;
};
// Sets the ls.* options to the choice.
inline void selectSearches(const SearchSet& s) {
  params.lsDtreenodeins = s.nodeIns;
  params.lsMstnodeinsrem = s.nodeExch;
  params.lsKeypath = s.keypath;
  params.lsKeynode = s.keynode;
}

using Edges = std::vector<std::tuple<int, int, double>>;

// STP when prizes is empty, else prize-collecting (terminals: positive prize); root >= 0 makes
// it rooted.
std::unique_ptr<STPInstance> buildInstance(int n, const Edges& edges, const std::vector<int>& terminals,
                                           const std::vector<double>& prizes = {}, int root = -1);
std::unique_ptr<STPInstance> buildInstance(const vtest::StpInstance& data);

struct TreeCheck {
  bool tree = false;           // connected and acyclic (empty counts)
  bool spansTerminals = false;  // every terminal of the instance touches the tree (STP)
  double cost = 0.0;           // edge weights + prizes of nodes off the tree + fixed cost
};
// Independent look at a tree in instance form.
TreeCheck checkTree(const STPInstance& inst, const STPSolution& t);
// The same for a tree on the working graph (arcs with x > 0.5, root arcs left out).
TreeCheck checkTree(const STPInstance& inst, const Solution& s);

// For a rooted instance: its root is an end of a tree edge, or the one node of a tree without
// edges, read from the arcs independently of the program's checks. True for other instances.
bool holdsRoot(const STPInstance& inst, const Solution& s);

// Random connected graph on n nodes with about m edges, integer weights 1..maxWeight.
Edges randomGraph(unsigned seed, int n, int m, int maxWeight);

// The plain shortest-path tree of a working graph from its default start, not improved.
Solution plainTree(DiGraph& graph);

}  // namespace htest

// Exhaustive Steiner values for tiny graphs (up to about 18 nodes): the minimum spanning tree of
// every node set that can carry the tree.
#pragma once

#include <tuple>
#include <utility>
#include <vector>

namespace vtest {

// Minimum cost of a tree spanning the terminals; +inf when they are not connected.
double bruteForceSteiner(int n, const std::vector<std::tuple<int, int, double>>& edges,
                         const std::vector<int>& terminals);

// Minimum of edge costs plus prizes of the nodes outside the tree; the tree contains `root`
// when root >= 0 and may be empty otherwise.
double bruteForcePrizeCollecting(int n, const std::vector<std::tuple<int, int, double>>& edges,
                                 const std::vector<double>& prizes, int root = -1);

// Degree-constrained Steiner tree: the least cost of a tree joining the terminals whose degree
// at node v is at most maxDegree[v]; +inf when there is none. Every edge subset is tried (with
// pruning), so keep to about 22 edges. The tree's edges go to `tree` when given.
double bruteForceDegreeConstrained(int n, const std::vector<std::tuple<int, int, double>>& edges,
                                   const std::vector<int>& terminals, const std::vector<int>& maxDegree,
                                   std::vector<int>* tree = nullptr);

// Maximum-weight connected subgraph: the largest weight sum of a non-empty connected node set
// (up to about 16 nodes). The node set goes to `nodes` when given.
double bruteForceMaximumWeightConnected(int n, const std::vector<std::pair<int, int>>& edges,
                                        const std::vector<double>& weights, std::vector<int>* nodes = nullptr);

}  // namespace vtest

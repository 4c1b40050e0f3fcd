// Exhaustive Steiner values for tiny graphs (up to about 18 nodes): the minimum spanning tree of
// every node set that can carry the tree.
#pragma once

#include <tuple>
#include <vector>

namespace vtest {

// Minimum cost of a tree spanning the terminals; +inf when they are not connected.
double bruteForceSteiner(int n, const std::vector<std::tuple<int, int, double>>& edges,
                         const std::vector<int>& terminals);

// Minimum of edge costs plus prizes of the nodes outside the tree; the tree contains `root`
// when root >= 0 and may be empty otherwise.
double bruteForcePrizeCollecting(int n, const std::vector<std::tuple<int, int, double>>& edges,
                                 const std::vector<double>& prizes, int root = -1);

}  // namespace vtest

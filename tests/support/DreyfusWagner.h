// Exact Steiner tree value by the Dreyfus-Wagner dynamic program, for few terminals.
#pragma once

#include <tuple>
#include <utility>
#include <vector>

namespace vtest {

// The cost of a minimum Steiner tree connecting `terminals` in the undirected graph on nodes
// 0..n-1 with the given (u, v, cost) edges (costs >= 0, parallel edges allowed).
// Time O(3^k n + 2^k m log n) for k terminals; throws std::invalid_argument for more than 16
// terminals or a node id out of range. Returns +inf when the terminals are not connected and
// 0 for fewer than two distinct terminals.
double dreyfusWagner(int n, const std::vector<std::tuple<int, int, double>>& edges,
                     const std::vector<int>& terminals);

// Prize-collecting value by the same program over the subsets of prize nodes: the least tree
// cost plus the prizes of the prize nodes left out, over every subset (with `root` when
// root >= 0; unrooted, the empty tree costs every prize). For up to about 12 nodes of positive
// prize besides the root; throws std::invalid_argument beyond 16.
double dreyfusWagnerPrizeCollecting(int n, const std::vector<std::tuple<int, int, double>>& edges,
                                    const std::vector<double>& prizes, int root = -1);

// Maximum-weight connected subgraph by the same program: nodes of positive weight are the
// terminals, a node of negative weight costs its weight's size to pass through (arcs priced by
// the node they enter), and the best is the largest weight of a terminal subset less the least
// cost of a tree holding it; a single node of the largest weight when that is better. For up to
// about 12 nodes of positive weight; throws std::invalid_argument beyond 16.
double dreyfusWagnerMaximumWeight(int n, const std::vector<std::pair<int, int>>& edges,
                                  const std::vector<double>& weights);

}  // namespace vtest

// Constructions of trees under degree bounds (degree-constrained graphs): every arc is judged
// with the places its ends have left, unlike a spanning tree over a node set chosen without
// the bounds. Each returns whether `tree` now holds a valid tree; on failure `tree` is left
// as it was. With `passOverDeadEnds` each passes over a step that would leave a tree (a part,
// in the join) with no free place while terminals are still outside it, a dead end: two
// terminals of bound 1 joined by their edge, the last free place given to a terminal of
// bound 1. That can only turn a failure into a tree, but the tree found first can differ.
#pragma once

#include "graph/Graph.h"
#include "graph/GraphArrays.h"

class DiGraph;
class Solution;

// Grown from `start` one arc at a time: always the cheapest arc by `cost` from a tree node
// with a free place of its bound to a node outside that may take an edge (a node that is no
// terminal needs two places to join others through it), until every terminal is in or no
// such arc is left; then leaves that are no terminal go.
bool degreeBoundedPrim(const DiGraph& g, vgraph::node start, const vgraph::EdgeArray<double>& cost,
                       Solution& tree, bool passOverDeadEnds = false);

// Grown from `start` one path at a time: always the cheapest path by `cost` from a tree node
// with a free place to the nearest terminal outside, through nodes outside that have two free
// places (they lie between two path edges); the path's nodes join the tree and give up their
// places. Unlike the arc-by-arc growth it spends places only on the way to a terminal, so no
// branch that is dropped later has filled a bound on the way.
bool degreeBoundedPaths(const DiGraph& g, vgraph::node start, const vgraph::EdgeArray<double>& cost,
                        Solution& tree, bool passOverDeadEnds = false);

// Joined edge by edge in the order of `cost` (the cheaper arc of a pair): an edge joins two
// parts when both ends have a free place of their bound; nodes that are no terminal and have
// fewer than two places take no edge. When all terminals end in one part, leaves that are no
// terminal go.
bool degreeBoundedKruskal(const DiGraph& g, const vgraph::EdgeArray<double>& cost, Solution& tree,
                          bool passOverDeadEnds = false);

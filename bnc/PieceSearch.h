// Pieces of a Steiner tree instance that meet only in terminals, and the exact search piece by
// piece.
//
// A terminal t whose removal disconnects the graph splits the instance: every Steiner tree,
// cut at t, is one tree in each side (with t), since a tree path between two nodes of a side
// cannot leave it through t and come back. So a tree is optimal when each of its sides is
// optimal for the side's terminals and t, and the optimum is the sum of the sides' optima. Done
// at every such terminal (and at every non-terminal that separates terminals, which every tree
// holds), the graph falls into pieces: unions of biconnected blocks joined at
// non-terminals, which share at most one node (a terminal, or a node every tree holds) with each
// other. After the reduction loop, large sparse graphs often split so (PACE 2018 Track 3
// instance125: 11,893 nodes after the reductions, 10 pieces, the largest of 6,515 nodes), and the
// search of each piece is far cheaper than that of the whole: a root LP round costs about what
// its rows and columns cost.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "graph/Graph.h"

class STPInstance;
class STPReductionLoop;
class Solution;
class DiGraph;

// A piece: its nodes (its terminals at cuts included) in node order, those of them that are no
// terminals but must be in every tree (`promoted`: their removal leaves terminals in two
// components or more; the piece's search takes them as terminals), and its edges (those with
// both ends among them).
struct GraphPiece {
  std::vector<vgraph::node> nodes;
  std::vector<vgraph::node> promoted;
  long edges = 0;
};

// The pieces of `instance.graph` that hold two terminals or more; the pieces of fewer
// terminals need no edge of an optimal tree. Empty where the graph is not connected or no
// terminal splits it into two pieces of two terminals or more.
std::vector<GraphPiece> terminalPieces(const STPInstance& instance);

struct PieceSearchOutcome {
  int pieces = 0;        // pieces searched
  int proven = 0;        // pieces whose search proved its tree
  int largestNodes = 0;  // nodes of the largest piece
  int largestEdges = 0;  // edges of the largest piece
  int reducedNodes = 0;  // nodes of the largest piece left by its reduction loop (its own count without one)
  int reducedEdges = 0;  // and its edges
};

// The exact search of each piece of `pieces` on its own, the smallest (by edges) first, each
// within its share of the `seconds` left (its edges over those of the pieces still to come;
// what a piece leaves goes to the later ones), started from `start` (a tree of the working
// graph, or null) cut to the piece. Returns the union of the pieces' trees on the working graph
// (instance.digraph) with the sum of their bounds and the graph's fixed cost as its bound; not
// valid when a piece ended without a tree.
// With `configure` (which sets the loop's tests), each piece first goes through the reduction
// loop (STPReductionLoop) within a third of its share, started from the start tree cut to the
// piece: its bound-based test then works with the piece's own tree and dual-ascent bounds, whose
// gap is the piece's part of the whole graph's. The loop keeps the piece's optimum (or the value
// of the best tree it knew, which caps the piece's bound); the piece's tree is mapped back
// through the edges each reduced edge stands for.
Solution searchPieces(STPInstance& instance, const std::vector<GraphPiece>& pieces,
                      const Solution* start, double seconds, PieceSearchOutcome& outcome,
                      const std::function<void(STPReductionLoop&)>& configure = nullptr);

// A tree on a working graph spanned over `nodes` (of its instance's graph; the nodes a reduction
// loop's best tree kept) and every terminal, then locally improved; not valid when that gives none.
Solution spannedTree(DiGraph& graph, const std::vector<vgraph::node>& nodes);

// What the root of a piece's search fixed, taken out of a copy of the piece's sub-instance (its
// working graph built) for the search after it: the edges whose every arc is among
// `zeroColumns` (an arc into the working graph's root never carries a tree) and the
// non-terminals whose node column is. The root fixes only what no tree of its incumbent's value
// or lighter uses, so every tree no heavier than `tree` stays; when a column of `tree` is among
// them all the same, nothing is taken out. The copy's nodes of `tree` go to `treeNodes`, the
// counts of edges and nodes taken out to `edgesOut` and `nodesOut`.
std::unique_ptr<STPInstance> withoutRootFixed(const STPInstance& sub, const std::vector<int>& zeroColumns,
                                              const Solution& tree, std::vector<vgraph::node>& treeNodes,
                                              int& edgesOut, int& nodesOut);

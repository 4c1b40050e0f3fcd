// The reduction loop of prize-collecting instances (PCSTP, the rooted form, MWCS after its
// transformation into a PCSTP), run in place before the working graph is built.
//
// The value of a tree T is the weight of its edges plus the prizes of the nodes outside it; an
// unrooted tree may be a single node, a rooted one holds the root. Round after round, until a
// round changes nothing or the deadline is reached:
//   - loops go, and of parallel edges the lightest stays (STPReductionLoop::parallelEdges);
//   - the degree tests with prizes, until none applies (degreeTests);
//   - with `mergePrizeNodes`, the contraction of edges between prize nodes that no tree is
//     worse for using (prizeEdgeContraction), and the degree tests again after it;
//   - the special-distance test with prizes (specialDistanceTest);
//   - the node test with prizes (nodeTest);
//   - the bound-based test (PCBoundTest), while its passes delete a share of the edges;
// a round that changes only a small share of the edges (`tailShare`) is the last.
// A node that goes takes its prize into `fixedCost`: every tree of the reduced instance leaves
// it out, so every tree pays it. A node of degree 2 that is merged into one edge of its two
// neighbours stands for the path through it: the new edge keeps the file's edges
// (STPInstance::mergePath), so the solution file lists them and with them the node, and its
// prize goes into `fixedCost` while the new edge weighs that much less. Every test keeps the
// optimal value; the proof of each sits beside it in the source.
//
// The root of a rooted instance is never removed. In an unrooted instance the node in `root`
// (only a start for the searches) is chosen again among the nodes left when it goes; deleted
// nodes leave `terminals` and `prizeTerminals`. With uniform edge weights (the node-only model
// of the solver rests on them) no test makes an edge of another weight. The loop reads no
// option; `counts` says what each test did.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "graph/Graph.h"
#include "utility/Deadline.h"
#include "utility/StatisticsTool.h"

class STPInstance;

class PCReductionLoop {
 public:
  struct Counts {
    unsigned rounds = 0;
    unsigned parallel = 0;  // loops and dearer parallel edges deleted
    unsigned degree1 = 0;   // nodes of degree 0 or 1 deleted
    unsigned degree2 = 0;   // nodes of degree 2 merged into one edge or deleted
    unsigned merged = 0;    // edges between prize nodes contracted (prizeEdgeContraction)
    unsigned fixedNodes = 0;       // most prize nodes a pass of fixedNodeTest found in every optimal tree
    unsigned fixedContracted = 0;  // edges at fixed nodes contracted (fixedNodeTest)
    unsigned sd = 0;        // edges the special-distance test deleted
    unsigned sdTies = 0;    // of them, edges the test with ties deleted at a tie (b = c)
    unsigned node = 0;      // nodes the node test deleted
    unsigned bound = 0;     // nodes and edges the bound-based test deleted
    unsigned boundPasses = 0;  // passes of the bound-based test
    unsigned capped = 0;    // prizes lowered to capPrizes' cap (not counted in total())
    unsigned boundClasses = 0;  // of `bound`, the nodes and edges only the classes by first prize node deleted
    unsigned rootedAt = 0;      // the file number of the node the loop rooted the instance at (0: none)
    unsigned total() const { return parallel + degree1 + degree2 + merged + fixedContracted + sd + node + bound; }
  };

  // Binds the instance (not owned; an undirected prize-collecting instance).
  explicit PCReductionLoop(STPInstance& instance);

  // All rounds; returns the number of changes (counts.total()).
  unsigned run();
  // The degree tests until none applies; returns the changes.
  unsigned degreeTests();
  // Contracts each edge e between two prize nodes (terminals, or the root of a rooted
  // instance) with c(e) at most both prizes (the root's not asked) and no other path between
  // its ends of only lighter edges, edges taken by weight: the ends become one node (the root
  // where one end is the root) of the two prizes less c(e), and c(e) goes into `fixedCost`;
  // the node keeps the file edges it stands for (STPInstance::mergedNode). Not where fewer
  // than three prize nodes would be left. Returns the edges contracted and the parallel edges
  // deleted.
  unsigned prizeEdgeContraction();
  // The special-distance test with prizes once over every edge; returns the edges deleted.
  unsigned specialDistanceTest();
  // Rooted instances: finds the prize nodes every optimal tree holds (a prize above the distance
  // to the root or to another such node) and contracts the lightest edge {v, u} of such a node v
  // when u is fixed too, v has no other edge, or a path on from u to another fixed node makes the
  // edge plus the path no heavier than v's second lightest edge: u gets p(u) + p(v) - c(e), c(e)
  // goes into `fixedCost`. One contraction per node and pass. Returns the edges contracted and
  // the parallel edges deleted.
  unsigned fixedNodeTest();
  // The special-distance test with ties once over every edge, for integral weights and prizes:
  // an edge no lighter than the prize-constrained bottleneck of another path between its ends
  // goes, one node's edges at a time on the graph as it is then. Returns the edges deleted.
  unsigned tiedDistanceTest();
  // The node test with prizes once over every node of 2 to 5 neighbours: a node whose
  // neighbours the special distances join at no more than its edges to them less its prize
  // goes. Returns the nodes deleted. A node that failed in an earlier call is not tested again
  // while its neighbourhood (its prize, and its edges with their weights and their other ends'
  // prizes) is as it was then (`retestChangedOnly`).
  unsigned nodeTest();
  // Lowers every prize above the best tree's value (`upper`, less the fixed cost) to a cap just
  // above it: floor(U) + 1 where sums are exact, else 2U + 1. A tree that leaves such a node out
  // is worth at least the cap, more than the best tree, before and after; a tree that holds it
  // keeps its value. So the optimal trees and their value stay, while the numbers shrink to the
  // scale of the trees: prizes of 1e9 beside edges of 0.001 made the bound test's rounding margin
  // and the LP's tolerances larger than the differences between trees, and a graph of 40 nodes
  // stayed open. The root of a rooted instance keeps its prize. Returns the prizes lowered.
  unsigned capPrizes();

  // The nodes left of the best tree the bound-based test found (empty when it found none), of
  // the part the deletions since left with the root of a rooted instance (empty without it),
  // else with its node of the highest prize: a connected set of nodes, from which the driver
  // spans the search's start tree.
  std::vector<vgraph::node> bestTreeNodes() const;
  // Starts the loop from a known tree: its nodes (of the instance's graph) become the best tree
  // (the bound-based test spans those left again) and its value, fixed cost included, the upper
  // bound of every bound-based pass (less the fixed cost then).
  void startFrom(const std::vector<vgraph::node>& nodes, double value);

  // The summary line of the counts and seconds (as the Steiner tree loop prints one).
  std::string summary(double seconds) const;
  // The counts into the statistics record's section.
  void record(StatisticsTool::ptree& section) const;

  // Whether the rounds contract edges between prize nodes (prizeEdgeContraction; option
  // reductions.prizemerge).
  bool mergePrizeNodes = true;
  // Whether the rounds run the special-distance test with ties (tiedDistanceTest) in place of the
  // strict one where weights and prizes are integral, also with uniform weights (option
  // reductions.pcties).
  bool tiedDistances = true;
  // Whether the rounds of a rooted instance run fixedNodeTest (option reductions.pcfixed).
  bool fixPrizeNodes = true;
  // The bound-based test's classes of trees by their first prize node on an unrooted instance
  // (PCBoundTest::rootedClasses; option reductions.pcclasses; 0: off).
  int rootedClasses = 16;
  // Whether an unrooted instance (not a transformed MWCS) becomes rooted at the node those
  // classes show an optimal tree to hold (PCBoundTest::heldByAll; option reductions.pcroot):
  // its prize goes to 0 (every tree of the rooted instance holds it, so none pays it) and it
  // leaves the terminals, as the root of a rooted file. The search then fixes the root. Off by
  // default: on generated Hamming graphs with prizes (PUCNU-like) the rooted search was 3.5
  // times as fast on one (38 -> 11 s, 27 search nodes) but slower on most others (1-2 s ->
  // 4-7 s: the rooted root LP grows to 22,000 rows over 70-90 rounds where the unrooted one
  // closes in a few).
  bool rootAtHeldNode = false;
  // The work of one search of the special-distance and node tests: it settles no further node
  // once the nodes it settled have this many adjacency entries.
  int searchBudget = 1000;
  // Whether the node test passes over the nodes that failed it before and whose neighbourhood
  // has not changed since (nodeTest). Deleting edges and nodes only lengthens the special
  // distances; what could let such a node pass is a merge or contraction further away, which
  // seldom does. On random graphs of 2,500 nodes with prizes the test ran over every node in
  // each of 10-14 rounds, and its searches were half the loop's time.
  bool retestChangedOnly = true;
  // An instance with at most this many nodes of positive prize (the root of a rooted one
  // counted) goes to the dynamic program over them, which solves it in milliseconds: the
  // special-distance and node tests, a search or more per node, are left out for it (0: never
  // left out). Not for a transformed MWCS instance, which the program does not take.
  int fewPrizeNodes = 12;
  // The bound-based test runs again in the next round only when its pass deleted at least this
  // share of the edges there were (0: whenever the round runs; negative: never).
  double boundShare = 0.02;
  // The loop ends after a round that changed fewer than this share of the edges left (0: only
  // after a round that changed nothing). On sparse and dense random graphs of 1000 nodes with
  // prizes the rounds after such a round each deleted a few dozen edges, at the cost of a
  // special-distance search from every node: 13 to 23 rounds took half the run, where the
  // rounds up to the first one under 2% deleted 97-99% of what the loop deleted.
  double tailShare = 0.02;
  // Stops the loop between two tests and the passes inside, keeping what was decided by then.
  Deadline deadline;
  Counts counts;
  // The best tree's value, fixed cost included: the bound-based passes' trees, or the known
  // tree's (startFrom); infinite while there is none.
  double upper = std::numeric_limits<double>::infinity();
  // The best dual-ascent bound of the bound-based passes, fixed cost included (-infinity: none).
  double lower = -std::numeric_limits<double>::infinity();
  double sdSeconds = 0.0;
  double degreeSeconds = 0.0;
  double mergeSeconds = 0.0;
  double fixSeconds = 0.0;
  double nodeSeconds = 0.0;
  double boundSeconds = 0.0;

 private:
  STPInstance& instance_;
  bool uniform_;          // edge weights uniform as read: no test makes another weight
  double uniformWeight_;  // that weight (any edge's when uniform)
  // Integral weights and prizes whose total stays far below 2^53: every sum the tests form is
  // exact, and they may compare with equality. Past that, sums of whole numbers round too.
  bool exactSums_;
  std::vector<vgraph::node> bestTree_;  // the bound-based test's best tree, as it was found
  // By node index: the fingerprint of the node's neighbourhood when it last failed the node
  // test (0: it did not fail, or was not tested).
  std::vector<std::uint64_t> nodeFailed_;
  double knownUpper_ = std::numeric_limits<double>::infinity();  // startFrom's value
};

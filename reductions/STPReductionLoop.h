// The reduction loop of Steiner tree instances, run in place before the working graph is built.
//
// Round after round, until a round changes nothing or the deadline is reached:
//   - loops go, and of parallel edges the lightest stays;
//   - the degree tests, until none applies: a non-terminal of degree 0 or 1 goes; a
//     non-terminal of degree 2 goes with its two edges, replaced by one edge of their summed
//     weight unless an edge between its neighbours is no heavier (the new edge stands for the
//     path: STPInstance::mergePath); a terminal of degree 1 has its edge contracted, and so has
//     a terminal whose lightest edge leads to another terminal (with two terminals or more);
//   - the special-distance pass, then the terminal-distance pass (STPPreprocessing), then (with
//     `voronoiTests`) the nearest-vertex and short-link tests on fresh Voronoi regions
//     (STPVoronoiTests);
//   - with `bottleneckTests`, when a round found nothing else, the bottleneck Steiner distance
//     tests on edges and nodes (STPBottleneckTests), again only while a pass removes a real
//     share of the edges;
//   - when a round found nothing, up to `maxBoundTests` times the bound-based test, again only
//     while its last pass removed a real share of the edges.
// Contracted edges go into the fixed cost and the presolve lists as TDIST's contractions do, so
// the solution file lists the file's edges of every fixed or chosen edge. The loop reads no
// option; `counts` says what each test did.
#pragma once

#include <limits>

#include <vector>

#include "graph/Graph.h"
#include "graph/GraphArrays.h"
#include "utility/Deadline.h"

class STPInstance;

class STPReductionLoop {
 public:
  struct Counts {
    unsigned rounds = 0;
    unsigned parallel = 0;   // loops and dearer parallel edges deleted
    unsigned degree1 = 0;    // non-terminals of degree 0 or 1 deleted
    unsigned degree2 = 0;    // non-terminals of degree 2 replaced by one edge or deleted
    unsigned terminal = 0;   // edges at terminals contracted
    unsigned sd = 0;         // edges the special-distance pass and the bottleneck edge test deleted
    unsigned sdNodes = 0;    // non-terminals the bottleneck node test deleted
    unsigned tdist = 0;      // edges the terminal-distance pass contracted
    unsigned nearest = 0;    // edges the nearest-vertex test contracted
    unsigned shortLink = 0;  // edges the short-link test contracted
    unsigned bound = 0;      // nodes and edges the bound-based test deleted
    unsigned boundNodes = 0;  // of those, nodes
    unsigned boundEdges = 0;  // and edges
    unsigned boundPasses = 0;  // passes of the bound-based test
    unsigned ascents = 0;     // dual ascents the bound-based test ran
    // Edges and nodes the extended tests listed beyond the bound-based test's others, summed over
    // its ascents (what one ascent's extended tests list, another's plain tests may list too).
    unsigned extendedEdges = 0;
    unsigned extendedNodes = 0;
    // Locally searched trees of the bound-based test by kind, and how many of them came out
    // lighter than the best tree of the pass before them.
    unsigned spSearched = 0;
    unsigned spLighter = 0;
    unsigned guidedSearched = 0;
    unsigned guidedLighter = 0;
    unsigned polishSearched = 0;
    unsigned polishLighter = 0;
    // Passes of those local searches, summed (each ends at ls.iterations, at a pass that changes
    // nothing or at the plateau of `plateauPasses`).
    unsigned searchPasses = 0;
    double spSeconds = 0.0;      // of treeSeconds, the shortest-path trees and their searches
    double guidedSeconds = 0.0;  // the guided trees and their searches
    double upper = std::numeric_limits<double>::infinity();  // best tree value, fixed cost included
    // The best dual-ascent bound of the bound-based test, fixed cost included (-infinity: none).
    double lower = -std::numeric_limits<double>::infinity();
    // Processor seconds per test.
    double degreeSeconds = 0.0;  // parallel edges and degree tests
    double sdSeconds = 0.0;  // both special-distance passes and the node test
    double tdistSeconds = 0.0;
    double voronoiSeconds = 0.0;  // nearest-vertex and short-link tests
    double bottleneckSeconds = 0.0;  // bottleneck edge and node tests (also in sdSeconds)
    double boundSeconds = 0.0;  // bound-based test, trees included
    double treeSeconds = 0.0;   // of that, the trees
    double extendedSeconds = 0.0;  // of that, the extended tests
    unsigned total() const {
      return parallel + degree1 + degree2 + terminal + sd + sdNodes + tdist + nearest + shortLink + bound;
    }
  };

  // Binds the instance (not owned; an undirected STP instance).
  explicit STPReductionLoop(STPInstance& instance) : instance_(instance) {}

  // All rounds; returns the number of changes (counts.total()).
  unsigned run();
  // The parallel-edge test once over every node; returns the edges deleted.
  unsigned parallelEdges();
  // The degree tests until none applies; returns the changes.
  unsigned degreeTests();
  // The bound-based test once, on a working graph of a copy of the instance: the best of a few
  // constructed trees, locally improved (or the best tree of an earlier pass, spanned again, and
  // one new tree; with `guidedTree` also a tree along the first ascent's reduced costs) gives an
  // upper bound; dual ascent from `ascentRoots` terminals (fewer once the first ones list most
  // of the graph) gives lower bounds and reduced costs; non-terminals and edges that no tree of
  // at most that value uses (by any of the ascents; STPReduction with the arc test along
  // paths) are deleted. Returns how many.
  unsigned boundTest();

  // The bound-based test as a probe of a known tree's `value` (fixed cost included): its value
  // is the upper bound, no tree is built, and the instance stays as it is. The dual ascents (as
  // in boundTest) list what no tree of that value uses; returns how many edges and
  // non-terminals they list, as boundTest would delete them, or a number of at least `enough`
  // once that many are listed (the later ascents stop: they could only add).
  unsigned boundProbe(double value, unsigned enough);

  // The nodes of the best tree the bound-based test had (its upper bound counts.upper), as far
  // as they are still in the graph; empty when it had none. The reductions after it keep the
  // nodes a tree needs or stand for them (a merged path is an edge between nodes that stay, a
  // contracted edge leaves one end), so a tree spanned over these nodes is often that good.
  std::vector<vgraph::node> bestTreeNodes() const;

  // Starts the loop from a known tree: its nodes (of the instance's graph) become the best tree
  // (the bound-based test spans them again in its first pass) and its value, fixed cost
  // included, the upper bound: no pass tests with a higher one, and a pass's tree is kept only
  // where it is lighter. A tree the search after the loop found, given here, lets the bound-based
  // test delete what no tree of its value uses.
  // The nodes of the distinct trees the last bound-based pass searched (`treeUnionTrees` of
  // them) and of the best tree, as far as the loop left them: a small graph whose best tree is
  // often lighter than each of them (the caller searches it exactly).
  std::vector<vgraph::node> treeUnionNodes() const;
  int treeUnionTrees() const { return passTrees_; }

  void startFrom(const std::vector<vgraph::node>& nodes, double value);

  // How often run() may call boundTest (each time the other tests found nothing more).
  int maxBoundTests = 0;
  // How often run() may call boundTest when the graph it started with was sparse (largeSparse)
  // and had `largeBoundEdges` edges or more, where that is more than maxBoundTests; each pass
  // again only while the last one removed a real share of the edges. There the first pass
  // leaves a graph of a tenth of the edges or less, on which a pass costs little, and each
  // further pass still removed 4-10 % of it (random graphs of 25,000 nodes, 100,000 edges and 50
  // terminals: after two passes the loop ended with 6,698 edges at 6 s of its 20, four passes
  // left 6,036; nine graphs of other seeds, 60 s: seven proven instead of five). Not on smaller
  // graphs: on PACE 2018 Track 1 instance197 (18,043 edges) a third pass deleted 11 edges, and
  // the search after it found the tree that lets the run restart at 26 s instead of 6 s.
  int largeBoundTests = 0;
  int largeBoundEdges = 50000;
  // Whether run() calls the bottleneck Steiner distance tests (STPBottleneckTests) when the other
  // tests of a round found nothing.
  bool bottleneckTests = false;
  // Whether, after the first pass of the bottleneck tests, the next one waits until the
  // bound-based test ran once (that test does not count against maxBoundTests when it removes
  // little).
  bool boundBeforeBottleneck = false;
  // The bottleneck tests' searches look at the adjacency entries of this many nodes of the
  // graph's average degree (STPBottleneckTests::budgetFor); 0 for their fixed budget.
  int bottleneckNodes = 0;
  // Shortest-path trees the bound-based test builds from spread terminals besides the default
  // start (the best of them locally improved) for its upper bound, and dual ascents from
  // spread terminals for its lower bounds.
  int treeStarts = 4;
  int ascentRoots = 3;
  // Of the shortest-path trees of a pass, this many of the lightest get the local search (the
  // best result is offered).
  int searchTrees = 1;
  // The bound-based test's ascents take turns in the order of the sets they raise, the first
  // the set with the fewest entering arcs (STPDualAscent::smallestCut), the next the one with
  // the fewest nodes. The first order gave the better bound on large sparse graphs with few
  // terminals, and the mix deleted more there than either order alone from every root. Off by
  // default: what a later pass deletes then depends on its one new tree, and runs gained and
  // lost alike (generated sparse graphs, PACE Track 1; 179 went from 0.13 s to 4 s).
  bool mixedAscents = false;
  // The bound-based test also builds a tree by shortest paths over the first ascent's reduced
  // costs (locally improved by the real weights) for its upper bound. It does so anyway on
  // large sparse graphs (largeSparse). Off by default on other graphs: on
  // sparse graphs with few terminals it often beats the other trees and the test then deletes
  // more, but that proved no more instances and was no faster on the measured sets, while on
  // large sparse graphs, where the root LP costs more than the graph grows, what the test
  // deletes more is what the LP is spared (PACE Track 3 087: the tree 2.7 % lighter).
  bool guidedTree = false;
  // On graphs of at least `guidedNodes` nodes, the bound-based test builds such a tree over the
  // reduced costs of the first ascent in every pass and of every later ascent in the first pass,
  // from the ascent's root, each right after its ascent, while the best tree so far is above the
  // ascents' lower bound: a lighter tree lowers the upper bound of that ascent's test and the
  // later ones'. On random graphs of 2,000-5,000 nodes and 2-5 edges a node its trees came out
  // 0.5-2 % lighter than the shortest-path trees and the test deleted two to four times as much
  // (5,000 nodes, 10,000 edges, 100 terminals: 2,881 nodes and 6,543 edges were left for the
  // search before, 627 and 1,206 with them; 17 s to 2 s). On smaller graphs the root's LP is cheap and the
  // trees' local searches cost more than the test gains (500 nodes: 0.3 s to 0.5 s).
  bool guidedTrees = false;
  int guidedNodes = 1000;
  // The guided trees after the loop's first one (of `guidedTree`, `guidedTrees` and large sparse
  // graphs) are built only while one of the loop's guided trees came out lighter than the best
  // tree before it (counts.guidedLighter). The driver sets it (option
  // `reductions.guidedwhilelighter`, on by default).
  bool guidedWhileLighter = false;
  // On graphs of more than kSparseDensity edges a node, the guided trees join the terminals by
  // shortest paths over the real weights of the arcs the ascent made tight (those with reduced
  // cost left at a penalty), in place of shortest paths over the reduced costs, where every path
  // of tight arcs is as short as any other. On random graphs of 2,500 nodes and 25,000-62,500
  // edges (weights 1-10) the loop's tree came out lighter more often than heavier, and the local
  // searches are shorter from there (62,500 edges, 40 terminals: tree time 0.9-1.3 -> 0.55 s); on
  // sparser ones (12,500 edges, 25-40 terminals) it came out heavier on every graph measured,
  // so they keep the reduced costs. The driver sets it (option `reductions.tightweights`, on by
  // default).
  bool tightWeights = false;
  // The bound-based test's local searches also end after this many passes in a row that left
  // the tree's cost as it was (0: only the pass limit, ls.iterations, ends them). With equal
  // exchanges allowed (weights of a small range) a search otherwise runs all its passes: on
  // random graphs of 2,500 nodes, 5-25 edges a node and weights 1-10 every search ran 20, most
  // of them swapping equal paths. Not on graphs of uniform weights. The driver sets it (option
  // `reductions.plateau`, 3 by default: on random graphs of 1,000-2,500 nodes, weights 1-10 and
  // a sixth to a quarter of the nodes terminals the trees then took half their processor time,
  // a few units heavier on some graphs, and the runs were 5-14 % faster in processor sgm).
  int plateauPasses = 0;
  // The best tree of each bound-based pass gets one more local search with the node exchange
  // (STPHeuristics::withNodeExchange) where the program's searches leave it out (graphs of
  // 1,000 nodes or more, sparse graphs), while it is above the first ascent's bound, on graphs of
  // more than kSparseDensity edges a node. On dense random graphs (2,500 nodes, 6-10 edges a
  // node after the other tests, weights 1-10) the other searches stop 2-5 % above the optimum
  // with hundreds of terminals (585 for 556) and 1-4 % with 40 (96 for 92); this search closes
  // much of that (561, 94), and the search after the loop starts from the lighter tree: with 40
  // terminals five of seven graphs took 0.6-5 s in place of 2.4-9 s, one 27 s in place of 23 s;
  // with 417 terminals the six graphs took as long in sum (two faster, four slower: the search
  // after the root varies from run to run). On sparser graphs with many terminals (12,500
  // edges, 417 terminals: 3.5 edges a node after the tests) it cost 1-3 s for
  // trees a few units lighter and nothing gained after. The driver sets it (option
  // `reductions.polish`, on by default).
  bool polishTree = false;
  // `plateauPasses` only where at least this share of the nodes are terminals: with fewer
  // (random graphs of 2,000-5,000 nodes, 40-250 terminals) the trees changed as much, but the
  // root's LP took longer as often as not, on a graph no smaller.
  static constexpr double kManyTerminals = 0.1;
  // Below this share of terminals the bound-based test's local searches stop after
  // STPHeuristics::kPlateauPasses passes at one cost, whatever `plateauPasses` says (not with
  // uniform weights): there each pass costs about a Voronoi diagram of the whole graph while
  // the tree is small, and twenty passes of equal exchanges (graphs of a few thousand nodes and
  // 10-20 terminals) took most of the loop's time for the same tree.
  static constexpr double kFewTerminals = 0.02;
  // Graphs of at least kLargeEdges edges and at most kSparseDensity edges per node count as
  // large and sparse: the bottleneck tests run there whatever the share of terminals, and the
  // bound-based test builds its tree along reduced costs. Dense graphs of that size (complete
  // graphs of 640 nodes, 500 nodes of degree 50) keep the smaller graphs' ways: the bottleneck
  // tests found nothing there, and the loop's first trees were no worse.
  static constexpr int kLargeEdges = 10000;
  static constexpr double kSparseDensity = 5.0;
  static bool largeSparse(const vgraph::Graph& G) {
    return G.numberOfEdges() >= kLargeEdges && G.numberOfEdges() <= kSparseDensity * G.numberOfNodes();
  }
  // The arc test of the bound-based test also judges each arc with the arcs it must go on
  // with (STPReduction::arcExtensions). Off by default: on the measured sets it removed a few
  // more edges without proving more or faster.
  bool arcExtensions = false;
  // The bound-based test also runs the extended tests (STPReduction::extendedTests): arcs and
  // non-terminals judged with the paths a tree through them must hold. Off by default: on the
  // large sparse instances with few terminals it deleted 4-15 % more than the bound-based test
  // alone, but the gap of dual ascent there stays, no more instances were proven, and the
  // others took longer (the trees of a later pass came out differently).
  bool extendedTests = false;
  // Each round also runs the nearest-vertex and short-link tests (STPVoronoiTests). Off by
  // default for the same reason.
  bool voronoiTests = false;
  // Stops the loop between two tests and the passes inside, keeping what was decided by then.
  Deadline deadline;
  Counts counts;
  // The value of a known tree, fixed cost included (startFrom): the bound-based test's bound
  // never exceeds it less the fixed cost then.
  double knownUpper = std::numeric_limits<double>::infinity();

 private:
  void boundPass(STPInstance& inst);

  // Set by boundProbe while its pass runs: no trees, nothing deleted, the count listed.
  bool probing_ = false;
  unsigned probeEnough_ = 0;
  unsigned probeListed_ = 0;

  STPInstance& instance_;
  vgraph::NodeArray<bool> inBestTree_;
  vgraph::NodeArray<bool> inPassTrees_;  // the union of the last pass's searched trees
  int passTrees_ = 0;  // on the instance's graph once a tree was kept
};

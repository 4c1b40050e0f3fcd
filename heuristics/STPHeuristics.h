// STPHeuristics: the engine of the construction heuristics and of local search on one working
// graph (DiGraph).
//
// It owns what those algorithms need between and during calls: a Mersenne Twister seeded with
// `seed` plus the number of engines built before it in the process, node and arc arrays
// allocated once, two scratch solutions, the root candidates, the four local searches (which
// draw from the engine's generator, so the engine is neither copied nor moved), an archive of
// start solutions, the node sets already tried and a usage count per arc.
//
// Node values (`lp`) are indexed by the compact node number DiGraph::nodeVarIndex; a node is
// allowed when its value is strictly above the threshold. Constructions return NaN when they
// build no tree. The shortest-path constructions return NaN on a graph with a negative arc
// cost (the label-correcting search would not end), and local search leaves such trees as they
// are.
#pragma once

#include <atomic>
#include <cstdint>
#include <random>
#include <unordered_set>
#include <vector>

#include "graph/Graph.h"
#include "graph/GraphArrays.h"
#include "heuristics/IncumbentSink.h"
#include "heuristics/NodeExchangeU.h"
#include "heuristics/STPKeynodeRemovalU.h"
#include "heuristics/STPKeypathExchangeU.h"
#include "heuristics/STPNodeInsertionU.h"
#include "model/Solution.h"
#include "utility/Deadline.h"

class DiGraph;

class STPHeuristics {
 public:
  explicit STPHeuristics(DiGraph* g);
  // The seed of an engine's generator.
  struct Seed {
    std::uint32_t value;
  };
  // An engine seeded with `seed` that leaves the count of engines built as it is, so the engines
  // built after it draw the same numbers as without it.
  STPHeuristics(DiGraph* g, Seed seed);
  // Releases what the engine owns, also the archived solutions nobody took (takeSolArchive
  // hands them over; a caller that never takes them would otherwise leak them).
  virtual ~STPHeuristics();
  STPHeuristics(const STPHeuristics&) = delete;
  STPHeuristics& operator=(const STPHeuristics&) = delete;

  // Where the archiving multi-starts offer every tree (the exact solver); null by default.
  IncumbentSink* solver = nullptr;

  // Once reached, a multi-start ends before its next start (the first always runs, so a call
  // still yields a tree) and local improvement before its next search, keeping the tree so far.
  // Never by default: a run without a time limit does exactly the same work as without it.
  Deadline deadline;

  // ---- engine (root-edge rule, single-node trees, archive) ----
  // Joins a prize-collecting tree to the artificial root through the root arc to its node of
  // smallest index among the heads with y == 1.0; marks the tree not valid when there is none.
  void extendSol4ArtRootConstraints(Solution* s);
  // Among the allowed nodes, the first with the largest positive prize becomes a one-node tree;
  // NaN (s unchanged) when no allowed node has a positive prize.
  double buildSingleNodeSolution(std::vector<double>& lp, const vgraph::NodeArray<double>& prize,
                                 double thr, Solution* s);
  double buildSingleNodeSolution(vgraph::node v, Solution* s);
  Solution* newStoredSolution();
  // Deletes every archived solution.
  void clearSolArchive();
  // Hands the archived solutions over to the caller (who owns them from then on) and leaves the
  // archive empty, so a later archiving multi-start cannot free them.
  std::vector<Solution*> takeSolArchive();

  // ---- shortest-path construction ----
  double PrimIrestricted(std::vector<double>& lp, vgraph::node start, Solution* sol, double thr,
                         const vgraph::EdgeArray<double>& cost,
                         const vgraph::NodeArray<double>& prize,
                         const vgraph::NodeArray<bool>& term);
  // The best two-terminal tree of a prize-collecting graph (DiGraph Voronoi regions must be
  // current); sol unchanged when no arc joins two regions.
  void twoNodeSolutions(Solution* sol);

  // ---- restricted spanning tree, pruning, node insertion ----
  double MSTrestricted(std::vector<double>& lp, Solution* sol, double thr,
                       const vgraph::EdgeArray<double>& cost,
                       const vgraph::NodeArray<double>& prize,
                       const vgraph::NodeArray<bool>& term);
  double MSTPruneSTP(const vgraph::EdgeArray<double>& cost, const vgraph::NodeArray<bool>& term,
                     vgraph::NodeArray<vgraph::edge>& pred, vgraph::NodeArray<int>& treeDegree,
                     vgraph::NodeArray<bool>& spanned);
  double MSTPrunePCSTP(const vgraph::EdgeArray<double>& cost,
                       const vgraph::NodeArray<double>& prize,
                       vgraph::NodeArray<vgraph::edge>& pred, vgraph::NodeArray<bool>& spanned,
                       vgraph::node start);
  double simpleNodeInsertion(const vgraph::EdgeArray<double>& cost,
                             const vgraph::NodeArray<double>& prize,
                             const vgraph::NodeArray<bool>& term, vgraph::NodeArray<bool>& inTree,
                             vgraph::NodeArray<vgraph::edge>& pred);
  double MSTPrunePCSTPSol(Solution& sol, vgraph::node start);
  double simpleNodeInsertionSol(Solution* sol);

  // ---- multi-starts ----
  void multiStartTerminalCutOff(Solution& best, std::vector<double>& lp, int nRoots, bool ls,
                                const vgraph::EdgeArray<double>& cost);
  void multiStartAllTerminalsNoArchive(Solution& best, int nRoots, bool ls,
                                       const vgraph::EdgeArray<double>& cost);
  Solution multiStartAllTerminals(int nRoots, bool ls, const vgraph::EdgeArray<double>& cost);
  Solution multiStartAllTerminals(int nRoots, bool ls);
  // Five constructions a root from shrinking shares of the terminals; with `ls` the local searches
  // improve every one of them, or, with subsetSearches k > 0, only the k lightest of distinct
  // values (one root's constructions often end as the same tree).
  Solution multiStartTerminalSubset(int nRoots, bool ls, const vgraph::EdgeArray<double>& cost);
  Solution multiStartTerminalSubset(int nRoots, bool ls);
  int subsetSearches = 0;
  Solution multiStartAllTerminalsFreq(int nRoots, bool ls, const vgraph::EdgeArray<double>& cost);
  // Walk over the trees of a prize-collecting graph from `start`, for graphs where many trees
  // tie (uniform weights): each step changes the current tree's node set by one move (a node
  // next to the tree joins with its prize neighbours, or a node two steps away with the node
  // in between; a node leaves; or one leaves and one joins) and spans the set, keeping
  // branches that pay exactly their cost. A step reads only the set and the arcs at its nodes,
  // not the whole graph. The step's tree becomes the current one when it is no heavier, or by
  // chance when it is a little heavier; after 2000 steps without a lighter tree the walk goes
  // back to the lightest. Returns the lightest tree seen, spanned by MSTrestricted, pruned in
  // full and improved by the local searches (with `ls`); `start` when no step beat it. Stops
  // after `steps` steps or at the deadline; offers and archives no tree. Degree-bounded graphs: `start`.
  // With `guide` (node values in [0, 1] by compact node index, an LP point's), a move's nodes
  // are drawn towards the guide: a node joins the more likely the higher its value, leaves the
  // more likely the lower it is (a draw is taken with probability kGuideFloor + value, else
  // drawn again, up to kGuideDraws times). Without it the walk draws as before.
  Solution tieWalk(const Solution& start, int steps, bool ls, const std::vector<double>* guide = nullptr);
  static constexpr double kGuideFloor = 0.05;
  static constexpr int kGuideDraws = 8;

  // ---- local improvement ----
  // Runs the enabled searches (ls.* options) in passes on the tree and writes it back; on
  // prize-collecting graphs re-prunes, extends and re-joins it to the artificial root. A valid
  // tree that the searches would make invalid (degree bounds, a fixed root) is restored.
  void localImprovementU(Solution& sol);

  // Root candidates in their current (shuffled) order.
  const std::vector<vgraph::node>& rootCandidates() const { return terminals; }
  const vgraph::EdgeArray<int>& arcUse() const { return edgeUse; }

  // Sum over all localImprovementU calls of the objective before minus after.
  double totalImprovement = 0.0;
  // Passes of the last localImprovementU call; calls that kept their input because the
  // searches' result was no valid tree.
  int lastPasses = 0;
  int restoredInputs = 0;
  // When positive, localImprovementU also ends after this many passes in a row that left the
  // tree's cost as it was (equal exchanges only); 0: only the pass limit (ls.iterations) and a
  // pass that changes nothing end it.
  int plateauPasses = 0;
  // When true, localImprovementU runs the node exchange (a node into or out of the tree's node
  // set, judged by its spanning tree) whether ls.mstnodeinsrem is on or not.
  bool withNodeExchange = false;
  // The plateau callers set where a walk over equal trees costs more than it finds. With equal
  // exchanges allowed the searches report every pass as a change, and a search goes on for all
  // ls.iterations passes on a tree that has stopped improving. A walk over equal trees still
  // lowers the cost now and then a few passes on, which a short plateau keeps. With uniform
  // weights nearly every exchange is an equal one and the walk is how better trees are found
  // (on PACE 171 the limit once put the optimal tree 50,000 search nodes later): callers keep
  // all passes there.
  static constexpr int kPlateauPasses = 3;
  // Start solutions of the last archiving multi-start (owned by whoever takes them).
  std::vector<Solution*> solArchive;
  // While true, MSTrestricted refuses a node set it has tried before.
  bool checkDuplicateSets = true;

  // Engines constructed so far in the process (seed offset of the next engine).
  static std::atomic<std::uint32_t> instanceCount;

 private:
  int idx(vgraph::node v) const;
  bool allowed(const std::vector<double>& lp, vgraph::node v, double thr) const;
  // Keeps c in k when c is feasible and better (strictly) or k is not valid.
  static void keepBest(Solution& c, Solution& k);
  void searchLightest(std::vector<Solution*>& built, Solution& result);
  void resetArchive();
  void offer(Solution& s);
  // Arc costs with a negative entry (shortest paths would not end).
  bool hasNegative(const vgraph::EdgeArray<double>& cost) const;
  // Sum of edge weights of a tree in instance form.
  double treeCost(const STPSolution& t) const;
  std::uint64_t rootLoopBound(int nRoots) const;

  DiGraph* digraph;
  int numNodes;
  std::mt19937 generator;
  Solution workSolution;
  Solution mstSolution;
  std::vector<vgraph::node> terminals;
  std::vector<vgraph::node> subsetTerminals;
  vgraph::NodeArray<int> heapPos;
  vgraph::NodeArray<vgraph::edge> pred;
  vgraph::NodeArray<double> dist;
  vgraph::NodeArray<int> hops;
  vgraph::NodeArray<bool> excluded;
  vgraph::NodeArray<bool> outOfHeap;
  vgraph::NodeArray<bool> connected;
  vgraph::NodeArray<int> treeDegree;
  vgraph::NodeArray<bool> spanned;
  vgraph::NodeArray<double> netWorth;
  vgraph::NodeArray<bool> visited;
  STPNodeInsertionU nodeInsertion;
  STPKeypathExchangeU keypathExchange;
  STPKeynodeRemovalU keynodeRemoval;
  NodeExchangeU nodeExchange;
  std::unordered_set<std::vector<bool>> triedSets;
  bool prune = true;
  vgraph::EdgeArray<int> edgeUse;
};

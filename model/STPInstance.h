// STPInstance: the problem instance of a run.
//
// An undirected graph with edge weights, node prizes, the terminal set, the problem type and
// its flags, the root, degree bounds, the node and edge numbers of the input file, the records
// of an earlier presolve, a few metrics, and the embedded working graph `digraph`. The reader
// fills it, the reductions change it in place, and everybody else reads the members directly,
// so the member names are the interface. Node and edge arrays are bound to `graph` and serve
// their initial value for elements added later.
//
// Random draws are part of a seeded run's behaviour: every default construction draws one
// rand() into `tag`; a copy draws none.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "graph/Graph.h"
#include "graph/GraphArrays.h"
#include "graph/HashArray.h"
#include "graph/List.h"
#include "graph/NodeSet.h"
#include "model/EdgeFacts.h"
#include "model/Components.h"
#include "model/DiGraph.h"
#include "model/ProblemType.h"

class STPInstance {
 public:
  // An edge record of the presolve lists, in file numbers: (a, b, w).
  using EdgeRecord = std::tuple<std::uint64_t, std::uint64_t, double>;
  // A terminal record of the presolve lists, in file numbers: (id, p).
  using TerminalRecord = std::pair<std::uint64_t, double>;

  // Empty instance with the initial values below; draws one rand() into `tag`.
  STPInstance();
  // Default-constructs (one rand() draw) and hands the new instance to `fill`. Readers return
  // instances through it, so the instance is built in the caller's object and never copied
  // (a copy does not carry every member). An exception from `fill` leaves nothing behind.
  explicit STPInstance(const std::function<void(STPInstance&)>& fill);
  // Partial copy with its own graph (nodes and edges in the source's list order, fresh indexes
  // 0..); no rand() draw. Copied: the graph, nodePrize, maxDegree, origNodeId, terminals (in
  // node order), edgeWeight, origEdgeEnds, root (mapped), name, stem, date, integerWeights,
  // uniformWeights, prizeCollecting, problemType, presolved, max/minEdgeWeight, fixedCost,
  // presolveTime, hasCoordinates, numComponents, directed, orgNodes/Edges/Terminals, tag,
  // presolveEdgeMap, fixedEdges, fixedTerminals, mergedPath, mergedNode, mergedPaths; by index: parentNode,
  // parentEdge, coordinates;
  // prizeTerminals keeps the source's handles. Everything else starts at its initial value
  // (rooted false, empty digraph, no Voronoi/component/metric data, deletedEdges empty).
  STPInstance(const STPInstance& other);
  STPInstance& operator=(const STPInstance&) = delete;
  virtual ~STPInstance();

  // Equal tags (an instance equals its copies).
  bool operator==(const STPInstance& other) const { return tag == other.tag; }

  // ---- analyses and transformations ----
  // Consistency and shape tests; logs warnings; true when nothing was found.
  bool valid() const;
  // density, terminalRatio, min/maxEdgeWeight, regular, terminalBipartite (needs realTerminal).
  void calcMetrics();
  // Sets weightGrain from the edge weights and node prizes as they stand.
  void calcWeightGrain();
  void calcRealTerminals();
  // A node the local searches never take out of a tree: a real terminal, or the root of a
  // rooted instance (which every tree holds, whatever its prize).
  bool keptBySearch(vgraph::node v) const { return realTerminal[v] || (rooted && v == root); }
  void calcVoronoiRegions();
  // Multi-source Dijkstra from the terminals: every reached node gets its nearest terminal
  // (base), the last edge of the path from it (pred) and the distance; unreached nodes keep
  // base and pred null and the distance `unreached`. Ties follow vgraph::BinaryHeap2 filled in
  // node order.
  static void voronoiRegions(const vgraph::Graph& graph, const vgraph::EdgeArray<double>& edgeWeight,
                             const vgraph::NodeSet& terminals, double unreached,
                             vgraph::NodeArray<vgraph::node>& voronoiBase,
                             vgraph::NodeArray<vgraph::edge>& voronoiPred,
                             vgraph::NodeArray<double>& voronoiDist);
  void calcConnectedComponents();
  // Deletes every node whose connected component holds no terminal (and not the root): no
  // tree can use it, and each such node would otherwise cost the working graph, the solver
  // and every heuristic its arrays. Nothing happens without terminals. Needs the components
  // (calcConnectedComponents), which it brings up to date; returns the number deleted.
  int dropNodesAwayFromTerminals();
  // Builds the graph again with indexes 0.. in list order; every array, the terminals (in
  // their order), prizeTerminals and root follow. Only before the working graph exists.
  void renumber();
  // MWCS (node weights in nodePrize) -> PCSTP in place: every node a terminal with prize
  // weight - s, every edge weight c = -s, totalPrize the prize sum, where s = min(w_min, 0):
  // no prize and no edge weight is negative.
  void transformMWCS2PCSTP();
  void transformPCSTP2MWCS();
  // The MWCS weight of the node set behind a PCSTP value v of the transformed instance.
  double mwcsValue(double pcstpValue) const { return totalPrize - pcstpValue - minEdgeWeight; }

  // Builds the embedded working graph once (the argument only matters for stp/dcst and is
  // overridden by finalize, which takes the first terminal).
  void createDiGraphs(vgraph::NodeElement* root);

  // ---- data, in declaration order ----
  vgraph::Graph graph;  // undirected; each edge keeps its read orientation
  DiGraph digraph;
  vgraph::NodeArray<vgraph::node> parentNode;  // sub-instances: node it was cut from
  vgraph::EdgeArray<vgraph::edge> parentEdge;  // sub-instances: edge it was cut from
  vgraph::NodeArray<vgraph::node> voronoiBase;
  vgraph::NodeArray<vgraph::edge> voronoiPred;
  vgraph::NodeArray<double> voronoiDist;
  vgraph::NodeSet terminals;  // insertion order
  vgraph::EdgeArray<double> edgeWeight;
  vgraph::NodeArray<double> nodePrize;
  vgraph::NodeArray<std::uint32_t> maxDegree;
  std::vector<vgraph::node> prizeTerminals;  // "TP" nodes, highest prize first after reading
  std::string name;
  std::string stem;
  std::string date;
  bool integerWeights = true;
  // The decimal grain of the weights and prizes as read: the largest 10^-d (d = 0..9) of which
  // each is a whole multiple up to the rounding of its reading, so that the values of two trees
  // differ by a multiple of it or not at all; 0 when there is none (see calcWeightGrain). An MWCS
  // of no grain whose least weight is huge gets one from transformMWCS2PCSTP: the resolution its
  // search must have.
  double weightGrain = 0.0;
  bool terminalBipartite = true;
  bool rooted = false;
  // Read unrooted, rooted by the reductions at a node an optimal tree holds (the root's prize
  // then 0, as no tree of the rooted instance leaves it out): written as read.
  bool rootedByReductions = false;
  // What the prize-collecting reductions took off prizes above their best tree, in all (each
  // such prize lowered to a cap that keeps every optimal tree): a tree that leaves such a node out
  // is worth up to this much more than its value on this instance says.
  double prizeCapLowered = 0.0;
  bool uniformWeights = true;
  double density = 0.0;
  double terminalRatio = 0.0;
  bool regular = false;
  double totalPrize = 0.0;
  vgraph::NodeArray<std::uint64_t> origNodeId;  // file number of a node
  vgraph::EdgeArray<std::pair<std::uint64_t, std::uint64_t>> origEdgeEnds;  // in read order
  std::int64_t tag;
  bool prizeCollecting = false;
  bool transformedFromMWCS = false;
  std::int32_t problemType = toInt(ProblemType::STP);  // 0, 1, 2 or 4
  bool presolved = false;
  double maxEdgeWeight = 0.0;
  double minEdgeWeight = std::numeric_limits<double>::max();
  double fixedCost = 0.0;
  float presolveTime = 0.0f;
  bool hasCoordinates = false;
  vgraph::NodeArray<std::pair<double, double>> coordinates;
  vgraph::NodeArray<bool> realTerminal;
  // The component of every node (calcConnectedComponents). The instance keeps no lists of the
  // nodes by component: only the working graph (DiGraph) reads those, and on a file of millions
  // of isolated nodes building them took a fifth of the run before those nodes are dropped.
  vgraph::NodeArray<int> componentId;
  int numComponents = 1;
  bool directed = false;
  // What the reader found about the edges as read, and the graph's counts then (-1: nothing
  // recorded). valid() takes these facts instead of walking the graph while the counts are
  // unchanged; code that re-ends edges on a freshly read graph without changing a count
  // (moveTarget, moveSource, reverseEdge) resets it. Not copied.
  struct ReadFacts {
    EdgeFacts facts;
    int nodes = -1;
    int edges = -1;
    int nodeBound = -1;
    int edgeBound = -1;
  };
  ReadFacts readFacts;
  vgraph::node root = nullptr;
  std::uint64_t orgNodes = 0;
  std::uint64_t orgEdges = 0;
  std::uint64_t orgTerminals = 0;
  std::map<std::uint64_t, std::list<EdgeRecord>> presolveEdgeMap;  // "EA" lines by key c
  std::list<EdgeRecord> fixedEdges;          // "EC" lines and contracted edges
  std::list<EdgeRecord> deletedEdges;        // "ED" lines
  std::list<TerminalRecord> fixedTerminals;  // "T"/"TP" presolve lines and fixed terminals
  // An edge that the reductions made out of a path (a non-terminal of degree 2 and its two
  // edges replaced by one edge) stands for several edges of the file: `mergedPath[e]` is the
  // index of their list in `mergedPaths`, -1 for an edge that is the one edge `origEdgeEnds`
  // names. Lists hold file numbers and weights.
  vgraph::EdgeArray<int> mergedPath;
  // A node into which the reductions contracted edges (two prize nodes joined by an edge made
  // one) stands for those edges of the file too: a tree that holds it holds them.
  // `mergedNode[v]` is the index of their list in `mergedPaths`, -1 for a node that stands for
  // no edge.
  vgraph::NodeArray<int> mergedNode;
  std::vector<std::vector<EdgeRecord>> mergedPaths;

  // The edges of the file that e stands for (its path, or its own ends), appended to `out`.
  void appendFileEdges(vgraph::edge e, std::vector<EdgeRecord>& out) const;
  // The edges of the file contracted into v (none for most nodes), appended to `out`.
  void appendNodeEdges(vgraph::node v, std::vector<EdgeRecord>& out) const;
  // Replaces the path of u-w-v (two edges at the non-terminal w) by one new edge u-v whose
  // weight is their sum and whose path is theirs joined (with the edges contracted into w);
  // deletes w. Returns the new edge.
  vgraph::edge mergePath(vgraph::edge toU, vgraph::edge toV);
  // Contracts the edge e into its end `keep`: the other end's edges move to `keep` (their file
  // ends stay), an edge that joins the two ends besides e goes, and of the edges that become
  // parallel the lightest stays (the first of equal ones); the file edges of e and those
  // contracted into the other end join `keep`'s list (mergedNode). Weights, prizes, terminals
  // and the root are the caller's. Deletes the other end; returns the number of edges deleted
  // besides e.
  int contractIntoNode(vgraph::edge e, vgraph::node keep);
};

// A copy of the reduced instance that the reduction loop and the working graph can take: the
// copy's k-th node stands for the first's k-th (`image`, by the first's node index), its k-th
// edge (list order) for the first's k-th; what the copy constructor leaves at its initial value
// and they read is set here.
std::unique_ptr<STPInstance> reducibleCopy(const STPInstance& first, std::vector<vgraph::node>& image);

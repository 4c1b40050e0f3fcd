// Tree Voronoi regions and boundary-edge heaps: the machinery shared by key-path exchange and
// key-node removal.
//
// The tree is rooted at a randomly chosen real terminal and cut into key nodes (tree degree > 2
// or real terminal) and key paths, visited bottom-up. Every instance node is assigned to its
// nearest tree node (its base); every edge joining two regions is filed in a mergeable
// Fibonacci heap of each of its two bases (heaps share one entry pool). A union-find collects the tree nodes of the subtrees
// already visited, and the heaps move up with them, so the cheapest boundary edge leaving a
// subtree is on top of its heap (entries that became internal are dropped lazily). When a key
// path is taken out, the regions of its inner nodes are handed to the remaining tree nodes
// (repair), reconnections are read off, and the diagram is restored afterwards (revert), so
// one pass costs O(m log n).
//
// Heaps are indexed by a tree node's union-find element (setIndex), not by its representative.
// Each search object owns its own data; the class is a base only to share code.
//
// The diagram is a function of the tree's node set alone (the same seeding, heap and edge
// order every time), so searches that share a DiagramStore copy the diagram built for the same
// node set instead of running the Dijkstra again: a pass whose key-path exchange changed
// nothing hands its diagram to key-node removal, and the other way round to the next pass.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "graph/BinaryHeap2.h"
#include "graph/DisjointSets.h"
#include "graph/Graph.h"
#include "graph/GraphArrays.h"
#include "graph/HashArray.h"
#include "heuristics/FibonacciHeapPool.h"
#include "utility/Deadline.h"

class STPInstance;
class STPSolution;

class TreeVoronoiSearch {
 public:
  // The last diagram built and the tree node set it was built for.
  struct DiagramStore {
    explicit DiagramStore(const vgraph::Graph& g);
    vgraph::NodeArray<bool> member;
    std::vector<vgraph::node> members;
    bool filled = false;
    vgraph::NodeArray<vgraph::edge> pred;
    vgraph::NodeArray<double> dist;
    vgraph::NodeArray<vgraph::node> base;
    vgraph::NodeArray<int> depth;
  };
  // Lets a and b hand each other the diagram of an unchanged tree node set.
  static void shareDiagrams(TreeVoronoiSearch& a, TreeVoronoiSearch& b);

  using NodeMap = vgraph::HashArray<int, vgraph::node>;

  // A boundary-heap entry: the edge, its boundary length, the bases of its source and target
  // ends, and its hop count.
  struct BoundaryEntry {
    vgraph::edge e;
    double length;
    vgraph::node base1;
    vgraph::node base2;
    double hops;
  };
  // a ranks below b when a is longer: the shortest boundary length is on top.
  struct cmpWeightedEdge {
    bool operator()(const BoundaryEntry& a, const BoundaryEntry& b) const {
      return a.length > b.length;
    }
  };
  // The boundary heaps of one call share one entry pool (emptied when the call ends).
  using BoundaryHeapPool = heur::FibonacciHeapPool<BoundaryEntry, cmpWeightedEdge>;
  using BoundaryHeap = BoundaryHeapPool::Heap;

  explicit TreeVoronoiSearch(const STPInstance& instance);
  virtual ~TreeVoronoiSearch();
  TreeVoronoiSearch(const TreeVoronoiSearch&) = delete;
  TreeVoronoiSearch& operator=(const TreeVoronoiSearch&) = delete;

  // The engine's generator; set by the engine after construction.
  std::mt19937* generator = nullptr;
  // Once reached, a pass ends before its next key node, with the tree as the moves so far
  // left it (each move leaves a tree). Never by default.
  Deadline deadline;

 protected:
  // Steps 2 to 4 of preparing a call: shuffled real terminals of the solution, root := first.
  // False when the solution has no real terminal or the instance has a negative edge weight
  // (the searches then leave the tree unchanged).
  bool chooseRoot(STPSolution& solution);
  // Union-find and heaps for the call, parent edges cleared, tree nodes registered.
  void registerTree(STPSolution& solution);
  void initNodeVariables(vgraph::node v);
  void createPostOrderTraversal(STPSolution& solution, std::vector<vgraph::node>& list);
  // Multi-source Dijkstra from all tree nodes, then every boundary edge into the heaps of its
  // two bases; with `boundary`, the boundary edges are also listed there in graph order.
  void buildVoronoiDiagram(std::vector<vgraph::edge>* boundary);
  // v enters the Dijkstra heap as the base of its own region (distance 0) or unreached.
  void seedVoronoiNode(vgraph::node v, bool source);
  // The multi-source Dijkstra of buildVoronoiDiagram (or the stored copy of its result).
  void computeRegions();
  bool storedDiagramFits() const;
  // c joins p's region through e at distance d when that is shorter by more than 1e-4.
  bool relaxVoronoiNode(vgraph::node p, vgraph::node c, vgraph::edge e, double d);
  int hopCount(vgraph::edge e) const;

  bool isKeyNode(vgraph::node v) const;
  vgraph::node treeParent(vgraph::node v) const {
    return treeParentEdge[v]->opposite(v);
  }
  int rep(vgraph::node treeNode) { return sets->find(setIndex[treeNode]); }

  // Takes out the key path of v; see the key-path and key-node searches for the counters.
  bool removeKP(vgraph::node v, NodeMap& inner, NodeMap& region, vgraph::node& upper,
                double& length, bool keypathCounters);
  // Unites the inner nodes of v's key path; their representative. When v's parent is upper:
  // the representative of upper (singleEdgeResult true) or -1.
  int unionInternalNodes(vgraph::node v, vgraph::node upper, bool upperWhenSingleEdge);
  void unionHeaps(vgraph::node v, vgraph::node upper);
  void markSubtreeForbidden(vgraph::node v);
  // Walks v's Voronoi region (nodes whose voronoiPred leads back to v) into region.
  void addRegion(vgraph::node v, NodeMap& region);
  // The same from every node of walkStack, the last one first (walkStack ends empty).
  void addRegions(NodeMap& region);
  // The two common phases of the repair: phase 1 with the given tolerance, phase 2 with 1e-4.
  void repairPhases(NodeMap& region, double phase1Tolerance);
  // The edges at nodes of region whose two ends now have different (non-null) bases.
  void collectRegionBoundary(NodeMap& region, vgraph::HashArray<int, vgraph::edge>& result);
  void revertVoronoiDiagram(NodeMap& region, NodeMap& inner);
  double insertPath(vgraph::edge e, STPSolution& solution);
  // Enters the Voronoi path from v to its base into the solution; its weight.
  double enterPathToBase(vgraph::node v, STPSolution& solution);
  // Deletes the tree edges from v up to upper.
  void deleteTreePath(vgraph::node v, vgraph::node upper, STPSolution& solution);
  void releaseCall();

  const STPInstance* instance;
  const vgraph::Graph& G;
  vgraph::NodeArray<vgraph::edge> voronoiPred;
  vgraph::NodeArray<double> voronoiDist;
  vgraph::NodeArray<vgraph::node> voronoiBase;
  vgraph::NodeArray<int> voronoiDepth;  // predecessor steps to the base in the built diagram
  std::shared_ptr<DiagramStore> diagramStore;  // null: every call builds its diagram
  vgraph::NodeArray<vgraph::edge> treeParentEdge;
  vgraph::NodeArray<int> treeDegree;
  NodeMap treeNodes;
  vgraph::node root = nullptr;
  vgraph::NodeArray<int> setIndex;
  std::unique_ptr<vgraph::DisjointSets> sets;
  std::vector<BoundaryHeap> boundaryHeaps;
  BoundaryHeapPool boundaryPool;
  vgraph::EdgeArray<double> boundaryLength;
  vgraph::NodeArray<bool> insertedEnd;
  vgraph::NodeArray<bool> forbidden;
  vgraph::BinaryHeap2<double, vgraph::node> dijkstraHeap;
  vgraph::NodeArray<int> heapPosition;
  int improvementValue = 0;
  int improvementCounter = 0;

  // Scratch kept between key paths and calls, so that a search allocates nothing once these
  // have grown: the regions and inner nodes of the removed paths, the boundary edges of a
  // repaired region, and the stacks of the region and subtree walks.
  NodeMap region;
  NodeMap inner;
  vgraph::HashArray<int, vgraph::edge> regionBoundary{nullptr, 256};
  std::vector<vgraph::node> walkStack;

  // Counters of removeKP (key-path exchange resets them per path, key-node removal sets its
  // start value itself).
  int removedNodes = 0;
  double removedPrize = 0.0;
  int numElements = 0;
};

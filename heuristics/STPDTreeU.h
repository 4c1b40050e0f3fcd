// A tree solution held as a rooted dynamic tree (link-cut forest) for the node-insertion search.
//
// The forest has one vertex per instance edge (carrying the edge weight) and one per instance
// node (carrying 0); a tree edge {u, w} is the vertex chain u, e, w, so the largest value on a
// path is its heaviest edge. Links and cuts can be logged; `commit` keeps them, `rollback`
// undoes them. Every link, cut, parent and path-maximum query is amortised O(log n).
//
// The node-removal helpers at the end (ancestor lists, per-node candidate heaps) are complete
// but no search calls them.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include <tuple>
#include <utility>

#include "graph/FibonacciHeap.h"
#include "graph/Graph.h"
#include "graph/GraphArrays.h"
#include "graph/List.h"
#include "heuristics/DynamicForest.h"

class STPInstance;
class STPSolution;

class STPDTreeU {
 public:
  // Links the solution edges reachable from root along solution edges (each node entered
  // through the first such edge met; edges closing a cycle stay out). Nothing is logged.
  STPDTreeU(const STPInstance& instance, STPSolution& solution, vgraph::node root);
  // Storage for the instance's vertices and no tree yet: `load` gives it one.
  explicit STPDTreeU(const STPInstance& instance);
  // Forgets the current tree (only the vertices it touched are reset, so a search pass costs
  // no allocation) and links the solution edges reachable from root as the constructor does.
  void load(STPSolution& solution, vgraph::node root);
  virtual ~STPDTreeU();
  STPDTreeU(const STPDTreeU&) = delete;
  STPDTreeU& operator=(const STPDTreeU&) = delete;

  void link(vgraph::edge e, bool noLog);
  void cut(vgraph::edge e, bool noLog);
  void commit();
  void rollback();
  // v's parent node in its tree; null at a tree root (and for a node in no tree).
  vgraph::node findParent(vgraph::node v);
  vgraph::node findRoot(vgraph::node v);
  // The heaviest edge on the tree path between u and v (ties: v's side, then nearest the
  // common ancestor); null when no edge of the path weighs more than 0, and for u = v.
  vgraph::edge findMax(vgraph::node u, vgraph::node v);
  // Strips the non-terminal leaves left by the logged cuts; the weight removed.
  double prune();
  // Strips the chain of non-terminal leaves that starts at v (never the tree root).
  double cutLeafs(vgraph::node v);
  // The linked edges and their ends.
  void createSolution(STPSolution& solution);
  // ---- node removal (no search calls these) ----
  using Candidate = std::tuple<vgraph::edge, double, vgraph::node, vgraph::node>;
  // Files every instance edge under the nearest common ancestor of its ends (edges whose ends
  // lie in different trees are not filed).
  void buildNCAs();
  void getNCAs(vgraph::NodeArray<vgraph::List<vgraph::edge>>& lists);
  // Weight of the non-terminal chain that ends at the leaf v (nothing is cut).
  double countBranch(vgraph::node v);
  // Gathers v's reconnection candidates: merges the heaps of its children, pushes its edges to
  // the root's tree.
  void addEdges(vgraph::node v);
  double pruneChildren(vgraph::node v);
  // Cuts v out of the tree; per part below v the lightest edge joining it to the root's tree,
  // then the edges filed at v. The total weight cut.
  double cutNode(vgraph::node v, std::list<Candidate>& candidates, std::list<vgraph::node>& parts);
  void clearHeaps();

  std::int64_t getDegree(vgraph::node v) const { return degree[static_cast<std::size_t>(nodeIndex[v])]; }

 private:
  selfadjust::EndTree* vertexOf(vgraph::node v) { return nodeVertices + nodeIndex[v]; }
  // Remembers a vertex pair (node, edge) that is about to leave its fresh state.
  void touch(vgraph::node v);
  void touch(vgraph::edge e);
  // The node-removal storage, made on first use.
  void makeRemovalStorage();
  selfadjust::EndTree* vertexOf(vgraph::edge e) { return edgeVertices.data() + edgeIndex[e]; }
  vgraph::node nodeOf(selfadjust::EndTree* x) const;
  vgraph::edge edgeOf(selfadjust::EndTree* x) const;
  void logCut(vgraph::edge e);
  static bool removeAll(std::list<vgraph::edge>& log, vgraph::edge e);

  struct LighterOnTop {
    bool operator()(const std::pair<vgraph::edge, double>& a,
                    const std::pair<vgraph::edge, double>& b) const {
      return a.second > b.second;
    }
  };
  using EdgeHeap = vgraph::FibonacciHeap<std::pair<vgraph::edge, double>, LighterOnTop>;
  bool isLinked(vgraph::edge e) { return selfadjust::ParentVertex(vertexOf(e)) != nullptr; }

  std::list<vgraph::edge> linkLog;
  std::list<vgraph::edge> cutLog;
  selfadjust::EndTree* nodeVertices = nullptr;
  std::vector<selfadjust::EndTree> edgeVertices;  // m edge vertices, then n node vertices
  selfadjust::EndTree* rootVertex = nullptr;
  std::vector<std::vector<vgraph::edge>> ncaLists;  // by dense node index
  std::vector<EdgeHeap> edgeHeaps;                  // by dense node index
  std::vector<std::int64_t> degree;
  vgraph::NodeArray<int> nodeIndex;
  std::vector<vgraph::node> indexNode;
  vgraph::EdgeArray<int> edgeIndex;
  std::vector<vgraph::edge> indexEdge;
  vgraph::NodeArray<vgraph::edge> reachedBy;
  // Nodes and edges whose vertices, degree or reachedBy may differ from the fresh state.
  vgraph::NodeArray<bool> nodeTouched;
  vgraph::EdgeArray<bool> edgeTouched;
  std::vector<vgraph::node> touchedNodes;
  std::vector<vgraph::edge> touchedEdges;
  vgraph::node root;
  const STPInstance* instance;
};

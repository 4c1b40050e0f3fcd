// GraphCopy: a graph built from another one, with maps between copy and original elements.
//
// Either copy everything (GraphCopy(G) / init(G): nodes and visible edges in list order) or
// start empty (createEmpty(G)) and add nodes and edges that stand for original ones. Edges of
// the copy may stand for any original edge, not only one between the originals of their ends.
// The copy is a Graph: contract, delEdge, reverseEdge etc. keep the maps of the surviving
// elements; a deleted copy element is removed from the maps.
#pragma once

#include "graph/Graph.h"
#include "graph/GraphArrays.h"

namespace vgraph {

class GraphCopy : public Graph {
 public:
  GraphCopy() = default;
  explicit GraphCopy(const Graph& G) { init(G); }
  GraphCopy(const GraphCopy&) = delete;
  GraphCopy& operator=(const GraphCopy&) = delete;

  // Clears the copy and binds it to G without copying anything.
  void createEmpty(const Graph& G);
  // Clears the copy and copies G's nodes and visible edges in list order.
  void init(const Graph& G);

  const Graph& original() const { return *original_; }
  bool hasOriginal() const { return original_ != nullptr; }
  // Original of a copy element (null if it stands for none).
  node original(node v) const { return origNode_[v]; }
  edge original(edge e) const { return origEdge_[e]; }
  // Copy of an original element (null if it has none).
  node copy(node v) const { return copyNode_[v]; }
  edge copy(edge e) const { return copyEdge_[e]; }

  // New copy node standing for vOrig (an original node).
  node newNode(node vOrig);
  // New copy edge between the copies of eOrig's ends, standing for eOrig.
  edge newEdge(edge eOrig);
  // New copy edge v->w (copy nodes) standing for eOrig (may be null).
  edge newEdge(node v, node w, edge eOrig);
  // Makes copy edge e stand for eOrig (null: for nothing).
  void setOriginalEdge(edge e, edge eOrig);
  // Plain graph operations stay available.
  using Graph::newEdge;
  using Graph::newNode;

  void delNode(node v) override;
  void delEdge(edge e) override;
  void clear() override;

 private:
  const Graph* original_ = nullptr;
  NodeArray<node> origNode_;
  EdgeArray<edge> origEdge_;
  NodeArray<node> copyNode_;
  EdgeArray<edge> copyEdge_;
};

}  // namespace vgraph

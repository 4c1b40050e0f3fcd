// GraphCopy keeps copy<->original maps in arrays bound to both graphs.
#include "graph/GraphCopy.h"

#include <cassert>
#include <vector>

namespace vgraph {

void GraphCopy::createEmpty(const Graph& G) {
  Graph::clear();
  original_ = &G;
  origNode_.init(*this, nullptr);
  origEdge_.init(*this, nullptr);
  copyNode_.init(G, nullptr);
  copyEdge_.init(G, nullptr);
}

void GraphCopy::init(const Graph& G) {
  createEmpty(G);
  for (node v : G.nodes) newNode(v);
  for (edge e : G.edges) newEdge(e);
}

node GraphCopy::newNode(node vOrig) {
  assert(original_ != nullptr && vOrig != nullptr);
  const node v = Graph::newNode();
  origNode_[v] = vOrig;
  copyNode_[vOrig] = v;
  return v;
}

edge GraphCopy::newEdge(edge eOrig) {
  assert(original_ != nullptr && eOrig != nullptr);
  // The copies of eOrig's ends must already exist, which is why init adds every node before any
  // edge.
  return newEdge(copyNode_[eOrig->source()], copyNode_[eOrig->target()], eOrig);
}

edge GraphCopy::newEdge(node v, node w, edge eOrig) {
  const edge e = Graph::newEdge(v, w);
  setOriginalEdge(e, eOrig);
  return e;
}

void GraphCopy::setOriginalEdge(edge e, edge eOrig) {
  // The old original's link is cleared only if it still names e, because another copy edge may
  // have taken that original over since.
  if (const edge old = origEdge_[e]; old != nullptr && copyEdge_[old] == e) copyEdge_[old] = nullptr;
  origEdge_[e] = eOrig;
  if (eOrig != nullptr) copyEdge_[eOrig] = e;
}

void GraphCopy::delNode(node v) {
  // Graph::delNode deletes the incident edges through delEdge, which clears their maps.
  Graph::delNode(v);
  // Reading origNode_[v] after the deletion works because array entries of deleted elements
  // persist.
  if (const node vOrig = origNode_[v]; vOrig != nullptr) {
    if (copyNode_[vOrig] == v) copyNode_[vOrig] = nullptr;
    origNode_[v] = nullptr;
  }
}

void GraphCopy::delEdge(edge e) {
  Graph::delEdge(e);
  // The original is looked up after Graph::delEdge, relying on the same persistence of entries.
  if (const edge eOrig = origEdge_[e]; eOrig != nullptr) {
    if (copyEdge_[eOrig] == e) copyEdge_[eOrig] = nullptr;
    origEdge_[e] = nullptr;
  }
}

void GraphCopy::clear() {
  Graph::clear();
  origNode_.init(*this, nullptr);
  origEdge_.init(*this, nullptr);
  // Without an original there is no graph to rebind the copy maps to, so they are left unchanged.
  if (original_) {
    copyNode_.init(*original_, nullptr);
    copyEdge_.init(*original_, nullptr);
  }
}

}  // namespace vgraph

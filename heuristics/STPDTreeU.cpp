// Dynamic tree of a solution on the self-adjusting forest (see the header).
#include "heuristics/STPDTreeU.h"

#include <algorithm>
#include <iostream>

#include "model/STPInstance.h"
#include "model/STPSolution.h"

using selfadjust::EndTree;
using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

// Lays every edge and node out as vertices of the self-adjusting forest and hangs the solution's
// edges under the given root, each edge vertex sitting between its two node vertices.
STPDTreeU::STPDTreeU(const STPInstance& inst, STPSolution& solution, node r)
    : nodeIndex(inst.graph, -1),
      edgeIndex(inst.graph, -1),
      reachedBy(inst.graph, nullptr),
      root(r),
      instance(&inst) {
  const std::size_t m = static_cast<std::size_t>(inst.graph.numberOfEdges());
  const std::size_t n = static_cast<std::size_t>(inst.graph.numberOfNodes());
  // One array holds the m edge vertices and then the n node vertices, so nodeOf and edgeOf can map
  // a vertex back to its index by pointer subtraction.
  edgeVertices.assign(m + n, EndTree{});
  nodeVertices = edgeVertices.data() + m;
  degree.assign(n, 0);
  ncaLists.assign(n, {});
  edgeHeaps.resize(n);
  indexNode.reserve(n);
  indexEdge.reserve(m);
  int c = 0;
  for (node v : inst.graph.nodes) {
    nodeIndex[v] = c;
    indexNode.push_back(v);
    // Node vertices carry 0 and edge vertices carry their weight, so a path maximum over a tree
    // path is the heaviest edge on it.
    selfadjust::SetValue(nodeVertices + c, 0.0);
    ++c;
  }
  c = 0;
  for (edge e : inst.graph.edges) {
    edgeIndex[e] = c;
    indexEdge.push_back(e);
    selfadjust::SetValue(edgeVertices.data() + c, inst.edgeWeight[e]);
    ++c;
  }
  rootVertex = vertexOf(root);
  std::vector<node> stack{root};
  while (!stack.empty()) {
    node x = stack.back();
    stack.pop_back();
    for (adjEntry adj : x->adjEntries) {
      edge e = adj->theEdge();
      node y = adj->twinNode();
      // reachedBy keeps each node from being hung twice; the root never gets a reachedBy entry, so
      // it is excluded by name.
      if (solution.edges.isDefined(e->index()) && y != root && reachedBy[y] == nullptr) {
        reachedBy[y] = e;
        degree[static_cast<std::size_t>(nodeIndex[x])] += 1;
        degree[static_cast<std::size_t>(nodeIndex[y])] += 1;
        // y hangs below e and e hangs below x, so x is the node nearer the root.
        selfadjust::Hang(vertexOf(y), vertexOf(e));
        selfadjust::Hang(vertexOf(e), vertexOf(x));
        stack.push_back(y);
      }
    }
  }
}

STPDTreeU::~STPDTreeU() = default;

// Valid only for a vertex in the node part of the array.
node STPDTreeU::nodeOf(EndTree* x) const {
  return indexNode[static_cast<std::size_t>(x - nodeVertices)];
}

// Valid only for a vertex in the edge part of the array.
edge STPDTreeU::edgeOf(EndTree* x) const {
  return indexEdge[static_cast<std::size_t>(x - edgeVertices.data())];
}

// True when e occurred in the log at least once; every copy of e is dropped.
bool STPDTreeU::removeAll(std::list<edge>& log, edge e) {
  const auto before = log.size();
  log.remove(e);
  return log.size() != before;
}

// The degrees of both ends go up before the structural link. Exactly one end's tree is reversed
// and hung below e under the other end: t's when s lies in the root's tree, else s's when t lies
// in another tree.
void STPDTreeU::link(edge e, bool noLog) {
  node s = e->source();
  node t = e->target();
  degree[static_cast<std::size_t>(nodeIndex[s])] += 1;
  degree[static_cast<std::size_t>(nodeIndex[t])] += 1;
  EndTree* xs = vertexOf(s);
  EndTree* xt = vertexOf(t);
  EndTree* xe = vertexOf(e);
  EndTree* rs = selfadjust::RootOf(xs);
  if (rs == rootVertex) {
    if (selfadjust::RootOf(xt) != rootVertex) {
      selfadjust::Evert(xt);
      selfadjust::Hang(xe, xs);
      selfadjust::Hang(xt, xe);
    }
  } else if (selfadjust::RootOf(xt) != rs) {  // both ends in one other tree: no cycle
    selfadjust::Evert(xs);
    selfadjust::Hang(xe, xt);
    selfadjust::Hang(xs, xe);
  }
  // A link of an edge whose cut is still pending cancels that cut instead of being logged, so the
  // logs hold only the net change since the last commit.
  if (!noLog) {
    if (!removeAll(cutLog, e)) linkLog.push_back(e);
  }
}

void STPDTreeU::logCut(edge e) {
  if (!removeAll(linkLog, e)) cutLog.push_back(e);
}

// The edge vertex hangs below one end and above the other. The lower end is detached first, then
// the edge vertex.
void STPDTreeU::cut(edge e, bool noLog) {
  node s = e->source();
  node t = e->target();
  degree[static_cast<std::size_t>(nodeIndex[s])] -= 1;
  degree[static_cast<std::size_t>(nodeIndex[t])] -= 1;
  EndTree* xs = vertexOf(s);
  EndTree* xt = vertexOf(t);
  EndTree* xe = vertexOf(e);
  if (selfadjust::ParentVertex(xs) == xe) {
    selfadjust::CutAbove(xs);
    selfadjust::CutAbove(xe);
  } else if (selfadjust::ParentVertex(xt) == xe) {
    selfadjust::CutAbove(xt);
    selfadjust::CutAbove(xe);
  }
  if (!noLog) logCut(e);
}

void STPDTreeU::commit() {
  linkLog.clear();
  cutLog.clear();
}

// Cuts the edges linked since the last commit, then relinks the ones cut, without logging either,
// which leaves the logs empty.
void STPDTreeU::rollback() {
  const std::list<edge> links(linkLog);
  const std::list<edge> cuts(cutLog);
  for (edge e : links) cut(e, true);
  for (edge e : cuts) link(e, true);
  linkLog.clear();
  cutLog.clear();
}

// A node's parent vertex is its edge vertex, and that vertex's parent is the parent node; either
// is null at a tree root.
node STPDTreeU::findParent(node v) {
  EndTree* pe = selfadjust::ParentVertex(vertexOf(v));
  if (pe == nullptr) return nullptr;
  EndTree* pn = selfadjust::ParentVertex(pe);
  return pn ? nodeOf(pn) : nullptr;
}

node STPDTreeU::findRoot(node v) { return nodeOf(selfadjust::RootOf(vertexOf(v))); }

edge STPDTreeU::findMax(node u, node v) {
  EndTree* o = vertexOf(u);
  EndTree* q = vertexOf(v);
  EndTree* l = nullptr;
  if (u == v) {
    l = o;
  } else {
    selfadjust::CutBelow(o);
    EndTree* j = selfadjust::ExposeTemplate(q);
    if (selfadjust::HasParent(o)) l = j ? j : q;
  }
  // l is detached from its parent a during the two path-maximum searches and hung back afterwards.
  EndTree* a = l ? selfadjust::ParentVertex(l) : nullptr;
  EndTree* ro = selfadjust::RootOf(o);
  EndTree* rq = selfadjust::RootOf(q);
  if (ro != rq) {
    std::cout << "ROOT: " << (ro - nodeVertices) << " " << (rq - nodeVertices) << std::endl;
  }
  if (l && a) selfadjust::CutAbove(l);
  const double mu = selfadjust::PathMaximum(o);
  EndTree* bu = selfadjust::FindDirmostSeq(1, o, dtree::GreaterEqual_{mu});
  const double mv = selfadjust::PathMaximum(q);
  EndTree* bv = selfadjust::FindDirmostSeq(1, q, dtree::GreaterEqual_{mv});
  if (l && a) selfadjust::Hang(l, a);
  // Null when both searches stop at the same vertex, when either finds nothing, or when the chosen
  // vertex is a node vertex rather than an edge vertex.
  if (bu == bv || bu == nullptr || bv == nullptr) return nullptr;
  EndTree* best = (mv < mu) ? bu : bv;
  if (best < edgeVertices.data() || best >= nodeVertices) return nullptr;
  return edgeOf(best);
}

// From a leaf, strips edges upwards while the current node has degree below 2 and is not kept.
// Example: a leaf x under a degree-2 node y under a degree-3 node z loses x–y, then y–z, and stops
// at z. Each cut is logged so rollback can restore it.
double STPDTreeU::cutLeafs(node v) {
  if (getDegree(v) != 1) return 0.0;
  node x = v;
  double removed = 0.0;
  for (;;) {
    if (getDegree(x) >= 2 || instance->keptBySearch(x)) break;
    EndTree* xv = vertexOf(x);
    EndTree* ev = selfadjust::ParentVertex(xv);
    if (ev == nullptr) break;  // x is a tree root: its edge lies below, never cut upwards
    EndTree* yv = selfadjust::ParentVertex(ev);
    if (yv == nullptr) break;
    selfadjust::CutAbove(xv);
    selfadjust::CutAbove(ev);
    edge e = edgeOf(ev);
    node y = nodeOf(yv);
    removed += instance->edgeWeight[e];
    degree[static_cast<std::size_t>(nodeIndex[x])] -= 1;
    degree[static_cast<std::size_t>(nodeIndex[y])] -= 1;
    logCut(e);
    x = y;
  }
  return removed;
}

double STPDTreeU::prune() {
  double removed = 0.0;
  // cutLeafs appends to cutLog during the loop, and list iterators stay valid through push_back,
  // so edges stripped here are visited too; their now-isolated ends return 0.
  for (auto it = cutLog.begin(); it != cutLog.end(); ++it) {
    edge e = *it;
    removed += cutLeafs(e->source()) + cutLeafs(e->target());
  }
  return removed;
}

void STPDTreeU::createSolution(STPSolution& solution) {
  solution.edges.clear();
  solution.nodes.clear();
  for (edge e : instance->graph.edges) {
    // Only a linked edge vertex has a parent (its upper node), so the parent test picks out
    // exactly the tree edges.
    if (selfadjust::ParentVertex(vertexOf(e)) == nullptr) continue;
    if (!solution.nodes.isDefined(e->source()->index())) {
      solution.nodes[e->source()->index()] = e->source();
    }
    if (!solution.nodes.isDefined(e->target()->index())) {
      solution.nodes[e->target()->index()] = e->target();
    }
    solution.edges[e->index()] = e;
  }
}

// ---- node removal ----

void STPDTreeU::buildNCAs() {
  for (auto& list : ncaLists) list.clear();
  for (edge e : instance->graph.edges) {
    node a = e->source();
    node b = e->target();
    if (a == b) {
      ncaLists[static_cast<std::size_t>(nodeIndex[a])].push_back(e);
      continue;
    }
    // A self-loop is filed under its own node. Any other edge is filed under the vertex reported
    // by exposing b after cutting below a, or under b when none is reported. Edges whose ends lie
    // in different trees are skipped.
    selfadjust::CutBelow(vertexOf(a));
    EndTree* j = selfadjust::ExposeTemplate(vertexOf(b));
    if (!selfadjust::HasParent(vertexOf(a))) continue;  // different trees
    node at = j ? nodeOf(j) : b;
    ncaLists[static_cast<std::size_t>(nodeIndex[at])].push_back(e);
  }
}

// Appends to the given lists without clearing them.
void STPDTreeU::getNCAs(vgraph::NodeArray<vgraph::List<edge>>& lists) {
  for (node v : instance->graph.nodes) {
    for (edge e : ncaLists[static_cast<std::size_t>(nodeIndex[v])]) lists[v].pushBack(e);
  }
}

double STPDTreeU::countBranch(node v) {
  if (getDegree(v) != 1) return 0.0;
  double sum = 0.0;
  node x = v;
  // Unlike cutLeafs, degree-2 nodes are walked through, so the sum covers the whole branch up to
  // the first node of degree 3 or more, a kept node, or the root.
  while (getDegree(x) < 3 && !instance->keptBySearch(x)) {
    EndTree* ev = selfadjust::ParentVertex(vertexOf(x));
    if (ev == nullptr) break;  // the tree's root
    sum += instance->edgeWeight[edgeOf(ev)];
    EndTree* yv = selfadjust::ParentVertex(ev);
    if (yv == nullptr) break;
    x = nodeOf(yv);
  }
  return sum;
}

// A child's heap is merged into v's, so every child's heap must be built before its parent's.
// Other incident edges are pushed with their weight when their far end lies in the root's tree.
void STPDTreeU::addEdges(node v) {
  EndTree* xv = vertexOf(v);
  EdgeHeap& heap = edgeHeaps[static_cast<std::size_t>(nodeIndex[v])];
  for (adjEntry adj : v->adjEntries) {
    edge e = adj->theEdge();
    node w = adj->twinNode();
    EndTree* above = selfadjust::ParentVertex(vertexOf(e));
    // The edge to v's parent hangs below the parent and is skipped.
    if (above == vertexOf(w)) continue;
    if (above == xv) {
      heap.merge(edgeHeaps[static_cast<std::size_t>(nodeIndex[w])]);
    } else if (selfadjust::RootOf(vertexOf(w)) == rootVertex) {
      heap.push({e, instance->edgeWeight[e]});
    }
  }
}

double STPDTreeU::pruneChildren(node v) {
  double removed = 0.0;
  for (auto it = cutLog.begin(); it != cutLog.end(); ++it) {
    edge e = *it;
    // Prunes from the end of each cut edge that is not v, so v itself is never taken as a leaf
    // here.
    removed += cutLeafs(e->source() == v ? e->target() : e->source());
  }
  return removed;
}

double STPDTreeU::cutNode(node v, std::list<Candidate>& candidates, std::list<node>& parts) {
  node p = findParent(v);
  EndTree* xv = vertexOf(v);
  double total = 0.0;
  std::vector<edge> incident;
  // Each child edge hanging under v is cut, and its child becomes the root of a separate part. The
  // edge to v's parent is cut too. The total weight of the cut edges is returned.
  for (adjEntry adj : v->adjEntries) incident.push_back(adj->theEdge());
  for (edge e : incident) {
    node w = e->opposite(v);
    if (selfadjust::ParentVertex(vertexOf(e)) == xv) {
      cut(e, false);
      total += instance->edgeWeight[e];
      parts.push_back(w);
    } else if (w == p && p != nullptr && isLinked(e)) {
      cut(e, false);
      total += instance->edgeWeight[e];
    }
  }
  auto rootNode = [&](node x) { return nodeOf(selfadjust::RootOf(vertexOf(x))); };
  for (node c : parts) {
    EdgeHeap& heap = edgeHeaps[static_cast<std::size_t>(nodeIndex[c])];
    // Stale tops are popped for good. The first unlinked edge joining part c's tree to the root's
    // tree becomes c's candidate and stays on the heap.
    while (!heap.empty()) {
      edge e = heap.top().first;
      if (!isLinked(e)) {
        EndTree* rs = selfadjust::RootOf(vertexOf(e->source()));
        EndTree* rt = selfadjust::RootOf(vertexOf(e->target()));
        EndTree* xc = vertexOf(c);
        if ((rs == xc && rt == rootVertex) || (rt == xc && rs == rootVertex)) {
          candidates.emplace_back(e, heap.top().second, rootNode(e->source()), rootNode(e->target()));
          break;
        }
      }
      heap.pop();
    }
  }
  // The root's tree is listed as a part too; edges filed under v by buildNCAs are offered as
  // candidates.
  parts.push_back(root);
  for (edge e : ncaLists[static_cast<std::size_t>(nodeIndex[v])]) {
    candidates.emplace_back(e, instance->edgeWeight[e], rootNode(e->source()), rootNode(e->target()));
  }
  return total;
}

// Empties every node's heap.
void STPDTreeU::clearHeaps() {
  for (EdgeHeap& heap : edgeHeaps) heap.clear();
}

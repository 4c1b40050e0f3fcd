// Node exchange (see the header).
#include "heuristics/NodeExchangeU.h"

#include <cmath>
#include <limits>

#include "graph/List.h"
#include "heuristics/RandomShuffle.h"
#include "model/STPInstance.h"
#include "model/STPSolution.h"
#include "utility/ProgramOptions.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

bool EdgeWeightComparerU::less(edge a, edge b) const {
  return instance->edgeWeight[a] < instance->edgeWeight[b];
}

NodeExchangeU::NodeExchangeU(const STPInstance& inst)
    : instance(&inst),
      inSet(static_cast<std::size_t>(inst.graph.nodeIndexBound()), 0),
      parent(static_cast<std::size_t>(inst.graph.nodeIndexBound()), 0),
      degree(static_cast<std::size_t>(inst.graph.nodeIndexBound()), 0),
      stamp(static_cast<std::size_t>(inst.graph.nodeIndexBound()), 0),
      inTree(static_cast<std::size_t>(inst.graph.edgeIndexBound()), 0),
      inList(static_cast<std::size_t>(inst.graph.edgeIndexBound()), 0) {}

NodeExchangeU::~NodeExchangeU() = default;

void NodeExchangeU::sortEdges(std::vector<edge>& list) const {
  // The list sort on the array itself: the same order among equal weights as a list.
  vgraph::List<edge>::sortArray(list, EdgeWeightComparerU(*instance));
}

void NodeExchangeU::mergeSorted(const std::vector<edge>& list, const std::vector<edge>& extra,
                                std::vector<edge>& out) const {
  out.clear();
  out.reserve(list.size() + extra.size());
  std::size_t j = 0;
  for (edge e : list) {
    while (j < extra.size() && instance->edgeWeight[e] > instance->edgeWeight[extra[j]]) {
      out.push_back(extra[j++]);
    }
    out.push_back(e);
  }
  while (j < extra.size()) out.push_back(extra[j++]);
}

void NodeExchangeU::enter(int x) {
  char& in = inSet[static_cast<std::size_t>(x)];
  if (!in) ++setSize;
  in = 1;
}

void NodeExchangeU::leave(int x) {
  char& in = inSet[static_cast<std::size_t>(x)];
  if (in) --setSize;
  in = 0;
}

void NodeExchangeU::setNodes(const NodeTable& nodes) {
  std::fill(inSet.begin(), inSet.end(), 0);
  setSize = 0;
  for (auto it = nodes.begin(); it.valid(); ++it) enter(it.info()->index());
}

void NodeExchangeU::touch(int x) {
  const auto i = static_cast<std::size_t>(x);
  if (stamp[i] == run) return;
  stamp[i] = run;
  parent[i] = x;
  degree[i] = 0;
}

int NodeExchangeU::find(int x) {
  int r = x;
  while (parent[static_cast<std::size_t>(r)] != r) r = parent[static_cast<std::size_t>(r)];
  while (parent[static_cast<std::size_t>(x)] != r) {
    const int next = parent[static_cast<std::size_t>(x)];
    parent[static_cast<std::size_t>(x)] = r;
    x = next;
  }
  return r;
}

int NodeExchangeU::degreeOf(node x) const {
  const auto i = static_cast<std::size_t>(x->index());
  return stamp[i] == run ? degree[i] : 0;
}

int NodeExchangeU::improve(STPSolution& solution) {
  improvementCounter = 0;
  const vgraph::Graph& G = instance->graph;
  // Pruning strips the same edges in any leaf order when the tree keeps two nodes or more (all
  // edges off the paths between them), and with whole-number weights whose total is far below
  // 2^53 every sum of them is exact in any order: then the leaves need not follow the order of
  // a node table. Otherwise the table is kept as before and the leaves are taken in its order.
  bool ordered = false;
  double total = 0.0;
  for (edge e : G.edges) {
    const double w = instance->edgeWeight[e];
    if (w < 0.0) return 0;
    if (w != std::trunc(w)) ordered = true;
    total += w;
  }
  if (total > 1.0e15) ordered = true;
  std::vector<node>& Q = candidates;
  Q.clear();
  for (node v : G.nodes) {
    if (!instance->keptBySearch(v)) Q.push_back(v);
  }
  heur::shuffleList(*generator, Q);

  NodeTable& N = treeNodes;
  N.clear();
  std::fill(inSet.begin(), inSet.end(), 0);
  setSize = 0;
  std::vector<edge>& T = treeEdgeList;
  T.clear();
  double cost = 0.0;
  for (auto it = solution.edges.begin(); it.valid(); ++it) {
    edge e = it.info();
    if (ordered) {
      N[e->source()->index()] = e->source();
      N[e->target()->index()] = e->target();
    }
    enter(e->source()->index());
    enter(e->target()->index());
    T.push_back(e);
    cost += instance->edgeWeight[e];
  }
  const auto inN = [this](node x) { return inSet[static_cast<std::size_t>(x->index())] != 0; };
  // Moves neither add nor strip a kept node of a tree that keeps two or more.
  int keptNodes = 0;
  for (node x : G.nodes) {
    if (inN(x) && instance->keptBySearch(x) && ++keptNodes == 2) break;
  }
  if (keptNodes < 2 && !ordered) {
    ordered = true;
    for (edge e : T) {
      N[e->source()->index()] = e->source();
      N[e->target()->index()] = e->target();
    }
  }
  std::vector<edge>& I = induced;
  for (edge e : I) inList[static_cast<std::size_t>(e->index())] = 0;
  I.clear();
  for (edge e : G.edges) {
    if (inN(e->source()) && inN(e->target())) {
      I.push_back(e);
      inList[static_cast<std::size_t>(e->index())] = 1;
    }
  }
  sortEdges(I);
  sortEdges(T);
  arcsOf(I, inducedArcs);
  arcsOf(T, treeArcs);

  const bool allowEqual = params.lsAllowequalexchange && instance->problemType != 1;
  long long budget = 2LL * static_cast<long long>(Q.size());
  bool improved = !Q.empty();
  DeadlinePoll clock(deadline, 16);
  while (improved) {
    improved = false;
    for (node v : Q) {
      if (clock.reached()) break;
      const bool removal = inN(v);
      std::vector<edge>& V = newEdges;
      V.clear();
      if (removal) {
        leave(v->index());
        if (ordered) N.erase(v->index());
      } else {
        int inTree = 0;
        for (adjEntry adj : v->adjEntries) {
          if (inN(adj->twinNode()) && ++inTree == 2) break;
        }
        if (inTree < 2) continue;
        enter(v->index());
        if (ordered) N[v->index()] = v;
        for (adjEntry adj : v->adjEntries) {
          edge e = adj->theEdge();
          if (inN(e->source()) && inN(e->target())) V.push_back(e);
        }
        sortEdges(V);
        arcsOf(V, newArcs);
      }
      const NodeTable* order = ordered ? &N : nullptr;
      const double k = removal ? evaluate(order, I, inducedArcs, nullptr, nullptr, v)
                               : evaluate(order, T, treeArcs, &V, &newArcs, v);
      const int treeSize = static_cast<int>(kept.size()) - static_cast<int>(stripped.size());
      bool accept = false;
      bool improving = false;
      if (spanning) {
        const double kt = std::trunc(k);
        const double ct = std::trunc(cost);
        improving = kt < ct;
        if (allowEqual) {
          const bool sizeFails = prunedNode && treeSize == static_cast<int>(T.size()) - 1;
          accept = kt <= ct && !sizeFails;
        } else {
          accept = improving;
        }
      }
      if (accept) {
        if (improving) {
          ++improvementCounter;
          improved = true;
        }
        EdgeTable& R = standing;
        R.clear();
        fillTable(R);
        // The node set before the move is the old tree's end nodes with v entered or left.
        for (const Arc& arc : treeArcs) {
          leave(arc.source);
          leave(arc.target);
        }
        leave(v->index());
        if (ordered) N.clear();
        std::vector<TreeEdge>& records = treeRecords;
        records.clear();
        for (auto it = R.begin(); it.valid(); ++it) {
          edge e = it.info();
          if (ordered) {
            N[e->source()->index()] = e->source();
            N[e->target()->index()] = e->target();
          }
          const Arc arc{e->source()->index(), e->target()->index(), instance->edgeWeight[e]};
          enter(arc.source);
          enter(arc.target);
          records.push_back({e, arc});
        }
        // The sort of sortEdges on the records: the same comparisons, so the same order.
        vgraph::List<TreeEdge>::sortArray(records, [](const TreeEdge& a, const TreeEdge& b) {
          return a.arc.weight < b.arc.weight;
        });
        T.clear();
        treeArcs.clear();
        for (const TreeEdge& r : records) {
          T.push_back(r.e);
          treeArcs.push_back(r.arc);
        }
        cost = k;
        // The list keeps an edge once, at its first place: a later copy of an edge always
        // closes a cycle in a spanning-tree run, so the copies the merge would add change
        // nothing, and a node stripped again leaves its edges where they were for its return.
        if (removal) {
          scratch.clear();
          for (edge e : I) {
            if (inN(e->source()) && inN(e->target())) {
              scratch.push_back(e);
            } else {
              inList[static_cast<std::size_t>(e->index())] = 0;
            }
          }
          I.swap(scratch);
          arcsOf(I, inducedArcs);
        } else {
          fresh.clear();
          for (edge e : V) {
            char& listed = inList[static_cast<std::size_t>(e->index())];
            if (!listed) fresh.push_back(e);
            listed = 1;
          }
          if (!fresh.empty()) {
            mergeSorted(I, fresh, scratch);
            I.swap(scratch);
            arcsOf(I, inducedArcs);
          }
        }
      } else if (removal) {
        enter(v->index());
        if (ordered) N[v->index()] = v;
      } else {
        leave(v->index());
        if (ordered) N.erase(v->index());
      }
      if (--budget == 0) break;
    }
  }

  solution.edges.clear();
  solution.nodes.clear();
  for (edge e : T) {
    solution.nodes[e->source()->index()] = e->source();
    solution.nodes[e->target()->index()] = e->target();
    solution.edges[e->index()] = e;
  }
  return improvementCounter;
}

double NodeExchangeU::mstPruneKruskal(NodeTable& nodes, const std::vector<edge>& edges,
                                      EdgeTable& treeEdges, node v) {
  setNodes(nodes);
  std::vector<Arc> arcs;
  arcsOf(edges, arcs);
  const double k = evaluate(&nodes, edges, arcs, nullptr, nullptr, v);
  fillTable(treeEdges);
  return k;
}

double NodeExchangeU::prune(NodeTable& nodes, EdgeTable& treeEdges, node v) {
  // Mark the table's edges and strip on the marks; the table loses the stripped edges.
  clearMarks();
  newRun();
  for (auto it = treeEdges.begin(); it.valid(); ++it) {
    edge e = it.info();
    mark(e);
    for (node x : {e->source(), e->target()}) {
      touch(x->index());
      degree[static_cast<std::size_t>(x->index())] += 1;
    }
  }
  const double removed = pruneMarked(&nodes, v);
  for (edge e : stripped) treeEdges.erase(e->index());
  clearMarks();
  return removed;
}

void NodeExchangeU::newRun() {
  if (++run == 0) {
    std::fill(stamp.begin(), stamp.end(), 0U);
    run = 1;
  }
}

void NodeExchangeU::mark(edge e) {
  inTree[static_cast<std::size_t>(e->index())] = 1;
  kept.push_back(e);
}

void NodeExchangeU::clearMarks() {
  for (edge e : kept) inTree[static_cast<std::size_t>(e->index())] = 0;
  kept.clear();
  stripped.clear();
}

void NodeExchangeU::fillTable(EdgeTable& treeEdges) const {
  // The same inserts and erases, in the same order, as a table filled during the run.
  for (edge e : kept) treeEdges[e->index()] = e;
  for (edge e : stripped) treeEdges.erase(e->index());
}

void NodeExchangeU::arcsOf(const std::vector<edge>& list, std::vector<Arc>& out) const {
  out.clear();
  out.reserve(list.size());
  for (edge e : list) {
    out.push_back({e->source()->index(), e->target()->index(), instance->edgeWeight[e]});
  }
}

double NodeExchangeU::evaluate(const NodeTable* order, const std::vector<edge>& list,
                               const std::vector<Arc>& listArcs, const std::vector<edge>* extra,
                               const std::vector<Arc>* extraArcs, node v) {
  clearMarks();
  newRun();
  const int target = setSize - 1;
  int accepted = 0;
  double sum = 0.0;
  // Kruskal over the set's edges: an edge joins two parts or closes a cycle, whatever the
  // union order, so which edges enter depends on the order of the edges alone.
  const auto consider = [&](const Arc& arc, edge e) {
    if (!inSet[static_cast<std::size_t>(arc.source)] ||
        !inSet[static_cast<std::size_t>(arc.target)]) {
      return false;
    }
    touch(arc.source);
    touch(arc.target);
    const int ra = find(arc.source);
    const int rb = find(arc.target);
    if (ra == rb) return false;
    mark(e);
    sum += arc.weight;
    degree[static_cast<std::size_t>(arc.source)] += 1;
    degree[static_cast<std::size_t>(arc.target)] += 1;
    parent[static_cast<std::size_t>(ra)] = rb;
    return ++accepted == target;
  };
  if (accepted != target) {
    std::size_t j = 0;
    const std::size_t extraSize = extra == nullptr ? 0 : extra->size();
    bool done = false;
    for (std::size_t i = 0; i < list.size() && !done; ++i) {
      const Arc& arc = listArcs[i];
      while (j < extraSize && arc.weight > (*extraArcs)[j].weight) {
        if ((done = consider((*extraArcs)[j], (*extra)[j]))) break;
        ++j;
      }
      if (!done) done = consider(arc, list[i]);
    }
    while (!done && j < extraSize) {
      done = consider((*extraArcs)[j], (*extra)[j]);
      ++j;
    }
  }
  if (accepted < target) {
    spanning = false;
    return std::numeric_limits<double>::max();
  }
  spanning = true;
  return sum - pruneMarked(order, v);
}

double NodeExchangeU::pruneMarked(const NodeTable* order, node v) {
  prunedNode = false;
  std::vector<node>& stack = leaves;
  stack.clear();
  const auto isLeaf = [this](node x) {
    return degreeOf(x) == 1 && !instance->keptBySearch(x);
  };
  if (order != nullptr) {
    for (auto it = order->begin(); it.valid(); ++it) {
      if (isLeaf(it.info())) stack.push_back(it.info());
    }
  } else {
    // A node of degree one is an end of exactly one kept edge, so each leaf enters once.
    for (edge e : kept) {
      if (isLeaf(e->source())) stack.push_back(e->source());
      if (isLeaf(e->target())) stack.push_back(e->target());
    }
  }
  double removed = 0.0;
  while (!stack.empty()) {
    node r = stack.back();
    stack.pop_back();
    edge e = nullptr;
    for (adjEntry adj : r->adjEntries) {
      if (inTree[static_cast<std::size_t>(adj->theEdge()->index())]) {
        e = adj->theEdge();
        break;
      }
    }
    if (e == nullptr) continue;
    node w = e->opposite(r);
    degree[static_cast<std::size_t>(w->index())] -= 1;  // a stripped node keeps its degree
    if (degree[static_cast<std::size_t>(w->index())] == 1 && !instance->keptBySearch(w)) {
      stack.push_back(w);
    }
    inTree[static_cast<std::size_t>(e->index())] = 0;
    stripped.push_back(e);
    removed += instance->edgeWeight[e];
    if (r == v) prunedNode = true;
  }
  return removed;
}

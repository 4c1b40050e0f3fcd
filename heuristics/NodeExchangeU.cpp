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
      compIndex(inst.graph, -1),
      degree(inst.graph, 0),
      inTree(static_cast<std::size_t>(inst.graph.edgeIndexBound()), 0) {}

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

int NodeExchangeU::improve(STPSolution& solution) {
  improvementCounter = 0;
  const vgraph::Graph& G = instance->graph;
  for (edge e : G.edges) {
    if (instance->edgeWeight[e] < 0.0) return 0;
  }
  std::vector<node>& Q = candidates;
  Q.clear();
  for (node v : G.nodes) {
    if (!instance->keptBySearch(v)) Q.push_back(v);
  }
  heur::shuffleList(*generator, Q);

  NodeTable& N = treeNodes;
  N.clear();
  std::vector<edge>& T = treeEdgeList;
  T.clear();
  double cost = 0.0;
  for (auto it = solution.edges.begin(); it.valid(); ++it) {
    edge e = it.info();
    N[e->source()->index()] = e->source();
    N[e->target()->index()] = e->target();
    T.push_back(e);
    cost += instance->edgeWeight[e];
  }
  std::vector<edge>& I = induced;
  I.clear();
  for (edge e : G.edges) {
    if (N.isDefined(e->source()->index()) && N.isDefined(e->target()->index())) I.push_back(e);
  }
  sortEdges(I);
  sortEdges(T);

  const bool allowEqual = params.lsAllowequalexchange && instance->problemType != 1;
  long long budget = 2LL * static_cast<long long>(Q.size());
  bool improved = !Q.empty();
  DeadlinePoll clock(deadline, 16);
  while (improved) {
    improved = false;
    for (node v : Q) {
      if (clock.reached()) break;
      const bool removal = N.isDefined(v->index());
      std::vector<edge>& V = newEdges;
      V.clear();
      if (removal) {
        N.erase(v->index());
      } else {
        int inTree = 0;
        for (adjEntry adj : v->adjEntries) {
          if (N.isDefined(adj->twinNode()->index()) && ++inTree == 2) break;
        }
        if (inTree < 2) continue;
        N[v->index()] = v;
        for (adjEntry adj : v->adjEntries) {
          edge e = adj->theEdge();
          if (N.isDefined(e->source()->index()) && N.isDefined(e->target()->index())) {
            V.push_back(e);
          }
        }
        sortEdges(V);
        mergeSorted(T, V, merged);
      }
      const double k = evaluate(N, removal ? I : merged, v);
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
        N.clear();
        T.clear();
        for (auto it = R.begin(); it.valid(); ++it) {
          edge e = it.info();
          N[e->source()->index()] = e->source();
          N[e->target()->index()] = e->target();
          T.push_back(e);
        }
        sortEdges(T);
        cost = k;
        if (removal) {
          scratch.clear();
          for (edge e : I) {
            if (N.isDefined(e->source()->index()) && N.isDefined(e->target()->index())) {
              scratch.push_back(e);
            }
          }
          I.swap(scratch);
        } else {
          mergeSorted(I, V, scratch);
          I.swap(scratch);
        }
      } else if (removal) {
        N[v->index()] = v;
      } else {
        N.erase(v->index());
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
  const double k = evaluate(nodes, edges, v);
  fillTable(treeEdges);
  return k;
}

double NodeExchangeU::prune(NodeTable& nodes, EdgeTable& treeEdges, node v) {
  // Mark the table's edges and strip on the marks; the table loses the stripped edges.
  clearMarks();
  for (auto it = treeEdges.begin(); it.valid(); ++it) mark(it.info());
  const double removed = pruneMarked(nodes, v);
  for (edge e : stripped) treeEdges.erase(e->index());
  clearMarks();
  return removed;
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

double NodeExchangeU::evaluate(NodeTable& nodes, const std::vector<edge>& edges, node v) {
  clearMarks();
  const int target = nodes.size() - 1;
  for (node x : indexed) compIndex[x] = -1;
  indexed.clear();
  parent.clear();
  int i = 0;
  for (auto it = nodes.begin(); it.valid(); ++it) {
    node x = it.info();
    degree[x] = 0;
    compIndex[x] = i++;
    indexed.push_back(x);
    parent.push_back(compIndex[x]);
  }
  auto find = [&](int x) {
    int r = x;
    while (parent[static_cast<std::size_t>(r)] != r) r = parent[static_cast<std::size_t>(r)];
    while (parent[static_cast<std::size_t>(x)] != r) {
      const int next = parent[static_cast<std::size_t>(x)];
      parent[static_cast<std::size_t>(x)] = r;
      x = next;
    }
    return r;
  };
  int accepted = 0;
  double sum = 0.0;
  if (accepted != target) {
    for (edge e : edges) {
      node a = e->source();
      node b = e->target();
      if (compIndex[a] < 0 || compIndex[b] < 0) continue;
      const int ra = find(compIndex[a]);
      const int rb = find(compIndex[b]);
      if (ra == rb) continue;
      mark(e);
      sum += instance->edgeWeight[e];
      degree[a] += 1;
      degree[b] += 1;
      if (ra < rb) {
        parent[static_cast<std::size_t>(ra)] = rb;
      } else {
        parent[static_cast<std::size_t>(rb)] = ra;
      }
      if (++accepted == target) break;
    }
  }
  if (accepted < target) {
    spanning = false;
    return std::numeric_limits<double>::max();
  }
  spanning = true;
  return sum - pruneMarked(nodes, v);
}

double NodeExchangeU::pruneMarked(NodeTable& nodes, node v) {
  prunedNode = false;
  std::vector<node>& stack = leaves;
  stack.clear();
  for (auto it = nodes.begin(); it.valid(); ++it) {
    node x = it.info();
    if (degree[x] == 1 && !instance->keptBySearch(x)) stack.push_back(x);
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
    degree[w] -= 1;  // a stripped node keeps its degree
    if (degree[w] == 1 && !instance->keptBySearch(w)) stack.push_back(w);
    inTree[static_cast<std::size_t>(e->index())] = 0;
    stripped.push_back(e);
    removed += instance->edgeWeight[e];
    if (r == v) prunedNode = true;
  }
  return removed;
}

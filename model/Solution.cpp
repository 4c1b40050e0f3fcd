// Solution: construction, copy and assignment, feasibility, objective, and the conversions
// to and from the exact solver's arrays and the tree form STPSolution, with the orientation
// of the selected arcs.
#include "model/Solution.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <vector>

#include "graph/Connectivity.h"
#include "graph/GraphCopy.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/STPSolution.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

namespace {
// +inf marks "no objective yet" in the constructor, clear() and clearFull(); createSolution and
// computeObjective overwrite it.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Returned by getObjective and computeObjective whenever the solution is not valid, so an invalid
// solution never shows a usable number.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

Solution::Solution(const DiGraph* g)
    : graph(g),
      objective(kInf),
      instance(g->instance),
      x(g->graph, 0.0),
      y(g->graph, 0.0),
      visited(g->graph, false),
      frequency(g->graph, 0),
      checkNodeMap(g->graph, nullptr),
      root(g->root) {}

// Copies the values but gives the new object its own visited, frequency and checkNodeMap arrays on
// s's graph, all reset, so work state from isFeasible or directEdges never carries over.
Solution::Solution(const Solution& s)
    : graph(s.graph),
      objective(s.objective),
      bound(s.bound),
      instance(s.instance),
      x(s.x),
      y(s.y),
      visited(s.graph->graph, false),
      frequency(s.graph->graph, 0),
      checkNodeMap(s.graph->graph, nullptr),
      time(s.time),
      valid(s.valid),
      root(nullptr) {}

// The work arrays are kept, not resized. If s lives on another DiGraph, visited and checkNodeMap
// stay bound to the old graph until isFeasible or directEdgesImpl re-inits them.
Solution& Solution::operator=(const Solution& s) {
  if (this == &s) return *this;
  x = s.x;
  y = s.y;
  root = s.root;
  objective = s.objective;
  bound = s.bound;
  valid = s.valid;
  noBound = s.noBound;
  graph = s.graph;
  time = s.time;
  numNodes = s.numNodes;
  numEdges = s.numEdges;
  return *this;
}

Solution::~Solution() = default;

void Solution::clear() {
  valid = false;
  objective = kInf;
}

void Solution::clearMax() { objective = std::numeric_limits<double>::max(); }

void Solution::clearFull() {
  objective = kInf;
  x.fill(0.0);
  y.fill(0.0);
  valid = false;
}

double Solution::getObjective() const { return valid ? objective : kNaN; }

unsigned Solution::size() const {
  unsigned count = 0;
  for (node v : graph->graph.nodes) {
    if (y[v] > 0.5) ++count;
  }
  return count;
}

// frequency[a] counts how many calls had arc a chosen, and frequencyUpdates counts the calls, so
// frequency[a] / frequencyUpdates is the share of calls that chose a.
void Solution::updateFrequency(vgraph::EdgeArray<bool> chosen) {
  ++frequencyUpdates;
  for (edge a : graph->graph.edges) {
    if (chosen[a]) ++frequency[a];
  }
}

bool Solution::isFeasible() {
  const vgraph::Graph& G = graph->graph;
  numNodes = numEdges = numArcs = numTerminals = 0;
  // Re-init clears mappings left from an earlier call; an unselected node must map to null here.
  checkNodeMap.init(G, nullptr);
  vgraph::Graph check;
  for (node v : G.nodes) {
    if (y[v] > 0.5) {
      checkNodeMap[v] = check.newNode();
      ++numNodes;
      if (graph->isTerminal[v]) ++numTerminals;
    }
  }
  if (check.empty()) {
    // Nothing to join: the empty selection is the tree of a Steiner or degree-constrained
    // instance without terminals (value 0 plus the fixed cost). Prize-collecting trees hold a
    // node.
    const int type = instance->problemType;
    if (graph->terminalSet.empty() && !graph->prizeCollecting &&
        (type == toInt(ProblemType::STP) || type == toInt(ProblemType::DCST))) {
      valid = true;
      return true;
    }
    return false;
  }
  // The artificial root with one further node is a feasible (single-node) tree.
  if (!graph->rooted && check.numberOfNodes() == 2 && graph->prizeCollecting &&
      graph->root != nullptr && y[graph->root] > 0.5) {
    return true;
  }
  // In the node model two selected ends make the arc selected even when x is 0. In the arc model
  // only x counts.
  const bool nodeModel = params.ymodel != 0;
  for (edge a : G.edges) {
    node s = a->source();
    node t = a->target();
    const bool ends = y[s] > 0.5 && y[t] > 0.5;
    const bool selected = nodeModel ? (ends || x[a] > 0.5) : x[a] > 0.5;
    if (!selected) continue;
    ++numArcs;
    ++numEdges;
    // An arc with an unselected end still raises the counts, but it adds no edge to check, so it
    // cannot join components.
    if (ends) check.newEdge(checkNodeMap[s], checkNodeMap[t]);
  }
  valid = vgraph::isConnected(check) && holdsFixedRoot();
  const int type = instance->problemType;
  // A Steiner tree, degree bounds or not, joins every terminal.
  if (type == toInt(ProblemType::STP) || type == toInt(ProblemType::DCST)) {
    // numTerminals counts only the selected terminals. Equality with terminalList's size means
    // none was left out.
    if (valid) valid = numTerminals == graph->terminalList.size();
  }
  if (valid && type == toInt(ProblemType::DCST)) {
    for (node v : G.nodes) {
      // count takes every selected arc at v, in either direction, so an arc pair both at 1 counts
      // twice against maxDegree[v].
      if (y[v] <= 0.5 || v->degree() == 0) continue;
      unsigned count = 0;
      for (adjEntry adj : v->adjEntries) {
        if (x[adj->theEdge()] > 0.5) ++count;
      }
      if (graph->maxDegree[v] < count) valid = false;
    }
  }
  return valid;
}

bool Solution::holdsFixedRoot() const {
  const node r = graph->rooted ? graph->fixedRoot : nullptr;
  return r == nullptr || y[r] > 0.5;
}

// In the arc model (ymodel 0) the sum is the weight of each arc with x > 0.9 plus the prize of
// each node with y < 0.1. Example: arcs 3 and 4 selected and one dropped node of prize 2 give 9
// before the fixed cost.
double Solution::computeObjective() {
  const DiGraph& g = *graph;
  // Summed in long double: beside a shift of 1e9 per node (an MWCS with a huge least weight) a
  // value near 7e10 must still tell trees 0.001 apart, which a double sum of 76 terms may not.
  long double sum = 0.0L;
  if (params.ymodel == 1) {
    if (instance->problemType == toInt(ProblemType::MWCS)) {
      for (node v : g.graph.nodes) sum += g.nodePrize[v] * y[v];
    } else if (g.uniform && g.prizeCollecting) {
      // One edge of weight w per tree node but the first, and the prizes of the nodes left out
      // (the root's prize counts always). Summed term by term rather than as the prize sum less
      // the prizes taken: past 2^53 that difference loses the low digits of a small value.
      const double w = g.graph.firstEdge() != nullptr ? g.arcWeight[g.graph.firstEdge()] : 0.0;
      double inTree = 0.0;
      for (node v : g.graph.nodes) {
        if (v != g.root && y[v] > 0.9) {
          inTree += 1.0;
        } else {
          sum += g.nodePrize[v];
        }
      }
      // Example: three non-root nodes in the tree and w = 2 add (3 − 1)·2 = 4. The artificial
      // root's arc to the tree carries no weight here.
      sum += (inTree - 1.0) * w;
    } else if (g.uniform) {
      for (node v : g.graph.nodes) {
        if (!g.isTerminal[v]) sum += g.minEdgeWeight * y[v];
      }
      // A tree with k terminals and s Steiner nodes has k + s − 1 edges. Example: k = 3, s = 1 and
      // minEdgeWeight 2 give 1·2 + 2·2 = 6.
      sum += static_cast<double>(g.terminalSet.size() - 1) * g.minEdgeWeight;
    } else if (g.prizeCollecting) {
      for (node v : g.graph.nodes) {
        if (v != g.root) sum += g.nodePrize[v] * y[v];
      }
      sum += g.prizeSum - g.minEdgeWeight;
    } else {
      for (node v : g.graph.nodes) sum += g.nodePrize[v] * y[v];
      sum -= g.minEdgeWeight;
    }
  } else {
    for (edge a : g.graph.edges) {
      if (x[a] > 0.9) sum += g.arcWeight[a];
    }
    for (node v : g.graph.nodes) {
      if (y[v] < 0.1) sum += g.nodePrize[v];
    }
  }
  // Feasibility runs after the sum, so objective holds the value even when valid turns out false.
  valid = isFeasible();
  sum += g.fixedCost;
  objective = static_cast<double>(sum);
  return valid ? objective : kNaN;
}

bool Solution::paysNothing() const {
  const DiGraph& g = *graph;
  for (edge a : g.graph.edges) {
    // A negative weight or prize anywhere makes the answer false, because a cheaper selection
    // could then exist.
    if (g.arcWeight[a] < 0.0 || (x[a] > 0.9 && g.arcWeight[a] > 0.0)) return false;
  }
  for (node v : g.graph.nodes) {
    if (g.nodePrize[v] < 0.0 || (y[v] < 0.1 && g.nodePrize[v] > 0.0)) return false;
  }
  return true;
}

// integral is only ever cleared in this method. Valid is recomputed only when every value is
// integral; otherwise it keeps its earlier value.
void Solution::createSolution(const ValueArray& arcValues, const ValueArray& nodeValues) {
  const DiGraph& g = *graph;
  objective = 0.0;
  x.fill(0.0);
  y.fill(0.0);
  auto fractional = [](double v) { return v > 0.01 && v < 0.99; };
  for (edge a : g.graph.edges) {
    // at() throws std::out_of_range when a compact index lies past the solver's array.
    const double v = arcValues.at(static_cast<std::size_t>(g.arcVarIndex[a]));
    x[a] = v;
    // Fractional values give fractional costs: an arc at 0.5 of weight 4 adds 2. A node at y =
    // 0.25 with prize 4 adds the lost share 4·0.75 = 3.
    objective += v * g.arcWeight[a];
    if (fractional(v)) integral = false;
  }
  for (node n : g.graph.nodes) {
    const double v = nodeValues.at(static_cast<std::size_t>(g.nodeVarIndex[n]));
    y[n] = v;
    objective += g.nodePrize[n] * (1.0 - v);
    if (fractional(v)) integral = false;
  }
  objective += g.fixedCost;
  if (integral) {
    numNodes = numEdges = numArcs = 0;
    vgraph::Graph check;
    vgraph::NodeArray<node> copy(g.graph, nullptr);
    for (node n : g.graph.nodes) {
      if (y[n] > 0.5) {
        copy[n] = check.newNode();
        ++numNodes;
      }
    }
    for (edge a : g.graph.edges) {
      // An arc with an unselected end cannot be part of the tree; it is left out.
      if (x[a] > 0.5 && copy[a->source()] != nullptr && copy[a->target()] != nullptr) {
        check.newEdge(copy[a->source()], copy[a->target()]);
        ++numArcs;
        ++numEdges;
      }
    }
    valid = vgraph::isConnected(check) && holdsFixedRoot();
  }
  fromLP = true;
  LOG(Info) << "created solution with objective " << objective << std::endl;
}

// Among the root's neighbours with y exactly 1.0, the one of lowest index gets the root arc. The
// arcs to all the other candidates are set to 0, so exactly one root arc is left selected.
void Solution::attachArtificialRoot() {
  node r = graph->root;
  edge chosen = nullptr;
  if (r != nullptr) {
    for (adjEntry adj : r->adjEntries) {
      edge a = adj->theEdge();
      node head = a->opposite(r);
      if (y[head] == 1.0) {
        x[a] = 0.0;
        if (chosen == nullptr || head->index() < chosen->opposite(r)->index()) chosen = a;
      }
    }
  }
  // Without a candidate neighbour, the root, y[r] and root keep their values and the solution is
  // marked invalid.
  if (chosen == nullptr) {
    valid = false;
    return;
  }
  y[r] = 1.0;
  x[chosen] = 1.0;
  root = r;
}

double Solution::enterSTPSolution(STPSolution& tree) {
  objective = kInf;
  x.fill(0.0);
  y.fill(0.0);
  valid = false;
  for (auto& entry : tree.edges) {
    // edgeToArc gives one arc per edge, so the tree starts in arbitrary orientation.
    // directEdgesImpl then turns the arcs to point away from the root.
    edge a = graph->edgeToArc.at(entry.info());
    x[a] = 1.0;
    y[a->source()] = 1.0;
    y[a->target()] = 1.0;
  }
  if (graph->prizeCollecting) attachArtificialRoot();
  directEdgesImpl(false);
  return computeObjective();
}

STPSolution Solution::createSTPSolution() {
  STPSolution tree(*instance);
  const DiGraph& g = *graph;
  for (edge a : g.graph.edges) {
    // In prize-collecting graphs arcs out of the artificial root have no instance edge in the tree
    // and are skipped. Both arcs of one edge map to one key.
    if (g.prizeCollecting && a->source() == g.root) continue;
    if (!(x[a] > 0.5)) continue;
    edge e = g.arcToEdge.at(a);
    tree.nodes.insert(e->source()->index(), e->source());
    tree.nodes.insert(e->target()->index(), e->target());
    tree.edges.insert(e->index(), e);
  }
  return tree;
}

void Solution::directEdges(bool verbose) { directEdgesImpl(verbose); }

// A depth-first walk from DiGraph::root follows selected arcs in either direction. Each arc
// entered from its target points toward the root and is collected. Nodes the walk cannot reach
// keep their arcs as they are.
void Solution::directEdgesImpl(bool verbose) {
  const DiGraph& g = *graph;
  visited.init(g.graph, false);
  std::vector<edge> toTurn;
  if (g.root != nullptr) {
    std::vector<node> stack{g.root};
    visited[g.root] = true;
    while (!stack.empty()) {
      node p = stack.back();
      stack.pop_back();
      for (adjEntry adj : p->adjEntries) {
        edge a = adj->theEdge();
        node o = a->opposite(p);
        if (x[a] > 0.5 && !visited[o]) {
          visited[o] = true;
          if (a->target() == p) toTurn.push_back(a);
          stack.push_back(o);
        }
      }
    }
  }
  if (verbose) std::cout << "to change " << toTurn.size() << std::endl;
  for (edge a : toTurn) {
    if (verbose) std::cout << "change " << a << std::endl;
    edge back = g.oppositeArc[a];
    // An arc without an opposite arc stays as it is, still pointing toward the root.
    if (back == nullptr) continue;
    x[a] = 0.0;
    x[back] = 1.0;
  }
}

// Walks from r back along selected incoming arcs toward the old root and reverses each arc on that
// path. Example: root → a → r gives the arcs r → a and a → root. passed stops the walk if the
// incoming arcs form a cycle.
void Solution::changeRootNode(node r) {
  if (r == root) return;
  const DiGraph& g = *graph;
  std::vector<edge> path;
  std::vector<char> passed(static_cast<std::size_t>(g.graph.nodeIndexBound()), 0);
  node cur = r;
  while (cur != nullptr && !passed[static_cast<std::size_t>(cur->index())]) {
    passed[static_cast<std::size_t>(cur->index())] = 1;
    edge in = nullptr;
    for (adjEntry adj : cur->adjEntries) {
      edge a = adj->theEdge();
      if (a->target() == cur && x[a] > 0.5) {
        in = a;
        break;
      }
    }
    if (in == nullptr) break;
    path.push_back(in);
    cur = in->source();
  }
  for (edge a : path) {
    edge back = g.oppositeArc[a];
    if (back == nullptr) continue;
    x[a] = 0.0;
    x[back] = 1.0;
  }
  root = r;
}

void Solution::extendSol4ArtRootConstraints() {
  attachArtificialRoot();
  directEdgesImpl(false);
}

bool Solution::validate() const {
  const DiGraph& g = *graph;
  vgraph::GraphCopy copy;
  copy.createEmpty(g.graph);
  for (node v : g.graph.nodes) {
    // In prize-collecting graphs the root is copied even when y[root] is not above 0.5, so arcs
    // leaving it can be followed.
    if (y[v] > 0.5 || (g.prizeCollecting && v == g.root)) copy.newNode(v);
  }
  for (edge a : g.graph.edges) {
    if (!(x[a] > 0.5)) continue;
    node s = copy.copy(a->source());
    node t = copy.copy(a->target());
    if (s == nullptr || t == nullptr) {
      LOG(Debug) << "invalid node variables" << std::endl;
      LOG(Debug) << a << " " << y[a->source()] << " " << y[a->target()] << std::endl;
      continue;
    }
    copy.newEdge(s, t, a);
  }
  node start = root != nullptr ? copy.copy(root) : nullptr;
  if (start == nullptr) return false;
  std::vector<char> taken(static_cast<std::size_t>(copy.nodeIndexBound()), 0);
  // Only arcs leaving the current node are followed, so a terminal counts as reached only along
  // arcs pointing away from the root. taken keeps a node reached twice from being counted twice.
  std::vector<node> stack{start};
  unsigned terminalsReached = 0;
  while (!stack.empty()) {
    node c = stack.back();
    stack.pop_back();
    if (taken[static_cast<std::size_t>(c->index())]) continue;
    taken[static_cast<std::size_t>(c->index())] = 1;
    if (g.isTerminal[copy.original(c)]) ++terminalsReached;
    for (adjEntry adj : c->adjEntries) {
      edge e = adj->theEdge();
      if (e->source() != c) continue;
      node w = e->target();
      if (w->degree() == 1 && !g.isTerminal[copy.original(w)]) {
        LOG(Debug) << "steiner leaf: " << copy.original(w)->index() << std::endl;
      }
      stack.push_back(w);
    }
  }
  // Terminals reached are compared with terminalSet's size, so every terminal must lie below the
  // root.
  if (terminalsReached == static_cast<unsigned>(g.terminalSet.size())) return true;
  LOG(Warn) << "not all terminals connected" << terminalsReached << " / " << g.terminalSet.size()
            << std::endl;
  return false;
}

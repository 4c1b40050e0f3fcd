#include "reductions/STPPreprocessing.h"

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <limits>
#include <utility>
#include <vector>

#include "graph/MinSpanningTree.h"
#include "model/STPInstance.h"
#include "utility/Log.h"
#include "utility/Timer.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();

}  // namespace

STPPreprocessing::STPPreprocessing(STPInstance* inst)
    : instance(inst),
      distToInstNode(distanceGraph, nullptr),
      instToDistNode(inst->graph, nullptr),
      distEdgeOfPair(nullptr, 256),
      distWeight(distanceGraph, 0.0) {
  distanceGraph.clear();
  initialNodes = inst->graph.numberOfNodes();
  initialEdges = inst->graph.numberOfEdges();
}

STPPreprocessing::~STPPreprocessing() = default;

template <class Test>
unsigned STPPreprocessing::runPass(const char* label, Test test) {
  Timer timer(true);
  std::cout << "--------Preprocessing-------" << std::endl;
  std::cout << iterations << ": " << label << std::flush;
  const unsigned result = test();
  std::cout << std::setw(4) << result << " " << std::flush << std::endl;
  std::cout << "----------------------------" << std::endl;
  timer.stop();
  timer.registerTime(TIME_PREPROCESSING);
  return result;
}

unsigned STPPreprocessing::preprocessSD() {
  return runPass("SD ", [this] { return specialDistanceTest(); });
}

unsigned STPPreprocessing::preprocessTDIST() {
  return runPass("TDIST ", [this] { return TDIST(); });
}

// ---------------------------------------------------------------------------------------------
// Special distance

unsigned STPPreprocessing::specialDistanceTest() {
  STPInstance& inst = *instance;
  vgraph::Graph& G = inst.graph;

  distanceGraph.clear();
  instToDistNode.init(G, nullptr);
  distToInstNode.init(distanceGraph, nullptr);
  distWeight.init(distanceGraph, 0.0);
  distEdgeOfPair.clear();
  // Past the deadline nothing starts; each step below on a large graph takes a while, and the
  // test is looked at again between them.
  if (G.empty() || deadline.reached()) return 0;

  // Every node needs a Voronoi base: a node without one would have no distance-graph node.
  for (node v : G.nodes) {
    if (inst.voronoiBase[v] == nullptr) {
      LOG(Warn) << "special-distance test skipped: node " << v->index()
                << " has no Voronoi base" << std::endl;
      return 0;
    }
  }

  for (node t : inst.terminals.nodes()) {
    const node d = distanceGraph.newNode();
    distToInstNode[d] = t;
    instToDistNode[t] = d;
  }

  // Distance-graph edge per pair of Voronoi regions: the shortest terminal-to-terminal path
  // through one instance edge.
  for (edge e : G.edges) {
    const node u = e->source();
    const node v = e->target();
    const node a = instToDistNode[inst.voronoiBase[u]];
    const node b = instToDistNode[inst.voronoiBase[v]];
    const double L = (inst.voronoiDist[u] + inst.voronoiDist[v]) + inst.edgeWeight[e];
    if (distEdgeOfPair.isDefined(a, b)) {
      const edge f = distEdgeOfPair(a, b);
      if (L < distWeight[f]) distWeight[f] = L;
    } else {
      const edge f = distanceGraph.newEdge(a, b);
      distEdgeOfPair(a, b) = f;
      distEdgeOfPair(b, a) = f;
      distWeight[f] = L;
    }
  }

  if (deadline.reached()) return 0;
  vgraph::NodeArray<edge> pred;
  vgraph::EdgeArray<bool> inTree;
  vgraph::computeMinST(distanceGraph.firstNode(), distanceGraph, distWeight, pred, inTree);
  int treeEdges = 0;
  for (edge f : distanceGraph.edges) treeEdges += inTree[f] ? 1 : 0;
  if (treeEdges != distanceGraph.numberOfNodes() - 1) {
    LOG(Warn) << "special-distance test skipped: the terminals lie in several components"
              << std::endl;
    return 0;
  }

  // A terminal-terminal edge e = {a, b} goes when it is dearer than the bottleneck of the tree
  // path from a to b, the longest tree edge on it. That path is a minimum-bottleneck path of the
  // complete distance network of the terminals (the tree is a minimum spanning tree of it), and
  // every edge of the path stands for a real path of at most its length between two
  // terminals. A tree T that uses e falls apart without e into two parts, each holding
  // terminals; the tree path from a to b has an edge whose terminals lie in different parts,
  // and its real path, shorter than e, joins the parts again: T was not optimal. The test
  // keeps every optimum, as it must when several are deleted at once. A test against a shorter
  // value (one edge of the path, say) would delete e where the bottleneck equals c(e), and so
  // lose optima when weights tie. Lengths below 0 count as 0.
  //
  // Bottleneck below c(e) is decided offline: the tree edges in ascending length and the
  // terminal-terminal edges in ascending weight, a union of the tree edges shorter than each
  // c(e) before e is looked at.
  const auto lengthOf = [&](edge f) { return std::max(0.0, distWeight[f]); };
  double W = 0.0;
  std::vector<edge> mstEdges;
  for (edge f : distanceGraph.edges) {
    if (!inTree[f]) continue;
    W = std::max(W, lengthOf(f));
    mstEdges.push_back(f);
  }
  std::vector<edge> pairEdges;
  for (edge e : G.edges) {
    if (inst.terminals.isMember(e->source()) && inst.terminals.isMember(e->target())) pairEdges.push_back(e);
  }
  std::stable_sort(mstEdges.begin(), mstEdges.end(),
                   [&](edge x, edge y) { return lengthOf(x) < lengthOf(y); });
  std::stable_sort(pairEdges.begin(), pairEdges.end(),
                   [&](edge x, edge y) { return inst.edgeWeight[x] < inst.edgeWeight[y]; });
  vgraph::EdgeArray<char> belowBottleneck(G, 0);
  {
    vgraph::NodeArray<int> setOf(distanceGraph, -1);
    vgraph::DisjointSets sets(std::max(1, distanceGraph.numberOfNodes()));
    for (node x : distanceGraph.nodes) setOf[x] = sets.makeSet();
    std::size_t joined = 0;
    for (edge e : pairEdges) {
      const double c = inst.edgeWeight[e];
      for (; joined < mstEdges.size() && lengthOf(mstEdges[joined]) < c; ++joined) {
        const edge f = mstEdges[joined];
        const int ra = sets.find(setOf[f->source()]);
        const int rb = sets.find(setOf[f->target()]);
        if (ra != rb) sets.link(ra, rb);
      }
      const node a = instToDistNode[e->source()];
      const node b = instToDistNode[e->target()];
      if (sets.find(setOf[a]) == sets.find(setOf[b])) belowBottleneck[e] = 1;
    }
  }

  // Past the deadline the decisions stop; the edges decided so far are deleted (each decision
  // stands on its own).
  std::vector<edge> doomed;
  DeadlinePoll clock(deadline, 4096);
  for (edge e : G.edges) {
    if (clock.reached()) {
      LOG(Info) << "special-distance test stopped at the time limit" << std::endl;
      break;
    }
    const node u = e->source();
    const node v = e->target();
    const double c = inst.edgeWeight[e];
    if (c > W) {
      doomed.push_back(e);
    } else if (inst.terminals.isMember(u) && inst.terminals.isMember(v)) {
      if (belowBottleneck[e]) doomed.push_back(e);
    } else if (inst.voronoiBase[u] == inst.voronoiBase[v]) {
      if (c > std::max(inst.voronoiDist[u], inst.voronoiDist[v])) doomed.push_back(e);
    }
  }
  for (edge e : doomed) G.delEdge(e);

  const int n = static_cast<int>(doomed.size());
  sdCount += n;
  totalCount += n;
  return static_cast<unsigned>(n);
}

// ---------------------------------------------------------------------------------------------
// Terminal distance

double STPPreprocessing::nearestTerminal(node start, vgraph::DisjointSets& sets,
                                         const vgraph::NodeArray<int>& setOf, int set,
                                         bool inside, double offset, double extra,
                                         double limit) {
  const STPInstance& inst = *instance;
  const auto idx = [](node v) { return static_cast<std::size_t>(v->index()); };
  auto setDist = [&](node v, double d) {
    if (searchDist_[idx(v)] == kLargest) touched_.push_back(v);
    searchDist_[idx(v)] = d;
  };
  // Nearest on top; a node may sit in the heap several times, a stale entry changes nothing.
  const auto nearer = [](const std::pair<double, node>& x, const std::pair<double, node>& y) {
    return x.first > y.first;
  };

  double best = kLargest;
  heap_.clear();
  setDist(start, 0.0);
  heap_.emplace_back(0.0, start);
  while (!heap_.empty()) {
    std::pop_heap(heap_.begin(), heap_.end(), nearer);
    const auto [k, x] = heap_.back();
    heap_.pop_back();
    if (k > searchDist_[idx(x)]) continue;
    // Past the limit nothing nearer than it is left (distances only grow along a path).
    if ((offset + k) + extra > limit) break;
    if (inst.terminals.isMember(x)) {
      best = std::min(best, k);
    } else if (k >= best) {
      break;
    }
    for (adjEntry adj : x->adjEntries) {
      const node y = adj->twinNode();
      const bool inSet = sets.find(setOf[y]) == set;
      if (inSet != inside) continue;
      const double u = k + inst.edgeWeight[adj->theEdge()];
      if (best <= u || (offset + u) + extra > limit) continue;
      if (u < searchDist_[idx(y)]) {
        setDist(y, u);
        heap_.emplace_back(u, y);
        std::push_heap(heap_.begin(), heap_.end(), nearer);
      }
    }
  }
  for (node v : touched_) searchDist_[idx(v)] = kLargest;
  touched_.clear();
  return best;
}

double STPPreprocessing::tdistanceInside(node v, vgraph::DisjointSets& sets,
                                         const vgraph::NodeArray<int>& setOf, int set) {
  return nearestTerminal(v, sets, setOf, set, true, 0.0, 0.0, kLargest);
}

double STPPreprocessing::tdistanceOutside(node p, vgraph::DisjointSets& sets,
                                          const vgraph::NodeArray<int>& setOf, int set) {
  return nearestTerminal(p, sets, setOf, set, false, 0.0, 0.0, kLargest);
}

unsigned STPPreprocessing::TDIST() {
  STPInstance& inst = *instance;
  vgraph::Graph& G = inst.graph;
  const int numTerminals = inst.terminals.size();
  // Without terminals there is no root, and no tree edge is needed by any solution.
  if (numTerminals == 0) return 0;

  const int n = std::rand() % numTerminals;
  // Past the deadline nothing starts (after the pass's one draw); the spanning tree and the
  // sort on a large graph take a while, and the deadline is looked at again after each.
  if (deadline.reached()) return 0;
  node root = nullptr;
  {
    int i = 0;
    for (node t : inst.terminals.nodes()) {
      if (i++ == n) {
        root = t;
        break;
      }
    }
  }

  vgraph::NodeArray<edge> pred;
  vgraph::EdgeArray<bool> inTree;
  vgraph::computeMinST(root, G, inst.edgeWeight, pred, inTree);
  if (deadline.reached()) return 0;

  // Leaves-up order: the reverse of the push order of a depth-first walk from the root.
  std::vector<node> pushed;
  {
    std::vector<node> stack{root};
    while (!stack.empty()) {
      const node x = stack.back();
      stack.pop_back();
      for (adjEntry adj : x->adjEntries) {
        const node y = adj->twinNode();
        if (pred[y] == adj->theEdge()) {
          stack.push_back(y);
          pushed.push_back(y);
        }
      }
    }
  }

  vgraph::DisjointSets sets(G.numberOfNodes());
  vgraph::NodeArray<int> setOf(G, -1);
  std::vector<char> holdsTerminal;
  for (node v : G.nodes) {
    setOf[v] = sets.makeSet();
    holdsTerminal.push_back(inst.terminals.isMember(v) ? 1 : 0);
  }
  auto unite = [&](int a, int b) {
    const int ra = sets.find(a);
    const int rb = sets.find(b);
    if (ra == rb) return;
    const int r = sets.link(ra, rb);
    holdsTerminal[static_cast<std::size_t>(r)] =
        holdsTerminal[static_cast<std::size_t>(ra)] | holdsTerminal[static_cast<std::size_t>(rb)];
  };

  // Per tree node v but the root, the weight of the lightest edge outside the tree that leaves
  // v's subtree (the part the walk below has joined when it reaches v's tree edge); none for a
  // bridge. An edge outside the tree leaves exactly the subtrees of the nodes on its tree path
  // below the two ends' lowest common ancestor, so taking those edges lightest first, each
  // gives its weight to the nodes of its path that have none yet: the first one to reach a
  // node is a lightest one to leave its subtree. A node that has its weight is skipped
  // for good by a disjoint-set jump to its parent, so the work after the sort is about linear
  // (a complete graph of 640 nodes: the whole pass 0.08 s, 0.3 s with mergeable heaps per
  // part).
  const auto at = [](node v) { return static_cast<std::size_t>(v->index()); };
  const std::size_t indexBound = static_cast<std::size_t>(G.nodeIndexBound());
  std::vector<int> depth(indexBound, -1);  // -1: not in the root's tree
  depth[at(root)] = 0;
  for (node y : pushed) depth[at(y)] = depth[at(pred[y]->opposite(y))] + 1;
  std::vector<edge> others;
  for (edge e : G.edges) {
    if (!inTree[e] && !e->isSelfLoop() && depth[at(e->source())] >= 0) others.push_back(e);
  }
  std::sort(others.begin(), others.end(),
            [&](edge a, edge b) { return inst.edgeWeight[a] < inst.edgeWeight[b]; });
  if (deadline.reached()) return 0;
  std::vector<double> leaving(indexBound, 0.0);
  std::vector<char> leaves(indexBound, 0);
  // jump[v]: v itself while v's weight is open (or v is the root), else a node above it.
  std::vector<node> jump(indexBound, nullptr);
  jump[at(root)] = root;
  for (node y : pushed) jump[at(y)] = y;
  const auto open = [&](node v) {
    node top = v;
    while (jump[at(top)] != top) top = jump[at(top)];
    while (v != top) {
      const node next = jump[at(v)];
      jump[at(v)] = top;
      v = next;
    }
    return top;
  };
  for (edge e : others) {
    node a = open(e->source());
    node b = open(e->target());
    while (a != b) {
      // The deeper of the two lies below the lowest common ancestor (were both at or above it,
      // they would be the same open node above it), so its tree edge is on the path.
      if (depth[at(a)] < depth[at(b)]) std::swap(a, b);
      leaving[at(a)] = inst.edgeWeight[e];
      leaves[at(a)] = 1;
      const node up = pred[a]->opposite(a);
      jump[at(a)] = up;
      a = open(up);
    }
  }

  if (deadline.reached()) return 0;
  searchDist_.assign(static_cast<std::size_t>(G.nodeIndexBound()), kLargest);
  touched_.clear();
  // With non-negative weights the searches can stop at the test's threshold: a distance that
  // alone exceeds w2 fails the test whatever the other terms add (a sum of non-negative
  // doubles is at least each of its terms), so the collected edges stay the same.
  bool bounded = true;
  for (edge e : G.edges) bounded = bounded && inst.edgeWeight[e] >= 0.0;

  std::vector<edge> collected;
  DeadlinePoll clock(deadline, 256);
  for (auto it = pushed.rbegin(); it != pushed.rend(); ++it) {
    // Past the deadline the walk stops: every edge collected so far passed its test.
    if (clock.reached()) {
      LOG(Info) << "terminal-distance test stopped at the time limit" << std::endl;
      break;
    }
    const node v = *it;
    const edge t = pred[v];
    const node p = t->opposite(v);
    const int S = sets.find(setOf[v]);
    if (!leaves[at(v)]) {
      // A bridge: every solution needs it exactly when its subtree holds a terminal (the root
      // lies on the other side).
      if (holdsTerminal[static_cast<std::size_t>(S)]) collected.push_back(t);
      unite(S, setOf[p]);
      continue;
    }
    const double w2 = leaving[at(v)];
    const double wt = inst.edgeWeight[t];
    // The test is w2 >= (inside + outside) + wt. With non-negative weights a search stops where
    // its partial sum plus wt already exceeds w2: rounding is monotone, so every later sum would
    // fail the test too, and a distance the test can pass is still found exactly.
    const double limit = bounded ? w2 : kLargest;
    const double extra = bounded ? wt : 0.0;
    // A part without terminals has none at any distance: no search needed.
    const double inside = inst.terminals.isMember(v)                       ? 0.0
                          : !holdsTerminal[static_cast<std::size_t>(S)] ? kLargest
                              : nearestTerminal(v, sets, setOf, S, true, 0.0, extra, limit);
    bool collect = false;
    if (!(bounded && inside + extra > w2)) {
      const double outside = inst.terminals.isMember(p)
                                 ? 0.0
                                 : nearestTerminal(p, sets, setOf, S, false, inside, extra, limit);
      const double g = inside + outside;
      collect = w2 >= g + wt;
    }
    unite(S, setOf[p]);
    if (collect) collected.push_back(t);
  }

  unsigned contracted = 0;
  for (edge e : collected) {
    // A contraction may have deleted a later collected edge as the dearer of two connections.
    if (e->isDeleted()) continue;
    contractIntoTerminal(e);
    ++contracted;
  }
  return contracted;
}

void STPPreprocessing::contractIntoTerminal(edge e) {
  if (e == nullptr || e->isDeleted()) return;
  STPInstance& inst = *instance;
  const node kept = e->target();
  const bool terminal = inst.terminals.isMember(e->source()) || inst.terminals.isMember(kept);
  contract(e);
  if (e->isDeleted() && !terminal) inst.terminals.insert(kept);
}

void STPPreprocessing::contract(edge e) {
  STPInstance& inst = *instance;
  vgraph::Graph& G = inst.graph;
  if (e == nullptr || e->isDeleted()) return;
  const node q = e->source();
  const node p = e->target();
  if (G.searchEdge(q, p) == nullptr) return;

  // Of two connections q-x and x-p keep the cheaper (x-p goes on a tie); further q-p edges
  // would become loops at p and go as well.
  // Marks live in a scratch vector reset after use, so a contraction costs the degrees it
  // scans rather than the size of the graph.
  if (doomedMark_.size() < static_cast<std::size_t>(G.edgeIndexBound())) {
    doomedMark_.resize(static_cast<std::size_t>(G.edgeIndexBound()), 0);
  }
  std::vector<edge> doomed;
  auto doom = [&](edge f) {
    char& mark = doomedMark_[static_cast<std::size_t>(f->index())];
    if (!mark) {
      mark = 1;
      doomed.push_back(f);
    }
  };
  for (adjEntry adj : q->adjEntries) {
    const edge f = adj->theEdge();
    if (f == e) continue;
    const node x = adj->twinNode();
    if (x == p) {
      doom(f);
      continue;
    }
    if (x == q) continue;  // a loop at q disappears with q
    for (adjEntry bx : x->adjEntries) {
      if (bx->twinNode() != p) continue;
      const edge g = bx->theEdge();
      if (inst.edgeWeight[f] > inst.edgeWeight[g]) {
        doom(f);
      } else {
        doom(g);
      }
    }
  }
  for (edge f : doomed) {
    doomedMark_[static_cast<std::size_t>(f->index())] = 0;
    G.delEdge(f);
  }

  std::vector<edge> moving;
  for (adjEntry adj : q->adjEntries) {
    const edge f = adj->theEdge();
    if (f != e && !f->isSelfLoop()) moving.push_back(f);
  }
  for (edge f : moving) {
    if (f->source() == q) G.reverseEdge(f);
    G.moveTarget(f, p);
  }

  if (inst.terminals.isMember(q)) {
    inst.terminals.remove(q);
    inst.terminals.insert(p);
  }
  if (inst.root == q) inst.root = p;

  const double w = inst.edgeWeight[e];
  inst.fixedCost += w;
  // A merged path is fixed as the file's edges it stands for.
  std::vector<STPInstance::EdgeRecord> fileEdges;
  inst.appendFileEdges(e, fileEdges);
  inst.fixedEdges.insert(inst.fixedEdges.end(), fileEdges.begin(), fileEdges.end());
  inst.fixedTerminals.emplace_back(inst.origNodeId[q], 0.0);

  G.delEdge(e);
  G.delNode(q);
}

// ---------------------------------------------------------------------------------------------
// Degree tests

unsigned STPPreprocessing::NTD1() {
  STPInstance& inst = *instance;
  vgraph::Graph& G = inst.graph;
  std::vector<node> stack;
  for (node v : G.nodes) {
    if (v->degree() == 1 && !inst.terminals.isMember(v)) stack.push_back(v);
  }
  vgraph::NodeArray<bool> gone(G, false);
  int removed = 0;
  while (!stack.empty()) {
    const node v = stack.back();
    stack.pop_back();
    if (gone[v] || v->degree() != 1) continue;
    const node w = v->firstAdj()->twinNode();
    G.delNode(v);
    gone[v] = true;
    ++removed;
    if (w->degree() == 1 && !inst.terminals.isMember(w)) stack.push_back(w);
  }
  ntd1Count += removed;
  totalCount += removed;
  return static_cast<unsigned>(removed);
}

unsigned STPPreprocessing::NTD2() {
  STPInstance& inst = *instance;
  vgraph::Graph& G = inst.graph;
  vgraph::NodeSet candidates(G);
  auto isCandidate = [&](node v) { return v->degree() == 2 && !inst.terminals.isMember(v); };
  for (node v : G.nodes) {
    if (isCandidate(v)) candidates.insert(v);
  }
  int removed = 0;
  while (!candidates.empty()) {
    const node w = candidates.nodes().front();
    candidates.remove(w);
    if (!isCandidate(w)) continue;
    const edge e1 = w->firstAdj()->theEdge();
    const edge e2 = w->lastAdj()->theEdge();
    const node u = e1->opposite(w);
    const node v = e2->opposite(w);
    const double c = inst.edgeWeight[e1] + inst.edgeWeight[e2];
    G.delNode(w);
    ++removed;
    if (u != v && u != w && v != w) {
      if (const edge uv = G.searchEdge(u, v)) {
        if (inst.edgeWeight[uv] > c) inst.edgeWeight[uv] = c;
      } else {
        const edge f = G.newEdge(u, v);
        inst.edgeWeight[f] = c;
        inst.origEdgeEnds[f] = {inst.origNodeId[u], inst.origNodeId[v]};
      }
    }
    for (node x : {u, v}) {
      if (x->isDeleted()) continue;
      if (isCandidate(x)) {
        candidates.insert(x);
      } else {
        candidates.remove(x);
      }
    }
  }
  ntd2Count += removed;
  totalCount += removed;
  return static_cast<unsigned>(removed);
}

void STPPreprocessing::print() {
  const vgraph::Graph& G = instance->graph;
  std::cout << "--------Preprocessing--------" << std::endl;
  std::cout << "NTD1 " << ntd1Count << std::endl;
  std::cout << "NTD2 " << ntd2Count << std::endl;
  std::cout << "SD " << sdCount << std::endl;
  std::cout << "Iterations " << iterations << std::endl;
  std::cout << "RemainingNodes "
            << static_cast<float>(G.numberOfNodes()) / static_cast<float>(initialNodes)
            << std::endl;
  std::cout << "RemainingEdges "
            << static_cast<float>(G.numberOfEdges()) / static_cast<float>(initialEdges)
            << std::endl;
  std::cout << "-----------------------------" << std::endl;
}

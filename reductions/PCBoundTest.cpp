#include "reductions/PCBoundTest.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <random>
#include <utility>
#include <vector>

#include "graph/GraphArrays.h"
#include "heuristics/STPKeynodeRemovalU.h"
#include "heuristics/STPKeypathExchangeU.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/STPSolution.h"
#include "reductions/PrizeAscent.h"
#include "reductions/STPReduction.h"
#include "utility/Log.h"
#include "utility/Timer.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

// The rooted digraph and its dual ascent: see PrizeAscent.h, whose proof shows that the
// ascent's bound LB bounds every tree of the instance and that every bound STPReduction draws
// from the reduced costs of a part of a tree's arborescence holds.
//
// Soundness of the deletions (STPReduction's tests with the paths to and from an arc): take an
// optimal tree T and drop, again and again, a leaf of prize 0 (not the root): dropping one
// loses no prize and saves its edge's weight, so every edge dropped weighs 0 and the tree T*
// left is optimal too. The arborescence of T* has terminals as leaves only (a leaf of positive prize holds the
// arc to its v'), the form STPReduction's proof needs. The upper bound UB is the value of a
// tree of the instance, so T* is worth at most UB; an arc or node that the tests find costs
// every such tree more than UB (strictly), so T* holds none of them. So every optimal tree
// yields one that avoids all deleted nodes and edges at once, and a deleted node's prize is
// paid by every tree of the reduced instance, as by T*. A tie (a test met with equality) never
// deletes: the comparisons are strict, and UB carries a margin above the tree's value (exact
// arithmetic with integral data, a relative margin far above rounding otherwise).

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

std::size_t idx(node v) { return static_cast<std::size_t>(v->index()); }

// A tree of the instance: its value, its nodes and its edges.
struct Tree {
  double value = kInf;
  std::vector<node> nodes;
  std::vector<edge> edges;
};

// The tree of the least value among `trees` (not empty); the first of equal ones.
const Tree& lightest(const std::vector<Tree>& trees) {
  return *std::min_element(trees.begin(), trees.end(), [](const Tree& a, const Tree& b) { return a.value < b.value; });
}

// The best subtree of a minimum spanning tree of the members (`in`): Prim's tree on the edges
// among them, from `start` (a member), spans the members `start` reaches over those edges; of
// it the best subtree is kept (the best subtree holding the root of a rooted instance): for
// each node v, with the tree hung from `start`, best(v) = p(v) + the sum over v's children c of
// max(0, best(c) - c(v, c)) is the largest prize less edge weight of a subtree whose top is v.
// The kept nodes hang together by their parent edges, so they are a tree of the instance, at
// the value returned: the weight of those edges plus the prizes outside.
Tree spanAndPrune(const STPInstance& inst, node start, const std::vector<char>& in) {
  const vgraph::Graph& G = inst.graph;
  const auto n = static_cast<std::size_t>(G.nodeIndexBound());
  std::vector<char> spanned(n, 0);
  std::vector<edge> parent(n, nullptr);
  std::vector<node> order;  // parents before children
  using EdgeEntry = std::pair<double, edge>;
  const auto heavier = [](const EdgeEntry& a, const EdgeEntry& b) { return a.first > b.first; };
  std::priority_queue<EdgeEntry, std::vector<EdgeEntry>, decltype(heavier)> edges(heavier);
  const auto span = [&](node x, edge via) {
    spanned[idx(x)] = 1;
    parent[idx(x)] = via;
    order.push_back(x);
    for (adjEntry adj : x->adjEntries) {
      const node y = adj->twinNode();
      if (in[idx(y)] && !spanned[idx(y)]) edges.emplace(inst.edgeWeight[adj->theEdge()], adj->theEdge());
    }
  };
  span(start, nullptr);
  while (!edges.empty()) {
    const edge e = edges.top().second;
    edges.pop();
    const node s = e->source();
    const node t = e->target();
    if (spanned[idx(s)] && spanned[idx(t)]) continue;
    span(spanned[idx(s)] ? t : s, e);
  }

  // The best subtree, children before parents.
  std::vector<double> best(n, 0.0);
  for (node x : order) best[idx(x)] = std::max(0.0, inst.nodePrize[x]);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const node x = *it;
    const edge e = parent[idx(x)];
    if (e == nullptr) continue;
    const double gain = best[idx(x)] - inst.edgeWeight[e];
    if (gain > 0.0) best[idx(e->opposite(x))] += gain;
  }
  node top = start;
  if (!inst.rooted) {
    for (node x : order) {
      if (best[idx(x)] > best[idx(top)]) top = x;
    }
  }
  // Keep top and, below it, every child that gains.
  std::vector<char> kept(n, 0);
  kept[idx(top)] = 1;
  Tree tree;
  tree.nodes.push_back(top);
  double value = 0.0;
  for (node x : order) {
    const edge e = parent[idx(x)];
    if (e == nullptr || x == top) continue;
    const node up = e->opposite(x);
    if (kept[idx(up)] && best[idx(x)] - inst.edgeWeight[e] > 0.0) {
      kept[idx(x)] = 1;
      tree.nodes.push_back(x);
      tree.edges.push_back(e);
      value += inst.edgeWeight[e];
    }
  }
  for (node v : G.nodes) {
    if (!kept[idx(v)] && inst.nodePrize[v] > 0.0) value += inst.nodePrize[v];
  }
  tree.value = value;
  return tree;
}

// The shortest-path tree heuristic with prizes, from `start`: the tree grows by the shortest
// path to the nearest node of positive prize not in it, while there is one within reach; with
// `paying`, only nodes whose prize exceeds that path's length count. The nodes it holds go to
// spanAndPrune. Paths are measured by the edge weights or, given `guide`, by the lengths it
// holds for each edge and direction (index 2e from the edge's source, 2e + 1 from its target):
// those choose the nodes only, the tree's value is always in the edge weights.
Tree buildTree(const STPInstance& inst, node start, bool paying, DeadlinePoll& clock,
               const std::vector<double>* guide) {
  const vgraph::Graph& G = inst.graph;
  const auto n = static_cast<std::size_t>(G.nodeIndexBound());
  std::vector<double> dist(n, kInf);
  std::vector<edge> pred(n, nullptr);
  std::vector<char> in(n, 0);
  using Entry = std::pair<double, node>;
  const auto later = [](const Entry& a, const Entry& b) { return a.first > b.first; };
  std::priority_queue<Entry, std::vector<Entry>, decltype(later)> heap(later);
  in[idx(start)] = 1;
  dist[idx(start)] = 0.0;
  heap.emplace(0.0, start);
  // The nodes of positive prize by their distance, an entry each time the distance falls: a
  // node passed over (in the tree, an old distance, or not paying) gets a new entry when its
  // distance falls again, so the first valid entry is the nearest node that counts.
  std::priority_queue<Entry, std::vector<Entry>, decltype(later)> candidates(later);
  for (;;) {
    // Distances only fall as the tree grows: the search goes on from the nodes added.
    while (!heap.empty()) {
      const auto [d, x] = heap.top();
      heap.pop();
      if (d > dist[idx(x)]) continue;
      for (adjEntry adj : x->adjEntries) {
        const node y = adj->twinNode();
        const edge e = adj->theEdge();
        const double length =
            guide == nullptr ? inst.edgeWeight[e]
                             : (*guide)[2 * static_cast<std::size_t>(e->index()) + (x == e->source() ? 0 : 1)];
        const double dy = d + length;
        if (dy < dist[idx(y)]) {
          dist[idx(y)] = dy;
          pred[idx(y)] = e;
          heap.emplace(dy, y);
          if (inst.nodePrize[y] > 0.0 && !in[idx(y)]) candidates.emplace(dy, y);
        }
      }
    }
    if (clock.reached()) break;
    node best = nullptr;
    while (best == nullptr && !candidates.empty()) {
      const auto [d, v] = candidates.top();
      candidates.pop();
      if (in[idx(v)] || d > dist[idx(v)] || (paying && inst.nodePrize[v] <= d)) continue;
      best = v;
    }
    if (best == nullptr) break;
    for (node x = best; !in[idx(x)]; x = pred[idx(x)]->opposite(x)) {
      in[idx(x)] = 1;
      dist[idx(x)] = 0.0;
      heap.emplace(0.0, x);
    }
  }
  return spanAndPrune(inst, start, in);
}

// The tree after the local searches (key-path exchange and key-node removal, which weigh the
// prizes of the nodes they add and drop) while they lower its value, at most `passes` times. The
// searches' tree goes through spanAndPrune again, so what comes back is a tree of the instance
// at the value returned whatever the searches did; the input tree when that is no better.
Tree improved(const STPInstance& inst, const Tree& tree, int passes, const Deadline& deadline) {
  if (tree.edges.empty() || passes <= 0) return tree;
  std::mt19937 generator(1);
  STPKeypathExchangeU keypath(inst);
  STPKeynodeRemovalU keynode(inst);
  keypath.generator = &generator;
  keynode.generator = &generator;
  keypath.deadline = deadline;
  keynode.deadline = deadline;
  TreeVoronoiSearch::shareDiagrams(keypath, keynode);
  STPSolution t(inst);
  for (edge e : tree.edges) {
    t.nodes.insert(e->source()->index(), e->source());
    t.nodes.insert(e->target()->index(), e->target());
    t.edges.insert(e->index(), e);
  }
  Tree best = tree;
  const auto n = static_cast<std::size_t>(inst.graph.nodeIndexBound());
  for (int pass = 0; pass < passes && !deadline.reached(); ++pass) {
    bool changed = keypath.improve(t);
    changed = keynode.improve(t) || changed;
    if (!changed || t.edges.size() == 0) break;
    std::vector<char> in(n, 0);
    node from = inst.rooted ? inst.root : nullptr;
    for (const auto& entry : t.edges) {
      const edge e = entry.info();
      in[idx(e->source())] = 1;
      in[idx(e->target())] = 1;
      if (from == nullptr) from = e->source();
    }
    if (from == nullptr || !in[idx(from)]) break;
    Tree next = spanAndPrune(inst, from, in);
    if (!(next.value < best.value)) break;
    best = std::move(next);
  }
  return best;
}

// Trees grown along the reduced costs of the dual ascent (`reduced`, by arc of the digraph H;
// `edgeOfArc` and `original` map H back to the instance): a path of small reduced cost is one
// the ascent found cheap to enter, so growing along them picks nodes an optimal tree is likely
// to hold; the trees are valued in the edge weights as any other. They start at the root of a
// rooted instance, else at the nodes whose root arc has the least reduced cost (the largest
// prizes first), up to `treeStarts` of them.
template <typename Keep>
void addGuidedTrees(const STPInstance& inst, const vgraph::Graph& H, const vgraph::EdgeArray<double>& reduced,
                    const std::vector<edge>& edgeOfArc, const std::vector<node>& original,
                    const std::vector<edge>& rootArcs, DeadlinePoll& clock, Keep&& keep, int treeStarts) {
  std::vector<double> guide(2 * static_cast<std::size_t>(inst.graph.edgeIndexBound()), kInf);
  for (edge a : H.edges) {
    const auto i = static_cast<std::size_t>(a->index());
    if (i >= edgeOfArc.size() || edgeOfArc[i] == nullptr) continue;
    const edge e = edgeOfArc[i];
    guide[2 * static_cast<std::size_t>(e->index()) + (original[idx(a->source())] == e->source() ? 0 : 1)] = reduced[a];
  }
  std::vector<node> starts;
  if (inst.rooted) {
    starts.push_back(inst.root);
  } else {
    std::vector<std::pair<double, node>> byArc;
    for (edge a : rootArcs) byArc.emplace_back(reduced[a], original[idx(a->target())]);
    const std::size_t k = std::min(byArc.size(), static_cast<std::size_t>(std::max(1, treeStarts)));
    std::partial_sort(byArc.begin(), byArc.begin() + static_cast<std::ptrdiff_t>(k), byArc.end(),
                      [&](const auto& x, const auto& y) {
                        return x.first < y.first ||
                               (x.first == y.first && inst.nodePrize[x.second] > inst.nodePrize[y.second]);
                      });
    for (std::size_t j = 0; j < k; ++j) starts.push_back(byArc[j].second);
  }
  for (node s : starts) {
    for (const bool paying : {true, false}) {
      if (clock.reached()) return;
      keep(buildTree(inst, s, paying, clock, &guide));
    }
  }
}

// The digraph of the instance in D: an image of every node, a root (the image of `root`, else a
// new node for the root arcs of an unrooted ascent) and both arcs of every edge that is no loop
// and has no end that `excluded` marks (null: none).
struct ImageDigraph {
  std::vector<node> image;      // by instance node index: the digraph node
  std::vector<node> original;   // by digraph node index: the instance node, or null
  std::vector<edge> edgeOfArc;  // by arc index: the instance edge, or null
  node root = nullptr;

  ImageDigraph(const STPInstance& inst, DiGraph& D, node rootNode, const std::vector<char>* excluded) {
    const vgraph::Graph& G = inst.graph;
    vgraph::Graph& H = D.graph;
    image.assign(static_cast<std::size_t>(G.nodeIndexBound()), nullptr);
    const auto newNode = [&](node of) {
      const node x = H.newNode();
      if (original.size() <= idx(x)) original.resize(idx(x) + 1, nullptr);
      original[idx(x)] = of;
      return x;
    };
    for (node v : G.nodes) image[idx(v)] = newNode(v);
    root = rootNode != nullptr ? image[idx(rootNode)] : newNode(nullptr);
    const auto newArc = [&](node from, node to, double weight, edge of) {
      const edge a = H.newEdge(from, to);
      D.arcWeight[a] = weight;
      if (edgeOfArc.size() <= static_cast<std::size_t>(a->index())) {
        edgeOfArc.resize(static_cast<std::size_t>(a->index()) + 1, nullptr);
      }
      edgeOfArc[static_cast<std::size_t>(a->index())] = of;
      return a;
    };
    for (edge e : G.edges) {
      if (e->isSelfLoop()) continue;
      if (excluded != nullptr && ((*excluded)[idx(e->source())] || (*excluded)[idx(e->target())])) continue;
      const node s = image[idx(e->source())];
      const node t = image[idx(e->target())];
      const edge a = newArc(s, t, inst.edgeWeight[e], e);
      const edge b = newArc(t, s, inst.edgeWeight[e], e);
      D.oppositeArc[a] = b;
      D.oppositeArc[b] = a;
    }
  }

  // The instance edge of a digraph arc, or null (root arcs, arcs added since).
  edge edgeOf(edge arc) const {
    const auto i = static_cast<std::size_t>(arc->index());
    return i < edgeOfArc.size() ? edgeOfArc[i] : nullptr;
  }
  // The instance node of a digraph node, or null (the added root, nodes added since).
  node nodeOf(node x) const { return idx(x) < original.size() ? original[idx(x)] : nullptr; }
};

// The classes of trees by their first prize node (PCBoundTest::rootedClasses). Order the nodes
// of positive prize t1, t2, ..., tk. Every tree of the instance either holds no node of positive
// prize (its value is P, the sum of all prizes) or holds a first one ti; it then holds none of
// t1 .. t(i-1), and its value is their prizes, S(i), plus its value in the instance I(i) without
// t1 .. t(i-1) (their edges gone, their prizes out of the sums). In I(i) it is a tree that holds
// ti: a tree of the rooted instance I(i) with root ti. So with U the upper bound (the value of a
// tree) and P > U, an optimal tree T* whose leaves all have positive prize (see above: such a
// one exists, and it has at least one node of positive prize, as its value is at most U < P)
// lies in one class i, with S(i) <= U, and is a tree of the rooted I(i) worth at most U - S(i)
// whose leaves other than ti have positive prize: the form the rooted test's deletions hold
// for. The trees of the classes after the first k rooted ones hold none of t1 .. tk: they are
// the trees of the unrooted instance without t1 .. tk, worth S(k + 1) less, and again T* (if in
// there) has leaves of positive prize only. So an element that each class's test deletes, or
// that a class lacks (t1 .. t(i-1) and their edges in class i), or of a class whose ascent
// bound exceeds U - S(i), or of a class with S(i) > U, is in no such T*; the deletions of the
// unrooted test hold for the same T*, so all of them go together.
//
// The node t1 held by an optimal tree (heldByAll): when every class after the first has
// S(i) > U or an ascent bound above U - S(i), every tree worth at most U holds t1, so every
// optimal tree does. When each of those classes' trees is worth at least U instead (the bound
// plus S(i) not below U) and the tree B of value U holds t1: if the optimum is below U, every
// optimal tree holds t1; else B is optimal, and so is B with its leaves of prize 0 cut, which
// still holds t1 (of positive prize) and is a T* as above. Either way an optimal T* holds t1
// and none of the elements deleted, so the instance rooted at t1 (every tree holds the root)
// keeps the optimum.
//
// One class: the digraph of the instance without the nodes `excluded` marks, rooted at `root`
// (null: unrooted, root arcs to every node of positive prize left), its ascent, and the test
// with the upper bound `bound` (margin included). Marks by instance index what the class
// lacks or its test deletes (everything when the ascent's bound is above `bound`); `lower`
// gets the ascent's bound. False when the class cannot be judged (no prize node left on an
// unrooted class, an ascent that stalled).
bool judgeClass(const STPInstance& inst, node root, const std::vector<char>& excluded, double bound,
                const Deadline& deadline, std::vector<char>& edgeGone, std::vector<char>& nodeGone, double& lower) {
  const vgraph::Graph& G = inst.graph;
  const bool rooted = root != nullptr;
  DiGraph D(inst);
  const ImageDigraph images(inst, D, root, &excluded);
  const std::vector<node>& image = images.image;
  const node r = images.root;
  std::vector<std::pair<node, double>> prizedImages;
  std::vector<node> rootTargets;
  for (node v : G.nodes) {
    if (inst.nodePrize[v] > 0.0 && !excluded[idx(v)] && v != root) {
      prizedImages.emplace_back(image[idx(v)], inst.nodePrize[v]);
      rootTargets.push_back(image[idx(v)]);
    }
  }
  if (!rooted && prizedImages.empty()) return false;
  PrizeAscent ascent(D, r, rooted, prizedImages, rootTargets);
  if (!ascent.run(deadline, false)) return false;
  lower = ascent.lower;
  std::fill(edgeGone.begin(), edgeGone.end(), 0);
  std::fill(nodeGone.begin(), nodeGone.end(), 0);
  if (lower > bound) {
    // No tree of the class is worth at most the bound.
    for (edge e : G.edges) edgeGone[static_cast<std::size_t>(e->index())] = !e->isSelfLoop();
    for (node v : G.nodes) nodeGone[idx(v)] = 1;
    return true;
  }
  for (edge e : G.edges) {
    if (!e->isSelfLoop() && (excluded[idx(e->source())] || excluded[idx(e->target())])) {
      edgeGone[static_cast<std::size_t>(e->index())] = 1;
    }
  }
  for (node v : G.nodes) nodeGone[idx(v)] = excluded[idx(v)];
  STPReduction test(&D);
  test.arcPaths = true;
  test.reduce(ascent.reduced, r, lower, bound);
  for (edge a : test.reducedEdges()) {
    if (const edge e = images.edgeOf(a)) edgeGone[static_cast<std::size_t>(e->index())] = 1;
  }
  for (node x : test.reducedNodes()) {
    const node v = images.nodeOf(x);
    if (v != nullptr && v != root) nodeGone[idx(v)] = 1;
  }
  return true;
}

}  // namespace

PCBoundTest::PCBoundTest(STPInstance& instance) : instance_(instance) {}

unsigned PCBoundTest::run() {
  STPInstance& inst = instance_;
  vgraph::Graph& G = inst.graph;
  const bool rooted = inst.rooted;
  if (rooted && (inst.root == nullptr || inst.root->isDeleted())) return 0;
  const auto isRoot = [&](node v) { return rooted && v == inst.root; };

  std::vector<node> prized;
  double prizeSum = 0.0;
  double weightSum = 0.0;
  for (node v : G.nodes) {
    if (inst.nodePrize[v] > 0.0 && !isRoot(v)) {
      prized.push_back(v);
      prizeSum += inst.nodePrize[v];
    }
  }
  if (prized.empty()) return 0;
  if (maxPrizeNodes > 0 && static_cast<int>(prized.size()) > maxPrizeNodes) {
    LOG(Info) << "prize-collecting bound test skipped: " << prized.size() << " nodes of positive prize" << std::endl;
    return 0;
  }
  for (edge e : G.edges) weightSum += inst.edgeWeight[e];

  // The upper bound.
  Timer treeTimer(true);
  DeadlinePoll clock(deadline, 1);
  std::vector<node> starts;
  if (rooted) {
    starts.push_back(inst.root);
  } else {
    std::vector<node> byPrize(prized);
    const std::size_t k = std::min(byPrize.size(), static_cast<std::size_t>(std::max(1, treeStarts)));
    std::partial_sort(byPrize.begin(), byPrize.begin() + static_cast<std::ptrdiff_t>(k), byPrize.end(),
                      [&](node a, node b) { return inst.nodePrize[a] > inst.nodePrize[b]; });
    starts.assign(byPrize.begin(), byPrize.begin() + static_cast<std::ptrdiff_t>(k));
  }
  upper = kInf;
  std::vector<Tree> trees;
  const auto keep = [&](Tree tree) {
    upper = std::min(upper, tree.value);
    if (std::isfinite(tree.value)) trees.push_back(std::move(tree));
  };
  if (!ownTrees) starts.clear();
  for (node s : starts) {
    for (const bool paying : {true, false}) {
      keep(buildTree(inst, s, paying, clock, nullptr));
      if (clock.reached()) break;
    }
    if (clock.reached()) break;
  }
  {
    // The tree of an earlier pass, on the nodes of it left.
    std::vector<char> in(static_cast<std::size_t>(G.nodeIndexBound()), 0);
    node from = rooted ? inst.root : nullptr;
    for (node v : hint) {
      if (v->isDeleted()) continue;
      in[idx(v)] = 1;
      if (!rooted && (from == nullptr || inst.nodePrize[v] > inst.nodePrize[from])) from = v;
    }
    if (ownTrees && from != nullptr && in[idx(from)]) keep(spanAndPrune(inst, from, in));
  }
  treeSeconds += treeTimer.stop().getSeconds();
  // A known tree (the search's, when the run reduces again) bounds the optimum as well.
  upper = std::min(upper, knownUpper);
  if (!std::isfinite(upper) || deadline.reached()) return 0;

  // The rooted digraph (see above).
  DiGraph D(inst);
  vgraph::Graph& H = D.graph;
  const ImageDigraph images(inst, D, rooted ? inst.root : nullptr, nullptr);
  const std::vector<node>& image = images.image;
  const std::vector<node>& original = images.original;
  const std::vector<edge>& edgeOfArc = images.edgeOfArc;
  const node r = images.root;
  std::vector<std::pair<node, double>> prizedImages;
  std::vector<node> rootTargets;
  for (node v : prized) {
    prizedImages.emplace_back(image[idx(v)], inst.nodePrize[v]);
    rootTargets.push_back(image[idx(v)]);
  }
  PrizeAscent ascent(D, r, rooted, prizedImages, rootTargets);
  const double rootArcWeight = ascent.rootArcWeight;
  const std::vector<edge>& rootArcs = ascent.rootArcs;

  Timer ascentTimer(true);
  const bool ran = ascent.run(deadline, false);
  ascentSeconds += ascentTimer.stop().getSeconds();
  if (!ran) return 0;
  const vgraph::EdgeArray<double>& reduced = ascent.reduced;
  lower = ascent.lower;

  if (ownTrees && guidedTrees && !deadline.reached()) {
    treeTimer.start();
    const double before = upper;
    addGuidedTrees(inst, H, reduced, edgeOfArc, original, rootArcs, clock, keep, treeStarts);
    // The union of the trees' nodes, spanned and pruned from the best tree's top: the tree
    // takes from each the parts that pay.
    if (trees.size() > 1 && !clock.reached()) {
      std::vector<char> in(static_cast<std::size_t>(G.nodeIndexBound()), 0);
      for (const Tree& t : trees) {
        for (node v : t.nodes) in[idx(v)] = 1;
      }
      const node from = rooted ? inst.root : lightest(trees).nodes.front();
      keep(spanAndPrune(inst, from, in));
    }
    treeSeconds += treeTimer.stop().getSeconds();
    LOG(Info) << "prize-collecting bound test: trees " << before << ", with the reduced costs " << upper << std::endl;
  }
  if (searchPasses > 0 && !trees.empty() && !deadline.reached()) {
    treeTimer.start();
    const double before = upper;
    const Tree& best = lightest(trees);
    Tree better = improved(inst, best, searchPasses, deadline);
    if (better.value < best.value) keep(std::move(better));
    treeSeconds += treeTimer.stop().getSeconds();
    LOG(Info) << "prize-collecting bound test: best tree " << before << ", after the local searches " << upper
              << std::endl;
  }

  bestNodes.clear();
  if (!trees.empty() && lightest(trees).value <= upper) bestNodes = lightest(trees).nodes;

  // Integral data whose sums stay far below 2^53 keep every sum above exact: a margin below 1
  // keeps ties. Otherwise a relative margin on the largest sums the run forms.
  const double scale = rootArcWeight + prizeSum + weightSum;
  const bool exact = inst.integerWeights && scale < 1e15;
  const double margin = exact ? 0.5 : 1e-9 * std::max(1.0, scale);
  STPReduction test(&D);
  test.arcPaths = true;
  test.reduce(reduced, r, lower, upper + margin);

  std::vector<edge> edgesGone;
  for (edge a : test.reducedEdges()) {
    if (const edge e = images.edgeOf(a)) edgesGone.push_back(e);
  }
  // Both arcs of an edge are listed: one entry each.
  std::sort(edgesGone.begin(), edgesGone.end(), [](edge a, edge b) { return a->index() < b->index(); });
  edgesGone.erase(std::unique(edgesGone.begin(), edgesGone.end()), edgesGone.end());
  std::vector<node> nodesGone;
  for (node x : test.reducedNodes()) {
    const node v = images.nodeOf(x);
    if (v != nullptr && !isRoot(v)) nodesGone.push_back(v);
  }

  classAscents = 0;
  heldByAll = nullptr;
  classNodes = 0;
  classEdges = 0;
  if (!rooted && rootedClasses > 0 && prizeSum > upper + margin && !deadline.reached()) {
    Timer classTimer(true);
    // The nodes of positive prize by falling prize: the paid prizes pass the bound soonest.
    std::vector<node> order(prized);
    std::stable_sort(order.begin(), order.end(), [&](node a, node b) { return inst.nodePrize[a] > inst.nodePrize[b]; });
    const auto edgeBound = static_cast<std::size_t>(G.edgeIndexBound());
    const auto nodeBound = static_cast<std::size_t>(G.nodeIndexBound());
    std::vector<char> edgeAll(edgeBound, 1);  // gone in every class so far
    std::vector<char> nodeAll(nodeBound, 1);
    std::vector<char> edgeGone(edgeBound, 0);
    std::vector<char> nodeGone(nodeBound, 0);
    std::vector<char> excluded(nodeBound, 0);
    const double bound = upper + margin;
    double paid = 0.0;
    bool judged = true;
    // Whether a class after the first may hold a tree worth at most the bound (its ascent's
    // bound is not above it), or one worth less than the upper bound.
    bool laterOpen = false;
    bool laterBelow = false;
    const auto belowUpper = [&](double value) { return exact ? value < upper : !(value > upper + margin); };
    for (std::size_t i = 0; paid <= bound; ++i) {
      if (deadline.reached()) {
        judged = false;
        break;
      }
      const bool rest = static_cast<int>(i) == rootedClasses;
      double classLower = 0.0;
      judged = judgeClass(inst, rest ? nullptr : order[i], excluded, bound - paid, deadline, edgeGone, nodeGone,
                          classLower);
      ++classAscents;
      if (!judged) break;
      if (i > 0 && !(classLower > bound - paid)) laterOpen = true;
      if (i > 0 && belowUpper(classLower + paid)) laterBelow = true;
      for (std::size_t j = 0; j < edgeBound; ++j) edgeAll[j] = static_cast<char>(edgeAll[j] && edgeGone[j]);
      for (std::size_t j = 0; j < nodeBound; ++j) nodeAll[j] = static_cast<char>(nodeAll[j] && nodeGone[j]);
      if (rest) break;
      excluded[idx(order[i])] = 1;
      paid += inst.nodePrize[order[i]];
      // Every prize paid (i + 1 == k) leaves the trees without prize nodes, worth P > bound.
      if (i + 1 == order.size()) break;
    }
    // The node of the highest prize is in every optimal tree when no tree of a later class is
    // worth at most the bound; and in one of them when none is worth less than the upper bound
    // and the tree of that value holds it (see judgeClass).
    if (judged && !laterOpen) heldByAll = order.front();
    if (judged && !laterBelow && heldByAll == nullptr &&
        std::find(bestNodes.begin(), bestNodes.end(), order.front()) != bestNodes.end()) {
      heldByAll = order.front();
    }
    if (judged) {
      std::vector<char> listed(edgeBound, 0);
      for (edge e : edgesGone) listed[static_cast<std::size_t>(e->index())] = 1;
      for (edge e : G.edges) {
        const auto j = static_cast<std::size_t>(e->index());
        if (edgeAll[j] && !listed[j] && !e->isSelfLoop()) {
          edgesGone.push_back(e);
          ++classEdges;
        }
      }
      std::vector<char> nodeListed(nodeBound, 0);
      for (node v : nodesGone) nodeListed[idx(v)] = 1;
      for (node v : G.nodes) {
        if (nodeAll[idx(v)] && !nodeListed[idx(v)]) {
          nodesGone.push_back(v);
          ++classNodes;
        }
      }
    }
    classSeconds += classTimer.stop().getSeconds();
    LOG(Info) << "prize-collecting bound test: " << classAscents << " classes by first prize node"
              << (judged ? "" : " (not all judged)") << ": " << classEdges << " more edges and " << classNodes
              << " more nodes" << std::endl;
  }

  for (edge e : edgesGone) G.delEdge(e);
  edges += static_cast<unsigned>(edgesGone.size());
  int prizeNodes = static_cast<int>(prized.size()) + (rooted ? 1 : 0);
  unsigned nodesDeleted = 0;
  for (node v : nodesGone) {
    const double p = inst.nodePrize[v];
    if (p > 0.0) {
      if (prizeNodes <= 2) continue;
      --prizeNodes;
    }
    inst.fixedCost += p;
    inst.terminals.remove(v);
    if (inst.root == v) inst.root = nullptr;
    G.delNode(v);
    ++nodesDeleted;
  }
  nodes += nodesDeleted;
  LOG(Info) << "prize-collecting bound test: dual ascent " << lower << ", tree " << upper << ": "
            << edgesGone.size() << " edges and " << nodesDeleted << " nodes deleted (trees " << treeSeconds
            << " s, dual ascent " << ascentSeconds << " s so far)" << std::endl;
  return static_cast<unsigned>(edgesGone.size()) + nodesDeleted;
}

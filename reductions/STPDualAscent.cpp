#include "reductions/STPDualAscent.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <limits>
#include <memory>
#include <queue>
#include <utility>

#include "graph/FibonacciHeap.h"
#include "model/DiGraph.h"
#include "utility/Log.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();

// The node set W(t) of one terminal: membership by a bit per node index and the members in
// insertion order. Sets only grow during a run. A bit vector keeps the |T| sets at n/8 bytes
// each, where a node array of list cells per terminal would take 8n bytes and a list cell per
// member.
// The cut is read from a list of candidate arcs: the entering arcs of the members seen at the
// last read that still came from outside W, followed by the entering arcs of the members added
// since. Each arc inside W is passed over once instead of at every step, and the arcs come in
// the order a scan of all members would give.
class Component {
 public:
  explicit Component(std::size_t numNodes) : bits_((numNodes + 63) / 64, 0) {}
  bool isMember(node v) const { return isMember(static_cast<std::size_t>(v->index())); }
  bool isMember(std::size_t i) const { return (bits_[i >> 6] >> (i & 63)) & 1u; }
  void insert(node v) {
    const auto i = static_cast<std::size_t>(v->index());
    const std::uint64_t bit = std::uint64_t{1} << (i & 63);
    if (bits_[i >> 6] & bit) return;
    bits_[i >> 6] |= bit;
    members_.push_back(v);
    if (byNode_ != nullptr) byNode_[i * words_ + (column_ >> 6)] |= std::uint64_t{1} << (column_ & 63);
  }
  // Also marks each member in `column` of a node-major copy of the sets (`words` words a node):
  // the row of a node says which sets hold it. Members so far are marked too.
  void mirror(std::uint64_t* byNode, std::size_t words, std::size_t column) {
    byNode_ = byNode;
    words_ = words;
    column_ = column;
    for (node v : members_) {
      byNode_[static_cast<std::size_t>(v->index()) * words_ + (column_ >> 6)] |= std::uint64_t{1} << (column_ & 63);
    }
  }
  int size() const { return static_cast<int>(members_.size()); }
  const std::vector<node>& nodes() const { return members_; }
  // The members, in insertion order; the set is empty afterwards.
  std::vector<node> takeNodes() { return std::move(members_); }
  // The arcs entering W now (arc indexes), in member order. incoming: entering arc indexes by
  // node index; arcTail: tail node index by arc index.
  const std::vector<int>& cut(const std::vector<std::vector<int>>& incoming, const std::vector<int>& arcTail) {
    std::size_t kept = 0;
    for (const int ai : entering_) {
      if (!isMember(static_cast<std::size_t>(arcTail[static_cast<std::size_t>(ai)]))) entering_[kept++] = ai;
    }
    entering_.resize(kept);
    for (; seen_ < members_.size(); ++seen_) {
      for (const int ai : incoming[static_cast<std::size_t>(members_[seen_]->index())]) {
        if (!isMember(static_cast<std::size_t>(arcTail[static_cast<std::size_t>(ai)]))) entering_.push_back(ai);
      }
    }
    return entering_;
  }
  // Frees the candidate arcs once W is no longer raised.
  void retire() { std::vector<int>().swap(entering_); }

 private:
  std::vector<std::uint64_t> bits_;
  std::vector<node> members_;
  std::vector<int> entering_;  // candidate arcs of members_[0 .. seen_)
  std::size_t seen_ = 0;
  std::uint64_t* byNode_ = nullptr;
  std::size_t words_ = 0;
  std::size_t column_ = 0;
};

// The node-major copy of the sets is kept only up to this size: it takes as much memory as the
// sets' own bits.
constexpr std::size_t kMirrorBytes = std::size_t{256} << 20;

// Smallest score on top.
struct cmpInteger {
  bool operator()(const std::pair<int, int>& a, const std::pair<int, int>& b) const {
    return a.first > b.first;
  }
};

}  // namespace

STPDualAscent::STPDualAscent(DiGraph* g)
    : digraph(g),
      reducedCosts(g->graph, 0.0) {
  const vgraph::Graph& G = g->graph;
  arcTail.assign(static_cast<std::size_t>(G.edgeIndexBound()), -1);
  arcByIndex.assign(static_cast<std::size_t>(G.edgeIndexBound()), nullptr);
  for (edge a : G.edges) {
    arcTail[static_cast<std::size_t>(a->index())] = a->source()->index();
    arcByIndex[static_cast<std::size_t>(a->index())] = a;
  }
  incomingArcs.assign(static_cast<std::size_t>(G.nodeIndexBound()), {});
  for (node v : G.nodes) {
    std::vector<int>& in = incomingArcs[static_cast<std::size_t>(v->index())];
    for (adjEntry adj : v->adjEntries) {
      const edge a = adj->theEdge();
      if (a->target() == v && !a->isSelfLoop()) in.push_back(a->index());
    }
  }
}

STPDualAscent::~STPDualAscent() { clearPoolCuts(); }

// Arc weights on every arc, hidden ones included, so a later bound-based reduction reads a
// defined, non-negative value wherever it looks.
void STPDualAscent::resetReducedCosts() {
  const vgraph::Graph& G = digraph->graph;
  reducedCosts.init(G, 0.0);
  for (edge a : G.edges) reducedCosts[a] = digraph->arcWeight[a];
  for (edge a : G.hiddenEdges()) reducedCosts[a] = digraph->arcWeight[a];
}

void STPDualAscent::clearPoolCuts() {
  for (STPCut* cut : poolCuts) delete cut;
  poolCuts.clear();
}

std::list<STPCut*> STPDualAscent::getPoolCuts() const {
  std::list<STPCut*> copies;
  for (const STPCut* cut : poolCuts) {
    auto* copy = new STPCut();
    copy->arcs = cut->arcs;
    copy->nodes = cut->nodes;
    copy->heads = cut->heads;
    copy->reversed = cut->reversed;
    copies.push_back(copy);
  }
  return copies;
}

std::list<STPCut*> STPDualAscent::takePoolCuts() {
  std::list<STPCut*> taken;
  taken.swap(poolCuts);
  for (STPCut* cut : taken) {
    cut->rhs = STPCut().rhs;
    cut->hashValue = 0;
  }
  return taken;
}

std::vector<STPCut> STPDualAscent::getCuts() const {
  std::vector<STPCut> copies;
  copies.reserve(poolCuts.size());
  for (const STPCut* cut : poolCuts) copies.push_back(*cut);
  return copies;
}

double STPDualAscent::runNew(bool gsecForm, node root) {
  DiGraph& D = *digraph;
  const vgraph::Graph& G = D.graph;
  clearPoolCuts();
  raisedSets.clear();
  setMembers.clear();
  stalled = false;
  timedOut = false;
  if (root == nullptr) root = D.root;

  const auto idx = [](node v) { return static_cast<std::size_t>(v->index()); };
  const auto numNodes = static_cast<std::size_t>(G.nodeIndexBound());
  const std::size_t numArcs = arcByIndex.size();
  // Reduced costs by arc index during the run; copied to reducedCosts at the end.
  std::vector<double> rc(numArcs, 0.0);
  for (std::size_t i = 0; i < numArcs; ++i) {
    if (arcByIndex[i] != nullptr) rc[i] = D.arcWeight[arcByIndex[i]];
  }
  // The saturation graph: by node index the tails of the saturated arcs into it, in the order
  // saturated (the components grow backwards over it).
  std::vector<std::vector<int>> saturatedInto(numNodes);
  std::vector<node> nodeAt(numNodes, nullptr);
  std::vector<std::unique_ptr<Component>> component(numNodes);
  std::vector<char> active(numNodes, 0);
  int numActive = 0;
  for (node v : G.nodes) {
    nodeAt[idx(v)] = v;
    if (D.isTerminal[v]) {
      component[idx(v)] = std::make_unique<Component>(numNodes);
      component[idx(v)]->insert(v);
      if (v != root) {
        active[idx(v)] = 1;
        ++numActive;
      }
    }
  }

  // After a step only the sets that hold the head of a saturated arc but not its tail grow. With
  // thousands of terminals, asking every active set about every saturated arc took most of the
  // ascent (PACE Track 3, 37,000 nodes and 3,200 terminals: 8 s an ascent): a node-major copy of
  // the sets (bit k of a node's row: the k-th terminal of terminalList's set holds it) gives the
  // sets that grow in a few word operations per saturated arc. They are visited in terminalList
  // order, as the scan over all of them visits them, so the ascent runs as before.
  std::vector<node> listAt;
  for (node t : D.terminalList) {
    if (component[idx(t)]) listAt.push_back(t);
  }
  const std::size_t words = (listAt.size() + 63) / 64;
  std::vector<std::uint64_t> byNode;
  std::vector<std::uint64_t> activeBits;
  std::vector<std::uint64_t> growing;
  const bool mirrored = !scanSets && listAt.size() > 64 && numNodes * words * sizeof(std::uint64_t) <= kMirrorBytes;
  if (mirrored) {
    byNode.assign(numNodes * words, 0);
    activeBits.assign(words, 0);
    growing.assign(words, 0);
    for (std::size_t k = 0; k < listAt.size(); ++k) {
      component[idx(listAt[k])]->mirror(byNode.data(), words, k);
      if (active[idx(listAt[k])]) activeBits[k >> 6] |= std::uint64_t{1} << (k & 63);
    }
  }
  // Without `smallestCut` the active set of fewest nodes goes next, the first in terminalSet
  // order among equals: (size when last seen, place in that order), least on top. Sets only
  // grow, so a key is never above its set's size, and a popped key that is no longer its size
  // goes back with the size; the first key popped that is still its set's size is the least.
  std::vector<node> setAt;
  std::priority_queue<std::pair<int, int>, std::vector<std::pair<int, int>>, std::greater<>> bySize;
  if (!smallestCut && !scanSets) {
    for (node t : D.terminalSet.nodes()) {
      if (!active[idx(t)]) continue;
      bySize.emplace(component[idx(t)]->size(), static_cast<int>(setAt.size()));
      setAt.push_back(t);
    }
  }

  // With `smallestCut`: (last known cut size, terminal number) of the active terminals, least
  // size on top.
  std::vector<node> terminalAt;
  std::priority_queue<std::pair<int, int>, std::vector<std::pair<int, int>>, std::greater<>> byCut;
  if (smallestCut) {
    for (node t : D.terminalSet.nodes()) {
      if (!active[idx(t)]) continue;
      const int arcs = static_cast<int>(incomingArcs[idx(t)].size());
      byCut.emplace(arcs, static_cast<int>(terminalAt.size()));
      terminalAt.push_back(t);
    }
  }

  double LB = 0.0;
  std::vector<int> setFormCut;  // arc indexes entering W(s), set form
  std::vector<edge> saturated;
  std::vector<node> stack;
  DeadlinePoll clock(deadline, 1);
  while (numActive > 0) {
    if (clock.reached()) {
      timedOut = true;
      break;
    }
    std::unique_ptr<STPCut> record;
    if (storeCuts) {
      record = std::make_unique<STPCut>();
      record->reversed = gsecForm;
    }

    node s = nullptr;
    int sNumber = -1;  // s's number in terminalAt with `smallestCut`, in setAt without
    if (smallestCut) {
      // Lazy keys: a popped key that is no longer the set's cut size, with a smaller key
      // waiting, goes back with the fresh size; the order is a choice, never a soundness matter.
      while (!byCut.empty()) {
        const auto [key, ti] = byCut.top();
        byCut.pop();
        const node t = terminalAt[static_cast<std::size_t>(ti)];
        if (!active[idx(t)]) continue;
        const int size = static_cast<int>(component[idx(t)]->cut(incomingArcs, arcTail).size());
        if (size > key && !byCut.empty() && byCut.top().first < size) {
          byCut.emplace(size, ti);
          continue;
        }
        s = t;
        sNumber = ti;
        break;
      }
    } else if (scanSets) {
      int smallest = INT_MAX;
      for (node t : D.terminalSet.nodes()) {
        if (active[idx(t)] && component[idx(t)]->size() < smallest) {
          s = t;
          smallest = component[idx(t)]->size();
        }
      }
    } else {
      while (!bySize.empty()) {
        const auto [key, ti] = bySize.top();
        bySize.pop();
        const node t = setAt[static_cast<std::size_t>(ti)];
        if (!active[idx(t)]) continue;
        const int size = component[idx(t)]->size();
        if (size != key) {
          bySize.emplace(size, ti);
          continue;
        }
        s = t;
        sNumber = ti;
        break;
      }
    }
    if (s == nullptr) break;

    Component& Ws = *component[idx(s)];
    double delta = kLargest;
    // The arcs entering W(s); read before W(s) grows again below.
    const std::vector<int>* cut = &setFormCut;
    if (record && gsecForm) {
      // The set form lists W's nodes and the arcs inside W besides the cut.
      setFormCut.clear();
      for (node w : Ws.nodes()) {
        record->nodes.pushBack(w);
        for (int ai : incomingArcs[idx(w)]) {
          if (Ws.isMember(static_cast<std::size_t>(arcTail[static_cast<std::size_t>(ai)]))) {
            record->arcs.pushBack(arcByIndex[static_cast<std::size_t>(ai)]);
          } else {
            setFormCut.push_back(ai);
          }
        }
      }
    } else {
      cut = &Ws.cut(incomingArcs, arcTail);
    }
    const std::vector<int>& cutList = *cut;
    for (const int ai : cutList) delta = std::min(delta, rc[static_cast<std::size_t>(ai)]);
    if (cutList.empty()) {
      // No arc enters s's component: the root cannot reach s, and no finite step exists.
      LOG(Warn) << "dual ascent stopped: terminal " << s->index()
                << " cannot be reached from the root; bound so far " << LB << std::endl;
      stalled = true;
      break;
    }

    saturated.clear();
    for (const int ai : cutList) {
      double& r = rc[static_cast<std::size_t>(ai)];
      r -= delta;
      if (r <= 0) saturated.push_back(arcByIndex[static_cast<std::size_t>(ai)]);
    }
    if (recordSets) raisedSets.emplace_back(s, Ws.size());
    if (record && !gsecForm) {
      record->arcs.reserve(cutList.size());
      for (const int ai : cutList) record->arcs.pushBack(arcByIndex[static_cast<std::size_t>(ai)]);
    }

    const auto grow = [&](node t) {
      Component& W = *component[idx(t)];
      bool reachedRoot = false;
      stack.clear();
      for (edge a : saturated) {
        const node u = a->source();
        if (!W.isMember(u) && W.isMember(a->target())) {
          W.insert(u);
          stack.push_back(u);
          if (u == root) {
            reachedRoot = true;
            break;
          }
        }
      }
      while (!reachedRoot && !stack.empty()) {
        const node x = stack.back();
        stack.pop_back();
        for (const int tail : saturatedInto[idx(x)]) {
          const node y = nodeAt[static_cast<std::size_t>(tail)];
          if (W.isMember(y)) continue;
          W.insert(y);
          if (y == root) {
            reachedRoot = true;
            break;
          }
          stack.push_back(y);
        }
      }
      if (reachedRoot) {
        active[idx(t)] = 0;
        --numActive;
        W.retire();
        return true;
      }
      return false;
    };
    if (mirrored) {
      std::fill(growing.begin(), growing.end(), 0);
      for (edge a : saturated) {
        const std::uint64_t* head = &byNode[idx(a->target()) * words];
        const std::uint64_t* tail = &byNode[idx(a->source()) * words];
        for (std::size_t w = 0; w < words; ++w) growing[w] |= head[w] & ~tail[w];
      }
      for (std::size_t w = 0; w < words; ++w) {
        std::uint64_t bits = growing[w] & activeBits[w];
        while (bits != 0) {
          const std::size_t k = (w << 6) + static_cast<std::size_t>(std::countr_zero(bits));
          bits &= bits - 1;
          if (grow(listAt[k])) activeBits[w] &= ~(std::uint64_t{1} << (k & 63));
        }
      }
    } else {
      for (node t : D.terminalList) {
        if (active[idx(t)]) grow(t);
      }
    }

    if (smallestCut && active[idx(s)]) {
      byCut.emplace(static_cast<int>(cutList.size()), sNumber);
    }
    if (!smallestCut && !scanSets && active[idx(s)]) bySize.emplace(Ws.size(), sNumber);
    for (edge a : saturated) saturatedInto[idx(a->target())].push_back(a->source()->index());
    if (record) poolCuts.push_back(record.release());
    LB += delta;
  }
  if (timedOut) LOG(Info) << "dual ascent stopped at the time limit; bound so far " << LB << std::endl;
  if (recordSets) {
    setMembers.assign(numNodes, {});
    for (std::size_t i = 0; i < numNodes; ++i) {
      if (component[i]) setMembers[i] = component[i]->takeNodes();
    }
  }
  resetReducedCosts();
  for (std::size_t i = 0; i < numArcs; ++i) {
    if (arcByIndex[i] != nullptr) reducedCosts[arcByIndex[i]] = rc[i];
  }
  return LB;
}

double STPDualAscent::runQuickDA(node root) {
  DiGraph& D = *digraph;
  clearPoolCuts();
  stalled = false;
  timedOut = false;
  if (root == nullptr) root = D.root;

  const std::size_t numArcs = arcByIndex.size();
  const std::size_t numNodes = incomingArcs.size();
  std::vector<double> rc(numArcs, 0.0);
  for (std::size_t i = 0; i < numArcs; ++i) {
    if (arcByIndex[i] != nullptr) rc[i] = D.arcWeight[arcByIndex[i]];
  }
  std::vector<char> flag(numNodes, 0);
  for (node t : D.terminalList) flag[static_cast<std::size_t>(t->index())] = 1;
  if (root != nullptr) flag[static_cast<std::size_t>(root->index())] = 1;

  vgraph::FibonacciHeap<std::pair<int, int>, cmpInteger> heap;
  for (node t : D.terminalList) {
    if (t != root) heap.push({0, t->index()});
  }

  double LB = 0.0;
  std::vector<int> inW(numNodes, 0);       // search stamp of W's members
  std::vector<int> tailSeen(numNodes, 0);  // step stamp of counted tails
  std::vector<int> queue(numNodes, 0);
  std::vector<int> candidates;
  int stamp = 0;
  const auto indeg = [&](int v) {
    return static_cast<int>(incomingArcs[static_cast<std::size_t>(v)].size());
  };

  DeadlinePoll clock(deadline, 1);
  while (!heap.empty() && !stalled && !timedOut) {
    const int t = heap.top().second;
    heap.pop();
    const int next = heap.empty() ? INT_MAX : heap.top().first;
    for (;;) {
      if (clock.reached()) {
        timedOut = true;
        break;
      }
      ++stamp;
      inW[static_cast<std::size_t>(t)] = stamp;
      std::size_t head = 0;
      std::size_t tail = 0;
      queue[tail++] = t;
      int inSum = indeg(t);
      int size = 1;
      candidates.clear();
      bool finished = false;
      while (head < tail && !finished) {
        const int x = queue[head++];
        for (int ai : incomingArcs[static_cast<std::size_t>(x)]) {
          if (rc[static_cast<std::size_t>(ai)] > 0) {
            candidates.push_back(ai);
            continue;
          }
          const int u = arcTail[static_cast<std::size_t>(ai)];
          if (inW[static_cast<std::size_t>(u)] == stamp) continue;
          if (flag[static_cast<std::size_t>(u)]) {
            finished = true;
            break;
          }
          inW[static_cast<std::size_t>(u)] = stamp;
          queue[tail++] = u;
          ++size;
          inSum += indeg(u);
        }
      }
      if (finished) {
        flag[static_cast<std::size_t>(t)] = 0;
        break;
      }

      double delta = kLargest;
      bool entering = false;
      for (int ai : candidates) {
        if (inW[static_cast<std::size_t>(arcTail[static_cast<std::size_t>(ai)])] == stamp) continue;
        entering = true;
        delta = std::min(delta, rc[static_cast<std::size_t>(ai)]);
      }
      if (!entering) {
        LOG(Warn) << "dual ascent stopped: terminal " << t
                  << " cannot be reached from the root; bound so far " << LB << std::endl;
        stalled = true;
        break;
      }

      auto* record = new STPCut();
      record->rhs = 1;
      for (int ai : candidates) {
        const int u = arcTail[static_cast<std::size_t>(ai)];
        if (inW[static_cast<std::size_t>(u)] == stamp) continue;
        rc[static_cast<std::size_t>(ai)] -= delta;
        inSum += indeg(u);
        record->arcs.pushBack(arcByIndex[static_cast<std::size_t>(ai)]);
        if (tailSeen[static_cast<std::size_t>(u)] != stamp) {
          tailSeen[static_cast<std::size_t>(u)] = stamp;
          ++size;
        }
      }
      poolCuts.push_back(record);
      LB += delta;

      const int score = inSum - size + 1;
      if (next >= score) continue;
      heap.push({score, t});
      break;
    }
  }

  if (timedOut) LOG(Info) << "dual ascent stopped at the time limit; bound so far " << LB << std::endl;
  resetReducedCosts();
  for (std::size_t i = 0; i < numArcs; ++i) {
    if (arcByIndex[i] != nullptr) reducedCosts[arcByIndex[i]] = rc[i];
  }
  return LB;
}

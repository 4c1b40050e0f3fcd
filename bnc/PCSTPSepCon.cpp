// Component cut separation (see the header).
#include "bnc/PCSTPSepCon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <numeric>
#include <utility>

#include "bnc/PCSTPSolver.h"
#include "model/DiGraph.h"
#include "utility/ProgramOptions.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

// Each constructor takes the next value of this count with fetch_add, so no two separators in the
// process get the same count, even when built on several threads at once.
std::atomic<unsigned> PCSTPSepCon::instanceCount{0};

using separation::atLeast;
using separation::twoCycleRecord;
using separation::twoNodeOpposite;
using separation::twoNodeRow;

namespace {
// Union-find lookup with path halving: each step points x at its grandparent before moving there,
// which shortens later lookups. Ids must lie below parent.size().
int findRoot(std::vector<int>& parent, int x) {
  while (parent[static_cast<std::size_t>(x)] != x) {
    int& p = parent[static_cast<std::size_t>(x)];
    p = parent[static_cast<std::size_t>(p)];  // path halving
    x = p;
  }
  return x;
}
}  // namespace

// The seed is the separator's count plus params.seed; for example, with seed 5 the third separator
// built (count 2) draws from seed 7. Null flags give this object flags of its own, one per arc
// index.
PCSTPSepCon::PCSTPSepCon(PCSTPSolver& s, const DiGraph* g, GsecFlags* flags)
    : solver(&s), graph(g), gsecSeparated(flags), numNodes(static_cast<int>(g->get_number_of_nodes())) {
  const unsigned count = instanceCount.fetch_add(1);
  rng.seed(static_cast<std::uint32_t>(count + static_cast<unsigned>(params.seed)));
  if (gsecSeparated == nullptr) {
    ownFlags_ = std::make_unique<GsecFlags>(static_cast<std::size_t>(g->graph.edgeIndexBound()));
    gsecSeparated = ownFlags_.get();
  }
  initialize();
}

// A copy shares other's flags only when they are the solver's; if other owned its flags, the copy
// passes null and gets fresh flags of its own. Either way it draws a new count, so its seed
// differs.
PCSTPSepCon::PCSTPSepCon(const PCSTPSepCon& other)
    : PCSTPSepCon(*other.solver, other.graph, other.ownFlags_ ? nullptr : other.gsecSeparated) {}

PCSTPSepCon::~PCSTPSepCon() = default;

// nodeOrder and listOrder_ both start in list order; only nodeOrder is later shuffled. Calling
// initialize again rebuilds every table from the graph as it is then.
void PCSTPSepCon::initialize() {
  const DiGraph& g = *graph;
  const node r = g.root;
  const bool pc = g.prizeCollecting;
  const std::size_t bound = static_cast<std::size_t>(g.graph.nodeIndexBound());
  nodeOrder.clear();
  listOrder_.clear();
  for (node v : g.graph.nodes) {
    nodeOrder.push_back(v);
    listOrder_.push_back(v);
  }
  // Both tables are indexed by node index up to nodeIndexBound. On prize-collecting graphs the
  // root gets no entry and arcs into it are dropped, so no walk in separationY ever reaches it.
  outNeighbours.assign(bound, {});
  nodeById.assign(bound, nullptr);
  for (node u : g.graph.nodes) {
    if (pc && u == r) continue;
    nodeById[static_cast<std::size_t>(u->index())] = u;
    for (adjEntry adj : u->adjEntries) {
      edge a = adj->theEdge();
      if (a->source() != u) continue;
      if (pc && a->target() == r) continue;
      outNeighbours[static_cast<std::size_t>(u->index())].push_back(a->target()->index());
    }
  }
  // Flat support copy.
  arcs_.clear();
  arcTail_.clear();
  arcHead_.clear();
  arcCol_.clear();
  // Maps an arc index to its position in arcs_, so the entering-arc lists below can hold positions
  // in the flat copy.
  std::vector<int> arcNumber(static_cast<std::size_t>(g.graph.edgeIndexBound()), -1);
  for (edge a : g.graph.edges) {
    arcNumber[static_cast<std::size_t>(a->index())] = static_cast<int>(arcs_.size());
    arcs_.push_back(a);
    arcTail_.push_back(a->source()->index());
    arcHead_.push_back(a->target()->index());
    // Without valid xVars (node-only model) the column is -1, which separation::value reads as 0.
    arcCol_.push_back(g.xVars.valid() ? g.xVars[a] : -1);
  }
  // Compressed lists: id v owns inArcs_[inStart_[v] .. inStart_[v+1]). Ids with no live node whose
  // index matches get an empty range.
  inStart_.assign(bound + 1, 0);
  inArcs_.clear();
  for (std::size_t id = 0; id < bound; ++id) {
    inStart_[id] = static_cast<int>(inArcs_.size());
    node v = nullptr;
    if (id < g.nodes.size()) v = g.nodes[id];
    if (v != nullptr && v->index() == static_cast<int>(id) && !v->isDeleted()) {
      for (adjEntry adj : v->adjEntries) {
        edge a = adj->theEdge();
        if (a->target() == v) inArcs_.push_back(arcNumber[static_cast<std::size_t>(a->index())]);
      }
    }
  }
  // The closing entry lets the last id's range be read like any other.
  inStart_[bound] = static_cast<int>(inArcs_.size());
}

inline double PCSTPSepCon::xval(const std::vector<double>& p, edge a) const {
  return separation::value(p, graph->xVars[a]);
}

inline double PCSTPSepCon::yval(const std::vector<double>& p, node v) const {
  return separation::value(p, graph->yVars[v]);
}

std::vector<mip::Range> PCSTPSepCon::separationY(const std::vector<double>& p) {
  std::vector<mip::Range> rows;
  const DiGraph& g = *graph;
  const node r = g.root;
  const bool pc = g.prizeCollecting;
  const bool cutpool = params.mipCutpool;
  const std::size_t bound = nodeById.size();
  auto skipped = [&](node v) { return pc && v == r; };

  // 1. Shuffle (accumulates from call to call).
  if (params.pcstpSeparationPerturbe) {
    for (std::size_t i = 1; i < nodeOrder.size(); ++i) {
      std::uniform_int_distribution<unsigned long> draw(0, i);
      std::swap(nodeOrder[i], nodeOrder[draw(rng)]);
    }
  }
  // 2. Records of the previous call.
  if (cutpool) poolCuts.clear();

  // 3. Components of the nodes at 0.1 or more (started above 0.1) and their neighbour sets
  // (nodes below 0.1 next to them), as id lists.
  std::vector<int> label(bound, 0);
  std::vector<std::vector<int>> neighbours(1);  // index 0 unused
  std::vector<int> seenIn(bound, 0);             // component that last put the id in its set
  int count = 0;
  std::vector<int> queue;
  for (node s : listOrder_) {
    // The negated test also rejects a NaN value.
    if (skipped(s) || label[static_cast<std::size_t>(s->index())] != 0 || !(yval(p, s) > 0.1)) continue;
    ++count;
    neighbours.emplace_back();
    std::vector<int>& nset = neighbours.back();
    label[static_cast<std::size_t>(s->index())] = count;
    queue.assign(1, s->index());
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const int u = queue[head];
      for (int w : outNeighbours[static_cast<std::size_t>(u)]) {
        node wn = nodeById[static_cast<std::size_t>(w)];
        if (wn == nullptr) continue;
        if (yval(p, wn) >= 0.1) {
          if (label[static_cast<std::size_t>(w)] == 0) {
            label[static_cast<std::size_t>(w)] = count;
            queue.push_back(w);
          }
        } else if (seenIn[static_cast<std::size_t>(w)] != count) {
          seenIn[static_cast<std::size_t>(w)] = count;
          nset.push_back(w);
        }
      }
    }
  }
  // 4. One component or none: nothing to separate.
  if (count <= 1) return rows;

  // 5. Representatives: the largest score, the first in nodeOrder among equals.
  std::vector<node> rep(static_cast<std::size_t>(count) + 1, nullptr);
  std::vector<double> best(static_cast<std::size_t>(count) + 1, -1e38);
  for (node v : nodeOrder) {
    if (skipped(v)) continue;
    const int c = label[static_cast<std::size_t>(v->index())];
    const double yv = yval(p, v);
    if (c == 0 || !(yv >= 0.1)) continue;
    const double prize = std::clamp(g.nodePrize[v], -10000.0, 10000.0);
    const double score = 100000.0 * yv + 1000000.0 * (g.isTerminal[v] ? 1.0 : 0.0) + prize;
    if (score > best[static_cast<std::size_t>(c)]) {
      best[static_cast<std::size_t>(c)] = score;
      rep[static_cast<std::size_t>(c)] = v;
    }
  }

  // 6. Pairs.
  std::vector<std::pair<int, int>> pairs;
  if (params.mipAddallcuts) {
    for (int i = 1; i <= count; ++i) {
      for (int j = 1; j <= count; ++j) {
        if (i != j) pairs.emplace_back(i, j);
      }
    }
  } else {
    for (int i = 1; i <= count; ++i) pairs.emplace_back(i, i == count ? 1 : i + 1);
  }

  // 7. One node separator per pair, gathered from N(i) towards N(j).
  std::vector<int> inNi(bound, 0);
  std::vector<int> inNj(bound, 0);
  std::vector<int> visited(bound, 0);
  int stamp = 0;
  std::vector<int> stack;
  stack.reserve(bound);
  for (auto [i, j] : pairs) {
    ++stamp;
    for (int v : neighbours[static_cast<std::size_t>(i)]) inNi[static_cast<std::size_t>(v)] = stamp;
    for (int v : neighbours[static_cast<std::size_t>(j)]) inNj[static_cast<std::size_t>(v)] = stamp;
    mip::LinExpr e;
    STPCut* cut = cutpool ? new STPCut() : nullptr;
    auto take = [&](node v) {
      e.add(g.yVars[v]);
      if (cut) cut->nodes.pushBack(v);
    };
    stack.clear();
    // Component i's nodes are marked visited without being expanded. Neighbours of i that are also
    // neighbours of j go straight into S. The other neighbours of i seed a depth-first walk along
    // out-arcs, which stops at, and takes, each neighbour of j it meets.
    for (node v : nodeOrder) {
      if (skipped(v)) continue;
      const std::size_t id = static_cast<std::size_t>(v->index());
      if (label[id] == i) {
        visited[id] = stamp;
      } else if (inNi[id] == stamp) {
        visited[id] = stamp;
        if (inNj[id] == stamp) {
          take(v);
        } else {
          stack.push_back(v->index());
        }
      }
    }
    while (!stack.empty()) {
      const int u = stack.back();
      stack.pop_back();
      for (int w : outNeighbours[static_cast<std::size_t>(u)]) {
        if (visited[static_cast<std::size_t>(w)] == stamp) continue;
        visited[static_cast<std::size_t>(w)] = stamp;
        if (inNj[static_cast<std::size_t>(w)] == stamp) {
          take(nodeById[static_cast<std::size_t>(w)]);
        } else {
          stack.push_back(w);
        }
      }
    }
    // The row is sum y(S) - y_ri - y_rj >= -1. With both representatives at 1, at least one unit
    // of y must lie in S.
    node ri = rep[static_cast<std::size_t>(i)];
    node rj = rep[static_cast<std::size_t>(j)];
    e.add(g.yVars[ri], -1.0);
    e.add(g.yVars[rj], -1.0);
    rows.push_back(atLeast(std::move(e), -1.0));
    if (cut) {
      cut->heads.pushBack(ri);
      cut->heads.pushBack(rj);
      poolCuts.add(cut);
    }
  }
  return rows;
}

std::vector<mip::Range> PCSTPSepCon::separationXY(const std::vector<double>& p, double U) {
  std::vector<mip::Range> rows;
  const DiGraph& g = *graph;
  const node r = g.root;
  const bool pc = g.prizeCollecting;
  const bool cutpool = params.mipCutpool;

  // 1. Records of the previous call.
  if (cutpool) poolCuts.clear();

  // 2. Two-node rows, each once per solve over all threads (flags set atomically).
  if (params.mipSeparategsec == 1) {
    GsecFlags& flags = *gsecSeparated;
    for (edge d : arcs_) {
      std::atomic<unsigned char>& flag = flags[static_cast<std::size_t>(d->index())];
      if (flag.load(std::memory_order_relaxed)) continue;
      edge dd = twoNodeOpposite(g, d, r, pc);
      if (dd == nullptr) continue;
      node v = d->target();
      if (xval(p, d) + xval(p, dd) > yval(p, v)) {
        if (flag.exchange(1)) continue;  // another thread returned it first
        rows.push_back(twoNodeRow(g, d, dd));
        if (cutpool) poolCuts.add(twoCycleRecord(d, dd, v));
      }
    }
  }

  // 3. Components of the support (arcs at 0.5 or more, undirected), numbered by their first node
  // in list order.
  const std::size_t bound = nodeById.size();
  std::vector<int> parent(bound);
  std::iota(parent.begin(), parent.end(), 0);
  for (std::size_t i = 0; i < arcs_.size(); ++i) {
    const int col = arcCol_[i];
    const double x = separation::value(p, col);
    if (x < 0.5) continue;
    const int a = findRoot(parent, arcTail_[i]);
    const int b = findRoot(parent, arcHead_[i]);
    if (a != b) parent[static_cast<std::size_t>(a)] = b;
  }
  std::vector<int> component(bound, -1);
  std::vector<int> numberOf(bound, -1);
  int R = 0;
  for (node v : listOrder_) {
    const int root = findRoot(parent, v->index());
    if (numberOf[static_cast<std::size_t>(root)] < 0) numberOf[static_cast<std::size_t>(root)] = R++;
    component[static_cast<std::size_t>(v->index())] = numberOf[static_cast<std::size_t>(root)];
  }
  auto compOf = [&](node v) { return component[static_cast<std::size_t>(v->index())]; };

  // 4. The root's component.
  int rho = -1;
  if (!pc) {
    rho = r != nullptr ? compOf(r) : -1;
  } else if (g.rooted) {
    node fixed = nullptr;
    for (adjEntry adj : r->adjEntries) {
      if (adj->theEdge()->source() == r) fixed = adj->theEdge()->target();
    }
    rho = fixed != nullptr ? compOf(fixed) : -1;
  } else {
    for (node t : g.terminalList) {
      edge rt = g.getArcByNodes(r, t);
      if (rt != nullptr && xval(p, rt) > 0.5) {
        rho = compOf(t);
        break;
      }
    }
  }
  // The component holding the root node itself is in every tree: never cut it.
  const int rootComponent = r != nullptr ? compOf(r) : -1;

  // 5. One component: nothing more.
  if (R <= 1) return rows;

  // 6. Nodes by component, in list order.
  std::vector<std::vector<node>> members(static_cast<std::size_t>(R));
  for (node v : listOrder_) members[static_cast<std::size_t>(compOf(v))].push_back(v);

  // 7. A cut for every other component.
  const bool greaterOne = params.pcstpGreateronecut;
  const double prizeSum = g.prizeSum;
  for (int u = 0; u < R; ++u) {
    if (u == rho || u == rootComponent) continue;
    const std::vector<node>& K = members[static_cast<std::size_t>(u)];
    // Members lists are never empty, so this test skips only single nodes whose y is 0.5 or less.
    if (K.size() < 2 && !(K.size() == 1 && yval(p, K.front()) > 0.5)) continue;
    STPCut* cut = cutpool ? new STPCut() : nullptr;
    mip::LinExpr e;
    double prize = 0.0;
    node rep = nullptr;
    // The representative is the last member, in list order, that is a terminal or has a prize
    // above -1.
    for (node v : K) {
      prize += g.nodePrize[v];
      if (g.isTerminal[v] || g.nodePrize[v] > -1.0) rep = v;
    }
    // A component of nodes that only cost (no terminal, prize -1 or less; no supported problem
    // type has such prizes) still has a valid row: any of its nodes in a tree needs an arc into
    // it. Its last node stands in.
    if (rep == nullptr) rep = K.back();
    // Only arcs whose tail lies outside component u count. An arc without a column still goes into
    // the record but adds nothing to the row.
    for (node v : K) {
      const std::size_t id = static_cast<std::size_t>(v->index());
      for (int k = inStart_[id]; k < inStart_[id + 1]; ++k) {
        const std::size_t ai = static_cast<std::size_t>(inArcs_[static_cast<std::size_t>(k)]);
        if (component[static_cast<std::size_t>(arcTail_[ai])] == u) continue;
        if (arcCol_[ai] >= 0) e.add(arcCol_[ai]);
        if (cut) cut->arcs.pushBack(arcs_[ai]);
      }
    }
    // The test holds exactly when the prize inside exceeds U; with U NaN it is false. For example,
    // a prize of 30 with U at 25 and `pcstp.greateronecut` gives x(entering) >= 1; otherwise the
    // row is x(entering) - y_rep >= 0.
    if (prizeSum - prize < prizeSum - U && greaterOne) {
      rows.push_back(atLeast(std::move(e), 1.0));
      if (cut) cut->rhs = 1;
    } else {
      e.add(g.yVars[rep], -1.0);
      rows.push_back(atLeast(std::move(e), 0.0));
      if (cut) cut->heads.pushBack(rep);
    }
    if (cut) poolCuts.add(cut);
  }
  return rows;
}

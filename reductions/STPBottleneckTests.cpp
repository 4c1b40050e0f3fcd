#include "reductions/STPBottleneckTests.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "model/STPInstance.h"
#include "reductions/BottleneckSearch.h"
#include "utility/Log.h"
#include "utility/Timer.h"

using vgraph::adjEntry;
using vgraph::edge;
using vgraph::node;

namespace {

// The prizes of the search: a terminal is in every tree, an infinite prize; any other node none.
vgraph::NodeArray<double> terminalPrizes(const STPInstance& inst) {
  vgraph::NodeArray<double> prize(inst.graph, 0.0);
  for (node v : inst.graph.nodes) {
    if (inst.terminals.isMember(v) || v == inst.root) prize[v] = std::numeric_limits<double>::infinity();
  }
  return prize;
}

// A new edge x-y standing for the two edges x-v and v-y of the non-terminal v (which stays for
// now): their summed weight, and the file's edges of both.
edge bridge(STPInstance& inst, edge toX, edge toY) {
  const node v = toX->commonNode(toY);
  const node x = toX->opposite(v);
  const node y = toY->opposite(v);
  std::vector<STPInstance::EdgeRecord> path;
  inst.appendFileEdges(toX, path);
  inst.appendFileEdges(toY, path);
  const int slot = static_cast<int>(inst.mergedPaths.size());
  inst.mergedPaths.push_back(std::move(path));
  const edge e = inst.graph.newEdge(x, y);
  inst.edgeWeight[e] = inst.edgeWeight[toX] + inst.edgeWeight[toY];
  inst.origEdgeEnds[e] = {inst.origNodeId[x], inst.origNodeId[y]};
  inst.mergedPath[e] = slot;
  return e;
}

// The node test's distances as NeighbourJoin::measure finds them (one search from each neighbour,
// sd(i, j) the least of the two searches between x_i and x_j), but no search goes on once the
// test's outcome is decided; returns false when it fails.
// Searches only lower sd (a run lowers the values it has given so far, and a later run gives
// another value to take the least of), and the test (every set joined, at most one pair not joined
// as cheaply as through v) only gets easier as sd falls. A pair whose both searches are done is
// final; any other lies between its value now and a lower bound: a path from x_i to x_j avoiding v
// starts with an edge of x_i and ends with one of x_j, neither to v, and its b is at least the
// weight of both (`lightestOut`). So the test fails whatever is still to come when it fails with
// every open pair at that bound; it passes when it passes with the values now, and every pair not
// joined cheaply then is final or above its threshold even at its bound (the same pair needs its
// own edge after all searches). The check for a pass also runs within a search, each time it
// lowers the value of a neighbour. A search from x_k lowers sd(k, j) only below the value an
// earlier search gave it: it stops once every neighbour left is past that value (see
// BottleneckSearch::target; a target past its bound keeps a value above it, settled or not, and
// any other target's value is the one the search without the stop gives).
bool measureDecided(NeighbourJoin& join, BottleneckSearch& search, node centre,
                    const std::vector<std::pair<node, double>>& around, const double* lightestOut, double limit,
                    int budget, bool exact) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const int d = static_cast<int>(around.size());
  const auto c = [&](int i) { return around[static_cast<std::size_t>(i)].second; };
  // As the node test judges a pair: joined as cheaply as the two edges through v.
  const auto cheap = [&](double value, int i, int j) {
    const double through = i < j ? c(i) + c(j) : c(j) + c(i);
    const double margin = exact ? 0.0 : 1e-9 * std::max(1.0, through);
    return value + margin <= through;
  };
  NeighbourJoin now;  // the values so far, with those of the running search
  NeighbourJoin low;  // the least each pair may still get
  int stuck = 0;  // pairs not joined cheaply whatever comes (at the last check)
  // The outcome once the searches from x_0..x_{done-1} are over: 1 a pass, -1 a failure, 0 open
  // (the check for a failure with `failing`).
  const auto decided = [&](int done, bool failing) {
    stuck = 0;
    bool open = false;  // a pair not joined cheaply now that may still be
    for (int i = 0; i < d; ++i) {
      for (int j = i + 1; j < d; ++j) {
        if (cheap(now.sd[i][j], i, j)) continue;
        if ((i < done && j < done) || !cheap(low.sd[i][j], i, j)) {
          ++stuck;
        } else {
          open = true;
        }
      }
    }
    if (stuck > 1) return -1;
    if (!open && now.everySetJoined(around, 0.0, 3, exact)) return 1;
    if (failing && !low.everySetJoined(around, 0.0, 3, exact)) return -1;
    return 0;
  };
  for (int i = 0; i < d; ++i) {
    for (int j = 0; j < d; ++j) now.sd[i][j] = kInf;
  }
  int k = 0;
  // Within the search from x_k: x_j's value now, and whether that decides a pass.
  const auto lowered = [&](node x, double b) {
    int j = 0;
    while (around[static_cast<std::size_t>(j)].first != x) ++j;
    if (!(b < now.sd[k][j])) return false;
    now.sd[k][j] = now.sd[j][k] = b;
    return decided(k, false) > 0;
  };
  int outcome = 0;
  for (; k < d && outcome == 0; ++k) {
    // Pairs among x_0..x_{k-1} are final; every other one may still fall to its bound.
    for (int i = 0; i < d; ++i) {
      for (int j = 0; j < d; ++j) {
        const bool final = i < k && j < k;
        low.sd[i][j] = final ? now.sd[i][j] : std::min(now.sd[i][j], std::max(lightestOut[i], lightestOut[j]));
      }
    }
    outcome = decided(k, true);
    if (outcome != 0) break;
    // A search need not look for values that decide like infinity. Any value of a pair above
    // its two edges through v leaves it not joined cheaply, so a pass then needs every other
    // pair joined cheaply, at most `widest` (the two heaviest of v's edges): in every set of
    // three or more holding the pair, a path between its ends over other members is lighter,
    // and a spanning tree never takes it. So a value above `widest` decides like infinity, and
    // with one pair stuck already, so does any value above the pair's edges through v (the
    // search from the pair's other end gives the same to both, and the least of the two
    // decides).
    double widest = 0.0;
    for (int i = 0; i < d; ++i) {
      for (int j = i + 1; j < d; ++j) widest = std::max(widest, c(i) + c(j));
    }
    for (int j = 0; j < d; ++j) {
      if (j == k) continue;
      const double through = j < k ? c(j) + c(k) : c(k) + c(j);
      search.target(around[static_cast<std::size_t>(j)].first, std::min(now.sd[k][j], stuck > 0 ? through : widest));
    }
    search.run(around[static_cast<std::size_t>(k)].first, centre, limit, false, budget, lowered);
    now.takeFrom(search, around, k);
    search.clear();
    if (decided(k + 1, false) > 0) outcome = 1;
  }
  for (int i = 0; i < d; ++i) {
    for (int j = 0; j < d; ++j) join.sd[i][j] = now.sd[i][j];
  }
  if (outcome != 0) return outcome > 0;
  return join.everySetJoined(around, 0.0, 3, exact);
}

}  // namespace

// The edge test. For a path R from v to w, let b(R) be the weight of its heaviest part between
// two consecutive nodes of R that are terminals or its ends. Let e = v-w and R a path from v to
// w other than e with b(R) <= c(e). Then some minimum tree avoids e:
// let T be a minimum tree holding e; T - e falls apart into a part with v and a part with w, and
// every terminal lies in one of them. Walking R from v, the ends of its parts are in T, so some
// part of R starts in v's side and ends in w's; on it, take the last node in v's side before
// the first node in w's side after it: the subpath Q between them has no inner node in T and
// weighs at most b(R). T - e + Q is a tree spanning the terminals of weight at most c(T).
// Every deletion is decided on the graph as it is then (edges deleted before are gone or, from
// the same search, the path found must avoid them), so the tests chain: each keeps a minimum
// tree of the graph it is made on, and ties may go.
unsigned STPBottleneckTests::edgeTest() {
  STPInstance& inst = instance_;
  vgraph::Graph& G = inst.graph;
  const vgraph::NodeArray<double> prize = terminalPrizes(inst);
  BottleneckSearch search(G, inst.edgeWeight, prize);
  search.freeze(G);
  // With integral weights the sums along a path are exact; otherwise a tie in exact arithmetic
  // might round either way, and the test turns strict with room for rounding.
  const bool exact = inst.integerWeights;
  const unsigned deleted =
      sweepEdges(G, inst.edgeWeight, search, exact, searchBudget, deadline, "bottleneck edge test").deleted;
  edges += deleted;
  return deleted;
}

// The node test. Let v be a non-terminal with the distinct neighbours x_1..x_d (d = 3 or 4), c_i
// the lightest edge from v to x_i, and sd(x_i, x_j) the b of some path between them avoiding v
// (as in the edge test). Suppose for every set N of three or more neighbours a minimum spanning
// tree on N under sd weighs at most the sum of c_i over N. Let T be a minimum tree holding v:
//   - v a leaf of T: T - v spans the terminals and weighs no more;
//   - v of degree 3 or more in T, with neighbours N: T - v falls apart into |N| parts, one at each
//     member of N, and weighs the sum of c_i over N less. Take the spanning tree's edges in turn:
//     one between x_i and x_j in different parts so far stands for a path avoiding v, along
//     which (as in the edge test) a subpath with no inner node in the parts joins two of them at
//     no more than sd(x_i, x_j); edges within one part are skipped. The tree found avoids v and
//     weighs no more than T;
//   - v of degree 2 in T, with neighbours x_i, x_j: if sd(x_i, x_j) <= c_i + c_j, one subpath
//     as above does the same; otherwise the new edge x_i-x_j of weight c_i + c_j (the test adds
//     it for such a pair) takes the place of the two edges, and stands for them in the file.
// So the instance with v gone and that edge added has a minimum tree of the same weight, and each
// of its trees is one of the instance before (the new edge read as its two edges). At most one
// pair may need its edge: two new edges would share an edge of the file (both through v), and a
// tree holding both would be written with that edge twice, or with a cycle through v.
// One node goes at a time, on the graph as it is then, so ties may go.
unsigned STPBottleneckTests::nodeTest() {
  STPInstance& inst = instance_;
  vgraph::Graph& G = inst.graph;
  const vgraph::NodeArray<double> prize = terminalPrizes(inst);
  BottleneckSearch search(G, inst.edgeWeight, prize);
  search.freeze(G);
  const bool exact = inst.integerWeights;
  const int most = std::min(std::max(mostNeighbours, 3), 4);

  std::vector<node> order;
  for (node v : G.nodes) order.push_back(v);
  std::vector<std::pair<node, double>> around;
  std::vector<edge> lightest;
  NeighbourJoin join;
  unsigned deleted = 0;
  DeadlinePoll clock(deadline, 16);
  for (node v : order) {
    if (clock.reached()) {
      LOG(Info) << "bottleneck node test stopped at the time limit" << std::endl;
      break;
    }
    if (v->isDeleted() || prize[v] > 0.0) continue;
    if (v->degree() < 3 || v->degree() > 2 * most) continue;
    around.clear();
    lightest.clear();
    bool tooMany = false;
    for (adjEntry adj : v->adjEntries) {
      const node x = adj->twinNode();
      if (x == v) continue;
      const edge e = adj->theEdge();
      const double c = inst.edgeWeight[e];
      auto it = std::find_if(around.begin(), around.end(), [x](const auto& item) { return item.first == x; });
      if (it != around.end()) {
        const std::size_t k = static_cast<std::size_t>(it - around.begin());
        if (c < it->second) {
          it->second = c;
          lightest[k] = e;
        }
      } else if (static_cast<int>(around.size()) == most) {
        tooMany = true;
        break;
      } else {
        around.emplace_back(x, c);
        lightest.push_back(e);
      }
    }
    const int d = static_cast<int>(around.size());
    if (tooMany || d < 3) continue;
    double sum = 0.0;
    for (const auto& item : around) sum += item.second;
    double lightestOut[NeighbourJoin::kMostNeighbours];
    for (int i = 0; i < d; ++i) {
      const node x = around[static_cast<std::size_t>(i)].first;
      lightestOut[i] = std::numeric_limits<double>::infinity();
      for (adjEntry adj : x->adjEntries) {
        const node y = adj->twinNode();
        if (y != v && y != x) lightestOut[i] = std::min(lightestOut[i], inst.edgeWeight[adj->theEdge()]);
      }
    }
    bool passed = false;
    if (fullSearches) {
      join.measure(search, v, around, sum, searchBudget);
      passed = join.everySetJoined(around, 0.0, 3, exact);
    } else {
      passed = measureDecided(join, search, v, around, lightestOut, sum, searchBudget, exact);
    }
    if (!passed) continue;
    // The pairs that need their own edge; at most one may.
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < d; ++i) {
      for (int j = i + 1; j < d; ++j) {
        const double through = around[static_cast<std::size_t>(i)].second + around[static_cast<std::size_t>(j)].second;
        const double margin = exact ? 0.0 : 1e-9 * std::max(1.0, through);
        if (!(join.sd[i][j] + margin <= through)) pairs.emplace_back(i, j);
      }
    }
    if (pairs.size() > 1) continue;
    for (const auto& [i, j] : pairs) {
      search.edgeAdded(bridge(inst, lightest[static_cast<std::size_t>(i)], lightest[static_cast<std::size_t>(j)]));
    }
    newEdges += static_cast<unsigned>(pairs.size());
    search.nodeGone(v);
    G.delNode(v);
    ++deleted;
  }
  nodes += deleted;
  return deleted;
}

int STPBottleneckTests::budgetFor(int nodes, int edges, int reach, int least) {
  if (nodes <= 0) return least;
  // reach times the average degree 2 edges / nodes, rounded up.
  const long long wanted = (2LL * reach * edges + nodes - 1) / nodes;
  return static_cast<int>(std::min(3LL * least, std::max(static_cast<long long>(least), wanted)));
}

unsigned STPBottleneckTests::run() {
  Timer watch(true);
  unsigned changes = edgeTest();
  const double edgeSeconds = watch.elapsed().getSeconds();
  if (!deadline.reached()) changes += nodeTest();
  LOG(Info) << "bottleneck tests: " << edges << " edges in " << edgeSeconds << " s, " << nodes << " nodes in "
            << watch.elapsed().getSeconds() - edgeSeconds << " s" << std::endl;
  return changes;
}

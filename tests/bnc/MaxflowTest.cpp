// Push-relabel maximum flow against Boost.Graph's push_relabel_max_flow, and its edge cases.
#include <gtest/gtest.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/push_relabel_max_flow.hpp>

#include <cmath>
#include <deque>
#include <limits>
#include <list>
#include <random>
#include <utility>
#include <vector>

#include "bnc/Maxflow.h"

namespace {

using ArcList = std::list<std::pair<unsigned, unsigned>>;

struct Reference {
  double flow = 0.0;
  std::vector<char> sourceSide;  // reachable from s in the residual graph
  std::vector<char> sinkSide;    // can reach t in the residual graph
};

// Maximum flow by Boost.Graph, with both residual reachability sets.
Reference boostFlow(int n, const ArcList& arcs, const std::vector<double>& cap, int s, int t) {
  using Traits = boost::adjacency_list_traits<boost::vecS, boost::vecS, boost::directedS>;
  using G = boost::adjacency_list<
      boost::vecS, boost::vecS, boost::directedS, boost::no_property,
      boost::property<boost::edge_capacity_t, double,
                      boost::property<boost::edge_residual_capacity_t, double,
                                      boost::property<boost::edge_reverse_t, Traits::edge_descriptor>>>>;
  G g(static_cast<std::size_t>(n));
  auto capMap = boost::get(boost::edge_capacity, g);
  auto rev = boost::get(boost::edge_reverse, g);
  auto res = boost::get(boost::edge_residual_capacity, g);
  std::size_t j = 0;
  for (auto [u, v] : arcs) {
    const double c = cap[j++];
    if (u == v || !(c > 0.0)) continue;
    auto e = boost::add_edge(u, v, g).first;
    auto r = boost::add_edge(v, u, g).first;
    capMap[e] = c;
    capMap[r] = 0.0;
    rev[e] = r;
    rev[r] = e;
  }
  Reference out;
  out.flow = boost::push_relabel_max_flow(g, static_cast<std::size_t>(s), static_cast<std::size_t>(t));
  out.sourceSide.assign(static_cast<std::size_t>(n), 0);
  out.sinkSide.assign(static_cast<std::size_t>(n), 0);
  std::deque<std::size_t> q{static_cast<std::size_t>(s)};
  out.sourceSide[static_cast<std::size_t>(s)] = 1;
  while (!q.empty()) {
    std::size_t v = q.front();
    q.pop_front();
    for (auto [it, end] = boost::out_edges(v, g); it != end; ++it) {
      std::size_t w = boost::target(*it, g);
      if (!out.sourceSide[w] && res[*it] > 0.0) {
        out.sourceSide[w] = 1;
        q.push_back(w);
      }
    }
  }
  q.push_back(static_cast<std::size_t>(t));
  out.sinkSide[static_cast<std::size_t>(t)] = 1;
  while (!q.empty()) {
    std::size_t v = q.front();
    q.pop_front();
    // w can send to v when the reverse of (v, w) has residual capacity.
    for (auto [it, end] = boost::out_edges(v, g); it != end; ++it) {
      std::size_t w = boost::target(*it, g);
      if (!out.sinkSide[w] && res[rev[*it]] > 0.0) {
        out.sinkSide[w] = 1;
        q.push_back(w);
      }
    }
  }
  return out;
}

struct RandomCase {
  int n;
  ArcList arcs;
  std::vector<double> cap;
  int s;
  int t;
};

// Random digraph with loops, parallel and opposite arcs, some zero and negative capacities.
// Capacities are multiples of 1/64, so every sum is exact and both flows agree to the bit.
RandomCase randomCase(std::mt19937& rng) {
  RandomCase c;
  c.n = std::uniform_int_distribution<int>(2, 40)(rng);
  const int m = std::uniform_int_distribution<int>(0, 5 * c.n)(rng);
  std::uniform_int_distribution<int> node(0, c.n - 1);
  std::uniform_int_distribution<int> units(-8, 64 * 5);
  for (int i = 0; i < m; ++i) {
    c.arcs.emplace_back(static_cast<unsigned>(node(rng)), static_cast<unsigned>(node(rng)));
    const int u = units(rng);
    c.cap.push_back(u < -4 ? 0.0 : u / 64.0);
  }
  c.s = node(rng);
  do c.t = node(rng); while (c.t == c.s);
  return c;
}

double cutCapacity(const RandomCase& c, const std::vector<int>& side, bool sinkSide) {
  double sum = 0.0;
  std::size_t j = 0;
  for (auto [u, v] : c.arcs) {
    const double cap = c.cap[j++];
    if (u == v || !(cap > 0.0)) continue;
    const bool cross = sinkSide ? (side[u] != 2 && side[v] == 2) : (side[u] == 1 && side[v] != 1);
    if (cross) sum += cap;
  }
  return sum;
}

TEST(Maxflow, MatchesBoostOnRandomGraphs) {
  std::mt19937 rng(20261212);
  int withCut = 0;
  for (int round = 0; round < 400; ++round) {
    RandomCase c = randomCase(rng);
    SCOPED_TRACE("round " + std::to_string(round));
    Maxflow mf(c.n, static_cast<int>(c.arcs.size()), c.arcs);
    mf.update(c.s, c.t, c.cap.data());
    std::vector<int> side(static_cast<std::size_t>(c.n), -1);
    const double flow = mf.min_cut(1e18, side.data());
    const Reference ref = boostFlow(c.n, c.arcs, c.cap, c.s, c.t);
    ASSERT_EQ(flow, ref.flow);

    // The labels are the two residual reachability sets, which every maximum flow shares, and
    // both are minimum cuts.
    for (int v = 0; v < c.n; ++v) {
      const int expected = ref.sourceSide[static_cast<std::size_t>(v)] ? 1 : ref.sinkSide[static_cast<std::size_t>(v)] ? 2 : 0;
      ASSERT_EQ(side[static_cast<std::size_t>(v)], expected) << "node " << v;
    }
    EXPECT_EQ(cutCapacity(c, side, false), flow);
    EXPECT_EQ(cutCapacity(c, side, true), flow);
    if (flow > 0) ++withCut;

    // The preflow became a flow: within capacities, conserved at every other node.
    std::vector<double> balance(static_cast<std::size_t>(c.n), 0.0);
    std::size_t j = 0;
    for (auto [u, v] : c.arcs) {
      const double f = mf.flowOn(static_cast<int>(j));
      const double cap = c.cap[j++];
      ASSERT_GE(f, 0.0);
      ASSERT_LE(f, std::max(cap, 0.0));
      balance[u] -= f;
      balance[v] += f;
    }
    for (int v = 0; v < c.n; ++v) {
      if (v == c.s || v == c.t) continue;
      ASSERT_NEAR(balance[static_cast<std::size_t>(v)], 0.0, 1e-4) << "node " << v;
    }
    EXPECT_NEAR(balance[static_cast<std::size_t>(c.t)], flow, 1e-9);
  }
  EXPECT_GT(withCut, 200);  // the generator mostly makes connected cases
}

// sink_side reads the sink side off the maximum preflow, which still holds excess at nodes
// that cannot reach the sink: the same nodes as the flow's sink side, and the same value.
TEST(Maxflow, SinkSideOfThePreflowIsTheFlowsSinkSide) {
  std::mt19937 rng(20261216);
  int withCut = 0;
  for (int round = 0; round < 400; ++round) {
    RandomCase c = randomCase(rng);
    SCOPED_TRACE("round " + std::to_string(round));
    Maxflow whole(c.n, static_cast<int>(c.arcs.size()), c.arcs);
    Maxflow sinkOnly(c.n, static_cast<int>(c.arcs.size()), c.arcs);
    whole.update(c.s, c.t, c.cap.data());
    sinkOnly.update(c.s, c.t, c.cap.data());
    std::vector<int> both(static_cast<std::size_t>(c.n), -1), sink(static_cast<std::size_t>(c.n), -1);
    const double flow = whole.min_cut(1e18, both.data());
    ASSERT_EQ(sinkOnly.sink_side(1e18, sink.data()), flow);
    for (int v = 0; v < c.n; ++v) {
      ASSERT_EQ(sink[static_cast<std::size_t>(v)], both[static_cast<std::size_t>(v)] == 2 ? 2 : 0) << "node " << v;
    }
    EXPECT_EQ(cutCapacity(c, sink, true), flow);
    if (flow > 0) ++withCut;
    // The object left with a preflow serves the next call as a fresh one.
    std::vector<int> again(static_cast<std::size_t>(c.n), -1);
    sinkOnly.update(c.s, c.t);
    ASSERT_EQ(sinkOnly.min_cut(1e18, again.data()), flow);
    ASSERT_EQ(again, both);
  }
  EXPECT_GT(withCut, 200);
}

// A positive threshold that the flow reaches may end the computation: the value returned is at
// least the threshold and at most the maximum flow, every label is 0, and the next call on the
// object is exact. flowAtLeast does the same without labels.
TEST(Maxflow, ReachedThresholdEndsTheFlow) {
  std::mt19937 rng(1858400);
  const double shares[] = {1.0 / 64.0, 0.25, 0.5, 1.0};
  int early = 0;
  for (int round = 0; round < 200; ++round) {
    RandomCase c = randomCase(rng);
    const Reference ref = boostFlow(c.n, c.arcs, c.cap, c.s, c.t);
    if (!(ref.flow > 0.0)) continue;
    Maxflow mf(c.n, static_cast<int>(c.arcs.size()), c.arcs);
    for (double share : shares) {
      SCOPED_TRACE("round " + std::to_string(round) + ", share " + std::to_string(share));
      const double threshold = share * ref.flow;
      std::vector<int> side(static_cast<std::size_t>(c.n), -1);
      mf.update(c.s, c.t, c.cap.data());
      const double cut = mf.min_cut(threshold, side.data());
      EXPECT_GE(cut, threshold);
      EXPECT_LE(cut, ref.flow);
      EXPECT_EQ(side, std::vector<int>(static_cast<std::size_t>(c.n), 0));
      if (cut < ref.flow) ++early;
      mf.update(c.s, c.t);
      const double sink = mf.sink_side(threshold, side.data());
      EXPECT_GE(sink, threshold);
      EXPECT_LE(sink, ref.flow);
      EXPECT_EQ(side, std::vector<int>(static_cast<std::size_t>(c.n), 0));
      mf.update(c.s, c.t);
      const double reach = mf.flowAtLeast(threshold);
      EXPECT_GE(reach, threshold);
      EXPECT_LE(reach, ref.flow);
      mf.update(c.s, c.t);
      EXPECT_EQ(mf.min_cut(0.0, side.data()), ref.flow);
      mf.update(c.s, c.t);
      EXPECT_EQ(mf.flowAtLeast(std::numeric_limits<double>::infinity()), ref.flow);
      mf.update(c.s, c.t);
      ASSERT_EQ(mf.min_cut(1e18, side.data()), ref.flow);
      for (int v = 0; v < c.n; ++v) {
        const auto k = static_cast<std::size_t>(v);
        ASSERT_EQ(side[k], ref.sourceSide[k] ? 1 : ref.sinkSide[k] ? 2 : 0) << "node " << v;
      }
    }
  }
  EXPECT_GT(early, 0);  // some flows do end before their maximum
}

TEST(Maxflow, ReusedObjectEqualsFreshOne) {
  // One object, many sources, sinks and capacity vectors, against a new object for each call.
  std::mt19937 rng(7);
  for (int round = 0; round < 30; ++round) {
    RandomCase c = randomCase(rng);
    Maxflow reused(c.n, static_cast<int>(c.arcs.size()), c.arcs);
    std::uniform_int_distribution<int> node(0, c.n - 1);
    std::uniform_int_distribution<int> units(0, 128);
    for (int call = 0; call < 10; ++call) {
      int s = node(rng);
      int t;
      do t = node(rng); while (t == s);
      std::vector<double> cap = c.cap;
      for (double& x : cap) {
        if (units(rng) < 40) x = units(rng) / 32.0;
      }
      std::vector<int> a(static_cast<std::size_t>(c.n)), b(static_cast<std::size_t>(c.n));
      reused.update(s, t, cap.data());
      const double fa = reused.min_cut(1e18, a.data());
      Maxflow fresh(c.n, static_cast<int>(c.arcs.size()), c.arcs);
      fresh.update(s, t, cap.data());
      const double fb = fresh.min_cut(1e18, b.data());
      ASSERT_EQ(fa, fb);
      ASSERT_EQ(a, b);
      // The same sink again on the capacities already stored.
      reused.update(s, t);
      ASSERT_EQ(reused.min_cut(1e18, a.data()), fb);
      ASSERT_EQ(a, b);
    }
  }
}

struct EdgeCase {
  const char* name;
  int n;
  ArcList arcs;
  std::vector<double> cap;
  int s;
  int t;
  double threshold;
  double flow;
  std::vector<int> side;
};

TEST(Maxflow, EdgeCases) {
  const std::vector<EdgeCase> cases = {
      // No path: flow 0; what the source reaches is 1, what reaches the sink is 2.
      {"no path", 5, {{0, 1}, {1, 0}, {3, 4}, {2, 3}}, {1, 1, 1, 1}, 0, 4, 0.5, 0.0, {1, 1, 2, 2, 2}},
      // A flow at or above the threshold leaves every label 0 (here the whole flow reaches the
      // sink in one push, so the value is the maximum).
      {"threshold equals flow", 3, {{0, 1}, {1, 2}}, {0.75, 2}, 0, 2, 0.75, 0.75, {0, 0, 0}},
      {"threshold below flow", 3, {{0, 1}, {1, 2}}, {0.75, 2}, 0, 2, 0.5, 0.75, {0, 0, 0}},
      // A loop entry is no arc; the entries after it keep their numbers (capacity 0 at index 2
      // cuts the path, the loop's 5 is ignored).
      {"loop keeps numbering", 3, {{0, 1}, {1, 1}, {1, 2}}, {1, 5, 0}, 0, 2, 1, 0.0, {1, 1, 2}},
      {"loop ignored", 3, {{0, 1}, {1, 1}, {1, 2}}, {1, 5, 0.5}, 0, 2, 1, 0.5, {1, 1, 2}},
      // Parallel entries are independent arcs.
      {"parallel arcs", 2, {{0, 1}, {0, 1}}, {1, 2}, 0, 1, 10, 3.0, {1, 2}},
      // A zero arc takes no part even beside a positive opposite entry.
      {"zero arc beside reverse", 2, {{0, 1}, {1, 0}}, {0, 5}, 0, 1, 1, 0.0, {1, 2}},
      {"reverse entry carries", 2, {{0, 1}, {1, 0}}, {0, 5}, 1, 0, 10, 5.0, {2, 1}},
      // Source side nearest the source; a node that can still send to the sink is 2; a node
      // that is neither stays 0.
      {"three sides", 5, {{0, 1}, {1, 2}, {2, 4}, {3, 4}, {1, 3}}, {2, 0.5, 0.5, 1, 0.25}, 0, 4, 10, 0.75,
       {1, 1, 0, 2, 2}},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Maxflow mf(c.n, static_cast<int>(c.arcs.size()), c.arcs);
    std::vector<double> cap = c.cap;
    mf.update(c.s, c.t, cap.data());
    cap.assign(cap.size(), 99.0);  // the array is read only during update
    std::vector<int> side(static_cast<std::size_t>(c.n), -1);
    EXPECT_EQ(mf.min_cut(c.threshold, side.data()), c.flow);
    EXPECT_EQ(side, c.side);
  }
}

}  // namespace

// Stabilizer chains of small coloured graphs against every automorphism found by brute force:
// the group order, the orbits of each level, that every class of 0/1 vectors keeps a member
// meeting all rows x[b] >= x[j] (so the rows lose no optimum), and that makeLeading maps each
// vector onto such a member of its own class.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "graph/Automorphisms.h"

namespace vgraph {
namespace {

struct GraphCase {
  std::string name;
  ColouredGraph graph;
  std::vector<bool> candidate;  // empty: every vertex
};

void PrintTo(const GraphCase& c, std::ostream* os) { *os << c.name; }

ColouredGraph make(int n, std::vector<std::pair<int, int>> edges, std::vector<int> colour = {}) {
  ColouredGraph g;
  g.numVertices = n;
  g.colour = colour.empty() ? std::vector<int>(static_cast<std::size_t>(n), 0) : std::move(colour);
  g.edges = std::move(edges);
  return g;
}

std::vector<std::pair<int, int>> cycle(int n) {
  std::vector<std::pair<int, int>> e;
  for (int i = 0; i < n; ++i) e.emplace_back(i, (i + 1) % n);
  return e;
}

// Every permutation of the vertices that keeps colours and edges (n <= 8).
std::vector<std::vector<int>> bruteForceAutomorphisms(const ColouredGraph& g) {
  const int n = g.numVertices;
  std::set<std::pair<int, int>> edges;
  for (auto [u, v] : g.edges) {
    if (u == v) continue;
    edges.emplace(std::min(u, v), std::max(u, v));
  }
  std::vector<int> p(static_cast<std::size_t>(n));
  std::iota(p.begin(), p.end(), 0);
  std::vector<std::vector<int>> result;
  do {
    bool ok = true;
    for (int v = 0; v < n && ok; ++v) ok = g.colour[static_cast<std::size_t>(v)] == g.colour[static_cast<std::size_t>(p[static_cast<std::size_t>(v)])];
    for (auto it = edges.begin(); it != edges.end() && ok; ++it) {
      const int a = p[static_cast<std::size_t>(it->first)];
      const int b = p[static_cast<std::size_t>(it->second)];
      ok = edges.count({std::min(a, b), std::max(a, b)}) > 0;
    }
    if (ok) result.push_back(p);
  } while (std::next_permutation(p.begin(), p.end()));
  return result;
}

bool meetsRows(const StabilizerChain& chain, unsigned mask) {
  auto x = [&](int v) { return (mask >> v) & 1U; };
  for (const auto& level : chain.levels()) {
    for (int j : level.orbit) {
      if (x(level.base) < x(j)) return false;
    }
  }
  return true;
}

// The class of the 0/1 vector `mask` (bit v = x[v]) under the automorphisms.
std::set<unsigned> classOf(const std::vector<std::vector<int>>& autos, unsigned mask, int n) {
  std::set<unsigned> images;
  for (const auto& p : autos) {
    unsigned image = 0;
    for (int v = 0; v < n; ++v) {
      if ((mask >> v) & 1U) image |= 1U << p[static_cast<std::size_t>(v)];
    }
    images.insert(image);
  }
  return images;
}

class StabilizerChainCase : public ::testing::TestWithParam<GraphCase> {};

TEST_P(StabilizerChainCase, AgreesWithBruteForce) {
  const GraphCase& c = GetParam();
  const ColouredGraph& g = c.graph;
  const int n = g.numVertices;
  std::vector<bool> candidate = c.candidate;
  if (candidate.empty()) candidate.assign(static_cast<std::size_t>(n), true);
  const StabilizerChain chain = StabilizerChain::compute(g, candidate);
  const auto autos = bruteForceAutomorphisms(g);

  // Orbits: level k's orbit is the orbit of its base under the automorphisms fixing the earlier
  // bases; bases are candidates.
  std::vector<int> fixedBases;
  for (const auto& level : chain.levels()) {
    EXPECT_TRUE(candidate[static_cast<std::size_t>(level.base)]);
    ASSERT_FALSE(level.orbit.empty());
    EXPECT_EQ(level.orbit.front(), level.base);
    std::set<int> expected;
    for (const auto& p : autos) {
      bool fixes = true;
      for (int b : fixedBases) fixes = fixes && p[static_cast<std::size_t>(b)] == b;
      if (fixes) expected.insert(p[static_cast<std::size_t>(level.base)]);
    }
    EXPECT_EQ(std::set<int>(level.orbit.begin(), level.orbit.end()), expected) << "base " << level.base;
    EXPECT_EQ(level.orbit.size(), expected.size()) << "an orbit member listed twice";
    fixedBases.push_back(level.base);
  }
  // With every vertex a candidate the chain reaches the trivial group: the orbit lengths
  // multiply to the group order.
  if (c.candidate.empty()) {
    EXPECT_NEAR(chain.log10Order(), std::log10(static_cast<double>(autos.size())), 1e-9);
  }

  for (unsigned mask = 0; mask < (1U << n); ++mask) {
    const std::set<unsigned> cls = classOf(autos, mask, n);
    // No class is cut away entirely by the rows.
    bool kept = false;
    for (unsigned m : cls) kept = kept || meetsRows(chain, m);
    EXPECT_TRUE(kept) << "class of " << mask << " lost";
    // makeLeading stays in the class and meets the rows.
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int v = 0; v < n; ++v) x[static_cast<std::size_t>(v)] = ((mask >> v) & 1U) ? 1.0 : 0.0;
    chain.makeLeading(x);
    unsigned lead = 0;
    for (int v = 0; v < n; ++v) {
      if (x[static_cast<std::size_t>(v)] > 0.5) lead |= 1U << v;
    }
    EXPECT_TRUE(cls.count(lead) > 0) << mask << " mapped out of its class to " << lead;
    EXPECT_TRUE(meetsRows(chain, lead)) << mask << " mapped to " << lead;
  }
}

std::vector<GraphCase> cases() {
  std::vector<GraphCase> c;
  c.push_back({"Cycle6", make(6, cycle(6)), {}});
  c.push_back({"Cycle7TwoColours", make(7, cycle(7), {1, 0, 0, 0, 0, 0, 0}), {}});
  c.push_back({"Star5", make(6, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}), {}});
  // Leaves as candidates only: the chain stops where the candidates are fixed.
  c.push_back({"Star5LeavesOnly", make(6, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}),
               {false, true, true, true, true, true}});
  {
    std::vector<std::pair<int, int>> cube;
    for (int u = 0; u < 8; ++u) {
      for (int b = 0; b < 3; ++b) {
        if (u < (u ^ (1 << b))) cube.emplace_back(u, u ^ (1 << b));
      }
    }
    c.push_back({"Cube3", make(8, cube), {}});
    // Two opposite corners as terminals (colour 1), Steiner nodes as candidates.
    c.push_back({"Cube3TwoTerminals", make(8, cube, {1, 0, 0, 0, 0, 0, 0, 1}),
                 {false, true, true, true, true, true, true, false}});
  }
  c.push_back({"Path4", make(4, {{0, 1}, {1, 2}, {2, 3}}), {}});
  c.push_back({"Rigid", make(6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {1, 5}}), {}});
  // Two triangles sharing a vertex, with a loop and a repeated edge (ignored).
  c.push_back({"BowtieLoop", make(5, {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {3, 4}, {4, 0}, {1, 1}, {2, 1}}), {}});
  c.push_back({"Empty4", make(4, {}), {}});
  return c;
}

INSTANTIATE_TEST_SUITE_P(Graphs, StabilizerChainCase, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<GraphCase>& info) { return info.param.name; });

// nauty keeps global state: chains computed on several threads at once come out as on one.
TEST(StabilizerChain, ConcurrentCallsAgree) {
  std::vector<std::pair<int, int>> cube;
  for (int u = 0; u < 64; ++u) {
    for (int b = 0; b < 6; ++b) {
      if (u < (u ^ (1 << b))) cube.emplace_back(u, u ^ (1 << b));
    }
  }
  const ColouredGraph g = make(64, cube);
  const std::vector<bool> all(64, true);
  const StabilizerChain reference = StabilizerChain::compute(g, all);
  // The 6-cube's group has order 2^6 * 6! = 46080.
  EXPECT_NEAR(reference.log10Order(), std::log10(46080.0), 1e-9);
  std::vector<double> orders(8, 0.0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < orders.size(); ++t) {
    threads.emplace_back([&, t] { orders[t] = StabilizerChain::compute(g, all).log10Order(); });
  }
  for (auto& th : threads) th.join();
  for (double o : orders) EXPECT_NEAR(o, reference.log10Order(), 1e-9);
}

// A limit of zero levels gives the empty chain: no rows, and makeLeading leaves vectors alone.
TEST(StabilizerChain, LevelLimit) {
  AutomorphismLimits limits;
  limits.maxLevels = 0;
  const StabilizerChain chain = StabilizerChain::compute(make(6, cycle(6)), std::vector<bool>(6, true), limits);
  EXPECT_TRUE(chain.trivial());
  std::vector<double> x{0, 0, 1, 0, 0, 0};
  chain.makeLeading(x);
  EXPECT_EQ(x, (std::vector<double>{0, 0, 1, 0, 0, 0}));
}

}  // namespace
}  // namespace vgraph

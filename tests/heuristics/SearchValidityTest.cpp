// Every call of a local search leaves a tree that spans the terminals. The local improvement
// keeps its input when the searches return no valid tree, which would hide a broken pass, so
// here each search runs alone on its own objects, pass after pass, and the tree is checked
// after every call: grids with a tenth of the nodes terminals (many key nodes, many paths
// inserted in one pass, many equal distances).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "heuristics/NodeExchangeU.h"
#include "heuristics/STPHeuristics.h"
#include "heuristics/STPKeynodeRemovalU.h"
#include "heuristics/STPKeypathExchangeU.h"
#include "heuristics/STPNodeInsertionU.h"
#include "model/DiGraph.h"
#include "model/STPSolution.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "utility/Deadline.h"

namespace {

// A side x side grid (random = false) or a random connected graph with side^2 nodes and twice
// as many edges, weights 1..maxWeight, a tenth of the nodes terminals drawn with the seed.
std::unique_ptr<STPInstance> instance(bool random, int side, int maxWeight, unsigned seed) {
  std::mt19937 rng(seed);
  const int n = side * side;
  htest::Edges edges;
  if (random) {
    edges = htest::randomGraph(seed, n, 2 * n, maxWeight);
  } else {
    for (int r = 0; r < side; ++r) {
      for (int col = 0; col < side; ++col) {
        const int v = r * side + col;
        if (col + 1 < side) edges.emplace_back(v, v + 1, 1 + rng() % maxWeight);
        if (r + 1 < side) edges.emplace_back(v, v + side, 1 + rng() % maxWeight);
      }
    }
  }
  std::vector<int> all(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) all[static_cast<std::size_t>(i)] = i;
  std::shuffle(all.begin(), all.end(), rng);
  return htest::buildInstance(n, edges, std::vector<int>(all.begin(), all.begin() + n / 10));
}

// The shortest-path tree from a drawn terminal, in instance form.
STPSolution startTree(STPInstance& inst, unsigned seed) {
  std::srand(seed);
  STPHeuristics engine(&inst.digraph);
  std::vector<double> ones(inst.digraph.nodes.size(), 1.0);
  Solution start(&inst.digraph);
  engine.PrimIrestricted(ones, nullptr, &start, 0.5, inst.digraph.arcWeight,
                         inst.digraph.nodePrize, inst.digraph.isTerminal);
  EXPECT_TRUE(start.valid);
  return start.createSTPSolution();
}

// Calls the search pass after pass on one object (as the local improvement does), checking the
// tree after each call, until a call improves nothing.
template <class S>
void runPasses(S& search, STPSolution& t, std::mt19937& generator,
               const std::function<void(int)>& check) {
  search.generator = &generator;
  for (int pass = 0; pass < 10; ++pass) {
    bool improved = false;
    if constexpr (std::is_same_v<S, NodeExchangeU>) {
      improved = search.improve(t) != 0;
    } else {
      improved = search.improve(t);
    }
    check(pass);
    if (::testing::Test::HasFatalFailure() || !improved) return;
  }
}

enum class Kind { insertion, exchange, keypath, keynode, engineOrder };

// Makes the local search of the kind (one of the four single searches) on the instance and
// hands it to f; returns what f returns.
template <class F>
auto withSearch(Kind kind, STPInstance& inst, F&& f) {
  switch (kind) {
    case Kind::insertion: {
      STPNodeInsertionU s(inst);
      return f(s);
    }
    case Kind::exchange: {
      NodeExchangeU s(inst);
      return f(s);
    }
    case Kind::keypath: {
      STPKeypathExchangeU s(inst);
      return f(s);
    }
    default: {
      STPKeynodeRemovalU s(inst);
      return f(s);
    }
  }
}

struct Search {
  const char* name;
  Kind kind;
  bool equalExchanges;
};
std::ostream& operator<<(std::ostream& out, const Search& s) { return out << s.name; }

class SearchValidity : public ::testing::TestWithParam<Search> {};

TEST_P(SearchValidity, LeavesATreeAfterEveryCall) {
  htest::ParamsGuard guard;
  const Search& search = GetParam();
  struct Case {
    bool random;
    int side;
    int maxWeight;
    unsigned seeds;
  };
  // Small weights give many equal distances and equal exchanges. Key-node removal used to take
  // out a key node at which a path inserted earlier in the same call ended (random graphs of
  // 400 nodes, weights 1..10, seed 67; of 900 nodes, weights 1..100, seed 59).
  const std::vector<Case> cases{{false, 12, 100, 40}, {false, 20, 100, 25}, {false, 30, 100, 10},
                                {false, 20, 3, 20},   {true, 20, 10, 80},   {true, 30, 100, 60}};
  params.lsAllowequalexchange = search.equalExchanges;
  for (const Case& c : cases) {
    for (unsigned seed = 1; seed <= c.seeds; ++seed) {
      auto inst = instance(c.random, c.side, c.maxWeight, seed);
      STPSolution t = startTree(*inst, seed);
      std::mt19937 generator(seed);
      double before = htest::checkTree(*inst, t).cost;
      auto check = [&](int pass) {
        const htest::TreeCheck after = htest::checkTree(*inst, t);
        ASSERT_TRUE(after.tree && after.spansTerminals)
            << search.name << ": " << (c.random ? "random, side " : "grid, side ") << c.side
            << " weights 1.." << c.maxWeight << " seed " << seed << " pass " << pass;
        // A search never makes the tree dearer (equal exchanges keep the cost).
        ASSERT_LE(after.cost, before + 1e-6) << search.name << " seed " << seed;
        before = after.cost;
      };
      if (search.kind == Kind::engineOrder) {
        // The sparse-graph choice of the local improvement, in its order, the key searches
        // sharing their diagrams.
        STPNodeInsertionU a(*inst);
        STPKeypathExchangeU b(*inst);
        STPKeynodeRemovalU d(*inst);
        a.generator = b.generator = d.generator = &generator;
        TreeVoronoiSearch::shareDiagrams(b, d);
        for (int pass = 0; pass < 10; ++pass) {
          bool improved = a.improve(t);
          check(pass);
          if (HasFatalFailure()) return;
          improved = b.improve(t) || improved;
          check(pass);
          if (HasFatalFailure()) return;
          improved = d.improve(t) || improved;
          check(pass);
          if (HasFatalFailure()) return;
          if (!improved) break;
        }
      } else {
        withSearch(search.kind, *inst, [&](auto& s) { runPasses(s, t, generator, check); });
      }
      if (HasFatalFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachSearch, SearchValidity,
    ::testing::Values(Search{"node insertion", Kind::insertion, false},
                      Search{"node exchange", Kind::exchange, false},
                      Search{"node exchange with equal exchanges", Kind::exchange, true},
                      Search{"key-path exchange", Kind::keypath, false},
                      Search{"key-path exchange with equal exchanges", Kind::keypath, true},
                      Search{"key-node removal", Kind::keynode, false},
                      Search{"the sparse-graph choice in the local improvement's order",
                             Kind::engineOrder, false}),
    [](const ::testing::TestParamInfo<Search>& info) {
      std::string name;
      for (const char* p = info.param.name; *p; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      }
      return name;
    });

// A reached deadline ends a pass early: the search stops before the move (node insertion, node
// exchange) or key node (key-path exchange, key-node removal) at which it first reads the clock,
// and the tree it leaves is still a tree on the terminals. The clock is read every 16 units, so
// such a pass makes at most 15 moves; the same pass from the same poor tree without a deadline
// makes more.
TEST(SearchDeadline, ReachedDeadlineEndsThePassWithATree) {
  htest::ParamsGuard guard;
  const Kind kinds[] = {Kind::insertion, Kind::exchange, Kind::keypath, Kind::keynode};
  for (Kind kind : kinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    auto inst = instance(false, 40, 100, 3);
    // One pass on the start tree with the given deadline; the moves it made.
    auto pass = [&](const Deadline& deadline, STPSolution& t) {
      std::mt19937 generator(7);
      return withSearch(kind, *inst, [&](auto& s) {
        s.generator = &generator;
        s.deadline = deadline;
        if constexpr (std::is_same_v<std::decay_t<decltype(s)>, NodeExchangeU>) {
          return s.improve(t);
        } else {
          s.improve(t);
          return s.getImprovementCounter();
        }
      });
    };
    // A poor start: the shortest-path tree for arc costs drawn at random, so that a pass has
    // many moves to make.
    auto poorTree = [&]() {
      std::mt19937 rng(11);
      vgraph::EdgeArray<double> cost(inst->digraph.graph, 0.0);
      for (vgraph::edge a : inst->digraph.graph.edges) cost[a] = 1.0 + static_cast<double>(rng() % 1000);
      STPHeuristics engine(&inst->digraph);
      std::vector<double> ones(inst->digraph.nodes.size(), 1.0);
      Solution start(&inst->digraph);
      std::srand(3);
      engine.PrimIrestricted(ones, nullptr, &start, 0.5, cost, inst->digraph.nodePrize,
                             inst->digraph.isTerminal);
      EXPECT_TRUE(start.valid);
      return start.createSTPSolution();
    };
    STPSolution full = poorTree();
    const double start = htest::checkTree(*inst, full).cost;
    const int fullMoves = pass(Deadline(), full);
    STPSolution cut = poorTree();
    const int cutMoves = pass(Deadline::in(-1.0), cut);
    const htest::TreeCheck after = htest::checkTree(*inst, cut);
    EXPECT_TRUE(after.tree && after.spansTerminals);
    EXPECT_LE(after.cost, start + 1e-6);
    EXPECT_LE(cutMoves, 15);
    EXPECT_LT(cutMoves, fullMoves);
  }
}

}  // namespace

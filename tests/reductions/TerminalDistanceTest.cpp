// Terminal-distance test and edge contraction: which tree edges are contracted (ties, terminal
// edges, terminal-free subtrees and bridges), what a contraction writes into the instance, the
// console frame and the random draws.
#include <cstdlib>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graph/MinSpanningTree.h"
#include "reductions/STPPreprocessing.h"
#include "tests/reductions/ReductionFixture.h"
#include "utility/Deadline.h"

namespace redtest {
namespace {

struct TdCase {
  std::string name;
  EdgeListInstance instance;
  unsigned contracted;
  double fixedCost;
};

void PrintTo(const TdCase& c, std::ostream* os) { *os << c.name; }


class TerminalDistanceCases : public ::testing::TestWithParam<TdCase> {};

// The result must not depend on the random root: run once per possible root.
TEST_P(TerminalDistanceCases, ContractsExpectedEdgesWhateverTheRoot) {
  const TdCase& c = GetParam();
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::srand(seed);
    auto inst = makeInstance(c.instance);
    const double before = optimum(*inst);
    STPPreprocessing pre(inst.get());
    EXPECT_EQ(pre.TDIST(), c.contracted);
    EXPECT_DOUBLE_EQ(inst->fixedCost, c.fixedCost);
    EXPECT_EQ(inst->fixedEdges.size(), c.contracted);
    EXPECT_EQ(inst->fixedTerminals.size(), c.contracted);
    EXPECT_TRUE(inst->graph.consistencyCheck());
    EXPECT_DOUBLE_EQ(optimum(*inst) + inst->fixedCost, before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, TerminalDistanceCases,
    ::testing::Values(
        // Tree 0-2-1 (weights 1, 1), other edge 0-1 of weight 2: for 0-2 the lightest other
        // leaving edge (2) equals g (0 + 1) plus the tree edge (1): ties contract, both edges.
        TdCase{"TieContracts", {3, {{0, 1, 2}, {0, 2, 1}, {2, 1, 1}}, {0, 1}}, 2, 2.0},
        // Same with 0-1 of weight 1.5 < 2: nothing.
        TdCase{"StrictlyBelowKeeps", {3, {{0, 1, 1.5}, {0, 2, 1}, {2, 1, 1}}, {0, 1}}, 0, 0.0},
        // Terminal edge 0-1 of weight 1, detour through 2 at 3 + 3: contracted; the edge to 2
        // has a terminal-free subtree and another leaving edge: never contracted.
        TdCase{"TerminalEdgeNotTerminalFreeSubtree",
               {3, {{0, 1, 1}, {0, 2, 3}, {2, 1, 3}}, {0, 1}},
               1,
               1.0},
        // 0-1 is a bridge between terminals (collected); 1-2 is a bridge to a terminal-free
        // pendant node (not collected).
        TdCase{"BridgeOnlyWithTerminal", {3, {{0, 1, 1}, {1, 2, 4}}, {0, 1}}, 1, 1.0},
        // A chain of terminal edges with dear detours: every tree edge goes.
        TdCase{"TerminalChain",
               {5, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {0, 4, 5}, {4, 3, 5}}, {0, 1, 2, 3}},
               3,
               3.0}),
    [](const auto& info) { return info.param.name; });

// The rule of the pass stated plainly: on the same minimum spanning tree (same random root,
// same walk from the leaves up), a tree edge (v, p) is collected when no edge leaving v's
// subtree S is lighter than it plus the distances from v to the nearest terminal in S and from
// p to the nearest terminal outside S (whole Dijkstra searches, the lightest leaving edge by a
// scan of every edge); a bridge when S holds a terminal. The collected edges are contracted in
// that order, as the pass does.
void contractByTheRule(STPInstance& inst) {
  vgraph::Graph& G = inst.graph;
  const int count = inst.terminals.size();
  if (count == 0) return;
  const int drawn = std::rand() % count;
  vgraph::node root = nullptr;
  int i = 0;
  for (vgraph::node t : inst.terminals.nodes()) {
    if (i++ == drawn) root = t;
  }
  vgraph::NodeArray<vgraph::edge> pred;
  vgraph::EdgeArray<bool> inTree;
  vgraph::computeMinST(root, G, inst.edgeWeight, pred, inTree);
  std::vector<vgraph::node> pushed;
  std::vector<vgraph::node> stack{root};
  while (!stack.empty()) {
    const vgraph::node x = stack.back();
    stack.pop_back();
    for (vgraph::adjEntry adj : x->adjEntries) {
      if (pred[adj->twinNode()] == adj->theEdge()) {
        stack.push_back(adj->twinNode());
        pushed.push_back(adj->twinNode());
      }
    }
  }
  constexpr double kNone = std::numeric_limits<double>::infinity();
  const auto nearest = [&](vgraph::node from, const std::function<bool(vgraph::node)>& allowed) {
    vgraph::NodeArray<double> dist(G, kNone);
    vgraph::NodeArray<bool> done(G, false);
    dist[from] = 0.0;
    for (;;) {
      vgraph::node x = nullptr;
      for (vgraph::node y : G.nodes) {
        if (!done[y] && dist[y] < kNone && (x == nullptr || dist[y] < dist[x])) x = y;
      }
      if (x == nullptr) return kNone;
      if (inst.terminals.isMember(x)) return dist[x];
      done[x] = true;
      for (vgraph::adjEntry adj : x->adjEntries) {
        const vgraph::node y = adj->twinNode();
        if (allowed(y)) dist[y] = std::min(dist[y], dist[x] + inst.edgeWeight[adj->theEdge()]);
      }
    }
  };
  std::vector<vgraph::edge> collected;
  for (auto it = pushed.rbegin(); it != pushed.rend(); ++it) {
    const vgraph::node v = *it;
    const vgraph::edge t = pred[v];
    const vgraph::node p = t->opposite(v);
    vgraph::NodeArray<bool> inS(G, false);
    std::vector<vgraph::node> walk{v};
    inS[v] = true;
    bool terminal = false;
    while (!walk.empty()) {
      const vgraph::node x = walk.back();
      walk.pop_back();
      terminal = terminal || inst.terminals.isMember(x);
      for (vgraph::adjEntry adj : x->adjEntries) {
        const vgraph::node y = adj->twinNode();
        if (pred[y] == adj->theEdge() && !inS[y]) {
          inS[y] = true;
          walk.push_back(y);
        }
      }
    }
    double leaving = kNone;
    for (vgraph::edge e : G.edges) {
      if (!inTree[e] && inS[e->source()] != inS[e->target()]) leaving = std::min(leaving, inst.edgeWeight[e]);
    }
    if (leaving == kNone) {
      if (terminal) collected.push_back(t);
      continue;
    }
    const double inside = nearest(v, [&](vgraph::node y) { return inS[y]; });
    const double outside = nearest(p, [&](vgraph::node y) { return !inS[y]; });
    if (leaving >= inside + outside + inst.edgeWeight[t]) collected.push_back(t);
  }
  STPPreprocessing contractor(&inst);
  for (vgraph::edge e : collected) {
    if (!e->isDeleted()) contractor.contractIntoTerminal(e);
  }
}

// Random graphs with few distinct weights (ties everywhere), parallel edges, loops, several
// parts and terminal-free subtrees: the pass contracts exactly what the rule names, in the same order.
TEST(TerminalDistanceTest, ContractsWhatTheRuleNames) {
  std::mt19937 random(4711);
  int contracted = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int n = 3 + static_cast<int>(random() % 18);
    const int weights = 1 + static_cast<int>(random() % 4);
    EdgeListInstance source{n, {}, {}};
    for (int v = 1; v < n; ++v) {
      if (random() % 12 == 0) continue;  // now and then a graph of several parts
      source.edges.emplace_back(static_cast<int>(random() % static_cast<unsigned>(v)), v, 1.0 + random() % weights);
    }
    const int more = static_cast<int>(random() % static_cast<unsigned>(2 * n));
    for (int k = 0; k < more; ++k) {
      const int u = static_cast<int>(random() % static_cast<unsigned>(n));
      const int v = static_cast<int>(random() % static_cast<unsigned>(n));
      source.edges.emplace_back(u, v, 1.0 + random() % weights);
    }
    for (int v = 0; v < n; ++v) {
      if (random() % 3 == 0) source.terminals.push_back(v);
    }
    if (source.terminals.empty()) source.terminals.push_back(0);
    auto pass = makeInstance(source);
    auto rule = makeInstance(source);
    const unsigned seed = 1 + static_cast<unsigned>(round);
    std::srand(seed);
    {
      STPPreprocessing pre(pass.get());
      contracted += static_cast<int>(pre.TDIST());
    }
    std::srand(seed);
    contractByTheRule(*rule);
    EXPECT_DOUBLE_EQ(pass->fixedCost, rule->fixedCost);
    EXPECT_EQ(pass->fixedEdges, rule->fixedEdges);
    EXPECT_EQ(pass->graph.numberOfEdges(), rule->graph.numberOfEdges());
    EXPECT_TRUE(pass->graph.consistencyCheck());
  }
  // The cases are not all trivial.
  EXPECT_GT(contracted, 200);
}

TEST(TerminalDistanceTest, ContractionMovesTerminalAndWritesRecords) {
  // e = (0,1): 0 (terminal, source) disappears into 1. Neighbour 2 is joined to both ends at
  // equal weight (the edge to 1 goes, the edge from 0 moves); neighbour 3 is joined dearer
  // from 0 (that edge goes).
  auto inst = makeInstance(
      {5, {{0, 1, 1}, {0, 2, 3}, {2, 1, 3}, {0, 3, 5}, {3, 1, 2}, {1, 4, 7}}, {4, 0}});
  vgraph::edge e = inst->graph.firstEdge();
  STPPreprocessing pre(inst.get());
  pre.contract(e);

  EXPECT_DOUBLE_EQ(inst->fixedCost, 1.0);
  ASSERT_EQ(inst->fixedEdges.size(), 1u);
  EXPECT_EQ(inst->fixedEdges.front(), STPInstance::EdgeRecord(1, 2, 1.0));
  ASSERT_EQ(inst->fixedTerminals.size(), 1u);
  EXPECT_EQ(inst->fixedTerminals.front(), STPInstance::TerminalRecord(1, 0.0));

  // Terminal 0 became 1, appended at the end of the terminal list.
  std::vector<std::uint64_t> terms;
  for (vgraph::node t : inst->terminals.nodes()) terms.push_back(inst->origNodeId[t]);
  EXPECT_EQ(terms, (std::vector<std::uint64_t>{5, 2}));

  // Left: 0-2 moved onto 1 (weight 3, file ends kept), 3-1 (2) and 1-4 (7).
  EXPECT_EQ(inst->graph.numberOfNodes(), 4);
  ASSERT_EQ(inst->graph.numberOfEdges(), 3);
  std::vector<std::tuple<std::uint64_t, std::uint64_t, double, std::uint64_t>> left;
  for (vgraph::edge f : inst->graph.edges) {
    left.emplace_back(inst->origEdgeEnds[f].first, inst->origEdgeEnds[f].second,
                      inst->edgeWeight[f], inst->origNodeId[f->target()]);
  }
  using L = std::tuple<std::uint64_t, std::uint64_t, double, std::uint64_t>;
  EXPECT_EQ(left, (std::vector<L>{L{1, 3, 3.0, 2}, L{4, 2, 2.0, 2}, L{2, 5, 7.0, 5}}));
  EXPECT_TRUE(inst->graph.consistencyCheck());

  // A deleted edge is left alone.
  pre.contract(e);
  EXPECT_DOUBLE_EQ(inst->fixedCost, 1.0);
}

TEST(TerminalDistanceTest, OneRandomDrawPerPassAndNoneWithoutTerminals) {
  std::srand(77);
  const int first = std::rand();
  const int second = std::rand();

  auto none = makeInstance({3, {{0, 1, 1}, {1, 2, 1}}, {}});
  std::srand(77);
  {
    STPPreprocessing pre(none.get());
    EXPECT_EQ(pre.TDIST(), 0u);
  }
  EXPECT_EQ(std::rand(), first);
  EXPECT_EQ(none->graph.numberOfEdges(), 2);

  auto some = makeInstance({3, {{0, 1, 1}, {1, 2, 1}}, {0, 2}});
  std::srand(77);
  {
    STPPreprocessing pre(some.get());
    pre.TDIST();
  }
  EXPECT_EQ(std::rand(), second);
}

// A pass whose deadline has passed changes nothing, whatever the size of the graph: it looks at
// the deadline before each step, not only every few thousand edges of its last one.
TEST(TerminalDistanceTest, PassesPastTheirDeadlineChangeNothing) {
  struct Pass {
    const char* name;
    unsigned (STPPreprocessing::*run)();
  };
  const Pass passes[] = {{"SD", &STPPreprocessing::specialDistanceTest}, {"TDIST", &STPPreprocessing::TDIST}};
  // Each pass changes both instances when it has the time (SD deletes 3-1 and the edges over W,
  // TDIST contracts the terminal chain).
  const EdgeListInstance instances[] = {
      {4, {{0, 2, 1}, {2, 1, 3}, {0, 1, 4}, {2, 3, 1}, {3, 1, 5}}, {0, 1}},
      {5, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {0, 4, 5}, {4, 3, 5}}, {0, 1, 2, 3}},
  };
  for (const Pass& pass : passes) {
    for (const EdgeListInstance& source : instances) {
      SCOPED_TRACE(pass.name);
      auto inst = makeInstance(source);
      STPPreprocessing pre(inst.get());
      pre.deadline = Deadline::in(-1.0);
      EXPECT_EQ((pre.*pass.run)(), 0u);
      EXPECT_EQ(inst->graph.numberOfEdges(), static_cast<int>(source.edges.size()));
      EXPECT_DOUBLE_EQ(inst->fixedCost, 0.0);
    }
  }
}

TEST(TerminalDistanceTest, PassPrintsFrame) {
  auto inst = makeInstance({3, {{0, 1, 1}, {1, 2, 1}}, {0, 2}});
  STPPreprocessing pre(inst.get());
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(pre.preprocessTDIST(), 2u);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "--------Preprocessing-------\n0: TDIST    2 \n----------------------------\n");
}

}  // namespace
}  // namespace redtest

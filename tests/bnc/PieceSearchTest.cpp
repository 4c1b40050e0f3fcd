// Pieces that meet only in terminals: which pieces a graph falls into, and the search piece by
// piece against Dreyfus-Wagner on graphs glued from small blocks.
#include "bnc/PieceSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <tuple>
#include <vector>

#include "heuristics/STPHeuristics.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "reductions/STPReductionLoop.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "tests/support/CaptureOut.h"
#include "tests/support/DreyfusWagner.h"
#include "utility/Deadline.h"
#include "utility/ProgramOptions.h"

using vgraph::node;

namespace {

using vtest::CaptureOut;

// A piece by the numbers of its nodes as built (0-based), its promoted nodes and its edges.
using PieceView = std::tuple<std::vector<int>, std::vector<int>, long>;

std::set<PieceView> viewOf(const std::vector<GraphPiece>& pieces, const STPInstance& inst) {
  std::set<PieceView> view;
  for (const GraphPiece& piece : pieces) {
    std::vector<int> nodes;
    std::vector<int> promoted;
    for (node v : piece.nodes) nodes.push_back(static_cast<int>(inst.origNodeId[v]) - 1);
    for (node v : piece.promoted) promoted.push_back(static_cast<int>(inst.origNodeId[v]) - 1);
    std::sort(nodes.begin(), nodes.end());
    std::sort(promoted.begin(), promoted.end());
    view.emplace(nodes, promoted, piece.edges);
  }
  return view;
}

using htest::plainTree;

// A found tree of the instance, its value its edges' cost, proven at `optimum` in every one of
// two pieces.
void expectTwoPiecesProven(const STPInstance& inst, const Solution& found, const PieceSearchOutcome& outcome,
                           double optimum) {
  ASSERT_TRUE(found.valid);
  const htest::TreeCheck check = htest::checkTree(inst, found);
  EXPECT_TRUE(check.tree && check.spansTerminals);
  EXPECT_NEAR(check.cost, found.objective, 1e-9);
  EXPECT_NEAR(optimum, found.objective, 1e-9);
  EXPECT_NEAR(optimum, found.bound, 1e-9);
  EXPECT_EQ(2, outcome.proven);
}

}  // namespace

TEST(TerminalPieces, SplitsAtTerminalsAndAtNonTerminalsEveryTreeHolds) {
  // Two triangles {0, 1, 2} and {2, 3, 4} meet at node 2; a third {4, 5, 6} hangs at node 4.
  const htest::Edges bowtie = {{0, 1, 1}, {1, 2, 1}, {2, 0, 1}, {2, 3, 1}, {3, 4, 1}, {4, 2, 1}};
  htest::Edges threeTriangles = bowtie;
  for (const auto& e : htest::Edges{{4, 5, 1}, {5, 6, 1}, {6, 4, 1}}) threeTriangles.push_back(e);
  struct Case {
    const char* name;
    int n;
    htest::Edges edges;
    std::vector<int> terminals;
    std::set<PieceView> pieces;  // empty: no search by pieces
  };
  const std::vector<Case> cases = {
      {"terminal at the cut", 5, bowtie, {0, 2, 4}, {{{0, 1, 2}, {}, 3}, {{2, 3, 4}, {}, 3}}},
      {"non-terminal at the cut between terminals", 5, bowtie, {0, 4}, {{{0, 1, 2}, {2}, 3}, {{2, 3, 4}, {2}, 3}}},
      {"non-terminal at the cut, one side without terminals", 5, bowtie, {0, 1}, {}},
      {"a side of a terminal without other terminals", 7, threeTriangles, {0, 2, 4},
       {{{0, 1, 2}, {}, 3}, {{2, 3, 4}, {}, 3}}},
      {"one block", 4, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 0, 1}}, {0, 2}, {}},
      {"not connected", 4, {{0, 1, 1}, {2, 3, 1}}, {0, 1, 2, 3}, {}},
      {"a path of terminals", 4, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}}, {0, 1, 2, 3},
       {{{0, 1}, {}, 1}, {{1, 2}, {}, 1}, {{2, 3}, {}, 1}}},
      {"parallel edges stay one block", 3, {{0, 1, 1}, {0, 1, 2}, {1, 2, 1}}, {0, 1, 2},
       {{{0, 1}, {}, 2}, {{1, 2}, {}, 1}}},
      {"a path through non-terminals", 5, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}}, {0, 2, 4},
       {{{0, 1}, {1}, 1}, {{1, 2}, {1}, 1}, {{2, 3}, {3}, 1}, {{3, 4}, {3}, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto inst = htest::buildInstance(c.n, c.edges, c.terminals);
    EXPECT_EQ(c.pieces, viewOf(terminalPieces(*inst), *inst));
  }
}

// Graphs glued from small random blocks, each new block sharing one node with the graph so far
// (a terminal, or a non-terminal that then separates terminals), so that they fall into pieces;
// the search piece by piece must find the optimum and prove it, with and without a start tree
// and with a fixed cost on the working graph; without time it gives the start back with a bound
// that holds. The same with the reduction loop on each piece (every test of it on): these small
// pieces mostly come out of it with one terminal, and the edges it fixed must come back as the
// piece's tree on the parent's edges.
TEST(SearchPieces, GluedBlocksAgainstDreyfusWagner) {
  htest::ParamsGuard guard;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    int n = 0;
    htest::Edges edges;
    std::set<int> terminals;
    const int blocks = 3 + static_cast<int>(rng() % 3);
    for (int b = 0; b < blocks; ++b) {
      const int size = 3 + static_cast<int>(rng() % 4);
      const int glue = b == 0 ? -1 : static_cast<int>(rng() % static_cast<unsigned>(n));
      std::vector<int> ids;
      for (int i = 0; i < size; ++i) ids.push_back(i == 0 && glue >= 0 ? glue : n++);
      // A cycle through the block's nodes and a chord or two: one biconnected block.
      for (int i = 0; i < size; ++i) {
        edges.emplace_back(ids[static_cast<std::size_t>(i)], ids[static_cast<std::size_t>((i + 1) % size)],
                           1 + static_cast<int>(rng() % 9));
      }
      for (int k = 0; k < 2; ++k) {
        const int a = static_cast<int>(rng() % static_cast<unsigned>(size));
        const int z = static_cast<int>(rng() % static_cast<unsigned>(size));
        if (a != z) {
          edges.emplace_back(ids[static_cast<std::size_t>(a)], ids[static_cast<std::size_t>(z)],
                             1 + static_cast<int>(rng() % 9));
        }
      }
      if (glue >= 0 && rng() % 2 == 0) terminals.insert(glue);
      terminals.insert(ids[static_cast<std::size_t>(1 + rng() % static_cast<unsigned>(size - 1))]);
    }
    const std::vector<int> terms(terminals.begin(), terminals.end());
    const double optimum = vtest::dreyfusWagner(n, edges, terms);
    auto inst = htest::buildInstance(n, edges, terms);
    const std::vector<GraphPiece> pieces = terminalPieces(*inst);
    ASSERT_GE(pieces.size(), 2U);
    DiGraph& graph = inst->digraph;
    const Solution start = plainTree(graph);
    ASSERT_TRUE(start.valid);
    const std::function<void(STPReductionLoop&)> everyTest = [](STPReductionLoop& loop) {
      loop.maxBoundTests = 3;
      loop.bottleneckTests = true;
      loop.voronoiTests = true;
      loop.extendedTests = true;
      loop.guidedTrees = true;
      loop.guidedNodes = 0;
    };
    struct Way {
      const char* name;
      const Solution* start;
      double seconds;
      double fixedCost;  // the working graph's cost of edges the reductions fixed
      const std::function<void(STPReductionLoop&)>* loop;  // the reduction loop on each piece (null: none)
    };
    for (const Way& way : {Way{"no start", nullptr, 30.0, 0.0, nullptr},
                           Way{"the shortest-path tree as start", &start, 30.0, 0.0, nullptr},
                           Way{"a fixed cost", &start, 30.0, 5.0, nullptr}, Way{"no time", &start, 0.0, 0.0, nullptr},
                           Way{"reduced, no start", nullptr, 30.0, 0.0, &everyTest},
                           Way{"reduced, the shortest-path tree as start", &start, 30.0, 0.0, &everyTest},
                           Way{"reduced, a fixed cost", &start, 30.0, 5.0, &everyTest},
                           Way{"reduced, no time", &start, 0.0, 0.0, &everyTest}}) {
      SCOPED_TRACE(way.name);
      graph.fixedCost = way.fixedCost;
      PieceSearchOutcome outcome;
      Solution found(&graph);
      {
        CaptureOut quiet;
        found = searchPieces(*inst, pieces, way.start, way.seconds, outcome,
                             way.loop != nullptr ? *way.loop : nullptr);
      }
      ASSERT_TRUE(found.valid);
      EXPECT_EQ(&graph, found.graph);
      const htest::TreeCheck check = htest::checkTree(*inst, found);
      EXPECT_TRUE(check.tree && check.spansTerminals);
      EXPECT_NEAR(check.cost + way.fixedCost, found.objective, 1e-9);  // the check counts the edges alone
      EXPECT_EQ(static_cast<int>(pieces.size()), outcome.pieces);
      if (way.seconds > 0.0) {
        EXPECT_NEAR(optimum + way.fixedCost, found.objective, 1e-9);
        EXPECT_NEAR(optimum + way.fixedCost, found.bound, 1e-9);
        EXPECT_EQ(outcome.pieces, outcome.proven);
      } else {
        // The start tree cut to the pieces comes back; the bound holds whatever was proven.
        EXPECT_LE(found.objective, start.objective + 1e-9);
        EXPECT_LE(found.bound, optimum + 1e-9);
        if (found.objective > optimum + 1e-9) EXPECT_LT(outcome.proven, outcome.pieces);
      }
    }
  }
}

// Two cubes (8 nodes of degree 3, which the degree tests leave as they are) glued at a terminal,
// each with two terminals joined by their lightest edge: the reduction loop on each piece
// contracts that edge into its fixed cost and keeps two terminals or more, so the piece's
// search runs on the reduced graph and its tree must come back with the contracted edge and the
// edges each merged path stands for. The search by pieces must still find the optimum.
TEST(SearchPieces, ContractedEdgesComeBackWithThePieceTree) {
  htest::ParamsGuard guard;
  const std::vector<std::pair<int, int>> cube = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                                 {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  const std::function<void(STPReductionLoop&)> noBoundTest = [](STPReductionLoop& loop) { loop.maxBoundTests = 0; };
  const std::function<void(STPReductionLoop&)> defaults = [](STPReductionLoop& loop) {
    loop.maxBoundTests = 2;
    loop.bottleneckTests = true;
  };
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    htest::Edges edges;
    // The first cube on nodes 0-7, the second on 6 and 8-14 (its node 0 is node 6).
    const auto second = [](int v) { return v == 0 ? 6 : 7 + v; };
    for (const auto& [a, b] : cube) {
      const bool light = a == 0 && b == 1;
      edges.emplace_back(a, b, light ? 1 : 4 + static_cast<int>(rng() % 6));
      edges.emplace_back(second(a), second(b), light ? 1 : 4 + static_cast<int>(rng() % 6));
    }
    const std::vector<int> terms = {0, 1, 6, second(1), second(6)};
    const double optimum = vtest::dreyfusWagner(15, edges, terms);
    auto inst = htest::buildInstance(15, edges, terms);
    const std::vector<GraphPiece> pieces = terminalPieces(*inst);
    ASSERT_EQ(2U, pieces.size());
    for (const auto* configure : {&noBoundTest, &defaults}) {
      PieceSearchOutcome outcome;
      Solution found(&inst->digraph);
      {
        CaptureOut quiet;
        found = searchPieces(*inst, pieces, nullptr, 30.0, outcome, *configure);
      }
      expectTwoPiecesProven(*inst, found, outcome, optimum);
    }
  }
}

// Two gadgets of the Fano plane glued at their root (a terminal): a root joined to seven Steiner
// nodes (the nonzero vectors of three bits), each joined to the terminals (the same vectors) with
// which it has an odd dot product, weights drawn from 10 to 12, and a dear Steiner node joined to
// the root and every terminal. The root LP of each piece stays below its optimum (the unit-weight
// gadget's LP is 7/8 of it) and its reduced costs fix the dear node's edges (root fixing on every
// graph), so the piece's search stops where its root's separation runs dry, the piece loses what
// the root fixed, goes through the loop again and is searched again. Both pieces must still come out
// optimal, with the optimum as bound, as without the restart.
TEST(SearchPieces, RootRestartKeepsTheOptimum) {
  htest::ParamsGuard guard;
  params.mipRootpathfix = 2;
  // The loop runs no round (its deadline has passed), so the dear node stays for the root to fix.
  const std::function<void(STPReductionLoop&)> noRound = [](STPReductionLoop& loop) {
    loop.deadline = Deadline::atRunSecond(0.0);
  };
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    htest::Edges edges;
    std::vector<int> terms = {0};
    int n = 1;
    for (int gadget = 0; gadget < 2; ++gadget) {
      const int steiner = n;
      const int terminal = n + 7;
      n += 14;
      for (int p = 1; p <= 7; ++p) edges.emplace_back(0, steiner + p - 1, 10 + static_cast<int>(rng() % 3));
      for (int p = 1; p <= 7; ++p) {
        for (int t = 1; t <= 7; ++t) {
          if (__builtin_popcount(static_cast<unsigned>(p & t)) % 2 == 1) {
            edges.emplace_back(steiner + p - 1, terminal + t - 1, 10 + static_cast<int>(rng() % 3));
          }
        }
      }
      for (int t = 1; t <= 7; ++t) terms.push_back(terminal + t - 1);
      // A dear way round, joined to the root and to every terminal, that no light tree takes:
      // what the root's reduced costs fix.
      const int dear = n++;
      edges.emplace_back(0, dear, 40);
      for (int t = 1; t <= 7; ++t) edges.emplace_back(dear, terminal + t - 1, 40);
    }
    const double optimum = vtest::dreyfusWagner(n, edges, terms);
    auto inst = htest::buildInstance(n, edges, terms);
    const std::vector<GraphPiece> pieces = terminalPieces(*inst);
    ASSERT_EQ(2U, pieces.size());
    for (const bool restart : {true, false}) {
      SCOPED_TRACE(restart ? "restart after the root" : "no restart");
      // Any edge the root fixes is enough (the default asks for a third of the piece's edges).
      params.piecesRootRestart = restart ? 1e-9 : 0.0;
      PieceSearchOutcome outcome;
      Solution found(&inst->digraph);
      std::string printed;
      {
        CaptureOut out;
        found = searchPieces(*inst, pieces, nullptr, 30.0, outcome, noRound);
        printed = out.text();
      }
      expectTwoPiecesProven(*inst, found, outcome, optimum);
      EXPECT_EQ(restart, printed.find("piece root restart:") != std::string::npos) << printed;
    }
  }
}

// Component separation: rows valid for every tree, found on every non-tree candidate, none on
// trees; the edge-case tables of both forms; seeds and shared two-node flags.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>

#include "bnc/PCSTPSepCon.h"
#include "tests/bnc/SeparationFixture.h"
#include "utility/ProgramOptions.h"

using septest::Case;
using septest::makeCase;
using septest::violation;

namespace {

using septest::coefs;
using septest::kNaN;
using septest::Quiet;

// Node-only point: y of the given nodes 1 (or the given values), everything else 0.
std::vector<double> yPoint(const Case& c, const std::map<int, double>& y) {
  std::vector<double> p(static_cast<std::size_t>(c.numCols), 0.0);
  for (auto [id, v] : y) p[static_cast<std::size_t>(c.y(id))] = v;
  return p;
}

// Node-only row sum over S of y - y_a - y_b >= -1 as (S, a, b).
struct YRow {
  std::vector<int> S;
  int a;
  int b;
};
bool isYRow(const Case& c, const mip::Range& r, const YRow& e) {
  std::map<int, double> expected;
  for (int v : e.S) expected[c.y(v)] += 1.0;
  expected[c.y(e.a)] -= 1.0;
  expected[c.y(e.b)] -= 1.0;
  return coefs(r) == expected && r.lb == -1.0 && std::isinf(r.ub);
}

TEST(SepCon, ArcAndNodeRowsKeepEveryTreeAndCutEveryNonTree) {
  Quiet quiet;
  params.mipSeparategsec = 1;
  std::mt19937 rng(31);
  int nonTrees = 0;
  for (int kind = 0; kind < 3; ++kind) {
    for (int inst = 0; inst < 8; ++inst) {
      Case c = septest::randomCase(rng, kind, 6 + inst % 2, 9);
      const auto trees = septest::allTrees(c);
      PCSTPSepCon sep(*c.solver, c.g);
      for (int k = 0; k < 40; ++k) {
        const std::vector<double> p = septest::randomIntegerPoint(c, rng);
        const auto rows = sep.separationXY(p, kNaN);
        const auto records = sep.getPoolCuts();
        ASSERT_EQ(records.size(), rows.size());
        for (STPCut* r : records) delete r;
        if (!septest::isTree(c, p)) {
          ++nonTrees;
          ASSERT_FALSE(rows.empty()) << "kind " << kind;
        }
        for (const auto& r : rows) {
          ASSERT_GT(violation(r, p), 0.0) << septest::describe(r);
          for (const auto& t : trees) ASSERT_LE(violation(r, t), 1e-9) << septest::describe(r);
        }
      }
      // Trees themselves get no row (fresh flags: two-node rows would hold anyway).
      PCSTPSepCon fresh(*c.solver, c.g);
      for (const auto& t : trees) ASSERT_TRUE(fresh.separationXY(t, kNaN).empty()) << "kind " << kind;
    }
  }
  EXPECT_GT(nonTrees, 200);
}

TEST(SepCon, NodeOnlyRowsKeepEveryTreeAndCutEveryDisconnectedPoint) {
  Quiet quiet;
  std::mt19937 rng(8);
  for (bool all : {false, true}) {
    params.mipAddallcuts = all;
    for (int kind = 0; kind < 2; ++kind) {
      for (int inst = 0; inst < 6; ++inst) {
        Case c = septest::randomCase(rng, kind, 7, 10);
        const auto trees = septest::allTrees(c);
        PCSTPSepCon sep(*c.solver, c.g);
        for (int k = 0; k < 40; ++k) {
          std::vector<double> p(static_cast<std::size_t>(c.numCols), 0.0);
          int chosen = 0;
          for (vgraph::node v : c.g->graph.nodes) {
            if (c.g->prizeCollecting && v == c.g->root) continue;
            if (rng() % 2) {
              p[static_cast<std::size_t>(c.g->yVars[v])] = 1.0;
              ++chosen;
            }
          }
          const auto rows = sep.separationY(p);
          for (STPCut* r : sep.getPoolCuts()) delete r;
          // Disconnected exactly when some chosen node is missing from one search.
          std::vector<double> pointWithRoot = p;
          bool connected = true;
          if (chosen > 1) {
            std::vector<int> seen(static_cast<std::size_t>(c.g->graph.nodeIndexBound()), 0);
            vgraph::node start = nullptr;
            for (vgraph::node v : c.g->graph.nodes) {
              if (p[static_cast<std::size_t>(c.g->yVars[v])] > 0.5 && !(c.g->prizeCollecting && v == c.g->root)) {
                start = v;
                break;
              }
            }
            std::vector<vgraph::node> q{start};
            seen[static_cast<std::size_t>(start->index())] = 1;
            int reached = 1;
            while (!q.empty()) {
              vgraph::node u = q.back();
              q.pop_back();
              for (int w : sep.outNeighbours[static_cast<std::size_t>(u->index())]) {
                vgraph::node wn = sep.nodeById[static_cast<std::size_t>(w)];
                if (seen[static_cast<std::size_t>(w)] || p[static_cast<std::size_t>(c.g->yVars[wn])] < 0.5) continue;
                seen[static_cast<std::size_t>(w)] = 1;
                ++reached;
                q.push_back(wn);
              }
            }
            connected = reached == chosen;
          }
          EXPECT_EQ(rows.empty(), connected);
          for (const auto& r : rows) {
            ASSERT_GT(violation(r, p), 0.0) << septest::describe(r);
            for (const auto& t : trees) ASSERT_LE(violation(r, t), 1e-9) << septest::describe(r);
          }
        }
      }
    }
  }
}

// Path 0 - 1 - 2 - 3 - 4 - 5 - 6 plus a chord 1 - 5; STP, all edges 1.
Case path7() {
  return makeCase(7, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 6, 1}, {1, 5, 1}}, {0, 6});
}

TEST(SepCon, NodeOnlyCases) {
  Quiet quiet;
  struct Row {
    const char* name;
    bool addAll;
    std::map<int, double> y;
    std::vector<YRow> rows;
  };
  const std::vector<Row> table = {
      {"one component", false, {{0, 1}, {1, 1}, {2, 1}}, {}},
      {"no component", false, {{3, 0.05}}, {}},
      // Components {0} and {6}; 1 and 5 are their neighbours, joined by the chord.
      {"two components", false, {{0, 1}, {6, 1}}, {{{5}, 0, 6}, {{1}, 6, 0}}},
      // Components {0}, {3}, {6}, pairs (1, 2), (2, 3), (3, 1). From N(0) = {1} the search passes
      // 5 (next to 6, not to 3) and takes 2 and 4, the neighbours of 3.
      {"three components", false, {{0, 1}, {3, 1}, {6, 1}}, {{{2, 4}, 0, 3}, {{5}, 3, 6}, {{1}, 6, 0}}},
      {"three components, every ordered pair", true, {{0, 1}, {3, 1}, {6, 1}},
       {{{2, 4}, 0, 3}, {{5}, 0, 6}, {{1}, 3, 0}, {{5}, 3, 6}, {{1}, 6, 0}, {{2, 4}, 6, 3}}},
      // y exactly 0.1 joins through a neighbour (2 joins 3) but never starts a component (the
      // lone 0.1 at node 0 is nobody's).
      {"0.1 joins, never starts", false, {{0, 0.1}, {2, 0.1}, {3, 1}, {5, 1}},
       {{{1, 4}, 3, 5}, {{4, 1}, 5, 3}}},
  };
  for (const Row& row : table) {
    params.mipAddallcuts = row.addAll;
    Case c = path7();
    PCSTPSepCon sep(*c.solver, c.g);
    const auto p = yPoint(c, row.y);
    const auto rows = sep.separationY(p);
    ASSERT_EQ(rows.size(), row.rows.size()) << row.name;
    const auto records = sep.getPoolCuts();
    ASSERT_EQ(records.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_TRUE(isYRow(c, rows[i], row.rows[i])) << row.name << " row " << i << ": " << septest::describe(rows[i]);
      EXPECT_EQ(records[i]->heads.front(), c.node(row.rows[i].a));
      EXPECT_EQ(records[i]->heads.back(), c.node(row.rows[i].b));
      EXPECT_EQ(records[i]->nodes.size(), static_cast<int>(row.rows[i].S.size()));
      delete records[i];
    }
  }
}

TEST(SepCon, NodeOnlySeparatorStopsAtTheFirstNeighbourOfTheOtherComponent) {
  Quiet quiet;
  // Star-ish: component {0}; N(0) = {1}; 1 - 2 - 3 - 4 with 4 in component {4}: N(4) = {3}.
  // Also 2 is adjacent to 5, and 5 to 4 (5 in N(4)). From N(0): 2 (not in N(4)) is passed, 3 and
  // 5 are taken. A component with no neighbours below 0.1 gets the empty separator.
  Case c = makeCase(6, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {2, 5, 1}, {5, 4, 1}}, {0, 4});
  PCSTPSepCon sep(*c.solver, c.g);
  auto rows = sep.separationY(yPoint(c, {{0, 1}, {4, 1}}));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(isYRow(c, rows[0], {{3, 5}, 0, 4})) << septest::describe(rows[0]);
  EXPECT_TRUE(isYRow(c, rows[1], {{1}, 4, 0})) << septest::describe(rows[1]);
  for (STPCut* r : sep.getPoolCuts()) delete r;

  // Path 0 - 1 - 2 and an isolated node 3: the pair starting from {3}, which has no neighbour
  // below 0.1, gets the empty separator (y_3 + y_0 <= 1).
  Case d = makeCase(4, {{0, 1, 1}, {1, 2, 1}}, {0, 2});
  PCSTPSepCon sep2(*d.solver, d.g);
  rows = sep2.separationY(yPoint(d, {{0, 1}, {3, 1}}));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(isYRow(d, rows[1], {{}, 3, 0})) << septest::describe(rows[1]);
  for (STPCut* r : sep2.getPoolCuts()) delete r;
}

TEST(SepCon, NodeOnlyRepresentativeHasTheLargestScore) {
  Quiet quiet;
  // Components {0, 1, 2} and {4}: among 0 (terminal), 1 (y 0.5) and 2, terminal 0 wins; among
  // equal scores the first in node order.
  Case c = makeCase(5, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}}, {0, 4});
  PCSTPSepCon sep(*c.solver, c.g);
  auto rows = sep.separationY(yPoint(c, {{0, 1}, {1, 0.5}, {2, 1}, {4, 1}}));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(isYRow(c, rows[0], {{3}, 0, 4})) << septest::describe(rows[0]);
  for (STPCut* r : sep.getPoolCuts()) delete r;
  // Without terminals in the component: 1 and 2 tie at y 1, 1 comes first.
  rows = sep.separationY(yPoint(c, {{1, 1}, {2, 1}, {4, 1}}));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(isYRow(c, rows[0], {{3}, 1, 4})) << septest::describe(rows[0]);
  for (STPCut* r : sep.getPoolCuts()) delete r;
}

// Arc-and-node point from arcs at 1 and nodes at 1.
std::vector<double> xyPoint(const Case& c, const std::vector<std::pair<int, int>>& arcs,
                            const std::map<int, double>& y, double arcValue = 1.0) {
  std::vector<double> p = c.zero();
  for (auto [u, v] : arcs) p[static_cast<std::size_t>(c.x(u, v))] = arcValue;
  for (auto [id, v] : y) p[static_cast<std::size_t>(c.y(id))] = v;
  return p;
}

TEST(SepCon, ArcAndNodeCases) {
  Quiet quiet;
  Case c = path7();
  struct Row {
    const char* name;
    std::vector<std::pair<int, int>> arcs;
    std::map<int, double> y;
    double arcValue;
    std::size_t rows;
  };
  const std::vector<Row> table = {
      {"one component, arcs at exactly 0.5", {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}}, {{6, 1}}, 0.5, 0},
      {"single node at 0.5: no cut", {}, {{3, 0.5}}, 1.0, 0},
      {"single node at 0.6: a cut", {}, {{3, 0.6}}, 1.0, 1},
      {"cycle 1 - 2 - 3 - 4 - 5 away from the root", {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 1}},
       {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}, 1.0, 1},
  };
  for (const Row& row : table) {
    const std::vector<std::pair<int, int>>& arcs = row.arcs;
    const auto p = xyPoint(c, arcs, row.y, row.arcValue);
    PCSTPSepCon sep(*c.solver, c.g);
    const auto rows = sep.separationXY(p, kNaN);
    EXPECT_EQ(rows.size(), row.rows) << row.name;
    for (const auto& r : rows) {
      EXPECT_GT(violation(r, p), 0.0) << row.name;
      EXPECT_EQ(r.lb, 0.0) << "without an incumbent only the - y_rep form";
    }
    for (STPCut* r : sep.getPoolCuts()) delete r;
  }
}

TEST(SepCon, ArcAndNodeGreaterOneFormAndRepresentative) {
  Quiet quiet;
  // Prize-collecting path 0 - 1 - 2 - 3, prizes 4, 0, 6, 5; r feeds 0; 2 - 3 is a separate pair.
  struct Row {
    double U;
    bool greaterOne;
  };
  for (const Row& row : std::vector<Row>{{kNaN, false}, {100.0, false}, {5.0, true}}) {
    Case c = makeCase(4, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}}, {}, {4, 0, 6, 5});
    const int r = c.g->root->index();
    const auto p = xyPoint(c, {{r, 0}, {2, 3}}, {{0, 1}, {2, 1}, {3, 1}});
    PCSTPSepCon sep(*c.solver, c.g);
    const auto rows = sep.separationXY(p, row.U);
    ASSERT_EQ(rows.size(), 1u);
    const auto records = sep.getPoolCuts();
    ASSERT_EQ(records.size(), 1u);
    // Arcs entering {2, 3}: 1 -> 2 and r -> 2, r -> 3 (in adjacency order of 2, then 3).
    std::map<int, double> expected{{c.x(1, 2), 1.0}, {c.x(r, 2), 1.0}, {c.x(r, 3), 1.0}};
    if (row.greaterOne) {
      EXPECT_EQ(coefs(rows[0]), expected);
      EXPECT_EQ(rows[0].lb, 1.0);
      EXPECT_EQ(records[0]->rhs, 1);
      EXPECT_TRUE(records[0]->heads.empty());
    } else {
      expected[c.y(3)] = -1.0;  // representative: the last terminal of the component
      EXPECT_EQ(coefs(rows[0]), expected) << septest::describe(rows[0]);
      EXPECT_EQ(rows[0].lb, 0.0);
      EXPECT_EQ(records[0]->heads.front(), c.node(3));
    }
    EXPECT_EQ(records[0]->arcs.size(), 3);
    delete records[0];
  }
}

TEST(SepCon, ComponentWithoutRepresentativeStillGetsAValidRow) {
  Quiet quiet;
  // Nodes 2 and 3 cost (prize -5): no terminal, no prize above -1. Their component still gets
  // x(entering) >= y of its last node, which every tree through it satisfies.
  Case c = makeCase(4, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}}, {0, 1});
  c.g->nodePrize[c.node(2)] = -5;
  c.g->nodePrize[c.node(3)] = -5;
  const auto p = xyPoint(c, {{0, 1}, {2, 3}}, {{1, 1}, {2, 1}, {3, 1}});
  PCSTPSepCon sep(*c.solver, c.g);
  const auto rows = sep.separationXY(p, 1.0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(coefs(rows[0]), (std::map<int, double>{{c.x(1, 2), 1.0}, {c.y(3), -1.0}}));
  EXPECT_GT(violation(rows[0], p), 0.0);
  for (STPCut* r : sep.getPoolCuts()) delete r;
}

TEST(SepCon, TwoNodeRowsOncePerSolveAcrossSeparators) {
  Quiet quiet;
  params.mipSeparategsec = 1;
  Case c = makeCase(3, {{0, 1, 1}, {1, 2, 1}}, {0, 2});
  const auto p = xyPoint(c, {{0, 1}, {1, 2}, {2, 1}}, {{1, 1}, {2, 1}});
  GsecFlags flags(static_cast<std::size_t>(c.g->graph.edgeIndexBound()));
  PCSTPSepCon first(*c.solver, c.g, &flags);
  PCSTPSepCon second(*c.solver, c.g, &flags);
  auto count = [&](PCSTPSepCon& s) {
    const auto rows = s.separationXY(p, kNaN);
    int twoNode = 0;
    for (STPCut* r : s.getPoolCuts()) {
      twoNode += r->reversed;
      delete r;
    }
    return twoNode;
  };
  EXPECT_EQ(count(first), 1);   // 2 -> 1 (a terminal head needs a smaller terminal tail)
  EXPECT_EQ(count(second), 0);  // already returned in this solve
  PCSTPSepCon own(*c.solver, c.g);
  EXPECT_EQ(count(own), 1);     // flags of its own
}

TEST(SepCon, SeedsComeFromAProcessWideCounter) {
  htest::ParamsGuard guard;
  params.seed = 17;
  Case c = makeCase(2, {{0, 1, 1}}, {0, 1});
  const unsigned before = PCSTPSepCon::instanceCount.load();
  PCSTPSepCon a(*c.solver, c.g);
  PCSTPSepCon b(a);
  EXPECT_EQ(PCSTPSepCon::instanceCount.load(), before + 2);
  EXPECT_TRUE(a.rng == std::mt19937(before + 17));
  EXPECT_TRUE(b.rng == std::mt19937(before + 18));
}

}  // namespace

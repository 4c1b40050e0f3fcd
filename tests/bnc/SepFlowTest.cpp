// Max-flow separation: every row violated by its point and valid for every tree of the instance;
// the option table; records; hidden arcs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <set>

#include "bnc/PCSTPSepFlow.h"
#include "tests/bnc/SeparationFixture.h"
#include "utility/Interrupt.h"
#include "utility/ProgramOptions.h"

using septest::Case;
using septest::makeCase;
using septest::violation;

namespace {

using septest::coefs;
using septest::kNaN;
using septest::Quiet;

// The expected connectivity row: x over the given arcs minus y_head (head -1: ">= 1" form).
bool isCut(const Case& c, const mip::Range& r, const std::vector<std::pair<int, int>>& arcs, int head) {
  std::map<int, double> expected;
  for (auto [u, v] : arcs) expected[c.x(u, v)] = 1.0;
  if (head >= 0) expected[c.y(head)] = -1.0;
  return coefs(r) == expected && r.lb == (head >= 0 ? 0.0 : 1.0) && std::isinf(r.ub);
}

void checkRows(const std::vector<mip::Range>& rows, const std::vector<double>& p,
               const std::vector<std::vector<double>>& trees, const std::string& what) {
  for (const mip::Range& r : rows) {
    ASSERT_GT(violation(r, p), 1e-9) << what << ": not violated: " << septest::describe(r);
    for (const auto& t : trees) {
      ASSERT_LE(violation(r, t), 1e-9) << what << ": cuts off a tree: " << septest::describe(r);
    }
  }
}

struct OptionSet {
  const char* name;
  bool lazy;
  bool forward;
  bool back;
  int perTerminal;
  MIPVioloation mostViolated;
  int families;  // 1: separate two-node, flow-balance and two-cycle rows
  int maxCuts;
  double smallViolation = 0.0;  // mip.smallrowviolation
};

const OptionSet kOptionSets[] = {
    {"lazy defaults", true, false, true, 1, MIPVioloation::None, 0, -1},
    {"user defaults", false, false, true, 1, MIPVioloation::None, 0, -1},
    {"user forward+back nested", false, true, true, 3, MIPVioloation::None, 0, -1},
    {"lazy forward only nested", true, true, false, 4, MIPVioloation::None, 0, 5},
    {"user ifviolated", false, false, true, 2, MIPVioloation::Violated, 0, -1},
    {"user all", false, true, true, 2, MIPVioloation::All, 0, -1},
    {"lazy all families", true, false, true, 1, MIPVioloation::None, 1, -1},
    {"user all families", false, true, true, 2, MIPVioloation::All, 1, 3},
    {"user families, least violation 0.2", false, false, true, 1, MIPVioloation::None, 1, -1, 0.2},
    {"lazy families, least violation 0.2", true, false, true, 1, MIPVioloation::None, 1, -1, 0.2},
};

void apply(const OptionSet& o) {
  params.mipForwardcuts = o.forward;
  params.mipBackcuts = o.back;
  params.mipMaxcutsterm = o.perTerminal;
  params.pcstpMostviolated = o.mostViolated;
  params.mipSeparategsec = o.families;
  params.mipSeparateflow = o.families;
  params.mipSeparatecycle = o.families;
  params.mipMaxcuts = o.maxCuts;
  params.mipSmallrowviolation = o.smallViolation;
}

TEST(SepFlow, RowsAreViolatedAndKeepEveryTree) {
  Quiet quiet;
  std::mt19937 rng(4242);
  int rowsSeen = 0;
  for (int kind = 0; kind < 3; ++kind) {
    for (int inst = 0; inst < 6; ++inst) {
      const int n = 5 + inst % 3;
      Case c = septest::randomCase(rng, kind, n, n + 3);
      const auto trees = septest::allTrees(c);
      const auto shaped = septest::allTrees(c, true);
      ASSERT_FALSE(trees.empty());
      for (const OptionSet& o : kOptionSets) {
        apply(o);
        PCSTPSepFlow sep(*c.solver, c.g, o.lazy);
        for (int k = 0; k < 25; ++k) {
          const std::vector<double> p = septest::randomPoint(c, rng);
          auto rows = sep.separation(p, kNaN, false);
          rowsSeen += static_cast<int>(rows.size());
          checkRows(rows, p, o.families ? shaped : trees,
                    std::string(o.name) + " kind " + std::to_string(kind));
          for (STPCut* cut : sep.getPoolCuts()) delete cut;
        }
      }
    }
  }
  EXPECT_GT(rowsSeen, 1000);
}

// The support pass only skips flows that could find nothing: with it and without it the user-cut
// copy returns the same rows in the same order, on sparse and dense random instances, with back
// and forward cuts, nested cuts and the most-violated rules. The points hold terminals whose
// flow the support serves and terminals it does not, or the comparison would test nothing.
TEST(SepFlow, SupportPassGivesTheRowsOfTheFullFlows) {
  Quiet quiet;
  std::mt19937 rng(31337);
  long served = 0;
  int rows = 0;
  for (const OptionSet& o : kOptionSets) {
    if (o.lazy) continue;
    apply(o);
    for (int inst = 0; inst < 8; ++inst) {
      const int n = 6 + inst % 3;
      Case c = septest::randomCase(rng, inst % 3 == 2 ? 1 : 0, n, inst % 2 ? n * (n - 1) / 2 - 2 : n + 3);
      const auto trees = septest::allTrees(c);
      if (trees.empty()) continue;
      PCSTPSepFlow with(*c.solver, c.g, false), without(*c.solver, c.g, false);
      without.supportFirst = false;
      std::uniform_int_distribution<std::size_t> pick(0, trees.size() - 1);
      for (int k = 0; k < 30; ++k) {
        // Random points (a support of most arcs: the pass stays off), mixtures of trees (a small
        // support that serves every terminal) and such mixtures with an arc of the support
        // dropped (some flows fall short: full flows and rows).
        std::vector<double> p = septest::randomPoint(c, rng);
        if (k % 3 != 0) {
          const auto& t1 = trees[pick(rng)];
          const auto& t2 = trees[pick(rng)];
          const auto& t3 = trees[pick(rng)];
          for (std::size_t i = 0; i < p.size(); ++i) p[i] = (2 * t1[i] + t2[i] + t3[i]) / 4;
        }
        if (k % 3 == 2) {
          std::vector<int> used;
          for (vgraph::edge e : c.g->graph.edges)
            if (c.g->xVars[e] >= 0 && p[static_cast<std::size_t>(c.g->xVars[e])] > 0.0) used.push_back(c.g->xVars[e]);
          if (!used.empty()) p[static_cast<std::size_t>(used[rng() % used.size()])] = 0.0;
        }
        const auto a = with.separation(p, kNaN, false);
        const auto b = without.separation(p, kNaN, false);
        ASSERT_EQ(b.size(), a.size()) << o.name << " instance " << inst << " point " << k;
        for (std::size_t i = 0; i < a.size(); ++i)
          EXPECT_EQ(septest::describe(b[i]), septest::describe(a[i])) << o.name << " row " << i;
        rows += static_cast<int>(a.size());
        for (STPCut* cut : with.getPoolCuts()) delete cut;
        for (STPCut* cut : without.getPoolCuts()) delete cut;
      }
      served += with.supportServed;
    }
  }
  EXPECT_GT(rows, 100);
  EXPECT_GT(served, 100);
}

TEST(SepFlow, TreesAndTheirMixturesGiveNoRow) {
  Quiet quiet;
  params.mipSeparategsec = 1;
  params.mipSeparateflow = 1;
  params.mipSeparatecycle = 1;
  params.mipForwardcuts = true;
  params.mipMaxcutsterm = 2;
  std::mt19937 rng(99);
  for (int kind = 0; kind < 3; ++kind) {
    for (int inst = 0; inst < 5; ++inst) {
      Case c = septest::randomCase(rng, kind, 6, 9);
      const auto trees = septest::allTrees(c, true);
      if (trees.empty()) continue;
      for (bool lazy : {true, false}) {
        PCSTPSepFlow sep(*c.solver, c.g, lazy);
        std::uniform_int_distribution<std::size_t> pick(0, trees.size() - 1);
        for (int k = 0; k < 20; ++k) {
          std::vector<double> p = trees[pick(rng)];
          if (k % 2) {  // a mixture of three trees
            const auto& a = trees[pick(rng)];
            const auto& b = trees[pick(rng)];
            for (std::size_t i = 0; i < p.size(); ++i) p[i] = (2 * p[i] + a[i] + b[i]) / 4;
          }
          const auto rows = sep.separation(p, kNaN, false);
          ASSERT_TRUE(rows.empty()) << "kind " << kind << ": " << septest::describe(rows.front());
        }
      }
    }
  }
}

TEST(SepFlow, IntegerPointCuttingOffATerminalAlwaysGetsARow) {
  Quiet quiet;
  std::mt19937 rng(5);
  int cutOff = 0;
  for (int kind = 0; kind < 3; ++kind) {
    for (int inst = 0; inst < 8; ++inst) {
      Case c = septest::randomCase(rng, kind, 7, 11);
      PCSTPSepFlow sep(*c.solver, c.g, true);
      for (int k = 0; k < 30; ++k) {
        const std::vector<double> p = septest::randomIntegerPoint(c, rng);
        if (!septest::terminalCutOff(c, p)) continue;
        ++cutOff;
        const auto rows = sep.separation(p, kNaN, false);
        ASSERT_FALSE(rows.empty()) << "kind " << kind;
        checkRows(rows, p, {}, "integer");
      }
    }
  }
  EXPECT_GT(cutOff, 50);
}

// Chain 0 - 1 - 2 - 3 - 4, root 0, terminal 4; nothing is used but y_4 = 1.
Case chain() { return makeCase(5, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}}, {0, 4}); }

// The terminal loop's stop predicate sees an interrupt as it sees the time limit (in a child
// process: an interrupt stays requested for the rest of the process).
TEST(SepFlowDeathTest, StopPredicateSeesAnInterrupt) {
  Quiet quiet;
  Case c = chain();
  PCSTPSepFlow sep(*c.solver, c.g, false);
  ASSERT_FALSE(sep.stopDue());
  EXPECT_EXIT(
      {
        Interrupt::request();
        std::exit(sep.stopDue() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The time limit ends the terminal loop before the next flow, on a graph large enough that one
// flow is worth a read of the clock: a star of 1,000 leaves (2,000 arcs), 50 of them terminals
// cut off from the root. With the limit passed no connectivity row comes (a check every hundred
// terminals computed all 50 flows); with time left, all 50 do.
TEST(SepFlow, TimeLimitStopsTheTerminalLoopOnLargeGraphs) {
  Quiet quiet;
  params.mipMaxcuts = -1;
  htest::Edges edges;
  for (int v = 1; v <= 1000; ++v) edges.emplace_back(0, v, 1.0);
  std::vector<int> terminals{0};
  for (int k = 1; k <= 50; ++k) terminals.push_back(k * 17);
  for (const bool passed : {false, true}) {
    Case c = makeCase(1001, edges, terminals);
    std::vector<double> p = c.zero();
    for (int t : terminals) p[static_cast<std::size_t>(c.y(t))] = 1.0;
    c.solver->timer.start();
    c.solver->timeLimit = passed ? 1e-12 : 3600.0;
    if (passed) {
      while (!(c.solver->timer.elapsed().getSeconds() > 1e-12)) {
      }
    }
    PCSTPSepFlow sep(*c.solver, c.g, false);
    std::size_t cuts = 0;
    for (const auto& r : sep.separation(p, kNaN, false)) cuts += r.lb >= 0.0 && std::isinf(r.ub) ? 1 : 0;
    EXPECT_EQ(cuts, passed ? 0u : 50u) << (passed ? "limit passed" : "time left");
    for (STPCut* cut : sep.getPoolCuts()) delete cut;
  }
}

TEST(SepFlow, NestedCutsMoveAwayFromTheSink) {
  Quiet quiet;
  struct Row {
    int perTerminal;
    bool forward;
    std::vector<std::vector<std::pair<int, int>>> cuts;
  };
  const std::vector<Row> table = {
      {1, false, {{{3, 4}}}},
      {3, false, {{{3, 4}}, {{2, 3}}, {{1, 2}}}},
      // Forward cuts leave the root: its arcs keep their capacity, so the forward cut repeats.
      {2, true, {{{0, 1}}, {{3, 4}}, {{0, 1}}, {{2, 3}}}},
  };
  for (const Row& row : table) {
    params.mipMaxcutsterm = row.perTerminal;
    params.mipForwardcuts = row.forward;
    Case c = chain();
    std::vector<double> p = c.zero();
    p[static_cast<std::size_t>(c.y(4))] = 1.0;
    PCSTPSepFlow sep(*c.solver, c.g, true);
    const auto rows = sep.separation(p, kNaN, false);
    ASSERT_EQ(rows.size(), row.cuts.size()) << "maxcutsterm " << row.perTerminal;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_TRUE(isCut(c, rows[i], row.cuts[i], 4)) << i << ": " << septest::describe(rows[i]);
    }
    // One record per cut, same arcs and head.
    const auto records = sep.getPoolCuts();
    ASSERT_EQ(records.size(), rows.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i]->arcs.size(), static_cast<int>(row.cuts[i].size()));
      EXPECT_EQ(records[i]->heads.front(), c.node(4));
      EXPECT_FALSE(records[i]->reversed);
      EXPECT_EQ(records[i]->rhs, 0);
      delete records[i];
    }
  }
}

TEST(SepFlow, ViolationToleranceAndThresholds) {
  Quiet quiet;
  // Edge 0 - 1, root 0, terminal 1.
  struct Row {
    const char* name;
    bool lazy;
    double x;
    double y;
    bool localBranching;
    bool cut;
  };
  const std::vector<Row> table = {
      {"lazy: equality is no violation", true, 0.5, 0.5, false, false},
      {"lazy: just below", true, 0.4375, 0.5, false, true},
      {"user: within tolerance", false, 0.4995, 0.5, false, false},
      {"user: beyond tolerance", false, 0.4975, 0.5, false, true},
      {"below the threshold 0.5: no flow", true, 0.0, 0.4375, false, false},
      {"local branching threshold 0.9", true, 0.0, 0.75, true, false},
      {"local branching, above 0.9", true, 0.0, 0.9375, true, true},
  };
  params.locbraSeparation = 0.9;
  for (const Row& row : table) {
    Case c = makeCase(2, {{0, 1, 1}}, {0, 1});
    std::vector<double> p = c.zero();
    p[static_cast<std::size_t>(c.x(0, 1))] = row.x;
    p[static_cast<std::size_t>(c.y(1))] = row.y;
    PCSTPSepFlow sep(*c.solver, c.g, row.lazy);
    const auto rows = sep.separation(p, kNaN, row.localBranching);
    ASSERT_EQ(rows.size(), row.cut ? 1u : 0u) << row.name;
    if (row.cut) {
      EXPECT_TRUE(isCut(c, rows[0], {{0, 1}}, 1)) << row.name;
    }
    for (STPCut* cut : sep.getPoolCuts()) delete cut;
  }
}

TEST(SepFlow, MaxCutsAndSideRules) {
  Quiet quiet;
  // Chain 0 - 1 - 2, root 0, terminal 2 with y 1. With both x at 0 node 1 is on neither side.
  struct Row {
    const char* name;
    int maxCuts;
    bool forward;
    bool back;
    int perTerminal;
    double x01;
    double x12;
    std::size_t rows;
  };
  const std::vector<Row> table = {
      {"maxcuts 0: no connectivity cut", 0, false, true, 1, 0.0, 0.0, 0},
      {"every node labelled: one forward cut with both options off", -1, false, false, 1, 0.25, 0.125, 1},
      {"a free node and both options off: no cut", -1, false, false, 1, 0.0, 0.0, 0},
      {"a free node and both off: the rounds run out", -1, false, false, 3, 0.0, 0.0, 0},
      {"a free node, back cuts", -1, false, true, 1, 0.0, 0.0, 1},
      {"a free node, forward and back", -1, true, true, 1, 0.0, 0.0, 2},
      // The limit is tested between rounds: the round that reaches it makes both of its cuts.
      {"maxcuts 1 stops after the first round", 1, true, true, 3, 0.0, 0.0, 2},
      // Labelled: the forward cut behind the sink first, then the root's arc twice (root arcs
      // keep their capacity).
      {"three rounds", -1, false, false, 3, 0.25, 0.125, 3},
  };
  for (const Row& row : table) {
    params.mipMaxcuts = row.maxCuts;
    params.mipForwardcuts = row.forward;
    params.mipBackcuts = row.back;
    params.mipMaxcutsterm = row.perTerminal;
    Case c = makeCase(3, {{0, 1, 1}, {1, 2, 1}}, {0, 2});
    std::vector<double> p = c.zero();
    p[static_cast<std::size_t>(c.x(0, 1))] = row.x01;
    p[static_cast<std::size_t>(c.x(1, 2))] = row.x12;
    p[static_cast<std::size_t>(c.y(2))] = 1.0;
    PCSTPSepFlow sep(*c.solver, c.g, true);
    const auto rows = sep.separation(p, kNaN, false);
    EXPECT_EQ(rows.size(), row.rows) << row.name;
    for (const auto& r : rows) EXPECT_GT(violation(r, p), 0.0) << row.name;
    for (STPCut* cut : sep.getPoolCuts()) delete cut;
  }
  // With maxcuts 0 the small families are still separated.
  params.mipMaxcuts = 0;
  params.mipSeparategsec = 1;
  Case c = makeCase(3, {{0, 1, 1}, {1, 2, 1}}, {0, 2});
  std::vector<double> p = c.zero();
  p[static_cast<std::size_t>(c.x(1, 2))] = 0.75;
  p[static_cast<std::size_t>(c.x(2, 1))] = 0.75;
  p[static_cast<std::size_t>(c.y(1))] = 1.0;
  p[static_cast<std::size_t>(c.y(2))] = 1.0;
  PCSTPSepFlow sep(*c.solver, c.g, true);
  const auto rows = sep.separation(p, kNaN, false);
  // Only 2 -> 1: on STP a terminal head (2) needs a terminal tail of smaller id.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_GT(violation(rows[0], p), 0.0);
  const auto records = sep.getPoolCuts();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0]->reversed);
  EXPECT_EQ(records[0]->arcs.size(), 2);
  EXPECT_EQ(records[0]->heads.front(), c.node(1));
  delete records[0];
}

// The limit on large Steiner tree graphs (`mip.maxcuts.large` while `mip.maxcuts` is -1): a
// star whose root reaches 10,000 leaves (20,000 arcs, the size where it starts), 300 of them
// terminals at y 1 and every arc at 0, so that each terminal has a violated cut. The user-cut
// copy stops at the limit (the round that reaches it may make its back cut as well); an explicit
// `mip.maxcuts`, the lazy copy, smaller graphs and prize-collecting graphs keep their own rules.
TEST(SepFlow, CutLimitOnLargeSteinerGraphs) {
  Quiet quiet;
  struct Row {
    const char* name;
    int leaves;
    bool prizes;
    bool lazy;
    int maxCuts;
    int large;
    std::size_t least;  // rows expected, at least
    std::size_t most;   // and at most
  };
  const std::size_t all = 300;
  const std::vector<Row> table = {
      {"large graph, user copy: the limit", 10000, false, false, -1, 150, 150, 151},
      {"large graph, limit off", 10000, false, false, -1, 0, all, all},
      {"large graph, explicit mip.maxcuts wins", 10000, false, false, 40, 150, 40, 41},
      {"large graph, explicit unlimited is -1 and so takes the limit", 10000, false, false, -1, 20, 20, 21},
      {"large graph, lazy copy: every cut", 10000, false, true, -1, 150, all, all},
      {"below 20,000 arcs: every cut", 9999, false, false, -1, 150, all, all},
      {"large rooted prize-collecting graph: every cut", 10000, true, false, -1, 150, all, all + 1},
  };
  for (const Row& row : table) {
    params.mipMaxcuts = row.maxCuts;
    params.mipMaxcutsLarge = row.large;
    htest::Edges edges;
    for (int v = 1; v <= row.leaves; ++v) edges.emplace_back(0, v, 1.0);
    std::vector<int> terminals{0};
    for (std::size_t k = 1; k <= all; ++k) terminals.push_back(static_cast<int>(k * 31) % row.leaves + 1);
    std::vector<double> prizes;
    if (row.prizes) {
      prizes.assign(static_cast<std::size_t>(row.leaves) + 1, 0.0);
      for (int t : terminals) prizes[static_cast<std::size_t>(t)] = 5.0;
    }
    Case c = row.prizes ? makeCase(row.leaves + 1, edges, terminals, prizes, 0) : makeCase(row.leaves + 1, edges, terminals);
    std::vector<double> p = c.zero();
    for (int t : terminals) p[static_cast<std::size_t>(c.y(t))] = 1.0;
    PCSTPSepFlow sep(*c.solver, c.g, row.lazy);
    const auto rows = sep.separation(p, kNaN, false);
    std::size_t cuts = 0;
    for (const auto& r : rows) {
      EXPECT_GT(violation(r, p), 0.0) << row.name;
      // Connectivity rows hold arc columns with coefficient 1 and at most one y at -1.
      cuts += r.lb >= 0.0 && std::isinf(r.ub) ? 1 : 0;
    }
    EXPECT_GE(cuts, row.least) << row.name;
    EXPECT_LE(cuts, row.most) << row.name;
    for (STPCut* cut : sep.getPoolCuts()) delete cut;
  }
}

TEST(SepFlow, MostViolatedSwitchesToTheSinkSideTerminal) {
  Quiet quiet;
  // Root 0, terminals 1 and 2; 1 is fed from the root, 2 hangs below 1 by an arc 2 -> 1.
  auto run = [](MIPVioloation mode) {
    params.pcstpMostviolated = mode;
    Case c = makeCase(3, {{0, 1, 1}, {1, 2, 1}}, {0, 1, 2});
    std::vector<double> p = c.zero();
    p[static_cast<std::size_t>(c.x(0, 1))] = 0.625;
    p[static_cast<std::size_t>(c.x(2, 1))] = 0.25;
    p[static_cast<std::size_t>(c.y(1))] = 0.625;
    p[static_cast<std::size_t>(c.y(2))] = 0.875;
    PCSTPSepFlow sep(*c.solver, c.g, false);
    auto rows = sep.separation(p, kNaN, false);
    std::vector<bool> shape;
    for (const auto& r : rows) {
      EXPECT_GT(violation(r, p), 0.0);
      shape.push_back(isCut(c, r, {{0, 1}}, 2));
    }
    if (rows.size() == 1) shape.push_back(isCut(c, rows[0], {{1, 2}}, 2));
    return shape;
  };
  // none: terminal 1 is satisfied; terminal 2 gets its own cut behind node 1.
  EXPECT_EQ(run(MIPVioloation::None), (std::vector<bool>{false, true}));
  // ifviolated: the cut of terminal 1 (root side {0}) is made for terminal 2.
  EXPECT_EQ(run(MIPVioloation::Violated), (std::vector<bool>{true, false}));
  EXPECT_EQ(run(MIPVioloation::All), (std::vector<bool>{true, false}));
}

TEST(SepFlow, UnrootedPrizeCollectingSkipRules) {
  Quiet quiet;
  // Path 0 - 1 - 2 - 3 with prizes on 0, 1 and 3: three terminals, artificial root r = 4.
  auto make = [] { return makeCase(4, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}}, {}, {5, 5, 0, 5}); };
  struct Row {
    const char* name;
    bool rootAsym;
    std::vector<int> disconnected;  // terminals with y 1 and nothing entering them
    int rootChild;                  // terminal fed by r (x(r, t) = 1)
    std::vector<int> cutHeads;      // connectivity cuts expected, by head
    int asymRows;
  };
  const std::vector<Row> table = {
      // Terminal 0 lies before the root child 1: no cut, only the asymmetry row.
      {"below the root child", true, {0}, 1, {}, 1},
      {"below the root child, no asymmetry rows", false, {0}, 1, {}, 0},
      // Terminal 3 lies after it: a cut.
      {"after the root child", true, {3}, 1, {3}, 0},
      // The root child itself is fed by its own root arc.
      {"fed by its root arc", true, {}, 3, {}, 0},
  };
  for (const Row& row : table) {
    params.pcstpSeparateroota = row.rootAsym;
    Case c = make();
    const int r = c.g->root->index();
    std::vector<double> p = c.zero();
    p[static_cast<std::size_t>(c.x(r, row.rootChild))] = 1.0;
    p[static_cast<std::size_t>(c.y(row.rootChild))] = 1.0;
    for (int t : row.disconnected) p[static_cast<std::size_t>(c.y(t))] = 1.0;
    PCSTPSepFlow sep(*c.solver, c.g, true);
    const auto rows = sep.separation(p, kNaN, false);
    int asym = 0;
    std::vector<int> heads;
    for (const auto& r0 : rows) {
      EXPECT_GT(violation(r0, p), 0.0) << row.name;
      if (std::isinf(r0.lb)) {
        ++asym;
      } else {
        for (auto [col, a] : coefs(r0)) {
          if (a < 0) heads.push_back(col);
        }
      }
    }
    std::vector<int> expected;
    for (int t : row.cutHeads) expected.push_back(c.y(t));
    EXPECT_EQ(heads, expected) << row.name;
    EXPECT_EQ(asym, row.asymRows) << row.name;
    for (STPCut* cut : sep.getPoolCuts()) delete cut;
  }
}

TEST(SepFlow, RootedPrizeCollectingCutsTerminalsBeforeTheFixedRoot) {
  Quiet quiet;
  // Rooted at node 2; terminal 0 (smaller id than the root child 2) is cut off. The skip by
  // root child holds only under the asymmetry of unrooted graphs; here the cut must come.
  Case c = makeCase(3, {{0, 1, 1}, {1, 2, 1}}, {}, {6, 0, 7}, 2);
  const int r = c.g->root->index();
  std::vector<double> p = c.zero();
  p[static_cast<std::size_t>(c.x(r, 2))] = 1.0;
  p[static_cast<std::size_t>(c.y(2))] = 1.0;
  p[static_cast<std::size_t>(c.y(0))] = 1.0;
  PCSTPSepFlow sep(*c.solver, c.g, true);
  const auto rows = sep.separation(p, kNaN, false);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(isCut(c, rows[0], {{1, 0}}, 0)) << septest::describe(rows[0]);
  for (STPCut* cut : sep.getPoolCuts()) delete cut;
}

TEST(SepFlow, GreaterOneFormNeedsAnIncumbentBelowThePrizeBeyond) {
  Quiet quiet;
  // Prize-collecting path 0 - 1 - 2, prize 10 on 0 and 2; r fed into 0, 2 cut off.
  struct Row {
    double upperBound;
    bool greaterOne;
    bool expectGreaterOne;
  };
  const std::vector<Row> table = {
      {kNaN, true, false},
      {std::numeric_limits<double>::infinity(), true, false},
      {3.0, true, true},     // prize 10 beyond the cut exceeds the incumbent 3
      {3.0, false, false},   // option off
      {50.0, true, false},   // incumbent above the prize beyond the cut
  };
  for (const Row& row : table) {
    params.pcstpGreateronecut = row.greaterOne;
    Case c = makeCase(3, {{0, 1, 1}, {1, 2, 1}}, {}, {10, 0, 10});
    const int r = c.g->root->index();
    std::vector<double> p = c.zero();
    p[static_cast<std::size_t>(c.x(r, 0))] = 1.0;
    p[static_cast<std::size_t>(c.y(0))] = 1.0;
    p[static_cast<std::size_t>(c.y(2))] = 1.0;
    PCSTPSepFlow sep(*c.solver, c.g, true);
    const auto rows = sep.separation(p, row.upperBound, false);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].lb == 1.0, row.expectGreaterOne) << row.upperBound;
    const auto records = sep.getPoolCuts();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->rhs, row.expectGreaterOne ? 1 : 0);
    EXPECT_EQ(records[0]->heads.empty(), row.expectGreaterOne);
    delete records[0];
  }
}

// The two-node and flow-balance rows (and the two-cycle rows when `cycle` is 1), every row
// found, no pool.
void separateSmallFamilies(int cycle) {
  params.mipSeparategsec = 1;
  params.mipSeparateflow = 1;
  params.mipSeparatecycle = cycle;
  params.mipMaxcuts = 0;
  params.mipCutpool = false;
}

// Prize-collecting triangle 0 - 1 - 2 with a rich node 2 next to a cheap edge, and a point
// with the root's arc to 0 and node 0 at 1, the arcs 0 -> 1 at 0.75 and 1 -> 0 at 0.5, node 1
// at 0.75 and node 2 at 0.
Case richTriangle() { return makeCase(3, {{0, 1, 1}, {1, 2, 1}, {0, 2, 4}}, {}, {5, 0, 9}); }

std::vector<double> richTrianglePoint(const Case& c) {
  std::vector<double> p = c.zero();
  p[static_cast<std::size_t>(c.x(c.g->root->index(), 0))] = 1.0;
  p[static_cast<std::size_t>(c.y(0))] = 1.0;
  p[static_cast<std::size_t>(c.x(0, 1))] = 0.75;
  p[static_cast<std::size_t>(c.x(1, 0))] = 0.5;
  p[static_cast<std::size_t>(c.y(1))] = 0.75;
  return p;
}

TEST(SepFlow, FlaggedFamiliesAreReturnedOncePerObject) {
  Quiet quiet;
  separateSmallFamilies(1);
  // Prize-collecting triangle 0 - 1 - 2 with a rich node 2 next to a cheap edge.
  Case c = richTriangle();
  // Violated at the point: the two-node row on 0 -> 1, the flow balance of 1 and the two-cycle
  // row y_2 >= y_1.
  const std::vector<double> p = richTrianglePoint(c);
  PCSTPSepFlow sep(*c.solver, c.g, false);
  const auto first = sep.separation(p, kNaN, false);
  EXPECT_GE(first.size(), 3u);
  for (const auto& row : first) EXPECT_GT(violation(row, p), 0.0);
  EXPECT_TRUE(sep.separation(p, kNaN, false).empty());
  EXPECT_TRUE(sep.getPoolCuts().empty());
  // A new object returns them again.
  PCSTPSepFlow other(sep);
  EXPECT_EQ(other.separation(p, kNaN, false).size(), first.size());
}

// connectivityOnly (the in-out round's mixed point): no two-node, flow-balance or two-cycle row,
// and none of them flagged, so the next call at the same point returns every one of them.
TEST(SepFlow, ConnectivityOnlyLeavesTheSmallFamiliesForLater) {
  Quiet quiet;
  separateSmallFamilies(1);
  Case c = richTriangle();
  const std::vector<double> p = richTrianglePoint(c);
  PCSTPSepFlow reference(*c.solver, c.g, false);
  const auto all = reference.separation(p, kNaN, false);
  ASSERT_GE(all.size(), 3u);
  PCSTPSepFlow sep(*c.solver, c.g, false);
  sep.connectivityOnly = true;
  EXPECT_TRUE(sep.separation(p, kNaN, false).empty());
  sep.connectivityOnly = false;
  EXPECT_EQ(sep.separation(p, kNaN, false).size(), all.size());
}

// Back cuts alone read the sink side only. Where every node is on one side or the other, the
// old rule made the forward cut, which is the same set of arcs (those entering the sink side):
// chain 0 - 1 - 2 with x(0,1) 0.25 and x(1,2) 0.125 has source side {0, 1} and sink side {2};
// where node 1 is on neither side (both x at 0), the back cut enters {2} as well.
TEST(SepFlow, BackCutsEnterTheSinkSide) {
  Quiet quiet;
  params.mipMaxcuts = -1;
  params.mipForwardcuts = false;
  params.mipBackcuts = true;
  params.mipMaxcutsterm = 1;
  for (bool lazy : {true, false}) {
    for (double x01 : {0.25, 0.0}) {
      Case c = makeCase(3, {{0, 1, 1}, {1, 2, 1}}, {0, 2});
      std::vector<double> p = c.zero();
      p[static_cast<std::size_t>(c.x(0, 1))] = x01;
      p[static_cast<std::size_t>(c.x(1, 2))] = x01 / 2;
      p[static_cast<std::size_t>(c.y(2))] = 1.0;
      PCSTPSepFlow sep(*c.solver, c.g, lazy);
      const auto rows = sep.separation(p, kNaN, false);
      ASSERT_EQ(rows.size(), 1u) << "lazy " << lazy << ", x(0,1) " << x01;
      EXPECT_TRUE(isCut(c, rows[0], {{1, 2}}, 2)) << septest::describe(rows[0]);
      for (STPCut* cut : sep.getPoolCuts()) delete cut;
    }
  }
}

// mip.smallrowviolation: a two-node or flow-balance row enters only when violated by more than
// the threshold (and by more than the tolerance 0.001); a row passed over is not flagged, so a
// later call with a lower threshold (or a point that violates it more) still returns it. The
// lazy copy separates by its own tolerance whatever the threshold.
TEST(SepFlow, LeastViolationOfTheSmallFamilies) {
  Quiet quiet;
  separateSmallFamilies(0);
  // The prize-collecting triangle above. At the point: two-node rows on 0 -> 1 (violated by 0.5,
  // head 1) and on 1 -> 0 (by 0.25, head 0); the flow-balance row of node 1 (by 0.25).
  Case c = richTriangle();
  const std::vector<double> p = richTrianglePoint(c);
  struct Row {
    const char* name;
    bool lazy;
    double threshold;
    int twoNode;
    int flowBalance;
  };
  const std::vector<Row> table = {
      {"no threshold", false, 0.0, 2, 1},
      {"below the tolerance: the tolerance", false, 0.0005, 2, 1},
      {"equal to a violation: not beyond it", false, 0.25, 1, 0},
      {"between", false, 0.3, 1, 0},
      {"above every violation", false, 0.6, 0, 0},
      {"lazy copy ignores it", true, 0.6, 2, 1},
  };
  for (const Row& row : table) {
    params.mipSmallrowviolation = row.threshold;
    PCSTPSepFlow sep(*c.solver, c.g, row.lazy);
    const auto rows = sep.separation(p, kNaN, false);
    int twoNode = 0;
    int flowBalance = 0;
    for (const auto& r : rows) {
      EXPECT_GT(violation(r, p), row.lazy ? 0.0 : row.threshold) << row.name << ": " << septest::describe(r);
      (std::isinf(r.ub) ? twoNode : flowBalance) += 1;
    }
    EXPECT_EQ(twoNode, row.twoNode) << row.name;
    EXPECT_EQ(flowBalance, row.flowBalance) << row.name;
    // Without the threshold the same object returns exactly the rows it passed over.
    params.mipSmallrowviolation = 0.0;
    EXPECT_EQ(sep.separation(p, kNaN, false).size(), 3u - rows.size()) << row.name;
  }
  params.mipSmallrowviolation = 0.0;
}

TEST(SepFlow, ArcsHiddenBeforeConstructionAreLeftOut) {
  Quiet quiet;
  // Square 0 - 1 - 2 - 3 - 0, root 0, terminal 2. The edge 1 - 2 is hidden (as bound-based
  // reduction does) after the columns were made: the flow graph and the cuts leave it out, and
  // the point is still read by column.
  Case c = makeCase(4, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 0, 1}}, {0, 2});
  vgraph::edge a12 = c.arc(1, 2);
  vgraph::edge a21 = c.arc(2, 1);
  c.g->graph.hideEdge(a12);
  c.g->graph.hideEdge(a21);
  std::vector<double> p = c.zero();
  p[static_cast<std::size_t>(c.g->xVars[a12])] = 1.0;  // value on a hidden arc: not in the graph
  p[static_cast<std::size_t>(c.x(0, 1))] = 1.0;
  p[static_cast<std::size_t>(c.y(1))] = 1.0;
  p[static_cast<std::size_t>(c.y(2))] = 1.0;
  PCSTPSepFlow sep(*c.solver, c.g, true);
  EXPECT_EQ(sep.flowArcCount(), 6);
  const auto rows = sep.separation(p, kNaN, false);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(isCut(c, rows[0], {{3, 2}}, 2)) << septest::describe(rows[0]);
  for (STPCut* cut : sep.getPoolCuts()) delete cut;
  c.g->graph.restoreAllEdges();
}

}  // namespace

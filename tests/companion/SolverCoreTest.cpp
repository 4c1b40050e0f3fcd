// The companion solver's procedural core: the reader, the log reduction, the node model, the
// connectivity cuts and their pools, the local-branching improvement rule, and whole runs
// checked against Dreyfus-Wagner.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "companion/Companion.h"
#include "tests/support/DreyfusWagner.h"

namespace stein {
namespace {

// A file in the test's scratch folder, removed at the end.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& text) {
    path_ = (std::filesystem::temp_directory_path() /
             ("companion-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) + ".stp"))
                .string();
    std::ofstream(path_) << text;
  }
  ~ScratchFile() { std::filesystem::remove(path_); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
  static inline int counter_ = 0;
};

steiner_graph readText(const std::string& text) {
  ScratchFile file(text);
  steiner_graph g;
  read_steinlib_file(file.path(), &g);
  return g;
}

TEST(CompanionLog, CleanupSortsAndKeepsStrictImprovements) {
  struct Case {
    std::vector<slog_pair> in;
    std::vector<slog_pair> out;
  };
  const std::vector<Case> cases = {
      {{{3, 10}, {1, 12}, {2, 12.00005}, {4, 9.99995}}, {{1, 12}, {3, 10}}},
      {{}, {}},
      {{{5, 7}}, {{5, 7}}},
      {{{1, 5}, {2, 6}, {3, 4}}, {{1, 5}, {3, 4}}},
      {{{1e20, 1e20}}, {{1e20, 1e20}}},
  };
  for (const Case& c : cases) {
    std::vector<slog_pair> log = c.in;
    slog_cleanup(log);
    ASSERT_EQ(log.size(), c.out.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
      EXPECT_DOUBLE_EQ(log[i].time, c.out[i].time);
      EXPECT_DOUBLE_EQ(log[i].value, c.out[i].value);
    }
  }
}

TEST(CompanionReader, CostsPrizesAndTerminalLines) {
  struct Case {
    const char* text;
    double shift;
    std::vector<double> prize;
    std::vector<int> terminal;
  };
  const std::vector<Case> cases = {
      // Uniform costs keep the file's prizes; T with a value is a prize, not a terminal.
      {"E 1 2 7\nE 2 3 7\nT 1\nT 2 2.5\nTP 3 1.5\n", 7, {0, 2.5, 1.5}, {1, 0, 0}},
      // 5 and 5.00005 differ: blurred (costs 1e-5 apart are no rounding).
      {"E 1 2 5\nE 2 3 5.00005\nT 3\n", 0, {-5, -10.00005, -5.00005}, {0, 0, 1}},
      // One cost 7.5 blurs: shift 0, prizes minus the incident costs, file prizes dropped.
      {"E 1 2 7\nE 2 3 7.5\nT 1\nT 2 9\n", 0, {-7, -14.5, -7.5}, {1, 0, 0}},
      // All costs 0 (a re-weighted copy): never blurred.
      {"E 1 2 0\nE 2 3 0\nT 2 -4\n", 0, {0, -4, 0}, {0, 0, 0}},
      // Lines of other kinds change nothing; an isolated node named only on a T line is kept.
      {"\nE\nEND\nEdges 3\nTerminals 1\nE 1 2 1\nT 4\n", 1, {0, 0, 0, 0}, {0, 0, 0, 1}},
      // No edge: one node.
      {"SECTION Graph\nEND\n", 0, {0}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const steiner_graph g = readText(c.text);
    EXPECT_DOUBLE_EQ(g.shift, c.shift);
    ASSERT_EQ(g.n_nodes, static_cast<int>(c.prize.size()));
    EXPECT_EQ(g.n_true_nodes, g.n_nodes);
    for (int v = 0; v < g.n_nodes; ++v) {
      EXPECT_DOUBLE_EQ(g.prize[v], c.prize[v]) << v;
      EXPECT_EQ(g.terminal[v], c.terminal[v]) << v;
    }
  }
}

TEST(CompanionReader, ForwardStarNewestFirstAndBadFilesThrow) {
  const steiner_graph g = readText("E 1 2 1\nE 1 3 1\n");
  ASSERT_EQ(g.n_arcs, 4);
  // Node 0's out-arcs: 2 (0->2) then 0 (0->1).
  EXPECT_EQ(g.first_out[0], 2);
  EXPECT_EQ(g.next_out[2], 0);
  EXPECT_EQ(g.next_out[0], -1);
  EXPECT_EQ(g.arc_head[1], 0);

  for (const char* bad : {"E 0 2 1\n", "E 1 2 1\nT 0\n", "E -3 1 1\n"}) {
    ScratchFile file(bad);
    steiner_graph h;
    EXPECT_THROW(read_steinlib_file(file.path(), &h), CompanionError) << bad;
  }
  steiner_graph h;
  EXPECT_THROW(read_steinlib_file("/nonexistent/companion.stp", &h), CompanionError);
}

TEST(CompanionGraph, ComponentsOfTheSupport) {
  const steiner_graph g = readText("E 1 2 1\nE 2 3 1\n");
  std::vector<int> comp(3);
  struct Case {
    std::vector<double> x;
    int k;
  };
  for (const Case& c : std::vector<Case>{{{0.1, 0.1, 0.1}, 0},
                                         {{0.11, 0.11, 0}, 1},
                                         {{0.11, 0, 0.11}, 2},
                                         {{1, 1, 1}, 1}}) {
    EXPECT_EQ(connected_components(&g, c.x.data(), comp.data()), c.k);
  }
}

TEST(CompanionLevels, TableAndUnsupportedLevel) {
  instance inst;
  define_heu_levels(4, &inst);
  EXPECT_EQ(inst.heu_levels[0], 99999);
  EXPECT_EQ(inst.heu_levels[4], 20);
  define_heu_levels(6, &inst);
  EXPECT_EQ(inst.heu_levels[7], 99999920);
  EXPECT_EQ(inst.heu_levels[0], 0);
  EXPECT_THROW(define_heu_levels(7, &inst), CompanionError);
  EXPECT_THROW(define_heu_levels(-1, &inst), CompanionError);
}

TEST(CompanionLocalBranching, ImprovementRuleOnWholeNumbers) {
  struct Case {
    double old, now;
    bool improved;
  };
  for (const Case& c : std::vector<Case>{{100.0, 99.5, false},
                                         {100, 99, true},
                                         {1e20, 5, false},
                                         {5, 2e20, false},
                                         {3e9, 2e9, true},   // beyond 32 bits: no overflow
                                         {-10, -11, true},
                                         {20000, 19999, false}}) {
    EXPECT_EQ(lb_improvement(c.old, c.now), c.improved) << c.old << " -> " << c.now;
  }
}

// The model of a file, built in an engine of its own.
struct ModelFixture {
  instance inst;
  cpxenv* env = nullptr;
  cpxlp* lp = nullptr;
  explicit ModelFixture(const std::string& text, int threads = 1) {
    inst.graph = readText(text);
    inst.num_threads = threads;
    inst.start_time = second();
    inst.time_limit = 60;
    inst.best_x.assign(2 * inst.graph.n_nodes + 1, 0.0);
    inst.cut_pools.assign(threads, cut_pool{});
    for (cut_pool& p : inst.cut_pools) {
      p.capacity = inst.graph.n_nodes * 10000;
      p.slot_x.assign(2 * inst.graph.n_nodes + 1, 0.0);
    }
    int status = 0;
    env = mip::mipc_open_env(&status);
    lp = mip::mipc_create_prob(env, &status, "steiner");
    build_model(&inst, env, lp);
    inst.ncols = mip::mipc_get_num_cols(env, lp);
  }
  ~ModelFixture() {
    mip::mipc_free_prob(env, &lp);
    mip::mipc_close_env(&env);
  }
  std::vector<double> row(int r) {
    const int n = inst.ncols;
    std::vector<int> beg(1), ind(n);
    std::vector<double> val(n), dense(n, 0.0);
    int nz = 0, surplus = 0;
    mip::mipc_get_rows(env, lp, &nz, beg.data(), ind.data(), val.data(), n, &surplus, r, r);
    for (int i = 0; i < nz; ++i) dense[ind[i]] = val[i];
    return dense;
  }
};

TEST(CompanionNodeModel, ColumnsDegreeRowsAndProfitableNeighbours) {
  {
    // Path 1-2-3, terminals 1 and 3, cost 1.
    ModelFixture f("E 1 2 1\nE 2 3 1\nT 1\nT 3\n");
    ASSERT_EQ(f.inst.ncols, 4);
    std::vector<double> obj(4), lb(4);
    mip::mipc_get_obj(f.env, f.lp, obj.data(), 0, 3);
    mip::mipc_get_lb(f.env, f.lp, lb.data(), 0, 3);
    EXPECT_EQ(obj, (std::vector<double>{1, 1, 1, -1}));
    EXPECT_EQ(lb, (std::vector<double>{1, 0, 1, 1}));
    ASSERT_EQ(mip::mipc_get_num_rows(f.env, f.lp), 3);
    EXPECT_EQ(f.row(0), (std::vector<double>{-1, 1, 0, 0}));
    EXPECT_EQ(f.row(1), (std::vector<double>{1, -2, 1, 0}));
    EXPECT_EQ(f.row(2), (std::vector<double>{0, 1, -1, 0}));
  }
  {
    // Node 2 with prize 1.5 > c: coefficient -1 and one 'L' row per neighbour.
    ModelFixture f("E 1 2 1\nE 2 3 1\nT 1\nT 3\nT 2 1.5\n");
    ASSERT_EQ(mip::mipc_get_num_rows(f.env, f.lp), 5);
    EXPECT_EQ(f.row(1)[1], -1);
    std::vector<char> sense(5);
    mip::mipc_get_sense(f.env, f.lp, sense.data(), 0, 4);
    EXPECT_EQ(sense[3], 'L');
    EXPECT_EQ(f.row(3), (std::vector<double>{1, -1, 0, 0}));
    EXPECT_EQ(f.row(4), (std::vector<double>{0, -1, 1, 0}));
  }
  {
    // Prize 1.00005 is above c, if only just: as a leaf it pays for its edge, so -1 and its 'L'
    // rows; a prize of exactly c keeps -2 and no 'L' rows.
    ModelFixture f("E 1 2 1\nE 2 3 1\nT 1\nT 3\nT 2 1.00005\n");
    EXPECT_EQ(mip::mipc_get_num_rows(f.env, f.lp), 5);
    EXPECT_EQ(f.row(1)[1], -1);
    ModelFixture equal("E 1 2 1\nE 2 3 1\nT 1\nT 3\nT 2 1\n");
    EXPECT_EQ(mip::mipc_get_num_rows(equal.env, equal.lp), 3);
    EXPECT_EQ(equal.row(1)[1], -2);
  }
}

TEST(CompanionCuts, SeparatorsOfTheComponentsArePooled) {
  // Triangles {1, 2, 3} and {5, 6, 7} joined by 3-4-5, terminals 1 and 5: the two triangles
  // satisfy every degree row but are two components, each cut off by y_4 >= 1.
  ModelFixture f("E 1 2 1\nE 2 3 1\nE 1 3 1\nE 3 4 1\nE 4 5 1\nE 5 6 1\nE 6 7 1\nE 5 7 1\nT 1\nT 5\n");
  install_callbacks(f.env, f.lp, &f.inst);
  mip_timelimit(f.env, 1e20, &f.inst);
  // The disconnected candidate comes first, as a start.
  const int ind[] = {0, 1, 2, 3, 4, 5, 6, 7};
  const double start[] = {1, 1, 1, 0, 1, 1, 1, 1};
  const int beg = 0;
  ASSERT_EQ(mip::mipc_add_mipstarts(f.env, f.lp, 1, 8, &beg, ind, start, nullptr, nullptr), 0);
  mip_optimize(f.env, f.lp);
  ASSERT_TRUE(mip_solution_available(f.env, f.lp));
  EXPECT_DOUBLE_EQ(mip_value(f.env, f.lp), 3.0);
  const cut_pool& pool = f.inst.cut_pools[0];
  ASSERT_GE(pool.used, 8);
  const std::vector<int> first(pool.store.begin(), pool.store.begin() + 8);
  EXPECT_EQ(first, (std::vector<int>{0, 4, 3, -1, 4, 0, 3, -1}));
  // The connected candidates went to the thread's slot.
  EXPECT_DOUBLE_EQ(pool.slot_value, 3.0);
  EXPECT_FALSE(pool.slot_history.empty());
  // The pool becomes model rows (y_4 >= 1) and is emptied.
  const int rows = mip::mipc_get_num_rows(f.env, f.lp);
  const int records = load_pool_cuts(f.env, f.lp, &f.inst);
  EXPECT_GE(records, 2);
  EXPECT_EQ(f.inst.cut_pools[0].used, 0);
  EXPECT_EQ(f.row(rows), (std::vector<double>{0, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(load_pool_cuts(f.env, f.lp, &f.inst), 0);
}

TEST(CompanionCuts, SeparatorMinimisationLiftingAndPoolBoundary) {
  // Star centre 1 with leaves 2, 3, 4 and a path 4-5: from f = 5 only 4 is reached.
  ModelFixture f("E 1 2 1\nE 1 3 1\nE 1 4 1\nE 4 5 1\nT 5\n");
  int S[8] = {1, 2, 3};
  int m = 3;
  EXPECT_EQ(make_separator_minimal(0, 4, &m, S, &f.inst), 2);
  ASSERT_EQ(m, 1);
  EXPECT_EQ(S[0], 3);
  double coef[8] = {1};
  double rhs = -1;
  do_lift_separator(0, 4, &m, S, coef, &rhs, &f.inst);  // 0 free, 4 a terminal
  EXPECT_EQ(m, 2);
  EXPECT_EQ(S[1], 0);
  EXPECT_EQ(coef[1], -1);
  EXPECT_EQ(rhs, 0);

  cut_pool pool;
  pool.capacity = 20;
  const int sep[3] = {7, 8, 9};
  pool.used = 20 - 3 - 4;  // exactly at the refusal point
  EXPECT_EQ(add_pool_cuts(1, 2, 3, sep, &pool), 1);
  pool.used = 20 - 3 - 5;
  EXPECT_EQ(add_pool_cuts(1, 2, 3, sep, &pool), 0);
  EXPECT_EQ(pool.used, 20 - 3 - 5 + 6);
  EXPECT_LE(pool.store.size(), 20u);  // grown on demand, never past the capacity
}

TEST(CompanionLocalBranching, NoIncumbentLeavesTheModelAlone) {
  ModelFixture f("E 1 2 1\nE 2 3 1\nT 1\nT 3\n");
  const int rows = mip::mipc_get_num_rows(f.env, f.lp);
  EXPECT_EQ(local_branching(f.env, f.lp, nullptr, -1, 10, 1, &f.inst), -1);
  EXPECT_EQ(mip::mipc_get_num_rows(f.env, f.lp), rows);
  // Around a centre with k = 0 every chosen node stays; the row is removed afterwards.
  install_callbacks(f.env, f.lp, &f.inst);
  mip_timelimit(f.env, 1e20, &f.inst);
  std::vector<double> centre = {1, 1, 1, 1};
  EXPECT_EQ(local_branching(f.env, f.lp, centre.data(), -1, 0, 1, &f.inst), 0);
  EXPECT_EQ(mip::mipc_get_num_rows(f.env, f.lp), rows);
  EXPECT_DOUBLE_EQ(mip_value(f.env, f.lp), 2.0);
}

TEST(CompanionSetCoverRounds, RoundsCompleteACoverAndRestoreTheCutoff) {
  // Two triangles joined by 3-4-5, terminals 1 and 5: the best tree is 1-3-4-5 (value 3). The
  // first round's model has no cut yet, so its covering rows are the terminals' degree rows; the
  // engine completes the thinned cover and its cuts join the model.
  ModelFixture f("E 1 2 1\nE 2 3 1\nE 1 3 1\nE 3 4 1\nE 4 5 1\nE 5 6 1\nE 6 7 1\nE 5 7 1\nT 1\nT 5\n");
  f.inst.time_limit = 20;
  f.inst.heu_levels[7] = 3;
  srand(7);
  mip::mipc_set_dbl_param(f.env, mip::MIPC_CUTUP, 1e30);
  const int rows = mip::mipc_get_num_rows(f.env, f.lp);
  do_cft_heuristic(f.env, f.lp, &f.inst);
  // A completed cover is a connected node set: it holds 1, 3, 4 and 5, and its value is its
  // node count minus one (the thinned cover may keep a needless node, so not always 3).
  double chosen = 0;
  for (int v = 0; v < 7; ++v) chosen += f.inst.best_x[v];
  for (int v : {0, 2, 3, 4}) EXPECT_DOUBLE_EQ(f.inst.best_x[v], 1.0) << v + 1;
  EXPECT_DOUBLE_EQ(f.inst.best_value, chosen - 1);
  EXPECT_GT(mip::mipc_get_num_rows(f.env, f.lp), rows);        // the pooled cuts were loaded
  double cutup = 0;
  mip::mipc_get_dbl_param(f.env, mip::MIPC_CUTUP, &cutup);
  EXPECT_EQ(cutup, 1e30);

  // A passed deadline: no round runs, the model and the cutoff stay.
  ModelFixture late("E 1 2 1\nE 2 3 1\nT 1\nT 3\n");
  late.inst.time_limit = -1;
  late.inst.heu_levels[7] = 3;
  mip::mipc_set_dbl_param(late.env, mip::MIPC_CUTUP, 5.0);
  const int lateRows = mip::mipc_get_num_rows(late.env, late.lp);
  do_cft_heuristic(late.env, late.lp, &late.inst);
  EXPECT_EQ(late.inst.best_value, 1e20);
  EXPECT_EQ(mip::mipc_get_num_rows(late.env, late.lp), lateRows);
  mip::mipc_get_dbl_param(late.env, mip::MIPC_CUTUP, &cutup);
  EXPECT_EQ(cutup, 5.0);
}

// A whole run of every level on random uniform graphs: the value is the Dreyfus-Wagner optimum,
// the nodes form it, and the bound does not exceed it.
TEST(CompanionDriver, EveryLevelFindsTheOptimumOfUniformGraphs) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3; ++round) {
    const int n = 9;
    std::vector<std::tuple<int, int, double>> edges;
    std::string text;
    for (int v = 1; v < n; ++v) {
      const int u = static_cast<int>(rng() % v);
      edges.emplace_back(u, v, 2.0);
    }
    for (int extra = 0; extra < 6; ++extra) {
      const int u = static_cast<int>(rng() % n), v = static_cast<int>(rng() % n);
      if (u != v) edges.emplace_back(u, v, 2.0);
    }
    for (const auto& [u, v, c] : edges) text += "E " + std::to_string(u + 1) + " " + std::to_string(v + 1) + " 2\n";
    const std::vector<int> terminals = {0, 4, 8, static_cast<int>(rng() % n)};
    for (int t : terminals) text += "T " + std::to_string(t + 1) + "\n";
    const double optimum = vtest::dreyfusWagner(n, edges, terminals);
    ScratchFile file(text);
    for (int level = 0; level <= 6; ++level) {
      SCOPED_TRACE("round " + std::to_string(round) + " level " + std::to_string(level));
      double value = 0, bound = 0, timeToOpt = 0;
      std::vector<int> nodes;
      std::vector<slog_pair> log;
      // Level 4 restarts local branching and level 6 runs set-covering rounds until the
      // deadline, so they get a short one and need not prove anything.
      const bool untilDeadline = level == 4 || level == 6;
      const double budget = untilDeadline ? 1.5 : 30.0;
      steiner_driver(file.path(), nullptr, 0.0, budget, 1, 3, level, &value, nodes, log, &bound, &timeToOpt);
      EXPECT_DOUBLE_EQ(value, optimum);
      EXPECT_LE(bound, optimum + 1e-6);
      if (!untilDeadline) {
        EXPECT_GE(timeToOpt, 0.0);
      }
      EXPECT_EQ(static_cast<double>(nodes.size() - 1) * 2.0, optimum);
      ASSERT_FALSE(log.empty());
      EXPECT_DOUBLE_EQ(log.back().value, optimum);
    }
  }
}

TEST(CompanionDriver, PassedDeadlineFindsNothing) {
  ScratchFile file("E 1 2 1\nE 2 3 1\nT 1\nT 3\n");
  double value = 0, bound = 0, timeToOpt = 0;
  std::vector<int> nodes;
  std::vector<slog_pair> log;
  steiner_driver(file.path(), nullptr, 5.0, -1.0, 1, 0, 0, &value, nodes, log, &bound, &timeToOpt);
  EXPECT_EQ(value, 1e20);
  EXPECT_TRUE(nodes.empty());
  EXPECT_EQ(timeToOpt, -1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].time, 1e20);
}

}  // namespace
}  // namespace stein

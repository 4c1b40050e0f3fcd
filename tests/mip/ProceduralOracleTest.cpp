// The procedural interface: model building and the index-range queries, parameters, the lazy
// callback on a node-only Steiner model checked against Dreyfus-Wagner, and the incumbent and
// start rules the companion solver relies on.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mip/Procedural.h"
#include "tests/support/DreyfusWagner.h"

namespace mip {
namespace {

// One environment and one problem, closed at the end of the test.
struct Fixture {
  MipcEnv* env = nullptr;
  MipcProb* lp = nullptr;
  Fixture() {
    int status = -1;
    env = mipc_open_env(&status);
    EXPECT_EQ(status, 0);
    lp = mipc_create_prob(env, &status, "steiner");
    EXPECT_EQ(status, 0);
  }
  ~Fixture() {
    EXPECT_EQ(mipc_free_prob(env, &lp), 0);
    EXPECT_EQ(mipc_close_env(&env), 0);
    EXPECT_EQ(env, nullptr);
  }
};

TEST(Procedural, BuildAndQueryByRange) {
  Fixture f;
  const double obj[] = {1, 2, 3, 4};
  const double lb[] = {0, 0, 1, -5};
  const double ub[] = {1, 1, 1, 1e20};
  const char ctype[] = {'B', 'B', 'B', 'C'};
  ASSERT_EQ(mipc_new_cols(f.env, f.lp, 4, obj, lb, ub, ctype, nullptr), 0);
  // Empty rows filled coefficient by coefficient in scrambled order; the last write wins.
  const double rhs[] = {1, 2, 0};
  const char sense[] = {'G', 'L', 'E'};
  ASSERT_EQ(mipc_new_rows(f.env, f.lp, 3, rhs, sense, nullptr, nullptr), 0);
  EXPECT_EQ(mipc_chg_coef(f.env, f.lp, 0, 3, 7), 0);
  EXPECT_EQ(mipc_chg_coef(f.env, f.lp, 0, 1, 1), 0);
  EXPECT_EQ(mipc_chg_coef(f.env, f.lp, 0, 3, 1), 0);
  EXPECT_EQ(mipc_chg_coef(f.env, f.lp, 0, 0, -1), 0);
  EXPECT_EQ(mipc_chg_coef(f.env, f.lp, 2, 2, 5), 0);
  EXPECT_EQ(mipc_chg_coef(f.env, f.lp, 2, 0, 2), 0);
  EXPECT_EQ(mipc_chg_coef(f.env, f.lp, 9, 0, 2), MIPC_ERR_INDEX_RANGE);
  // A shuffled row appended with a name; the row after it is a range.
  const int beg[] = {0};
  const int ind[] = {3, 0, 2};
  const double val[] = {1, 1, 1};
  const double rhs2[] = {2};
  const char sense2[] = {'L'};
  char name[] = "x(3,4)";
  char* names[] = {name};
  ASSERT_EQ(mipc_add_rows(f.env, f.lp, 0, 1, 3, rhs2, sense2, beg, ind, val, nullptr, names), 0);
  const double rng[] = {-3};
  const double rhs3[] = {4};
  const char sense3[] = {'R'};
  ASSERT_EQ(mipc_new_rows(f.env, f.lp, 1, rhs3, sense3, rng, nullptr), 0);

  EXPECT_EQ(mipc_get_num_cols(f.env, f.lp), 4);
  EXPECT_EQ(mipc_get_num_rows(f.env, f.lp), 5);
  EXPECT_EQ(mipc_get_num_nz(f.env, f.lp), 8);
  EXPECT_EQ(mipc_get_objsen(f.env, f.lp), MIPC_MIN);
  char types[4];
  ASSERT_EQ(mipc_get_ctype(f.env, f.lp, types, 0, 3), 0);
  EXPECT_EQ(std::string(types, 4), "BBBC");
  double v[5];
  ASSERT_EQ(mipc_get_ub(f.env, f.lp, v, 2, 3), 0);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 1e20);
  char senses[5];
  ASSERT_EQ(mipc_get_sense(f.env, f.lp, senses, 0, 4), 0);
  EXPECT_EQ(std::string(senses, 5), "GLELR");
  ASSERT_EQ(mipc_get_rhs(f.env, f.lp, v, 0, 4), 0);
  EXPECT_EQ(std::vector<double>(v, v + 5), (std::vector<double>{1, 2, 0, 2, 1}));

  // Rows come back sorted by column; too little space reports the shortfall.
  int nz = -1, surplus = 0;
  int rbeg[5], rind[8];
  double rval[8];
  EXPECT_EQ(mipc_get_rows(f.env, f.lp, &nz, rbeg, rind, rval, 4, &surplus, 0, 3), MIPC_ERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -4);
  ASSERT_EQ(mipc_get_rows(f.env, f.lp, &nz, rbeg, rind, rval, 8, &surplus, 0, 3), 0);
  EXPECT_EQ(nz, 8);
  EXPECT_EQ(surplus, 0);
  EXPECT_EQ(std::vector<int>(rbeg, rbeg + 4), (std::vector<int>{0, 3, 3, 5}));
  EXPECT_EQ(std::vector<int>(rind, rind + 8), (std::vector<int>{0, 1, 3, 0, 2, 0, 2, 3}));
  EXPECT_EQ(std::vector<double>(rval, rval + 8), (std::vector<double>{-1, 1, 1, 2, 5, 1, 1, 1}));
  // Columns come back sorted by row.
  int cbeg[2], cind[8];
  double cval[8];
  ASSERT_EQ(mipc_get_cols(f.env, f.lp, &nz, cbeg, cind, cval, 8, &surplus, 0, 1), 0);
  EXPECT_EQ(nz, 4);
  EXPECT_EQ(std::vector<int>(cbeg, cbeg + 2), (std::vector<int>{0, 3}));
  EXPECT_EQ(std::vector<int>(cind, cind + 4), (std::vector<int>{0, 2, 3, 0}));

  // Names: one named row among unnamed ones needs space for every row.
  char* rowNames[5];
  char store[64];
  EXPECT_EQ(mipc_get_row_name(f.env, f.lp, rowNames, nullptr, 0, &surplus, 0, 4), MIPC_ERR_NEGATIVE_SURPLUS);
  EXPECT_EQ(surplus, -11);
  ASSERT_EQ(mipc_get_row_name(f.env, f.lp, rowNames, store, 11, &surplus, 0, 4), 0);
  EXPECT_STREQ(rowNames[3], "x(3,4)");
  EXPECT_STREQ(rowNames[0], "");
  // Without names no space is asked for.
  ASSERT_EQ(mipc_get_row_name(f.env, f.lp, rowNames, nullptr, 0, &surplus, 0, 2), 0);
  EXPECT_EQ(surplus, 0);

  // Deleting the last row, then the right-hand side and objective through index -1.
  ASSERT_EQ(mipc_del_rows(f.env, f.lp, 4, 4), 0);
  EXPECT_EQ(mipc_get_num_rows(f.env, f.lp), 4);
  ASSERT_EQ(mipc_chg_coef(f.env, f.lp, 1, -1, 6), 0);
  ASSERT_EQ(mipc_chg_coef(f.env, f.lp, -1, 2, 9), 0);
  ASSERT_EQ(mipc_get_rhs(f.env, f.lp, v, 1, 1), 0);
  EXPECT_EQ(v[0], 6);
  ASSERT_EQ(mipc_get_obj(f.env, f.lp, v, 0, 3), 0);
  EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double>{1, 2, 9, 4}));
  EXPECT_EQ(mipc_get_lb(f.env, f.lp, v, 2, 4), MIPC_ERR_INDEX_RANGE);
  EXPECT_EQ(mipc_del_rows(f.env, f.lp, 3, 4), MIPC_ERR_INDEX_RANGE);
}

TEST(Procedural, ParametersRoundTripAndErrors) {
  Fixture f;
  int iv = -1;
  double dv = -1;
  // A saved value written back restores the setting.
  ASSERT_EQ(mipc_get_int_param(f.env, MIPC_NODELIM, &iv), 0);
  const int saved = iv;
  ASSERT_EQ(mipc_set_int_param(f.env, MIPC_NODELIM, 0), 0);
  ASSERT_EQ(mipc_set_int_param(f.env, MIPC_NODELIM, saved), 0);
  ASSERT_EQ(mipc_get_int_param(f.env, MIPC_NODELIM, &iv), 0);
  EXPECT_EQ(iv, saved);
  // Huge limits are accepted; accepted-only settings are held.
  EXPECT_EQ(mipc_set_dbl_param(f.env, MIPC_DETTILIM, 1e20 * 1000), 0);
  EXPECT_EQ(mipc_set_int_param(f.env, MIPC_REDUCE, 1), 0);
  ASSERT_EQ(mipc_get_int_param(f.env, MIPC_REDUCE, &iv), 0);
  EXPECT_EQ(iv, 1);
  ASSERT_EQ(mipc_get_dbl_param(f.env, MIPC_EPGAP, &dv), 0);
  EXPECT_GT(dv, 0);
  // Unknown ids and int/double mix-ups are refused.
  EXPECT_EQ(mipc_set_int_param(f.env, 99999, 1), MIPC_ERR_BAD_PARAM);
  EXPECT_EQ(mipc_set_int_param(f.env, MIPC_TILIM, 1), MIPC_ERR_BAD_PARAM);
  EXPECT_EQ(mipc_get_dbl_param(f.env, MIPC_THREADS, &dv), MIPC_ERR_BAD_PARAM);
  int cores = 0;
  ASSERT_EQ(mipc_get_num_cores(f.env, &cores), 0);
  EXPECT_GE(cores, 1);
  EXPECT_NE(std::string(mipc_version(f.env)).find("CLP"), std::string::npos);
  // Every error text ends with a newline; unknown codes have none.
  char buf[MIPC_MESSAGE_BUFSIZE];
  for (int code : {MIPC_ERR_NULL_POINTER, MIPC_ERR_NO_SOLUTION, MIPC_ERR_ENGINE, MIPC_ERR_CALLBACK}) {
    ASSERT_EQ(mipc_error_string(f.env, code, buf), buf);
    const std::string text = buf;
    EXPECT_EQ(text.back(), '\n');
  }
  EXPECT_EQ(mipc_error_string(nullptr, 0, buf), nullptr);
}

// ---------------------------------------------------------------- node-only Steiner model

// Graph with unit edge costs. The model has one binary per node (terminals fixed to 1) and a
// continuous column fixed at 1 carrying the constant: objective |Y| - 1, the tree's edge count.
struct NodeModel {
  int n = 0;
  std::vector<std::vector<int>> adj;
  std::vector<int> terminals;
  std::mutex mutex;
  std::set<int> threadsSeen;
  std::atomic<int> calls{0}, cutsAdded{0};
  int threads = 1;
  bool badThread = false;
};

// Components of the chosen nodes; for every component without all terminals a node separator
// row: the neighbours of the component must hold a chosen node when a node of it is chosen.
int lazyConnectivity(MipcEnv* env, void* cbdata, int wherefrom, void* cbhandle, int* useraction) {
  auto* g = static_cast<NodeModel*>(cbhandle);
  ++g->calls;
  int thread = -1;
  if (mipc_cb_info(env, cbdata, wherefrom, MIPC_CB_INFO_MY_THREAD_NUM, &thread) != 0) return 1;
  {
    std::lock_guard<std::mutex> lock(g->mutex);
    g->threadsSeen.insert(thread);
    if (thread < 0 || thread >= g->threads) g->badThread = true;
  }
  std::vector<double> x(g->n + 1);
  if (mipc_cb_node_x(env, cbdata, wherefrom, x.data(), 0, g->n) != 0) return 1;
  std::vector<int> comp(g->n, -1);
  int numComp = 0;
  for (int s = 0; s < g->n; ++s) {
    if (x[s] < 0.5 || comp[s] >= 0) continue;
    std::vector<int> stack{s};
    comp[s] = numComp;
    while (!stack.empty()) {
      int v = stack.back();
      stack.pop_back();
      for (int w : g->adj[v])
        if (x[w] > 0.5 && comp[w] < 0) comp[w] = numComp, stack.push_back(w);
    }
    ++numComp;
  }
  if (numComp <= 1) return 0;
  for (int c = 0; c < numComp; ++c) {
    std::vector<int> members;
    for (int v = 0; v < g->n; ++v)
      if (comp[v] == c) members.push_back(v);
    bool allTerminals = true;
    for (int t : g->terminals) allTerminals = allTerminals && comp[t] == c;
    if (allTerminals) continue;
    std::vector<char> inNeighbourhood(g->n, 0);
    std::vector<int> ind;
    std::vector<double> val;
    for (int v : members)
      for (int w : g->adj[v])
        if (comp[w] != c && !inNeighbourhood[w]) inNeighbourhood[w] = 1, ind.push_back(w), val.push_back(1);
    // sum(neighbours) - y_u >= 0 for one member u: valid because a terminal lies outside.
    ind.push_back(members.front());
    val.push_back(-1);
    if (mipc_cb_add_cut(env, cbdata, wherefrom, int(ind.size()), 0.0, 'G', ind.data(), val.data(),
                        MIPC_USECUT_PURGE) != 0)
      return 1;
    ++g->cutsAdded;
  }
  *useraction = MIPC_CB_SET;
  return 0;
}

void buildNodeModel(MipcEnv* env, MipcProb* lp, NodeModel& g) {
  std::vector<double> obj(g.n + 1, 1.0), lb(g.n + 1, 0.0), ub(g.n + 1, 1.0);
  std::vector<char> ctype(g.n + 1, 'B');
  for (int t : g.terminals) lb[t] = 1;
  obj[g.n] = -1, lb[g.n] = 1, ctype[g.n] = 'C';
  ASSERT_EQ(mipc_new_cols(env, lp, g.n + 1, obj.data(), lb.data(), ub.data(), ctype.data(), nullptr), 0);
  // A chosen node needs a chosen neighbour (rows built coefficient by coefficient).
  for (int v = 0; v < g.n; ++v) {
    const double rhs = 0;
    const char sense = 'G';
    ASSERT_EQ(mipc_new_rows(env, lp, 1, &rhs, &sense, nullptr, nullptr), 0);
    const int row = mipc_get_num_rows(env, lp) - 1;
    ASSERT_EQ(mipc_chg_coef(env, lp, row, v, -1), 0);
    for (int w : g.adj[v]) ASSERT_EQ(mipc_chg_coef(env, lp, row, w, 1), 0);
  }
}

void randomNodeModel(unsigned seed, NodeModel& g) {
  std::mt19937 rng(seed);
  g.n = 20 + int(rng() % 25);
  g.adj.resize(g.n);
  auto link = [&](int u, int v) {
    if (u == v) return;
    for (int w : g.adj[u])
      if (w == v) return;
    g.adj[u].push_back(v);
    g.adj[v].push_back(u);
  };
  for (int v = 1; v < g.n; ++v) link(v, int(rng() % v));  // connected
  for (int k = 0; k < g.n / 2; ++k) link(int(rng() % g.n), int(rng() % g.n));
  std::vector<int> nodes(g.n);
  std::iota(nodes.begin(), nodes.end(), 0);
  std::shuffle(nodes.begin(), nodes.end(), rng);
  g.terminals.assign(nodes.begin(), nodes.begin() + 3 + int(rng() % 4));
}

double unitOptimum(const NodeModel& g) {
  std::vector<std::tuple<int, int, double>> edges;
  for (int v = 0; v < g.n; ++v)
    for (int w : g.adj[v])
      if (v < w) edges.emplace_back(v, w, 1.0);
  return vtest::dreyfusWagner(g.n, edges, g.terminals);
}

TEST(Procedural, LazyCallbackNodeModelMatchesDreyfusWagner) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " threads " + std::to_string(threads));
      Fixture f;
      NodeModel g;
      randomNodeModel(seed, g);
      g.threads = threads;
      buildNodeModel(f.env, f.lp, g);
      ASSERT_EQ(mipc_set_int_param(f.env, MIPC_THREADS, threads), 0);
      ASSERT_EQ(mipc_set_dbl_param(f.env, MIPC_EPGAP, 0.0), 0);
      ASSERT_EQ(mipc_set_lazy_callback(f.env, lazyConnectivity, &g), 0);
      ASSERT_EQ(mipc_mip_opt(f.env, f.lp), 0);
      const int stat = mipc_get_stat(f.env, f.lp);
      EXPECT_TRUE(stat == MIPC_STAT_OPTIMAL || stat == MIPC_STAT_OPTIMAL_TOL) << stat;
      double value = -1, bound = -1;
      ASSERT_EQ(mipc_get_objval(f.env, f.lp, &value), 0);
      EXPECT_NEAR(value, unitOptimum(g), 1e-6);
      ASSERT_EQ(mipc_get_best_objval(f.env, f.lp, &bound), 0);
      EXPECT_NEAR(bound, value, 1e-6);
      EXPECT_FALSE(g.badThread);
      EXPECT_GT(g.calls.load(), 0);
      // The incumbent passed the callback: it is connected.
      std::vector<double> x(g.n + 1);
      ASSERT_EQ(mipc_get_x(f.env, f.lp, x.data(), 0, g.n), 0);
      int chosen = 0, reached = 0;
      std::vector<char> seen(g.n, 0);
      std::vector<int> stack{g.terminals.front()};
      seen[g.terminals.front()] = 1;
      while (!stack.empty()) {
        int v = stack.back();
        stack.pop_back();
        ++reached;
        for (int w : g.adj[v])
          if (x[w] > 0.5 && !seen[w]) seen[w] = 1, stack.push_back(w);
      }
      for (int v = 0; v < g.n; ++v) chosen += x[v] > 0.5;
      EXPECT_EQ(reached, chosen);
      EXPECT_EQ(chosen - 1, value);
    }
  }
}

// Several environments solve at once, each with several threads, as the companion's workers do.
TEST(Procedural, ConcurrentEnvironments) {
  constexpr int kWorkers = 4;
  std::vector<double> found(kWorkers, -1), expected(kWorkers, -2);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([w, &found, &expected] {
      NodeModel g;
      randomNodeModel(100 + w, g);
      g.threads = 2;
      expected[w] = unitOptimum(g);
      int status = 0;
      MipcEnv* env = mipc_open_env(&status);
      MipcProb* lp = mipc_create_prob(env, &status, "worker");
      buildNodeModel(env, lp, g);
      mipc_set_int_param(env, MIPC_THREADS, 2);
      mipc_set_dbl_param(env, MIPC_EPGAP, 0.0);
      mipc_set_lazy_callback(env, lazyConnectivity, &g);
      if (mipc_mip_opt(env, lp) == 0) mipc_get_objval(env, lp, &found[w]);
      mipc_free_prob(env, &lp);
      mipc_close_env(&env);
    });
  for (auto& t : workers) t.join();
  for (int w = 0; w < kWorkers; ++w) EXPECT_NEAR(found[w], expected[w], 1e-6) << "worker " << w;
}

// A start is accepted only through the callback; root-only reloads end on the solution limit; a
// model change drops the incumbent but not the starts; cutoff and objective difference refuse.
TEST(Procedural, StartsIncumbentAndLimits) {
  // Path 0-1-2-3 with terminals 0 and 3, plus a detour 0-4-5-6-3.
  NodeModel g;
  g.n = 7;
  g.adj = {{1, 4}, {0, 2}, {1, 3}, {2, 6}, {0, 5}, {4, 6}, {5, 3}};
  g.terminals = {0, 3};
  Fixture f;
  buildNodeModel(f.env, f.lp, g);
  ASSERT_EQ(mipc_set_lazy_callback(f.env, lazyConnectivity, &g), 0);
  ASSERT_EQ(mipc_get_num_mipstarts(f.env, f.lp), 0);
  double value = 0;
  EXPECT_EQ(mipc_get_objval(f.env, f.lp, &value), MIPC_ERR_NO_SOLUTION);

  auto addStart = [&](std::vector<double> y) {
    y.push_back(1.0);  // the constant column
    std::vector<int> ind(y.size());
    std::iota(ind.begin(), ind.end(), 0);
    const int beg = 0, effort = MIPC_START_SOLVEMIP;
    return mipc_add_mipstarts(f.env, f.lp, 1, int(y.size()), &beg, ind.data(), y.data(), &effort, nullptr);
  };
  ASSERT_EQ(mipc_set_int_param(f.env, MIPC_NODELIM, 0), 0);
  ASSERT_EQ(mipc_set_int_param(f.env, MIPC_INTSOLLIM, 1), 0);

  // The detour (value 4) is connected and is accepted as it is: solution limit at once.
  ASSERT_EQ(addStart({1, 0, 0, 1, 1, 1, 1}), 0);
  ASSERT_EQ(mipc_mip_opt(f.env, f.lp), 0);
  EXPECT_EQ(mipc_get_stat(f.env, f.lp), MIPC_STAT_SOL_LIM);
  ASSERT_EQ(mipc_get_objval(f.env, f.lp, &value), 0);
  EXPECT_EQ(value, 4);

  // A bound change leaves no incumbent; the start stays.
  const int col = 5;
  const char lu = 'U';
  const double one = 1;
  ASSERT_EQ(mipc_chg_bds(f.env, f.lp, 1, &col, &lu, &one), 0);
  EXPECT_EQ(mipc_get_objval(f.env, f.lp, &value), MIPC_ERR_NO_SOLUTION);
  EXPECT_EQ(mipc_get_best_objval(f.env, f.lp, &value), MIPC_ERR_NOT_AVAILABLE);
  EXPECT_EQ(mipc_get_num_mipstarts(f.env, f.lp), 1);

  // A cutoff below the start refuses it.
  ASSERT_EQ(mipc_set_dbl_param(f.env, MIPC_CUTUP, 3.5), 0);
  ASSERT_EQ(mipc_mip_opt(f.env, f.lp), 0);
  if (mipc_get_objval(f.env, f.lp, &value) == 0) {
    EXPECT_LE(value, 3.5);
  }
  ASSERT_EQ(mipc_set_dbl_param(f.env, MIPC_CUTUP, 1e75), 0);

  // Disconnected start (0 and 3 only, value 1): the callback sees it and cuts it off.
  ASSERT_EQ(mipc_del_mipstarts(f.env, f.lp, 0, mipc_get_num_mipstarts(f.env, f.lp) - 1), 0);
  EXPECT_EQ(mipc_get_num_mipstarts(f.env, f.lp), 0);
  ASSERT_EQ(addStart({1, 0, 0, 1, 0, 0, 0}), 0);
  ASSERT_EQ(mipc_chg_bds(f.env, f.lp, 1, &col, &lu, &one), 0);
  g.calls = 0;
  ASSERT_EQ(mipc_mip_opt(f.env, f.lp), 0);
  EXPECT_GT(g.calls.load(), 0);
  if (mipc_get_objval(f.env, f.lp, &value) == 0) {
    EXPECT_GT(value, 1.5);
  }

  // The full solve from there finds the path 0-1-2-3 (value 3).
  ASSERT_EQ(mipc_set_int_param(f.env, MIPC_NODELIM, INT_MAX), 0);
  ASSERT_EQ(mipc_set_int_param(f.env, MIPC_INTSOLLIM, INT_MAX), 0);
  ASSERT_EQ(mipc_mip_opt(f.env, f.lp), 0);
  EXPECT_EQ(mipc_get_stat(f.env, f.lp), MIPC_STAT_OPTIMAL);
  ASSERT_EQ(mipc_get_objval(f.env, f.lp, &value), 0);
  EXPECT_EQ(value, 3);

  // Crossed bounds are accepted and make the problem infeasible.
  const int c0 = 1;
  const char both[] = {'L', 'U'};
  const double lbub[] = {1, 0};
  const int cols[] = {c0, c0};
  ASSERT_EQ(mipc_chg_bds(f.env, f.lp, 2, cols, both, lbub), 0);
  ASSERT_EQ(mipc_mip_opt(f.env, f.lp), 0);
  EXPECT_EQ(mipc_get_stat(f.env, f.lp), MIPC_STAT_INFEASIBLE);
  EXPECT_EQ(mipc_get_objval(f.env, f.lp, &value), MIPC_ERR_NO_SOLUTION);
  EXPECT_EQ(mipc_get_best_objval(f.env, f.lp, &value), MIPC_ERR_NOT_AVAILABLE);
}

int failingCallback(MipcEnv*, void*, int, void*, int*) { return 1; }

TEST(Procedural, FailingCallbackStopsTheSolve) {
  NodeModel g;
  g.n = 3;
  g.adj = {{1}, {0, 2}, {1}};
  g.terminals = {0, 2};
  Fixture f;
  buildNodeModel(f.env, f.lp, g);
  ASSERT_EQ(mipc_set_lazy_callback(f.env, failingCallback, nullptr), 0);
  EXPECT_EQ(mipc_mip_opt(f.env, f.lp), MIPC_ERR_CALLBACK);
  // Removing the callback: the next solve is plain.
  ASSERT_EQ(mipc_set_lazy_callback(f.env, nullptr, nullptr), 0);
  MipcLazyCallback fn = failingCallback;
  void* handle = &g;
  ASSERT_EQ(mipc_get_lazy_callback(f.env, &fn, &handle), 0);
  EXPECT_EQ(fn, nullptr);
  EXPECT_EQ(handle, nullptr);
  ASSERT_EQ(mipc_mip_opt(f.env, f.lp), 0);
  double value = 0;
  ASSERT_EQ(mipc_get_objval(f.env, f.lp, &value), 0);
  EXPECT_EQ(value, 2);
}

}  // namespace
}  // namespace mip

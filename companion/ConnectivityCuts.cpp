// Lazy connectivity cuts of the node model. Every integer candidate is split into the
// components of its support; for each component a node-separator cut between its best node g
// and the best node f outside it is added (sum of y over S >= y_g + y_f - 1, ends that are
// terminals lifted into the right-hand side), with S reduced to the separator nodes that f
// reaches. Each cut is also stored in the pool of the engine thread that found it, so the
// solve's own thread can later turn the pools into model rows. A connected candidate goes to the
// thread's incumbent slot.
#include <algorithm>
#include <vector>

#include "companion/Companion.h"
#include "companion/HostCallback.h"

namespace stein {

using namespace mip;

namespace {

cut_pool* pool_of(instance* inst, int t) {
  if (t < 0 || t >= static_cast<int>(inst->cut_pools.size())) return nullptr;
  return &inst->cut_pools[t];
}

}  // namespace

int lazy_connectivity_callback(cpxenv* env, void* cbdata, int wherefrom, void* cbhandle,
                               int* useraction) {
  auto* inst = static_cast<instance*>(cbhandle);
  *useraction = MIPC_CB_DEFAULT;
  std::vector<double> x(inst->ncols);
  if (mipc_cb_node_x(env, cbdata, wherefrom, x.data(), 0, inst->ncols - 1)) print_error(" wrong CPXgetcallbacknodex ??");
  const int k = add_connectivity_cuts(x.data(), env, cbdata, wherefrom, inst);
  double objective = 1e20;
  if (mipc_cb_node_objval(env, cbdata, wherefrom, &objective)) objective = 1e20;
  double time = second() - inst->start_time;
  if (k >= 1) {
    *useraction = MIPC_CB_SET;
    if (inst->cb_data) my_heuristic_callback(inst->cb_data, inst, 3, &objective, &time, x.data());
    return 0;
  }
  int t = 0;
  if (mipc_cb_info(env, cbdata, wherefrom, MIPC_CB_INFO_MY_THREAD_NUM, &t)) t = 0;
  if (inst->cb_data) my_heuristic_callback(inst->cb_data, inst, 2, &objective, &time, x.data());
  cut_pool* pool = pool_of(inst, t);
  if (pool && objective < pool->slot_value - 1e-4) {
    pool->slot_value = objective;
    pool->slot_time = time;
    std::copy(x.begin(), x.end(), pool->slot_x.begin());
    slog_update(inst, t, objective, time, x.data());
  }
  return 0;
}

int add_connectivity_cuts(const double* x, cpxenv* env, void* cbdata, int wherefrom,
                          instance* inst) {
  const steiner_graph& g = inst->graph;
  const int n = g.n_nodes;
  int t = 0;
  if (mipc_cb_info(env, cbdata, wherefrom, MIPC_CB_INFO_MY_THREAD_NUM, &t)) t = 0;
  const bool noise = t == 0;
  std::vector<int> comp(n);
  const int ncomp = connected_components(&g, x, comp.data());
  if (ncomp < 2) return 0;

  // Scores of the support nodes (one noise draw per scored node, in index order).
  std::vector<double> score(n, -1e30);
  for (int v = 0; v < n; ++v) {
    if (x[v] < 1e-4) continue;
    score[v] = 1e6 * (g.terminal[v] ? 1 : 0) + 1e5 * x[v] + std::clamp(g.prize[v], -1e4, 1e4);
    if (noise) score[v] += 0.1 * random01();
  }
  std::vector<int> S(n + 2);
  std::vector<double> coef(n + 2);
  std::vector<char> inS(n, 0);
  cut_pool* pool = pool_of(inst, t);
  int added = 0;
  for (int k = 1; k <= ncomp; ++k) {
    int gnode = -1;
    int fnode = -1;
    for (int v = 0; v < n; ++v) {
      if (score[v] <= -1e29) continue;
      int& best = comp[v] == k ? gnode : fnode;
      if (best < 0 || score[v] > score[best]) best = v;
    }
    if (gnode < 0 || fnode < 0) continue;
    int m = 0;
    for (int v = 0; v < n; ++v) {
      if (comp[v] != k) continue;
      for (int a = g.first_out[v]; a >= 0; a = g.next_out[a]) {
        const int h = g.arc_head[a];
        if (comp[h] == k || inS[h]) continue;
        inS[h] = 1;
        S[m++] = h;
      }
    }
    for (int i = 0; i < m; ++i) inS[S[i]] = 0;
    make_separator_minimal(gnode, fnode, &m, S.data(), inst);
    if (pool) add_pool_cuts(gnode, fnode, m, S.data(), pool);
    std::fill(coef.begin(), coef.begin() + m, 1.0);
    double rhs = -1.0;
    do_lift_separator(gnode, fnode, &m, S.data(), coef.data(), &rhs, inst);
    if (mipc_cb_add_cut(env, cbdata, wherefrom, m, rhs, 'G', S.data(), coef.data(), MIPC_USECUT_PURGE)) {
      print_error(" wrong CPXcutcallbackadd() from add_improved_crossing_cuts()");
    }
    ++added;
  }
  return added;
}

int make_separator_minimal(int g, int f, int* m, int* S, const instance* inst) {
  (void)g;
  const steiner_graph& G = inst->graph;
  const int n = G.n_nodes;
  std::vector<char> inS(n, 0);
  std::vector<char> reached(n, 0);
  for (int i = 0; i < *m; ++i) inS[S[i]] = 1;
  std::vector<int> stack;
  stack.push_back(f);
  reached[f] = 1;
  while (!stack.empty()) {
    const int u = stack.back();
    stack.pop_back();
    if (inS[u]) continue;
    for (int a = G.first_out[u]; a >= 0; a = G.next_out[a]) {
      const int h = G.arc_head[a];
      if (!reached[h]) {
        reached[h] = 1;
        stack.push_back(h);
      }
    }
  }
  int kept = 0;
  for (int i = 0; i < *m; ++i) {
    if (reached[S[i]]) S[kept++] = S[i];
  }
  const int removed = *m - kept;
  *m = kept;
  return removed;
}

void do_lift_separator(int g, int f, int* m, int* S, double* coef, double* rhs,
                       const instance* inst) {
  for (const int v : {g, f}) {
    if (inst->graph.terminal[v]) {
      *rhs += 1.0;
    } else {
      S[*m] = v;
      coef[*m] = -1.0;
      ++*m;
    }
  }
}

// The store grows by doubling up to the capacity, so a pool costs only what it holds.
int add_pool_cuts(int g, int f, int m, const int* S, cut_pool* pool) {
  if (static_cast<long long>(m) + pool->used + 4 >= pool->capacity) return 1;
  const std::size_t need = static_cast<std::size_t>(pool->used) + m + 3;
  if (pool->store.size() < need) {
    pool->store.resize(std::min<std::size_t>(std::max(need, 2 * pool->store.size()), pool->capacity));
  }
  int* p = pool->store.data() + pool->used;
  *p++ = g;
  *p++ = f;
  for (int i = 0; i < m; ++i) *p++ = S[i];
  *p = -1;
  pool->used += m + 3;
  return 0;
}

int load_pool_cuts(cpxenv* env, cpxlp* lp, instance* inst) {
  const int n = inst->graph.n_nodes;
  std::vector<int> S(n + 2);
  std::vector<double> coef(n + 2);
  int rows = 0;
  for (cut_pool& pool : inst->cut_pools) {
    int pos = 0;
    while (pos < pool.used) {
      const int g = pool.store[pos];
      const int f = pool.store[pos + 1];
      int m = 0;
      pos += 2;
      while (pool.store[pos] >= 0) {
        S[m] = pool.store[pos++];
        coef[m++] = 1.0;
      }
      ++pos;
      double rhs = -1.0;
      do_lift_separator(g, f, &m, S.data(), coef.data(), &rhs, inst);
      int beg = 0;
      char sense = 'G';
      if (mipc_add_rows(env, lp, 0, 1, m, &rhs, &sense, &beg, S.data(), coef.data(), nullptr, nullptr)) {
        print_error(" wrong CPXaddrows() in load_pool_cuts()");
      }
      ++rows;
    }
    pool.used = 0;
  }
  return rows;
}

void slog_update(instance* inst, int thread, double value, double time, const double* x) {
  (void)x;
  if (thread < 0 || thread >= static_cast<int>(inst->cut_pools.size())) return;
  inst->cut_pools[thread].slot_history.push_back({time, value});
}

}  // namespace stein

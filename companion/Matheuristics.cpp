// The engine-based heuristics run before the exact solve (pre-heuristic, local branching, the
// cutting-plane "old benders" loop), all built on one neighbourhood solve (local_branching), and
// the incumbent update that merges the engine's incumbent and the threads' slots into the run's
// best solution and log.
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "companion/Companion.h"
#include "companion/HostCallback.h"

namespace stein {

using namespace mip;

// NaN is the only value for which v == v fails, and it maps to 0. The bounds ±9.2e18 lie just
// inside ±2^63 (about 9.223e18), so the cast below stays in range. Example: -2.7 gives -2.
long long trunc_whole(double v) {
  if (!(v == v)) return 0;
  if (v >= 9.2e18) return LLONG_MAX;
  if (v <= -9.2e18) return LLONG_MIN;
  return static_cast<long long>(v);
}

// A failed solve does not throw here, unlike print_error. The run goes on, and callers learn the
// outcome through mip_solution_available or mip_value.
void mip_optimize(cpxenv* env, cpxlp* lp) {
  const int status = mipc_mip_opt(env, lp);
  if (status) {
    char buffer[MIPC_MESSAGE_BUFSIZE];
    const char* text = mipc_error_string(env, status, buffer);
    std::printf("\n%s\n", text ? text : "unknown engine error");
  }
}

// 1e20 is the "none" marker that lb_improvement and the callers test with >= 1e20.
double mip_value(cpxenv* env, cpxlp* lp) {
  double v = 1e20;
  if (mipc_get_objval(env, lp, &v)) return 1e20;
  return v;
}

bool mip_solution_available(cpxenv* env, cpxlp* lp) {
  double v;
  return mipc_get_objval(env, lp, &v) == 0;
}

// Counts a solve as optimal for any of three statuses: optimal, optimal within tolerance, and
// optimal with infeasibilities.
bool mip_solved_to_optimality(cpxenv* env, cpxlp* lp) {
  const int s = mipc_get_stat(env, lp);
  return s == MIPC_STAT_OPTIMAL || s == MIPC_STAT_OPTIMAL_TOL || s == MIPC_STAT_OPTIMAL_INFEAS;
}

void mip_delete_all_mipstarts(cpxenv* env, cpxlp* lp) {
  const int k = mipc_get_num_mipstarts(env, lp);
  if (k > 0 && mipc_del_mipstarts(env, lp, 0, k - 1)) print_error("CPXdelmipstarts error");
}

// Feasible here means the support (x > 0.1) of the node columns forms at most one component. An
// empty support also counts as feasible.
bool solution_is_feasible(cpxenv* env, cpxlp* lp, instance* inst) {
  if (!mip_solution_available(env, lp)) return false;
  const int ncols = mipc_get_num_cols(env, lp);
  std::vector<double> x(ncols);
  if (mipc_get_x(env, lp, x.data(), 0, ncols - 1)) return false;
  std::vector<int> comp(inst->graph.n_nodes);
  return connected_components(&inst->graph, x.data(), comp.data()) <= 1;
}

// Sets column 0's lower bound to one above its upper bound (a binary with upper bound 1 gets lower
// bound 2) and deletes the MIP starts in that state. It then puts the lower bound back. If a bound
// read fails, the defaults 1 and 0 are used.
void mip_restart(cpxenv* env, cpxlp* lp) {
  double ub = 1.0;
  mipc_get_ub(env, lp, &ub, 0, 0);
  double lb = 0.0;
  mipc_get_lb(env, lp, &lb, 0, 0);
  int j = 0;
  char l = 'L';
  double raised = ub + 1.0;
  mipc_chg_bds(env, lp, 1, &j, &l, &raised);
  mip_delete_all_mipstarts(env, lp);
  mipc_chg_bds(env, lp, 1, &j, &l, &lb);
}

int diversify_search(cpxenv* env, cpxlp* lp, instance* inst) {
  (void)env;
  (void)lp;
  (void)inst;
  return 0;
}

// The caller's x is rounded in place: binary columns go to 0 below 0.5 and to 1 from 0.5 up, so
// 0.49 becomes 0 and 0.5 becomes 1.
void reload_cplex_solution(cpxenv* env, cpxlp* lp, int n, double* x) {
  std::vector<char> ctype(n);
  if (n > 0) mipc_get_ctype(env, lp, ctype.data(), 0, n - 1);
  for (int j = 0; j < n; ++j) {
    if (ctype[j] == 'B') x[j] = x[j] < 0.5 ? 0.0 : 1.0;
  }
  int solLim = 0, scrind = 0, nodeLim = 0, advind = 0;
  mipc_get_int_param(env, MIPC_INTSOLLIM, &solLim);
  mipc_get_int_param(env, MIPC_SCRIND, &scrind);
  mipc_get_int_param(env, MIPC_NODELIM, &nodeLim);
  mipc_get_int_param(env, MIPC_ADVIND, &advind);
  mip_delete_all_mipstarts(env, lp);
  std::vector<int> ind(n);
  for (int j = 0; j < n; ++j) ind[j] = j;
  int beg = 0;
  // x replaces every MIP start. The solve below runs with display off, a solution limit of 1 and a
  // node limit of 0, so it makes x the engine's incumbent without branching. The four saved
  // parameters are then restored.
  int effort = MIPC_START_SOLVEMIP;
  mipc_add_mipstarts(env, lp, 1, n, &beg, ind.data(), x, &effort, nullptr);
  mipc_set_int_param(env, MIPC_SCRIND, 0);
  mipc_set_int_param(env, MIPC_INTSOLLIM, 1);
  mipc_set_int_param(env, MIPC_NODELIM, 0);
  mip_optimize(env, lp);
  mipc_set_int_param(env, MIPC_INTSOLLIM, solLim);
  mipc_set_int_param(env, MIPC_SCRIND, scrind);
  mipc_set_int_param(env, MIPC_NODELIM, nodeLim);
  mipc_set_int_param(env, MIPC_ADVIND, advind);
}

// Returns -1 when there is neither a centre nor an incumbent, 1 on an improvement by
// lb_improvement's test, and otherwise 0. A given centre must hold ncols entries.
int local_branching(cpxenv* env, cpxlp* lp, const double* centre, int d, int k, int onlyOnes,
                    instance* inst) {
  const double old = mip_value(env, lp);
  if (centre == nullptr && old >= 1e20) return -1;
  int solLim = 0;
  double objDif = 0.0;
  mipc_get_int_param(env, MIPC_INTSOLLIM, &solLim);
  mipc_get_dbl_param(env, MIPC_OBJDIF, &objDif);
  const int ncols = mipc_get_num_cols(env, lp);
  std::vector<double> r(ncols, 0.0);
  if (centre) {
    std::copy(centre, centre + ncols, r.begin());
  } else {
    mipc_get_x(env, lp, r.data(), 0, ncols - 1);
  }
  // The pooled cuts become model rows before the neighbourhood is added, and loading them empties
  // the pools.
  load_pool_cuts(env, lp, inst);

  std::vector<char> ctype(ncols);
  mipc_get_ctype(env, lp, ctype.data(), 0, ncols - 1);
  std::vector<int> ind;
  std::vector<double> val;
  int ones = 0;
  // Builds the local-branching row. Columns at 1 in r get -1 and the others +1, which turns "flips
  // <= k" into a row with right-hand side k - ones. With onlyOnes, a column below 0.5 gets no
  // term, so only ones turned to zero are counted. Example: with 3 ones and k = 2, at least one of
  // the three must stay at 1.
  for (int j = 0; j < ncols; ++j) {
    if (ctype[j] != 'B') continue;
    if (r[j] > 0.5) {
      ind.push_back(j);
      val.push_back(-1.0);
      ++ones;
    } else if (onlyOnes ? r[j] >= 0.5 : true) {
      ind.push_back(j);
      val.push_back(1.0);
    }
  }
  const int nz = static_cast<int>(ind.size());
  int beg = 0;
  if (d > 0) {
    double rhs = d - ones;
    char sense = 'G';
    mipc_add_rows(env, lp, 0, 1, nz, &rhs, &sense, &beg, ind.data(), val.data(), nullptr, nullptr);
  }
  {
    double rhs = k - ones;
    char sense = 'L';
    char name[] = "LocBra";
    char* names[] = {name};
    mipc_add_rows(env, lp, 0, 1, nz, &rhs, &sense, &beg, ind.data(), val.data(), nullptr, names);
  }
  // With no centre, the search starts from the incumbent and stops at its first solution better by
  // the tolerance. Example: old = 1234.7 gives OBJDIF (1234 + 1) * 1e-4 = 0.1235.
  if (centre == nullptr) {
    reload_cplex_solution(env, lp, ncols, r.data());
    mipc_set_int_param(env, MIPC_INTSOLLIM, 1);
    mipc_set_dbl_param(env, MIPC_OBJDIF, (std::fabs(static_cast<double>(trunc_whole(old))) + 1.0) * 1e-4);
  }
  mip_optimize(env, lp);
  double now = 2e20;
  if (mip_solution_available(env, lp)) {
    now = mip_value(env, lp);
    mipc_get_x(env, lp, r.data(), 0, ncols - 1);
  }
  const int rows = mipc_get_num_rows(env, lp);
  // The neighbourhood rows were the last added (one, or two when d > 0), so the last one or two
  // rows are deleted.
  mipc_del_rows(env, lp, d > 0 ? rows - 2 : rows - 1, rows - 1);
  // Reloads the found solution so it stays the incumbent of the model without the neighbourhood
  // rows.
  if (now < 1e20) reload_cplex_solution(env, lp, ncols, r.data());
  mipc_set_int_param(env, MIPC_INTSOLLIM, solLim);
  mipc_set_dbl_param(env, MIPC_OBJDIF, objDif);
  return lb_improvement(old, now) ? 1 : 0;
}

// Whole numbers in 64 bits: the same as 32-bit truncation in range, no overflow beyond it.
bool lb_improvement(double old, double now) {
  // Example: old = 1000.5 and now = 999.9 give a difference of -0.6, whose whole part is 0. That
  // is not above 0.1001, so gains below one unit never count.
  if (old >= 1e20 || now >= 1e20) return false;
  const double delta = std::fabs(static_cast<double>(trunc_whole(now - old)));
  return delta > (std::fabs(static_cast<double>(trunc_whole(old))) + 1.0) * 1e-4;
}

// Runs only when heu_levels[5] is positive. A disconnected solution of a third of the slice has
// its nodes fixed at 1 by the k = 0, onlyOnes neighbourhood. The second solve, with the
// connectivity callbacks installed, must then join those nodes.
void pre_heuristic(cpxenv* env, cpxlp* lp, instance* inst) {
  if (inst->heu_levels[5] <= 0) return;
  mip_timelimit(env, 0.333 * inst->heu_time_slice, inst);
  mip_optimize(env, lp);
  if (!mip_solution_available(env, lp) || solution_is_feasible(env, lp, inst)) return;
  const int ncols = mipc_get_num_cols(env, lp);
  std::vector<double> x(ncols);
  mipc_get_x(env, lp, x.data(), 0, ncols - 1);
  install_callbacks(env, lp, inst);
  mip_delete_all_mipstarts(env, lp);
  mip_timelimit(env, inst->heu_time_slice, inst);
  local_branching(env, lp, x.data(), -1, 0, 1, inst);
}

// Schedule from heu_levels: [0] rounds (the loop runs rounds - 1 times), [1] the restart limit,
// [2] the starting k, [3] its step and [4] its maximum. Example: with k0 = 10, a step of 5 and a
// maximum of 20, k runs 10, 15, 20, and 25 triggers a restart.
void do_local_branching(cpxenv* env, cpxlp* lp, instance* inst) {
  const int rounds = inst->heu_levels[0];
  if (rounds < 1) return;
  const int k0 = inst->heu_levels[2], kInc = inst->heu_levels[3], kMax = inst->heu_levels[4];
  const int restartLimit = inst->heu_levels[1];
  const steiner_graph& g = inst->graph;
  int terminals = 0;
  for (int v = 0; v < g.n_nodes; ++v) terminals += g.terminal[v];
  // With no incumbent on a graph without terminals or nodes, one solve is run around the zero
  // vector with at most 10 binaries set to 1.
  if (!mip_solution_available(env, lp) && (terminals == 0 || g.n_nodes == 0)) {
    std::vector<double> zero(mipc_get_num_cols(env, lp), 0.0);
    local_branching(env, lp, zero.data(), -1, 10, 0, inst);
  }
  int k = k0;
  int restarts = 0;
  for (int r = 1; r < rounds; ++r) {
    mip_timelimit(env, inst->heu_time_slice, inst);
    if (time_limit_expired(inst)) break;
    if (k > kMax) {
      if (++restarts > restartLimit) break;
      if (diversify_search(env, lp, inst) == 0) mip_restart(env, lp);
      // Wraps instead of overflowing for large seeds.
      const unsigned seed = 13u * static_cast<unsigned>(r) + static_cast<unsigned>(inst->seed) + 11u;
      mipc_set_int_param(env, MIPC_RANDOMSEED, static_cast<int>(seed & 0x7fffffffu));
      k = k0;
    }
    if (time_limit_expired(inst)) break;
    if (!mip_solution_available(env, lp)) {
      int solLim = 0;
      mipc_get_int_param(env, MIPC_INTSOLLIM, &solLim);
      mipc_set_int_param(env, MIPC_INTSOLLIM, 1);
      bool expired = false;
      // Up to three solves, each with a solution limit of 1, try to get any incumbent before
      // branching around it.
      for (int tries = 0; tries < 3 && !mip_solution_available(env, lp); ++tries) {
        mip_optimize(env, lp);
        if (time_limit_expired(inst)) {
          expired = true;
          break;
        }
      }
      mipc_set_int_param(env, MIPC_INTSOLLIM, solLim);
      if (expired) break;
      mip_update_incumbent(env, lp, inst);
    }
    if (mip_solved_to_optimality(env, lp) || time_limit_expired(inst) || !mip_solution_available(env, lp)) break;
    const int improved = local_branching(env, lp, nullptr, -1, k, 1, inst);
    mip_update_incumbent(env, lp, inst);
    if (time_limit_expired(inst)) break;
    // An improvement resets k to k0; otherwise the neighbourhood widens by the step.
    k = improved == 1 ? k0 : k + kInc;
  }
}

// heu_levels[6] caps the iterations. With the callbacks removed, the master knows connectivity
// only through the rows loaded from the pools. Its solutions may be disconnected, but
// mip_update_incumbent accepts the engine's value only after solution_is_feasible.
void do_old_benders(cpxenv* env, cpxlp* lp, instance* inst) {
  const int N = inst->heu_levels[6];
  if (N < 1) return;
  const int ncols = mipc_get_num_cols(env, lp);
  std::vector<double> x(ncols);
  int solLim = 0;
  mipc_get_int_param(env, MIPC_INTSOLLIM, &solLim);
  if (!(inst->best_bound >= inst->best_value - 1e-4)) {
    for (int i = 1;; ++i) {
      const int rows0 = mipc_get_num_rows(env, lp);
      const double best0 = inst->best_value;
      un_install_callbacks(env, lp, inst);
      load_pool_cuts(env, lp, inst);
      mip_delete_all_mipstarts(env, lp);
      if (inst->best_value < 5e19) reload_cplex_solution(env, lp, ncols, inst->best_x.data());
      bool improved = false;
      if (mip_solution_available(env, lp)) {
        mip_delete_all_mipstarts(env, lp);
        mip_timelimit(env, 0.333 * inst->heu_time_slice, inst);
        improved = local_branching(env, lp, nullptr, -1, 10, 1, inst) == 1;
      }
      if (!improved) {
        mip_timelimit(env, 0.333 * inst->heu_time_slice, inst);
        mip_optimize(env, lp);
        // The loop stops when the master's value no longer beats the best value by 1e-4, or when
        // time is up.
        if (time_limit_expired(inst) || !(mip_value(env, lp) < inst->best_value - 1e-4)) break;
      }
      mip_update_incumbent(env, lp, inst);
      mipc_get_x(env, lp, x.data(), 0, ncols - 1);
      double bound = -1e20;
      if (mipc_get_best_objval(env, lp, &bound)) bound = -1e20;
      // The master holds only some of the connectivity rows: a relaxation, its bound is valid.
      inst->best_bound = std::max(inst->best_bound, bound);
      install_callbacks(env, lp, inst);
      mip_timelimit(env, 0.3333 * inst->heu_time_slice, inst);
      mip_delete_all_mipstarts(env, lp);
      mipc_set_int_param(env, MIPC_INTSOLLIM, solLim);
      // k = min(i - 1, 10) is 0 on the first iteration, which fixes the master's chosen nodes and
      // makes the callbacks connect them; later iterations widen the neighbourhood.
      local_branching(env, lp, x.data(), -1, std::min(i - 1, 10), 1, inst);
      mip_update_incumbent(env, lp, inst);
      if (inst->best_bound >= inst->best_value - 1e-4 || time_limit_expired(inst)) break;
      // Another iteration needs new rows from the pools or a better best value, an open gap and i
      // + 1 <= N.
      const bool gained = mipc_get_num_rows(env, lp) > rows0 || inst->best_value < best0 - 1e-4;
      if (!(gained && inst->best_bound < inst->best_value - 1e-4 && i + 1 <= N)) break;
    }
  }
  install_callbacks(env, lp, inst);
  mipc_set_int_param(env, MIPC_INTSOLLIM, solLim);
  // Leaves the model with the callbacks on, the solution limit restored and the run's best
  // solution loaded as a start.
  if (inst->best_value < 5e19) reload_cplex_solution(env, lp, ncols, inst->best_x.data());
}

// Each thread's slot is passed to the host callback as kind 1. A slot within 1e-4 of the best
// value keeps the earlier time, and a slot better by 1e-4 becomes the run's best.
void mip_update_incumbent(cpxenv* env, cpxlp* lp, instance* inst) {
  for (cut_pool& pool : inst->cut_pools) {
    if (inst->cb_data) {
      my_heuristic_callback(inst->cb_data, inst, 1, &pool.slot_value, &pool.slot_time, pool.slot_x.data());
    }
    if (pool.slot_value <= inst->best_value + 1e-4) inst->best_time = std::min(inst->best_time, pool.slot_time);
    if (pool.slot_value < inst->best_value - 1e-4) {
      inst->best_value = pool.slot_value;
      inst->best_time = pool.slot_time;
      inst->best_x = pool.slot_x;
    }
  }
  const double value = mip_value(env, lp);
  if (value < inst->best_value - 1e-4) {
    if (!solution_is_feasible(env, lp, inst)) return;
    inst->best_time = second() - inst->start_time;
    inst->best_value = value;
    const int ncols = mipc_get_num_cols(env, lp);
    // Copies no more entries than best_x holds.
    mipc_get_x(env, lp, inst->best_x.data(), 0, std::min(ncols, static_cast<int>(inst->best_x.size())) - 1);
    if (inst->cb_data) {
      my_heuristic_callback(inst->cb_data, inst, 1, &inst->best_value, &inst->best_time, inst->best_x.data());
    }
    std::printf("\n >>>>>>>>>> strange incumbent update of value %lf at time %7.2lf <<<<<<<<\n",
                inst->best_value, inst->best_time);
  }
  for (cut_pool& pool : inst->cut_pools) {
    inst->history.insert(inst->history.end(), pool.slot_history.begin(), pool.slot_history.end());
    pool.slot_history.clear();
  }
  // Resetting each slot to the best value means a thread's slot later takes only candidates that
  // beat the run's best by 1e-4.
  for (cut_pool& pool : inst->cut_pools) {
    pool.slot_value = inst->best_value;
    pool.slot_time = 1e20;
    std::fill(pool.slot_x.begin(), pool.slot_x.end(), 0.0);
  }
}

}  // namespace stein

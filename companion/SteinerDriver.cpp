// The companion solver's entry: one run reads the file, builds the node model, runs the
// heuristics of the chosen level while time remains, then solves the model exactly under the
// time left, and reports the best node set, the bound, the time of the optimality proof and the
// improvement log.
#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

#include "companion/Companion.h"

namespace stein {

using namespace mip;

namespace {

// Heuristic schedule per level: local-branching rounds, restarts, k0, k increment, k max,
// pre-heuristic, old-benders iterations, set-covering rounds.
constexpr int kLevels[7][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {20, 0, 10, 10, 10, 0, 0, 0},
    {20, 1, 10, 10, 10, 1, 0, 0},
    {100, 5, 10, 10, 10, 1, 0, 0},
    {99999, 99999, 10, 10, 20, 1, 0, 0},
    {0, 0, 0, 0, 0, 0, 10, 0},
    {0, 0, 0, 0, 0, 0, 0, 99999920},
};

// Closes the environment and frees the problem on every path out of steiner_optimize.
struct EngineScope {
  cpxenv* env = nullptr;
  cpxlp* lp = nullptr;
  ~EngineScope() {
    if (lp) mipc_free_prob(env, &lp);
    if (env) mipc_close_env(&env);
  }
};

}  // namespace

void define_heu_levels(int hlev, instance* inst) {
  if (hlev < 0 || hlev > 6) {
    print_error(("define_heu_levels(): unsupported hlev " + std::to_string(hlev)).c_str());
  }
  std::copy(kLevels[hlev], kLevels[hlev] + 8, inst->heu_levels);
}

void slog_cleanup(std::vector<slog_pair>& log) {
  std::stable_sort(log.begin(), log.end(),
                   [](const slog_pair& a, const slog_pair& b) { return a.time < b.time; });
  if (log.empty()) return;
  std::size_t kept = 0;
  for (std::size_t i = 1; i < log.size(); ++i) {
    if (log[i].value < log[kept].value - 1e-4) log[++kept] = log[i];
  }
  log.resize(kept + 1);
}

int num_cores(cpxenv* env, instance* inst) {
  if (inst->num_threads != 0) return std::max(1, inst->num_threads);
  int cores = 0;
  if (mipc_get_num_cores(env, &cores) || cores < 1) cores = 1;
  return cores;
}

void mip_timelimit(cpxenv* env, double slice, instance* inst) {
  mipc_set_int_param(env, MIPC_CLOCKTYPE, 2);
  const double left = time_limit_expired(inst) ? 0.0 : inst->start_time + inst->time_limit - second();
  mipc_set_dbl_param(env, MIPC_TILIM, std::max(0.0, left));
  mipc_set_dbl_param(env, MIPC_DETTILIM, slice * 1000.0);
}

void solve_steiner(instance* inst) {
  if (inst->seed != 0) {
    // Unsigned arithmetic wraps where seed * 123 would overflow; equal for small seeds.
    srand(static_cast<unsigned>(inst->seed) * 123u + 456789u);
  }
  steiner_optimize(inst);
}

double steiner_optimize(instance* inst) {
  EngineScope scope;
  int status = 0;
  scope.env = mipc_open_env(&status);
  if (!scope.env) print_error("could not open the MIP engine");
  cpxenv* env = scope.env;
  scope.lp = mipc_create_prob(env, &status, "steiner");
  if (!scope.lp) print_error("could not create the problem");
  cpxlp* lp = scope.lp;

  const int T = num_cores(env, inst);
  const int n = inst->graph.n_nodes;
  const long long capacity = std::min<long long>(static_cast<long long>(n) * 10000, 0x7fffffff);
  inst->cut_pools.assign(T, cut_pool{});
  for (cut_pool& pool : inst->cut_pools) {
    pool.capacity = static_cast<int>(capacity);
    pool.slot_x.assign(2 * static_cast<std::size_t>(n) + 1, 0.0);
  }
  if (inst->seed != 0) mipc_set_int_param(env, MIPC_RANDOMSEED, inst->seed & 0x7fffffff);
  mipc_set_int_param(env, MIPC_MIPDISPLAY, 3);
  mipc_set_dbl_param(env, MIPC_WORKMEM, 12000);
  mipc_set_dbl_param(env, MIPC_TRELIM, 12000);
  mipc_set_int_param(env, MIPC_NODEFILEIND, 0);
  mipc_set_dbl_param(env, MIPC_EPGAP, 0.0);
  // Costs that are not whole numbers: no absolute gap beyond the engine's tie of values (an
  // absolute 1e-6 proved trees of value 2.5e-4 optimal 0.3 % above the optimum).
  const auto whole = [](double c) { return std::fabs(c - std::round(c)) <= 1e-9 * std::max(1.0, std::fabs(c)); };
  if (!std::all_of(inst->graph.arc_cost.begin(), inst->graph.arc_cost.end(), whole) ||
      !std::all_of(inst->graph.prize.begin(), inst->graph.prize.end(), whole)) {
    mipc_set_dbl_param(env, MIPC_EPAGAP, 0.0);
  }
  mipc_set_int_param(env, MIPC_STARTALG, 6);
  mipc_set_int_param(env, MIPC_LBHEUR, 1);
  // The engine's own default would use every core; a run never uses more threads than it has
  // cut pools.
  mipc_set_int_param(env, MIPC_THREADS, T);

  build_model(inst, env, lp);
  inst->ncols = mipc_get_num_cols(env, lp);

  pre_heuristic(env, lp, inst);
  install_callbacks(env, lp, inst);
  mip_update_incumbent(env, lp, inst);

  bool expired = time_limit_expired(inst);
  if (!expired) {
    do_old_benders(env, lp, inst);
    expired = time_limit_expired(inst);
  }
  if (!expired) {
    // ---- set-covering rounds: the Lagrangian set-covering heuristic plugs in here ----
    do_cft_heuristic(env, lp, inst);
    expired = time_limit_expired(inst);
  }
  if (!expired) {
    do_local_branching(env, lp, inst);
    expired = time_limit_expired(inst);
  }
  if (!expired && mip_solved_to_optimality(env, lp)) {
    // The last solve already proved optimality on the whole model (every solve that can end
    // optimal runs on it, or ends connected without the cuts): keep that proof and its bound.
    inst->time_to_opt = second() - inst->start_time;
    double bound = inst->best_bound;
    if (mipc_get_best_objval(env, lp, &bound) == 0) inst->best_bound = std::max(inst->best_bound, bound);
  } else if (!expired) {
    if (mip_value(env, lp) > inst->best_value + 1e-4) {
      reload_cplex_solution(env, lp, inst->ncols, inst->best_x.data());
    }
    mip_timelimit(env, 1e20, inst);
    load_pool_cuts(env, lp, inst);
    if (inst->best_value > 5e19 && inst->ncols > 20000 && inst->ncols < 40000) {
      int nodeLim = 0;
      mipc_get_int_param(env, MIPC_NODELIM, &nodeLim);
      for (int tries = 0; tries < 3; ++tries) {
        mip_timelimit(env, 1e20, inst);
        mipc_set_int_param(env, MIPC_NODELIM, 0);
        mip_optimize(env, lp);
        mip_update_incumbent(env, lp, inst);
        if (mip_solved_to_optimality(env, lp) || time_limit_expired(inst)) break;
        load_pool_cuts(env, lp, inst);
      }
      mipc_set_int_param(env, MIPC_NODELIM, nodeLim);
      load_pool_cuts(env, lp, inst);
      mip_timelimit(env, 1e20, inst);
    }
    mip_optimize(env, lp);
    if (mip_solved_to_optimality(env, lp)) inst->time_to_opt = second() - inst->start_time;
    double bound = inst->best_bound;
    if (mipc_get_best_objval(env, lp, &bound) == 0) inst->best_bound = bound;
    mip_update_incumbent(env, lp, inst);
  }
  mip_update_incumbent(env, lp, inst);
  inst->cut_pools.clear();
  return inst->best_value;
}

void steiner_driver(const char* file, void* cbData, double elapsed, double timeLimit, int threads,
                    int seed, int hlev, double* bestValue, std::vector<int>& nodes,
                    std::vector<slog_pair>& history, double* bound, double* timeToOpt) {
  instance inst;
  inst.input_file = file;
  inst.num_threads = threads;
  inst.seed = seed;
  inst.time_limit = timeLimit;
  inst.start_time = second() - elapsed;
  inst.cb_data = cbData;
  read_steinlib_file(file, &inst.graph);
  inst.best_x.assign(2 * static_cast<std::size_t>(inst.graph.n_nodes) + 1, 0.0);
  define_heu_levels(hlev, &inst);
  solve_steiner(&inst);
  for (int i = 0; i < inst.graph.n_nodes; ++i) {
    if (inst.best_x[i] > 0.5) nodes.push_back(i + 1);
  }
  *bestValue = inst.best_value;
  *bound = inst.best_bound;
  *timeToOpt = inst.time_to_opt;
  history = inst.history;
  history.push_back({inst.best_time, inst.best_value});
  slog_cleanup(history);
}

}  // namespace stein

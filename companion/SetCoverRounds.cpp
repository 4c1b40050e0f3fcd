// The set-covering rounds of the companion solver (see companion/SetCoverRounds.h).
//
// The relaxation keeps the model rows that reduce to covering rows over the free binary columns:
// fixed columns move into the right-hand side, '<=' rows are turned around, entries below 1e-4 are
// dropped (a non-positive term on a binary column only weakens a '>=' row), a coefficient above
// 1.0001 rejects the row, the others become 1, and a right-hand side above 1 is lowered to 1.
// Degree rows of terminals, profitable-neighbour rows and connectivity cuts between fixed
// terminals become covering rows; rows already met by the fixed columns are left out.
#include "companion/SetCoverRounds.h"

#include <cmath>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "companion/setcover/cft.h"
#include "utility/Log.h"

namespace stein {

using namespace mip;

void shake(int n, int* p) {
  if (n < 1) return;
  for (int k = 0; k < n; ++k) {
    const double u = random01();
    const double v = random01();
    int a = static_cast<int>(std::floor(u * n));
    int b = static_cast<int>(std::floor(v * n));
    if (a >= n) a = n - 1;
    if (b >= n) b = n - 1;
    std::swap(p[a], p[b]);
  }
}

namespace {

// The relaxation's own environment and problem, released on every path.
struct ScpProblem {
  cpxenv* env = nullptr;
  cpxlp* lp = nullptr;
  ScpProblem() {
    int status = 0;
    env = mipc_open_env(&status);
    if (env) lp = mipc_create_prob(env, &status, "scp_steiner");
  }
  ~ScpProblem() {
    if (lp) mipc_free_prob(env, &lp);
    if (env) mipc_close_env(&env);
  }
  ScpProblem(const ScpProblem&) = delete;
  ScpProblem& operator=(const ScpProblem&) = delete;
};

}  // namespace

int solve_setcovering_relaxation(cpxenv* env, cpxlp* lp, double cutoff, int iterations, double timeLimit,
                                 double* x, double* value) {
  ScpProblem scp;
  if (!scp.lp) return 0;
  const int ncols = mipc_get_num_cols(env, lp);
  const int nrows = mipc_get_num_rows(env, lp);
  std::vector<char> ctype(std::max(ncols, 1));
  std::vector<double> lb(std::max(ncols, 1)), ub(std::max(ncols, 1)), obj(std::max(ncols, 1));
  if (ncols > 0) {
    mipc_get_ctype(env, lp, ctype.data(), 0, ncols - 1);
    mipc_get_lb(env, lp, lb.data(), 0, ncols - 1);
    mipc_get_ub(env, lp, ub.data(), 0, ncols - 1);
    mipc_get_obj(env, lp, obj.data(), 0, ncols - 1);
  }

  // Free columns, numbered in the order of a shuffled list of all columns.
  std::vector<int> order(ncols);
  std::iota(order.begin(), order.end(), 0);
  shake(ncols, order.data());
  std::vector<int> map(ncols, -1);
  int nscp = 0;
  for (int j : order)
    if (ctype[j] == 'B' && ub[j] - 1e-4 > lb[j]) map[j] = nscp++;
  std::vector<int> column(nscp);
  double constant = 0;
  for (int j = 0; j < ncols; ++j) {
    if (map[j] >= 0)
      column[map[j]] = j;
    else
      constant += obj[j] * lb[j];
  }
  const double zero = 0, one = 1;
  const char binary = 'B';
  for (int k = 0; k < nscp; ++k) {
    std::string name = "y(" + std::to_string(column[k] + 1) + ")";
    char* names[1] = {name.data()};
    mipc_new_cols(scp.env, scp.lp, 1, &obj[column[k]], &zero, &one, &binary, names);
  }

  // Rows in shuffled order; one row read at a time into buffers of the column count.
  std::vector<int> rowOrder(nrows);
  std::iota(rowOrder.begin(), rowOrder.end(), 0);
  shake(nrows, rowOrder.data());
  std::vector<int> ind(std::max(ncols, 1)), kept(std::max(ncols, 1));
  std::vector<double> val(std::max(ncols, 1)), ones(std::max(ncols, 1), 1.0);
  int added = 0;
  for (int i : rowOrder) {
    int nz = 0, beg = 0, surplus = 0;
    double b = 0;
    char sense = 'G';
    if (mipc_get_rows(env, lp, &nz, &beg, ind.data(), val.data(), ncols, &surplus, i, i) != 0) continue;
    mipc_get_rhs(env, lp, &b, i, i);
    mipc_get_sense(env, lp, &sense, i, i);
    const double sign = sense == 'L' ? -1.0 : 1.0;
    b *= sign;
    int count = 0;
    bool rejected = false;
    for (int k = 0; k < nz && !rejected; ++k) {
      const int c = ind[k];
      const double a = sign * val[k];
      if (map[c] < 0) {
        b -= a * lb[c];
      } else if (a < 1e-4) {
        continue;
      } else if (a > 1.0001) {
        rejected = true;
      } else {
        kept[count++] = map[c];
      }
    }
    if (b > 1) b = 1;
    if (rejected || count == 0 || !(std::fabs(b - 1) < 1e-4)) continue;
    std::string name = "from_row_" + std::to_string(i + 1);
    char* names[1] = {name.data()};
    const char G = 'G';
    const int start = 0;
    mipc_add_rows(scp.env, scp.lp, 0, 1, count, &b, &G, &start, kept.data(), ones.data(), nullptr, names);
    ++added;
  }

  if (nscp < 1 || added < 1) return 0;
  std::vector<double> cover(nscp, 0.0);
  double coverValue = 0;
  if (!setcover::cft_heuristic(scp.env, scp.lp, cutoff, iterations, timeLimit, cover.data(), &coverValue)) return 0;
  *value = coverValue + constant;
  for (int j = 0; j < ncols; ++j) x[j] = map[j] >= 0 ? cover[map[j]] : lb[j];
  return 1;
}

void do_cft_heuristic(cpxenv* env, cpxlp* lp, instance* inst) {
  const int rounds = inst->heu_levels[7];
  if (rounds < 1) return;
  double savedCutoff = 1e75;
  mipc_get_dbl_param(env, MIPC_CUTUP, &savedCutoff);
  const int ncols = mipc_get_num_cols(env, lp);
  std::vector<double> x(std::max(ncols, 1), 0.0);
  install_callbacks(env, lp, inst);
  mip_update_incumbent(env, lp, inst);
  for (int r = 1; r <= rounds; ++r) {
    if (time_limit_expired(inst)) break;
    const double remaining = inst->start_time + inst->time_limit - second();
    double value = 0;
    if (!solve_setcovering_relaxation(env, lp, inst->best_value, r <= 3 ? 50 : 150, remaining, x.data(), &value))
      break;
    // Thinning: every node entry is dropped with probability 0.2, one draw per node.
    for (int j = 0; j < inst->graph.n_nodes && j < ncols; ++j)
      if (random01() < 0.2) x[j] = 0;
    if (time_limit_expired(inst)) break;
    mip_timelimit(env, inst->heu_time_slice, inst);
    mipc_set_dbl_param(env, MIPC_CUTUP, inst->best_value - 0.01);
    // Radius 0 around the thinned cover: its nodes are fixed to 1 and the engine completes them.
    local_branching(env, lp, x.data(), -1, 0, 1, inst);
    mip_update_incumbent(env, lp, inst);
    load_pool_cuts(env, lp, inst);
    LOG(Debug) << "set-covering round " << r << ": cover " << value << ", best " << inst->best_value << ", rows "
               << mipc_get_num_rows(env, lp) << ", clock " << second() - inst->start_time << std::endl;
    if (time_limit_expired(inst)) break;
  }
  mipc_set_dbl_param(env, MIPC_CUTUP, savedCutoff);
  mip_timelimit(env, inst->heu_time_slice, inst);
  if (!time_limit_expired(inst) && inst->best_value < 5e19)
    reload_cplex_solution(env, lp, ncols, inst->best_x.data());
}

}  // namespace stein

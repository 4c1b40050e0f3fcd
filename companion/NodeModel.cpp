// The node-based model: one binary y_i per node plus a fixed `shift` column, so that the
// objective is c (|Y| - 1) + the prizes of the nodes left out for a uniform edge cost c. Degree
// rows ask a chosen node for one chosen neighbour (two for a non-terminal not worth an edge);
// profitable-neighbour rows take a non-terminal worth more than an edge whenever a neighbour is
// taken. Connectivity is left to the lazy cuts of companion/ConnectivityCuts.cpp.
#include <string>
#include <vector>

#include "companion/Companion.h"

namespace stein {

using namespace mip;

void build_model(instance* inst, cpxenv* env, cpxlp* lp) {
  const steiner_graph& g = inst->graph;
  const int n = g.n_nodes;
  const double c = g.shift;
  double prizeSum = 0.0;
  for (int i = 0; i < n; ++i) {
    prizeSum += g.prize[i];
    double obj = c - g.prize[i];
    double lb = g.terminal[i] ? 1.0 : 0.0;
    double ub = 1.0;
    char type = 'B';
    std::string name = "y(" + std::to_string(i + 1) + ")";
    char* names[] = {name.data()};
    if (mipc_new_cols(env, lp, 1, &obj, &lb, &ub, &type, names)) print_error(" wrong CPXnewcols on y var.s");
    if (mipc_get_num_cols(env, lp) != i + 1) print_error(" wrong position for y var.s");
  }
  {
    double obj = prizeSum - c;
    double one = 1.0;
    char type = 'C';
    char name[] = "shift";
    char* names[] = {name};
    if (mipc_new_cols(env, lp, 1, &obj, &one, &one, &type, names)) print_error(" wrong CPXnewcols on shift var.s");
  }
  for (int i = 0; i < n; ++i) {
    const int r = mipc_get_num_rows(env, lp);
    double rhs = 0.0;
    char sense = 'G';
    if (mipc_new_rows(env, lp, 1, &rhs, &sense, nullptr, nullptr)) print_error(" wrong CPXnewrows [1]");
    // A node worth more than an edge may be a leaf: it needs one chosen neighbour. Any margin
    // would force leaves worth a little more than an edge (1e-4 of weights of 1e-4) to take two.
    const double a = (g.terminal[i] || g.prize[i] > c) ? -1.0 : -2.0;
    if (mipc_chg_coef(env, lp, r, i, a)) print_error(" wrong CPXchgcoef [1]");
    for (int e = g.first_out[i]; e >= 0; e = g.next_out[e]) {
      if (g.arc_tail[e] != i) print_error(" ?? forward start error [1] ??");
      if (mipc_chg_coef(env, lp, r, g.arc_head[e], 1.0)) print_error(" wrong CPXchgcoef [2]");
    }
  }
  for (int e = 0; e < g.n_arcs; ++e) {
    const int h = g.arc_head[e];
    if (g.terminal[h] || !(g.prize[h] > c)) continue;
    const int r = mipc_get_num_rows(env, lp);
    double rhs = 0.0;
    char sense = 'L';
    if (mipc_new_rows(env, lp, 1, &rhs, &sense, nullptr, nullptr)) print_error(" wrong CPXnewrows [2]");
    if (mipc_chg_coef(env, lp, r, g.arc_tail[e], 1.0)) print_error(" wrong CPXchgcoef [2]");
    if (mipc_chg_coef(env, lp, r, h, -1.0)) print_error(" wrong CPXchgcoef [3]");
  }
}

void install_callbacks(cpxenv* env, cpxlp* lp, instance* inst) {
  (void)lp;
  mipc_set_int_param(env, MIPC_MIPCBREDLP, 0);
  mipc_set_int_param(env, MIPC_PRELINEAR, 0);
  mipc_set_lazy_callback(env, lazy_connectivity_callback, inst);
  mipc_set_int_param(env, MIPC_REDUCE, 1);
  mipc_set_int_param(env, MIPC_THREADS, num_cores(env, inst));
}

void un_install_callbacks(cpxenv* env, cpxlp* lp, instance* inst) {
  (void)lp;
  mipc_set_lazy_callback(env, nullptr, nullptr);
  mipc_set_int_param(env, MIPC_REDUCE, 3);
  mipc_set_int_param(env, MIPC_THREADS, num_cores(env, inst));
}

}  // namespace stein

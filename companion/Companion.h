// The companion node-based solver: a branch-and-cut on one binary variable per node, exact for
// graphs whose edges all cost the same, with connectivity enforced by lazy node-separator cuts,
// and matheuristics (local branching, a cutting-plane "old benders" loop, and the rounds of the
// set-covering heuristic) run before the exact solve.
//
// This is procedural code in the style of a C callable library: plain records, snake-case
// functions, the engine reached through mip/Procedural.h. It knows nothing of the system's
// instance classes: it reads a SteinLib file into a forward-star graph (node i of the graph is
// node i + 1 of the file) and reports node sets through the host callback of the bridge
// (companion/SteinDriver.h). Errors never end the process: print_error throws CompanionError,
// which the bridge catches per run.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "mip/Procedural.h"

namespace stein {

using cpxenv = mip::MipcEnv;
using cpxlp = mip::MipcProb;

// A fatal error of one companion run (bad file, failed model call, unsupported level); the text
// is the message the run printed.
class CompanionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// (time, value): one entry of an improvement log, time first.
struct slog_pair {
  double time = 0.0;
  double value = 0.0;
};

// Forward-star graph. Arcs are numbered in insertion order, each edge gives two opposite arcs;
// a node's out-arcs are linked newest first.
struct steiner_graph {
  int n_nodes = 0;
  int n_true_nodes = 0;  // equal to n_nodes (indices above are reserved for edge nodes)
  int n_arcs = 0;
  std::vector<int> terminal;     // 1 for a terminal
  std::vector<double> prize;     // node prize
  std::vector<int> arc_tail;
  std::vector<int> arc_head;
  std::vector<double> arc_cost;
  std::vector<int> first_out;    // -1 when none
  std::vector<int> next_out;     // -1 at the end
  double shift = 0.0;            // the uniform edge cost c of the node model (0 when blurred)
};

// Pool of the connectivity cuts found by one engine thread, and that thread's incumbent slot.
// A record in `store` is g, f, s_1 .. s_m, -1. The store grows on demand up to `capacity`.
struct cut_pool {
  int used = 0;
  int capacity = 0;
  std::vector<int> store;
  double slot_value = 1e20;
  double slot_time = 1e20;
  std::vector<slog_pair> slot_history;
  std::vector<double> slot_x;  // 2 n + 1 entries
};

// The record of one solver run. The solver clock reads second() - start_time.
struct instance {
  steiner_graph graph;
  int seed = 0;                 // 0 means none
  int num_threads = 1;          // engine threads and number of cut pools (0: all cores)
  double time_limit = 0.0;      // deadline on the solver clock, seconds
  const char* input_file = nullptr;
  double heu_time_slice = 60;   // work budget of one heuristic solve, thousands of ticks
  double start_time = 0.0;      // second() at the solver clock's zero
  std::vector<cut_pool> cut_pools;
  double best_value = 1e20;
  double best_time = 1e20;
  std::vector<double> best_x;   // 2 n + 1 entries
  int heu_levels[10] = {};      // schedule: see define_heu_levels
  std::vector<slog_pair> history;
  double best_bound = -1e20;
  double time_to_opt = -1;
  int ncols = 0;
  void* cb_data = nullptr;      // the host's data, handed to my_heuristic_callback
};

// ---- clock, randomness and errors ----
double second();                           // steady clock, seconds
bool time_limit_expired(const instance* inst);
double random01();                         // rand() / 2147483647.0
// Prints "\n\n ERROR: <msg> \n\n" and throws CompanionError(msg).
[[noreturn]] void print_error(const char* msg);

// ---- graph and reader ----
// Reads a SteinLib file (E, TP, T lines). Throws CompanionError for a file that cannot be
// opened or a node id below 1.
void read_steinlib_file(const char* path, steiner_graph* g);
void add_edge(int a, int b, double c, steiner_graph* g);
void add_arc(int tail, int head, double c, steiner_graph* g);
void blurred_instance(steiner_graph* g);
void free_steiner_graph(steiner_graph* g);
// Components of the support (x > 0.1); comp[v] 1..k, 0 outside. Returns k.
int connected_components(const steiner_graph* g, const double* x, int* comp);

// ---- driver ----
// One run on `file` (see companion/SteinerDriver.cpp). nodes gets 1-based ids.
void steiner_driver(const char* file, void* cbData, double elapsed, double timeLimit, int threads,
                    int seed, int hlev, double* bestValue, std::vector<int>& nodes,
                    std::vector<slog_pair>& history, double* bound, double* timeToOpt);
void define_heu_levels(int hlev, instance* inst);
// Sorts by time, then keeps only entries better than the one kept before by more than 1e-4.
void slog_cleanup(std::vector<slog_pair>& log);
void solve_steiner(instance* inst);
double steiner_optimize(instance* inst);
int num_cores(cpxenv* env, instance* inst);
void mip_timelimit(cpxenv* env, double slice, instance* inst);

// ---- node model ----
void build_model(instance* inst, cpxenv* env, cpxlp* lp);
void install_callbacks(cpxenv* env, cpxlp* lp, instance* inst);
void un_install_callbacks(cpxenv* env, cpxlp* lp, instance* inst);

// ---- connectivity cuts and pools ----
int lazy_connectivity_callback(cpxenv* env, void* cbdata, int wherefrom, void* cbhandle,
                               int* useraction);
int add_connectivity_cuts(const double* x, cpxenv* env, void* cbdata, int wherefrom,
                          instance* inst);
int make_separator_minimal(int g, int f, int* m, int* S, const instance* inst);
void do_lift_separator(int g, int f, int* m, int* S, double* coef, double* rhs,
                       const instance* inst);
int add_pool_cuts(int g, int f, int m, const int* S, cut_pool* pool);
int load_pool_cuts(cpxenv* env, cpxlp* lp, instance* inst);
void slog_update(instance* inst, int thread, double value, double time, const double* x);

// ---- matheuristics and incumbent ----
int local_branching(cpxenv* env, cpxlp* lp, const double* centre, int d, int k, int onlyOnes,
                    instance* inst);
void pre_heuristic(cpxenv* env, cpxlp* lp, instance* inst);
void do_local_branching(cpxenv* env, cpxlp* lp, instance* inst);
void do_old_benders(cpxenv* env, cpxlp* lp, instance* inst);
void mip_update_incumbent(cpxenv* env, cpxlp* lp, instance* inst);
void reload_cplex_solution(cpxenv* env, cpxlp* lp, int n, double* x);
double mip_value(cpxenv* env, cpxlp* lp);
bool mip_solution_available(cpxenv* env, cpxlp* lp);
bool mip_solved_to_optimality(cpxenv* env, cpxlp* lp);
void mip_delete_all_mipstarts(cpxenv* env, cpxlp* lp);
bool solution_is_feasible(cpxenv* env, cpxlp* lp, instance* inst);
void mip_restart(cpxenv* env, cpxlp* lp);
int diversify_search(cpxenv* env, cpxlp* lp, instance* inst);
// The improvement test of local_branching: the whole part of new - old against
// (|whole part of old| + 1) * 1e-4; false when either is a "none" marker (>= 1e20).
bool lb_improvement(double old, double now);
// Runs one engine solve and prints the engine's error text on failure.
void mip_optimize(cpxenv* env, cpxlp* lp);
// Whole part of v toward zero, saturated to the 64-bit range.
long long trunc_whole(double v);

// ---- set-covering rounds (heu_levels[7]) ----
// The rounds of the Lagrangian set-covering heuristic on the model: called once per solve by
// steiner_optimize, after the old-benders loop and before local branching. Defined in
// companion/SetCoverRounds.cpp.
void do_cft_heuristic(cpxenv* env, cpxlp* lp, instance* inst);

}  // namespace stein

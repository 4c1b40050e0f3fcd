// Procedural interface to the MIP engine, for code written in the style of a C callable library:
// an environment holding parameters and the candidate callback, problems built and read through
// index ranges and flat arrays, integer return codes (0 = success) and an error-text lookup.
// It is a thin layer over mip::Model and mip::Solver (see mip/README.md); nothing here keeps
// global state, so any number of environments may be used at once from different threads
// (one environment and its problems by one thread at a time, callbacks excepted).
#pragma once

#include <climits>

namespace mip {

struct MipcEnv;
struct MipcProb;

// ---- return codes (0 = success) ----
enum : int {
  MIPC_ERR_NULL_POINTER = 3001,   // a required pointer argument is null
  MIPC_ERR_INDEX_RANGE = 3002,    // a row or column index (range) outside the problem
  MIPC_ERR_BAD_ARGUMENT = 3003,   // a bad sense, type, bound kind, count or start level
  MIPC_ERR_BAD_PARAM = 3004,      // unknown parameter id, or int/double id mixed up
  MIPC_ERR_NO_SOLUTION = 3005,    // no incumbent (none found, or the model changed since)
  MIPC_ERR_NEGATIVE_SURPLUS = 3006,  // the given array space is too small; see surplus
  MIPC_ERR_NOT_AVAILABLE = 3007,  // the value is not defined in this state (e.g. bound after infeasibility)
  MIPC_ERR_CALLBACK = 3008,       // a callback returned non-zero; the solve was stopped
  MIPC_ERR_ENGINE = 3009,         // the engine failed; the text holds its message
};

// Length of the buffer mipc_error_string writes into (text included, ending "\n\0").
constexpr int MIPC_MESSAGE_BUFSIZE = 1024;

// ---- column types, row senses, objective sense ----
// Column types: 'B' binary, 'C' continuous ('I' integer is taken as binary when its bounds are
// within [0, 1]; wider integer columns are refused). Row senses: 'L' <=, 'G' >=, 'E' =,
// 'R' range rhs .. rhs + range value (a negative range value gives rhs + range .. rhs).
constexpr int MIPC_MIN = 1;  // the only objective sense: minimise
constexpr double MIPC_INFBOUND = 1e20;  // bounds at or beyond this magnitude are infinite

// ---- parameters (ids are this interface's own) ----
enum MipcIntParam : int {
  MIPC_THREADS = 1,        // engine threads; 0 = hardware count
  MIPC_RANDOMSEED = 2,     // tie-breaking seed
  MIPC_NODELIM = 3,        // node limit; 0 = root only
  MIPC_INTSOLLIM = 4,      // accepted solutions per solve
  MIPC_MIPDISPLAY = 5,     // log level (printed only with MIPC_SCRIND 1)
  MIPC_SCRIND = 6,         // 1: engine log to standard output
  MIPC_MIPINTERVAL = 7,    // nodes between log lines
  // Accepted and held, without effect (the engine has no such feature):
  MIPC_NODEFILEIND = 20, MIPC_STARTALG = 21, MIPC_LBHEUR = 22, MIPC_CLOCKTYPE = 23,
  MIPC_ADVIND = 24, MIPC_MIPCBREDLP = 25, MIPC_PRELINEAR = 26, MIPC_REDUCE = 27,
  MIPC_RINSHEUR = 28, MIPC_HEURFREQ = 29, MIPC_MIPEMPHASIS = 30,
  MIPC_CLIQUES = 40, MIPC_COVERS = 41, MIPC_DISJCUTS = 42, MIPC_FLOWCOVERS = 43,
  MIPC_FLOWPATHS = 44, MIPC_FRACCUTS = 45, MIPC_GUBCOVERS = 46, MIPC_IMPLBD = 47,
  MIPC_MIRCUTS = 48, MIPC_ZEROHALFCUTS = 49, MIPC_LANDPCUTS = 50, MIPC_MCFCUTS = 51,
};
enum MipcDblParam : int {
  MIPC_EPGAP = 101,        // relative gap
  MIPC_EPAGAP = 102,       // absolute gap
  MIPC_TILIM = 103,        // wall seconds per solve; >= 1e75 means none
  MIPC_DETTILIM = 104,     // work ticks per solve (about 1000 per second here); >= 1e75 none
  MIPC_OBJDIF = 105,       // a new incumbent must improve by more than this
  MIPC_CUTUP = 106,        // upper cutoff; >= 1e75 means none
  // Accepted and held, without effect:
  MIPC_WORKMEM = 120, MIPC_TRELIM = 121,
};

// ---- statuses (mipc_get_stat): the engine's detail numbers ----
enum : int {
  MIPC_STAT_UNKNOWN = 0,         // no solve yet, or stopped without a recognised reason
  MIPC_STAT_ABORT_TIME_LIM = 11,
  MIPC_STAT_ABORT_USER = 13,
  MIPC_STAT_ABORT_WORK_LIM = 25,
  MIPC_STAT_OPTIMAL = 101,
  MIPC_STAT_OPTIMAL_TOL = 102,
  MIPC_STAT_INFEASIBLE = 103,
  MIPC_STAT_SOL_LIM = 104,
  MIPC_STAT_NODE_LIM_FEAS = 105,
  MIPC_STAT_NODE_LIM_INFEAS = 106,
  MIPC_STAT_MEM_LIM_FEAS = 111,
  MIPC_STAT_MEM_LIM_INFEAS = 112,
  MIPC_STAT_OPTIMAL_INFEAS = 115,  // never produced; callers may test for it
};

// ---- start effort levels: every level means "check the start as given" ----
enum : int { MIPC_START_AUTO = 0, MIPC_START_CHECKFEAS = 1, MIPC_START_SOLVEFIXED = 2,
             MIPC_START_SOLVEMIP = 3, MIPC_START_REPAIR = 4, MIPC_START_NOCHECK = 5 };

// ---- callbacks ----
enum : int { MIPC_CB_LAZY = 1 };                         // wherefrom of the candidate callback
enum : int { MIPC_CB_DEFAULT = 0, MIPC_CB_FAIL = 1, MIPC_CB_SET = 2 };  // user actions
enum : int { MIPC_USECUT_FORCE = 0, MIPC_USECUT_PURGE = 1 };
// mipc_cb_info queries: thread number and node count as int, values as double.
enum : int { MIPC_CB_INFO_BEST_INTEGER = 100, MIPC_CB_INFO_BEST_REMAINING = 101,
             MIPC_CB_INFO_NODE_COUNT = 102, MIPC_CB_INFO_MY_THREAD_NUM = 123 };

// Called on every integer candidate (node LP point, heuristic solution, start), on any engine
// thread 0..threads-1, possibly on several at once. `cbdata` and `wherefrom` are passed on to the
// mipc_cb_* queries. Adding a cut rejects the candidate. *useraction starts as MIPC_CB_DEFAULT;
// MIPC_CB_FAIL or a non-zero return stops the solve, which then returns MIPC_ERR_CALLBACK.
using MipcLazyCallback = int (*)(MipcEnv* env, void* cbdata, int wherefrom, void* cbhandle,
                                 int* useraction);

// ---- environment ----
MipcEnv* mipc_open_env(int* status);
int mipc_close_env(MipcEnv** env);
// "vornhalt MIP engine <n> (COIN-OR CLP <release>)"; valid while the environment is open.
const char* mipc_version(MipcEnv* env);
// Writes the text of a return code (ending in "\n") into buffer (MIPC_MESSAGE_BUFSIZE bytes) and
// returns buffer; nullptr for an unknown code. env may be null.
const char* mipc_error_string(MipcEnv* env, int code, char* buffer);
int mipc_get_num_cores(MipcEnv* env, int* cores);

int mipc_set_int_param(MipcEnv* env, int which, int value);
int mipc_get_int_param(MipcEnv* env, int which, int* value);
int mipc_set_dbl_param(MipcEnv* env, int which, double value);
int mipc_get_dbl_param(MipcEnv* env, int which, double* value);

// Installs the candidate callback for the problems of this environment (fn null removes it).
int mipc_set_lazy_callback(MipcEnv* env, MipcLazyCallback fn, void* cbhandle);
int mipc_get_lazy_callback(MipcEnv* env, MipcLazyCallback* fn, void** cbhandle);

// ---- problem ----
MipcProb* mipc_create_prob(MipcEnv* env, int* status, const char* name);
int mipc_free_prob(MipcEnv* env, MipcProb** lp);

// Appends ccnt columns; obj, lb, ub, ctype, colname may be null (0, 0, +inf, 'C', unnamed).
int mipc_new_cols(MipcEnv* env, MipcProb* lp, int ccnt, const double* obj, const double* lb,
                  const double* ub, const char* ctype, char** colname);
// Appends rcnt empty rows; rhs (0), sense ('E'), rngval and rowname may be null.
int mipc_new_rows(MipcEnv* env, MipcProb* lp, int rcnt, const double* rhs, const char* sense,
                  const double* rngval, char** rowname);
// Appends ccnt new columns (zero cost, bounds 0..+inf, continuous) and rcnt rows given row-wise.
int mipc_add_rows(MipcEnv* env, MipcProb* lp, int ccnt, int rcnt, int nzcnt, const double* rhs,
                  const char* sense, const int* rmatbeg, const int* rmatind,
                  const double* rmatval, char** colname, char** rowname);
// Sets one coefficient, the last write wins; i = -1 sets the objective coefficient of column j,
// j = -1 the right-hand side of row i.
int mipc_chg_coef(MipcEnv* env, MipcProb* lp, int i, int j, double value);
int mipc_del_rows(MipcEnv* env, MipcProb* lp, int begin, int end);
int mipc_del_cols(MipcEnv* env, MipcProb* lp, int begin, int end);
// lu[k] is 'L', 'U' or 'B' (both); no lb <= ub check.
int mipc_chg_bds(MipcEnv* env, MipcProb* lp, int cnt, const int* indices, const char* lu,
                 const double* bd);
int mipc_chg_obj(MipcEnv* env, MipcProb* lp, int cnt, const int* indices, const double* values);

// ---- queries over index ranges begin..end (inclusive) ----
int mipc_get_num_cols(MipcEnv* env, MipcProb* lp);
int mipc_get_num_rows(MipcEnv* env, MipcProb* lp);
int mipc_get_num_nz(MipcEnv* env, MipcProb* lp);
int mipc_get_objsen(MipcEnv* env, MipcProb* lp);
int mipc_get_ctype(MipcEnv* env, MipcProb* lp, char* ctype, int begin, int end);
int mipc_get_lb(MipcEnv* env, MipcProb* lp, double* lb, int begin, int end);
int mipc_get_ub(MipcEnv* env, MipcProb* lp, double* ub, int begin, int end);
int mipc_get_obj(MipcEnv* env, MipcProb* lp, double* obj, int begin, int end);
int mipc_get_rhs(MipcEnv* env, MipcProb* lp, double* rhs, int begin, int end);
int mipc_get_sense(MipcEnv* env, MipcProb* lp, char* sense, int begin, int end);
// Rows begin..end: entries in increasing column order. With too little space (rmatspace), the
// arrays are left undefined, *surplus = space - needed (< 0) and MIPC_ERR_NEGATIVE_SURPLUS is
// returned; otherwise *surplus = space - used.
int mipc_get_rows(MipcEnv* env, MipcProb* lp, int* nzcnt, int* rmatbeg, int* rmatind,
                  double* rmatval, int rmatspace, int* surplus, int begin, int end);
// Columns begin..end: entries in increasing row order; the same space protocol.
int mipc_get_cols(MipcEnv* env, MipcProb* lp, int* nzcnt, int* cmatbeg, int* cmatind,
                  double* cmatval, int cmatspace, int* surplus, int begin, int end);
// Row names into namestore (each ending in '\0'), name[k] pointing at row begin+k's name. When
// no row has a name, no space is needed: *surplus = 0 and the pointers are null. Unnamed rows
// among named ones get "".
int mipc_get_row_name(MipcEnv* env, MipcProb* lp, char** name, char* namestore, int storespace,
                      int* surplus, int begin, int end);

// ---- solve and results ----
int mipc_mip_opt(MipcEnv* env, MipcProb* lp);
// 0 and the incumbent value exactly when an incumbent of the current model exists.
int mipc_get_objval(MipcEnv* env, MipcProb* lp, double* objval);
int mipc_get_x(MipcEnv* env, MipcProb* lp, double* x, int begin, int end);
// The best bound of the last solve; MIPC_ERR_NOT_AVAILABLE after infeasibility, without a solve
// or after a model change.
int mipc_get_best_objval(MipcEnv* env, MipcProb* lp, double* objval);
// The status of the last solve (MIPC_STAT_*), 0 before any.
int mipc_get_stat(MipcEnv* env, MipcProb* lp);
long long mipc_get_node_cnt(MipcEnv* env, MipcProb* lp);

// mcnt starts, start k over varindices[beg[k] .. beg[k+1]-1] (the last up to nzcnt). They are
// tried by the following solves until deleted. effortlevel and names may be null.
int mipc_add_mipstarts(MipcEnv* env, MipcProb* lp, int mcnt, int nzcnt, const int* beg,
                       const int* varindices, const double* values, const int* effortlevel,
                       char** names);
int mipc_get_num_mipstarts(MipcEnv* env, MipcProb* lp);
int mipc_del_mipstarts(MipcEnv* env, MipcProb* lp, int begin, int end);

// ---- inside the candidate callback ----
// The candidate's values over columns begin..end.
int mipc_cb_node_x(MipcEnv* env, void* cbdata, int wherefrom, double* x, int begin, int end);
// The candidate's objective value (with the constant).
int mipc_cb_node_objval(MipcEnv* env, void* cbdata, int wherefrom, double* objval);
// MIPC_CB_INFO_MY_THREAD_NUM and MIPC_CB_INFO_NODE_COUNT write an int, the others a double.
int mipc_cb_info(MipcEnv* env, void* cbdata, int wherefrom, int which, void* result);
// A globally valid row sum(cutval * x[cutind]) sense rhs; purgeable: MIPC_USECUT_PURGE rows may
// leave node LPs when slack, MIPC_USECUT_FORCE rows stay. The candidate is then not accepted.
int mipc_cb_add_cut(MipcEnv* env, void* cbdata, int wherefrom, int nzcnt, double rhs, int sense,
                    const int* cutind, const double* cutval, int purgeable);

}  // namespace mip

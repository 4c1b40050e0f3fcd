/*
 * Implements a C handle API over Model and Solver. An environment (MipcEnv) holds integer and
 * double parameters keyed by id, one lazy callback and the text of the last engine error. A
 * problem (MipcProb) owns a Model, a Solver built on it and its own copy of the MIP starts. Each
 * building call checks all of its arguments before it touches the model, then makes the changes
 * inside guarded, which turns std::exception into MIPC_ERR_ENGINE. mipc_mip_opt copies the
 * parameters into the solver, installs a LazyAdapter for that one solve and records the model
 * revision; result queries answer only while that revision still holds.
 */
#include "mip/Procedural.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mip/Error.h"
#include "mip/Handlers.h"
#include "mip/Model.h"
#include "mip/Solver.h"

namespace mip {

// Environment state. Set and get calls find only ids already in the maps, so the defaults seeded
// at open decide which ids are known.
struct MipcEnv {
  // applyParams reads these with at(), which needs every default id to be present; mipc_open_env
  // guarantees that by copying the whole default table.
  std::map<int, int> intParams;
  std::map<int, double> dblParams;
  // When null, no candidate handler is installed for a solve; lazyHandle is then null as well.
  MipcLazyCallback lazy = nullptr;
  void* lazyHandle = nullptr;
  std::string version = Solver::versionText();
  std::string lastError;  // message of the last MIPC_ERR_ENGINE
};

namespace {

// One MIP start as the caller gave it: sparse column indices, their values and a name. A copy lets
// mipc_del_mipstarts rebuild the solver's starts after deleting a sub-range.
struct StartRecord {
  std::vector<Col> cols;
  std::vector<double> vals;
  std::string name;
};

}  // namespace

struct MipcProb {
  // Members initialise in declaration order, so model is already constructed when solver is built
  // from it.
  explicit MipcProb(std::string n) : name(std::move(n)), solver(model) {}
  std::string name;
  Model model;
  Solver solver;
  std::vector<StartRecord> starts;  // kept here too, so a sub-range of them can be deleted
  // Set only once a solve returns; together with solvedRevision it decides whether results may be
  // read (resultsCurrent).
  bool solved = false;
  std::uint64_t solvedRevision = 0;  // model revision the last solve ended with
};

namespace {

// The double defaults for time, work, cutoff and tree limits are exactly 1e75, so they map to kInf
// in applyParams.
constexpr double kHuge = 1e75;  // parameter values at or above this mean "no limit"

// Parameter defaults; an id is known exactly when it has a default here.
const std::map<int, int>& intDefaults() {
  // Defaults follow the engine's meanings after applyParams: THREADS 0 means the hardware count,
  // NODEFILEIND 1 maps to no node files (that needs 2 or more), and MIPDISPLAY 2 takes effect only
  // once SCRIND is nonzero.
  static const std::map<int, int> d = {
      {MIPC_THREADS, 0}, {MIPC_RANDOMSEED, 0}, {MIPC_NODELIM, INT_MAX}, {MIPC_INTSOLLIM, INT_MAX},
      {MIPC_MIPDISPLAY, 2}, {MIPC_SCRIND, 0}, {MIPC_MIPINTERVAL, 0}, {MIPC_NODEFILEIND, 1},
      {MIPC_STARTALG, 0}, {MIPC_LBHEUR, 0}, {MIPC_CLOCKTYPE, 2}, {MIPC_ADVIND, 1},
      {MIPC_MIPCBREDLP, 1}, {MIPC_PRELINEAR, 1}, {MIPC_REDUCE, 3}, {MIPC_RINSHEUR, 0},
      {MIPC_HEURFREQ, 0}, {MIPC_MIPEMPHASIS, 0}, {MIPC_CLIQUES, 0}, {MIPC_COVERS, 0},
      {MIPC_DISJCUTS, 0}, {MIPC_FLOWCOVERS, 0}, {MIPC_FLOWPATHS, 0}, {MIPC_FRACCUTS, 0},
      {MIPC_GUBCOVERS, 0}, {MIPC_IMPLBD, 0}, {MIPC_MIRCUTS, 0}, {MIPC_ZEROHALFCUTS, 0},
      {MIPC_LANDPCUTS, 0}, {MIPC_MCFCUTS, 0}};
  return d;
}

// The limit entries default to 1e75, which applyParams reads as no limit.
const std::map<int, double>& dblDefaults() {
  static const std::map<int, double> d = {{MIPC_EPGAP, 1e-4},   {MIPC_EPAGAP, 1e-6},
                                          {MIPC_TILIM, 1e75},   {MIPC_DETTILIM, 1e75},
                                          {MIPC_OBJDIF, 0.0},   {MIPC_CUTUP, 1e75},
                                          {MIPC_WORKMEM, 2048}, {MIPC_TRELIM, 1e75}};
  return d;
}

// Caller bounds at or beyond ±MIPC_INFBOUND become the engine's ±kInf; finite values pass through
// unchanged.
double toBound(double v) {
  if (v >= MIPC_INFBOUND) return kInf;
  if (v <= -MIPC_INFBOUND) return -kInf;
  return v;
}

// Reporting side of toBound: any value at or beyond the sentinel is clamped to ±MIPC_INFBOUND, so
// callers see the sentinel and never the engine's infinity.
double fromBound(double v) {
  if (v >= MIPC_INFBOUND) return MIPC_INFBOUND;
  if (v <= -MIPC_INFBOUND) return -MIPC_INFBOUND;
  return v;
}

// Row bounds of (rhs, sense, range); false for an unknown sense.
bool rowBounds(double rhs, char sense, double range, double& lb, double& ub) {
  // Only 'L' and 'G' pass rhs through toBound; 'E' keeps it as given. For 'R' the sign of range
  // picks the side: rhs 5 with range 3 gives [5,8], and with range -3 gives [2,5].
  switch (sense) {
    case 'L': lb = -kInf, ub = toBound(rhs); return true;
    case 'G': lb = toBound(rhs), ub = kInf; return true;
    case 'E': lb = ub = rhs; return true;
    case 'R':
      lb = range >= 0 ? rhs : rhs + range;
      ub = range >= 0 ? rhs + range : rhs;
      return true;
    default: return false;
  }
}

// (rhs, sense) of a row as stored: the inverse of rowBounds (ranges report their lower end).
void senseOf(double lb, double ub, double& rhs, char& sense) {
  // Equality is tested first, so a range of width 0 reads back as 'E'. A row free on both sides
  // reads back as 'L' with rhs MIPC_INFBOUND. A finite range such as [2,5] reads back as 'R' with
  // rhs 2.
  if (lb == ub) sense = 'E', rhs = lb;
  else if (lb == -kInf && ub == kInf) sense = 'L', rhs = MIPC_INFBOUND;
  else if (lb == -kInf) sense = 'L', rhs = ub;
  else if (ub == kInf) sense = 'G', rhs = lb;
  else sense = 'R', rhs = lb;
}

// Allows the empty range begin = end + 1. With count 5, (0,4) and (5,4) pass and (2,5) fails; with
// count 0, only (0,-1) passes.
bool validRange(int begin, int end, int count) { return begin >= 0 && end < count && begin <= end + 1; }

// The model as the last solve left it: results are valid only then.
bool resultsCurrent(const MipcProb* lp) {
  // Any model edit bumps the revision, so results from the last solve go stale as soon as the
  // model changes.
  return lp->solved && lp->model.revision() == lp->solvedRevision;
}

// Translates the environment's parameters into the engine's for one solve.
void applyParams(const MipcEnv& env, Params& p) {
  auto i = [&](int id) { return env.intParams.at(id); };
  auto d = [&](int id) { return env.dblParams.at(id); };
  // A negative thread count is clamped to 0, which the engine reads as the hardware count.
  p.threads = std::max(0, i(MIPC_THREADS));
  p.seed = static_cast<unsigned>(i(MIPC_RANDOMSEED));
  // INT_MAX means no node limit; negative values are clamped to 0, which Params treats as root
  // only, the same as 1.
  p.nodeLimit = i(MIPC_NODELIM) >= INT_MAX ? LLONG_MAX : std::max(0, i(MIPC_NODELIM));
  // Not clamped: Params counts any value below 1 as 1.
  p.solutionLimit = i(MIPC_INTSOLLIM) >= INT_MAX ? LLONG_MAX : i(MIPC_INTSOLLIM);
  p.relGap = std::max(0.0, d(MIPC_EPGAP));
  p.absGap = std::max(0.0, d(MIPC_EPAGAP));
  // At or above kHuge means unlimited; a negative time is clamped to 0, which stops the solve at
  // once.
  p.timeLimit = d(MIPC_TILIM) >= kHuge ? kInf : std::max(0.0, d(MIPC_TILIM));
  p.workLimit = d(MIPC_DETTILIM) >= kHuge ? kInf : std::max(0.0, d(MIPC_DETTILIM));
  p.objDifference = std::max(0.0, d(MIPC_OBJDIF));
  // The cutoff is not clamped, because a negative cutoff is a legal bound on a minimised
  // objective.
  p.cutoff = d(MIPC_CUTUP) >= kHuge ? kInf : d(MIPC_CUTUP);
  // Output needs SCRIND nonzero; MIPDISPLAY then gives the level, and with the default SCRIND 0
  // the solve stays silent.
  p.logLevel = i(MIPC_SCRIND) ? std::max(0, i(MIPC_MIPDISPLAY)) : 0;
  p.logInterval = std::max(0, i(MIPC_MIPINTERVAL));
  p.builtinHeuristicFreq = i(MIPC_HEURFREQ);
  // Only values of 2 or more switch node files on.
  p.nodeFiles = i(MIPC_NODEFILEIND) >= 2;
  // Presolve is off only for REDUCE 0.
  p.presolve = i(MIPC_REDUCE) != 0;
  // 1 and 2 select Feasibility and Optimality; any other value falls back to Balanced.
  switch (i(MIPC_MIPEMPHASIS)) {
    case 1: p.emphasis = Emphasis::Feasibility; break;
    case 2: p.emphasis = Emphasis::Optimality; break;
    default: p.emphasis = Emphasis::Balanced; break;
  }
  // Maps each generic cut parameter to its cut class. The value is copied unchanged, with -1
  // meaning off, 0 auto and above 0 aggressive, as in Params::genericCuts.
  const std::pair<int, CutClass> cuts[] = {
      {MIPC_COVERS, CutClass::Cover},          {MIPC_GUBCOVERS, CutClass::GubCover},
      {MIPC_FRACCUTS, CutClass::Gomory},       {MIPC_ZEROHALFCUTS, CutClass::ZeroHalf},
      {MIPC_LANDPCUTS, CutClass::LiftProject}, {MIPC_MIRCUTS, CutClass::Mir},
      {MIPC_FLOWCOVERS, CutClass::FlowCover},  {MIPC_IMPLBD, CutClass::ImpliedBound},
      {MIPC_DISJCUTS, CutClass::Disjunctive},  {MIPC_MCFCUTS, CutClass::MultiCommodity},
      {MIPC_FLOWPATHS, CutClass::FlowPath}};
  for (const auto& [id, cls] : cuts) p.genericCuts[cls] = i(id);
}

// What the callback queries reach through cbdata.
struct CallbackCall {
  // Passed to the user callback as cbdata. It lives on check's stack, so the pointer is valid only
  // during that one callback call.
  CandidateContext* ctx;
};

// Adapts the environment's callback to the engine's candidate handler; one copy per thread.
class LazyAdapter : public CandidateHandler {
 public:
  // The failed flag is shared by every per-thread copy and by mipc_mip_opt, which reads it once
  // the solve returns.
  LazyAdapter(MipcEnv* env, MipcLazyCallback fn, void* handle, std::shared_ptr<std::atomic<bool>> failed)
      : env_(env), fn_(fn), handle_(handle), failed_(std::move(failed)) {}
  // action starts at MIPC_CB_DEFAULT, so a callback that never writes it counts as a default
  // answer. A nonzero return code or MIPC_CB_FAIL sets the shared flag and asks the engine to
  // stop.
  void check(CandidateContext& ctx) override {
    CallbackCall call{&ctx};
    int action = MIPC_CB_DEFAULT;
    int rc = fn_(env_, &call, MIPC_CB_LAZY, handle_, &action);
    if (rc != 0 || action == MIPC_CB_FAIL) {
      failed_->store(true);
      ctx.stop();
    }
  }
  // Copies share env, callback, handle and flag, so a failure on any thread is seen after the
  // solve.
  std::unique_ptr<CandidateHandler> forThread(int) const override {
    return std::make_unique<LazyAdapter>(env_, fn_, handle_, failed_);
  }

 private:
  MipcEnv* env_;
  MipcLazyCallback fn_;
  void* handle_;
  std::shared_ptr<std::atomic<bool>> failed_;
};

// env may be null; the code is returned either way, and the text is read back by
// mipc_error_string.
int engineError(MipcEnv* env, const std::exception& e) {
  if (env) env->lastError = e.what();
  return MIPC_ERR_ENGINE;
}

// Runs f, turning engine exceptions into return codes.
template <class F>
int guarded(MipcEnv* env, F&& f) {
  // Only std::exception is caught; other thrown types propagate out of the C call.
  try {
    return f();
  } catch (const std::exception& e) {
    return engineError(env, e);
  }
}

}  // namespace

// ------------------------------------------------------------------ environment

MipcEnv* mipc_open_env(int* status) {
  // Opening cannot fail here, so status is always set to 0; every parameter starts at its default.
  auto* env = new MipcEnv;
  env->intParams = intDefaults();
  env->dblParams = dblDefaults();
  if (status) *status = 0;
  return env;
}

// Nulls the caller's pointer after deleting; a null *env is accepted because deleting null does
// nothing.
int mipc_close_env(MipcEnv** env) {
  if (!env) return MIPC_ERR_NULL_POINTER;
  delete *env;
  *env = nullptr;
  return 0;
}

const char* mipc_version(MipcEnv* env) { return env ? env->version.c_str() : nullptr; }

// Builds "MIP engine error <code>: <text>." plus a newline; for MIPC_ERR_ENGINE the stored
// exception text is appended when present. Unknown codes return null and leave buffer untouched.
const char* mipc_error_string(MipcEnv* env, int code, char* buffer) {
  if (!buffer) return nullptr;
  const char* text = nullptr;
  switch (code) {
    case MIPC_ERR_NULL_POINTER: text = "Null pointer argument"; break;
    case MIPC_ERR_INDEX_RANGE: text = "Index out of range"; break;
    case MIPC_ERR_BAD_ARGUMENT: text = "Bad argument"; break;
    case MIPC_ERR_BAD_PARAM: text = "Unknown parameter or wrong parameter type"; break;
    case MIPC_ERR_NO_SOLUTION: text = "No solution exists"; break;
    case MIPC_ERR_NEGATIVE_SURPLUS: text = "Insufficient array space"; break;
    case MIPC_ERR_NOT_AVAILABLE: text = "Value not available"; break;
    case MIPC_ERR_CALLBACK: text = "Callback failure; the solve was stopped"; break;
    case MIPC_ERR_ENGINE: text = "MIP engine failure"; break;
    default: return nullptr;
  }
  std::string msg = "MIP engine error " + std::to_string(code) + ": " + text;
  if (code == MIPC_ERR_ENGINE && env && !env->lastError.empty()) msg += ": " + env->lastError;
  msg += ".\n";
  // An over-long message keeps BUFSIZE-2 characters plus a newline, so with its terminator it
  // fills exactly MIPC_MESSAGE_BUFSIZE bytes.
  if (msg.size() >= std::size_t(MIPC_MESSAGE_BUFSIZE)) msg = msg.substr(0, MIPC_MESSAGE_BUFSIZE - 2) + "\n";
  std::memcpy(buffer, msg.c_str(), msg.size() + 1);
  return buffer;
}

// hardware_concurrency may report 0 when unknown; the max makes the answer at least 1.
int mipc_get_num_cores(MipcEnv* env, int* cores) {
  if (!env || !cores) return MIPC_ERR_NULL_POINTER;
  *cores = std::max(1u, std::thread::hardware_concurrency());
  return 0;
}

// Any int is stored for a known id; clamping and interpretation happen only in applyParams at
// solve time.
int mipc_set_int_param(MipcEnv* env, int which, int value) {
  if (!env) return MIPC_ERR_NULL_POINTER;
  auto it = env->intParams.find(which);
  if (it == env->intParams.end()) return MIPC_ERR_BAD_PARAM;
  it->second = value;
  return 0;
}

int mipc_get_int_param(MipcEnv* env, int which, int* value) {
  if (!env || !value) return MIPC_ERR_NULL_POINTER;
  auto it = env->intParams.find(which);
  if (it == env->intParams.end()) return MIPC_ERR_BAD_PARAM;
  *value = it->second;
  return 0;
}

// NaN is rejected; infinities are accepted and, for the limit parameters, mean no limit.
int mipc_set_dbl_param(MipcEnv* env, int which, double value) {
  if (!env) return MIPC_ERR_NULL_POINTER;
  auto it = env->dblParams.find(which);
  if (it == env->dblParams.end() || std::isnan(value)) return MIPC_ERR_BAD_PARAM;
  it->second = value;
  return 0;
}

int mipc_get_dbl_param(MipcEnv* env, int which, double* value) {
  if (!env || !value) return MIPC_ERR_NULL_POINTER;
  auto it = env->dblParams.find(which);
  if (it == env->dblParams.end()) return MIPC_ERR_BAD_PARAM;
  *value = it->second;
  return 0;
}

// Passing a null callback also drops the handle, so the getter then reports both as null.
int mipc_set_lazy_callback(MipcEnv* env, MipcLazyCallback fn, void* cbhandle) {
  if (!env) return MIPC_ERR_NULL_POINTER;
  env->lazy = fn;
  env->lazyHandle = fn ? cbhandle : nullptr;
  return 0;
}

// Either output pointer may be null to skip that value.
int mipc_get_lazy_callback(MipcEnv* env, MipcLazyCallback* fn, void** cbhandle) {
  if (!env) return MIPC_ERR_NULL_POINTER;
  if (fn) *fn = env->lazy;
  if (cbhandle) *cbhandle = env->lazyHandle;
  return 0;
}

// ------------------------------------------------------------------ problem building

MipcProb* mipc_create_prob(MipcEnv* env, int* status, const char* name) {
  if (!env) {
    if (status) *status = MIPC_ERR_NULL_POINTER;
    return nullptr;
  }
  if (status) *status = 0;
  // A null name is stored as an empty string; the problem keeps no reference to env.
  return new MipcProb(name ? name : "");
}

// Nulls the caller's pointer; *lp may already be null.
int mipc_free_prob(MipcEnv* env, MipcProb** lp) {
  if (!env || !lp) return MIPC_ERR_NULL_POINTER;
  delete *lp;
  *lp = nullptr;
  return 0;
}

// The first loop validates every type before any column is added, so a bad entry leaves the model
// unchanged. 'I' is stored as a binary column and is accepted only when its given bounds lie
// inside [0,1].
int mipc_new_cols(MipcEnv* env, MipcProb* lp, int ccnt, const double* obj, const double* lb,
                  const double* ub, const char* ctype, char** colname) {
  if (!env || !lp) return MIPC_ERR_NULL_POINTER;
  if (ccnt < 0) return MIPC_ERR_BAD_ARGUMENT;
  if (ctype)
    for (int k = 0; k < ccnt; ++k) {
      const char t = ctype[k];
      if (t != 'B' && t != 'C' && t != 'I') return MIPC_ERR_BAD_ARGUMENT;
      if (t == 'I' && ((lb && lb[k] < 0) || (ub && ub[k] > 1))) return MIPC_ERR_BAD_ARGUMENT;
    }
  return guarded(env, [&] {
    for (int k = 0; k < ccnt; ++k) {
      // With ctype null, every column is continuous. A missing lb defaults to 0, and a missing ub
      // defaults to 1 for binaries and to +infinity otherwise.
      const bool binary = ctype && (ctype[k] == 'B' || ctype[k] == 'I');
      double l = lb ? toBound(lb[k]) : 0.0;
      double u = ub ? toBound(ub[k]) : (binary ? 1.0 : kInf);
      lp->model.addColumn(colname && colname[k] ? colname[k] : "", l, u, obj ? obj[k] : 0.0,
                          binary ? ColType::Binary : ColType::Continuous);
    }
    return 0;
  });
}

// Creates rows with no coefficients; their entries come later through mipc_chg_coef. A null sense
// array means 'E' for every row.
int mipc_new_rows(MipcEnv* env, MipcProb* lp, int rcnt, const double* rhs, const char* sense,
                  const double* rngval, char** rowname) {
  if (!env || !lp) return MIPC_ERR_NULL_POINTER;
  if (rcnt < 0) return MIPC_ERR_BAD_ARGUMENT;
  double l, u;
  // Dummy rhs and range values: this pass only checks that each sense is one rowBounds knows.
  for (int k = 0; k < rcnt; ++k)
    if (!rowBounds(0, sense ? sense[k] : 'E', 0, l, u)) return MIPC_ERR_BAD_ARGUMENT;
  return guarded(env, [&] {
    for (int k = 0; k < rcnt; ++k) {
      // rngval matters only for 'R' rows; missing arrays default rhs and range to 0.
      rowBounds(rhs ? rhs[k] : 0.0, sense ? sense[k] : 'E', rngval ? rngval[k] : 0.0, l, u);
      lp->model.addRow(LinExpr(), l, u, rowname && rowname[k] ? rowname[k] : "");
    }
    return 0;
  });
}

// The ccnt new columns are continuous in [0,+infinity) with objective 0 and are appended before
// the rows, so row indices may already refer to them (cols counts them). Ranges cannot be given
// here: 'R' gets range 0 and becomes an equality.
int mipc_add_rows(MipcEnv* env, MipcProb* lp, int ccnt, int rcnt, int nzcnt, const double* rhs,
                  const char* sense, const int* rmatbeg, const int* rmatind,
                  const double* rmatval, char** colname, char** rowname) {
  if (!env || !lp) return MIPC_ERR_NULL_POINTER;
  if (ccnt < 0 || rcnt < 0 || nzcnt < 0) return MIPC_ERR_BAD_ARGUMENT;
  if (rcnt > 0 && (!rhs || !sense || (nzcnt > 0 && (!rmatbeg || !rmatind || !rmatval))))
    return MIPC_ERR_NULL_POINTER;
  const int cols = lp->model.numCols() + ccnt;
  double l, u;
  for (int k = 0; k < rcnt; ++k) {
    if (!rowBounds(rhs[k], sense[k], 0, l, u)) return MIPC_ERR_BAD_ARGUMENT;
    if (nzcnt > 0) {
      // Row k spans rmatbeg[k] up to the next start, or up to nzcnt for the last row. With rcnt 2,
      // nzcnt 5 and rmatbeg {0,3}, row 0 takes entries 0..2 and row 1 takes 3..4.
      const int b = rmatbeg[k], e = k + 1 < rcnt ? rmatbeg[k + 1] : nzcnt;
      if (b < 0 || e > nzcnt || b > e) return MIPC_ERR_BAD_ARGUMENT;
      for (int t = b; t < e; ++t)
        if (rmatind[t] < 0 || rmatind[t] >= cols) return MIPC_ERR_INDEX_RANGE;
    }
  }
  return guarded(env, [&] {
    for (int k = 0; k < ccnt; ++k)
      lp->model.addColumn(colname && colname[k] ? colname[k] : "", 0.0, kInf, 0.0, ColType::Continuous);
    for (int k = 0; k < rcnt; ++k) {
      LinExpr e;
      if (nzcnt > 0) {
        const int b = rmatbeg[k], end = k + 1 < rcnt ? rmatbeg[k + 1] : nzcnt;
        e.terms.reserve(end - b);
        for (int t = b; t < end; ++t) e.add(rmatind[t], rmatval[t]);
      }
      rowBounds(rhs[k], sense[k], 0, l, u);
      lp->model.addRow(e, l, u, rowname && rowname[k] ? rowname[k] : "");
    }
    return 0;
  });
}

// i = -1 addresses the objective coefficient of column j, j = -1 the right-hand side of row i;
// both -1 at once is rejected.
int mipc_chg_coef(MipcEnv* env, MipcProb* lp, int i, int j, double value) {
  if (!env || !lp) return MIPC_ERR_NULL_POINTER;
  Model& m = lp->model;
  if (i < -1 || i >= m.numRows() || j < -1 || j >= m.numCols() || (i == -1 && j == -1))
    return MIPC_ERR_INDEX_RANGE;
  return guarded(env, [&] {
    if (i == -1) {
      m.setObjCoef(j, value);
    } else if (j == -1) {
      // A new right-hand side keeps the row's sense (a range keeps its width).
      const Row r = m.rowAt(i);
      // Classifies the row as senseOf reports it. A range [2,5] given the value 10 becomes
      // [10,13]. A row free on both sides counts as 'L' and becomes (-infinity, value].
      double lb = m.rowLower(r), ub = m.rowUpper(r), rhs;
      char sense;
      senseOf(lb, ub, rhs, sense);
      switch (sense) {
        case 'E': m.setRowBounds(r, value, value); break;
        case 'L': m.setRowBounds(r, -kInf, toBound(value)); break;
        case 'G': m.setRowBounds(r, toBound(value), kInf); break;
        default: m.setRowBounds(r, value, value + (ub - lb)); break;
      }
    } else {
      // The last value written wins, and 0 removes the entry.
      m.setCoef(m.rowAt(i), j, value);
    }
    return 0;
  });
}

int mipc_del_rows(MipcEnv* env, MipcProb* lp, int begin, int end) {
  if (!env || !lp) return MIPC_ERR_NULL_POINTER;
  if (!validRange(begin, end, lp->model.numRows())) return MIPC_ERR_INDEX_RANGE;
  return guarded(env, [&] {
    lp->model.removeRows(begin, end);
    return 0;
  });
}

// An empty range returns before the starts are touched. Otherwise both copies of the starts are
// dropped, because they refer to columns by index.
int mipc_del_cols(MipcEnv* env, MipcProb* lp, int begin, int end) {
  if (!env || !lp) return MIPC_ERR_NULL_POINTER;
  if (!validRange(begin, end, lp->model.numCols())) return MIPC_ERR_INDEX_RANGE;
  return guarded(env, [&] {
    if (begin > end) return 0;
    lp->model.removeColumns(begin, end);
    // Starts over the old numbering no longer fit the problem.
    lp->starts.clear();
    lp->solver.clearStarts();
    return 0;
  });
}

// Every index and type is checked before any bound changes. 'B' sets both bounds to the same
// value, and repeated indices apply in order, so the last one wins.
int mipc_chg_bds(MipcEnv* env, MipcProb* lp, int cnt, const int* indices, const char* lu,
                 const double* bd) {
  if (!env || !lp) return MIPC_ERR_NULL_POINTER;
  if (cnt < 0) return MIPC_ERR_BAD_ARGUMENT;
  if (cnt > 0 && (!indices || !lu || !bd)) return MIPC_ERR_NULL_POINTER;
  for (int k = 0; k < cnt; ++k) {
    if (indices[k] < 0 || indices[k] >= lp->model.numCols()) return MIPC_ERR_INDEX_RANGE;
    if (lu[k] != 'L' && lu[k] != 'U' && lu[k] != 'B') return MIPC_ERR_BAD_ARGUMENT;
  }
  return guarded(env, [&] {
    for (int k = 0; k < cnt; ++k) {
      const double v = toBound(bd[k]);
      if (lu[k] != 'U') lp->model.setLower(indices[k], v);
      if (lu[k] != 'L') lp->model.setUpper(indices[k], v);
    }
    return 0;
  });
}

// Indices are checked before any change; -1 is accepted as the constant.
int mipc_chg_obj(MipcEnv* env, MipcProb* lp, int cnt, const int* indices, const double* values) {
  if (!env || !lp) return MIPC_ERR_NULL_POINTER;
  if (cnt < 0) return MIPC_ERR_BAD_ARGUMENT;
  if (cnt > 0 && (!indices || !values)) return MIPC_ERR_NULL_POINTER;
  for (int k = 0; k < cnt; ++k)
    if (indices[k] < -1 || indices[k] >= lp->model.numCols()) return MIPC_ERR_INDEX_RANGE;
  return guarded(env, [&] {
    for (int k = 0; k < cnt; ++k) {
      // Index -1 is the objective constant.
      if (indices[k] == -1) lp->model.setObjConstant(values[k]);
      else lp->model.setObjCoef(indices[k], values[k]);
    }
    return 0;
  });
}

// ------------------------------------------------------------------ queries

int mipc_get_num_cols(MipcEnv* env, MipcProb* lp) { return env && lp ? lp->model.numCols() : 0; }
// Null handles read as 0, the same answer as an empty problem.
int mipc_get_num_rows(MipcEnv* env, MipcProb* lp) { return env && lp ? lp->model.numRows() : 0; }
// The 64-bit nonzero count is narrowed to int for the C interface.
int mipc_get_num_nz(MipcEnv* env, MipcProb* lp) {
  return env && lp ? static_cast<int>(lp->model.numNonzeros()) : 0;
}
// The model is always minimised, so any valid problem reports MIPC_MIN.
int mipc_get_objsen(MipcEnv* env, MipcProb* lp) { return env && lp ? MIPC_MIN : 0; }

namespace {

// Fills out[k] = f(begin + k) over a checked column or row range.
template <class T, class F>
int rangeQuery(MipcEnv* env, MipcProb* lp, T* out, int begin, int end, int count, F f) {
  // Writes out[0..end-begin]; an empty range writes nothing but still needs a non-null out.
  if (!env || !lp || !out) return MIPC_ERR_NULL_POINTER;
  if (!validRange(begin, end, count)) return MIPC_ERR_INDEX_RANGE;
  for (int k = begin; k <= end; ++k) out[k - begin] = f(k);
  return 0;
}

}  // namespace

// Only two column types exist in the model, so columns created as 'I' read back as 'B'.
int mipc_get_ctype(MipcEnv* env, MipcProb* lp, char* ctype, int begin, int end) {
  return rangeQuery(env, lp, ctype, begin, end, lp ? lp->model.numCols() : 0,
                    [&](int j) { return lp->model.colType(j) == ColType::Binary ? 'B' : 'C'; });
}

int mipc_get_lb(MipcEnv* env, MipcProb* lp, double* lb, int begin, int end) {
  return rangeQuery(env, lp, lb, begin, end, lp ? lp->model.numCols() : 0,
                    [&](int j) { return fromBound(lp->model.lower(j)); });
}

int mipc_get_ub(MipcEnv* env, MipcProb* lp, double* ub, int begin, int end) {
  return rangeQuery(env, lp, ub, begin, end, lp ? lp->model.numCols() : 0,
                    [&](int j) { return fromBound(lp->model.upper(j)); });
}

int mipc_get_obj(MipcEnv* env, MipcProb* lp, double* obj, int begin, int end) {
  return rangeQuery(env, lp, obj, begin, end, lp ? lp->model.numCols() : 0,
                    [&](int j) { return lp->model.objCoef(j); });
}

// Reports the rhs as senseOf derives it: a range reports its lower end, and a free row reports
// MIPC_INFBOUND.
int mipc_get_rhs(MipcEnv* env, MipcProb* lp, double* rhs, int begin, int end) {
  return rangeQuery(env, lp, rhs, begin, end, lp ? lp->model.numRows() : 0, [&](int i) {
    const Row r = lp->model.rowAt(i);
    double v;
    char s;
    senseOf(lp->model.rowLower(r), lp->model.rowUpper(r), v, s);
    return fromBound(v);
  });
}

int mipc_get_sense(MipcEnv* env, MipcProb* lp, char* sense, int begin, int end) {
  return rangeQuery(env, lp, sense, begin, end, lp ? lp->model.numRows() : 0, [&](int i) {
    const Row r = lp->model.rowAt(i);
    double v;
    char s;
    senseOf(lp->model.rowLower(r), lp->model.rowUpper(r), v, s);
    return s;
  });
}

// The size pass runs before the array null checks, so a caller may pass null arrays and zero space
// to learn the size. A shortfall leaves nzcnt 0 and surplus negative: space 4 against need 6 gives
// -2. On success surplus is the unused space.
int mipc_get_rows(MipcEnv* env, MipcProb* lp, int* nzcnt, int* rmatbeg, int* rmatind,
                  double* rmatval, int rmatspace, int* surplus, int begin, int end) {
  if (!env || !lp || !nzcnt || !surplus) return MIPC_ERR_NULL_POINTER;
  const Model& m = lp->model;
  if (!validRange(begin, end, m.numRows())) return MIPC_ERR_INDEX_RANGE;
  long long need = 0;
  // rowEntries yields each row sorted by column with no duplicates, so rmatind comes out sorted
  // within each row.
  for (int i = begin; i <= end; ++i) need += static_cast<long long>(m.rowEntries(m.rowAt(i)).size());
  if (need > rmatspace) {
    *nzcnt = 0;
    *surplus = static_cast<int>(rmatspace - need);
    return MIPC_ERR_NEGATIVE_SURPLUS;
  }
  if (end >= begin && !rmatbeg) return MIPC_ERR_NULL_POINTER;
  if (need > 0 && (!rmatind || !rmatval)) return MIPC_ERR_NULL_POINTER;
  int pos = 0;
  for (int i = begin; i <= end; ++i) {
    rmatbeg[i - begin] = pos;
    for (const auto& [c, a] : m.rowEntries(m.rowAt(i))) {
      rmatind[pos] = c;
      rmatval[pos] = a;
      ++pos;
    }
  }
  *nzcnt = pos;
  *surplus = rmatspace - pos;
  return 0;
}

// A counting sort over all rows: count[c-begin+1] tallies column c, and prefix sums turn count[k]
// into the start of column begin+k. If begin is 2 and end is 3, with column 2 holding two entries
// and column 3 one, count becomes [0,2,3], need is 3 and cmatbeg is {0,2}.
int mipc_get_cols(MipcEnv* env, MipcProb* lp, int* nzcnt, int* cmatbeg, int* cmatind,
                  double* cmatval, int cmatspace, int* surplus, int begin, int end) {
  if (!env || !lp || !nzcnt || !surplus) return MIPC_ERR_NULL_POINTER;
  const Model& m = lp->model;
  if (!validRange(begin, end, m.numCols())) return MIPC_ERR_INDEX_RANGE;
  // One pass over the rows (in order) builds every requested column, already sorted by row.
  const int width = end - begin + 1;
  std::vector<int> count(std::max(width, 0) + 1, 0);
  for (int i = 0; i < m.numRows(); ++i)
    for (const auto& [c, a] : m.rowEntries(m.rowAt(i)))
      if (c >= begin && c <= end) ++count[c - begin + 1];
  for (int k = 0; k < width; ++k) count[k + 1] += count[k];
  const int need = width > 0 ? count[width] : 0;
  if (need > cmatspace) {
    *nzcnt = 0;
    *surplus = cmatspace - need;
    return MIPC_ERR_NEGATIVE_SURPLUS;
  }
  if (width > 0 && !cmatbeg) return MIPC_ERR_NULL_POINTER;
  if (need > 0 && (!cmatind || !cmatval)) return MIPC_ERR_NULL_POINTER;
  for (int k = 0; k < width; ++k) cmatbeg[k] = count[k];
  // next[k] is the write cursor of column begin+k. Filling in row order puts row positions in
  // increasing order within each column.
  std::vector<int> next(count.begin(), count.end() - 1);
  for (int i = 0; i < m.numRows(); ++i)
    for (const auto& [c, a] : m.rowEntries(m.rowAt(i)))
      if (c >= begin && c <= end) {
        int& p = next[c - begin];
        cmatind[p] = i;
        cmatval[p] = a;
        ++p;
      }
  *nzcnt = need;
  *surplus = cmatspace - need;
  return 0;
}

// Names are packed with their terminators into namestore, and name[k] points at each. A shortfall
// yields a negative surplus and writes nothing.
int mipc_get_row_name(MipcEnv* env, MipcProb* lp, char** name, char* namestore, int storespace,
                      int* surplus, int begin, int end) {
  if (!env || !lp || !surplus) return MIPC_ERR_NULL_POINTER;
  const Model& m = lp->model;
  if (!validRange(begin, end, m.numRows())) return MIPC_ERR_INDEX_RANGE;
  long long need = 0;
  bool anyName = false;
  for (int i = begin; i <= end; ++i) {
    const std::string& n = m.rowName(m.rowAt(i));
    anyName = anyName || !n.empty();
    need += static_cast<long long>(n.size()) + 1;
  }
  // When no row in the range has a given name, every pointer is set to null and no storage is
  // needed; the default "c<id+1>" names are never reported here.
  if (!anyName) {
    if (name)
      for (int i = begin; i <= end; ++i) name[i - begin] = nullptr;
    *surplus = 0;
    return 0;
  }
  if (need > storespace) {
    *surplus = static_cast<int>(storespace - need);
    return MIPC_ERR_NEGATIVE_SURPLUS;
  }
  if (!name || !namestore) return MIPC_ERR_NULL_POINTER;
  int pos = 0;
  for (int i = begin; i <= end; ++i) {
    // Once any name exists, unnamed rows in the range get an empty string in namestore rather than
    // a null pointer.
    const std::string& n = m.rowName(m.rowAt(i));
    name[i - begin] = namestore + pos;
    std::memcpy(namestore + pos, n.c_str(), n.size() + 1);
    pos += static_cast<int>(n.size()) + 1;
  }
  *surplus = storespace - pos;
  return 0;
}

// ------------------------------------------------------------------ solve and results

int mipc_mip_opt(MipcEnv* env, MipcProb* lp) {
  if (!env || !lp) return MIPC_ERR_NULL_POINTER;
  return guarded(env, [&] {
    Solver& s = lp->solver;
    // Parameters are copied from the environment at every solve, overwriting whatever the solver's
    // Params held before.
    applyParams(*env, s.params());
    s.setLog(s.params().logLevel > 0 ? &std::cout : nullptr, s.params().logLevel > 0 ? &std::cerr : nullptr);
    auto failed = std::make_shared<std::atomic<bool>>(false);
    int handle = -1;
    // Handle -1 marks that no callback was installed.
    if (env->lazy) handle = s.install(std::make_shared<LazyAdapter>(env, env->lazy, env->lazyHandle, failed));
    // Removes the handler whether solve returns or throws, so a later solve never runs a stale
    // callback.
    struct Uninstall {
      Solver& s;
      int h;
      ~Uninstall() {
        if (h >= 0) s.uninstall(h);
      }
    } uninstall{s, handle};
    s.solve();
    lp->solved = true;
    // Results stay readable until the next model edit changes the revision.
    lp->solvedRevision = lp->model.revision();
    // A callback failure is reported after the solve has finished; the results it reached can
    // still be read.
    return failed->load() ? MIPC_ERR_CALLBACK : 0;
  });
}

// Needs current results and an incumbent; otherwise MIPC_ERR_NO_SOLUTION.
int mipc_get_objval(MipcEnv* env, MipcProb* lp, double* objval) {
  if (!env || !lp || !objval) return MIPC_ERR_NULL_POINTER;
  if (!resultsCurrent(lp) || !lp->solver.hasIncumbent()) return MIPC_ERR_NO_SOLUTION;
  *objval = lp->solver.objective();
  return 0;
}

int mipc_get_x(MipcEnv* env, MipcProb* lp, double* x, int begin, int end) {
  if (!env || !lp || !x) return MIPC_ERR_NULL_POINTER;
  if (!resultsCurrent(lp) || !lp->solver.hasIncumbent()) return MIPC_ERR_NO_SOLUTION;
  if (!validRange(begin, end, lp->model.numCols())) return MIPC_ERR_INDEX_RANGE;
  return guarded(env, [&] {
    // The range was checked against numCols, and the results are current, so the copied slice lies
    // inside the value vector.
    const std::vector<double> v = lp->solver.values();
    std::copy(v.begin() + begin, v.begin() + end + 1, x);
    return 0;
  });
}

int mipc_get_best_objval(MipcEnv* env, MipcProb* lp, double* objval) {
  if (!env || !lp || !objval) return MIPC_ERR_NULL_POINTER;
  // No bound is reported after an infeasible or failed solve, or when the bound is not finite.
  if (!resultsCurrent(lp) || lp->solver.status() == Status::Infeasible ||
      lp->solver.status() == Status::Error || !std::isfinite(lp->solver.bestBound()))
    return MIPC_ERR_NOT_AVAILABLE;
  *objval = lp->solver.bestBound();
  return 0;
}

int mipc_get_stat(MipcEnv* env, MipcProb* lp) {
  // Checks only that a solve has run, not that the model is unchanged since; the engine's detail
  // status is returned as its integer value.
  if (!env || !lp || !lp->solved) return MIPC_STAT_UNKNOWN;
  return static_cast<int>(lp->solver.detail());
}

// Like mipc_get_stat, this needs only a finished solve.
long long mipc_get_node_cnt(MipcEnv* env, MipcProb* lp) {
  return env && lp && lp->solved ? lp->solver.nodes() : 0;
}

// All starts are validated, effort levels included, before any is added. Start k spans beg[k] up
// to the next start, or up to nzcnt for the last.
int mipc_add_mipstarts(MipcEnv* env, MipcProb* lp, int mcnt, int nzcnt, const int* beg,
                       const int* varindices, const double* values, const int* effortlevel,
                       char** names) {
  if (!env || !lp) return MIPC_ERR_NULL_POINTER;
  if (mcnt < 0 || nzcnt < 0) return MIPC_ERR_BAD_ARGUMENT;
  if (mcnt > 0 && (!beg || (nzcnt > 0 && (!varindices || !values)))) return MIPC_ERR_NULL_POINTER;
  for (int k = 0; k < mcnt; ++k) {
    const int b = beg[k], e = k + 1 < mcnt ? beg[k + 1] : nzcnt;
    if (b < 0 || b > e || e > nzcnt) return MIPC_ERR_BAD_ARGUMENT;
    if (effortlevel && (effortlevel[k] < MIPC_START_AUTO || effortlevel[k] > MIPC_START_NOCHECK))
      return MIPC_ERR_BAD_ARGUMENT;
    for (int t = b; t < e; ++t)
      if (varindices[t] < 0 || varindices[t] >= lp->model.numCols()) return MIPC_ERR_INDEX_RANGE;
  }
  return guarded(env, [&] {
    for (int k = 0; k < mcnt; ++k) {
      const int b = beg[k], e = k + 1 < mcnt ? beg[k + 1] : nzcnt;
      // The same record feeds the solver and the local copy, so the two stay in step.
      StartRecord s{std::vector<Col>(varindices + b, varindices + e),
                    std::vector<double>(values + b, values + e), names && names[k] ? names[k] : ""};
      lp->solver.addStart(s.cols, s.vals, s.name);
      lp->starts.push_back(std::move(s));
    }
    return 0;
  });
}

int mipc_get_num_mipstarts(MipcEnv* env, MipcProb* lp) {
  return env && lp ? static_cast<int>(lp->starts.size()) : 0;
}

// The solver's starts are rebuilt from the remaining records in their original order, because only
// clearing and adding are used here.
int mipc_del_mipstarts(MipcEnv* env, MipcProb* lp, int begin, int end) {
  if (!env || !lp) return MIPC_ERR_NULL_POINTER;
  if (!validRange(begin, end, static_cast<int>(lp->starts.size()))) return MIPC_ERR_INDEX_RANGE;
  return guarded(env, [&] {
    lp->starts.erase(lp->starts.begin() + begin, lp->starts.begin() + end + 1);
    lp->solver.clearStarts();
    for (const StartRecord& s : lp->starts) lp->solver.addStart(s.cols, s.vals, s.name);
    return 0;
  });
}

// ------------------------------------------------------------------ callback queries

namespace {

// The context exists only for MIPC_CB_LAZY calls made through LazyAdapter; any other wherefrom
// yields null, which callers report as MIPC_ERR_NULL_POINTER.
CandidateContext* callContext(void* cbdata, int wherefrom) {
  if (!cbdata || wherefrom != MIPC_CB_LAZY) return nullptr;
  return static_cast<CallbackCall*>(cbdata)->ctx;
}

}  // namespace

// The range is checked against the candidate point's length, which sets the number of columns in
// the callback.
int mipc_cb_node_x(MipcEnv* env, void* cbdata, int wherefrom, double* x, int begin, int end) {
  CandidateContext* ctx = callContext(cbdata, wherefrom);
  if (!env || !ctx || !x) return MIPC_ERR_NULL_POINTER;
  const std::vector<double>& p = ctx->point();
  if (!validRange(begin, end, static_cast<int>(p.size()))) return MIPC_ERR_INDEX_RANGE;
  std::copy(p.begin() + begin, p.begin() + end + 1, x);
  return 0;
}

int mipc_cb_node_objval(MipcEnv* env, void* cbdata, int wherefrom, double* objval) {
  CandidateContext* ctx = callContext(cbdata, wherefrom);
  if (!env || !ctx || !objval) return MIPC_ERR_NULL_POINTER;
  *objval = ctx->pointObjective();
  return 0;
}

// The type of result depends on which: int for the thread number and the node count (capped at
// INT_MAX), double for the best integer value (MIPC_INFBOUND when there is none) and for the best
// remaining bound.
int mipc_cb_info(MipcEnv* env, void* cbdata, int wherefrom, int which, void* result) {
  CandidateContext* ctx = callContext(cbdata, wherefrom);
  if (!env || !ctx || !result) return MIPC_ERR_NULL_POINTER;
  switch (which) {
    case MIPC_CB_INFO_MY_THREAD_NUM: *static_cast<int*>(result) = ctx->thread(); return 0;
    case MIPC_CB_INFO_NODE_COUNT:
      *static_cast<int*>(result) = static_cast<int>(std::min<long long>(ctx->nodesProcessed(), INT_MAX));
      return 0;
    case MIPC_CB_INFO_BEST_INTEGER:
      *static_cast<double*>(result) = ctx->hasIncumbent() ? ctx->incumbentValue() : MIPC_INFBOUND;
      return 0;
    case MIPC_CB_INFO_BEST_REMAINING: *static_cast<double*>(result) = ctx->bestBound(); return 0;
    default: return MIPC_ERR_BAD_ARGUMENT;
  }
}

// Adds a row for the current candidate; purgeable must be FORCE or PURGE, and PURGE is passed to
// the engine as a flag.
int mipc_cb_add_cut(MipcEnv* env, void* cbdata, int wherefrom, int nzcnt, double rhs, int sense,
                    const int* cutind, const double* cutval, int purgeable) {
  CandidateContext* ctx = callContext(cbdata, wherefrom);
  if (!env || !ctx) return MIPC_ERR_NULL_POINTER;
  if (nzcnt < 0 || (purgeable != MIPC_USECUT_FORCE && purgeable != MIPC_USECUT_PURGE))
    return MIPC_ERR_BAD_ARGUMENT;
  if (nzcnt > 0 && (!cutind || !cutval)) return MIPC_ERR_NULL_POINTER;
  double lb, ub;
  // 'R' is refused outright, since with a zero range it would silently become an equality.
  if (sense == 'R' || !rowBounds(rhs, static_cast<char>(sense), 0, lb, ub)) return MIPC_ERR_BAD_ARGUMENT;
  const int cols = static_cast<int>(ctx->point().size());
  LinExpr e;
  e.terms.reserve(nzcnt);
  // Each index is checked while the expression is built; an error returns before addLazy, so no
  // partial row is added.
  for (int k = 0; k < nzcnt; ++k) {
    if (cutind[k] < 0 || cutind[k] >= cols) return MIPC_ERR_INDEX_RANGE;
    e.add(cutind[k], cutval[k]);
  }
  // Callbacks run on several threads at once: no error text is stored in the environment here.
  try {
    // Engine failures come back as a bare MIPC_ERR_ENGINE with no stored text.
    ctx->addLazy(e, lb, ub, purgeable == MIPC_USECUT_PURGE);
  } catch (const std::exception&) {
    return MIPC_ERR_ENGINE;
  }
  return 0;
}

}  // namespace mip

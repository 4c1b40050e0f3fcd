// bench_setcover: the three-phase set-covering heuristic (CFT) alone on generated problems.
//
//   bench_setcover [--sizes 200x1000,1000x10000,...] [--kinds unicost,weighted] [--density 0.02]
//                  [--time SECONDS] [--rounds N] [--exact-cap SECONDS] [--exact engine,cbc,none]
//                  [--seed S]
//
// One CSV row per problem: the heuristic's value, its Lagrangian lower bound, seconds, subgradient
// iterations (oracle evaluations) per second and greedy calls per second, then the reference from
// our engine and from CBC (value, proven or not, seconds) and the gap of the heuristic's value to
// the best reference value. References are skipped above --exact-max-entries matrix entries.
// Where a reference proved its optimum, the heuristic runs again with a tenth of the proof's
// seconds (value_at_tenth, gap_at_tenth_pct).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/mip/Programs.h"
#include "companion/setcover/cft.h"
#include "companion/setcover/utils/machine_utils.h"
#include "mip/Model.h"
#include "mip/Procedural.h"
#include "mip/Solver.h"
#include "tests/companion/setcover/ScpProblems.h"

namespace {

struct Options {
  std::vector<std::pair<int, int>> sizes = {{200, 1000}, {500, 5000}, {1000, 10000}, {2000, 20000}, {5000, 100000}};
  std::vector<std::string> kinds = {"unicost", "weighted"};
  double density = 0.02;
  double time = 60;      // heuristic seconds per problem
  int rounds = 150;      // CFT round limit
  double exactCap = 600; // seconds per reference solve
  bool engine = true, cbc = true;
  double maxEntries = 2e6;  // references only up to this many matrix entries
  unsigned seed = 1;
};

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, sep);)
    if (!item.empty()) out.push_back(item);
  return out;
}

mip::Model toModel(const scptest::ScpData& d) {
  mip::Model m;
  for (int j = 0; j < d.cols; ++j) m.addColumn({}, 0, 1, d.cost[j], mip::ColType::Binary);
  for (const auto& r : d.rows) {
    mip::LinExpr e;
    for (int j : r) e.add(j, 1.0);
    m.addRow(e, 1.0, mip::kInf);
  }
  return m;
}

struct Reference {
  double value = std::nan("");
  double bound = std::nan("");
  bool optimal = false;
  double seconds = 0;
};

Reference solveEngine(const mip::Model& model, double cap) {
  mip::Model m = model;
  mip::Solver s(m);
  s.params().threads = 1;
  s.params().timeLimit = cap;
  const auto status = s.solve();
  Reference r;
  r.optimal = status == mip::Status::Optimal;
  if (s.hasIncumbent()) r.value = s.objective();
  r.bound = s.bestBound();
  r.seconds = s.seconds();
  return r;
}

// One CFT run on a generated problem with the given time and round limits.
struct HeuristicRun {
  double value = 1e20, bound = -1e20, seconds = 0;
  bool feasible = false;
  long long evalCalls = 0, greedyCalls = 0;
};

HeuristicRun runCft(const scptest::ScpData& data, double time, int rounds) {
  int status = 0;
  mip::MipcEnv* env = mip::mipc_open_env(&status);
  mip::MipcProb* lp = scptest::loadScp(env, data);
  HeuristicRun run;
  const double start = zantrel::second();
  setcover::SetCover model(env, lp);
  setcover::HybridSubgradient direction(1.5);
  setcover::PolyakStep step(1000, 2.0);
  setcover::Subgradient driver(10000, 20);
  int stop = 0;
  std::vector<double> cover, u;
  setcover::CFT(model, direction, step, driver, stop, run.value, run.bound, cover, u, time, rounds, nullptr);
  run.seconds = zantrel::second() - start;
  run.feasible = scptest::covers(data, cover);
  run.evalCalls = model.evalCalls;
  run.greedyCalls = model.greedyCalls;
  mip::mipc_free_prob(env, &lp);
  mip::mipc_close_env(&env);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    auto value = [&]() -> std::string {
      if (k + 1 >= argc) {
        std::cerr << "missing value for " << a << "\n";
        std::exit(2);
      }
      return argv[++k];
    };
    if (a == "--sizes") {
      o.sizes.clear();
      for (const auto& s : split(value(), ',')) {
        const auto x = s.find('x');
        o.sizes.emplace_back(std::stoi(s.substr(0, x)), std::stoi(s.substr(x + 1)));
      }
    } else if (a == "--kinds") {
      o.kinds = split(value(), ',');
    } else if (a == "--density") {
      o.density = std::stod(value());
    } else if (a == "--time") {
      o.time = std::stod(value());
    } else if (a == "--rounds") {
      o.rounds = std::stoi(value());
    } else if (a == "--exact-cap") {
      o.exactCap = std::stod(value());
    } else if (a == "--exact-max-entries") {
      o.maxEntries = std::stod(value());
    } else if (a == "--exact") {
      const auto list = split(value(), ',');
      o.engine = o.cbc = false;
      for (const auto& e : list) o.engine = o.engine || e == "engine", o.cbc = o.cbc || e == "cbc";
    } else if (a == "--seed") {
      o.seed = static_cast<unsigned>(std::stoul(value()));
    } else {
      std::cerr << "unknown option " << a << "\n";
      return 2;
    }
  }

  std::printf("instance,rows,cols,entries,value,lower_bound,seconds,iterations,iterations_per_s,greedy_calls,"
              "greedy_per_s,engine_value,engine_bound,engine_optimal,engine_s,cbc_value,cbc_optimal,cbc_s,"
              "known,gap_pct,time_ratio,value_at_tenth,gap_at_tenth_pct\n");
  std::fflush(stdout);
  for (const auto& [rows, cols] : o.sizes) {
    for (const auto& kind : o.kinds) {
      const bool weighted = kind == "weighted";
      const auto data = scptest::randomScp(rows, cols, o.density, weighted, o.seed + rows + cols);
      const std::string name = kind + "-" + std::to_string(rows) + "x" + std::to_string(cols);

      const HeuristicRun h = runCft(data, o.time, o.rounds);
      const double primal = h.value, dual = h.bound, seconds = h.seconds;
      const bool feasible = h.feasible;

      Reference eng, cb;
      const bool small = double(data.numEntries()) <= o.maxEntries;
      if (small && (o.engine || o.cbc)) {
        const mip::Model m = toModel(data);
        if (o.engine) eng = solveEngine(m, o.exactCap);
        if (o.cbc) {
          const auto run = mipbench::cbcSolveModel(m, o.exactCap);
          cb.value = run.feasible ? run.value : std::nan("");
          cb.optimal = run.optimal;
          cb.seconds = run.seconds;
        }
      }
      double known = std::nan(""), refSeconds = std::nan("");
      for (const Reference* r : {&eng, &cb})
        if (!std::isnan(r->value) && (std::isnan(known) || r->value < known)) known = r->value;
      for (const Reference* r : {&eng, &cb})
        if (r->optimal && (std::isnan(refSeconds) || r->seconds < refSeconds)) refSeconds = r->seconds;
      auto gapTo = [&](double v) {
        return std::isnan(known) ? std::nan("") : 100.0 * (v - known) / std::max(1.0, std::fabs(known));
      };
      const double gap = gapTo(primal);
      // Where a reference proved its optimum: the heuristic again with a tenth of that time.
      HeuristicRun tenth;
      if (!std::isnan(refSeconds)) tenth = runCft(data, 0.1 * refSeconds, o.rounds);
      std::printf("%s,%d,%d,%lld,%s,%.4f,%.3f,%lld,%.1f,%lld,%.1f,%.6g,%.6g,%d,%.2f,%.6g,%d,%.2f,%.6g,%.3f,%.4f,%s,%.3f\n",
                  name.c_str(), rows, cols, data.numEntries(), feasible ? std::to_string(primal).c_str() : "infeasible",
                  dual, seconds, h.evalCalls, h.evalCalls / std::max(seconds, 1e-9), h.greedyCalls,
                  h.greedyCalls / std::max(seconds, 1e-9), eng.value, eng.bound, int(eng.optimal), eng.seconds,
                  cb.value, int(cb.optimal), cb.seconds, known, gap, seconds / refSeconds,
                  std::isnan(refSeconds) ? "" : (tenth.feasible ? std::to_string(tenth.value).c_str() : "infeasible"),
                  std::isnan(refSeconds) ? std::nan("") : gapTo(tenth.value));
      std::fflush(stdout);
    }
  }
  return 0;
}

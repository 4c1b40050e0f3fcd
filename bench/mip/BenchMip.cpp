// bench_mip: the MIP engine on generated 0-1 programs and on the directed-cut Steiner model of the
// public STP sets B and C, with CBC as the reference; the thread scaling of the node rate; and a
// warm-started LP re-solve after 50 new violated rows against a cold solve of the same LP.
//
//   bench_mip [--match REGEX] [--cap SECONDS] [--cbc-cap SECONDS] [--threads 1,4] [--parts programs,steiner,cbc,rate,warm]
//             [--rate-seconds S] [--cbc-max-columns N] [--warm-rounds R] [--instances DIR]
//
// --cap bounds every engine and CBC run (wall seconds; CBC may overrun it inside its first LP).
//
// CSV on stdout: figure,instance,threads,value,known,gap_pct,status,nodes,lp_iterations,seconds
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/mip/Programs.h"
#include "bench/mip/SteinerCutModel.h"
#include "mip/Allocator.h"
#include "mip/Model.h"
#include "mip/Solver.h"
#include "mip/detail/LpRelaxation.h"
#include "mip/detail/Problem.h"
#include "tests/support/CbcSteiner.h"
#include "tests/support/StpFile.h"

namespace {

using Clock = std::chrono::steady_clock;

// Defaults for every benchmark part, each overridable from the command line in main; match is
// applied with regex_search, so a pattern only needs to occur somewhere in a name, and the default
// ".*" keeps everything.
struct Options {
  std::regex match{".*"};
  double cap = 120;    // engine seconds per instance and thread count (c18 needs about a minute)
  // The -1 is replaced by cap in main once all arguments are read.
  double cbcCap = -1;  // CBC seconds per instance; -1: the same as cap
  std::vector<int> threads{1, 4};
  std::set<std::string> parts{"programs", "steiner", "cbc", "rate", "warm"};
  double rateSeconds = 10;
  double cbcMaxColumns = 1.5e6;  // flow-model size above which CBC is not run
  int warmRounds = 20;           // cut rounds before the warm/cold measurement
  std::string instances = VORNHALT_INSTANCE_DIR;
};

// User plus system CPU time of the whole process, summed over all its threads; benchRate divides a
// difference of two readings by wall seconds to get the cores actually used.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Formats one CSV field: NaN becomes an empty field and infinities "inf" or "-inf"; otherwise %g
// with `digits` significant digits, so num(1234.5678, 4) gives "1235".
std::string num(double v, int digits = 6) {
  if (std::isnan(v)) return "";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  return buf;
}

// Prints one CSV line in the header's column order.
void row(const std::string& figure, const std::string& instance, int threads, double value, double known,
         const std::string& status, long long nodes, long long iterations, double seconds) {
  // gap_pct is the distance from known in percent of known, e.g. value 105 and known 100 give 5;
  // it stays empty when known is NaN or value is NaN or infinite, and the 1e-10 floor avoids
  // dividing by a known of zero.
  double gap = std::nan("");
  if (!std::isnan(known) && !std::isnan(value) && std::isfinite(value))
    gap = 100.0 * std::fabs(value - known) / std::max(1e-10, std::fabs(known));
  std::cout << figure << ',' << instance << ',' << threads << ',' << num(value, 10) << ',' << num(known, 10)
            << ',' << num(gap, 4) << ',' << status << ',' << nodes << ',' << iterations << ','
            << num(seconds, 4) << std::endl;
}

struct EngineRun {
  // Stays NaN when the engine has no incumbent, so value and gap print as empty fields.
  double value = std::nan("");
  std::string status;
  long long nodes = 0, iterations = 0;
  double seconds = 0;
  bool optimal = false;
};

// Solves m once with the given thread count and wall cap; relGap 0 with absGap 1e-6 means the
// engine stops early only when bound and incumbent nearly meet. A null g solves the plain model;
// with g the Steiner cut and lazy handlers are installed, plus the path heuristic unless
// BENCH_MIP_NO_HEURISTIC is set.
EngineRun runEngine(mip::Model& m, int threads, double cap, const std::shared_ptr<const mipbench::Digraph>& g) {
  mip::Solver s(m);
  s.params().threads = threads;
  s.params().timeLimit = cap;
  s.params().relGap = 0;
  s.params().absGap = 1e-6;
  if (g) {
    s.install(std::make_shared<mipbench::SteinerCutHandler>(g));
    s.install(std::make_shared<mipbench::SteinerLazyHandler>(g));
    if (!std::getenv("BENCH_MIP_NO_HEURISTIC")) s.install(std::make_shared<mipbench::SteinerPathHeuristic>(g));
  }
  s.solve();
  EngineRun r;
  r.status = mip::name(s.detail());
  r.optimal = s.status() == mip::Status::Optimal;
  if (s.hasIncumbent()) r.value = s.objective();
  r.nodes = s.nodes();
  r.iterations = s.lpIterations();
  r.seconds = s.seconds();
  // Diagnostics go to stderr so stdout stays pure CSV.
  if (std::getenv("BENCH_MIP_VERBOSE"))
    std::cerr << "user cuts " << s.cuts(mip::CutClass::User) << ", lazy rows " << s.cuts(mip::CutClass::Lazy)
              << ", bound " << s.bestBound() << "\n";
  return r;
}

// ---------------------------------------------------------------- generated programs

struct Generated {
  std::string name;
  void (*build)(mip::Model&);
};

const Generated kPrograms[] = {
    {"mkp-30x5", [](mip::Model& m) { mipbench::multiKnapsack(m, 30, 5, 1); }},
    {"mkp-40x5", [](mip::Model& m) { mipbench::multiKnapsack(m, 40, 5, 2); }},
    {"mkp-50x10", [](mip::Model& m) { mipbench::multiKnapsack(m, 50, 10, 3); }},
    {"setcover-60x120", [](mip::Model& m) { mipbench::setCover(m, 60, 120, 0.05, 4); }},
    {"setcover-100x300", [](mip::Model& m) { mipbench::setCover(m, 100, 300, 0.03, 5); }},
    {"setcover-200x1000", [](mip::Model& m) { mipbench::setCover(m, 200, 1000, 0.02, 8); }},
    {"ufl-15x40", [](mip::Model& m) { mipbench::facilityLocation(m, 15, 40, 6); }},
    {"ufl-25x60", [](mip::Model& m) { mipbench::facilityLocation(m, 25, 60, 7); }},
    {"ufl-50x150", [](mip::Model& m) { mipbench::facilityLocation(m, 50, 150, 9); }},
};

// CBC runs first on each matching program; its value is used as known only when CBC proved
// optimality, otherwise every engine row has an empty gap. The engine then runs once per thread
// count.
void benchPrograms(const Options& o) {
  for (const Generated& p : kPrograms) {
    if (!std::regex_search(p.name, o.match)) continue;
    mip::Model m;
    p.build(m);
    mipbench::CbcRun cbc = mipbench::cbcSolveModel(m, o.cbcCap);
    const double known = cbc.optimal ? cbc.value : std::nan("");
    row("cbc-program", p.name, 1, cbc.value, known, cbc.optimal ? "Optimal" : "Limit", cbc.nodes, 0, cbc.seconds);
    for (int t : o.threads) {
      EngineRun r = runEngine(m, t, o.cap, nullptr);
      row("engine-program", p.name, t, r.value, known, r.status, r.nodes, r.iterations, r.seconds);
    }
  }
}

// ---------------------------------------------------------------- Steiner instances

struct SteinerCase {
  std::string name;  // b01, c17, ...
  std::string path;
  double known;
};

// Keeps only the B and C sets; the name drops the six-character set prefix and everything from the
// first dot, so "STP/C/c17.stp" becomes "c17", and that short name is what --match is tested on.
std::vector<SteinerCase> steinerCases(const Options& o) {
  std::vector<SteinerCase> cases;
  for (const auto& r : vtest::readOptima(o.instances, "STP/")) {
    if (r.file.rfind("STP/B/", 0) != 0 && r.file.rfind("STP/C/", 0) != 0) continue;
    std::string name = r.file.substr(6);
    name = name.substr(0, name.find('.'));
    if (!std::regex_search(name, o.match)) continue;
    cases.push_back({name, o.instances + "/" + r.file, r.optimum});
  }
  return cases;
}

struct Totals {
  int solved = 0, runs = 0;
  double seconds = 0;
};

// Totals are keyed "figure/threads" so one map holds every figure and thread count; the summary
// loop splits the key back at the slash.
void benchSteiner(const Options& o) {
  std::map<std::string, Totals> totals;
  for (const SteinerCase& c : steinerCases(o)) {
    vtest::StpInstance inst = vtest::readStpFile(c.path);
    if (o.parts.count("steiner")) {
      for (int t : o.threads) {
        mip::Model m;
        auto g = mipbench::buildSteinerCutModel(inst.numNodes, inst.edges, inst.terminals, m);
        EngineRun r = runEngine(m, t, o.cap, g);
        // Candidates are accepted within the integrality tolerance, so values may miss an
        // integer by about 1e-5.
        const bool ok = r.optimal && std::fabs(r.value - c.known) < 1e-3;
        // A run counts as solved only if the engine reports optimal and the value is within 1e-3
        // of the known optimum; otherwise a wrong optimal value is flagged with "-WRONG".
        Totals& tot = totals["engine-steiner-cut/" + std::to_string(t)];
        ++tot.runs, tot.solved += ok, tot.seconds += r.seconds;
        row("engine-steiner-cut", c.name, t, r.value, c.known, ok ? r.status : r.status + "-WRONG", r.nodes,
            r.iterations, r.seconds);
      }
    }
    // The flow model has one column per arc and terminal: beyond a few million CBC needs
    // gigabytes and its LP alone outlasts any sensible cap.
    const double flowColumns = 2.0 * inst.edges.size() * std::max<std::size_t>(1, inst.terminals.size() - 1);
    // E.g. 100 edges and 11 terminals give 2 * 100 * 10 = 2000 columns; a skipped instance still
    // counts as a run, so its summary reads some-missed.
    if (o.parts.count("cbc") && flowColumns > o.cbcMaxColumns) {
      row("cbc-steiner-flow", c.name, 1, std::nan(""), c.known, "skipped-model-too-large", 0, 0, 0);
      Totals& tot = totals["cbc-steiner-flow/1"];
      ++tot.runs;
    } else if (o.parts.count("cbc")) {
      vtest::CbcOutcome cbc = vtest::cbcSolveSteiner(inst.numNodes, inst.edges, inst.terminals, o.cbcCap);
      // "WRONG" marks a CBC claim of optimality that is 1e-3 or more off the known optimum; a
      // non-optimal finish is "Limit".
      const bool ok = cbc.optimal && std::fabs(cbc.value - c.known) < 1e-3;
      Totals& tot = totals["cbc-steiner-flow/1"];
      ++tot.runs, tot.solved += ok, tot.seconds += cbc.seconds;
      row("cbc-steiner-flow", c.name, 1, cbc.value, c.known, ok ? "Optimal" : (cbc.optimal ? "WRONG" : "Limit"),
          cbc.nodes, 0, cbc.seconds);
    }
  }
  // Summary rows reuse the columns: value holds solved and known holds runs, so gap_pct is the
  // unsolved share, e.g. 18 of 20 solved gives 10.
  for (const auto& [key, tot] : totals) {
    const std::string figure = key.substr(0, key.find('/'));
    const int threads = std::stoi(key.substr(key.find('/') + 1));
    row("summary-" + figure, std::to_string(tot.solved) + "/" + std::to_string(tot.runs) + " solved", threads,
        tot.solved, tot.runs, tot.solved == tot.runs ? "all" : "some-missed", 0, 0, tot.seconds);
  }
}

// ---------------------------------------------------------------- node rate with 1 and 4 threads

void benchRate(const Options& o) {
  // Always the same program at 1 and 4 threads, independent of --threads, each run capped by
  // rateSeconds; the rate is nodes per wall second.
  const std::string name = "mkp-80x10";
  if (!std::regex_search(name, o.match)) return;
  double rate[2] = {0, 0};
  const int threads[2] = {1, 4};
  for (int k = 0; k < 2; ++k) {
    mip::Model m;
    mipbench::multiKnapsack(m, 80, 10, 11);
    const double cpu0 = cpuSeconds();
    EngineRun r = runEngine(m, threads[k], o.rateSeconds, nullptr);
    const double cpu = cpuSeconds() - cpu0;
    rate[k] = r.nodes / std::max(1e-9, r.seconds);
    row("node-rate", name, threads[k], rate[k], std::nan(""), r.status, r.nodes, r.iterations, r.seconds);
    // Cores the process actually got: on a busy machine 4 threads may not mean 4 cores.
    row("node-rate-cores-used", name, threads[k], cpu / std::max(1e-9, r.seconds), std::nan(""), "", 0, 0, cpu);
  }
  // The floors keep the ratio finite when a run returns zero nodes or seconds.
  const double ratio = rate[1] / std::max(1e-9, rate[0]);
  row("node-rate-ratio-4v1", name + " (target >= 2.5)", 4, ratio, std::nan(""), ratio >= 2.5 ? "met" : "missed", 0, 0, 0);
}

// ---------------------------------------------------------------- warm re-solve vs cold solve

void benchWarm(const Options& o) {
  // For every matching Steiner case, builds the cut model's LP directly, matures it with cut
  // rounds, then times adding 50 violated rows plus a dual re-solve against a fresh solve of the
  // identical LP.
  for (const SteinerCase& c : steinerCases(o)) {
    vtest::StpInstance inst = vtest::readStpFile(c.path);
    if (inst.terminals.size() < 60) continue;  // too few terminals to find 50 cuts at once
    mip::Model m;
    auto g = mipbench::buildSteinerCutModel(inst.numNodes, inst.edges, inst.terminals, m);
    mip::detail::Problem p = mip::detail::Problem::fromModel(m);
    mip::detail::LpRelaxation lp(p);
    // A deque keeps earlier elements in place on push_back, so the row pointers handed to the LP
    // stay valid; each row's pool index is passed along with it.
    std::deque<mip::detail::SparseRow> pool;
    auto addToLp = [&](std::vector<mip::detail::SparseRow> rows) {
      std::vector<std::pair<std::size_t, const mip::detail::SparseRow*>> add;
      for (auto& r : rows) {
        pool.push_back(std::move(r));
        add.emplace_back(pool.size() - 1, &pool.back());
      }
      lp.addCuts(add);
    };
    // Copies the current LP solution, one entry per column, as the point to separate.
    auto point = [&] { return std::vector<double>(lp.x(), lp.x() + p.numCols); };
    lp.solve(mip::LpAlgo::Auto, false, 1e9);
    // Cut rounds first, so the measured LP is a mature cut-loop LP rather than the bare model
    // (whose cold solve takes a few hundred iterations); stop while a round still finds 50.
    for (int round = 0; round < o.warmRounds; ++round) {
      auto cuts = mipbench::separateCuts(*g, point(), std::numeric_limits<int>::max());
      // The loop also ends after warmRounds rounds.
      if (cuts.size() < 100) break;
      addToLp(std::move(cuts));
      lp.solve(mip::LpAlgo::Dual, true, 1e9);
    }
    auto cuts = mipbench::separateCuts(*g, point(), 50);
    // Instances where fewer than 50 violated rows are found at this point produce no rows.
    if (cuts.size() < 50) continue;
    // The warm time starts before the rows are added, so it covers row insertion and the dual
    // re-solve together.
    const long long it0 = lp.iterations();
    const auto t0 = Clock::now();
    addToLp(std::move(cuts));
    const double adding = since(t0);
    lp.solve(mip::LpAlgo::Dual, true, 1e9);
    const double warm = since(t0);
    if (std::getenv("BENCH_MIP_VERBOSE")) std::cerr << c.name << " adding rows " << adding << " s of " << warm << " s\n";
    const long long warmIt = lp.iterations() - it0;

    // The cold LP is the original problem plus every pooled row, i.e. the same LP the warm path
    // ended with; building it is inside the cold timer.
    mip::detail::Problem q = p;
    for (const auto& r : pool) q.rows.push_back(r);
    const auto t1 = Clock::now();
    mip::detail::LpRelaxation cold(q);
    cold.solve(mip::LpAlgo::Auto, false, 1e9);
    const double coldSeconds = since(t1);
    // Relative tolerance of 1e-6, with the scale floored at 1 so values near zero are compared
    // absolutely.
    const bool same = std::fabs(cold.value() - lp.value()) < 1e-6 * std::max(1.0, std::fabs(lp.value()));
    row("lp-warm-50-rows", c.name, 1, warm, std::nan(""), same ? "ok" : "VALUES-DIFFER", 0, warmIt, warm);
    row("lp-cold-same-lp", c.name, 1, coldSeconds, std::nan(""), "ok", 0, cold.iterations(), coldSeconds);
    const double ratio = warm / std::max(1e-9, coldSeconds);
    row("lp-warm-cold-ratio", c.name + " (target <= 0.1)", 1, ratio, std::nan(""), ratio <= 0.1 ? "met" : "missed", 0, 0, 0);
  }
}

// Splits a comma list and drops empty items, so "1,,4" gives {"1", "4"}.
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) out.push_back(item);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  mip::tuneAllocator();
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Consumes the next argument as this option's value, or exits with code 2 when the option is
    // last.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "missing value after " << a << "\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--match") o.match = std::regex(value());
    else if (a == "--cap") o.cap = std::stod(value());
    else if (a == "--cbc-cap") o.cbcCap = std::stod(value());
    else if (a == "--rate-seconds") o.rateSeconds = std::stod(value());
    else if (a == "--cbc-max-columns") o.cbcMaxColumns = std::stod(value());
    else if (a == "--warm-rounds") o.warmRounds = std::stoi(value());
    else if (a == "--instances") o.instances = value();
    else if (a == "--threads") {
      // A given list replaces the default 1,4 rather than extending it.
      o.threads.clear();
      for (const auto& t : split(value())) o.threads.push_back(std::stoi(t));
    } else if (a == "--parts") {
      auto p = split(value());
      o.parts = std::set<std::string>(p.begin(), p.end());
    } else {
      std::cerr << "usage: bench_mip [--match REGEX] [--cap SECONDS] [--cbc-cap SECONDS] [--threads 1,4] "
                   "[--parts programs,steiner,cbc,rate,warm] [--rate-seconds S] [--cbc-max-columns N] [--warm-rounds R] [--instances DIR]\n";
      return 2;
    }
  }
  if (o.cbcCap < 0) o.cbcCap = o.cap;
  std::cout << "figure,instance,threads,value,known,gap_pct,status,nodes,lp_iterations,seconds" << std::endl;
  if (o.parts.count("programs")) benchPrograms(o);
  // Both the engine and CBC Steiner runs live in benchSteiner, which checks each part itself.
  if (o.parts.count("steiner") || o.parts.count("cbc")) benchSteiner(o);
  if (o.parts.count("rate")) benchRate(o);
  if (o.parts.count("warm")) benchWarm(o);
  return 0;
}

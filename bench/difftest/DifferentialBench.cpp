// The whole program against independent exact oracles over a range of generated instances
// (tests/support/RandomInstances.h): one CSV row per run of the program, each disagreement
// written to a folder with its instance, and a failing instance shrunk (edges, nodes, terminals
// and prizes deleted, weights merged) to a smaller one that fails the same way, written beside
// it. Run it on a Release build of the program:
//
//   bench_difftest --seeds 1-2000 --jobs 6 --variants default,noreductions
//       --binary build-release/vornhalt --out difftest-out
//
// --variants takes names of tests/support/ProgramCheck.h (knownVariants), "all", or "sample"
// (default settings and one or two other ways chosen by the seed, as the test picks them). --instance FILE (repeatable) compares
// given STP files of any type instead, e.g. a kept reproducer. Exit status 0 when every run
// agreed.
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ExactOracle.h"
#include "tests/support/ProgramCheck.h"
#include "tests/support/RandomInstances.h"

namespace fs = std::filesystem;
using namespace vtest;

namespace {

// Settings from the command line, filled by parse(); each forked worker works on its own copy.
// Seeds run from firstSeed to lastSeed inclusive.
struct Options {
  std::uint64_t firstSeed = 1, lastSeed = 100;
  int jobs = 4;
  int threads = 0;  // -T for every way that sets none
  std::vector<std::string> variants{"default"};
  // When set, variants stays empty and the ways for each seed come from sampleVariants.
  bool sample = false;
  std::string binary;
  double timeLimit = 30;
  double heuristicTimeLimit = 5;
  double cbcSeconds = 15;
  int maxNodes = 150;
  // -1 lets the generator pick the problem type; any other value is an index into Problem, set by
  // --problem.
  int problem = -1;
  bool shaped = false;  // the shaped kinds of instances instead of the random families
  std::string publicDir;
  // Tells an explicit --no-public apart from no --public at all, so main fills in the default
  // instance folder only in the second case.
  bool noPublic = false;
  std::string out = "difftest-out";
  bool shrink = true;
  int shrinkRuns = 150;    // program runs one shrink may spend
  int shrinksPerKind = 1;  // per worker, per problem type, way and kind
  std::vector<std::string> files;  // instance files to compare instead of generated ones
  std::string self;                // this program, for the commands in the notes
  std::string script;              // the shared checker script, run on every solution file too
};

void usage() {
  std::cerr << "usage: bench_difftest [--seeds A-B] [--jobs N] [--threads N] [--variants a,b|all|sample]\n"
               "         [--binary PATH]\n"
               "         [--time S] [--heuristic-time S] [--cbc-seconds S] [--max-nodes N]\n"
               "         [--problem STP|PCSTP|RPCSTP|MWCS|DCST] [--shaped] [--public DIR|--no-public] [--out DIR]\n"
               "         [--no-shrink] [--shrink-runs N] [--shrinks-per-kind N] [--instance FILE]...\n"
               "         [--check-script PATH]\n";
}

std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, by);)
    if (!part.empty()) parts.push_back(part);
  return parts;
}

// Later options overwrite earlier ones, except --instance, which adds a file each time. Returns
// false on an unknown option. A missing value, an unparsable number, an unknown problem or an
// unknown variant name throws instead, and main prints the message and the usage.
bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument as this option's value and moves i past it.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      return argv[++i];
    };
    if (a == "--seeds") {
      const std::string v = value();
      const auto dash = v.find('-');
      o.firstSeed = std::stoull(v.substr(0, dash));
      // A single number is a one-seed range: "7" runs seed 7 only, and "5-9" runs 5 through 9.
      o.lastSeed = dash == std::string::npos ? o.firstSeed : std::stoull(v.substr(dash + 1));
    } else if (a == "--jobs") {
      o.jobs = std::max(1, std::stoi(value()));
    } else if (a == "--threads") {
      o.threads = std::max(0, std::stoi(value()));
    } else if (a == "--variants") {
      const std::string v = value();
      o.variants.clear();
      // "sample" leaves the list empty, "all" takes every known variant, and anything else is read
      // as a comma list.
      o.sample = v == "sample";
      if (v == "all") {
        for (const Variant& k : knownVariants()) o.variants.push_back(k.name);
      } else if (!o.sample) {
        o.variants = split(v, ',');
      }
    } else if (a == "--binary") {
      o.binary = value();
    } else if (a == "--time") {
      o.timeLimit = std::stod(value());
    } else if (a == "--heuristic-time") {
      o.heuristicTimeLimit = std::stod(value());
    } else if (a == "--cbc-seconds") {
      o.cbcSeconds = std::stod(value());
    } else if (a == "--max-nodes") {
      o.maxNodes = std::stoi(value());
    } else if (a == "--problem") {
      const std::string v = value();
      for (int p = 0; p < 5; ++p)
        if (v == problemName(Problem(p))) o.problem = p;
      if (o.problem < 0) throw std::invalid_argument("unknown problem " + v);
    } else if (a == "--shaped") {
      o.shaped = true;
    } else if (a == "--public") {
      o.publicDir = value();
    } else if (a == "--no-public") {
      o.publicDir.clear();
      o.noPublic = true;
    } else if (a == "--out") {
      o.out = value();
    } else if (a == "--check-script") {
      o.script = value();
    } else if (a == "--instance") {
      o.files.push_back(value());
    } else if (a == "--no-shrink") {
      o.shrink = false;
    } else if (a == "--shrink-runs") {
      o.shrinkRuns = std::stoi(value());
    } else if (a == "--shrinks-per-kind") {
      o.shrinksPerKind = std::stoi(value());
    } else {
      return false;
    }
  }
  // Names are checked only after every option is read, so a misspelt name is rejected wherever it
  // appeared.
  for (const auto& v : o.variants)
    if (!findVariant(v)) throw std::invalid_argument("unknown variant " + v);
  return true;
}

std::vector<const Variant*> variantsFor(const Options& o, std::uint64_t seed) {
  if (o.sample) return sampleVariants(seed);
  std::vector<const Variant*> list;
  for (const auto& name : o.variants) list.push_back(findVariant(name));
  return list;
}

// Commas and newlines become semicolons, so a label or recipe stays one cell of one row: "a,b"
// becomes "a;b".
std::string csvField(std::string text) {
  for (char& c : text)
    if (c == ',' || c == '\n') c = ';';
  return text;
}

// Prints up to 10 significant digits: 0.1 prints as 0.1 and 1e20 as 1e+20.
std::string show(double x) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.10g", x);
  return buffer;
}

// The terminal column counts listed terminals for STP and DCST, nodes with a positive prize for
// PCSTP and RPCSTP, and nodes with positive weight for MWCS.
int terminalCount(const TestInstance& inst) {
  switch (inst.problem) {
    case Problem::STP:
    case Problem::DCST: return int(inst.terminals.size());
    case Problem::PCSTP:
    case Problem::RPCSTP: {
      int k = 0;
      for (double p : inst.prizes) k += p > 0 ? 1 : 0;
      return k;
    }
    case Problem::MWCS: {
      int k = 0;
      for (double w : inst.nodeWeights) k += w > 0 ? 1 : 0;
      return k;
    }
  }
  return 0;
}

double limitFor(const Options& o, const Variant& v) {
  // A limit set by the way itself wins. Otherwise heuristic ways get --heuristic-time and the rest
  // get --time.
  return v.timeLimit > 0 ? v.timeLimit : v.heuristic ? o.heuristicTimeLimit : o.timeLimit;
}

// One run judged: the findings, and the CSV row.
struct Judged {
  RunOutcome run;
  std::vector<Finding> findings;
};

bool hasKind(const std::vector<Finding>& findings, const std::string& kind) {
  for (const Finding& f : findings)
    if (f.kind == kind) return true;
  return false;
}

// Runs the program once and judges the outcome against the oracle. With --check-script, it also
// checks the solution file a second way.
Judged runOnce(const Options& o, const TestInstance& inst, const OracleAnswer& oracle, const Variant& variant,
               const std::string& scratch) {
  RunSettings settings;
  settings.binary = o.binary;
  settings.timeLimit = limitFor(o, variant);
  settings.scratch = scratch;
  settings.threads = o.threads;
  Judged j;
  j.run = runProgram(inst, oracle, variant, settings);
  j.findings = judgeRun(inst, oracle, variant, j.run, settings.timeLimit);
  if (!o.script.empty() && j.run.solutionFile) {
    // The shared checker script on the same files: it must agree with the in-process check.
    const std::string base = scratch + "/" + inst.name;
    // The script gets <scratch>/<name>.stp and <scratch>/<name>.<way>.sol, each in single quotes.
    const std::string command = "'" + o.script + "' '" + base + ".stp' '" + base + "." + variant.name + ".sol'";
    std::string verdict;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[512];
      while (fgets(buffer, sizeof buffer, pipe)) verdict += buffer;
      pclose(pipe);
    }
    // The script also compares the Primal line with the tree.
    const bool scriptOk = verdict.rfind("OK", 0) == 0;
    // The script passes when its output starts with OK. It should pass exactly when the tree
    // checked out and no primal-mismatch was found; a difference in either direction adds
    // check-disagrees with the script's first line.
    if (scriptOk != (j.run.tree.ok && !hasKind(j.findings, "primal-mismatch")))
      j.findings.push_back({"check-disagrees", "the checker script says: " + verdict.substr(0, verdict.find('\n'))});
  }
  return j;
}

// Changes that keep an instance of its type and make it smaller or plainer.
class Shrinker {
 public:
  // Keeps references to the options and the way, so both must outlive the shrinker.
  Shrinker(const Options& o, const Variant& variant, std::string kind, std::string scratch)
      : o_(o), variant_(variant), kind_(std::move(kind)), scratch_(std::move(scratch)) {}

  // The smallest instance found that still fails with the kind.
  TestInstance shrink(TestInstance inst) {
    bool progress = true;
    // Each pass tries every kind of change. Passes repeat until one changes nothing or the
    // shrinkRuns budget of program runs is spent.
    while (progress && runs_ < o_.shrinkRuns) {
      progress = false;
      // Chunks of edges first (halves, quarters, ...), then single ones.
      for (std::size_t chunk = std::max<std::size_t>(1, inst.edges.size() / 2); chunk >= 1 && runs_ < o_.shrinkRuns;
           chunk /= 2) {
        for (std::size_t at = 0; at < inst.edges.size() && runs_ < o_.shrinkRuns;) {
          TestInstance c = inst;
          c.edges.erase(c.edges.begin() + long(at), c.edges.begin() + long(std::min(c.edges.size(), at + chunk)));
          compactNodes(c);
          // After a successful cut, at stays put because later edges have moved into that place;
          // only a failed cut moves on.
          if (stillFails(c)) {
            inst = c, progress = true;
          } else {
            at += chunk;
          }
        }
        if (chunk == 1) break;
      }
      // Nodes with their edges, in chunks as the edges.
      for (int chunk = std::max(1, inst.numNodes / 2); chunk >= 1 && runs_ < o_.shrinkRuns; chunk /= 2) {
        for (int at = 0; at < inst.numNodes && runs_ < o_.shrinkRuns;) {
          const TestInstance c = withoutNodes(inst, at, at + chunk);
          // The cut must leave some nodes and must have removed at least one, or it is skipped as
          // no progress.
          if (c.numNodes > 0 && c.numNodes < inst.numNodes && stillFails(c)) {
            inst = c, progress = true;
          } else {
            at += chunk;
          }
        }
        if (chunk == 1) break;
      }
      // Terminals, prizes, weights and bounds.
      for (int v = inst.numNodes - 1; v >= 0 && runs_ < o_.shrinkRuns; --v) {
        TestInstance c = inst;
        if (!lessDemand(c, v)) continue;
        if (stillFails(c)) inst = c, progress = true;
      }
      // Four weight simplifications, each tried only when it changes something, so a no-op costs
      // no run.
      for (int way = 0; way < 4 && runs_ < o_.shrinkRuns; ++way) {
        TestInstance c = inst;
        if (!plainerWeights(c, way)) continue;
        if (stillFails(c)) inst = c, progress = true;
      }
    }
    return inst;
  }

  int runs() const { return runs_; }

 private:
  // Candidates without a feasible, exact oracle answer are rejected before the program runs and
  // cost none of the run budget; CBC gets at most 30 seconds here. The copy is renamed so that its
  // files in scratch are named shrink.
  bool stillFails(const TestInstance& c) {
    if (c.numNodes == 0) return false;
    const OracleAnswer oracle = exactAnswer(c, std::min(o_.cbcSeconds, 30.0));
    if (!oracle.feasible || !oracle.exact) return false;
    ++runs_;
    TestInstance named = c;
    named.name = "shrink";
    return hasKind(runOnce(o_, named, oracle, variant_, scratch_).findings, kind_);
  }

  // The nodes first..last-1 (never the root) with their edges and demands gone.
  static TestInstance withoutNodes(const TestInstance& inst, int first, int last) {
    TestInstance c = inst;
    // The RPCSTP root never counts as gone, so it keeps its edges and its demand.
    auto gone = [&](int v) { return v >= first && v < last && !(c.problem == Problem::RPCSTP && v == c.root); };
    c.edges.erase(std::remove_if(c.edges.begin(), c.edges.end(),
                                 [&](const WeightedEdge& e) { return gone(std::get<0>(e)) || gone(std::get<1>(e)); }),
                  c.edges.end());
    c.terminals.erase(std::remove_if(c.terminals.begin(), c.terminals.end(), gone), c.terminals.end());
    for (int v = first; v < last && v < c.numNodes; ++v) {
      if (!gone(v)) continue;
      // prizes and prizeLine are cleared together; indices at or past numNodes are left alone.
      if (!c.prizes.empty()) c.prizes[v] = 0, c.prizeLine[v] = 0;
      if (!c.nodeWeights.empty()) c.nodeWeights[v] = 0;
    }
    compactNodes(c);
    return c;
  }

  // One node asks less: not a terminal, no prize, weight 0 (MWCS), no degree bound.
  static bool lessDemand(TestInstance& c, int v) {
    // STP and DCST keep at least two terminals. When no terminal can go, a DCST node whose degree
    // bound is below numNodes has the bound raised to numNodes instead.
    switch (c.problem) {
      case Problem::STP:
      case Problem::DCST: {
        auto it = std::find(c.terminals.begin(), c.terminals.end(), v);
        if (it != c.terminals.end() && c.terminals.size() > 2) {
          c.terminals.erase(it);
          return true;
        }
        if (c.problem == Problem::DCST && c.maxDegree[v] < c.numNodes) {
          c.maxDegree[v] = c.numNodes;
          return true;
        }
        return false;
      }
      case Problem::PCSTP:
      case Problem::RPCSTP:
        // The root and nodes without a prize line are left as they are.
        if (!c.prizeLine[v] || v == c.root) return false;
        c.prizeLine[v] = 0, c.prizes[v] = 0;
        return true;
      case Problem::MWCS: {
        double& w = c.nodeWeights[v];
        const double before = w;
        // Positive weights drop to 0 and negative ones to -1: 5 becomes 0 and -3 becomes -1, while
        // -1 or 0 report no change.
        w = w > 0 ? 0 : w < 0 ? -1 : 0;
        return w != before;
      }
    }
    return false;
  }

  // Weights merged: all 1, whole numbers, two values, prizes or node weights of one size.
  static bool plainerWeights(TestInstance& c, int way) {
    bool changed = false;
    auto set = [&changed](double& x, double y) {
      if (x != y) x = y, changed = true;
    };
    // Way 0 sets every edge weight to 1. Way 1 rounds, with negatives going to 0 (2.6 to 3, -0.4
    // to 0). Way 2 caps weights above 1 at 2 (7.5 to 2, 0.3 kept). Any other way sets prizes on
    // prize lines to 1 and node weights to their sign.
    switch (way) {
      case 0:
        for (auto& e : c.edges) set(std::get<2>(e), 1);
        break;
      case 1:
        for (auto& e : c.edges) set(std::get<2>(e), std::max(0.0, std::round(std::get<2>(e))));
        break;
      case 2:
        for (auto& e : c.edges) set(std::get<2>(e), std::get<2>(e) > 1 ? 2 : std::get<2>(e));
        break;
      default:
        for (std::size_t v = 0; v < c.prizes.size(); ++v)
          if (c.prizeLine[v]) set(c.prizes[v], 1);
        for (double& w : c.nodeWeights) set(w, w > 0 ? 1 : w < 0 ? -1 : 0);
        break;
    }
    return changed;
  }

  const Options& o_;
  const Variant& variant_;
  std::string kind_;
  std::string scratch_;
  int runs_ = 0;
};

// -T is added only when a thread count was given and the way's own arguments hold no -T. The start
// tree name matches the one keep writes.
std::string rerunCommand(const Options& o, const Variant& v, const std::string& file, const std::string& config) {
  std::ostringstream c;
  if (!config.empty()) c << "STPSOLVER_CONFIGURATION=" << config << " ";
  c << o.binary << " " << file << " -t " << show(limitFor(o, v)) << " -o /tmp/difftest.sol";
  for (const auto& a : v.arguments) c << " " << a;
  if (o.threads > 0 && std::find(v.arguments.begin(), v.arguments.end(), "-T") == v.arguments.end())
    c << " -T " << o.threads;
  if (v.startTree) c << " --input " << file << "." << v.name << ".start";
  return c.str();
}

// Writes the instance, its settings, start tree and a note into the output folder.
void keep(const Options& o, const TestInstance& inst, const OracleAnswer& oracle, const Variant& variant,
          const std::vector<Finding>& findings, const std::string& base, const std::string& extra) {
  // The files share base: base.stp, base.set when the way has settings, base.stp.<way>.start for a
  // start tree, and base.txt for the note.
  const std::string file = base + ".stp";
  writeStpFile(inst, file);
  std::string config;
  if (!variant.settings.empty()) {
    config = base + ".set";
    std::ofstream out(config);
    for (const auto& line : variant.settings) out << line << "\n";
  }
  if (variant.startTree) {
    std::vector<int> nodes, edges;
    bool have = false;
    // A startTree of 1 uses the oracle's tree when it has one; any other case uses simpleTree. The
    // tree is written only when checkTree accepts it, with the value that check computed.
    if (variant.startTree == 1 && oracle.hasTree) nodes = oracle.treeNodes, edges = oracle.treeEdges, have = true;
    else have = simpleTree(inst, nodes, edges);
    std::vector<std::pair<int, int>> ends;
    // Edge indices become end pairs, the form checkTree takes.
    for (int e : edges) ends.emplace_back(std::get<0>(inst.edges[e]), std::get<1>(inst.edges[e]));
    const TreeCheck check = checkTree(inst, nodes, ends);
    if (have && check.ok) writeStartTree(inst, nodes, edges, check.value, file + "." + variant.name + ".start");
  }
  std::ofstream note(base + ".txt");
  // A non-exact oracle shows its range as lower..upper.
  note << "problem " << problemName(inst.problem) << "\nrecipe " << inst.recipe << "\nnodes " << inst.numNodes
       << "\nedges " << inst.edges.size() << "\nway " << variant.name << "\noracle " << oracle.method << " "
       << show(oracle.lower) << (oracle.exact ? "" : ".." + show(oracle.upper)) << "\n";
  for (const Finding& f : findings) note << "finding " << f.kind << ": " << f.detail << "\n";
  note << extra << "rerun: " << rerunCommand(o, variant, file, config) << "\n";
  // The judge line reruns this program on the kept file alone, without shrinking, and writes into
  // out/rejudge.
  note << "judge: " << o.self << " --instance " << file << " --variants " << variant.name << " --no-shrink --binary "
       << o.binary << " --out " << o.out << "/rejudge\n";
}

// One instance in every way asked for: the CSV rows, and the disagreements kept (and shrunk).
std::string compare(const Options& o, const TestInstance& inst, const std::string& label, std::uint64_t seed,
                    const std::string& scratch, std::map<std::string, int>& shrinks) {
  // One oracle solve per instance serves every way.
  const OracleAnswer oracle = exactAnswer(inst, o.cbcSeconds);
  std::ostringstream rows;
  for (const Variant* variant : variantsFor(o, seed)) {
    const Judged j = runOnce(o, inst, oracle, *variant, scratch);
    std::string kinds;
    // Kinds are joined with semicolons; a kind is left out when its text is already found in the
    // list.
    for (const Finding& f : j.findings)
      if (kinds.find(f.kind) == std::string::npos) kinds += (kinds.empty() ? "" : ";") + f.kind;
    rows << csvField(label) << "," << problemName(inst.problem) << "," << csvField(inst.recipe) << "," << inst.numNodes
         << "," << inst.edges.size() << "," << terminalCount(inst) << "," << variant->name << "," << oracle.method << ","
         << show(oracle.lower) << "," << show(oracle.upper) << "," << show(oracle.seconds) << "," << j.run.status << ","
         << show(j.run.seconds) << "," << (j.run.statistics ? show(j.run.lowerbound) : "") << ","
         << (j.run.statistics ? show(j.run.upperbound) : "") << "," << (j.run.tree.ok ? show(j.run.tree.value) : "")
         << "," << (j.findings.empty() ? "ok" : "FAIL") << "," << kinds << "\n";
    if (j.findings.empty()) continue;
    // The stem drops the directory and the extension, so a file label /x/case.stp gives
    // out/case-<way>.
    std::string stem = fs::path(label).stem().string();
    const std::string base = o.out + "/" + stem + "-" + variant->name;
    keep(o, inst, oracle, *variant, j.findings, base, "");
    const std::string key = std::string(problemName(inst.problem)) + "/" + variant->name + "/" + j.findings[0].kind;
    // shrinks is per worker, so each worker shrinks at most shrinksPerKind failures per problem
    // type, way and first finding kind. With the default of 1, only the first such failure is
    // shrunk.
    if (o.shrink && shrinks[key]++ < o.shrinksPerKind) {
      Shrinker shrinker(o, *variant, j.findings[0].kind, scratch);
      TestInstance small = shrinker.shrink(inst);
      small.name = inst.name + "-shrunk";
      // The shrunk instance gets a fresh oracle and a fresh run, so that its note records its own
      // findings.
      const OracleAnswer smallOracle = exactAnswer(small, o.cbcSeconds);
      const Judged again = runOnce(o, small, smallOracle, *variant, scratch);
      keep(o, small, smallOracle, *variant, again.findings, base + ".shrunk",
           "shrunk from " + std::to_string(inst.numNodes) + " nodes and " + std::to_string(inst.edges.size()) +
               " edges in " + std::to_string(shrinker.runs()) + " runs\n");
    }
  }
  return rows.str();
}

// A worker: takes the next seed (or file) from the counter shared by all workers, so that slow
// instances (a crash report, an unfinished CBC solve, a shrink) do not hold up one type; the
// rows go to `out` in one write per instance, so that the workers' rows do not mix.
void work(const Options& o, int worker, int out, std::atomic<std::uint64_t>& next) {
  // A scratch folder per worker keeps workers from overwriting each other's files.
  const std::string scratch = o.out + "/scratch-" + std::to_string(worker);
  fs::create_directories(scratch);
  GeneratorSettings generator;
  generator.maxNodes = o.maxNodes;
  generator.publicDir = o.publicDir;
  generator.forceProblem = o.problem;
  generator.shaped = o.shaped;
  std::map<std::string, int> shrinks;
  // A failed write stops the worker.
  auto send = [out](const std::string& text) { return write(out, text.data(), text.size()) >= 0; };
  if (!o.files.empty()) {
    // next++ is an atomic fetch-and-add, so each file index goes to exactly one worker. The index
    // also seeds the choice of sampled ways.
    for (std::size_t i = next++; i < o.files.size(); i = next++) {
      TestInstance inst;
      try {
        inst = readTestInstance(o.files[i]);
      } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        continue;
      }
      if (!send(compare(o, inst, o.files[i], i, scratch, shrinks))) return;
    }
    return;
  }
  // Seeds are firstSeed plus the counter: with seeds 1-100, the counter values 0 to 99 give each
  // seed once, and a worker stops at its first value past the range.
  for (std::uint64_t seed = o.firstSeed + next++; seed <= o.lastSeed; seed = o.firstSeed + next++) {
    const TestInstance inst = randomInstance(seed, generator);
    if (!send(compare(o, inst, std::to_string(seed), seed, scratch, shrinks))) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  try {
    if (!parse(argc, argv, o)) {
      usage();
      return 2;
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    usage();
    return 2;
  }
  // Without --binary, the Release build in the source tree is used, and it must be executable.
  if (o.binary.empty()) o.binary = std::string(VORNHALT_SOURCE_DIR) + "/build-release/vornhalt";
  if (access(o.binary.c_str(), X_OK) != 0) {
    std::cerr << "no program at " << o.binary << " (build-release: see README)\n";
    return 2;
  }
  // Paths are made absolute so that the commands written into notes run from any folder.
  o.binary = fs::absolute(o.binary).string();
  std::error_code selfError;
  // On failure canonical yields an empty path, which leaves o.self empty.
  o.self = fs::canonical("/proc/self/exe", selfError).string();
  std::error_code ec;
  // The public instance folder becomes the default only when it exists and --no-public was not
  // given.
  if (o.publicDir.empty() && !o.noPublic && fs::is_directory(VORNHALT_INSTANCE_DIR, ec))
    o.publicDir = VORNHALT_INSTANCE_DIR;
  fs::create_directories(o.out);
  o.out = fs::absolute(o.out).string();
  std::cout << "instance,problem,recipe,nodes,edges,terminals,variant,oracle,oracle_lower,oracle_upper,oracle_seconds,"
               "status,seconds,lowerbound,upperbound,tree,verdict,kinds"
            << std::endl;
  // Workers write their rows to this pipe, and the parent copies them to stdout.
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return 1;
  // The work counter lives in memory the forked workers share.
  void* shared = mmap(nullptr, sizeof(std::atomic<std::uint64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                      -1, 0);
  if (shared == MAP_FAILED) return 1;
  // Placement new builds the atomic in the shared page, so every forked worker increments the same
  // counter.
  auto* next = new (shared) std::atomic<std::uint64_t>(0);
  std::vector<pid_t> workers;
  for (int w = 0; w < o.jobs; ++w) {
    const pid_t pid = fork();
    // The child closes the read end, does its work, and leaves with _exit, so it runs no exit
    // handlers or static destructors.
    if (pid == 0) {
      close(pipeEnds[0]);
      work(o, w, pipeEnds[1], *next);
      _exit(0);
    }
    workers.push_back(pid);
  }
  // Closing the parent's write end lets read return 0 once every worker has exited.
  close(pipeEnds[1]);
  // Copy the rows through and count the verdicts.
  std::map<std::string, int> kinds;
  long runs = 0, failed = 0;
  std::string pending;
  char buffer[4096];
  ssize_t n;
  const auto start = std::chrono::steady_clock::now();
  while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
    pending.append(buffer, std::size_t(n));
    std::size_t nl;
    // A read may end mid-line; the tail waits in pending until its newline arrives.
    while ((nl = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      std::cout << line << "\n" << std::flush;
      ++runs;
      // A failed row carries FAIL in its verdict column and its semicolon-separated kinds in the
      // last column.
      if (line.find(",FAIL,") != std::string::npos) {
        ++failed;
        const std::string last = line.substr(line.rfind(',') + 1);
        for (const auto& k : split(last, ';')) ++kinds[k];
      }
    }
  }
  for (pid_t pid : workers) waitpid(pid, nullptr, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "# runs " << runs << ", agreed " << runs - failed << ", disagreed " << failed << ", seconds "
            << show(seconds);
  for (const auto& [kind, count] : kinds) std::cout << ", " << kind << " " << count;
  std::cout << "\n# disagreements and shrunk reproducers in " << o.out << std::endl;
  // Exits with 1 when any run disagreed.
  return failed == 0 ? 0 : 1;
}

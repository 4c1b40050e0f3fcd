#include "tests/support/ProgramCheck.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

namespace vtest {

const std::vector<Variant>& knownVariants() {
  static const std::vector<Variant> variants = {
      {"default", {}, {}, false, 0},
      {"threads4", {"-T", "4"}, {}, false, 0},
      {"noreductions", {}, {"reductions = 0"}, false, 0},
      {"noterminaldp", {}, {"terminaldp = 0"}, false, 0},
      {"ymodel", {"--ymodel", "1"}, {}, false, 0},
      {"filter2", {"--filter", "2"}, {}, true, 0},
      {"stmode6", {}, {"st.mode = 6", "st.time = 1"}, true, 0},
      {"input-oracle", {}, {}, false, 1},
      {"input-simple", {}, {}, false, 2},
      // The pruned terminal program on every STP graph with three or more terminals (the plain
      // program only up to two, no node floor, group-like graphs too), on the graph as read: the reductions leave
      // few of the small generated graphs with more than two terminals.
      {"prunedtdp",
       {},
       {"terminaldp = 2", "terminaldp.pruned.nodes = 0", "terminaldp.pruned.arcs = 0", "terminaldp.pruned.dear = 0",
        "reductions = 0"},
       false,
       0},
      {"threads2", {"-T", "2"}, {}, false, 0},
      // Runs cut by a limit of one or two seconds, on two threads, in whatever phase they are:
      // they need not prove, but what they write must hold (a tree, bounds on the right side).
      {"cut1", {"-T", "2"}, {}, true, 0, 1},
      {"cut2", {}, {}, true, 0, 2},
      // The exact search stops at a relative gap of a tenth: the engine calls that optimal, the
      // run must not (no time to optimality while a gap is left).
      {"gap10", {"--gap", "0.1"}, {}, true, 0},
      // A restart at the search's first tree, however small the graph and the gain.
      {"restart", {}, {"restart.gain = -1", "restart.edges = 0", "restart.left = 0"}, false, 0},
      // No primal heuristics: the trees come from the search alone.
      {"noheur", {"--heuristic", "0"}, {"mip.heuristic = 0"}, false, 0},
      // No contraction of edges between prize nodes.
      {"noprizemerge", {}, {"reductions.prizemerge = 0"}, false, 0},
      // The search piece by piece wherever terminals split the reduced graph, however small.
      {"pieces", {}, {"pieces.edges = 0", "pieces.share = 1"}, false, 0},
      // The same on the graph as read.
      {"piecesnored", {}, {"pieces.edges = 0", "pieces.share = 1", "reductions = 0"}, false, 0},
      // The search piece by piece with root fixing on every graph, however small: a piece whose
      // root fixed any edge and did not prove it is searched again without what its root fixed.
      {"piecesfix", {}, {"pieces.edges = 0", "pieces.share = 1", "mip.rootpathfix = 2", "pieces.rootrestart = 1e-9"}, false, 0},
      // The prize-collecting loop without its test with ties, and without its fixed prize nodes.
      {"nopcties", {}, {"reductions.pcties = 0"}, false, 0},
      {"nopcfixed", {}, {"reductions.pcfixed = 0"}, false, 0},
      // The root's near-incumbent tail-off on every instance, not only dense unrooted
      // prize-collecting ones.
      {"tailoffnear", {}, {"mip.separation.tailoffnear = 3"}, false, 0},
      // Barrier rounds at every Steiner tree root after one pivot, whatever the LP's size or their
      // cost, with no terminal program to solve the graph before the LP.
      {"interior", {}, {"mip.rootinterior = 1", "mip.rootinterior.ratio = inf", "mip.rootinterior.maxrows = 0", "terminaldp = 0"}, false, 0},
      // The same with barrier rounds stopped after 3 iterations, far from the LP's optimum.
      {"interiorshort", {}, {"mip.rootinterior = 1", "mip.rootinterior.ratio = inf", "mip.rootinterior.maxrows = 0", "mip.rootinterior.iterations = 3", "terminaldp = 0"}, false, 0},
      // The exact search of the sub-instance of the LP support and the best tree with every run
      // of the heuristic, from the root's first LP point on, whatever the engine's work so far.
      {"supportsearch", {}, {"mip.supportsearch = 2"}, false, 0},
      // The exact search of the union of the reduction loop's trees on every Steiner tree graph
      // the loop leaves, however small, with the bound-based test again after a lighter tree.
      {"union", {}, {"reductions.union = 2"}, false, 0},
      // The recombination of start trees by an exact search on every Steiner tree graph, however
      // small.
      {"startrecombine", {}, {"start.recombine = 10", "start.recombine.nodes = 0", "start.recombine.degree = 0"}, false, 0},
  };
  return variants;
}

const Variant* findVariant(const std::string& name) {
  for (const Variant& v : knownVariants())
    if (v.name == name) return &v;
  return nullptr;
}

std::vector<const Variant*> sampleVariants(std::uint64_t seed) {
  std::vector<const Variant*> others;
  // The sample keeps the ways it had before the forced pruned program, the two-thread, the cut,
  // the gap, the restart, the heuristic-free, the merge-free, the prize-test, tail-off,
  // interior, piece, support-search and start-recombination runs came in.
  for (const Variant& v : knownVariants())
    if (v.name != "default" && v.name != "prunedtdp" && v.name != "threads2" && v.name.rfind("cut", 0) != 0 &&
        v.name != "gap10" && v.name != "restart" && v.name != "noheur" && v.name != "noprizemerge" &&
        v.name != "nopcties" && v.name != "nopcfixed" && v.name != "tailoffnear" && v.name.rfind("interior", 0) != 0 &&
        v.name != "supportsearch" && v.name != "startrecombine" && v.name.rfind("pieces", 0) != 0)
      others.push_back(&v);
  const std::size_t k = others.size();
  // The heuristic mode searches until its time limit; a third of its turns go to the run
  // without reductions, the way most worth comparing.
  auto take = [&](std::size_t i) {
    const Variant* v = others[i % k];
    return v->name == "filter2" && (seed / k) % 3 != 0 ? findVariant("noreductions") : v;
  };
  std::vector<const Variant*> chosen{findVariant("default"), take(seed)};
  // Every third seed gets a second way, a different one (offset 1..k-1).
  if (seed % 3 == 0) {
    const Variant* second = take(seed % k + 1 + (seed / k) % (k - 1));
    if (second != chosen[1]) chosen.push_back(second);
  }
  return chosen;
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The node the program roots its working graph at: the root of a rooted instance, the first
// terminal of STP and DCST, the first node of largest prize (weight) otherwise.
int programRoot(const TestInstance& inst) {
  switch (inst.problem) {
    case Problem::RPCSTP: return inst.root;
    case Problem::STP:
    case Problem::DCST: return inst.terminals.empty() ? -1 : inst.terminals.front();
    case Problem::PCSTP:
    case Problem::MWCS: {
      const std::vector<double>& value = inst.problem == Problem::MWCS ? inst.nodeWeights : inst.prizes;
      int best = -1;
      for (int v = 0; v < inst.numNodes; ++v)
        if (best < 0 || value[v] > value[best]) best = v;
      return best;
    }
  }
  return -1;
}

struct Spawned {
  int status = -1;
  bool killed = false;
  double seconds = 0;
};

// Runs the program with standard output and error to one file; kills it after `limit` seconds.
Spawned spawn(const std::string& program, const std::vector<std::string>& args, const std::string& config,
              const std::string& outputFile, double limit) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(126);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, STDIN_FILENO), close(null);
    if (config.empty()) {
      unsetenv("STPSOLVER_CONFIGURATION");
    } else {
      setenv("STPSOLVER_CONFIGURATION", config.c_str(), 1);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  Spawned result;
  if (pid < 0) return result;
  int status = 0;
  auto pause = std::chrono::microseconds(500);
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (done == pid) break;
    if (seconds > limit && !result.killed) {
      kill(pid, SIGKILL);
      result.killed = true;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

double numberOrNaN(const boost::property_tree::ptree& tree, const std::string& path, bool& found) {
  auto text = tree.get_optional<std::string>(path);
  found = bool(text);
  if (!text) return kNaN;
  char* end = nullptr;
  const double value = std::strtod(text->c_str(), &end);
  return end == text->c_str() ? kNaN : value;
}

std::string show(double x) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.10g", x);
  return buffer;
}

// The value of a line of the closing summary ("FEASIBLE", "LB", "UB", "GAP(%)"), the last one in
// the output; empty when there is none.
std::string summaryField(const std::string& output, const std::string& label) {
  std::string found;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string first, second, rest;
    if (!(words >> first) || first != label || !(words >> second) || (words >> rest)) continue;
    found = second;
  }
  return found;
}

}  // namespace

void writeStartTree(const TestInstance& inst, const std::vector<int>& nodes, const std::vector<int>& edges,
                    double value, const std::string& path) {
  // Direct the edges away from the program's root when it is in the tree, else from the first
  // node listed.
  std::vector<std::vector<std::pair<int, int>>> adj(inst.numNodes);
  for (int e : edges) {
    auto [u, v, c] = inst.edges[e];
    adj[u].emplace_back(v, e);
    adj[v].emplace_back(u, e);
  }
  std::vector<char> inTree(inst.numNodes, 0), seen(inst.numNodes, 0);
  for (int v : nodes) inTree[v] = 1;
  int from = programRoot(inst);
  if (from < 0 || !inTree[from]) from = nodes.empty() ? -1 : nodes.front();
  std::vector<std::pair<int, int>> directed;
  if (from >= 0) {
    std::vector<int> order{from};
    seen[from] = 1;
    for (std::size_t i = 0; i < order.size(); ++i)
      for (auto [w, e] : adj[order[i]])
        if (!seen[w]) seen[w] = 1, order.push_back(w), directed.emplace_back(order[i], w);
  }
  std::ofstream out(path);
  out << "SECTION Comment\nName \"" << inst.name << "\"\nProblem \"" << problemName(inst.problem)
      << "\"\nProgram \"start tree\"\nEND\n\n";
  out << "SECTION Run\nPrimal " << show(value) << "\nEND\n\n";
  out << "SECTION FinalSolution\nVertices " << nodes.size() << "\n";
  for (int v : nodes) out << "V " << v + 1 << "\n";
  out << "Edges " << directed.size() << "\n";
  for (auto [a, b] : directed) out << "E " << a + 1 << " " << b + 1 << "\n";
  out << "END\n";
}

RunOutcome runProgram(const TestInstance& inst, const OracleAnswer& oracle, const Variant& variant,
                      const RunSettings& settings) {
  RunOutcome run;
  const std::string base = settings.scratch + "/" + inst.name;
  const std::string instanceFile = base + ".stp";
  const std::string solutionFile = base + "." + variant.name + ".sol";
  const std::string statisticsFile = base + "." + variant.name + ".json";
  const std::string outputFile = base + "." + variant.name + ".out";
  writeStpFile(inst, instanceFile);
  std::remove(solutionFile.c_str());
  std::remove(statisticsFile.c_str());
  std::string config;
  if (!variant.settings.empty()) {
    config = base + "." + variant.name + ".set";
    std::ofstream out(config);
    for (const auto& line : variant.settings) out << line << "\n";
  }
  std::vector<std::string> args{instanceFile, "-t", show(settings.timeLimit), "-o", solutionFile,
                                "--statisticfile", statisticsFile};
  for (const auto& a : variant.arguments) args.push_back(a);
  if (settings.threads > 0 && std::find(args.begin(), args.end(), "-T") == args.end()) {
    args.push_back("-T");
    args.push_back(std::to_string(settings.threads));
  }
  if (variant.startTree != 0) {
    std::vector<int> nodes, edges;
    bool have = false;
    double value = 0;
    if (variant.startTree == 1 && oracle.hasTree) {
      nodes = oracle.treeNodes, edges = oracle.treeEdges, have = true;
    } else if (variant.startTree == 2 || !oracle.hasTree) {
      have = simpleTree(inst, nodes, edges);
    }
    if (have) {
      std::vector<std::pair<int, int>> ends;
      for (int e : edges) ends.emplace_back(std::get<0>(inst.edges[e]), std::get<1>(inst.edges[e]));
      const TreeCheck check = checkTree(inst, nodes, ends);
      have = check.ok;
      value = check.value;
    }
    if (have) {
      const std::string startFile = base + "." + variant.name + ".start";
      writeStartTree(inst, nodes, edges, value, startFile);
      args.push_back("--input");
      args.push_back(startFile);
      run.startGiven = true;
      run.startValue = value;
    }
  }
  const Spawned spawned = spawn(settings.binary, args, config, outputFile, settings.timeLimit + settings.graceSeconds);
  run.status = spawned.status;
  run.killed = spawned.killed;
  run.seconds = spawned.seconds;
  const std::string output = slurp(outputFile);
  run.startRefused = run.startGiven && output.find("Warning: the start solution") != std::string::npos;
  run.output = output.size() > 4000 ? output.substr(output.size() - 4000) : output;
  try {
    boost::property_tree::ptree stats;
    boost::property_tree::read_json(statisticsFile, stats);
    bool lower = false, upper = false;
    run.lowerbound = numberOrNaN(stats, "solution.lowerbound", lower);
    run.upperbound = numberOrNaN(stats, "solution.upperbound", upper);
    bool timed = false;
    const double timeOpt = numberOrNaN(stats, "solution.time-opt", timed);
    run.timeToOptimality = timed && !std::isnan(timeOpt) ? timeOpt : -1;
    run.statistics = lower && upper;
  } catch (const std::exception&) {
    run.statistics = false;
  }
  try {
    run.file = readSolutionFile(solutionFile);
    run.solutionFile = true;
    run.tree = checkSolutionTree(inst, run.file);
  } catch (const std::exception&) {
    run.solutionFile = false;
  }
  return run;
}

std::vector<Finding> judgeRun(const TestInstance& inst, const OracleAnswer& oracle, const Variant& variant,
                              const RunOutcome& run, double timeLimit) {
  std::vector<Finding> found;
  auto report = [&found](const std::string& kind, const std::string& detail) { found.push_back({kind, detail}); };
  if (run.killed) report("killed", "no end " + show(run.seconds) + " s after the start");
  else if (run.status != 0) report("exit-status", "status " + std::to_string(run.status));
  if (!oracle.feasible) return found;  // the generator and the shrinker never hand these over

  // Everything in the sense of least cost: a maximum weight becomes its negative.
  const double sign = maximizes(inst.problem) ? -1 : 1;
  const double best = sign * (maximizes(inst.problem) ? oracle.upper : oracle.lower);  // no tree is better
  const double known = sign * (maximizes(inst.problem) ? oracle.lower : oracle.upper);  // a tree this good exists
  const std::string optimum = (oracle.exact ? "optimum " : "oracle bounds ") + show(oracle.lower) +
                              (oracle.exact ? "" : ".." + show(oracle.upper)) + " (" + oracle.method + ")";

  // The tree of the solution file.
  bool tree = false;
  double value = 0;
  if (!run.solutionFile) {
    report("no-tree", "no solution file");
  } else if (!run.file.hasTree) {
    report("no-tree", "the solution file holds no tree");
  } else if (!run.tree.ok) {
    report("invalid-tree", run.tree.why);
  } else {
    tree = true;
    value = sign * run.tree.value;
    if (run.file.hasPrimal && (run.file.primalInfinite || !nearlyEqual(run.file.primal, run.tree.value)))
      report("primal-mismatch", "Primal " + (run.file.primalInfinite ? std::string("inf") : show(run.file.primal)) +
                                    ", the tree is worth " + show(run.tree.value));
    if (value < best - tolerance(value, best))
      report("tree-beats-optimum", "tree worth " + show(run.tree.value) + " beats the " + optimum);
  }

  // Below, "lowerbound" names the solver's bound on the optimum (from above for MWCS) and
  // "upperbound" the tree's value. The statistics file keeps LB <= UB in MWCS's own sign: there
  // the tree's value is "lowerbound" and the bound "upperbound", so they trade places here.
  // Without them, the solution file's Dual and Primal lines stand in; with both, they agree.
  double lowerbound = run.lowerbound, upperbound = run.upperbound;
  if (run.statistics && maximizes(inst.problem)) std::swap(lowerbound, upperbound);
  if (!run.statistics) {
    if (run.status == 0) report("no-statistics", "no bounds in the statistics file");
    if (!run.solutionFile || !run.file.hasDual || !run.file.hasPrimal) return found;
    lowerbound = run.file.dualInfinite ? kNaN : run.file.dual;
    upperbound = run.file.primalInfinite ? kNaN : run.file.primal;
  } else if (run.solutionFile && run.file.hasDual && !run.file.dualInfinite && !std::isnan(lowerbound) &&
             !nearlyEqual(run.file.dual, lowerbound)) {
    report("dual-mismatch", "Dual " + show(run.file.dual) + ", bound " + show(lowerbound));
  }
  // The printed summary says what the files say: FEASIBLE Yes with a tree only, and the bounds
  // of the statistics file (whole numbers printed rounded, others to six decimals).
  const std::string feasibleLine = summaryField(run.output, "FEASIBLE");
  if (run.status == 0 && !feasibleLine.empty() && (feasibleLine == "Yes") != tree)
    report("summary-mismatch", "FEASIBLE " + feasibleLine + (tree ? " beside a tree" : " without a tree"));
  if (run.statistics) {
    const std::pair<const char*, double> rows[] = {{"LB", run.lowerbound}, {"UB", run.upperbound}};
    for (const auto& [label, value] : rows) {
      const std::string printed = summaryField(run.output, label);
      if (printed.empty()) continue;
      const double shown = printed == "NaN" ? kNaN : std::strtod(printed.c_str(), nullptr);
      const double rounding = printed.find('.') == std::string::npos ? 0.5 : 5e-7;
      const bool same = std::isnan(shown) ? std::isnan(value)
                                          : !std::isnan(value) && std::fabs(shown - value) <= rounding + tolerance(shown, value);
      if (!same) report("summary-mismatch", std::string(label) + " " + printed + ", the statistics say " + show(value));
    }
  }
  const double bound = sign * lowerbound;
  const double incumbent = sign * upperbound;
  if (tree && !std::isnan(incumbent) && !nearlyEqual(incumbent, value))
    report("upperbound-mismatch", "upperbound " + show(upperbound) + ", the tree is worth " + show(run.tree.value));
  if (tree && std::isnan(incumbent))
    report("upperbound-mismatch", "upperbound nan beside a tree worth " + show(run.tree.value));
  if (!std::isnan(bound) && bound > known + tolerance(bound, known))
    report("bound-past-optimum", "lowerbound " + show(lowerbound) + " is past the " + optimum);
  // A gap the summary prints as 0.000 % reads as a claim of optimality (with weights near 1e9
  // the search ends with relative gaps of about 1e-8).
  const bool claimsOptimal =
      tree && !std::isnan(bound) && !std::isnan(incumbent) &&
      std::fabs(incumbent - bound) <= std::max(tolerance(incumbent, bound), 1e-6 * std::fabs(incumbent));
  // The statistics' time to optimality stands exactly where bound and value meet: a claim needs
  // them within the tolerance of a claim above; its absence is a fault only where they are equal
  // as the summary's gap tells it (1e-9), not merely within a relative tolerance.
  if (run.statistics && tree && !std::isnan(bound) && !std::isnan(incumbent)) {
    const bool meet = std::fabs(incumbent - bound) <= 1e-9;
    if (run.timeToOptimality >= 0 && !claimsOptimal)
      report("time-opt-mismatch", "time to optimality " + show(run.timeToOptimality) + " with lowerbound " +
                                      show(lowerbound) + " and upperbound " + show(upperbound));
    if (run.timeToOptimality < 0 && meet)
      report("time-opt-mismatch", "no time to optimality with lowerbound " + show(lowerbound) + " = upperbound " +
                                      show(upperbound));
  }
  if (claimsOptimal && oracle.exact && !nearlyEqual(incumbent, known)) {
    report("false-optimum", "claims lowerbound " + show(lowerbound) + " = upperbound " + show(upperbound) +
                                ", " + optimum);
  }
  // An exact run that ended well before its time limit has proven its tree optimal.
  if (!variant.heuristic && oracle.exact && tree && run.status == 0 && run.seconds < 0.8 * timeLimit &&
      !claimsOptimal) {
    report("gap-left", "ended after " + show(run.seconds) + " s with lowerbound " + show(lowerbound) +
                           " and upperbound " + show(upperbound) + ", " + optimum);
  }
  // The program's own check of the tree it writes found it worth another value, or no tree.
  if (run.output.find("Warning: the tree written") != std::string::npos)
    report("final-check-warning", run.output.substr(run.output.find("Warning: the tree written"), 160));
  if (run.startRefused)
    report("start-refused", "the program did not take the start tree worth " + show(run.startValue));
  if (run.startGiven && tree && value > sign * run.startValue + tolerance(value, run.startValue))
    report("worse-than-start", "tree worth " + show(run.tree.value) + ", the start tree " + show(run.startValue));
  return found;
}

}  // namespace vtest

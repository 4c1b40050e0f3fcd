// bench_heuristics: quality and speed of the start heuristics.
//
// For every instance of a list (default: the STP, PCSTP and RPCSTP rows of the public
// optima.csv) it runs what the exact solver's start phase runs with default options, with
// local search on: multiStartAllTerminals(roots, true) on STP graphs, and
// multiStartTerminalSubset(roots, true, cost) with cost(a) = max(0, c(a) - prize(head of a)) on
// prize-collecting graphs; and the quick tree of companion mode 0 (shortest paths from one
// terminal, then local search). Then it does the same on generated random graphs of 10k, 40k,
// 160k and 640k edges to show how the time grows. Prints CSV: one row per instance, then one
// summary row per set and for the series.
// Every tree is checked: each start tree, its improved form, the best tree and the quick tree
// must be valid (a rooted tree holds its root), cost as reported, and not below the published
// optimum; the best and the quick tree are written as solution files and passed through the
// independent checker of the tools folder (when it and python3 are there).
//   bench_heuristics [instance-dir] [filter] [max-generated-edges] [max-edges-with-k=n/20]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <filesystem>
#include <unistd.h>

#include "heuristics/STPHeuristics.h"
#include "io/SteinLibWriter.h"
#include "model/DiGraph.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "tests/support/StpFile.h"
#include "utility/ProgramOptions.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Outcome {
  double value = 0;       // the best start tree
  double quick = 0;       // the quick tree
  double seconds = 0;
  int trees = 0;          // trees checked
  int belowOptimum = 0;   // trees below the known optimum
  int failedChecks = 0;   // trees that are no valid tree, miss the root or misreport their cost
  int checkerFailures = 0;  // files the independent checker refused (-1: checker not run)
};

// A valid tree: a tree (spanning the terminals for STP), holding the root of a rooted
// instance, with its recomputed cost equal to the reported one.
bool treeChecks(const STPInstance& inst, const Solution& s) {
  const DiGraph& g = inst.digraph;
  htest::TreeCheck c = htest::checkTree(inst, s);
  return s.valid && c.tree && (g.prizeCollecting || c.spansTerminals) &&
         htest::holdsRoot(inst, s) && std::fabs(c.cost - s.objective) < 1e-6 * std::max(1.0, std::fabs(c.cost));
}

void tally(Outcome& out, const STPInstance& inst, const Solution& s, double optimum) {
  if (!s.valid) return;
  ++out.trees;
  if (!treeChecks(inst, s)) ++out.failedChecks;
  if (!std::isnan(optimum) && s.objective < optimum - 1e-6 * std::max(1.0, std::fabs(optimum))) {
    ++out.belowOptimum;
  }
}

// The independent checker on the tree written as a solution file; true when it accepts it.
bool checkerAccepts(const std::string& instanceFile, const Solution& s, double optimum,
                    const std::string& checker) {
  const std::string path = "/tmp/bench_heuristics_" + std::to_string(getpid()) + ".sol";
  SteinLibWriter::writeDIMACS(path, s, {});
  char opt[64];
  std::snprintf(opt, sizeof opt, "%.9f", optimum);
  // The system interpreter when there is one: a version-manager shim starts far slower.
  static const std::string python =
      std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  const std::string command = python + " '" + checker + "' '" + instanceFile + "' '" + path + "'" +
                              (std::isnan(optimum) ? std::string() : std::string(" --opt ") + opt) +
                              " > /dev/null 2>&1";
  const bool ok = std::system(command.c_str()) == 0;
  std::remove(path.c_str());
  return ok;
}

Outcome runStartPhase(STPInstance& inst, double optimum = std::nan(""),
                      const std::string& instanceFile = "", const std::string& checker = "") {
  Outcome out;
  const auto t0 = Clock::now();
  STPHeuristics heur(&inst.digraph);
  DiGraph& g = inst.digraph;
  Solution best(&g);
  if (g.prizeCollecting) {
    vgraph::EdgeArray<double> cost(g.graph, 0.0);
    for (vgraph::edge a : g.graph.edges) {
      cost[a] = std::max(0.0, g.arcWeight[a] - g.nodePrize[a->target()]);
    }
    best = heur.multiStartTerminalSubset(params.roots, true, cost);
  } else {
    best = heur.multiStartAllTerminals(params.roots, true);
  }
  out.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  // The archive holds every start tree as the local search left it.
  std::vector<Solution*> archive = heur.takeSolArchive();
  for (Solution* s : archive) tally(out, inst, *s, optimum);
  for (Solution* s : archive) delete s;
  tally(out, inst, best, optimum);
  out.value = best.valid ? best.objective : std::nan("");

  STPHeuristics quickEngine(&g);
  std::vector<double> all(g.nodes.size(), 1.0);
  Solution quick(&g);
  quickEngine.PrimIrestricted(all, nullptr, &quick, 0.5, g.arcWeight, g.nodePrize, g.isTerminal);
  quickEngine.localImprovementU(quick);
  tally(out, inst, quick, optimum);
  out.quick = quick.valid ? quick.objective : std::nan("");
  if (!best.valid || !quick.valid) ++out.failedChecks;

  out.checkerFailures = -1;
  if (!checker.empty()) {
    out.checkerFailures = 0;
    for (const Solution* s : {&best, &quick}) {
      if (s->valid && !checkerAccepts(instanceFile, *s, optimum, checker)) ++out.checkerFailures;
    }
  }
  return out;
}

std::string setOf(const std::string& file) {
  const auto a = file.find('/');
  const auto b = file.find('/', a + 1);
  return file.substr(0, b);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 && argv[1][0] ? argv[1] : VORNHALT_INSTANCE_DIR;
  const std::string filter = argc > 2 ? argv[2] : "";
  const long maxEdges = argc > 3 ? std::atol(argv[3]) : 640000;
  const long maxScaledEdges = argc > 4 ? std::atol(argv[4]) : 40000;
  params.seed = 1;

  std::string checker = std::string(VORNHALT_TOOLS_DIR) + "/check-solution";
  if (!std::filesystem::exists(checker) || std::system("python3 -c '' > /dev/null 2>&1") != 0) {
    checker.clear();
  }
  std::printf("instance,nodes,edges,terminals,value,quick_value,optimum,gap_pct,seconds,trees,"
              "below_optimum,failed_checks,checker_failures\n");
  struct SetSummary {
    int count = 0;
    double gapSum = 0, gapMax = 0, secondsMax = 0;
    int trees = 0, below = 0, failed = 0, refused = 0;
  };
  std::map<std::string, SetSummary> sets;
  for (const vtest::KnownOptimum& row : vtest::readOptima(dir, filter)) {
    if (row.problem != "STP" && row.problem != "PCSTP" && row.problem != "RPCSTP") continue;
    const std::string file = dir + "/" + row.file;
    vtest::StpInstance data = vtest::readStpFile(file);
    auto inst = htest::buildInstance(data);
    inst->stem = row.file;
    std::srand(1);
    const Outcome o = runStartPhase(*inst, row.optimum, file, checker);
    const double gap = (o.value - row.optimum) / std::max(1e-9, std::fabs(row.optimum)) * 100.0;
    std::printf("%s,%d,%d,%d,%.6f,%.6f,%.6f,%.3f,%.4f,%d,%d,%d,%d\n", row.file.c_str(),
                inst->graph.numberOfNodes(), inst->graph.numberOfEdges(), inst->terminals.size(),
                o.value, o.quick, row.optimum, gap, o.seconds, o.trees, o.belowOptimum,
                o.failedChecks, o.checkerFailures);
    std::fflush(stdout);
    SetSummary& s = sets[setOf(row.file)];
    ++s.count;
    s.gapSum += gap;
    s.gapMax = std::max(s.gapMax, gap);
    s.secondsMax = std::max(s.secondsMax, o.seconds);
    s.trees += o.trees;
    s.below += o.belowOptimum;
    s.failed += o.failedChecks;
    s.refused += std::max(0, o.checkerFailures);
  }
  std::printf("\nset,instances,mean_gap_pct,max_gap_pct,trees,below_optimum,failed_checks,"
              "checker_failures,max_seconds\n");
  for (const auto& [name, s] : sets) {
    std::printf("%s,%d,%.3f,%.3f,%d,%d,%d,%d,%.4f\n", name.c_str(), s.count, s.gapSum / s.count,
                s.gapMax, s.trees, s.below, s.failed, s.refused, s.secondsMax);
  }
  if (checker.empty()) std::printf("(checker or python3 missing: checker_failures -1)\n");

  // Generated series: random connected graphs, n = m / 5 nodes, weights 1..10; once with a
  // fixed number of terminals (50) and once with n / 20 terminals. The shortest-path
  // construction relaxes again around every joined path (O(k m) for k terminals) and a node
  // exchange pass costs about |Q| |T| (candidates times tree edges), so with k growing like n
  // the time grows about quadratically; the second series stops at maxScaledEdges.
  std::printf("\nseries,generated_edges,nodes,terminals,value,seconds,seconds_per_mlogm_x1e6,checked\n");
  for (int series = 0; series < 2; ++series) {
    const long limit = series == 0 ? maxEdges : maxScaledEdges;
    for (long m = 10000; m <= limit; m *= 4) {
      const int n = static_cast<int>(m / 5);
      htest::Edges edges = htest::randomGraph(static_cast<unsigned>(m), n, static_cast<int>(m), 10);
      std::mt19937 rng(7);
      std::vector<int> terminals;
      const int k = series == 0 ? 50 : n / 20;
      while (static_cast<int>(terminals.size()) < k) {
        terminals.push_back(static_cast<int>(rng() % static_cast<unsigned>(n)));
      }
      auto inst = htest::buildInstance(n, edges, terminals);
      std::srand(1);
      const Outcome o = runStartPhase(*inst);
      const bool checked = o.failedChecks == 0 && o.belowOptimum == 0;
      const double mlogm = static_cast<double>(m) * std::log2(static_cast<double>(m));
      std::printf("%s,%ld,%d,%d,%.6g,%.4f,%.4f,%s\n", series == 0 ? "k=50" : "k=n/20", m, n,
                  inst->terminals.size(), o.value, o.seconds, o.seconds / mlogm * 1e6,
                  checked ? "ok" : "FAILED");
      std::fflush(stdout);
    }
  }
  return 0;
}

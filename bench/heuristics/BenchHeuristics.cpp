// bench_heuristics: quality and speed of the start heuristics.
//
// For every instance of a list (default: the STP and PCSTP rows of the public optima.csv) it
// runs what the exact solver's start phase runs with default options, with local search on:
// multiStartAllTerminals(roots, true) on STP graphs, and multiStartTerminalSubset(roots, true,
// cost) with cost(a) = max(0, c(a) - prize(head of a)) on prize-collecting graphs. Then it does
// the same on generated random graphs of 10k, 40k, 160k and 640k edges to show how the time
// grows. Prints CSV: one row per instance, then one summary row per set and for the series.
// Every tree is checked (valid, cost recomputed); a value below the known optimum is a bug.
//   bench_heuristics [instance-dir] [filter] [max-generated-edges] [max-edges-with-k=n/20]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "heuristics/STPHeuristics.h"
#include "model/DiGraph.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "tests/support/StpFile.h"
#include "utility/ProgramOptions.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Outcome {
  double value = 0;
  double seconds = 0;
  bool checked = false;
};

Outcome runStartPhase(STPInstance& inst) {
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
  for (Solution* s : heur.takeSolArchive()) delete s;
  out.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  out.value = best.valid ? best.objective : std::nan("");
  htest::TreeCheck c = htest::checkTree(inst, best);
  out.checked = best.valid && c.tree && (g.prizeCollecting || c.spansTerminals) &&
                std::fabs(c.cost - best.objective) < 1e-6 * std::max(1.0, std::fabs(c.cost));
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

  std::printf("instance,nodes,edges,terminals,value,optimum,gap_pct,seconds,checked\n");
  struct SetSummary {
    int count = 0;
    double gapSum = 0, gapMax = 0, secondsMax = 0;
    int below = 0, failed = 0;
  };
  std::map<std::string, SetSummary> sets;
  for (const vtest::KnownOptimum& row : vtest::readOptima(dir, filter)) {
    if (row.problem != "STP" && row.problem != "PCSTP") continue;
    vtest::StpInstance data = vtest::readStpFile(dir + "/" + row.file);
    auto inst = htest::buildInstance(data);
    std::srand(1);
    const Outcome o = runStartPhase(*inst);
    const double gap = (o.value - row.optimum) / std::max(1e-9, std::fabs(row.optimum)) * 100.0;
    std::printf("%s,%d,%d,%d,%.6g,%.6g,%.3f,%.4f,%s\n", row.file.c_str(),
                inst->graph.numberOfNodes(), inst->graph.numberOfEdges(), inst->terminals.size(),
                o.value, row.optimum, gap, o.seconds, o.checked ? "ok" : "FAILED");
    std::fflush(stdout);
    SetSummary& s = sets[setOf(row.file)];
    ++s.count;
    s.gapSum += gap;
    s.gapMax = std::max(s.gapMax, gap);
    s.secondsMax = std::max(s.secondsMax, o.seconds);
    if (o.value < row.optimum - 1e-6) ++s.below;
    if (!o.checked) ++s.failed;
  }
  std::printf("\nset,instances,mean_gap_pct,max_gap_pct,below_optimum,failed_checks,max_seconds\n");
  for (const auto& [name, s] : sets) {
    std::printf("%s,%d,%.3f,%.3f,%d,%d,%.4f\n", name.c_str(), s.count, s.gapSum / s.count, s.gapMax,
                s.below, s.failed, s.secondsMax);
  }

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
      const double mlogm = static_cast<double>(m) * std::log2(static_cast<double>(m));
      std::printf("%s,%ld,%d,%d,%.6g,%.4f,%.4f,%s\n", series == 0 ? "k=50" : "k=n/20", m, n,
                  inst->terminals.size(), o.value, o.seconds, o.seconds / mlogm * 1e6,
                  o.checked ? "ok" : "FAILED");
      std::fflush(stdout);
    }
  }
  return 0;
}

// bench_quick_tree: the quick tree of companion mode 0 (shortest-path construction from a
// drawn terminal, then local improvement) on large instance files, timed by phase in CPU
// seconds. The searches are those the presets choose for big sparse integer instances
// (dynamic-tree node insertion, key-path exchange, key-node removal); `--default` uses the
// default choice (node exchange in place of node insertion). Prints CSV: file, nodes, edges,
// terminals, construction and local-search CPU seconds, the tree's value before and after,
// the passes and the local-search seconds per pass, whether the local search kept its input
// because its result was no valid tree ("restored"), and whether the final tree passed the
// independent check. With two or more files of one family the growth exponents of the total
// time and of the time per pass between the first and the last file follow. Each file's
// heuristics draw from the seed plus the number of engines made before, so a file's tree
// depends on the files listed before it. With `--trace` each search call of each pass is
// listed instead (the searches run on their own objects, in the engine's order): its counter,
// the tree's cost and whether the tree is still a valid tree spanning the terminals.
//   bench_quick_tree [--default] [--trace] [--seed N] file...   (the seed is 1 unless given)
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bench/common/PreparedInstance.h"
#include "heuristics/NodeExchangeU.h"
#include "heuristics/STPHeuristics.h"
#include "heuristics/STPKeynodeRemovalU.h"
#include "heuristics/STPKeypathExchangeU.h"
#include "heuristics/STPNodeInsertionU.h"
#include "io/FileLoader.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "tests/heuristics/InstanceBuilder.h"
#include "utility/ProgramOptions.h"

namespace {

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The searches of the local improvement pass by pass on the instance form of the tree, with
// a check after every call.
void trace(STPInstance& inst, Solution& start) {
  STPSolution t = start.createSTPSolution();
  std::mt19937 generator(static_cast<std::uint32_t>(params.seed));
  STPNodeInsertionU insertion(inst);
  NodeExchangeU exchange(inst);
  STPKeypathExchangeU keypath(inst);
  STPKeynodeRemovalU keynode(inst);
  insertion.generator = exchange.generator = keypath.generator = keynode.generator = &generator;
  TreeVoronoiSearch::shareDiagrams(keypath, keynode);
  std::printf("pass,search,improved,counter,cost,valid_tree\n");
  auto report = [&](int pass, const char* name, bool improved, int counter) {
    const htest::TreeCheck c = htest::checkTree(inst, t);
    std::printf("%d,%s,%d,%d,%.0f,%s\n", pass, name, improved ? 1 : 0, counter, c.cost,
                c.tree && c.spansTerminals ? "yes" : "NO");
    std::fflush(stdout);
  };
  for (int pass = 1; pass <= std::max(1, params.lsIterations); ++pass) {
    bool improved = false;
    if (params.lsDtreenodeins) {
      const bool r = insertion.improve(t);
      report(pass, "node_insertion", r, insertion.getImprovementCounter());
      improved = r || improved;
    }
    if (params.lsMstnodeinsrem) {
      const bool r = exchange.improve(t) != 0;
      report(pass, "node_exchange", r, exchange.getImprCnt());
      improved = r || improved;
    }
    if (params.lsKeypath) {
      const bool r = keypath.improve(t);
      report(pass, "key_path", r, keypath.getImprovementCounter());
      improved = r || improved;
    }
    if (params.lsKeynode) {
      const bool r = keynode.improve(t);
      report(pass, "key_node", r, keynode.getImprovementCounter());
      improved = r || improved;
    }
    if (!improved) break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  const bool defaults = argc > arg && std::strcmp(argv[arg], "--default") == 0;
  if (defaults) ++arg;
  const bool tracing = argc > arg && std::strcmp(argv[arg], "--trace") == 0;
  if (tracing) ++arg;
  params.seed = 1;
  if (argc > arg + 1 && std::strcmp(argv[arg], "--seed") == 0) {
    params.seed = std::atoi(argv[arg + 1]);
    arg += 2;
  }
  if (!defaults) {
    params.lsDtreenodeins = true;
    params.lsMstnodeinsrem = false;
  }
  std::printf("file,nodes,edges,terminals,construction_cpu_s,ls_cpu_s,total_cpu_s,start_value,"
              "value,passes,ls_cpu_s_per_pass,restored,checked\n");
  // (edges, total seconds, local-search seconds per pass)
  std::vector<std::tuple<double, double, double>> series;
  for (; arg < argc; ++arg) {
    STPInstance inst = FileLoader::readFile(argv[arg]);
    DiGraph& g = vbench::prepareWorkingGraph(inst);
    std::srand(1);
    STPHeuristics heuristics(&g);
    std::vector<double> all(g.nodes.size(), 1.0);
    Solution tree(&g);
    const double t0 = cpuSeconds();
    heuristics.PrimIrestricted(all, nullptr, &tree, 0.5, g.arcWeight, g.nodePrize, g.isTerminal);
    const double t1 = cpuSeconds();
    const double startValue = tree.objective;
    if (tracing) {
      trace(inst, tree);
      continue;
    }
    heuristics.localImprovementU(tree);
    const double t2 = cpuSeconds();
    const htest::TreeCheck check = htest::checkTree(inst, tree);
    const bool checked = tree.valid && check.tree && check.spansTerminals &&
                         std::fabs(check.cost - tree.objective) <= 1e-6 * std::max(1.0, check.cost);
    const int m = inst.graph.numberOfEdges();
    const double perPass = (t2 - t1) / std::max(1, heuristics.lastPasses);
    std::printf("%s,%d,%d,%d,%.3f,%.3f,%.3f,%.0f,%.0f,%d,%.3f,%s,%s\n", argv[arg],
                inst.graph.numberOfNodes(), m, inst.terminals.size(), t1 - t0, t2 - t1, t2 - t0,
                startValue, tree.objective, heuristics.lastPasses, perPass,
                heuristics.restoredInputs ? "yes" : "no", checked ? "ok" : "FAILED");
    std::fflush(stdout);
    series.emplace_back(m, t2 - t0, perPass);
  }
  // Two files of one size have no growth to show.
  if (series.size() >= 2 && std::get<0>(series.front()) != std::get<0>(series.back())) {
    const auto& [edgesA, totalA, passA] = series.front();
    const auto& [edgesB, totalB, passB] = series.back();
    const double sizeRatio = std::log(edgesB / edgesA);
    std::printf("\ngrowth_exponent,%.3f\n", std::log(totalB / std::max(1e-3, totalA)) / sizeRatio);
    // The number of passes depends on the instance (how many moves pay), not on the code's
    // speed: the time of one pass shows how the searches themselves grow.
    std::printf("growth_exponent_per_pass,%.3f\n", std::log(passB / std::max(1e-3, passA)) / sizeRatio);
  }
  return 0;
}
